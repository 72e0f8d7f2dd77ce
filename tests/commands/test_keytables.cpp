// The key tables of the commands: a command whose words hold a value that
// cannot be read changes no setting, and every table is one that a reader
// can trust (no key twice, every row documented).  KeyTables.Markdown writes
// every table to the file named by TAVIR_KEYTABLES_OUT (tools/keytables.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "commands/cmd_common.h"
#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "molsys/template_testutil.h"

namespace {

class KeyTables : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        g_psf = new CmdPSF;
        templtest::addReadAtom(g_psf, "W", 1, "TIP3", "OH2", 0.0, 0.0, 0.0);
    }
    void TearDown() override
    {
        delete g_psf;
        g_psf = nullptr;
        cmdtest::CmdTest::TearDown();
    }
};

}  // namespace

// One good key, then one whose value is no number of its range: the command
// fails and the good key has not reached the settings either.  The good key
// alone does change them, so each case shows the setting it guards.
TEST_F(KeyTables, BadValueChangesNoSetting)
{
    struct Case {
        const char* good;
        const char* bad;
        std::function<std::vector<double>()> settings;
    };
    const CmdCtrlPara& p = g_mdcp;
    const Case cases[] = {
        {"nonbond nbcutoff=12 kappa=0.3", "eps=abc",
         [&] {
             return std::vector<double>{p.nbcutoff, p.kapa};
         }},
        {"nonbond type=pme nfty=48", "bsorder=6.5",
         [&] {
             return std::vector<double>{(double)p.nffty, (double)p.itypeele};
         }},
        {"mdcp nprint=7 trjfile=x.trj", "nstep=abc",
         [&] {
             return std::vector<double>{(double)p.nprint, (double)p.trjfile.len()};
         }},
        {"mdp tref=310", "frqene=1.5", [&] { return std::vector<double>{p.tref}; }},
        {"ensemble nve tref=310 pmass=100", "ncyc=x",
         [&] {
             return std::vector<double>{p.tref, p.pmass[3], (double)p.iensembletype};
         }},
        {"ensemble nvt pref=2", "tinit=-5",
         [&] {
             return std::vector<double>{p.pxx, p.pzz};
         }},
        {"langevin tref=310", "tbath=abc",
         [&] {
             return std::vector<double>{p.tref, (double)p.iensembletype};
         }},
        {"cell type=cubic a=30\nnosehoover pmxy=100 pgamma=5", "tmass=abc",
         [&] {
             return std::vector<double>{p.pmass[3], p.pgamma};
         }},
        {"minimize nstep=5 trjfmt=charmm", "hstep=abc",
         [&] {
             return std::vector<double>{p.nstep, (double)p.itrjfmt};
         }},
        {"shake tol=1e-4", "maxite=abc",
         [&] {
             return std::vector<double>{p.shaketol, (double)p.bshake};
         }},
        {"build core nstep=5 divX=3", "timestep=abc",
         [&] {
             return std::vector<double>{p.nstep, p.divX};
         }},
        {"nosegroup drifttol=2", "tmass=abc", [&] { return std::vector<double>{p.centergroupdrifttol}; }},
        {"putcenter drifttol=2", "select=all drifttol=x", [&] { return std::vector<double>{p.centergroupdrifttol}; }},
        {"lngfric beta=3", "beta=nan", [&] { return std::vector<double>{p.lngfric}; }},
    };
    for (const Case& c : cases) {
        g_mdcp.iensembletype = 1;  // not the kind langevin or nve choose
        const std::vector<double> before = c.settings();
        std::string log;
        EXPECT_FALSE(Run(std::string(c.good) + " " + c.bad + "\n", &log)) << c.good << " " << c.bad;
        EXPECT_NE(log.find("** " + std::string(c.bad).substr(std::string(c.bad).rfind(' ') + 1)), std::string::npos)
            << c.bad << "\n"
            << log;
        EXPECT_EQ(c.settings(), before) << c.good << " " << c.bad;
        Run(std::string(c.good) + "\n", &log);
        EXPECT_NE(c.settings(), before) << c.good << " changes nothing by itself:\n" << log;
        // every case from the same settings
        TearDown();
        SetUp();
    }
}

