// CmdCouplingNose: the group's record in the system setup file.
#include <cmath>

#include "base/mdsysutility.h"
#include "molsys/mdcouplingnose.h"

bool CmdCouplingNose::savesetup(FILE* fp, const char* label) const
{
    // The chain stops at the first failing write, and its operand order is the record's order,
    // which loadsetup relies on when it takes mt[0] as the mass.
    return CsysUtility::fwrite(&m_qmass, sizeof(double), 1, fp, label) &&
           CsysUtility::fwrite(&m_tref, sizeof(double), 1, fp, label) && m_group.SaveSetup(fp, label);
}

bool CmdCouplingNose::loadsetup(FILE* fp, const char* label, bool swap, int natoms)
{
    double mt[2];
    if (!CsysUtility::fread(mt, 2, fp, swap, label)) return false;
    if (!std::isfinite(mt[0]) || !std::isfinite(mt[1])) {
        CsysUtility::logpfs("** bad %s in setup file: mass %g, temperature %g\n", label, mt[0], mt[1]);
        return false;
    }
    // Read into a local group, so that a failure this late still leaves mass, temperature and
    // atoms unchanged together.
    CmdPSF_AtomGroup g;
    if (!g.LoadSetup(fp, label, swap, natoms)) return false;
    m_qmass = mt[0];
    m_tref = mt[1];
    m_group = g;
    return true;
}
