// The list reference a state file carries is checked against the state's
// own positions when it is loaded: a wrap (a cell vector per axis) and a
// run's drift pass, a position beyond twice the sum of the cell's edges
// (without a cell, twice the positions' extent, at least 20 A) is refused
// with a line that names the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mdlistreference.h"
#include "engine_testutil.h"

using namespace enginetest;

namespace {

// three atoms 10 A apart along x
const std::vector<double> kState = {-5.0, 0.0, 0.0, 0.0, 1.0, 0.0, 5.0, 0.0, 2.0};

CmdListReference referenceAt(const std::vector<double>& x, bool cubic)
{
    CmdListReference r;
    r.m_x = x;
    r.m_held = true;
    if (cubic) {
        double p[6] = {18.6, 18.6, 18.6, 90.0, 90.0, 90.0};
        EXPECT_TRUE(r.m_cell.Init(CmdString("cubic"), p));
    }
    return r;
}

// atom 2 moved by d
std::vector<double> moved(double dx, double dy, double dz)
{
    std::vector<double> x = kState;
    x[3] += dx;
    x[4] += dy;
    x[5] += dz;
    return x;
}

TEST(ListReference, PositionsNearTheStateAreTakenFarOnesRefusedNamingTheFile)
{
    const struct {
        const char* what;
        bool cubic;
        std::vector<double> ref;
        bool ok;
    } cases[] = {
        {"the state's own positions", true, kState, true},
        {"a drift of a list buffer", true, moved(1.0, -0.5, 0.2), true},
        {"wrapped by a cell vector on every axis", true, moved(18.6, -18.6, 18.6), true},
        {"just within twice the edges (111.6 A)", true, moved(111.5, 0, 0), true},
        {"beyond twice the edges", true, moved(111.7, 0, 0), false},
        {"far outside the cell", true, moved(1e9, 0, 0), false},
        {"no cell: within 20 A (twice the extent)", false, moved(0, 19.9, 0), true},
        {"no cell: beyond", false, moved(0, 20.1, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const CmdListReference r = referenceAt(c.ref, c.cubic);
        EXPECT_EQ(r.NearPositions(kState, "run.rst"), c.ok);
        if (c.ok) {
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_NE(log.text().find("** the list reference block of the state file \"run.rst\" is damaged: atom 2 "
                                      "stands at "),
                      std::string::npos)
                << log.text();
            EXPECT_NE(log.text().find("; nothing was loaded\n"), std::string::npos) << log.text();
        }
    }
    // without a file name, and a block not held or of another size: nothing to check
    LogCapture log;
    EXPECT_FALSE(referenceAt(moved(1e9, 0, 0), true).NearPositions(kState, nullptr));
    EXPECT_NE(log.text().find("** the list reference block of the state file is damaged"), std::string::npos);
    CmdListReference none;
    EXPECT_TRUE(none.NearPositions(kState, "run.rst"));
    EXPECT_TRUE(referenceAt({1e9, 0, 0}, true).NearPositions(kState, "run.rst"));
}

}  // namespace
