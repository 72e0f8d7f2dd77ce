// Helpers shared by the expression trees of scripts and atom selections.
#include "script/miscexprtree.h"

#include <string>

#include "base/mdsysutility.h"

// Measures how deeply a text nests its brackets, so that the tree builders can refuse it before
// recursing, and writes single tree nodes to the log for their dumps.
int exprBracketDepth(const CmdString& s)
{
    int depth = 0, deepest = 0;
    for (const char* p = s.c_str(); *p; p++) {
        if (*p == '(') {
            if (++depth > deepest) deepest = depth;
        } else if (*p == ')') {
            // May fall below 0, as pairing is not checked here: ")((" counts -1, 0, 1 and gives 1.
            depth--;
        }
    }
    return deepest;
}

void logExprNode(int depth, const CmdString& expr, const CmdString& prefix,
                 const std::vector<const CmdString*>& childExprs, const std::vector<CmdString>& ops)
{
    const std::string pad(depth > 0 ? (size_t)depth : 0, ' ');
    CsysUtility::logpf("%s %d, %d, org_expr: %s \n", pad.c_str(), depth, (int)childExprs.size(),
                       expr.c_str());
    if (childExprs.empty() && prefix.isEmpty()) return;
    std::string line = pad + "       ";
    if (prefix.isNotEmpty()) line += std::string(prefix.c_str()) + "( ";
    for (size_t i = 0; i < childExprs.size(); i++) {
        line += childExprs[i]->c_str();
        // Children without an operator between them, such as the two arguments of pow, are joined
        // by a comma.
        if (i < ops.size())
            line += std::string(" ") + ops[i].c_str() + " ";
        else if (i + 1 < childExprs.size())
            line += " , ";
    }
    if (prefix.isNotEmpty()) line += " )";
    CsysUtility::logpf("%s\n", line.c_str());
}
