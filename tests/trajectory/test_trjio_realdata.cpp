// The reader against MDAnalysis on real trajectories: the CHARMM DCDs of
// ../shared/data (adk_dims: 98 frames, no cell; tip125_triclinic: 10
// frames, triclinic cell) are turned into own-format files by trjfiles.py
// (MDAnalysis's DCDReader, Python struct writer); every frame's time,
// coordinates and cell as tavir reads them must equal what MDAnalysis read.
#include <gtest/gtest.h>

#include <cstring>

#include "molsys/mdpsf.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

// One reference frame as readRef unpacks it. The coordinates stay in single precision, so the test
// can compare them exactly after widening.
struct RefFrame {
    float time;
    double cell[6];
    std::vector<float> xyz;
};

// REF of trjfiles.py dcd-to-kivel
bool readRef(const std::string& path, int* natoms, std::vector<RefFrame>* frames)
{
    // The file is two int32 values, atom count and frame count, followed by packed frames in
    // native byte order. Frames read before a failure stay in the output vector.
    const std::string b = tavirtest::readfile(path);
    int32_t head[2];
    if (b.size() < 8) return false;
    std::memcpy(head, b.data(), 8);
    *natoms = head[0];
    size_t pos = 8;
    for (int k = 0; k < head[1]; k++) {
        RefFrame f;
        // Time takes 4 bytes, the six cell doubles 48 and each atom 12: with 375 atoms a frame is
        // 4552 bytes.
        const size_t need = 4 + 48 + 12 * (size_t)head[0];
        if (pos + need > b.size()) return false;
        std::memcpy(&f.time, b.data() + pos, 4);
        std::memcpy(f.cell, b.data() + pos + 4, 48);
        f.xyz.resize(3 * (size_t)head[0]);
        std::memcpy(f.xyz.data(), b.data() + pos + 52, 12 * (size_t)head[0]);
        pos += need;
        frames->push_back(f);
    }
    // Leftover bytes also fail, so a wrong count in the head cannot pass unnoticed.
    return pos == b.size();
}

class TrjRealData : public ::testing::TestWithParam<const char*> {
protected:
    // A skip here returns at once and keeps the test body from running.
    void SetUp() override
    {
        if (!tavirtest::fileexists(sharedData() + "/README.md"))
            GTEST_SKIP() << "shared data not found at " << sharedData();
        if (!haveMDAnalysis()) GTEST_SKIP() << "MDAnalysis for " << PYTHON << " is not installed";
    }
    ScratchDir m_dir;
};

TEST_P(TrjRealData, EveryFrameEqualsMDAnalysis)
{
    const std::string dcd = sharedData() + "/" + GetParam();
    const std::string trj = m_dir / "conv.trj", ref = m_dir / "conv.ref";
    std::string out;
    ASSERT_EQ(runTrjFiles("dcd-to-kivel '" + dcd + "' '" + trj + "' '" + ref + "'", &out), 0) << out;
    int n = 0;
    std::vector<RefFrame> want;
    ASSERT_TRUE(readRef(ref, &n, &want));
    const bool tip125 = std::string(GetParam()).find("tip125") != std::string::npos;
    // Fixed counts keep an empty reference from passing with nothing compared.
    ASSERT_EQ(want.size(), tip125 ? 10u : 98u);
    ASSERT_EQ(n, tip125 ? 375 : 3341);

    CmdTrjIo r;
    r.addInTrjfile(trj.c_str(), true);
    std::vector<double> x(3 * (size_t)n);
    size_t k = 0;
    for (; r.TrjReadNextFrame(n, x.data(), nullptr, nullptr); k++) {
        // Stops before want[k] is indexed past its end if the reader yields extra frames.
        ASSERT_LT(k, want.size());
        const RefFrame& f = want[k];
        EXPECT_EQ(r.GetCurTime(), f.time) << k;
        size_t bad = 0;
        // Mismatches are counted so that a bad frame gives one failure, not up to 10023 for 3341
        // atoms.
        for (size_t i = 0; i < x.size(); i++)
            if (x[i] != (double)f.xyz[i]) bad++;
        EXPECT_EQ(bad, 0u) << "frame " << k;
        for (int c = 0; c < 6; c++) EXPECT_NEAR(r.GetCurCell()[c], f.cell[c], 1e-4) << "frame " << k << " cell " << c;
    }
    EXPECT_EQ(k, want.size());
    // The read that finds no further frame leaves the time at -1.
    EXPECT_EQ(r.GetCurTime(), -1.0f);

    // the lookup by each frame's time finds that frame
    CmdPSF psf;
    psf.m_atoms.resize(n);
    // The reader stands at the end, so the first lookup must go back; for 10 frames the indices
    // are 0, 5 and 9.
    for (size_t j : {(size_t)0, want.size() / 2, want.size() - 1}) {
        LogCapture log;
        ASSERT_TRUE(r.TrjGetCoord(want[j].time, &psf, nullptr)) << j;
        EXPECT_EQ(psf.m_atoms[n - 1].m_crd.y, (double)want[j].xyz[3 * (n - 1) + 1]);
        EXPECT_NEAR(r.GetCurCell()[3], want[j].cell[3], 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(SharedDcd, TrjRealData,
                         ::testing::Values("adk/adk_dims.dcd", "tip125_triclinic/tip125_tric_C36.dcd"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             // GoogleTest allows no slashes or dots in test names, so the path
                             // itself cannot serve.
                             return std::string(p.param).find("adk") != std::string::npos ? "adk" : "tip125";
                         });

}  // namespace
