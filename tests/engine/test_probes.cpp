// Probe points of the potential map and the residue search: grids, points
// files with every refusal, probes on top of atoms, the table, and the
// residues near a point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "engine/mdprobes.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

namespace {

using coreprobe::GridPoints;

std::vector<double> grid(const CmdXYZCoord& a, const CmdXYZCoord& b, const CmdXYZCoord& h, int n[3], bool* ok,
                         std::string* log = nullptr)
{
    std::vector<double> p;
    tavirtest::LogCapture cap;
    *ok = GridPoints(a, b, h, n, &p);
    if (log) *log = cap.text();
    return p;
}

TEST(ProbeGrid, StridesCountsAndOrder)
{
    int n[3];
    bool ok;
    // 0..10 by 3: 0, 3, 6, 9; y one plane (zero stride, whatever the end); z 1, 1.5
    std::vector<double> p = grid(CmdXYZCoord(0.0, 5.0, 1.0), CmdXYZCoord(10.0, 99.0, 1.5),
                                 CmdXYZCoord(3.0, 0.0, 0.5), n, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(n[0], 4);
    EXPECT_EQ(n[1], 1);
    EXPECT_EQ(n[2], 2);
    ASSERT_EQ(p.size(), (size_t)3 * 8);
    const double want[8][3] = {{0, 5, 1}, {0, 5, 1.5}, {3, 5, 1}, {3, 5, 1.5},
                               {6, 5, 1}, {6, 5, 1.5}, {9, 5, 1}, {9, 5, 1.5}};
    for (int k = 0; k < 8; ++k)
        for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ(p[(size_t)3 * k + d], want[k][d]) << k;
    // no keys: the origin alone
    p = grid(CmdXYZCoord(), CmdXYZCoord(), CmdXYZCoord(), n, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(p, std::vector<double>(3, 0.0));
    EXPECT_EQ(n[0] * n[1] * n[2], 1);
    // a negative stride runs down to an end below the start
    p = grid(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(-5.0, 0.0, 0.0), CmdXYZCoord(-2.0, 0.0, 0.0), n, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(n[0], 3);
    EXPECT_DOUBLE_EQ(p[6], -4.0);
}

TEST(ProbeGrid, RefusedBeforeAnyPoint)
{
    const struct {
        CmdXYZCoord a, b, h;
        const char* msg;
    } cases[] = {
        {CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(-10.0, 0.0, 0.0), CmdXYZCoord(1.0, 0.0, 0.0), "x direction"},
        {CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(0.0, 10.0, 0.0), CmdXYZCoord(0.0, -1.0, 0.0), "y direction"},
        {CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(0.0, 0.0, NAN), CmdXYZCoord(0.0, 0.0, 1.0), "z direction"},
        {CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(1e9, 0.0, 0.0), CmdXYZCoord(1.0, 0.0, 0.0), "x direction"},
        // 1000 x 1000 x 1000 points: the product is refused at the last axis
        {CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(999.0, 999.0, 999.0), CmdXYZCoord(1.0, 1.0, 1.0), "z direction"},
    };
    for (const auto& c : cases) {
        int n[3];
        bool ok = true;
        std::string log;
        const std::vector<double> p = grid(c.a, c.b, c.h, n, &ok, &log);
        EXPECT_FALSE(ok) << c.msg;
        EXPECT_TRUE(p.empty()) << c.msg;
        EXPECT_NE(log.find(std::string("** Invalid ") + c.msg + " range and stride\n"), std::string::npos) << log;
    }
}

// ------------------------------------------------------------ points files

struct FileRead {
    bool ok;
    std::vector<double> pts;
    std::string log;
};

FileRead readPoints(const std::string& path, const CmdXYZCoord& gridEnd = CmdXYZCoord())
{
    FileRead r;
    tavirtest::LogCapture cap;
    r.ok = coreprobe::MapPoints(CmdString(path.c_str()), CmdXYZCoord(), gridEnd, CmdXYZCoord(1.0, 1.0, 1.0), &r.pts);
    r.log = cap.text();
    return r;
}

TEST(ProbeFile, FormsOfPointsAndGridIgnored)
{
    tavirtest::ScratchDir dir;
    const std::string path = dir / "points.txt";
    tavirtest::writefile(path, "# probes\n\n   1 2 3\n(4,5,6)\n7\t8 , 9\n# end\n-1e-1 2.5E1 0\n+.5 -3. 1E+2\n");
    const FileRead r = readPoints(path, CmdXYZCoord(5.0, 5.0, 5.0));
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.pts, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, -0.1, 25, 0, 0.5, -3, 100}));
    EXPECT_NE(r.log.find("Total 5 points\n"), std::string::npos);
    EXPECT_EQ(r.log.find("grids"), std::string::npos);
}

TEST(ProbeFile, RefusalsWithTheirMessages)
{
    tavirtest::ScratchDir dir;
    const struct {
        const char* content;  // null: no file
        const char* msg;
    } cases[] = {
        {nullptr, "** no file %s foune\n"},
        {"# only\n# comments\n\n", "** no points found in file %s\n"},
        // the count of points before the line, what is wrong, the line
        {"1 2 3\n4 5\n", "** invalid coordinate at line 1: 2 numbers where a point has 3 (line 2 of %s)\n"},
        {"1 2 3\n4 5 6 7\n", "** invalid coordinate at line 1: 4 numbers where a point has 3 (line 2 of %s)\n"},
        {"1 2 3\n# c\n\n2 3 4\nx y z\n", "** invalid coordinate at line 2: \"x\" is not a number (line 5 of %s)\n"},
        {"1 2 3abc\n", "** invalid coordinate at line 0: \"3abc\" is not a number (line 1 of %s)\n"},
        // every form the file readers refuse, read whole: never in part
        // (1.5.2 read as 1.5 and .2) nor as C reads hexadecimal
        {"nan 0 0\n", "** invalid coordinate at line 0: \"nan\" is not a number (line 1 of %s)\n"},
        {"0 inf 0\n", "** invalid coordinate at line 0: \"inf\" is not a number (line 1 of %s)\n"},
        {"0 0 -infinity\n", "** invalid coordinate at line 0: \"-infinity\" is not a number (line 1 of %s)\n"},
        {"0x10 0 0\n", "** invalid coordinate at line 0: \"0x10\" is not a number (line 1 of %s)\n"},
        {"(0, 0x1p-2, 0)\n", "** invalid coordinate at line 0: \"0x1p-2\" is not a number (line 1 of %s)\n"},
        {"1.5.2 3\n", "** invalid coordinate at line 0: \"1.5.2\" is not a number (line 1 of %s)\n"},
        {"1 2 1e\n", "** invalid coordinate at line 0: \"1e\" is not a number (line 1 of %s)\n"},
        {"1-2 3 4\n", "** invalid coordinate at line 0: \"1-2\" is not a number (line 1 of %s)\n"},
        {"1 2 1e999\n", "** invalid coordinate at line 0: \"1e999\" is not a number (line 1 of %s)\n"},
        {"\xff\xfe binary\n", "** failed to open file %s for reading\n"},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("p" + std::to_string(k++) + ".txt");
        if (c.content) tavirtest::writefile(path, c.content);
        const FileRead r = readPoints(path);
        char want[512];
        snprintf(want, sizeof(want), c.msg, path.c_str());
        EXPECT_FALSE(r.ok) << want;
        EXPECT_NE(r.log.find(want), std::string::npos) << want << "\n" << r.log;
    }
}

// ------------------------------------------------------ probes on atoms

TEST(ProbeOnAtom, DirectAndThroughImages)
{
    CmdCrystalUnit cell;
    const double p[6] = {20.0, 20.0, 20.0, 90.0, 90.0, 90.0};
    ASSERT_TRUE(cell.Init("cubic", p));
    const double atoms[6] = {1.0, 2.0, 3.0, 9.5, 0.0, 0.0};
    const std::vector<double> probes = {1.0, 2.0, 3.0 + 5e-7,    // on atom 0
                                        1.0, 2.0, 3.0 + 2e-6,    // near, but not on it
                                        -10.5, 0.0, 0.0,         // atom 1 one cell to the left
                                        5.0, 5.0, 5.0};
    auto hits = coreprobe::CoincidentProbes(probes, atoms, 2, &cell, 1e-6);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], std::make_pair(0, 0));
    EXPECT_EQ(hits[1], std::make_pair(2, 1));
    // without a cell only the direct one
    hits = coreprobe::CoincidentProbes(probes, atoms, 2, nullptr, 1e-6);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], std::make_pair(0, 0));
    // atom and probe on either side of a face of the lookup cells, on every
    // axis and both ways
    for (int axis = 0; axis < 3; axis++)
        for (const double side : {-1.0, 1.0}) {
            double a[3] = {4.5, -2.5, 7.5}, q[3] = {4.5, -2.5, 7.5};
            a[axis] = 4.0 - side * 3e-7;
            q[axis] = 4.0 + side * 3e-7;
            const auto h = coreprobe::CoincidentProbes(std::vector<double>(q, q + 3), a, 1, nullptr, 1e-6);
            EXPECT_EQ(h.size(), 1u) << axis << " " << side;
        }
}

