// Round trips through the writers and the readers: what is written as PSF,
// CRD or PDB reads back as the same system within the format's precision,
// and the own MSF file reads back exactly (a second write gives the same
// bytes; reference sets and thermostat states come back bit for bit).  The
// last test does the same with the real adenylate kinase system of the
// shared data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "base/mdstring.h"
#include "molsys/mdcouplingnose.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"
#include "write_testutil.h"

namespace {

using molsystest::LogCapture;
using molsystest::ScratchFile;
using writetest::stamp;

// GoogleTest builds a new fixture for each test, so the writer settings are in force before the
// body starts and are restored after it ends, even when an ASSERT leaves the body early.
class WriteRoundTrip : public ::testing::Test
{
protected:
    writetest::WriterSetup m_setup;
};

// Atoms and terms of two systems agree; positions within tol (A).
// typeIndex: compare the force-field type indices too (the MSF reader leaves
// them for the force field to fill)
void expectSameTopology(const CmdPSF& a, const CmdPSF& b, const char* what, bool typeIndex = true)
{
    // Equal counts are a precondition for indexing b below. A failed ASSERT returns from this
    // helper only, so the calling test carries on with its next statement.
    ASSERT_EQ(a.GetAtomCount(), b.GetAtomCount()) << what;
    for (int k = 0; k < a.GetAtomCount(); ++k) {
        const CmdPSF_Atom &x = a.m_atoms[(size_t)k], &y = b.m_atoms[(size_t)k];
        // The terms refer to atoms by number, so each atom read back must carry its own place in
        // the list as its index.
        EXPECT_EQ(y.m_index, k) << what;
        EXPECT_STREQ(x.m_name.c_str(), y.m_name.c_str()) << what << " atom " << k;
        EXPECT_STREQ(x.m_resname.c_str(), y.m_resname.c_str()) << what << " atom " << k;
        EXPECT_STREQ(x.m_segname.c_str(), y.m_segname.c_str()) << what << " atom " << k;
        EXPECT_STREQ(x.m_typename.c_str(), y.m_typename.c_str()) << what << " atom " << k;
        if (typeIndex) EXPECT_EQ(x.m_itype, y.m_itype) << what << " atom " << k;
        EXPECT_EQ(x.m_resid, y.m_resid) << what << " atom " << k;
        EXPECT_NEAR(x.m_charge, y.m_charge, 1e-6) << what << " atom " << k;
        // The mass tolerance is relative, about 1.2e-5 for a carbon of 12.011, while the charge
        // above has an absolute one. A mass of zero would have to match exactly.
        EXPECT_NEAR(x.m_mass, y.m_mass, 1e-6 * x.m_mass) << what << " atom " << k;
        EXPECT_EQ(x.m_imove, y.m_imove) << what << " atom " << k;
        // Stops after the first bad atom instead of reporting thousands. HasFailure looks at the
        // whole test, so an earlier failure in the same test also ends this helper after atom 0,
        // with the terms left uncompared.
        if (::testing::Test::HasFailure()) return;
    }
    // From here on the terms are compared by their atoms and their order in the list; parameter
    // indices such as a bond's m_itype are not looked at, whatever typeIndex says.
    ASSERT_EQ(a.m_bonds.size(), b.m_bonds.size()) << what;
    for (size_t k = 0; k < a.m_bonds.size(); ++k) {
        EXPECT_EQ(a.m_bonds[k].m_i, b.m_bonds[k].m_i) << what;
        EXPECT_EQ(a.m_bonds[k].m_j, b.m_bonds[k].m_j) << what;
    }
    ASSERT_EQ(a.m_angls.size(), b.m_angls.size()) << what;
    for (size_t k = 0; k < a.m_angls.size(); ++k)
        EXPECT_TRUE(a.m_angls[k].IsSame(b.m_angls[k]) && a.m_angls[k].m_j == b.m_angls[k].m_j) << what << k;
    ASSERT_EQ(a.m_dihes.size(), b.m_dihes.size()) << what;
    for (size_t k = 0; k < a.m_dihes.size(); ++k) {
        const CmdPSF_Dihe &x = a.m_dihes[k], &y = b.m_dihes[k];
        // The atoms must come back in the order written: a dihedral stored as l-k-j-i fails here,
        // although it describes the same angle.
        EXPECT_TRUE(x.m_i == y.m_i && x.m_j == y.m_j && x.m_k == y.m_k && x.m_l == y.m_l) << what << k;
    }
    ASSERT_EQ(a.m_imprs.size(), b.m_imprs.size()) << what;
    for (size_t k = 0; k < a.m_imprs.size(); ++k) {
        const CmdPSF_Impr &x = a.m_imprs[k], &y = b.m_imprs[k];
        EXPECT_TRUE(x.m_i == y.m_i && x.m_j == y.m_j && x.m_k == y.m_k && x.m_l == y.m_l) << what << k;
    }
    ASSERT_EQ(a.m_cmaps.size(), b.m_cmaps.size()) << what;
    for (size_t k = 0; k < a.m_cmaps.size(); ++k)
        for (int j = 0; j < 8; ++j) EXPECT_EQ(a.m_cmaps[k].m_atoms[j], b.m_cmaps[k].m_atoms[j]) << what << k;
}

// A tol of 0.0 asks for equal values, since EXPECT_NEAR accepts a difference up to and including
// its bound.
void expectSamePositions(const CmdPSF& a, const CmdPSF& b, double tol, const char* what)
{
    ASSERT_EQ(a.GetAtomCount(), b.GetAtomCount()) << what;
    for (int k = 0; k < a.GetAtomCount(); ++k) {
        const CmdXYZCoord &p = a.m_atoms[(size_t)k].m_crd, &q = b.m_atoms[(size_t)k].m_crd;
        EXPECT_NEAR(p.x, q.x, tol) << what << " atom " << k;
        EXPECT_NEAR(p.y, q.y, tol) << what << " atom " << k;
        EXPECT_NEAR(p.z, q.z, tol) << what << " atom " << k;
    }
}

TEST_F(WriteRoundTrip, PsfNumericAndXplor)
{
    const CdaZuro ff = writetest::fragmentForceField();
    const CmdPSF psf = writetest::fragment();
    // The two passes write the types as numbers (with a force field) and as names (without). The
    // cast is needed because both list elements must have the same pointer type. The reader gets
    // ff in both passes, as it has to turn either form back into type indices.
    for (const CdaZuro* writerFF : {&ff, static_cast<const CdaZuro*>(nullptr)}) {
        ScratchFile f("rt.psf");
        ASSERT_TRUE(CmdPSF_Writer(psf).WriteCharmmPSF(f.path(), writerFF));
        CmdPSF back;
        LogCapture log;
        ASSERT_TRUE(back.LoadCharmmPSF(f.path(), &ff)) << log.text();
        expectSameTopology(psf, back, writerFF ? "numeric types" : "X-PLOR types");
    }
}

TEST_F(WriteRoundTrip, CrdAndPdb)
{
    CmdPSF psf = writetest::fragment();
    // One third has no finite decimal form: written with 10 decimals it is off by about 3.3e-11,
    // within the 1e-10 allowed below. The other two values fill all ten decimals.
    psf.m_atoms[1].m_crd = CmdXYZCoord(-123.4567891234, 9876.5432109876, 1.0 / 3.0);
    ScratchFile crd("rt.crd");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteCharmmCrd(crd.path()));