// A word that no key takes fails the command with help after the report:
// the key meant (the key of an everyday name, one a few edits away, one
// that holds every letter of the word), else the command's keys; a bare word
// after a text value is the rest of that value, and the quoted form is
// offered.  A value that no word of its key names offers the words and the
// nearest one.
TEST_F(KeyTables, WordsNoKeyTakesGetTheNearestKeyOrTheKeys)
{
    const struct {
        const char* line;
        const char* help;
    } cases[] = {
        {"nonbond type=cutoff ctofnb=12", " ** ctofnb=12: did you mean nbcutoff?\n"},
        {"nonbond kappa=0.3 bsordr=6", " ** bsordr=6: did you mean bsorder?\n"},
        {"ensemble nvt temperature=300", " ** temperature=300: did you mean tref?\n"},
        {"minimize steps=5", " ** steps=5: did you mean nstep?\n"},
        {"mdcp nstep=5 nprnt=1", " ** nprnt=1: did you mean nprint?\n"},
        {"build core tstep=0.001 TimeStp=0.002", " ** TimeStp=0.002: did you mean timestep?\n"},
        {"cell type=cubic a=30 angle=90", " ** the keys of cell: type, a, b, c, alpha, beta, gamma\n"},
        {"savepdb x.pdb select=resid 1", " ** 1: a value that holds blanks goes in quotes: select=\"resid 1\"\n"},
        {"savepdb x.pdb select=resid 1 and name CA",
         " ** 1 and name CA: a value that holds blanks goes in quotes: select=\"resid 1 and name CA\"\n"},
        {"savepdb x.pdb select= resid 1", " ** resid 1: a value that holds blanks goes in quotes: select=\"resid 1\"\n"},
        // a key of a set of words before the bare word: no quotes offered
        {"savestate x.rst fmt=binary extra", " ** the keys of savestate: fmt, file\n"},
        // a number key before the bare word: no quotes offered, the keys are
        {"shake bond tol=1e-6 bondH", " ** the keys of shake: cmd, enable, tol, maxite, ref, scale, append, select\n"},
        {"build core integrator=leapfrg", "** integrator=leapfrg: integrator takes leapfrog, verlet, vverlet, "
                                          "velocityverlet or vv... (did you mean leapfrog?)\n"},
        {"steer reactcoord=x fmtreport=formatted", "(did you mean formated?)\n"},
        // a word cut short means the one word it begins, not a short alias
        // a letter away from it
        {"ensemble nvt tcoupling=lang", "(did you mean langevin?)\n"},
        {"build core integrator=leap", "(did you mean leapfrog?)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string log;
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log));
        EXPECT_NE(log.find(c.help), std::string::npos) << log;
        if (std::string(c.help).find("goes in quotes") == std::string::npos)
            EXPECT_EQ(log.find("goes in quotes"), std::string::npos) << log;
    }
    // commands that read their words only with a system built, by their
    // tables: an everyday name wins over a key that holds its letters
    const struct {
        const char* command;
        const char* word;
        const char* nearest;
    } direct[] = {
        {"runmd", "temp=310", "tref"},
        {"runmd", "dt=0.001", "timestep"},
        {"runmd", "steps=5", "nstep"},
    };
    for (const auto& d : direct) {
        const CmdKeyList* table = nullptr;
        for (const CmdKeyList* t : CmdKeyList::All())
            if (std::string(t->Command()) == d.command) table = t;
        ASSERT_NE(table, nullptr) << d.command;
        EXPECT_STREQ(table->Nearest(CmdString(d.word)).c_str(), d.nearest) << d.command << " " << d.word;
    }
}

