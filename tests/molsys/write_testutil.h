// Helpers of the writer tests: a small hand-made peptide fragment with a
// matching hand-made force field, the date lines of written files blanked,
// and a guard that keeps the file-backup setting off while a test writes.
#ifndef TAVIR_TEST_MOLSYS_WRITE_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_WRITE_TESTUTIL_H

#include <sstream>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

namespace writetest {

// File backup off (a rewritten scratch file must not be moved aside) and
// this process the writing one; both restored afterwards.
class WriterSetup : private tavirtest::GlobalsGuard
{
public:
    WriterSetup()
    {
        CmpiUtility::m_inode = 0;
        CmpiUtility::EnableOutput(true);
    }
};

// The text with the variable part of every "Created date" line replaced by
// "<date>", so that two writes (or a write and a fixture) compare equal.
inline std::string stamp(const std::string& text)
{
    std::istringstream in(text);
    std::string out, line;
    const char* heads[] = {"* Created date: ", "# Created date: ", "REMARK    Created date: "};
    while (std::getline(in, line)) {
        for (const char* h : heads)
            if (line.compare(0, std::string(h).size(), h) == 0) line = std::string(h) + "<date>";
        out += line + "\n";
    }
    return out;
}

// N-CA-C-O of an alanine: types NH1, CT1, C, O with the MASS numbers 54,
// 22, 20, 70; two bonds, both angles (the second with a Urey-Bradley term),
// a two-term dihedral, an improper and one CMAP entry.
inline CdaZuro fragmentForceField()
{
    CdaZuro ff;
    const char* names[] = {"NH1", "CT1", "C", "O"};
    const double masses[] = {14.007, 12.011, 12.011, 15.999};
    const int ids[] = {54, 22, 20, 70};
    for (int k = 0; k < 4; ++k) {
        CdaZuro_AtomType t;
        t.m_name = names[k];
        t.m_mass = masses[k];
        t.m_charmmid = ids[k];
        ff.m_atomtypes.push_back(t);
    }
    CdaZuro_Bond b;
    b.m_k = 320.0;
    b.m_b0 = 1.43;
    ff.m_bonds.push_back(b);
    b.m_k = 250.0;
    b.m_b0 = 1.49;
    ff.m_bonds.push_back(b);
    CdaZuro_Angl a;
    a.m_k = 50.0;
    a.m_theta0 = 107.0;
    a.m_kub = -1.0;
    a.m_s0 = -1.0;
    ff.m_angls.push_back(a);
    a.m_k = 80.0;
    a.m_theta0 = 121.0;
    a.m_kub = 20.0;
    a.m_s0 = 2.4;
    ff.m_angls.push_back(a);
    CdaZuro_Dihe d;
    d.m_k = 0.2;
    d.m_n = 1;
    d.m_delta = 180.0;
    ff.m_dihes.push_back(d);
    d.m_k = 0.6;
    d.m_n = 3;
    d.m_delta = 0.0;
    ff.m_dihes.push_back(d);
    CdaZuro_Impr im;
    im.m_k = 120.0;
    im.m_n = 0;
    im.m_psi0 = 0.0;
    ff.m_imprs.push_back(im);
    ff.m_cmaps.resize(1);
    return ff;
}

// The fragment typed against fragmentForceField: atom k has type k.  The
// third bond has no entry, the dihedral the entries {0, -1, 1}.
inline CmdPSF fragment()
{
    CmdPSF psf;
    const char* names[] = {"N", "CA", "C", "O"};
    const char* types[] = {"NH1", "CT1", "C", "O"};
    const double charges[] = {-0.47, 0.07, 0.51, -0.51};
    const double masses[] = {14.007, 12.011, 12.011, 15.999};
    const double xyz[4][3] = {{-1.458, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.551, 1.42, 0.0}, {1.77, 1.6, 0.125}};
    for (int k = 0; k < 4; ++k) {
        CmdPSF_Atom at;
        at.m_index = k;
        at.m_segname = "A";
        at.m_resid = 1;
        at.m_resname = "ALA";
        at.m_name = names[k];
        at.m_typename = types[k];
        at.m_itype = k;
        at.m_charge = charges[k];
        at.m_mass = masses[k];
        at.SetCrd(xyz[k]);
        psf.m_atoms.push_back(at);
    }
    psf.m_atoms[2].m_imove = 1;
    psf.m_bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(1, 2), CmdPSF_Bond(2, 3)};
    psf.m_bonds[0].m_itype = 0;
    psf.m_bonds[1].m_itype = 1;
    psf.m_angls = {CmdPSF_Angl(0, 1, 2), CmdPSF_Angl(1, 2, 3)};
    psf.m_angls[0].m_itype = 0;
    psf.m_angls[1].m_itype = 1;
    psf.m_dihes = {CmdPSF_Dihe(0, 1, 2, 3)};
    psf.m_dihes[0].m_itypes = {0, -1, 1};
    psf.m_imprs = {CmdPSF_Impr(2, 1, 3, 0)};
    psf.m_imprs[0].m_itypes = {0};
    psf.m_cmaps = {CmdPSF_Cmap(0, 1, 2, 3, 1, 2, 3, 0)};
    psf.m_cmaps[0].m_itype = 0;
    return psf;
}

}  // namespace writetest

#endif
