// Command dispatch: word 0 of a substituted line selects a built-in or a
// command handler by a fixed table; a line that names no command is an
// assignment to a script variable (x=..., x++, x+=...).
#include <cstring>
#include <new>
#include <vector>

#include "base/mdsysutility.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "interp/mdcoordlink.h"
#include "script/mdstringvarlist.h"

namespace {

typedef bool (*tcmd_handler_)(CmdCmd*);

struct tcmd_row_ {
    const char* names[6];   // null-terminated list of the command's names
    tcmd_handler_ run;
    // What the command does with the data the system and its engine share
    // (CmdCoordLink): LINK_ANALYSIS only reads trajectory frames (the
    // coordinates and cells are put back as they were before it);
    // LINK_KEEPS changes neither side, and the link passes it by (a command
    // marked so wrongly would leave the two apart: TAVIR_CHECK_LINK finds
    // it).  Every other command may change either side.
    int link = LINK_WRITES;
};

#define TAVIR_CMD(fn) [](CmdCmd* c) -> bool { return c->fn(); }

// Searched in this order; a name matches word 0 as a whole word, case ignored.
const tcmd_row_ kCommandTable[] = {
    {{"abort"}, TAVIR_CMD(cmd_abort), LINK_KEEPS},
    {{"addbond"}, TAVIR_CMD(cmd_addbond)},
    {{"addelectronicfield"}, TAVIR_CMD(cmd_addelectronicfield)},
    {{"addions", "addion"}, TAVIR_CMD(cmd_addion)},
    {{"atom"}, TAVIR_CMD(cmd_atom)},
    {{"build"}, TAVIR_CMD(cmd_build)},
    {{"buildionacc"}, TAVIR_CMD(cmd_buildionacc)},
    {{"buildpmf"}, TAVIR_CMD(cmd_buildpmf)},
    {{"calcrc", "calc"}, TAVIR_CMD(cmd_calc), LINK_KEEPS},
    {{"calcvoltage"}, TAVIR_CMD(cmd_calcvoltage)},
    {{"checkmsf"}, TAVIR_CMD(cmd_checkmsf)},
    {{"copycrd", "copycoord"}, TAVIR_CMD(cmd_copycoord)},
    {{"ddtest"}, TAVIR_CMD(cmd_domaindecomposetest)},
    {{"defcls", "defcluster", "defdomain"}, TAVIR_CMD(cmd_defdomain)},
    {{"delete"}, TAVIR_CMD(cmd_delete)},
    {{"disable"}, [](CmdCmd* c) -> bool { return c->cmd_enable(false); }, LINK_KEEPS},
    {{"energy", "calcenergy", "doenergy"}, TAVIR_CMD(cmd_doenergy)},
    {{"langevin", "donvt", "dolng"}, TAVIR_CMD(cmd_dolng)},
    {{"runmin", "dominimize", "minimize", "domin"}, TAVIR_CMD(cmd_domin)},
    {{"nosehoover", "donpt"}, TAVIR_CMD(cmd_donpt)},
    {{"echo"}, TAVIR_CMD(cmd_echo), LINK_KEEPS},
    {{"enable"}, [](CmdCmd* c) -> bool { return c->cmd_enable(true); }, LINK_KEEPS},
    {{"endif"}, [](CmdCmd*) -> bool { return true; }, LINK_KEEPS},
    {{"ensemble"}, TAVIR_CMD(cmd_ensemble)},
    {{"system", "exec"}, TAVIR_CMD(cmd_exec), LINK_KEEPS},
    {{"fourierpath"}, TAVIR_CMD(cmd_fourierpath)},
    {{"getvar", "gettext", "get"}, TAVIR_CMD(cmd_gettext), LINK_KEEPS},
    {{"getpid"}, TAVIR_CMD(cmd_getpid), LINK_KEEPS},
    {{"goto"}, TAVIR_CMD(cmd_goto), LINK_KEEPS},
    {{"img2box"}, TAVIR_CMD(cmd_img2box)},
    {{"loadscript", "include"}, TAVIR_CMD(cmd_include), LINK_KEEPS},
    {{"lambdyn"}, TAVIR_CMD(cmd_lambdyn)},
    {{"lngfric"}, TAVIR_CMD(cmd_lngfric)},
    {{"loadpdb", "loadcrd"}, TAVIR_CMD(cmd_loadcrd)},
    {{"loadrtf", "loadmtf", "loadfftop"}, TAVIR_CMD(cmd_loadfftop)},
    {{"loadffpar", "loadprm", "loadffprm"}, TAVIR_CMD(cmd_loadffprm)},
    {{"loadpsf", "loadmsf"}, TAVIR_CMD(cmd_loadmsf)},
    {{"loadmdc", "loadmds", "loadcore", "loadmdcore", "loadsetup"}, TAVIR_CMD(cmd_loadsetup)},
    {{"loadrst", "loadstate"}, TAVIR_CMD(cmd_loadstate)},
    {{"mdp", "mdcp"}, TAVIR_CMD(cmd_mdcp), LINK_KEEPS},
    {{"moveatomi", "mvatomidx"}, TAVIR_CMD(cmd_moveatomidx)},
    {{"nbsoft"}, TAVIR_CMD(cmd_nbsoft)},
    {{"nbond", "nonbond"}, TAVIR_CMD(cmd_nonbond)},
    {{"cell", "crystal", "pbc", "pbcbox"}, TAVIR_CMD(cmd_pbcbox)},
    {{"printnear"}, TAVIR_CMD(cmd_printnear)},
    {{"setcentergroup", "putcenter"}, TAVIR_CMD(cmd_putcenter)},
    {{"stop", "end", "quit"}, TAVIR_CMD(cmd_quit), LINK_KEEPS},
    {{"setrandseed", "randseed"}, TAVIR_CMD(cmd_randseed)},
    {{"reactcoord"}, TAVIR_CMD(cmd_reactcoord)},
    {{"release"}, TAVIR_CMD(cmd_release)},
    {{"removeresidueoutsidebox"}, TAVIR_CMD(cmd_removeresidueoutsidebox)},
    {{"replicate"}, TAVIR_CMD(cmd_replicate)},
    {{"resolveresidueoverlap", "removeresidueoverlap"}, TAVIR_CMD(cmd_resolveresidueoverlaped)},
    {{"residue"}, TAVIR_CMD(cmd_residue)},
    {{"restrain"}, TAVIR_CMD(cmd_restrain)},
    {{"delfile", "rm"}, TAVIR_CMD(cmd_removefile), LINK_KEEPS},
    {{"runmd"}, TAVIR_CMD(cmd_runmd)},
    {{"savepdb", "savecrd", "savecoord"}, TAVIR_CMD(cmd_savecoord)},
    {{"saveprm", "saveffprm", "savepara"}, TAVIR_CMD(cmd_saveffpara)},
    {{"savemtf", "savefftop"}, TAVIR_CMD(cmd_savefftop)},
    {{"savepsf", "savemsf"}, TAVIR_CMD(cmd_savemsf)},
    {{"savemdc", "savemds", "savemdcore", "savesetup"}, TAVIR_CMD(cmd_savesetup)},
    {{"saverst", "savestate"}, TAVIR_CMD(cmd_savestate)},
    {{"segment"}, TAVIR_CMD(cmd_segment)},
    {{"set"}, TAVIR_CMD(cmd_set), LINK_KEEPS},
    {{"clsgroup", "setclsgroup"}, TAVIR_CMD(cmd_setupClusterSearchGroups)},
    {{"imggroup", "setimggroup"}, TAVIR_CMD(cmd_setupImgGroups)},
    {{"nosegroup", "setnosegroup"}, TAVIR_CMD(cmd_setupnosegroup)},
    {{"shake"}, TAVIR_CMD(cmd_shake)},
    {{"skipene"}, TAVIR_CMD(cmd_skipene)},
    {{"sleep"}, TAVIR_CMD(cmd_sleep), LINK_KEEPS},
    {{"sortpsf", "sortmsf", "sorttop"}, TAVIR_CMD(cmd_sorttop)},
    {{"steer"}, TAVIR_CMD(cmd_steer)},
    {{"stoprt"}, TAVIR_CMD(cmd_stopRT)},
    {{"tell"}, TAVIR_CMD(cmd_tell)},
    {{"trjcalc"}, TAVIR_CMD(cmd_trjcalc), LINK_ANALYSIS},
    {{"trjclacrdf", "trjcalcrg"}, TAVIR_CMD(cmd_trjcalcRg), LINK_ANALYSIS},
    {{"trjclustersearch"}, TAVIR_CMD(cmd_trjclustersearch), LINK_ANALYSIS},
    {{"trjene"}, TAVIR_CMD(cmd_trjene), LINK_ANALYSIS},
    {{"trjin"}, TAVIR_CMD(cmd_trjin)},
    {{"trjout"}, TAVIR_CMD(cmd_trjout), LINK_ANALYSIS},
    {{"trjreadnextframe"}, TAVIR_CMD(cmd_trjreadnextframe)},
    {{"trjrewind"}, TAVIR_CMD(cmd_trjrewind)},
    {{"trjsearchnears"}, TAVIR_CMD(cmd_trjsearchnears), LINK_ANALYSIS},
    {{"verboselevel", "vl", "verbose"}, TAVIR_CMD(cmd_verboselevel), LINK_KEEPS},
};

#undef TAVIR_CMD

// The known command name nearest to a word, when one is close; null
// otherwise.
const char* nearestCommand(const CmdString& word)
{
    static const std::vector<const char*> names = [] {
        std::vector<const char*> all;
        for (const tcmd_row_& row : kCommandTable)
            for (int k = 0; k < 6 && row.names[k]; k++) all.push_back(row.names[k]);
        return all;
    }();
    return CmdNearestWord(word, names);
}

void tellUnknownCommand(const CmdString& word)
{
    const char* near = nearestCommand(word);
    if (near)
        CsysUtility::logpfs("** unknown command %s (did you mean %s?)\n", word.c_str(), near);
    else
        CsysUtility::logpfs("** unknown command %s\n", word.c_str());
}

} // namespace