    // as a list of atoms
    CmdPSF fromCrd;
    ASSERT_TRUE(fromCrd.LoadCharmmCrd(crd.path(), false));
    expectSamePositions(psf, fromCrd, 1e-10, "CRD atoms");
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(fromCrd.m_atoms[(size_t)k].m_name.c_str(), psf.m_atoms[(size_t)k].m_name.c_str());
        EXPECT_EQ(fromCrd.m_atoms[(size_t)k].m_resid, 1);
        EXPECT_STREQ(fromCrd.m_atoms[(size_t)k].m_segname.c_str(), "A");
    }
    // into the loaded structure
    CmdPSF target = writetest::fragment();
    // fragment() already has the expected positions for all atoms but atom 1, so without this
    // reset an atom the reader failed to fill would still pass.
    target.ResetCoordinates();
    ASSERT_TRUE(target.LoadCoordinatesCharmmFmt(crd.path()));
    expectSamePositions(psf, target, 1e-10, "CRD into structure");

    psf.m_atoms[1].m_crd = CmdXYZCoord(-123.4567, 987.5432, 1.0 / 3.0);  // inside the PDB columns
    ScratchFile pdb("rt.pdb");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteCoordPDB(pdb.path()));
    CmdPSF fromPdb;
    ASSERT_TRUE(fromPdb.LoadPDBFile(pdb.path(), false, 0));
    // Three decimals leave an error of at most 5e-4, and the small excess absorbs binary rounding.
    // For example, -123.4567 becomes -123.457, off by 3e-4.
    expectSamePositions(psf, fromPdb, 5.0001e-4, "PDB");
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(fromPdb.m_atoms[(size_t)k].m_name.c_str(), psf.m_atoms[(size_t)k].m_name.c_str());
        EXPECT_STREQ(fromPdb.m_atoms[(size_t)k].m_resname.c_str(), "ALA");
        EXPECT_STREQ(fromPdb.m_atoms[(size_t)k].m_segname.c_str(), "A");
        EXPECT_EQ(fromPdb.m_atoms[(size_t)k].m_resid, 1);
    }
}

