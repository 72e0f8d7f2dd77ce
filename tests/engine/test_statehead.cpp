// The head of a state file, read for its step: native and byte-swapped
// files, and every way a head can be wrong or short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine_testutil.h"
#include "engine/mdstatehead.h"

namespace {

// A head as the engine writes it (the rest of a block does not matter).
std::string head(const char* magic, double stamp, int32_t n, double cur, double start, bool swap)
{
    // Appends the k bytes of one value to s. With swap set the bytes of each value are reversed on
    // their own, so the order of the fields stays the same.
    auto put = [&](std::string* s, const void* p, size_t k) {
        std::string b(static_cast<const char*>(p), k);
        if (swap) b.assign(b.rbegin(), b.rend());
        *s += b;
    };
    // The magic is text and goes in unswapped; exactly 8 characters are taken, without a
    // terminator, so the argument must hold at least 8.
    std::string s(magic, 8);
    // No padding separates the fields: stamp at bytes 8 to 15, n at 16 to 19, cur at 20 to 27,
    // start at 28 to 35.
    put(&s, &stamp, 8);
    put(&s, &n, 4);
    put(&s, &cur, 8);
    put(&s, &start, 8);
    return s + std::string(64, '\0');  // coordinates that are never read
}

// What one call left behind; the tests look at h only after ok has proved true.
struct Read {
    bool ok;
    tmdstatehead_ h;
    std::string log;
};

Read read(const std::string& bytes)
{
    enginetest::ScratchDir dir;
    const std::string path = dir / "run.rst";
    enginetest::WriteWhole(path, bytes);
    Read r;
    // Capture starts before the call, so that log holds what ReadStateHead said, on success as
    // well as on failure.
    enginetest::LogCapture cap;
    FILE* fp = fopen(path.c_str(), "rb");
    r.ok = ReadStateHead(fp, &r.h);
    fclose(fp);
    r.log = cap.text();
    return r;
}

TEST(StateHead, NativeAndSwappedGiveTheStep)
{
    for (bool swap : {false, true}) {
        const Read r = read(head("TAVIRRST", 2.0, 1234567, 50000.0, 10000.0, swap));
        ASSERT_TRUE(r.ok) << r.log;
        EXPECT_EQ(r.h.swap, swap);
        // 1234567 is 0x0012D687, whose bytes read backwards give another number, so a missed swap
        // would show here.
        EXPECT_EQ(r.h.natoms, 1234567);
        EXPECT_EQ(r.h.curstep, 50000.0);
        EXPECT_EQ(r.h.stepstart, 10000.0);
    }
    // the magic is compared without case, and one not as written is said
    const Read lower = read(head("tavirRst", 2.0, 3, 1.0, 0.0, false));
    EXPECT_TRUE(lower.ok);
    EXPECT_NE(lower.log.find("* the marker of the state block reads \"tavirRst\", not \"TAVIRRST\": taken in its "
                             "other letter case\n"),
              std::string::npos)
        << lower.log;
    // The exact spelling must leave no remark about the marker in the log.
    EXPECT_EQ(read(head("TAVIRRST", 2.0, 3, 1.0, 0.0, false)).log.find("marker"), std::string::npos);
}

TEST(StateHead, BadHeadsFailWithTheirMessage)
{
    // The cases below cut this head inside a field: 18 bytes end 2 short of natoms (which ends at
    // 20), 24 end 4 short of curstep (28), and 32 end 4 short of stepstart (36).
    const std::string good = head("TAVIRRST", 2.0, 3, 7.0, 0.0, false);
    const struct {
        std::string bytes;
        const char* msg;
    } cases[] = {
        {"", "* failed to locate TAVIR restart file marker!!"},
        {good.substr(0, 5), "* failed to locate TAVIR restart file marker!!"},
        {head("TAVIRMDS", 2.0, 3, 7.0, 0.0, false), "This file is not a valid TAVIR restart file \"TAVIRMDS\"!!"},
        {good.substr(0, 12), "* failed to read machine marker on loading state!!"},
        {head("TAVIRRST", 3.0, 3, 7.0, 0.0, false), "something went wrong, no proper machine stamp found!!"},
        {good.substr(0, 18), "** failed on reading natoms: the file ends at byte 18, 2 bytes short of it"},
        {good.substr(0, 24), "** failed on reading curstep: the file ends at byte 24, 4 bytes short of it"},
        {good.substr(0, 32), "** failed on reading stepstart: the file ends at byte 32, 4 bytes short of it"},
        {head("TAVIRRST", 2.0, -5, 7.0, 0.0, false), "** invalid atom count -5 in state file"},
        {head("TAVIRRST", 2.0, 3, NAN, 0.0, false), "** invalid step in state file"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.bytes);
        EXPECT_FALSE(r.ok) << c.msg;
        EXPECT_NE(r.log.find(c.msg), std::string::npos) << c.msg << "\n" << r.log;
    }
}

}  // namespace
