// CmdCouplingNose: a Nose-Hoover thermostat group with its defaults.
#include "molsys/mdcouplingnose.h"

#include "base/mdsysutility.h"

CmdCouplingNose::CmdCouplingNose() : m_state{0.0, 0.0, 0.0, 0.0}, m_qmass(1000.0), m_tref(300.0) {}

CmdCouplingNose::~CmdCouplingNose() { m_group.clear(); }

// Mass, reference temperature and atom group stay as they were set up.
void CmdCouplingNose::Reset() { m_state[0] = m_state[2] = m_state[3] = 0.0; }

namespace {
// the record's order of the four state values
const int kStateOrder[4] = {0, 3, 2, 1};
}  // namespace

bool CmdCouplingNose::SaveState(FILE* fp) const
{
    for (int k : kStateOrder)
        if (!CsysUtility::fwrite(&m_state[k], sizeof(double), 1, fp, "Nose group state")) return false;
    return true;
}

bool CmdCouplingNose::LoadState(FILE* fp, bool swap)
{
    double v[4];
    for (int k = 0; k < 4; k++)
        if (!CsysUtility::fread(&v[k], 1, fp, swap, "Nose group state")) return false;
    // The table undoes itself, so it serves both directions: the second double read, v[1], goes to
    // m_state[3], which SaveState wrote second. Assigning only after all four reads keeps the old
    // state whole when one fails.
    for (int k = 0; k < 4; k++) m_state[kStateOrder[k]] = v[k];
    return true;
}