TEST_F(WriteRoundTrip, MsfExactly)
{
    const CdaZuro ff = writetest::fragmentForceField();
    CmdPSF psf = writetest::fragment();
    const double cell[6] = {31.25, 31.25, 40.5, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init(1, cell));
    psf.m_shakepairs.push_back({1, 2, 1.52341});
    CmdPSF_AtomGroup cl(std::vector<int>{3, 0});
    // The blanks matter: the name must be read back whole, not just up to the first blank.
    cl.SetName("core of it");
    psf.m_clusters.push_back(cl);
    psf.m_clusters.push_back(CmdPSF_AtomGroup());  // an empty group keeps its place
    psf.m_cegroup = CmdPSF_AtomGroup(std::vector<int>{1, 2});
    psf.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0, 1, 2, 3}));
    CmdCouplingNose nose;
    // Values that expose lost digits: 0.1 + 0.2 is not the double nearest to 0.3 and needs 17
    // significant digits, and -1e-17 would become zero with a fixed number of decimals.
    const double states[4] = {0.1 + 0.2, -1e-17, 1.0 / 7.0, 12345.678901234567};
    for (int s = 0; s < 4; ++s) nose.m_state[s] = states[s];
    nose.m_qmass = 2.0 / 3.0;
    nose.m_tref = 298.15;
    nose.m_group = CmdPSF_AtomGroup(std::vector<int>{0, 2});
    psf.m_nosegroups.push_back(nose);
    // The reference sets get values of the same kind: 1e-300 survives only in a form with an
    // exponent, and the quotients and products need full precision.
    for (CmdPSF_Atom& a : psf.m_atoms) {
        a.m_ref1 = CmdXYZCoord(a.m_crd.x / 7.0, 1e-300, -0.1);
        a.m_ref2 = CmdXYZCoord(a.m_crd.y * M_PI, -a.m_crd.z, 4.0 / 3.0);
    }
    psf.m_bRef1 = psf.m_bRef2 = true;

    ScratchFile f1("rt1.msf"), f2("rt2.msf");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteTavirMSF(f1.path(), &ff));
    CmdPSF back;
    LogCapture log;
    ASSERT_TRUE(back.LoadTavirMSF(f1.path())) << log.text();
    // This second write only has to succeed for a system loaded without a force field; the text of
    // f2 is not compared.
    ASSERT_TRUE(CmdPSF_Writer(back).WriteTavirMSF(f2.path(), &ff));
    // the force-field columns are not read back, so compare without them
    ScratchFile g1("rt1n.msf"), g2("rt2n.msf");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteTavirMSF(g1.path(), nullptr));
    ASSERT_TRUE(CmdPSF_Writer(back).WriteTavirMSF(g2.path(), nullptr));
    // Equal texts show that reading and writing again changes nothing, but a value rounded in the
    // first write would be rounded alike in both files. That is why the numbers are also compared
    // directly with the originals below.
    EXPECT_EQ(stamp(g1.read()), stamp(g2.read()));

    for (size_t k = 0; k < 4; ++k) {
        const CmdPSF_Atom &a = psf.m_atoms[k], &b = back.m_atoms[k];
        EXPECT_EQ(a.m_ref1.x, b.m_ref1.x);
        EXPECT_EQ(a.m_ref1.y, b.m_ref1.y);
        EXPECT_EQ(a.m_ref2.x, b.m_ref2.x);
        // The first three atoms have z = 0, so their m_ref2.z is -0.0, which EXPECT_EQ does not
        // tell from 0.0; a lost sign could show only in the text comparison above.
        EXPECT_EQ(a.m_ref2.z, b.m_ref2.z);
    }
    EXPECT_TRUE(back.m_bRef1);
    EXPECT_TRUE(back.m_bRef2);
    // The size is asserted first because the next lines index element 0, which an empty list does
    // not have.
    ASSERT_EQ(back.m_nosegroups.size(), 1u);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(back.m_nosegroups[0].m_state[s], states[s]) << "state " << s;
    EXPECT_EQ(back.m_nosegroups[0].m_qmass, 2.0 / 3.0);
    EXPECT_EQ(back.m_nosegroups[0].m_tref, 298.15);
    EXPECT_EQ(back.m_nosegroups[0].m_group.m_atoms, (std::vector<int>{0, 2}));
    ASSERT_EQ(back.m_clusters.size(), 2u);
    EXPECT_STREQ(back.m_clusters[0].GetName().c_str(), "core of it");
    EXPECT_EQ(back.m_clusters[1].GetAtomCount(), 0);
    EXPECT_EQ(back.m_cegroup.m_atoms, (std::vector<int>{1, 2}));
    ASSERT_EQ(back.m_shakepairs.size(), 1u);
    EXPECT_EQ(back.m_shakepairs[0].length, 1.52341);
    EXPECT_TRUE(back.m_box.IsValid());
    EXPECT_EQ(back.m_box.m_type, 1);
    EXPECT_EQ(back.m_box.m_xcell[2], 40.5);
    // Positions are not compared as numbers in this test; they enter through the text comparison,
    // and RealProtein compares them directly.
    expectSameTopology(psf, back, "MSF", false);
}

