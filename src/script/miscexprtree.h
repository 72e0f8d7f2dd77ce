// Helpers shared by the expression trees of scripts (bool and math
// expressions) and of atom selections: the limits that keep parsing and
// evaluation recursion far from the end of the stack, and the tree dump.
#ifndef TAVIR_SCRIPT_MISCEXPRTREE_H
#define TAVIR_SCRIPT_MISCEXPRTREE_H

#include <vector>

#include "base/mdstring.h"

// Deepest chain of nested nodes accepted while building; far beyond any
// hand-written expression, and keeps a hostile text from exhausting the stack.
constexpr int kExprMaxNesting = 1000;

// Brackets nested deeper than this make a whole expression fail at once,
// before any cutting (which costs a pass over the text per level).
constexpr int kExprMaxBracketDepth = 200;

// Deepest nesting of parentheses in s.
int exprBracketDepth(const CmdString& s);

// Logs one node of an expression tree at the given depth: its text, then
// (when it has any) its prefix operator and children joined by its operators.
void logExprNode(int depth, const CmdString& expr, const CmdString& prefix,
                 const std::vector<const CmdString*>& childExprs, const std::vector<CmdString>& ops);

#endif
