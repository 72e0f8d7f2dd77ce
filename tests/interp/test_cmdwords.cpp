// The key=value readers of script commands and of command-line options.
#include <gtest/gtest.h>

#include "cmd_testutil.h"
#include "interp/mdcmdkeys.h"
#include "numeric/mdxyzcoord.h"

using cmdtest::CmdTest;

namespace {

class CmdWords : public CmdTest {
protected:
    // the words of one command line, as the interpreter splits them
    void Words(const char* line)
    {
        m_cmd.m_rawline = line;
        m_cmd.m_line = line;
        m_cmd.m_words.clear();
        m_cmd.m_line.splitIntoArgs(&m_cmd.m_words);
    }
    CmdCmd m_cmd;
};

// A value is taken only when it is one whole, finite number in its key's
// range; any other value is reported with the key and the range, the target
// is left as it was and the command ends (CmdBadValue).
TEST_F(CmdWords, NumbersAreCheckedWithTheirKeyAndRange)
{
    const char* const intRange = "a whole number from -2147483648 to 2147483647";
    const char* const stepRange = "a whole number from 0 to 2147483647";
    const char* const tempRange = "a number from 0 to 100000";
    const struct {
        const char* key;
        const char* value;
        char kind;           // 'i' int, 'l' long, 'd' double, 'v' three numbers (z read)
        double taken;        // the value taken when takes is null
        const char* takes;   // the refusal's range
    } cases[] = {
        {"NSTEP", "10", 'i', 10, nullptr},
        {"nstep", "+7", 'i', 7, nullptr},
        {"nstep", "1e3", 'i', 1000, nullptr},   // a real with a whole value
        {"nstep", "2147483647", 'd', 2147483647.0, nullptr},
        {"frq", "99999999999", 'l', 99999999999.0, nullptr},
        {"frq", "-3", 'i', -3, nullptr},
        {"tref", "300", 'd', 300, nullptr},
        {"cutoff", " 9.5 ", 'd', 9.5, nullptr},
        {"pos", "(1,2,3)", 'v', 3, nullptr},
        {"nstep", "abc", 'i', 0, stepRange},
        {"nstep", "", 'd', 0, stepRange},
        {"nstep", "nan", 'd', 0, stepRange},
        {"nstep", "inf", 'd', 0, stepRange},
        {"nstep", "1e30", 'd', 0, stepRange},
        {"nstep", "-5", 'i', 0, stepRange},
        {"nstepmore", "2147483648", 'd', 0, stepRange},
        {"frq", "2.5", 'i', 0, intRange},
        {"frq", "12abc", 'i', 0, intRange},
        {"frq", "99999999999", 'i', 0, intRange},
        {"frq", "1e19", 'l', 0, "a whole number from -9223372036854775808 to 9223372036854775807"},
        {"tref", "-300", 'd', 0, tempRange},
        {"tref", "1e30", 'd', 0, tempRange},
        {"tref", "abc", 'd', 0, tempRange},
        {"tinit", "nan", 'd', 0, tempRange},
        {"cutoff", "1e999", 'd', 0, "a finite number"},
        {"cutoff", "-inf", 'd', 0, "a finite number"},
        {"pos", "1,2", 'v', 0, "three finite numbers"},
        {"pos", "1,nan,3", 'v', 0, "three finite numbers"},
    };
    for (const auto& c : cases) {
        const std::string word = std::string(c.key) + "=" + c.value;
        SCOPED_TRACE(word);
        cmdtest::LogCapture cap;
        m_cmd.m_words = {CmdString("cmd"), CmdString(word.c_str())};
        const CmdString key = c.key;
        int n = -1;
        long l = -1;
        double d = -1;
        CmdXYZCoord p;
        p.z = -1;
        auto read = [&] {
            switch (c.kind) {
            case 'i': return m_cmd.GetWordValue(1, &n, key);
            case 'l': return m_cmd.GetWordValue(1, &l, key);
            case 'v': return m_cmd.GetWordValue(1, &p, key);
            default: return m_cmd.GetWordValue(1, &d, key);
            }
        };
        auto now = [&] { return c.kind == 'i' ? n : c.kind == 'l' ? (double)l : c.kind == 'v' ? p.z : d; };
        if (c.takes == nullptr) {
            EXPECT_TRUE(read());
            EXPECT_EQ(now(), c.taken);
            EXPECT_EQ(cap.text(), "");
            continue;
        }
        EXPECT_THROW(read(), CmdBadValue);
        EXPECT_EQ(now(), -1.0);   // untouched
        EXPECT_EQ(cap.text(), "** " + word + ": " + c.key + " takes " + c.takes + "\n");
    }
}

// A refused value fails its command: the script stops there, before the
// command acted.
TEST_F(CmdWords, ABadNumberFailsTheCommandBeforeItActs)
{
    std::string log;
    EXPECT_FALSE(Run("mdp nprint=7\nmdp nprint=8 nstep=abc\necho after\n", &log));
    EXPECT_NE(log.find("** nstep=abc: nstep takes a whole number from 0 to 2147483647\n"), std::string::npos) << log;
    EXPECT_NE(log.find("** failed on line 2 in file run.inp"), std::string::npos) << log;
    EXPECT_EQ(log.find("** unknown or bad arguments"), std::string::npos) << log;
    EXPECT_EQ(log.find("echo after"), std::string::npos) << log;
}

TEST_F(CmdWords, TextAndVectorKeys)
{
    Words("cmd cutoff= file=\"a b\" name=x=y pos=(1,2,3)");
    CmdString s("old");
    EXPECT_TRUE(m_cmd.GetWordValue(1, &s, CmdString("cutoff")));
    EXPECT_STREQ(s.c_str(), "");   // an empty value empties a text
    EXPECT_TRUE(m_cmd.GetWordValue(2, &s, CmdString("file")));
    EXPECT_STREQ(s.c_str(), "a b");
    EXPECT_TRUE(m_cmd.GetWordValue(3, &s, CmdString("name")));
    EXPECT_STREQ(s.c_str(), "x=y");
    CmdXYZCoord p;
    EXPECT_TRUE(m_cmd.GetWordValue(4, &p, CmdString("pos")));
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.z, 3.0);
}

