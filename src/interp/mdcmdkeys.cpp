// Key tables: the list of every command's table and its markdown form.
#include "interp/mdcmdkeys.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Function-local, so that tables made during static initialisation in any
// order find it built.
std::vector<const CmdKeyList*>& registry()
{
    static std::vector<const CmdKeyList*> tables;
    return tables;
}

}  // namespace

CmdKeyList::CmdKeyList(const char* command, std::vector<CmdKeyInfo> info) : m_command(command), m_info(std::move(info))
{
    registry().push_back(this);
}

CmdKeyList::~CmdKeyList()
{
    std::vector<const CmdKeyList*>& tables = registry();
    tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
}

const std::vector<const CmdKeyList*>& CmdKeyList::All()
{
    return registry();
}

std::vector<CmdString> CmdKeyList::Names(const char* names)
{
    std::vector<CmdString> out;
    const char* p = names;
    while (p && *p) {
        const char* bar = strchr(p, '|');
        const size_t n = bar ? (size_t)(bar - p) : strlen(p);
        if (n > 0) out.push_back(CmdString(std::string(p, n).c_str()));
        p = bar ? bar + 1 : nullptr;
    }
    return out;
}

const char* CmdKeyList::TypeName(CmdKeyType t)
{
    switch (t) {
    case CmdKeyType::Real: return "number";
    case CmdKeyType::Int:
    case CmdKeyType::Long: return "integer";
    case CmdKeyType::Xyz: return "x,y,z";
    case CmdKeyType::Text: return "text";
    case CmdKeyType::Flag: return "flag";
    case CmdKeyType::FlagOff: return "flag (off)";
    }
    return "";
}

CmdString CmdKeyList::Markdown() const
{
    CmdString md;
    md.format("### %s\n\n| key | aliases | type | default | meaning |\n| --- | --- | --- | --- | --- |\n", m_command);
    for (const CmdKeyInfo& k : m_info) {
        const std::vector<CmdString> names = Names(k.names);
        CmdString aliases;
        for (size_t a = 1; a < names.size(); a++) {
            aliases += a > 1 ? ", `" : "`";
            aliases += names[a];
            aliases += "`";
        }
        CmdString row;
        row.format("| `%s` | %s | %s | %s | %s |\n", names.empty() ? "" : names[0].c_str(), aliases.c_str(),
                   TypeName(k.type), k.def, k.help);
        md += row;
    }
    return md;
}