bool CmdCmd::_doCmd(const CmdString& line)
{
    if (!m_words.empty()) {
        const CmdString& w0 = m_words[0];
        for (const tcmd_row_& row : kCommandTable) {
            for (int k = 0; k < 6 && row.names[k]; k++) {
                if (!w0.isSameNoCase(row.names[k])) continue;
                m_keylist = nullptr;
                // what the system and its engine share, one truth after
                // every command, whatever it did
                static CmdCoordLink link;
                link.Before(row.link);
                bool ok = false;
                try {
                    ok = row.run(this);
                } catch (const CmdBadValue&) {
                    // the reader or the unknown-word report said what; the handler
                    // did nothing with it
                    m_unkwords.clear();
                    m_unkidx.clear();
                } catch (const std::bad_alloc&) {
                    // the program's own end for exhausted memory
                    CsysUtility::_runOutOfMemory((CmdString("the data of command ") + w0).c_str());
                }
                link.After(row.link, row.names[0]);
                return ok;
            }
        }
    }
    return _assign(line);
}

// The assignment forms of a line that names no command.
bool CmdCmd::_assign(const CmdString& line)
{
    // name++ and name-- (x=-- is an assignment: its value is "--")
    if ((line.isEndWith("++") || line.isEndWith("--")) && line.find('=') < 0) {
        const bool up = line.isEndWith("++");
        CmdString ref = line;
        ref.removelast(2);
        if (!g_varl.IsVar(ref)) {
            CsysUtility::logpfs("** %s: no variable %s defined\n", line.c_str(), ref.c_str());
            return false;
        }
        // an element name[i] changes that element
        return g_varl.ApplyOperator(ref, up ? '+' : '-', 1.0);
    }

    // a line without "=" whose first word could name a command: an unknown command
    if (line.find('=') < 0 && !m_words.empty() && m_words[0].isValidVarName()) {
        tellUnknownCommand(m_words.empty() ? line : m_words[0]);
        return false;
    }
    std::vector<CmdString> parts;
    line.splitIntoArgs(&parts, CmdString("="));
    if (parts.empty()) return false;
    const CmdString target = parts[0];
    // an unknown command word followed by its arguments lands here
    if (target.HasSpace()) {
        tellUnknownCommand(m_words.empty() ? target : m_words[0]);
        return false;
    }

    CmdString ref = target;
    char op = 0;
    if (ref.isNotEmpty() && strchr("*/%+-", ref[(unsigned long)ref.len() - 1]) != nullptr) {
        op = ref[(unsigned long)ref.len() - 1];
        ref.removelast(1);
    }
    CmdString bare = ref;
    if (bare.isEndWith(']')) {
        const int lb = bare.findlast('[');
        if (lb > 0) bare = bare.left((unsigned long)lb);
    }
    if (!bare.isValidVarName()) {
        CsysUtility::logpfs("** invalid variable name %s\n", target.c_str());
        return false;
    }
    if (op == 0) return g_varl.Add(line);

    if (!g_varl.IsVar(ref)) {
        CsysUtility::logpfs("** no variable %s defined\n", ref.c_str());
        return false;
    }
    const int eq = line.find('=');
    const CmdString rhs = eq >= 0 ? line.mid((unsigned long)eq + 1, (unsigned long)line.len()) : CmdString();
    // an indexed target (name[i]+=...) changes that element
    return g_varl.ApplyOperator(ref, op, rhs, line);
}