// A flag takes the bare key and two fixed sets of words, case ignored; any
// other value fails the command (a "no" or "0" read as on would turn on
// what the user turned off).
TEST_F(CmdWords, Flags)
{
    Words("cmd shake shake=0 shake=no shake=OFF shake= shake=Disable shake=false shake=\"no\" shake=1 shake=YES "
          "shake=on shake=True shake=enable");
    const bool expect[] = {true, false, false, false, false, false, false, false, true, true, true, true, true};
    for (int i = 1; i <= 13; i++) {
        bool b = !expect[i - 1];
        EXPECT_TRUE(m_cmd.GetWordValue(i, &b, CmdString("shake"))) << i;
        EXPECT_EQ(b, expect[i - 1]) << i;
        bool r = expect[i - 1];
        EXPECT_TRUE(m_cmd.GetWordValueR(i, &r, CmdString("shake"))) << i;
        EXPECT_EQ(r, !expect[i - 1]) << i;
    }
    Words("cmd shake=2 shake=nope shake=y shake=offf shake=-1");
    for (int i = 1; i <= 5; i++) {
        cmdtest::LogCapture cap;
        bool b = true, r = false;
        EXPECT_THROW(m_cmd.GetWordValue(i, &b, CmdString("shake")), CmdBadValue) << i;
        EXPECT_THROW(m_cmd.GetWordValueR(i, &r, CmdString("shake")), CmdBadValue) << i;
        EXPECT_TRUE(b && !r) << i;
        const std::string want = "** " + std::string(m_cmd.m_words[(size_t)i].c_str()) +
                                 ": shake takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, nothing "
                                 "(off)\n";
        EXPECT_NE(cap.text().find(want), std::string::npos) << cap.text();
    }
    // a bare key is a flag only
    Words("cmd shake");
    int n = 3;
    EXPECT_FALSE(m_cmd.GetWordValue(1, &n, CmdString("shake")));
    bool b = false;
    EXPECT_FALSE(m_cmd.GetWordValue(1, &b, CmdString("shak")));
}