// ------------------------------------------------------------ the table

TEST(VoltageTable, FileLogAndVolts)
{
    tavirtest::ScratchDir dir;
    const std::vector<double> pts = {0.0, 1.0, 2.0, 3.5, 4.0, 5.0};
    const std::vector<double> pot = {23.061098018298456, -46.122196036596912};  // 1 V, -2 V
    const std::string path = dir / "v.dat";
    tavirtest::writefile(path, "old table\n");
    ASSERT_TRUE(coreprobe::WriteVoltageTable(CmdString(path.c_str()), pts, pot));
    EXPECT_EQ(tavirtest::readfile(path), "0 1 2 1\n3.5 4 5 -2\n");
    EXPECT_FALSE(tavirtest::fileexists(path + ".tmp"));
    // no file, or one that cannot be opened: the log gets the table
    for (const char* to : {"", "/proc/v.dat"}) {
        tavirtest::LogCapture log;
        EXPECT_TRUE(coreprobe::WriteVoltageTable(CmdString(to), pts, pot)) << to;
        EXPECT_TRUE(log.has("0 1 2 1\n3.5 4 5 -2\n")) << to << "\n" << log.text();
    }
}

// --------------------------------------------------- residues near a point

TEST(FindNears, StrictRadiusMassCentresInResidueOrder)
{
    CmdPSF psf;
    // residue 1: two atoms of mass 1 and 3 at x = 0 and 4 (centre x = 3);
    // residue 2: one atom at x = 10; residue 3: one atom at x = 5
    const double xs[4] = {0.0, 4.0, 10.0, 5.0};
    const int res[4] = {1, 1, 2, 3};
    for (int k = 0; k < 4; ++k) {
        CmdPSF_Atom a;
        a.m_index = k;
        a.m_resid = res[k];
        a.m_segname.Set("A");
        a.m_resname.Set(k == 3 ? "GLY" : "ALA");
        a.m_name.Set("CA");
        psf.m_atoms.push_back(a);
    }
    // the engine's order reversed, to see the map at work
    const int o2n[4] = {3, 2, 1, 0};
    const double mass[4] = {1.0, 1.0, 3.0, 1.0};
    double x[12] = {0.0};
    for (int k = 0; k < 4; ++k) x[3 * o2n[k]] = xs[k];
    auto hits = coreprobe::FindNears(x, mass, o2n, 4, &psf, CmdXYZCoord(0.0, 0.0, 0.0), 5.0, true);
    ASSERT_EQ(hits.size(), 1u);  // the residue at exactly 5 is not listed
    EXPECT_DOUBLE_EQ(hits[0].dist, 3.0);
    EXPECT_EQ(hits[0].first, 0);
    EXPECT_TRUE(coreprobe::FindNears(x, mass, o2n, 4, &psf, CmdXYZCoord(0.0, 0.0, 0.0), 0.0, true).empty());
    hits = coreprobe::FindNears(x, mass, o2n, 4, &psf, CmdXYZCoord(5.0, 0.0, 0.0), 5.5, true);
    ASSERT_EQ(hits.size(), 3u);
    tavirtest::LogCapture log;
    coreprobe::LogNears(hits, &psf);
    EXPECT_TRUE(log.has(" dist=     2.000 A 1 ALA\n dist=     5.000 A 2 ALA\n dist=     0.000 A 3 GLY\n"))
        << log.text();
}

}  // namespace
