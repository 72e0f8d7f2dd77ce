// Image atoms and pair lists against brute-force enumerations: in vacuum and
// in periodic boxes barely larger than twice the list cutoff, with
// exclusions and fixed atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "common/testutil.h"
#include "force/mdimageatoms.h"
#include "force/mdnonbond.h"
#include "nonbond_testutil.h"
#include "numeric/mdcrystalunit.h"

using tavirtest::LogCapture;

namespace {

typedef std::set<std::pair<int, int>> PairSet;

double dist2(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

struct ListCase {
    const char* name;
    int natoms;
    double box;       // edge of the cubic cell, or of the region in vacuum
    bool periodic;
    double rlist;
    int fixedEvery;   // every so many atoms is fixed (0: none)
};

}  // namespace

TEST(ImageAtoms, EveryImageNearAPrimaryAtomOnceInOrder)
{
    for (double box : {2 * 9.0 + 0.3, 40.0}) {
        CmdPSF psf;
        nbtest::randomSystem(&psf, 300, box, 0.8, true, 17);
        CmdCrystalUnit cell;
        const double c[6] = {box, box, box, 90, 90, 90};
        ASSERT_TRUE(cell.Init("cubic", c));
        nbtest::Arrays ar;
        ar.From(psf, &cell, nullptr);
        CmdCore_ImageAtoms img;
        nbtest::buildImages(&img, cell, ar.x, 9.0);
        // brute force: (atom, translation) of the flagged half whose image lies
        // strictly within 9 A of some atom, ordered by atom, then translation
        std::vector<std::pair<int, int>> want;
        const double* T = cell.GetImgTransMat();
        for (int j = 0; j < 300; j++)
            for (int l = 0; l < cell.GetNumImgTrans(); l++) {
                if (!cell.GetImgTransB()[l]) continue;
                const double P[3] = {ar.x[3 * j] + T[3 * l], ar.x[3 * j + 1] + T[3 * l + 1],
                                     ar.x[3 * j + 2] + T[3 * l + 2]};
                for (int i = 0; i < 300; i++)
                    if (dist2(P, &ar.x[(size_t)(3 * i)]) < 81.0 * (1 - 1e-15)) {
                        want.emplace_back(j, l);
                        break;
                    }
            }
        std::vector<std::pair<int, int>> got;
        for (int k = 0; k < img.GetImgAtomCount(); k++) got.emplace_back(img.m_imgatoms[k].atom, img.m_imgatoms[k].image);
        EXPECT_EQ(got, want) << box;
        EXPECT_GT(got.size(), 0u);
    }
    // no valid cell: nothing
    CmdCore_ImageAtoms img;
    CmdCrystalUnit none;
    const double x[3] = {0, 0, 0};
    CmdCore_CubicGrids g;
    g.BuildGrids(1, x, true);
    img.BuildImageAtoms(true, &none, &g, x, 1, nullptr, nullptr);
    EXPECT_EQ(img.GetImgAtomCount(), 0);
}

// The union of the listed pairs within the list cutoff equals the
// enumeration of all pairs (not excluded, not both fixed) within it, each
// pair once; image pairs likewise over the image atoms (no exclusions).
TEST(PairLists, EqualBruteForceEnumeration)
{
    const ListCase cases[] = {
        {"vacuum", 400, 30.0, false, 9.0, 0},
        {"vacuum, fixed atoms", 400, 30.0, false, 9.0, 3},
        {"box just over twice the list cutoff", 500, 2 * 8.0 + 0.4, true, 8.0, 0},
        {"larger box, fixed atoms", 700, 26.0, true, 8.0, 4},
        {"sparse, one atom per cluster column", 40, 50.0, false, 14.0, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CdaZuro ff;
        nbtest::smallForceField(&ff);
        CmdPSF psf;
        nbtest::randomSystem(&psf, c.natoms, c.box, 0.9, c.periodic, 23);
        CmdCrystalUnit cell;
        const double cc[6] = {c.box, c.box, c.box, 90, 90, 90};
        if (c.periodic) ASSERT_TRUE(cell.Init("cubic", cc));
        nbtest::Arrays ar;
        ar.From(psf, &cell, nullptr);
        for (int k = 0; c.fixedEvery && k < c.natoms; k += c.fixedEvery) ar.fixed[(size_t)k] = 1;
        CmdCore_ImageAtoms img;
        if (c.periodic) {
            nbtest::buildImages(&img, cell, ar.x, c.rlist);
            ar.at.images = &img;
        }
        CmdCore_NonBondTerms nb;
        tmdcore_nbpara_ p;
        p.nblcutoff = c.rlist;
        p.nbcutoff = c.rlist - 2;
        p.swcutoff = c.rlist - 3;
        ASSERT_TRUE(nb.InitAndBuild(&psf, &ff, ar.q.data(), nullptr, p));
        ASSERT_TRUE(nb.BuildNonbondTable2(ar.at, p));
        const double r2 = c.rlist * c.rlist - 2.220446049250313e-16;
        std::vector<std::pair<int, int>> pairs, ipairs;
        nb.GetListedPairs(r2, &pairs, &ipairs);
        PairSet got(pairs.begin(), pairs.end()), want;
        psf.BuildBondtable(true);  // the system's own 1-2, 1-3 and 1-4 table
        EXPECT_EQ(got.size(), pairs.size()) << "a pair listed twice";
        for (int i = 0; i < c.natoms; i++)
            for (int j = i + 1; j < c.natoms; j++) {
                if (ar.fixed[(size_t)i] && ar.fixed[(size_t)j]) continue;
                if (psf.isBond(i, j)) continue;
                if (dist2(&ar.x[(size_t)(3 * i)], &ar.x[(size_t)(3 * j)]) <= r2) want.insert({i, j});
            }
        EXPECT_EQ(got, want);
        EXPECT_EQ(nb.GetPairCount(), (long)want.size());
        PairSet igot(ipairs.begin(), ipairs.end()), iwant;
        EXPECT_EQ(igot.size(), ipairs.size()) << "an image pair listed twice";
        const double* T = cell.GetImgTransMat();
        for (int k = 0; c.periodic && k < img.GetImgAtomCount(); k++) {
            const int a = img.m_imgatoms[k].atom, t = img.m_imgatoms[k].image;
            const double P[3] = {ar.x[3 * a] + T[3 * t], ar.x[3 * a + 1] + T[3 * t + 1], ar.x[3 * a + 2] + T[3 * t + 2]};
            for (int j = 0; j < c.natoms; j++) {
                if (ar.fixed[(size_t)a] && ar.fixed[(size_t)j]) continue;
                if (dist2(P, &ar.x[(size_t)(3 * j)]) <= r2) iwant.insert({k, j});
            }
        }
        EXPECT_EQ(igot, iwant);
        EXPECT_EQ(nb.GetImgPairCount(), (long)iwant.size());
    }
}

// Building the pair lists over positions that span no box fails with the
// grid's four lines, and leaves no list behind.
TEST(PairLists, InvalidSystemSizeFails)
{
    CdaZuro ff;
    nbtest::smallForceField(&ff);
    CmdPSF psf;
    nbtest::randomSystem(&psf, 12, 10.0, 1.0, false, 3);
    nbtest::Arrays ar;
    ar.From(psf, nullptr, nullptr);
    CmdCore_NonBondTerms nb;
    LogCapture log;
    tmdcore_nbpara_ p;
    ASSERT_TRUE(nb.InitAndBuild(&psf, &ff, ar.q.data(), nullptr, p));
    ar.x[5] = std::nan("");
    EXPECT_FALSE(nb.BuildNonbondTable2(ar.at, p));
    EXPECT_TRUE(log.has("Error: invalid system size\n"));
    EXPECT_EQ(nb.GetPairCount(), 0);
    ar.x[5] = 0.0;
    ar.x[3] = ar.x[4] = 3e5;  // one far atom: a box of more than 1e9 A^3
    EXPECT_FALSE(nb.BuildNonbondTable2(ar.at, p));
}