TEST_F(WriteRoundTrip, RealProtein)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string dir = tavirtest::sharedDataDir() + "/adk/";
    CdaZuro ff;
    LogCapture log;
    // The force field has to be filled before the PSF is loaded, because the reader looks up the
    // atom types in it.
    ASSERT_TRUE(ff.ReadTopsCharmm((dir + "top_all27_prot_na.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir + "par_all27_prot_na.prm").c_str(), false));
    CmdPSF psf;
    ASSERT_TRUE(psf.LoadCharmmPSF((dir + "adk.psf").c_str(), &ff)) << log.text();
    ASSERT_TRUE(psf.LoadCoordinatesCharmmFmt((dir + "adk_open.crd").c_str())) << log.text();
    // A fixed count keeps the comparisons below from passing on nothing: two empty systems would
    // agree in everything.
    ASSERT_EQ(psf.GetAtomCount(), 3341);

    ScratchFile p("adk.psf"), c("adk.crd"), m("adk.msf");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteCharmmPSF(p.path(), &ff));
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteCharmmCrd(c.path()));
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteTavirMSF(m.path(), &ff));

    CmdPSF back;
    ASSERT_TRUE(back.LoadCharmmPSF(p.path(), &ff)) << log.text();
    expectSameTopology(psf, back, "adk PSF");
    // A PSF carries no positions, so back gets them from the CRD in a second step, which needs the
    // atoms already in place.
    ASSERT_TRUE(back.LoadCoordinatesCharmmFmt(c.path())) << log.text();
    // Zero tolerance works because padding a decimal with zeros does not change it: 1.23456 and
    // 1.2345600000 parse to the same double.
    expectSamePositions(psf, back, 0.0, "adk CRD");  // 10 decimals of 5-decimal values: exact

    CmdPSF own;
    // The MSF holds topology and positions together, so one load without a force field supplies
    // both comparisons; the type indices are left out for that reason.
    ASSERT_TRUE(own.LoadTavirMSF(m.path())) << log.text();
    expectSameTopology(psf, own, "adk MSF", false);
    expectSamePositions(psf, own, 0.0, "adk MSF");  // 6 decimals of 5-decimal values
}

}  // namespace
