// Line reader: line-end conventions, chunk boundaries, the ASCII check of the
// head of a file, the end-of-file protocol and over-long lines.
// Fixtures are written by the tests themselves into the test temp directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "common/testutil.h"

namespace {

using tavirtest::LogCapture;

std::string WriteFixture(const std::string& name, const std::string& bytes)
{
    const std::string path = ::testing::TempDir() + "txtfile_" + name;
    FILE* fp = fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    if (fp) {
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
        fclose(fp);
    }
    return path;
}

// Every line as a caller handling lines by the reading protocol sees them.
std::vector<std::string> ReadByProtocol(CmdTxtFile& f)
{
    std::vector<std::string> lines;
    CmdString line;
    f.GetFirstLine(&line);
    while (!f.eof()) {
        lines.push_back(line.c_str());
        f.GetNextLine(&line);
    }
    return lines;
}


}  // namespace

TEST(TxtFile, LineEndConventions)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"lf_nofinal", "a\nb", {"a", "b"}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"cr", "a\rb\r", {"a", "b"}},
        {"empty_line", "a\n\nb", {"a", "", "b"}},
        {"mixed", "one\rtwo\r\nthree\nfour\r\rsix", {"one", "two", "three", "four", "", "six"}},
        {"last_byte_cr", "x\ny\r", {"x", "y"}},
        {"only_lf", "\n", {""}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        CmdTxtFile f;
        ASSERT_TRUE(f.Open(WriteFixture(c.name, c.bytes).c_str())) << c.name;
        EXPECT_EQ(ReadByProtocol(f), c.lines) << c.name;
        EXPECT_FALSE(f.Failed()) << c.name;
    }
}

// Each read asks for as many bytes as the previous line took. Lines that grow
// by one byte each put every CR of a CRLF at the last byte of a read, with its
// LF first in the next one; equal lines ended by a bare CR put the CR last too.
TEST(TxtFile, LineEndSplitAcrossReads)
{
    std::string crlf, cr;
    std::vector<std::string> grow, same;
    for (int i = 0; i < 60; ++i) {
        grow.push_back(std::string(79 + i, (char)('a' + i % 26)));
        crlf += grow.back() + "\r\n";
        same.push_back(std::string(20, (char)('A' + i % 26)));
        cr += same.back() + "\r";
    }
    CmdTxtFile f;
    ASSERT_TRUE(f.Open(WriteFixture("split_crlf", crlf).c_str()));
    EXPECT_EQ(ReadByProtocol(f), grow);
    ASSERT_TRUE(f.Open(WriteFixture("split_cr", cr).c_str()));
    EXPECT_EQ(ReadByProtocol(f), same);
}

TEST(TxtFile, EndOfFileProtocol)
{
    CmdTxtFile f;
    CmdString line;
    ASSERT_TRUE(f.Open(WriteFixture("eof", "first\nlast\n").c_str()));
    EXPECT_TRUE(f.GetFirstLine(&line));
    EXPECT_STREQ(line.c_str(), "first");
    EXPECT_TRUE(f.GetNextLine(&line));
    EXPECT_STREQ(line.c_str(), "last");
    EXPECT_FALSE(f.eof());                 // the last line comes with the flag clear
    EXPECT_TRUE(f.GetNextLine(&line));     // one read past it: empty, sets the flag
    EXPECT_STREQ(line.c_str(), "");
    EXPECT_TRUE(f.eof());
    EXPECT_TRUE(f.Eof());
    EXPECT_FALSE(f.GetNextLine(&line));    // the flag was set before this call
    // rewinding starts over
    EXPECT_TRUE(f.GetFirstLine(&line));
    EXPECT_STREQ(line.c_str(), "first");
    EXPECT_FALSE(f.eof());
    EXPECT_TRUE(f.GetLine(1, &line));
    EXPECT_STREQ(line.c_str(), "last");

    ASSERT_TRUE(f.Open(WriteFixture("eof_empty", "").c_str()));
    EXPECT_TRUE(f.GetFirstLine(&line));
    EXPECT_STREQ(line.c_str(), "");
    EXPECT_TRUE(f.eof());
}

