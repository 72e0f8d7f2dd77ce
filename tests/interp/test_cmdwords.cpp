// The key=value readers of script commands and of command-line options.
#include <gtest/gtest.h>

#include "cmd_testutil.h"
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

TEST_F(CmdWords, IntegerKeys)
{
    cmdtest::LogCapture cap;
    const CmdString none;
    Words("run NSTEP=10 nstepmore=10 nstep=1e3 nstep=abc nstep= nstep=99999999999 nstep=+7");
    int n = -1;
    EXPECT_TRUE(m_cmd.GetWordValue(1, &n, CmdString("nstep")));
    EXPECT_EQ(n, 10);
    EXPECT_FALSE(m_cmd.GetWordValue(2, &n, CmdString("nstep")));
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(m_cmd.GetWordValue(3, &n, CmdString("nstep")));
    EXPECT_EQ(n, 1);   // read as the C conversion reads it ...
    EXPECT_TRUE(cap.has("* nstep=1e3 is not an integer, nstep keeps the value 1\n"));   // ... and said
    EXPECT_TRUE(m_cmd.GetWordValue(4, &n, CmdString("nstep")));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(cap.has("* nstep=abc is not an integer, nstep keeps the value 1\n"));
    EXPECT_TRUE(m_cmd.GetWordValue(5, &n, CmdString("nstep")));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(m_cmd.GetWordValue(6, &n, CmdString("nstep")));
    EXPECT_EQ(n, 1);   // out of range: unchanged rather than wrapped
    EXPECT_TRUE(m_cmd.GetWordValue(7, &n, CmdString("nstep")));
    EXPECT_EQ(n, 7);
    long l = 0;
    EXPECT_TRUE(m_cmd.GetWordValue(6, &l, CmdString("nstep")));
    EXPECT_EQ(l, 99999999999L);
    // a whole integer gives no warning
    cmdtest::LogCapture quiet;
    Words("run nstep=42");
    EXPECT_TRUE(m_cmd.GetWordValue(1, &n, none, none, CmdString("nstep"), none, none, none));
    EXPECT_EQ(n, 42);
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(CmdWords, RealTextAndVectorKeys)
{
    Words("cmd nstep=1e3 cutoff= file=\"a b\" name=x=y pos=(1,2,3) c=abc");
    double d = 5.0;
    EXPECT_TRUE(m_cmd.GetWordValue(1, &d, CmdString("nstep")));
    EXPECT_DOUBLE_EQ(d, 1000.0);
    EXPECT_TRUE(m_cmd.GetWordValueD(2, &d, CmdString("cutoff")));
    EXPECT_DOUBLE_EQ(d, 1000.0);   // an empty value leaves a number
    CmdString s("old");
    EXPECT_TRUE(m_cmd.GetWordValue(2, &s, CmdString("cutoff")));
    EXPECT_STREQ(s.c_str(), "");   // and empties a text
    EXPECT_TRUE(m_cmd.GetWordValue(3, &s, CmdString("file")));
    EXPECT_STREQ(s.c_str(), "a b");
    EXPECT_TRUE(m_cmd.GetWordValue(4, &s, CmdString("name")));
    EXPECT_STREQ(s.c_str(), "x=y");
    CmdXYZCoord p;
    EXPECT_TRUE(m_cmd.GetWordValue(5, &p, CmdString("pos")));
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.z, 3.0);
    d = 2.0;
    EXPECT_TRUE(m_cmd.GetWordValue(6, &d, CmdString("c")));
    EXPECT_DOUBLE_EQ(d, 2.0);
}

TEST_F(CmdWords, Flags)
{
    Words("cmd shake shake=0 shake=no shake=OFF shake= shake=Disable shake=false");
    const bool expect[] = {true, true, true, false, false, false, false};
    for (int i = 1; i <= 7; i++) {
        bool b = !expect[i - 1];
        EXPECT_TRUE(m_cmd.GetWordValue(i, &b, CmdString("shake"))) << i;
        EXPECT_EQ(b, expect[i - 1]) << i;
        bool r = expect[i - 1];
        EXPECT_TRUE(m_cmd.GetWordValueR(i, &r, CmdString("shake"))) << i;
        EXPECT_EQ(r, !expect[i - 1]) << i;
    }
    // a bare key is a flag only
    int n = 3;
    EXPECT_FALSE(m_cmd.GetWordValue(1, &n, CmdString("shake")));
    bool b = false;
    EXPECT_FALSE(m_cmd.GetWordValue(1, &b, CmdString("shak")));
}

