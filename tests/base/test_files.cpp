// File opening with backup, directory creation, path helpers, magic tests
// and byte-swapping binary reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "sysutil_testutil.h"

using sysutiltest::LogCapture;
using sysutiltest::ScratchDir;
using sysutiltest::readfile;
using sysutiltest::writefile;

namespace {

// Sets the modification time of a file to a local date and time.
bool setmtime(const std::string& path, int y, int mo, int d, int h, int mi, int s)
{
    struct tm t;
    memset(&t, 0, sizeof(t));
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    struct utimbuf ut;
    ut.actime = ut.modtime = mktime(&t);
    return utime(path.c_str(), &ut) == 0;
}

} // namespace

TEST(Files, BackupNameFromModificationTimeWithCollisions)
{
    ScratchDir dir;
    const std::string f = dir / "traj.dcd";
    const std::string stamp = f + "_2012-10-20-081502";

    // each round: the old file carries the same time stamp, and the names
    // taken before force one more "_"
    const char* expect[] = {"", "_", "__"};
    for (int round = 0; round < 3; round++) {
        const std::string old = "old content " + std::to_string(round);
        ASSERT_TRUE(writefile(f, old));
        ASSERT_TRUE(setmtime(f, 2012, 10, 20, 8, 15, 2));
        LogCapture log;
        FILE* fp = CsysUtility::openbinfileforwrite(f.c_str(), true);
        ASSERT_NE(fp, nullptr);
        fclose(fp);
        const std::string moved = stamp + expect[round];
        EXPECT_EQ(readfile(moved), old) << moved;
        EXPECT_EQ(readfile(f), "");
        EXPECT_NE(log.text().find("<< Backuped file \"" + f + "\" to \"" + moved + "\"\n"),
                  std::string::npos)
            << log.text();
    }
}

TEST(Files, NoBackupWithoutFlagOrFile)
{
    ScratchDir dir;
    const std::string f = dir / "a.txt";
    ASSERT_TRUE(writefile(f, "old"));
    LogCapture log;
    FILE* fp = CsysUtility::opentxtfileforwrite(f.c_str(), false);
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_EQ(readfile(f), "");
    // a new file with backup on: nothing to move aside
    fp = CsysUtility::opentxtfileforwrite((dir / "new.txt").c_str(), true);
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_EQ(log.text().find("Backuped"), std::string::npos);
}

TEST(Files, FailedBackupKeepsOldFile)
{
    ScratchDir dir;
    // the backup name outgrows the 255-byte name limit, so the move fails
    const std::string f = dir / std::string(245, 'k');
    ASSERT_TRUE(writefile(f, "precious"));
    LogCapture log;
    FILE* fp = CsysUtility::opentxtfileforwrite(f.c_str(), true);
    EXPECT_EQ(fp, nullptr);
    if (fp) fclose(fp);
    EXPECT_EQ(readfile(f), "precious");
    EXPECT_NE(log.text().find("* failed to backup file \"" + f + "\"\n"), std::string::npos)
        << log.text();
}

TEST(Files, MissingDirectoriesAreMade)
{
    ScratchDir dir;
    const std::string f = dir / "out/a/b.txt";
    LogCapture log;
    FILE* fp = CsysUtility::opentxtfileforwrite(f.c_str(), true);
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_TRUE(CsysUtility::IsDirExist((dir / "out/a").c_str()));
    EXPECT_NE(log.text().find("mkdir " + (dir / "out/a") + " successfully\n"), std::string::npos)
        << log.text();
}

TEST(Files, RelativeParentIsMadeLikeMkdirP)
{
    ScratchDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    FILE* a = CsysUtility::openbinfileforwrite("a/b.txt", false);
    FILE* b = CsysUtility::openbinfileforwrite("d/x/y.log", false);
    const bool madeA = CsysUtility::IsDirExist("a"), madeDX = CsysUtility::IsDirExist("d/x");
    if (a) fclose(a);
    if (b) fclose(b);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_TRUE(madeA);
    EXPECT_TRUE(madeDX);
}

