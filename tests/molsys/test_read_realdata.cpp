// Every CHARMM PSF, CHARMM CRD and PDB file of the shared data
// (../shared/data, real systems copied from public repositories, see its
// README) loads consistently: a PSF and the CRD of one system agree atom by
// atom, and the large water boxes load with the counts their README gives.
// The comparison with ParmEd is in test_read_realdata_crosscheck.cpp.
//
// Skipped when ../shared is missing.
#include <gtest/gtest.h>

#include "molsys/mdpsf_files.h"
#include "read_realdata_testutil.h"

using namespace readreal;

// Every PSF loads without a word: the heads, lists and atom lines of each
// writer (CHARMM, CHARMM-GUI, VMD, X-PLOR forms) are read as they stand,
// also by a build without ParmEd (the crosscheck compares the contents).
TEST_F(ReadRealData, EveryPsfLoads)
{
    const std::string data = sharedDataDir();
    for (const PsfFile& p : psfFiles()) {
        SCOPED_TRACE(p.path);
        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture log;
            ASSERT_TRUE(makeFF(data, p, &ff));
        }
        LogCapture log;
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((data + "/" + p.path).c_str(), &ff)) << log.text();
        EXPECT_EQ(log.text(), "");
        EXPECT_GT(psf.GetAtomCount(), 0);
    }
}

// A PSF and the CRD of the same system name the same atoms in the same
// order: segment, residue number and atom name agree atom by atom.
TEST_F(ReadRealData, PsfAndCrdOfOneSystemAgree)
{
    const std::string data = sharedDataDir();
    for (const auto& pc : psfCrdPairs()) {
        SCOPED_TRACE(pc.first);
        const PsfFile* pf = nullptr;
        for (const PsfFile& p : psfFiles())
            if (std::string(p.path) == pc.first) pf = &p;
        ASSERT_NE(pf, nullptr);
        CdaZuro ff;
        CmdPSF psf, crd;
        {
            LogCapture log;
            ASSERT_TRUE(makeFF(data, *pf, &ff));
            ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((data + "/" + pc.first).c_str(), &ff)) << log.text();
            ASSERT_TRUE(CmdPSF_Reader(crd).LoadCharmmCrd((data + "/" + pc.second).c_str(), false)) << log.text();
        }
        ASSERT_EQ(psf.GetAtomCount(), crd.GetAtomCount());
        int differ = 0;
        for (int k = 0; k < psf.GetAtomCount(); ++k) {
            const CmdPSF_Atom &a = psf.m_atoms[(size_t)k], &b = crd.m_atoms[(size_t)k];
            if (!(a.m_segname == b.m_segname) || a.m_resid != b.m_resid || !(a.m_name == b.m_name) ||
                !(a.m_resname == b.m_resname))
                ++differ;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(psf.GetSegmentCount(), crd.GetSegmentCount());
        EXPECT_EQ(psf.GetResidueCount(), crd.GetResidueCount());
    }
}

// The 12k and 48k water boxes: 3 atoms, 2 bonds and 1 angle per water, no
// net charge, and the CRD in the same atom order as the PSF.
TEST_F(ReadRealData, LargeWaterBoxesLoad)
{
    const std::string data = sharedDataDir();
    const struct {
        const char* stem;
        int nwater;
    } boxes[] = {{"water12k", 3936}, {"water48k", 15731}};
    CdaZuro ff;
    {
        LogCapture log;
        ff.ReadTopsCharmm((data + "/dhfr_jac_charmm22/source/top_all22_prot.inp").c_str(), false);
    }
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.stem);
        const std::string stem = data + "/waterbox_tip3p_scaling/" + b.stem;
        CmdPSF psf, crd;
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((stem + ".psf").c_str(), &ff));
        ASSERT_TRUE(CmdPSF_Reader(crd).LoadCharmmCrd((stem + "_equil.crd").c_str(), false));
        EXPECT_EQ(psf.GetAtomCount(), 3 * b.nwater);
        EXPECT_EQ(psf.GetBondCount(), 2 * b.nwater);
        EXPECT_EQ(psf.GetAnglCount(), b.nwater);
        EXPECT_EQ(psf.GetDiheCount() + psf.GetImprCount() + psf.GetCmapCount(), 0);
        EXPECT_NEAR(psf.GetTotalCharge(), 0.0, 1e-9);
        EXPECT_EQ(psf.GetResidueCount(), b.nwater);
        ASSERT_EQ(crd.GetAtomCount(), psf.GetAtomCount());
        int differ = 0;
        for (int k = 0; k < psf.GetAtomCount(); ++k)
            if (!(psf.m_atoms[(size_t)k].m_name == crd.m_atoms[(size_t)k].m_name) ||
                psf.m_atoms[(size_t)k].m_resid != crd.m_atoms[(size_t)k].m_resid ||
                !(psf.m_atoms[(size_t)k].m_segname == crd.m_atoms[(size_t)k].m_segname))
                ++differ;
        EXPECT_EQ(differ, 0);
    }
}
