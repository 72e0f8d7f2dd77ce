// The minimal standard and the combined multi-stream generators, and the
// generator's binary state record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/mdrandom.h"

namespace {

// Multiplier and modulus of component j, paired by index. A step is x <- kA[j] * x mod kM[j]; with
// x below 2^31 the product stays far inside int64_t.
const int64_t kA[4] = {45991, 207707, 138556, 49689};
const int64_t kM[4] = {2147483647, 2147483543, 2147483423, 2147483323};

// a^(2^k) mod m by plain 128-bit squaring, independent of the class.
int64_t powpow2(int64_t a, int k, int64_t m)
{
    // Each pass doubles the exponent, so k passes give 2^k, and k = 0 gives a mod m. With a = 3, k
    // = 2, m = 7: 3 -> 2 -> 4, and 3^4 = 81 is 4 mod 7.
    __int128 x = a % m;
    for (int i = 0; i < k; i++) x = (x * x) % m;
    return (int64_t)x;
}

// Rewinds first because the file position is at the end after a write, and C requires a reposition
// between writing and reading one stream. The file stays open; closing it is the caller's job.
std::vector<unsigned char> slurp(FILE* fp)
{
    std::vector<unsigned char> b;
    rewind(fp);
    // An int, not a char, so that a data byte 0xFF stays distinct from EOF and does not end the
    // read early.
    int c;
    while ((c = fgetc(fp)) != EOF) b.push_back((unsigned char)c);
    return b;
}

// Returns a file positioned at its first byte, which the caller must close, or null if it cannot
// be created or fully written. Empty input gives an empty file.
FILE* fromBytes(const std::vector<unsigned char>& b)
{
    FILE* fp = tmpfile();
    if (!fp) return nullptr;
    if (!b.empty() && fwrite(b.data(), 1, b.size(), fp) != b.size()) {
        fclose(fp);
        return nullptr;
    }
    rewind(fp);
    return fp;
}

} // namespace

TEST(Random, MinimalStandardFromDefaultSeed)
{
    CmdRandomMach r;
    int64_t x = 314159;
    for (int i = 0; i < 1000; i++) {
        x = (16807 * x) % 2147483647;
        const double u = r.GenRanNum(0);
        // Exact equality, not a tolerance: the class has to scale the state to the same double,
        // bit for bit.
        ASSERT_EQ(u, (double)x * 4.656612736467923e-10) << i;
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(r.GetSeed(), (int)x);
}

TEST(Random, MinimalStandardPublishedCheckValue)
{
    // from seed 1 the 10000th state of x <- 16807 x mod (2^31 - 1) is 1043618065
    CmdRandomMach r;
    r.SetSeed(1);
    int s = 0;
    for (int i = 0; i < 10000; i++) s = r.Skip();
    EXPECT_EQ(s, 1043618065);
}

TEST(Random, NonPositiveSeedActsAsDefault)
{
    for (const int seed : {0, -5}) {
        CmdRandomMach ref, r;
        r.SetSeed(seed);
        EXPECT_EQ(r.GenRanNum(3), ref.GenRanNum(3)) << seed;
        EXPECT_EQ(r.GetSeed(), ref.GetSeed());
    }
}

TEST(Random, StreamsStartOneJumpApart)
{
    CmdRandomMach r;
    long s0[4], s1[4], s2[4];
    r.GetState(0, s0);
    r.GetState(1, s1);
    r.GetState(2, s2);
    const long defaults[4] = {11111111, 22222222, 33333333, 44444444};
    for (int j = 0; j < 4; j++) {
        // one stream is 2^(31+41) = 2^72 steps of component j
        const int64_t jump = powpow2(kA[j], 72, kM[j]);
        EXPECT_EQ(s0[j], defaults[j]);
        EXPECT_EQ((int64_t)s1[j], (int64_t)(((__int128)jump * s0[j]) % kM[j])) << j;
        EXPECT_EQ((int64_t)s2[j], (int64_t)(((__int128)jump * s1[j]) % kM[j])) << j;
    }
}

TEST(Random, CombinedValueIsSumOfFractionsModOne)
{
    CmdRandomMach r;
    // With the flag off GenRanNum(g) draws from combined stream g instead of the single minimal
    // standard sequence.
    r.m_bminstd = false;
    // 100 is the highest valid stream number, so both ends of the range are covered.
    for (const int g : {0, 7, 100}) {
        long s[4];
        r.GetState(g, s);
        int64_t st[4] = {s[0], s[1], s[2], s[3]};
        for (int i = 0; i < 200; i++) {
            // The state moves before the value is formed, so the first draw already uses the
            // second state.
            for (int j = 0; j < 4; j++) st[j] = (kA[j] * st[j]) % kM[j];
            long double v = (long double)st[0] / kM[0] - (long double)st[1] / kM[1] +
                            (long double)st[2] / kM[2] - (long double)st[3] / kM[3];
            // The alternating sum lies between -2 and 2; taking off its floor brings it into [0,
            // 1). For example -0.9 has floor -1 and becomes 0.1.
            v -= floorl(v);
            const double u = r.GenRanNum(g);
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            ASSERT_NEAR(u, (double)v, 1e-14) << "stream " << g << " draw " << i;
        }
    }
}

TEST(Random, SetSeedDependsOnSelector)
{
    CmdRandomMach r;
    long before[4], after[4];
    // Moves stream 5 off its start; otherwise a SetSeed that wrongly restarted the streams would
    // leave the same state and go unnoticed.
    r.GenVal(5);
    r.GetState(5, before);
    r.SetSeed(12345);  // minimal standard selected: streams untouched
    r.GetState(5, after);
    EXPECT_EQ(r.GetSeed(), 12345);
    for (int j = 0; j < 4; j++) EXPECT_EQ(before[j], after[j]);

    r.m_bminstd = false;
    r.SetSeed(12345);  // combined selected: every stream restarts from the seed
    long s0[4], s1[4];
    r.GetState(0, s0);
    r.GetState(1, s1);
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(s0[j], 12345);
        EXPECT_EQ((int64_t)s1[j], (int64_t)(((__int128)powpow2(kA[j], 72, kM[j]) * 12345) % kM[j]));
    }
}

