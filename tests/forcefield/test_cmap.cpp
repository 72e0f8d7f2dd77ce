// CMAP grids: derivative grids from the periodically extended splines, the
// bicubic cells (also across the periodic seam), the own-format text and
// the flat copy.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "forcefield/dazuro_records.h"
#include "numeric/numspline.h"

namespace {

const double PI = 3.141592653589793;

// A map of grid size n with values f(i, j), through set().
std::unique_ptr<CdaZuro_Cmap> makeMap(int n, const std::function<double(int, int)>& f)
{
    // The eight type names come first, then the grid size, then n*n values with j running fastest,
    // so f(i, j) is value i * n + j, the layout the tests index by.
    std::string text = "C NH1 CT1 C NH1 CT1 C NH1 " + std::to_string(n);
    char v[64];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Seventeen significant digits bring a double back unchanged from its text, so a test
            // can compare the map with f itself.
            snprintf(v, sizeof(v), " %.17g", f(i, j));
            text += v;
        }
    std::unique_ptr<CdaZuro_Cmap> m(new CdaZuro_Cmap);
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // the map. After a failure the calling test therefore goes on with the map that was refused.
    EXPECT_TRUE(m->set(CmdString(text.c_str()), CmdString("test map")));
    return m;
}

}  // namespace

TEST(FFCmap, ConstantMapHasOnlyTheConstantCoefficient)
{
    auto m = makeMap(24, [](int, int) { return 0.75; });
    for (int p = 0; p < 576; p++) {
        ASSERT_DOUBLE_EQ(m->m_dvdi[p], 0);
        ASSERT_DOUBLE_EQ(m->m_dvdj[p], 0);
        ASSERT_DOUBLE_EQ(m->m_d2vdidj[p], 0);
        // Each of the 24 * 24 = 576 cells owns 16 consecutive coefficients, the constant term
        // first.
        ASSERT_DOUBLE_EQ(m->m_coef[16 * p], 0.75);
        for (int k = 1; k < 16; k++) ASSERT_NEAR(m->m_coef[16 * p + k], 0, 1e-15);
    }
}

TEST(FFCmap, PeriodicDerivativesOnEveryRow)
{
    const int n = 24;
    // One grid step in radians. Derivatives are taken per grid step, not per radian, so the slope
    // of cos(w * i) carries a factor w, and the cross derivative below w * w.
    const double w = 2 * PI / n;
    auto m = makeMap(n, [w](int i, int) { return std::cos(w * i); });
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // first and last rows included: the extension hides the spline's ends
            EXPECT_NEAR(m->m_dvdi[i * n + j], -w * std::sin(w * i), 1e-4) << i << " " << j;
            EXPECT_NEAR(m->m_dvdj[i * n + j], 0, 1e-12);
            EXPECT_NEAR(m->m_d2vdidj[i * n + j], 0, 1e-12);
        }
    // the same along the second index, and the cross derivative of a product
    auto p = makeMap(n, [w](int i, int j) { return std::sin(w * i) * std::sin(w * j); });
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            EXPECT_NEAR(p->m_dvdj[i * n + j], w * std::sin(w * i) * std::cos(w * j), 1e-4);
            EXPECT_NEAR(p->m_d2vdidj[i * n + j], w * w * std::cos(w * i) * std::cos(w * j), 1e-4);
        }
}

TEST(FFCmap, CellsInterpolateAcrossTheSeam)
{
    const int n = 24;
    // The function is deliberately not periodic: its corners at the seam are 2587.5, 2300, 0 and
    // 23, so a neighbour index that failed to wrap to 0 would give a clearly different value.
    auto f = [](int i, int j) { return 1.0 * i + 100.0 * j + 0.5 * i * j; };
    auto m = makeMap(n, f);
    CnumBiCubicInterpolation bc;
    // cell (23, 23) spans the corners (23,23), (0,23), (0,0), (23,0)
    const double* c = &m->m_coef[(23 * n + 23) * 16];
    // The first fraction moves along i and the second along j, each from 0 to 1 within the cell.
    EXPECT_NEAR(bc.DoInterpolate(c, 0, 0), f(23, 23), 1e-9);
    EXPECT_NEAR(bc.DoInterpolate(c, 1, 0), f(0, 23), 1e-9);
    EXPECT_NEAR(bc.DoInterpolate(c, 1, 1), f(0, 0), 1e-9);
    EXPECT_NEAR(bc.DoInterpolate(c, 0, 1), f(23, 0), 1e-9);

    // a smooth map is reproduced between the grid points
    const double w = 2 * PI / n;
    auto s = makeMap(n, [w](int i, int j) { return std::cos(w * i) + std::sin(2 * w * j); });
    for (int i = 0; i < n; i += 5)
        for (int j = 0; j < n; j += 7) {
            const double t = 0.3, u = 0.6;
            double dt, du;
            const double v = bc.DoInterpolate(&s->m_coef[(i * n + j) * 16], t, u, &dt, &du);
            EXPECT_NEAR(v, std::cos(w * (i + t)) + std::sin(2 * w * (j + u)), 2e-4);
            EXPECT_NEAR(dt, -w * std::sin(w * (i + t)), 2e-4);
            // The term in j has twice the frequency, and its slope is reproduced less closely than
            // the values, hence the wider tolerance.
            EXPECT_NEAR(du, 2 * w * std::cos(2 * w * (j + u)), 2e-3);
        }
}

