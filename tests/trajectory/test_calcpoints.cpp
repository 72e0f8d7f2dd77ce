// The probe points of a potential map: grid counts and order, the refused
// grids, and the points file with its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trajectory/mdcalcpoints.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

// Checks how CmdCalcPoints turns a start, end and stride into a flat x, y, z list of probe points,
// and how it reads such a list from a text file. Accepted input is compared by coordinates,
// refused input by the false return and the logged message. Grid cases need no files, while the
// reader's cases write theirs into a scratch directory first.
TEST(CalcPoints, GridCountsAndOrder)
{
    std::vector<double> p;
    // One capture spans all three Grid calls, so each expected count line differs from the others
    // and cannot be matched by an earlier call's output.
    LogCapture log;
    ASSERT_TRUE(CmdCalcPoints::Grid(CmdXYZCoord(0, 0, 0), CmdXYZCoord(10, 10, 10), CmdXYZCoord(5, 5, 5), &p));
    EXPECT_TRUE(log.has("Total 3x3x3 grids\n"));
    // 27 points of three coordinates each; a step in y therefore starts at index 3 * 3 = 9 and a
    // step in x at 9 * 3 = 27.
    ASSERT_EQ(p.size(), 81u);
    // z fastest, x slowest
    EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 6), (std::vector<double>{0, 0, 0, 0, 0, 5}));
    EXPECT_EQ(std::vector<double>(p.begin() + 9, p.begin() + 12), (std::vector<double>{0, 5, 0}));
    EXPECT_EQ(std::vector<double>(p.begin() + 27, p.begin() + 30), (std::vector<double>{5, 0, 0}));
    EXPECT_EQ(std::vector<double>(p.end() - 3, p.end()), (std::vector<double>{10, 10, 10}));
    // a zero spacing gives one point at the start; a negative one walks down
    ASSERT_TRUE(CmdCalcPoints::Grid(CmdXYZCoord(1, 2, 3), CmdXYZCoord(9, 9, -1), CmdXYZCoord(0, 0, -2), &p));
    EXPECT_TRUE(log.has("Total 1x1x3 grids\n"));
    // p still held the 81 values of the first grid, so equality also shows that Grid replaces the
    // old contents. In z, (-1 - 3) / -2 + 1 = 3 points.
    EXPECT_EQ(p, (std::vector<double>{1, 2, 3, 1, 2, 1, 1, 2, -1}));
    // the count is truncated: 0..10 by 4 is 0, 4, 8
    ASSERT_TRUE(CmdCalcPoints::Grid(CmdXYZCoord(0, 0, 0), CmdXYZCoord(10, 0, 0), CmdXYZCoord(4, 0, 0), &p));
    EXPECT_TRUE(log.has("Total 3x1x1 grids\n"));
}

TEST(CalcPoints, GridsThatGiveNoPointOrTooManyAreRefused)
{
    struct Case {
        CmdXYZCoord s, e, d;
        const char* message;
    };
    // A stride pointing away from the end is refused on whichever axis has it. The last case has
    // 1000 / 0.1 + 1 = 10001 points per axis, and 10001 cubed prints as 1.0003e+12.
    const Case cases[] = {
        {CmdXYZCoord(5, 0, 0), CmdXYZCoord(0, 0, 0), CmdXYZCoord(1, 0, 0), "** Invalid x direction range and stride\n"},
        {CmdXYZCoord(0, 0, 0), CmdXYZCoord(0, 0, 10), CmdXYZCoord(0, 0, -1), "** Invalid z direction range and stride\n"},
        {CmdXYZCoord(0, 5, 0), CmdXYZCoord(0, -5, 0), CmdXYZCoord(0, 1, 0), "** Invalid y direction range and stride\n"},
        {CmdXYZCoord(0, 0, 0), CmdXYZCoord(1000, 1000, 1000), CmdXYZCoord(0.1, 0.1, 0.1),
         "** the grid would hold 1.0003e+12 points, more than 100000000\n"},
    };
    for (const Case& c : cases) {
        std::vector<double> p;
        LogCapture log;
        EXPECT_FALSE(CmdCalcPoints::Grid(c.s, c.e, c.d, &p)) << c.message;
        EXPECT_TRUE(log.has(c.message)) << log.text();
        EXPECT_TRUE(p.empty());
    }
}

TEST(CalcPoints, PointsFileAndItsErrors)
{
    ScratchDir dir;
    const std::string good = dir / "good.xyz";
    tavirtest::writefile(good, "# probe points\n\n   1 2 3\n4.5, 5.5, 6.5\n");
    std::vector<double> p;
    ASSERT_TRUE(CmdCalcPoints::ReadFile(good.c_str(), &p));
    EXPECT_EQ(p, (std::vector<double>{1, 2, 3, 4.5, 5.5, 6.5}));

    struct Case {
        const char* name;
        const char* text;  // null: no file
        std::string message;
    };
    // The reported line counts from zero and passes over comment lines: in short.xyz "7 8" is the
    // fourth line of text but is reported as 2.
    const Case cases[] = {
        {"short.xyz", "1 2 3\n# c\n4 5 6\n7 8\n", "** invalid coordinate at line 2\n"},
        {"empty.xyz", "", "** no points found in file " + (dir / "empty.xyz") + "\n"},
        {"comments.xyz", "# a\n  # b\n\n", "** no points found in file " + (dir / "comments.xyz") + "\n"},
        {"missing.xyz", nullptr, "** no file " + (dir / "missing.xyz") + " foune\n"},
        {"nan.xyz", "1 2 nan\n", "** invalid coordinate at line 0\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        if (c.text) tavirtest::writefile(path, c.text);
        LogCapture log;
        EXPECT_FALSE(CmdCalcPoints::ReadFile(path.c_str(), &p)) << c.name;
        EXPECT_TRUE(log.has(c.message)) << c.name << ": " << log.text();
    }
}

}  // namespace