TEST_F(CmdWords, SixKeysTryInOrder)
{
    const CmdString none;
    Words("cmd Temp=310 t=5");
    double v = 0;
    EXPECT_TRUE(m_cmd.GetWordValue(1, &v, none, CmdString("t"), CmdString("temp"), none, none, none));
    EXPECT_DOUBLE_EQ(v, 310.0);
    EXPECT_TRUE(m_cmd.GetWordValue(2, &v, CmdString("temp"), none, CmdString("t"), none, none, none));
    EXPECT_DOUBLE_EQ(v, 5.0);
    EXPECT_FALSE(m_cmd.GetWordValue(2, &v, none, none, none, none, none, none));
}

// The key-list form reads as the six-key form, for every value kind and for
// lists longer than six keys.
TEST_F(CmdWords, KeyListsTryInOrder)
{
    Words("cmd Temp=310 t=5 fmt=chm name n=12 v=1,2,3 off=1 g=7");
    double v = 0;
    EXPECT_TRUE(m_cmd.GetWordValue(1, &v, {"t", "temp"}));
    EXPECT_DOUBLE_EQ(v, 310.0);
    EXPECT_TRUE(m_cmd.GetWordValueD(2, &v, {"temp", "t"}));
    EXPECT_DOUBLE_EQ(v, 5.0);
    CmdString f;
    EXPECT_TRUE(m_cmd.GetWordValue(3, &f, {"format", "fmt"}));
    EXPECT_STREQ(f.c_str(), "chm");
    bool b = false;
    EXPECT_TRUE(m_cmd.GetWordValue(4, &b, {"label", "name"}));
    EXPECT_TRUE(b);
    EXPECT_TRUE(m_cmd.GetWordValueR(4, &b, {"name"}));
    EXPECT_FALSE(b);
    int n = 0;
    long l = 0;
    EXPECT_TRUE(m_cmd.GetWordValue(5, &n, {"n"}));
    EXPECT_TRUE(m_cmd.GetWordValue(5, &l, {"num", "n"}));
    EXPECT_EQ(n, 12);
    EXPECT_EQ(l, 12L);
    CmdXYZCoord p;
    EXPECT_TRUE(m_cmd.GetWordValue(6, &p, {"v"}));
    EXPECT_DOUBLE_EQ(p.z, 3.0);
    bool on = false;
    EXPECT_TRUE(m_cmd.GetWordValue(7, &on, {"off"}));
    EXPECT_TRUE(on);
    // the seventh and later keys are tried as well
    EXPECT_TRUE(m_cmd.GetWordValue(8, &n, {"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(m_cmd.GetWordValue(8, &n, {"a", "b", "c", "d", "e", "f", "h"}));
    EXPECT_FALSE(m_cmd.GetWordValue(8, &n, {}));

    bool used[2] = {false, false};
    CmdString o;
    EXPECT_TRUE(m_cmd.GetWordValue(CmdString("-of"), CmdString("run.log"), used, &o, {"-out", "-of", "-o"}));
    EXPECT_STREQ(o.c_str(), "run.log");
    EXPECT_TRUE(used[0] && used[1]);
}

TEST_F(CmdWords, SelectionsFillInOrderAndAFifthOverwritesTheFirst)
{
    Words("cmd select=a select=b select=name=CA select=d select=e");
    CmdString s1, s2, s3, s4;
    for (int i = 1; i <= 5; i++) EXPECT_TRUE(m_cmd.SetSelection(i, s1, s2, s3, s4));
    EXPECT_STREQ(s1.c_str(), "e");
    EXPECT_STREQ(s2.c_str(), "b");
    EXPECT_STREQ(s3.c_str(), "name=CA");
    EXPECT_STREQ(s4.c_str(), "d");
    Words("cmd sel=x");
    EXPECT_FALSE(m_cmd.SetSelection(1, s1, s2, s3, s4));
}

TEST_F(CmdWords, UnknownWordsAreReportedOnce)
{
    cmdtest::LogCapture cap;
    Words("cmd foo key=1 bar");
    m_cmd.GatherUnkWord(1);
    m_cmd.GatherUnkWord(3);
    EXPECT_FALSE(m_cmd.TellUnkWords());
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
    bool used[2] = {false, false};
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