// A key table tries the aliases of a row in their order, case ignored, for
// every kind of value and any number of aliases; a word no row takes is
// left to the command.
TEST_F(CmdWords, KeyTablesTryAliasesInOrder)
{
    struct topts_ {
        double v = 0;
        CmdString f;
        bool b = false, r = true, on = false;
        int n = 0, g = 0;
        long l = 0;
        CmdXYZCoord p;
    };
    const CmdKeyTable<topts_> keys("cmdwords", {
                                                   {"t|temp", &topts_::v, "", "a number"},
                                                   {"format|fmt", &topts_::f, "", "a text"},
                                                   {"label|name", &topts_::b, "", "a flag"},
                                                   {"n", &topts_::n, "", "an integer"},
                                                   {"v", &topts_::p, "", "three numbers"},
                                                   {"off", &topts_::on, "", "a flag named off"},
                                                   {"a|b|c|d|e|f|g", &topts_::g, "", "seven aliases"},
                                               });
    const CmdKeyTable<topts_> others("cmdwords2", {
                                                      {"num|n", &topts_::l, "", "a long"},
                                                      {"name", CmdKeyOff<topts_>{&topts_::r}, "", "a reversed flag"},
                                                      {"a|b|c|d|e|f|h", &topts_::g, "", "seven other aliases"},
                                                  });
    Words("cmd Temp=310 t=5 fmt=chm name n=12 v=1,2,3 off=1 g=7");
    topts_ o;
    EXPECT_TRUE(keys.Take(&m_cmd, 1, &o));
    EXPECT_DOUBLE_EQ(o.v, 310.0);
    EXPECT_TRUE(keys.Take(&m_cmd, 2, &o));
    EXPECT_DOUBLE_EQ(o.v, 5.0);
    EXPECT_TRUE(keys.Take(&m_cmd, 3, &o));
    EXPECT_STREQ(o.f.c_str(), "chm");
    EXPECT_TRUE(keys.Take(&m_cmd, 4, &o));
    EXPECT_TRUE(o.b);
    EXPECT_TRUE(others.Take(&m_cmd, 4, &o));
    EXPECT_FALSE(o.r);
    EXPECT_TRUE(keys.Take(&m_cmd, 5, &o));
    EXPECT_TRUE(others.Take(&m_cmd, 5, &o));
    EXPECT_EQ(o.n, 12);
    EXPECT_EQ(o.l, 12L);
    EXPECT_TRUE(keys.Take(&m_cmd, 6, &o));
    EXPECT_DOUBLE_EQ(o.p.z, 3.0);
    EXPECT_TRUE(keys.Take(&m_cmd, 7, &o));
    EXPECT_TRUE(o.on);
    // the seventh and later aliases are tried as well
    EXPECT_TRUE(keys.Take(&m_cmd, 8, &o));
    EXPECT_EQ(o.g, 7);
    o.g = 0;
    EXPECT_FALSE(others.Take(&m_cmd, 8, &o));
    EXPECT_EQ(o.g, 0);
    const CmdKeyTable<topts_> none("cmdwords3", {});
    EXPECT_FALSE(none.Take(&m_cmd, 8, &o));

    // Read: every word in turn, a later word winning, the others reported,
    // which ends the command
    Words("cmd t=1 fmt=x t=2 q=3");
    cmdtest::LogCapture cap;
    topts_ r;
    EXPECT_THROW(keys.Read(&m_cmd, &r), CmdBadValue);
    EXPECT_DOUBLE_EQ(r.v, 2.0);
    EXPECT_STREQ(r.f.c_str(), "x");
    EXPECT_NE(cap.text().find("** unknown or bad arguments: q=3"), std::string::npos) << cap.text();

    bool used[2] = {false, false};
    CmdString out;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-of"), CmdString("run.log"), used, &out, {"-out", "-of", "-o"}));
    EXPECT_STREQ(out.c_str(), "run.log");
    EXPECT_TRUE(used[0] && used[1]);
}