TEST(Files, UnopenablePathFailsWithMessages)
{
    ScratchDir dir;
    // a plain file stands where the directory should be
    ASSERT_TRUE(writefile(dir / "plain", "x"));
    const std::string f = dir / "plain/sub/out.txt";
    LogCapture log;
    EXPECT_EQ(CsysUtility::openbinfileforwrite(f.c_str(), true), nullptr);
    // each with its cause
    EXPECT_NE(log.text().find("failed to mkdir " + (dir / "plain/sub") + ": Not a directory\n"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("* Failed to open file \"" + f + "\" for writing: Not a directory\n"),
              std::string::npos)
        << log.text();
}

TEST(Files, DirNameTable)
{
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {{"a/b.txt", "a"}, {"d/x/y.log", "d/x"}, {"/usr", "/"},  {"bare", ""},
                 {"a/b/", "a"},    {"/a/b/", "/a"},      {"a//b", "a"},  {"", ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(CsysUtility::GetDirName(c.path).c_str(), c.parent) << c.path;
}

TEST(Files, ExtensionHelpers)
{
    const struct {
        const char* path;
        const char* ext;
        const char* stem;
    } cases[] = {{"run.old/out", "", "run.old/out"},
                 {"a/b.c.log", "log", "a/b.c"},
                 {"tavir.log", "log", "tavir"},
                 {"run", "", "run"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(CsysUtility::GetFileExtName(c.path).c_str(), c.ext) << c.path;
        EXPECT_STREQ(CsysUtility::GetFileNameWithoutExt(c.path).c_str(), c.stem) << c.path;
    }
    EXPECT_TRUE(CsysUtility::IsAbsolutePath("/x"));
    EXPECT_FALSE(CsysUtility::IsAbsolutePath("x/y"));
    EXPECT_FALSE(CsysUtility::IsAbsolutePath(nullptr));
}

TEST(Files, ExistenceTests)
{
    ScratchDir dir;
    const std::string f = dir / "f";
    ASSERT_TRUE(writefile(f, ""));
    EXPECT_TRUE(CsysUtility::IsFileExist(f.c_str()));
    EXPECT_FALSE(CsysUtility::IsFileExist((dir / "missing").c_str()));
    EXPECT_FALSE(CsysUtility::IsFileExist(dir.path().c_str()));
    EXPECT_FALSE(CsysUtility::IsFileExist(""));
    EXPECT_TRUE(CsysUtility::IsDirExist(dir.path().c_str()));
    EXPECT_FALSE(CsysUtility::IsDirExist(f.c_str()));
}

TEST(Files, MagicTestsIgnoreCase)
{
    ScratchDir dir;
    ASSERT_TRUE(writefile(dir / "r", std::string("tavirRst") + "\x00\x00\x00\x00\x00\x00\x00\x40"));
    ASSERT_TRUE(writefile(dir / "m", "TAVIRMDS"));
    ASSERT_TRUE(writefile(dir / "short", "TAVIRRS"));
    EXPECT_TRUE(CsysUtility::isTavirRSTfile((dir / "r").c_str()));
    EXPECT_FALSE(CsysUtility::isTavirMDSfile((dir / "r").c_str()));
    EXPECT_TRUE(CsysUtility::isTavirMDSfile((dir / "m").c_str()));
    EXPECT_FALSE(CsysUtility::isTavirRSTfile((dir / "short").c_str()));
    EXPECT_FALSE(CsysUtility::isTavirENEfile((dir / "missing").c_str()));
}

// The energy profile's marker is taken as it stands (every reader of a
// profile compares it so); the restart and setup markers in any case.
TEST(Files, EnergyProfileMarkerIsExact)
{
    ScratchDir dir;
    const struct {
        const char* head;
        bool profile;
    } cases[] = {{"TAVIRENE", true}, {"tavirene", false}, {"TaVIRENE", false}, {"TAVIREN", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writefile(dir / "p.ene", std::string(c.head) + std::string(8, '\0')));
        EXPECT_EQ(CsysUtility::isTavirENEfile((dir / "p.ene").c_str()), c.profile) << c.head;
    }
}

TEST(Files, ModifyOpens)
{
    ScratchDir dir;
    const std::string f = dir / "ene";
    FILE* fp = CsysUtility::openbinfileformodify(f.c_str(), true);
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_TRUE(CsysUtility::IsFileExist(f.c_str()));
    EXPECT_EQ(readfile(f), "");

    ASSERT_TRUE(writefile(f, "abcdef"));
    fp = CsysUtility::openbinfileformodify(f.c_str(), false);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ftell(fp), 0);
    fputc('X', fp);
    fclose(fp);
    EXPECT_EQ(readfile(f), "Xbcdef");

    LogCapture log;
    EXPECT_EQ(CsysUtility::opentxtfileformodify((dir / "missing").c_str(), true), nullptr);
    EXPECT_NE(log.text().find("\" for append\n"), std::string::npos);
}

TEST(Files, TypedReadsSwapBytes)
{
    ScratchDir dir;
    const std::string f = dir / "bin";
    const double d0 = -1234.5678e-3;
    const float f0 = 3.25f;
    unsigned char dbytes[8], fbytes[4];
    memcpy(dbytes, &d0, 8);
    memcpy(fbytes, &f0, 4);
    std::string content("\x01\x02\x03\x04", 4);   // one int
    content.append("\x01\x02\x03\x04", 4);         // one unsigned int
    for (int k = 3; k >= 0; k--) content.push_back((char)fbytes[k]);  // float, other byte order
    for (int k = 7; k >= 0; k--) content.push_back((char)dbytes[k]);  // double, other byte order
    ASSERT_TRUE(writefile(f, content));

    const unsigned char rev[4] = {4, 3, 2, 1};
    int iexp;
    unsigned int uexp;
    memcpy(&iexp, rev, 4);
    memcpy(&uexp, rev, 4);

    FILE* fp = fopen(f.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int i = 0;
    unsigned int u = 0;
    float x = 0;
    double d = 0;
    EXPECT_TRUE(CsysUtility::fread(&i, 1, fp, true, "i"));
    EXPECT_TRUE(CsysUtility::fread(&u, 1, fp, true, "u"));
    EXPECT_TRUE(CsysUtility::fread(&x, 1, fp, true, "x"));
    EXPECT_TRUE(CsysUtility::fread(&d, 1, fp, true, "d"));
    fclose(fp);
    EXPECT_EQ(i, iexp);
    EXPECT_EQ(u, uexp);
    EXPECT_EQ(x, f0);
    EXPECT_EQ(d, d0);

    // without swap the bytes come as stored
    fp = fopen(f.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int two[2];
    EXPECT_TRUE(CsysUtility::fread(two, 2, fp, false, "i"));
    fclose(fp);
    EXPECT_EQ(memcmp(two, content.data(), 8), 0);
}

TEST(Files, ShortReadsReportTheirName)
{
    ScratchDir dir;
    const std::string f = dir / "nine";
    ASSERT_TRUE(writefile(f, std::string(9 * 4, '\0')));
    const struct {
        int kind;
        const char* line;
    } cases[] = {{0, "** failed on reading ints!!\n"},
                 {1, "** failed on reading ints!!\n"},
                 {2, "** failed on reading ints\n"},
                 {3, "** failed on reading ints\n"}};
    for (const auto& c : cases) {
        LogCapture log;
        FILE* fp = fopen(f.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        int ib[10];
        unsigned int ub[10];
        float fb[10];
        double db[10];
        bool ok = true;
        switch (c.kind) {
        case 0: ok = CsysUtility::fread(ib, 10, fp, true, "ints"); break;
        case 1: ok = CsysUtility::fread(ub, 10, fp, false, "ints"); break;
        case 2: ok = CsysUtility::fread(fb, 10, fp, false, "ints"); break;
        default: ok = CsysUtility::fread(db, 5, fp, false, "ints"); break;
        }
        fclose(fp);
        EXPECT_FALSE(ok) << c.kind;
        EXPECT_EQ(log.text(), c.line) << c.kind;
    }
    // without a name a short read stays silent
    LogCapture log;
    FILE* fp = fopen(f.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int ib[10];
    EXPECT_FALSE(CsysUtility::fread(ib, 10, fp, false, nullptr));
    fclose(fp);
    EXPECT_EQ(log.text(), "");
}

TEST(Files, FailedWriteReportsName)
{
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    FILE* fp = fopen(dev.full().c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    setvbuf(fp, nullptr, _IONBF, 0);
    LogCapture log;
    const int v = 7;
    EXPECT_FALSE(CsysUtility::fwrite(&v, 4, 1, fp, "natom"));
    fclose(fp);
    EXPECT_EQ(log.text(), "** failed on writing natom: No space left on device\n");
}

// ------------------------------------------------ special files, whole files

// Only a regular file is moved aside: a device is written where it is, with
// the backup flag on or off, by the stream opener and by the whole-file
// writer, and stays a device; a write the device refuses fails the commit.
TEST(Files, DevicesAreWrittenInPlaceNeverMoved)
{
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    using tavirtest::DeviceNodes;
    EXPECT_TRUE(CsysUtility::IsSpecialFile(dev.null().c_str()));
    EXPECT_FALSE(CsysUtility::IsSpecialFile("/tmp"));
    EXPECT_FALSE(CsysUtility::BackupFile(dev.null().c_str()));

    for (bool backup : {true, false}) {
        FILE* fp = CsysUtility::opentxtfileforwrite(dev.null().c_str(), backup);
        ASSERT_NE(fp, nullptr);
        EXPECT_GT(fprintf(fp, "x\n"), 0);
        EXPECT_EQ(fclose(fp), 0);
        for (bool binary : {false, true}) {
            CsysOutFile out;
            ASSERT_TRUE(out.Open(dev.null().c_str(), backup, binary));
            EXPECT_TRUE(out.inplace());
            EXPECT_GT(fprintf(out.fp(), "y\n"), 0);
            EXPECT_TRUE(out.Commit());

            LogCapture log;
            CsysOutFile full;
            ASSERT_TRUE(full.Open(dev.full().c_str(), backup, binary));
            for (int k = 0; k < 1000; k++) fprintf(full.fp(), "a line that fills the buffer of the stream\n");
            EXPECT_FALSE(full.Commit());

            // a restart file kept with its previous one is a device all the same
            CsysOutFile rst;
            ASSERT_TRUE(rst.Open(dev.null().c_str(), backup, true, (dev.null() + ".tmp").c_str()));
            rst.KeepPrevious((dev.null() + ".prev").c_str());
            EXPECT_TRUE(rst.Commit());
            EXPECT_FALSE(tavirtest::fileexists(dev.null() + ".prev"));
            EXPECT_FALSE(tavirtest::fileexists(dev.null() + ".tmp"));
        }
    }
    EXPECT_TRUE(DeviceNodes::isDevice(dev.null()));
    EXPECT_TRUE(DeviceNodes::isDevice(dev.full()));
    EXPECT_EQ(tavirtest::temporariesBeside(dev.null()), 0);
    EXPECT_EQ(tavirtest::temporariesBeside(dev.full()), 0);
}

// What no output may replace: a folder, and the log file of this run under
// any of its names; the stream opener refuses the log too.
TEST(Files, FoldersAndTheLogAreNeverReplaced)
{
    ScratchDir dir;
    const std::string log = dir / "run.log", alias = dir / "alias.log", sub = dir / "sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    FILE* fp = fopen(log.c_str(), "w+");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(link(log.c_str(), alias.c_str()), 0);
    FILE* const saved = CsysUtility::m_fplog;
    CmpiUtility::EnableOutput(true);
    CsysUtility::m_fplog = fp;
    EXPECT_TRUE(CsysUtility::IsLogFile(alias.c_str()));
    EXPECT_FALSE(CsysUtility::IsLogFile(sub.c_str()));
    struct Case {
        std::string path;
        const char* msg;
    } cases[] = {
        {sub, "is a folder, not a file to write"},
        {log, "is the log file of this run: it cannot be replaced by another output"},
        {alias, "is the log file of this run: it cannot be replaced by another output"},
    };
    for (const Case& c : cases)
        for (bool backup : {true, false}) {
            CsysOutFile out;
            EXPECT_FALSE(out.Open(c.path.c_str(), backup)) << c.path;
            EXPECT_EQ(tavirtest::temporariesBeside(c.path), 0) << c.path;
        }
    EXPECT_EQ(CsysUtility::opentxtfileforwrite(alias.c_str(), true), nullptr);
    EXPECT_EQ(CsysUtility::openbinfileforwrite(log.c_str(), false), nullptr);
    fflush(fp);
    CsysUtility::m_fplog = saved;
    fclose(fp);
    const std::string text = readfile(log);
    for (const Case& c : cases) EXPECT_NE(text.find(c.msg), std::string::npos) << text;
    EXPECT_TRUE(CsysUtility::IsDirExist(sub.c_str()));
    EXPECT_FALSE(CsysUtility::IsLogFile(log.c_str()));  // the log is the console again
}

// A FIFO that no process reads: every opener of an output fails at once
// (none waits in open()) with the message that nobody reads it, and the
// FIFO stays a FIFO with nothing beside it.  With a reader the stream
// opens and what is written comes out at the reader.
TEST(Files, FifoWithoutReaderFailsAtOnce)
{
    ScratchDir dir;
    const std::string fifo = dir / "fifo1";
    if (mkfifo(fifo.c_str(), 0666) != 0) GTEST_SKIP() << "FIFOs cannot be made here";
    const std::string said = "** no process reads the FIFO \"" + fifo + "\": nothing can be written to it\n";
    for (bool backup : {true, false}) {
        LogCapture log;
        EXPECT_EQ(CsysUtility::opentxtfileforwrite(fifo.c_str(), backup), nullptr);
        EXPECT_EQ(CsysUtility::openbinfileforwrite(fifo.c_str(), backup), nullptr);
        for (bool binary : {false, true}) {
            CsysOutFile out;
            EXPECT_FALSE(out.Open(fifo.c_str(), backup, binary));
            CsysOutFile rst;
            EXPECT_FALSE(rst.Open(fifo.c_str(), backup, binary, (fifo + ".tmp").c_str()));
        }
        EXPECT_EQ(CsysUtility::fopenoutput(fifo.c_str(), "a"), nullptr);
        EXPECT_EQ(log.count(said), 7) << log.text();
    }
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(tavirtest::temporariesBeside(fifo), 0);

    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FILE* fp = CsysUtility::opentxtfileforwrite(fifo.c_str(), true);
    ASSERT_NE(fp, nullptr);
    EXPECT_GT(fprintf(fp, "through the pipe\n"), 0);
    EXPECT_EQ(fclose(fp), 0);
    char buf[64] = {0};
    EXPECT_EQ(read(reader, buf, sizeof buf - 1), 17);
    EXPECT_STREQ(buf, "through the pipe\n");
    close(reader);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A FIFO read as an input: its open never waits in open() where no signal
// ends it.  The wait for its writer is one a stop ends (the open fails
// with its line), and so is the wait for more from a writer that holds it
// open; with a writer, the reader gets what was written in a copy it
// measures and seeks as a file, and the text reader reads a FIFO like a
// file (lines again from the start).
TEST(Files, FifoInputWaitsUntilAWriterOrAStop)
{
    ScratchDir dir;
    const std::string fifo = dir / "in";
    if (mkfifo(fifo.c_str(), 0666) != 0) GTEST_SKIP() << "FIFOs cannot be made here";
    static std::atomic<bool> s_stop(false);
    CsysUtility::SetStopQuery([] { return s_stop.load(); });
    struct Reset {
        ~Reset() { CsysUtility::SetStopQuery(nullptr); }
    } reset;

    // no writer: the stop ends the wait
    s_stop = false;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s_stop = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    {
        LogCapture log;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(CsysUtility::openbinfileforread(fifo.c_str()), nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("** the wait for a process to write into the FIFO \"" + fifo +
                           "\" ended on a stop signal: it is not read\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(log.has("* waiting for a process to write into the FIFO \"" + fifo + "\"")) << log.text();
    }
    stopper.join();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    s_stop = false;

    // a writer: the bytes it sends, and the lines of the text reader
    const std::string text = "first line\nsecond\nthird, without its end";
    for (int kind = 0; kind < 2; kind++) {
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader waits for the bytes
            EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
            close(fd);
        });
        if (kind == 0) {
            FILE* fp = CsysUtility::opentxtfileforread(fifo.c_str());
            ASSERT_NE(fp, nullptr);
            // a copy that its reader measures and seeks as a file
            struct stat copy;
            ASSERT_EQ(fstat(fileno(fp), &copy), 0);
            EXPECT_TRUE(S_ISREG(copy.st_mode));
            EXPECT_EQ(CsysUtility::BytesLeft(fp), (long long)text.size());
            std::string got;
            char buf[16];
            size_t n = 0;
            while ((n = fread(buf, 1, sizeof buf, fp)) > 0) got.append(buf, n);
            EXPECT_EQ(got, text);
            fclose(fp);
        } else {
            CmdTxtFile f;
            ASSERT_TRUE(f.Open(fifo.c_str()));
            CmdString line;
            std::vector<std::string> lines;
            f.GetFirstLine(&line);
            while (!f.eof()) {
                lines.push_back(line.c_str());
                f.GetNextLine(&line);
            }
            EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", "third, without its end"}));
            ASSERT_TRUE(f.GetLine(1, &line));
            EXPECT_STREQ(line.c_str(), "second");
        }
        writer.join();
    }

    // a writer that sends part and then holds the FIFO open: the stop ends
    // the read as it ends the wait
    std::thread holder([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(write(fd, text.data(), 5), (ssize_t)5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s_stop = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        close(fd);
    });
    {
        LogCapture log;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(CsysUtility::openbinfileforread(fifo.c_str()), nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ended on a stop signal: it is not read\n"), std::string::npos) << err;
    }
    holder.join();
    s_stop = false;

    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write that fails names its cause: the stream remembers the errno of its
// first failed write (stdio forgets it), also when the failure shows only
// at the close, for the program's streams of every kind.
TEST(Files, FailedWritesKnowTheirCause)
{
    EXPECT_STREQ(CsysUtility::ErrorCause(0).c_str(), "");
    EXPECT_STREQ(CsysUtility::ErrorCause(ENOSPC).c_str(), ": No space left on device");
    EXPECT_STREQ(CsysUtility::ErrorCause(EFBIG).c_str(), ": File too large");
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    LogCapture log;
    {
        // a whole file: the failure shows at its commit
        CsysOutFile out;
        ASSERT_TRUE(out.Open(dev.full().c_str(), false, true));
        EXPECT_EQ(fwrite("abc", 1, 3, out.fp()), 3u);  // buffered
        EXPECT_FALSE(out.Commit());
        EXPECT_EQ(out.error(), ENOSPC);
    }
    {
        // a stream: a failed write at its flush, known until it is closed
        FILE* fp = CsysUtility::openbinfileforwrite(dev.full().c_str(), false);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(CsysUtility::StreamErrno(fp), 0);
        fputs("abc", fp);
        EXPECT_NE(fflush(fp), 0);
        errno = 0;
        EXPECT_EQ(CsysUtility::StreamErrno(fp), ENOSPC);
        fclose(fp);
    }
    // a stream the program did not open is none of these
    EXPECT_EQ(CsysUtility::StreamErrno(stdout), 0);
}

// Folders made for an output that still cannot be opened are taken away
// again (a name too long for the file system fails after its folders were
// made); a folder that was there stays.
TEST(Files, FoldersMadeForAFailedOutputAreRemoved)
{
    ScratchDir dir;
    const std::string name(300, 'x');
    ASSERT_EQ(mkdir((dir / "kept").c_str(), 0777), 0);
    for (const std::string& path : {dir / "n1/n2/" + name + ".pdb", dir / "kept/n1/" + name + ".pdb"}) {
        LogCapture log;
        ::testing::internal::CaptureStderr();
        CsysOutFile out;
        EXPECT_FALSE(out.Open(path.c_str(), false));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(": File name too long"), std::string::npos) << err;
        EXPECT_EQ(out.error(), ENAMETOOLONG);
        EXPECT_EQ(CsysUtility::opentxtfileforwrite(path.c_str(), false), nullptr);
    }
    struct stat st;
    EXPECT_NE(lstat((dir / "n1").c_str(), &st), 0);
    EXPECT_NE(lstat((dir / "kept/n1").c_str(), &st), 0);
    EXPECT_EQ(lstat((dir / "kept").c_str(), &st), 0);
}

// The log of this run is no input: every process refuses to read it (the
// one that writes it under any of its names, the others by its name),
// before a byte of it is read.
TEST(Files, TheLogIsReadByNoInput)
{
    ScratchDir dir;
    const std::string log = dir / "run.log", alias = dir / "alias.log", other = dir / "other.inp";
    ASSERT_TRUE(writefile(log, "echo in the log\n"));
    ASSERT_EQ(link(log.c_str(), alias.c_str()), 0);
    ASSERT_TRUE(writefile(other, "echo elsewhere\n"));
    FILE* fp = fopen(log.c_str(), "a");
    ASSERT_NE(fp, nullptr);
    FILE* const saved = CsysUtility::m_fplog;
    const CmdString savedname = CsysUtility::m_fnlog;
    CmpiUtility::EnableOutput(true);
    for (int writer = 0; writer < 2; writer++) {
        // the writing process holds the log open; another knows its name only
        CsysUtility::m_fplog = writer ? fp : stdout;
        CsysUtility::m_fnlog = log.c_str();
        for (const std::string& p : {log, alias}) {
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(CsysUtility::openbinfileforread(p.c_str()), nullptr) << p;
            EXPECT_EQ(CsysUtility::opentxtfileforread(p.c_str()), nullptr) << p;
            CmdTxtFile txt;
            EXPECT_FALSE(txt.Open(p.c_str())) << p;
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("** \"" + p + "\" is the log file of this run: it cannot be read as an input\n"),
                      std::string::npos)
                << err;
        }
        FILE* in = CsysUtility::opentxtfileforread(other.c_str());
        EXPECT_NE(in, nullptr);
        if (in) fclose(in);
    }
    CsysUtility::m_fplog = saved;
    CsysUtility::m_fnlog = savedname;
    fclose(fp);
    // the log holds what it held, then only the refusals it logged itself
    EXPECT_EQ(readfile(log).rfind("echo in the log\n** ", 0), 0u) << readfile(log);
}

// A restart file keeps the file it replaces under its .prev name, goes
// through a fixed temporary name, and under backups moves the old file and
// the old .prev aside instead.
TEST(Files, PreviousFileIsKeptUnderItsName)
{
    ScratchDir dir;
    const std::string path = dir / "run.rst", prev = path + ".prev", tmp = path + ".tmp";
    auto write = [&](const std::string& text, bool backup, bool keep) {
        CsysOutFile out;
        if (!out.Open(path.c_str(), backup, true, tmp.c_str())) return false;
        if (keep) out.KeepPrevious(prev.c_str());
        fputs(text.c_str(), out.fp());
        return out.Commit();
    };
    LogCapture log;
    ASSERT_TRUE(writefile(tmp, "left by a crash"));
    ASSERT_TRUE(write("one", false, false));
    EXPECT_FALSE(tavirtest::fileexists(prev));
    EXPECT_FALSE(tavirtest::fileexists(tmp));
    ASSERT_TRUE(write("two", false, true));
    EXPECT_EQ(readfile(path), "two");
    EXPECT_EQ(readfile(prev), "one");
    ASSERT_TRUE(write("three", false, true));
    EXPECT_EQ(readfile(prev), "two");
    // backups: the old file and the old .prev go aside, no .prev is made
    ASSERT_TRUE(write("four", true, true));
    EXPECT_EQ(readfile(path), "four");
    EXPECT_FALSE(tavirtest::fileexists(prev));
    EXPECT_EQ(log.count("<< Backuped file"), 2);
    // a .prev name that is a device stays one: the old file is not kept there
    if (mknod(prev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        ASSERT_TRUE(write("five", false, true));
        EXPECT_EQ(readfile(path), "five");
        EXPECT_TRUE(tavirtest::DeviceNodes::isDevice(prev));
        ASSERT_EQ(unlink(prev.c_str()), 0);
    }
    // a temporary name that is no regular file refuses the write
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    EXPECT_FALSE(write("six", false, true));
    EXPECT_NE(readfile(path), "six");
}

// A whole file replaces the old one only when everything was written; a
// failed output leaves the old file as it was and no temporary beside it.
TEST(Files, WholeFilesReplaceOnlyOnSuccess)
{
    ScratchDir dir;
    const std::string path = dir / "out.txt";
    ASSERT_TRUE(writefile(path, "old\n"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    {   // a failed write: nothing changes
        CsysOutFile out;
        ASSERT_TRUE(out.Open(path.c_str(), false));
        fprintf(out.fp(), "half");
        out.fail();
        EXPECT_FALSE(out.Commit());
    }
    EXPECT_EQ(readfile(path), "old\n");
    EXPECT_EQ(tavirtest::temporariesBeside(path), 0);

    {   // an output abandoned by an early return
        CsysOutFile out;
        ASSERT_TRUE(out.Open(path.c_str(), true));
        fprintf(out.fp(), "half");
    }
    EXPECT_EQ(readfile(path), "old\n");
    EXPECT_EQ(tavirtest::temporariesBeside(path), 0);

    {   // no temporary can be made: the open fails
        LogCapture log;
        CsysOutFile out;
        bool opened;
        {
            tavirtest::NoNewFiles block;
            ASSERT_TRUE(block.ok());
            opened = out.Open(path.c_str(), false);
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(readfile(path), "old\n");
    }

    {   // success with backups: the old file aside, the new one in place
        // with the old one's permissions
        LogCapture log;
        CsysOutFile out;
        ASSERT_TRUE(out.Open(path.c_str(), true));
        fprintf(out.fp(), "new\n");
        EXPECT_EQ(readfile(path), "old\n");  // not before the commit
        EXPECT_TRUE(out.Commit());
        EXPECT_NE(log.text().find("<< Backuped file \"" + path + "\""), std::string::npos);
    }
    EXPECT_EQ(readfile(path), "new\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(tavirtest::temporariesBeside(path), 0);
}

namespace {

// what the test hook puts at the path between the check and the open: a
// symbolic link to the file "target" beside it
std::string s_swapTarget;
void swapInLink(const char* path)
{
    ::unlink(path);
    if (::symlink(s_swapTarget.c_str(), path) != 0) ADD_FAILURE() << "no link made at " << path;
}

struct HookGuard {
    explicit HookGuard(void (*hook)(const char*)) { CsysUtility::m_afteroutputcheck = hook; }
    ~HookGuard() { CsysUtility::m_afteroutputcheck = nullptr; }
};

} // namespace

// Every output a run writes as it goes is opened so that a symbolic link
// put at its path after the program looked (here by the hook, between the
// check and the open, where a race would put it) is refused: the link's
// target, a file that must survive, is neither truncated nor written, and
// the failure says why.  Whatever stood there before: nothing, a file, a
// link to a FIFO that is swapped for a link to the file.
TEST(Files, LinksPlacedAfterTheCheckAreRefused)
{
    ScratchDir dir;
    s_swapTarget = dir / "target";
    const std::string out = dir / "out";
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Opener {
        const char* what;
        FILE* (*open)(const char*);
    };
    const Opener openers[] = {
        {"binary output", [](const char* p) { return CsysUtility::openbinfileforwrite(p, false); }},
        {"text output", [](const char* p) { return CsysUtility::opentxtfileforwrite(p, true); }},
        {"fopenoutput w", [](const char* p) { return CsysUtility::fopenoutput(p, "w"); }},
        {"fopenoutput a", [](const char* p) { return CsysUtility::fopenoutput(p, "a"); }},
    };
    const char* befores[] = {"nothing", "a file", "a link to a FIFO"};
    for (const Opener& o : openers)
        for (const char* before : befores) {
            SCOPED_TRACE(std::string(o.what) + " over " + before);
            ::unlink(out.c_str());
            ASSERT_TRUE(writefile(s_swapTarget, "an input that must survive"));
            if (std::string(before) == "a file") ASSERT_TRUE(writefile(out, "old"));
            if (std::string(before) == "a link to a FIFO") ASSERT_EQ(::symlink("fifo", out.c_str()), 0);
            LogCapture log;
            FILE* fp = nullptr;
            {
                HookGuard hook(swapInLink);
                fp = o.open(out.c_str());
            }
            if (fp) fclose(fp);
            EXPECT_EQ(fp, nullptr);
            EXPECT_EQ(readfile(s_swapTarget), "an input that must survive");
            EXPECT_NE(log.text().find("** \"" + out + "\" became a symbolic link after the output was checked and "
                                      "before it was opened"),
                      std::string::npos)
                << log.text();
        }
    // without the swap the same opens write their file
    ::unlink(out.c_str());
    FILE* fp = CsysUtility::openbinfileforwrite(out.c_str(), false);
    ASSERT_NE(fp, nullptr);
    fputs("new", fp);
    fclose(fp);
    EXPECT_EQ(readfile(out), "new");

    // a continued run's file made anew is never made through a link
    ::unlink(out.c_str());
    ASSERT_EQ(::symlink("made-through", out.c_str()), 0);
    LogCapture log;
    EXPECT_EQ(CsysUtility::openbinfileformodify(out.c_str(), true), nullptr);
    EXPECT_FALSE(CsysUtility::IsFileExist((dir / "made-through").c_str()));
    EXPECT_NE(log.text().find("for append"), std::string::npos) << log.text();
}

// The fixed temporary name of a whole output (a restart or state file's
// "x.tmp") that is a link is neither written through nor removed, and the
// refusal names it and what to do, with no stale cause.
TEST(Files, ALinkAtTheFixedTemporaryNameIsRefused)
{
    ScratchDir dir;
    const std::string target = dir / "target", rst = dir / "o.rst", tmp = dir / "o.rst.tmp";
    ASSERT_TRUE(writefile(target, "an input that must survive"));
    ASSERT_EQ(::symlink("target", tmp.c_str()), 0);
    LogCapture log;
    CsysOutFile f;
    EXPECT_FALSE(f.Open(rst.c_str(), false, true, tmp.c_str()));
    EXPECT_EQ(readfile(target), "an input that must survive");
    struct stat st;
    EXPECT_EQ(lstat(tmp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(CsysUtility::IsFileExist(rst.c_str()));
    EXPECT_NE(log.text().find("** \"" + tmp + "\", the temporary file of \"" + rst +
                              "\", is a symbolic link: it is not written through; remove it\n"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("* Failed to open file \"" + rst + "\" for writing\n"), std::string::npos) << log.text();
}