// Every flag key of every table, under each of its names, through the
// table's own reader: the bare key and the on words set it, the off words
// and the empty value clear it (a reversed flag stores the opposite), and a
// word of neither set fails the command with both sets named.  A "no" or a
// "0" read as on would turn on what the user turned off.
TEST(KeyTablesList, EveryFlagTakesTheOnAndOffWordsAndRefusesAnyOther)
{
    const struct {
        const char* value;  // null: the bare key
        bool on;
    } words[] = {
        {nullptr, true}, {"on", true},   {"true", true},     {"yes", true},   {"1", true},  {"enable", true},
        {"ON", true},    {"Yes", true},  {"\"no\"", false}, {"off", false},  {"false", false},
        {"no", false},   {"0", false},   {"disable", false}, {"NO", false},   {"", false},
    };
    const char* wrong[] = {"maybe", "2", "y", "nope", "-1"};
    CmdCmd cmd;
    std::set<std::string> seen;
    for (const CmdKeyList* t : CmdKeyList::All()) {
        for (size_t row = 0; row < t->Keys().size(); row++) {
            const CmdKeyInfo& k = t->Keys()[row];
            if (k.type != CmdKeyType::Flag && k.type != CmdKeyType::FlagOff) continue;
            for (const CmdString& name : CmdKeyList::Names(k.names)) {
                SCOPED_TRACE(std::string(t->Command()) + " " + name.c_str());
                seen.insert(std::string(t->Command()) + " " + name.c_str());
                for (const auto& w : words) {
                    const std::string word = w.value ? std::string(name.c_str()) + "=" + w.value : name.c_str();
                    cmd.m_words = {CmdString(t->Command()), CmdString(word.c_str())};
                    bool on = !w.on;
                    EXPECT_TRUE(t->ReadFlag(&cmd, 1, row, &on)) << word;
                    EXPECT_EQ(on, w.on) << word;
                }
                for (const char* v : wrong) {
                    const std::string word = std::string(name.c_str()) + "=" + v;
                    cmd.m_words = {CmdString(t->Command()), CmdString(word.c_str())};
                    tavirtest::LogCapture cap;
                    bool on = false;
                    EXPECT_THROW(t->ReadFlag(&cmd, 1, row, &on), CmdBadValue) << word;
                    EXPECT_EQ(cap.text(), "** " + word + ": " + name.c_str() +
                                              " takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, "
                                              "nothing (off)\n");
                }
            }
        }
    }
    // the flags whose "no" lost data or turned a feature on
    for (const char* f : {"runmd restart", "restrain init", "lambdyn periodic", "skipene bond", "trjsearchnears sorted"})
        EXPECT_TRUE(seen.count(f)) << f;
}