TEST_F(CmdWords, UnknownWordsAreReportedOnce)
{
    cmdtest::LogCapture cap;
    Words("cmd foo key=1 bar");
    m_cmd.GatherUnkWord(1);
    m_cmd.GatherUnkWord(3);
    EXPECT_THROW(m_cmd.TellUnkWords(), CmdBadValue);
    EXPECT_EQ(cap.text(), "** unknown or bad arguments: foo bar  \n ** in command: cmd foo key=1 bar \n");
    EXPECT_TRUE(m_cmd.TellUnkWords());
    EXPECT_STREQ(m_cmd.m_unkwords.c_str(), "");
}

TEST_F(CmdWords, CommandLineReaders)
{
    struct {
        const char* w;
        const char* n;
        bool value;
        bool used0, used1;
    } flags[] = {
        {"-cuda", "off", false, true, true},
        {"-cuda", "0", false, true, true},
        {"-CUDA", "run.inp", true, true, false},
        {"-cuda", "", true, true, false},
        {"-cuda=0", "x", false, true, false},
        {"-cuda=", "x", false, true, false},
        {"-cuda=yes", "x", true, true, false},
        {"-cuda=no", "x", false, true, false},
        {"-cuda", "no", false, true, true},
        {"-cuda", "Yes", true, true, true},
        {"-cuda", "1", true, true, true},
    };
    for (const auto& f : flags) {
        bool used[2] = {false, false};
        bool v = !f.value;
        EXPECT_TRUE(m_cmd.GetWordValue(CmdString(f.w), CmdString(f.n), used, &v, CmdString("-cuda")))
            << f.w << " " << f.n;
        EXPECT_EQ(v, f.value) << f.w << " " << f.n;
        EXPECT_EQ(used[0], f.used0);
        EXPECT_EQ(used[1], f.used1) << f.w << " " << f.n;
    }
    // a value that is no flag word is refused, as a number option's is
    m_cmd.m_badoptvalues.clear();
    bool used[2] = {false, false};
    bool cuda = true;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-cuda=maybe"), CmdString("x"), used, &cuda, CmdString("-cuda")));
    ASSERT_EQ(m_cmd.m_badoptvalues.size(), 1u);
    EXPECT_STREQ(m_cmd.m_badoptvalues[0].c_str(), "option -cuda takes on, true, yes, 1, enable (on) or off, false, "
                                                  "no, 0, disable, nothing (off), not \"maybe\"");
    m_cmd.m_badoptvalues.clear();
    used[0] = used[1] = false;
    CmdString s;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-o"), CmdString("run.inp"), used, &s, CmdString("-o")));
    EXPECT_STREQ(s.c_str(), "run.inp");
    EXPECT_TRUE(used[0] && used[1]);
    used[0] = used[1] = false;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-O=\"x y\""), CmdString("z"), used, &s, CmdString("-o")));
    EXPECT_STREQ(s.c_str(), "\"x y\"");   // taken as it stands
    EXPECT_TRUE(used[0] && !used[1]);
    used[0] = used[1] = false;
    int n = 7;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-vl"), CmdString("abc"), used, &n, CmdString("-vl")));
    EXPECT_EQ(n, 7);   // not a number: the default stays, the word is used up
    EXPECT_TRUE(used[1]);
    EXPECT_FALSE(m_cmd.GetWordValue(CmdString("-vlx"), CmdString("1"), used, &n, CmdString("-vl")));
    double d = 0;
    used[0] = used[1] = false;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-nstep=2e4"), CmdString(""), used, &d, CmdString("-nstep")));
    EXPECT_DOUBLE_EQ(d, 20000.0);
}

} // namespace