TEST(Random, InitGeneratorSegments)
{
    CmdRandomMach r;
    long start[4], s[4];
    r.GetState(4, start);
    r.GenVal(4);
    r.InitGenerator(4, CmdRandomMach::InitialSeed);
    r.GetState(4, s);
    for (int j = 0; j < 4; j++) EXPECT_EQ(s[j], start[j]);
    // NewSeed goes on to the next segment, 2^41 steps past the start of the current one, hence the
    // exponent 41 below.
    r.InitGenerator(4, CmdRandomMach::NewSeed);
    r.GetState(4, s);
    for (int j = 0; j < 4; j++)
        EXPECT_EQ((int64_t)s[j], (int64_t)(((__int128)powpow2(kA[j], 41, kM[j]) * start[j]) % kM[j]));
}

TEST(Random, MultModMMatchesWideArithmetic)
{
    // Columns are both factors and the modulus. The first row is the largest product, (m-1)^2,
    // which is 1 mod m; in the second, -5 * 7 gives m - 35 = 2147483508.
    const long cases[][3] = {{2147483646, 2147483646, 2147483647},
                             {-5, 7, 2147483543},
                             {123456789, -987654, 2147483423},
                             {0, 99, 2147483323}};
    for (const auto& c : cases) {
        // A negative factor counts as its value plus the modulus, so the expected result is never
        // negative.
        const long a = c[0] < 0 ? c[0] + c[2] : c[0];
        const long b = c[1] < 0 ? c[1] + c[2] : c[1];
        EXPECT_EQ(CmdRandomMach::MultModM(c[0], c[1], c[2]), (long)(((__int128)a * b) % c[2]));
    }
}