// Every key that takes a number, of every table, under each of its names,
// through the table's own reader: the forms that no file of the program
// holds and every file reader refuses (C hexadecimal, hexadecimal floats,
// two points, trailing letters, a dangling exponent, a range, nan, inf)
// fail the command naming the key, where a reader of the C library would
// take the number's prefix or the hexadecimal value (nbcutoff=0xC ran at
// 12 A, pos=1.5.2,0,0 moved to 1.5).  A plain decimal number is taken.
TEST(KeyTablesList, EveryNumberKeyRefusesTheFormsNoFileTakes)
{
    const char* one[] = {"0x10", "0xC",    "0X1A", "0x1p-10", "0x1.8p1", "1.5.2", "1abc", "1e",   "1e+",  "1-2",
                         "12A",  "2*3",    "nan",  "NaN",     "inf",     "-inf",  "INF",  "infinity", "0x", ".",
                         "+-1",  "1 2",    "1,5",  "--2",     "1e5x"};
    const char* three[] = {"1.5.2,0,0", "0x10,0,0", "0,0xC,0", "1abc,0,0", "1e,0,0", "1-2,0,0",
                           "0,nan,0",   "0,0,inf",  "0x1p-10,0,0", "1,2",    "1,2,3,4", "1,2,3abc", "(1,2,3",
                           "--2,0,0"};
    CmdCmd cmd;
    std::set<std::string> seen;
    int refused = 0;
    for (const CmdKeyList* t : CmdKeyList::All()) {
        for (size_t row = 0; row < t->Keys().size(); row++) {
            const CmdKeyInfo& k = t->Keys()[row];
            const bool xyz = k.type == CmdKeyType::Xyz;
            if (!xyz && k.type != CmdKeyType::Real && k.type != CmdKeyType::Int && k.type != CmdKeyType::Long)
                continue;
            for (const CmdString& name : CmdKeyList::Names(k.names)) {
                SCOPED_TRACE(std::string(t->Command()) + " " + name.c_str());
                seen.insert(std::string(t->Command()) + " " + name.c_str());
                // a decimal value in every key's range is taken, quietly
                for (const char* v : xyz ? std::vector<const char*>{"1,2,3", "(1 2 3)", "-1.5e0,.5,2."}
                                         : std::vector<const char*>{"2", "+2", " 2 ", "2.0", "2e0"}) {
                    const std::string word = std::string(name.c_str()) + "=" + v;
                    cmd.m_words = {CmdString(t->Command()), CmdString(word.c_str())};
                    tavirtest::LogCapture cap;
                    EXPECT_TRUE(t->ReadRow(&cmd, 1, row)) << word;
                    EXPECT_EQ(cap.text(), "") << word;
                }
                for (const char* v : xyz ? std::vector<const char*>(std::begin(three), std::end(three))
                                         : std::vector<const char*>(std::begin(one), std::end(one))) {
                    const std::string word = std::string(name.c_str()) + "=" + v;
                    cmd.m_words = {CmdString(t->Command()), CmdString(word.c_str())};
                    tavirtest::LogCapture cap;
                    EXPECT_THROW(t->ReadRow(&cmd, 1, row), CmdBadValue) << word;
                    EXPECT_EQ(cap.text().rfind("** " + word + ": " + name.c_str() + " takes ", 0), 0u)
                        << word << ": " << cap.text();
                    refused++;
                }
            }
        }
    }
    // the keys of the measured faults are among them
    for (const char* k : {"nonbond nbcutoff", "runmd timestep", "build timestep", "runmd nstepmore", "mdcp nstepmore",
                          "atom vector", "atom pos", "atom origin", "restrain origin", "calc origin", "tell pos",
                          "trjout timestep", "mvatomidx pos"})
        EXPECT_TRUE(seen.count(k)) << k;
    EXPECT_GT(refused, 4000) << seen.size() << " keys";
}

// A key in two rows of one table would shadow the later row; every row has
// its meaning, its names are plain words, and so are the words of a key
// that takes a set of them.
TEST(KeyTablesList, EveryTableIsWellFormed)
{
    ASSERT_FALSE(CmdKeyList::All().empty());
    std::set<std::string> commands;
    for (const CmdKeyList* t : CmdKeyList::All()) {
        EXPECT_TRUE(commands.insert(t->Command()).second) << "two tables for " << t->Command();
        std::set<std::string> names;
        for (const CmdKeyInfo& k : t->Keys()) {
            EXPECT_TRUE(k.help && *k.help) << t->Command() << " " << k.names;
            EXPECT_TRUE(k.def != nullptr) << t->Command() << " " << k.names;
            const std::vector<CmdString> ns = CmdKeyList::Names(k.names);
            EXPECT_FALSE(ns.empty()) << t->Command();
            for (const CmdString& n : ns) {
                std::string low = n.c_str();
                for (char& ch : low) ch = (char)tolower((unsigned char)ch);
                EXPECT_TRUE(names.insert(low).second) << t->Command() << ": key " << low << " twice";
                EXPECT_EQ(low.find_first_of("= \t"), std::string::npos) << t->Command() << ": " << low;
            }
            // the words of a key that takes a set of them: plain, each once,
            // and only on a text key
            if (!k.words) continue;
            EXPECT_EQ(k.type, CmdKeyType::Text) << t->Command() << " " << k.names;
            std::set<std::string> words;
            for (const CmdString& w : CmdKeyList::Names(k.words)) {
                std::string low = w.c_str();
                for (char& ch : low) ch = (char)tolower((unsigned char)ch);
                EXPECT_TRUE(words.insert(low).second) << t->Command() << " " << k.names << ": word " << low << " twice";
                EXPECT_EQ(low.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), low.back() == '*' ? low.size() - 1
                                                                                                          : std::string::npos)
                    << t->Command() << " " << k.names << ": " << low;
                EXPECT_TRUE(CmdKeyWords::Takes(k.words, w)) << low;
            }
            EXPECT_FALSE(CmdKeyWords::Takes(k.words, CmdString("zzqx"))) << t->Command() << " " << k.names;
        }
    }
}

