// The continuation record of a resumed run in files that keep steps as
// 32-bit floats: found by the exact stored value, and where records of
// several steps round to one value, by their spacing; ambiguity and absence
// are told apart.
#include <gtest/gtest.h>

#include <vector>

#include "base/mdstepseek.h"

namespace {

const long kMax = 2147483647L;

// the stored values of steps first, first + every, ... (n records)
std::vector<float> records(long first, long every, int n, const tstep_key_& key)
{
    std::vector<float> v;
    for (int k = 0; k < n; k++) v.push_back(key(first + k * every));
    return v;
}

TEST(StepSeek, FindsTheRecordOfAStepAtAnyLength)
{
    const tstep_key_ asStep = [](long s) { return (float)s; };
    const tstep_key_ asTime = [](long s) { return (float)((double)s * 0.002); };
    const struct {
        const char* what;
        long first, every;
        int n;
        long want;
        const tstep_key_* key;
        long expect;
    } cases[] = {
        {"short run, step column", 0, 10, 50, 240, &asStep, 24},
        {"short run, time column", 0, 10, 50, 240, &asTime, 24},
        {"20 M steps in ps, every 10", 20000000, 10, 30, 20000100, &asTime, 10},
        {"50 M steps in ps, every 100", 50000000, 100, 30, 50000300, &asTime, 3},
        {"near 2^31, every 1000", 2147000000, 1000, 60, 2147037000, &asStep, 37},
        // every step recorded: neighbouring records share their value and
        // only the spacing of the whole file tells them apart
        {"40 M steps, every step", 40000000, 1, 64, 40000033, &asStep, 33},
        {"20 M steps in ps, every step", 20000000, 1, 200, 20000150, &asTime, 150},
        {"no record of the step", 0, 10, 5, 55, &asStep, STEPSEEK_NONE},
        {"after the last record", 0, 10, 5, 60, &asStep, STEPSEEK_NONE},
        {"one record shared by two steps", 40000000, 1, 1, 40000001, &asStep, STEPSEEK_AMBIGUOUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> rows = records(c.first, c.every, c.n, *c.key);
        EXPECT_EQ(FindStepRecord(rows, c.want, c.every, kMax, *c.key), c.expect);
    }
}

// A file whose frames were written at another spacing than the run's
// cannot be placed where values repeat; where they do not, its frame is
// found as before.
TEST(StepSeek, UnevenFilesAreFoundByValueOrRefused)
{
    const tstep_key_ asStep = [](long s) { return (float)s; };
    std::vector<float> rows = records(0, 10, 5, asStep);
    for (float v : records(60, 20, 5, asStep)) rows.push_back(v);
    EXPECT_EQ(FindStepRecord(rows, 100, 20, kMax, asStep), 7);
    rows = records(40000000, 1, 10, asStep);
    for (float v : records(40000020, 2, 10, asStep)) rows.push_back(v);
    EXPECT_EQ(FindStepRecord(rows, 40000024, 2, kMax, asStep), STEPSEEK_AMBIGUOUS);
}

}  // namespace