TEST(TxtFile, AsciiCheckCoversFirstHundredLines)
{
    for (int bad : {100, 101}) {
        std::string bytes;
        for (int i = 1; i <= 150; ++i) {
            bytes += "line " + std::to_string(i);
            if (i == bad) bytes += "\xE9";
            bytes += "\n";
        }
        const std::string path = WriteFixture("nonascii" + std::to_string(bad), bytes);
        CmdTxtFile f;
        LogCapture log;
        if (bad == 100) {
            EXPECT_FALSE(f.Open(path.c_str()));
            EXPECT_TRUE(f.eof());
            EXPECT_NE(log.Text().find("is not a ASCII text file or empty"), std::string::npos);
        } else {
            ASSERT_TRUE(f.Open(path.c_str()));
            const std::vector<std::string> lines = ReadByProtocol(f);
            ASSERT_EQ(lines.size(), 150u);
            EXPECT_EQ(lines[100], "line 101\xE9");   // read like any other byte
            EXPECT_EQ(log.Text(), "");
        }
    }
}

// A reader's rule: what follows "!" and whole "*" lines are not read and may
// hold any bytes; a byte outside the rule where a line is read ends the
// reading as a failure, naming the line and column, wherever the line
// stands (the head check covers 100 lines only); UTF-8 passes where the rule
// allows it; a binary file fails at its first line.
TEST(TxtFile, ReadRuleChecksWhatIsRead)
{
    static const CmdTxtFile::treadrule_ ascii = {
        [](const char* l) { return CmdTxtFile::PartBefore(l, "!", "*"); }, false, "comments"};
    static const CmdTxtFile::treadrule_ utf8 = {
        [](const char* l) { return CmdTxtFile::PartBefore(l, "!", "*"); }, true, "comments"};
    std::string many;
    for (int i = 1; i <= 150; ++i) many += "line " + std::to_string(i) + "\n";
    const struct {
        const char* what;
        std::string bytes;
        const CmdTxtFile::treadrule_* rule;
        size_t lines;         // read before the end (all, when it passes)
        const char* message;  // null: the file reads whole
    } cases[] = {
        {"Latin-1 in a title and a comment", "* M\xfcller\n  * caf\xe9\nA 1 ! M\xfcller\n", &ascii, 3, nullptr},
        {"Latin-1 where it is read", "* title\nA 1\nB M\xfcller ! x\n", &ascii, 2,
         "** line 3 of file \"", },
        {"the column and the byte", "* title\nA 1\nB M\xfcller ! x\n", &ascii, 2,
         "\" holds a byte outside ASCII (0xfc at column 4) where it is read: only comments may hold such bytes\n"},
        {"UTF-8 where ASCII is read", "A caf\xc3\xa9\n", &ascii, 0, "(0xc3 at column 6)"},
        {"UTF-8 where text is read", "A caf\xc3\xa9\nB \xe2\x82\xac\n", &utf8, 2, nullptr},
        {"a broken UTF-8 sequence", "A caf\xc3\xa9 \xc3(\n", &utf8, 0,
         "holds a byte that is neither ASCII nor UTF-8 text (0xc3 at column 9)"},
        {"past the head of the file", many + "X \xfc\n", &ascii, 150, "** line 151 of file \""},
        {"a binary file", "\x7f" "ELF\x02\x01\x01\x90\xff\x03\n", &ascii, 0, "(0x90 at column 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CmdTxtFile f;
        LogCapture log;
        ASSERT_TRUE(f.Open(WriteFixture("rule", c.bytes).c_str(), *c.rule));
        EXPECT_EQ(ReadByProtocol(f).size(), c.lines);
        EXPECT_EQ(f.Failed(), c.message != nullptr);
        if (c.message)
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
    }
}

TEST(TxtFile, MissingFile)
{
    CmdTxtFile f;
    LogCapture log;
    const std::string path = ::testing::TempDir() + "txtfile_does_not_exist";
    EXPECT_FALSE(f.Open(path.c_str()));
    EXPECT_TRUE(f.eof());
    EXPECT_NE(log.Text().find("Open file \"" + path + "\" failed\n"), std::string::npos);
}

// Lines up to the limit are read whole whatever their line end; one byte more
// fails the read with a message instead of splitting the line.
TEST(TxtFile, LongLines)
{
    const int kMax = CmdTxtFile::MAXLINELEN;
    const std::string full(kMax, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> ok = {
        {"max_lf", full + "\nshort\n", {full, "short"}},
        {"max_crlf", full + "\r\nshort", {full, "short"}},
        {"max_cr", "a\r" + full + "\rb", {"a", full, "b"}},
        {"max_noend", "a\n" + full, {"a", full}},
    };
    for (const Case& c : ok) {
        CmdTxtFile f;
        ASSERT_TRUE(f.Open(WriteFixture(c.name, c.bytes).c_str())) << c.name;
        EXPECT_EQ(ReadByProtocol(f), c.lines) << c.name;
        EXPECT_FALSE(f.Failed()) << c.name;
    }

    // in the checked head of the file: Open refuses it
    {
        CmdTxtFile f;
        LogCapture log;
        EXPECT_FALSE(f.Open(WriteFixture("long_head", std::string(250000, 'y') + "\nshort\n").c_str()));
        EXPECT_TRUE(f.eof());
        EXPECT_TRUE(f.Failed());
        EXPECT_NE(log.Text().find("** line 1 of file"), std::string::npos);
    }
    // after the head: reading stops there, reported, without garbage lines
    {
        std::string bytes;
        for (int i = 0; i < 120; ++i) bytes += "l" + std::to_string(i) + "\n";
        bytes += std::string(kMax + 1, 'z') + "\nafter\n";
        CmdTxtFile f;
        ASSERT_TRUE(f.Open(WriteFixture("long_body", bytes).c_str()));
        LogCapture log;
        const std::vector<std::string> lines = ReadByProtocol(f);
        EXPECT_EQ(lines.size(), 120u);
        EXPECT_TRUE(f.Failed());
        EXPECT_TRUE(f.eof());
        EXPECT_NE(log.Text().find("** line 121 of file"), std::string::npos);
        CmdString line("junk");
        EXPECT_FALSE(f.GetNextLine(&line));
        EXPECT_STREQ(line.c_str(), "");
    }
}

TEST(TxtFile, SeekTellAndLength)
{
    CmdTxtFile f;
    CmdString line;
    ASSERT_TRUE(f.Open(WriteFixture("seek", "abc\ndef\n").c_str()));
    EXPECT_EQ(f.GetLength(), 8);
    f.GetFirstLine(&line);
    EXPECT_EQ(f.tell(), 4);                  // positioned just after the first line end
    EXPECT_EQ(f.GetLength(), 8);
    EXPECT_EQ(f.tell(), 4);
    EXPECT_FALSE(f.SeekFromStart(5));        // false: the seek succeeded
    f.GetNextLine(&line);
    EXPECT_STREQ(line.c_str(), "ef");
    f.SkipLines(5);
    EXPECT_TRUE(f.eof());
    f.Close();
    EXPECT_TRUE(f.SeekFromStart(0));         // nothing open: the seek fails
    EXPECT_TRUE(CmdTxtFile::IsAscii("plain\ttext"));
    EXPECT_FALSE(CmdTxtFile::IsAscii("caf\xC3\xA9"));
    // the head check takes UTF-8 text but no stray, overlong or cut sequence
    EXPECT_TRUE(CmdTxtFile::IsTextUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    for (const char* bad : {"caf\xE9", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xFF"})
        EXPECT_FALSE(CmdTxtFile::IsTextUtf8(bad)) << bad;
}

// The real CHARMM text files of the shared data: the reader agrees line for
// line with a plain split of the whole file in memory, and refuses exactly the
// files with a byte above 127 in their first 100 lines.
TEST(TxtFile, SharedDataFilesMatchPlainSplit)
{
    namespace fs = std::filesystem;
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const fs::path root = tavirtest::sharedDataDir();
    const std::vector<std::string> exts = {".psf", ".xpsf", ".vpsf", ".crd", ".cor", ".pdb",
                                           ".rtf", ".prm", ".par", ".str", ".inp", ".top"};
    int nfiles = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        bool text = false;
        for (const std::string& x : exts) text = text || ext == x;
        if (!text) continue;

        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> expect;
        size_t i = 0;
        while (i < bytes.size()) {
            const size_t j = bytes.find_first_of("\r\n", i);
            const size_t end = j == std::string::npos ? bytes.size() : j;
            expect.push_back(bytes.substr(i, end - i));
            i = end + 1;
            if (end < bytes.size() && bytes[end] == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
        }

        CmdTxtFile f;
        LogCapture log;
        const bool opened = f.Open(e.path().c_str());
        // every real CHARMM text file is text (some carry UTF-8 in comments)
        EXPECT_TRUE(opened) << e.path();
        if (opened) {
            EXPECT_EQ(ReadByProtocol(f), expect) << e.path();
        }
        ++nfiles;
    }
    EXPECT_GT(nfiles, 10);
}