// The markdown of every table, one section per command; written to a file
// when TAVIR_KEYTABLES_OUT names one.
TEST(KeyTablesList, Markdown)
{
    std::string md;
    for (const CmdKeyList* t : CmdKeyList::All()) md += std::string(t->Markdown().c_str()) + "\n";
    for (const CmdKeyList* t : CmdKeyList::All()) {
        const std::string own = t->Markdown().c_str();
        for (const CmdKeyInfo& k : t->Keys()) {
            const size_t at = own.find("| `" + std::string(CmdKeyList::Names(k.names)[0].c_str()) + "` |");
            ASSERT_NE(at, std::string::npos) << k.names;
            // the row of a key of a set of words names them
            if (k.words)
                EXPECT_NE(own.substr(at, own.find('\n', at) - at).find(CmdKeyWords::List(k.words).c_str()),
                          std::string::npos)
                    << t->Command() << " " << k.names;
        }
    }
    const char* out = getenv("TAVIR_KEYTABLES_OUT");
    if (out && *out) {
        std::ofstream f(out);
        f << md;
        ASSERT_TRUE(f.good()) << out;
    }
}

// select= words fill groups 1 to 4 in turn, and a fifth overwrites group 1
// (calc, trjcalc, restrain, reactcoord and delete read them so).
TEST(KeyTablesList, SelectionsFillInOrderAndAFifthOverwritesTheFirst)
{
    struct tgroups_ {
        CmdString group[4];
    };
    const CmdKeyTable<tgroups_> keys("selections",
                                     {
                                         {"select", CmdKeyTo<tgroups_, CmdString>{[](tgroups_& o, const CmdString& s) {
                                              cmdutil::AddSelection(o.group, s);
                                          }},
                                          "", "the next group"},
                                     });
    CmdCmd cmd;
    cmd.m_words = {"cmd", "select=a", "select=b", "select=name=CA", "select=d", "select=e"};
    tgroups_ o;
    for (int i = 1; i <= 5; i++) EXPECT_TRUE(keys.Take(&cmd, i, &o));
    EXPECT_STREQ(o.group[0].c_str(), "e");
    EXPECT_STREQ(o.group[1].c_str(), "b");
    EXPECT_STREQ(o.group[2].c_str(), "name=CA");
    EXPECT_STREQ(o.group[3].c_str(), "d");
    cmd.m_words = {"cmd", "sel=x"};
    EXPECT_FALSE(keys.Take(&cmd, 1, &o));
}

// ------------------------------------------------------------------------
// Every key and alias of every table stands in the user guide, in a section
// of its command: a key added without its line in the guide fails here.
//
// The guide is cut at its headings.  A section belongs to a command when the
// heading names it or one of its code lines (fenced or indented), or a text
// between backticks with more than the name, begins with it ("savepdb |
// savecrd ..." begins with each of the three).  A key stands
// in a section when it appears as a whole word in a code line or between
// backticks there; case is ignored, as the commands ignore it.