TEST(Random, StateRecordRoundTrip)
{
    CmpiUtility::EnableOutput(true);
    CmdRandomMach a;
    a.m_bminstd = false;
    a.SetSeed(2024);
    // Stream 100 is advanced too, so that the check at the end can tell a restart from a restored
    // state.
    for (int g = 0; g <= 100; g++) a.GenVal(g);
    a.m_bminstd = true;
    a.GenRanNum(0);

    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    ASSERT_TRUE(a.SaveState(fp));
    const std::vector<unsigned char> rec = slurp(fp);
    fclose(fp);
    // Eight header bytes, with the stream count at byte 4, then 100 streams of four 4-byte states:
    // 8 + 100 * 16 = 1608.
    ASSERT_EQ(rec.size(), 1608u);

    // the same record in the other byte order, read with swap
    std::vector<unsigned char> swapped(rec);
    // The record consists of 4-byte words only, so reversing each word (01 02 03 04 -> 04 03 02
    // 01) converts all of it.
    for (size_t k = 0; k + 4 <= swapped.size(); k += 4) {
        std::swap(swapped[k], swapped[k + 3]);
        std::swap(swapped[k + 1], swapped[k + 2]);
    }
    for (int pass = 0; pass < 2; pass++) {
        FILE* in = fromBytes(pass == 0 ? rec : swapped);
        ASSERT_NE(in, nullptr);
        CmdRandomMach b;
        ASSERT_TRUE(b.LoadState(in, pass == 1));
        fclose(in);
        // A copy, because drawing from a itself would leave it ahead of the record in the second
        // pass.
        CmdRandomMach ref = a;  // continue the original from where it was saved
        EXPECT_EQ(b.GetSeed(), ref.GetSeed());
        EXPECT_EQ(b.GenRanNum(0), ref.GenRanNum(0));
        for (int g = 0; g < 100; g++)
            for (int i = 0; i < 3; i++) ASSERT_EQ(b.GenVal(g), ref.GenVal(g)) << g;
        // stream 100 is not in the record: it restarts from its segment start
        CmdRandomMach fresh;
        EXPECT_EQ(b.GenVal(100), fresh.GenVal(100));
    }
}

TEST(Random, BadStateRecordsFail)
{
    CmpiUtility::EnableOutput(true);
    CmdRandomMach a;
    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    ASSERT_TRUE(a.SaveState(fp));
    std::vector<unsigned char> rec = slurp(fp);
    fclose(fp);

    // 100 bytes hold the header, five whole streams and 12 bytes of the sixth, so the data ends in
    // the middle of a stream.
    std::vector<unsigned char> truncated(rec.begin(), rec.begin() + 100);
    std::vector<unsigned char> toomany(rec);
    // More streams than the generator has (0 to 100); the load must refuse the count.
    const int32_t big = 500;
    memcpy(&toomany[4], &big, 4);
    std::vector<unsigned char> outofrange(rec);
    // Byte 8 is the first state of stream 0, and a negative state is not valid.
    const int32_t neg = -3;
    memcpy(&outofrange[8], &neg, 4);

    for (const auto* b : {&truncated, &toomany, &outofrange}) {
        FILE* in = fromBytes(*b);
        ASSERT_NE(in, nullptr);
        CmdRandomMach r;
        EXPECT_FALSE(r.LoadState(in, false));
        fclose(in);
    }
    // a record without streams is eight bytes and loads
    std::vector<unsigned char> empty(rec.begin(), rec.begin() + 8);
    // The copied header still announces the streams of the full record, so the count has to be
    // cleared for eight bytes to be complete.
    const int32_t zero = 0;
    memcpy(&empty[4], &zero, 4);
    FILE* in = fromBytes(empty);
    ASSERT_NE(in, nullptr);
    CmdRandomMach r;
    EXPECT_TRUE(r.LoadState(in, false));
    fclose(in);
}

TEST(Random, OutOfRangeStreamTouchesNothingOutside)
{
    CmdRandomMach r;
    r.m_bminstd = false;
    ::testing::internal::CaptureStdout();
    // One past the last stream: the call reports the error and still returns a value in [0, 1).
    const double u = r.GenVal(101);
    // A negative stream number is refused with the same message, although its text speaks only of
    // g>Maxgen.
    r.InitGenerator(-1, CmdRandomMach::InitialSeed);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    EXPECT_NE(out.find("ERROR: Genval with g>Maxgen\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: InitGenerator with g>Maxgen\n"), std::string::npos);
}