TEST(FFCmap, OwnFormatText)
{
    auto m = makeMap(24, [](int i, int j) { return i - j * 0.5; });
    char buf[DAZURO_LINEBUFSIZE];
    const std::string text = m->format(buf).c_str();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', start)) {
        lines.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    lines.push_back(text.substr(start));  // the last line has no line end
    // The header and the first value take a line each. The other 575 values go eight to a line: 71
    // full lines and one of seven, so 1 + 1 + 72 = 74.
    ASSERT_EQ(lines.size(), 74u);
    EXPECT_EQ(lines[0], "CMAP_TYPE        C      NH1      CT1        C      NH1      CT1        C      NH1 24 \\ #test map");
    EXPECT_EQ(lines[1], "0 \\");
    EXPECT_EQ(lines[2], "-0.5 -1 -1.5 -2 -2.5 -3 -3.5 -4 \\");
    EXPECT_EQ(lines[73], "14.5 14 13.5 13 12.5 12 11.5 ");
}

TEST(FFCmap, FlatCopy)
{
    auto m = makeMap(24, [](int i, int j) { return std::sin(0.1 * i) * j; });
    std::unique_ptr<tmdcore_type_cmap_> rec(new tmdcore_type_cmap_);
    // A marker just past the last coefficient of a 24 by 24 map, to show where the copy stops.
    rec->coef[576 * 16] = 12345;
    m->copyTo(rec.get());
    EXPECT_EQ(rec->n, 24);
    for (int k = 0; k < 576 * 16; k++) ASSERT_EQ(rec->coef[k], m->m_coef[k]);
    EXPECT_EQ(rec->coef[576 * 16], 12345);  // cells past n*n untouched
    CdaZuro_Cmap copy(*m);
    EXPECT_EQ(copy.m_coef[100], m->m_coef[100]);
    EXPECT_STREQ(copy.m_comment, "test map");
}

TEST(FFCmap, RefusedEntries)
{
    CdaZuro_Cmap m;
    EXPECT_FALSE(m.set(CmdString("C NH1 CT1 C NH1 CT1 C NH1"), CmdString()));
    EXPECT_FALSE(m.set(CmdString("C NH1 CT1 C NH1 CT1 C NH1 x 1 2 3 4"), CmdString()));
    EXPECT_FALSE(m.set(CmdString("C NH1 CT1 C NH1 CT1 C NH1 1 5"), CmdString()));  // below 2
    std::string big = "C NH1 CT1 C NH1 CT1 C NH1 33";
    // All 1089 values are supplied, so only the grid size can be the reason for the refusal.
    for (int k = 0; k < 33 * 33; k++) big += " 1";
    EXPECT_FALSE(m.set(CmdString(big.c_str()), CmdString()));
    EXPECT_FALSE(m.set(CmdString("C NH1 CT1 C NH1 CT1 C NH1 2 1 2 3"), CmdString()));  // 3 of 4 values
    // The count is right here; the entry is refused for a value that is not a number.
    EXPECT_FALSE(m.set(CmdString("C NH1 CT1 C NH1 CT1 C NH1 2 1 2 3 nan"), CmdString()));
    // The same object takes a good entry after the refused ones, at the smallest grid size
    // allowed.
    EXPECT_TRUE(m.set(CmdString("C NH1 CT1 C NH1 CT1 C NH1 2 1 2 3 4"), CmdString()));
    EXPECT_EQ(m.m_n, 2);
}