namespace {

struct tguide_section_ {
    std::string heading;
    std::vector<std::string> lines;  // code lines (fenced or indented)
    std::vector<std::string> spans;  // text between backticks
};

bool isWordChar(char c)
{
    return isalnum((unsigned char)c) || c == '_';
}

bool hasWord(const std::string& text, const std::string& w)
{
    for (size_t p = text.find(w); p != std::string::npos; p = text.find(w, p + 1)) {
        const bool before = p == 0 || !isWordChar(text[p - 1]);
        const bool after = p + w.size() >= text.size() || !isWordChar(text[p + w.size()]);
        if (before && after) return true;
    }
    return false;
}

std::vector<tguide_section_> guideSections(const std::string& path)
{
    std::ifstream in(path);
    std::vector<tguide_section_> secs(1);
    std::string line;
    bool fenced = false;
    while (std::getline(in, line)) {
        for (char& c : line) c = (char)tolower((unsigned char)c);
        if (line.compare(0, 3, "```") == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced || line.compare(0, 4, "    ") == 0) {
            secs.back().lines.push_back(line);
            continue;
        }
        if (line.compare(0, 1, "#") == 0) {
            secs.push_back({line, {}, {}});
            continue;
        }
        for (size_t a = line.find('`'); a != std::string::npos; a = line.find('`', a + 1)) {
            const size_t b = line.find('`', a + 1);
            if (b == std::string::npos) break;
            secs.back().spans.push_back(line.substr(a + 1, b - a - 1));
            a = b;
        }
    }
    return secs;
}

// the command names a code line begins with: "a | b | c rest" gives a, b, c
std::vector<std::string> leadingCommands(const std::string& line)
{
    std::vector<std::string> out;
    size_t p = line.find_first_not_of(' ');
    while (p != std::string::npos && p < line.size() && isWordChar(line[p])) {
        size_t e = p;
        while (e < line.size() && isWordChar(line[e])) ++e;
        out.push_back(line.substr(p, e - p));
        const size_t bar = line.find_first_not_of(' ', e);
        if (bar == std::string::npos || line[bar] != '|') break;
        p = line.find_first_not_of(' ', bar + 1);
    }
    return out;
}

}  // namespace

TEST(GuideKeys, EveryKeyStandsInItsCommandsSection)
{
    const std::string path = TAVIR_GUIDE;
    const std::vector<tguide_section_> secs = guideSections(path);
    ASSERT_GT(secs.size(), 10u) << "cannot read " << path;
    for (const CmdKeyList* t : CmdKeyList::All()) {
        std::string cmd = t->Command();
        for (char& c : cmd) c = (char)tolower((unsigned char)c);
        std::string text;  // the code of every section of the command
        for (const tguide_section_& s : secs) {
            bool mine = hasWord(s.heading, cmd);
            for (size_t k = 0; !mine && k < s.lines.size(); ++k)
                for (const std::string& c : leadingCommands(s.lines[k]))
                    if (c == cmd) mine = true;
            // a synopsis between backticks: "`getvar name prompt=...`"
            for (size_t k = 0; !mine && k < s.spans.size(); ++k)
                if (s.spans[k].find(' ') != std::string::npos)
                    for (const std::string& c : leadingCommands(s.spans[k]))
                        if (c == cmd) mine = true;
            if (!mine) continue;
            for (const std::string& c : s.lines) text += c + "\n";
            for (const std::string& c : s.spans) text += c + "\n";
        }
        EXPECT_FALSE(text.empty()) << "no section of the guide shows the command " << cmd;
        if (text.empty()) continue;
        for (const CmdKeyInfo& k : t->Keys())
            for (const CmdString& n : CmdKeyList::Names(k.names)) {
                std::string low = n.c_str();
                for (char& c : low) c = (char)tolower((unsigned char)c);
                EXPECT_TRUE(hasWord(text, low))
                    << cmd << ": key " << n.c_str() << " is not in the guide's section of the command";
            }
    }
}
