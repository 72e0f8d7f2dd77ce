// One energy evaluation of the engine: the terms in their order, the energy
// table and its printout.
#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdelectronicfield.h"
#include "threads/omputility.h"

// Slots at or past ENE_NAMED have no table entry, so the range test gives them UNKN and the
// printing loops may pass any slot below ENE_NSLOTS.
CmdString CmdCore::getEneTermName(int index)
{
    return CmdString(index >= 0 && index < ENE_NAMED ? kEneTerms[index].name : "UNKN");
}

// ---------------------------------------------------------------- steps

// The loops below are the per-atom steps of an evaluation; in tavir_mt each
// is one static loop over the team (team of one in tavir).

void CmdCore::DoEnergyInit2Zero()
{
    std::fill(m_ene, m_ene + ENE_NSLOTS, 0.0);
    if (m_natoms < 1) return;
    // every slice of both gradient blocks
    double* g = m_grad;
    // Two blocks of three components per atom and thread. The 6L keeps the product in long. With
    // 100 atoms and 4 threads len is 2400, and thread 1 clears 600 up to but not including 1200.
    const long len = 6L * m_natoms * CompUtility::m_nthrds;
    TeamRun([&](int t) {
        const long a = len * t / CompUtility::m_nthrds, b = len * (t + 1) / CompUtility::m_nthrds;
        std::fill(g + a, g + b, 0.0);
    });
}

// Adds the image gradient into the main one over the first 3 * m_natoms values only. m_gradimg is
// not cleared here, so a second call in one evaluation would count it twice.
void CmdCore::DoEnergyPutImgForcesBack()
{
    double* g = m_grad;
    const double* gi = m_gradimg;
    TeamFor(m_natoms, [&](int first, int end) {
        for (long k = 3L * first; k < 3L * end; k++) g[k] += gi[k];
    });
}

// A gradient added after this call would stay on the fixed atoms, so it has to follow every
// contribution.
void CmdCore::DoEnergyRemoveForceOnFixedAtoms()
{
    if (m_nfixed == 0) return;
    const int* fx = m_ifixed.data();
    double* g = m_grad;
    TeamFor(m_natoms, [&](int first, int end) {
        for (int i = first; i < end; i++)
            if (fx[i] == 1) g[3 * (size_t)i] = g[3 * (size_t)i + 1] = g[3 * (size_t)i + 2] = 0.0;
    });
}

void CmdCore::FoldGradientSlices()
{
    // With one thread the only slice is already the total.
    if (CompUtility::m_nthrds < 2 || m_natoms < 1) return;
    CmdTimerUtility::Start(tm_ene_sumForces);
    CompUtility::Summation(m_grad, m_gradimg, 3 * m_natoms, false);  // the next evaluation clears the slices
    CmdTimerUtility::Stop(tm_ene_sumForces);
}

// Sums what the energy table holds now and evaluates nothing. The exclusion and 1-4 parts enter
// only with with14.
double CmdCore::GetEnergyEle(bool with14) const
{
    double e = m_ene[ENE_ELE] + m_ene[ENE_EWKSUM] + m_ene[ENE_EWSELF] + m_ene[ENE_EWCHAR] + m_ene[ENE_EWUTIL];
    if (with14) e += m_ene[ENE_EWEXCL] + m_ene[ENE_ELE14];
    return e;
}

// Hands out pointers into the engine's own arrays, so the result must not outlive a reallocation
// of them. A null ifixed means no atom is fixed.
tbonded_arrays_ CmdCore::BondedArrays(int* ndegenerate)
{
    tbonded_arrays_ a;
    a.x = m_x.data();
    a.grad = m_grad;
    a.o2n = m_listsO2N.data();
    a.ifixed = m_nfixed > 0 ? m_ifixed.data() : nullptr;
    // the owned flags exist once a parallel division has set them
    a.owned = CmpiUtility::IsParallel() && m_bondterms.HasOwnership();
    a.ndegenerate = ndegenerate;
    return a;
}

// --------------------------------------------------------------- evaluation

double CmdCore::DoEnergy(const CmdCtrlPara& cp, double step, Eval kind, bool energies)
{
    return m_energy.Evaluate(cp, step, kind, energies);
}

double CmdCore::DoEnergyInternalTerms(const CmdCtrlPara& cp, double, bool) { return m_energy.InternalTerms(cp); }

// ----------------------------------------------------------------- printing

void CmdCore::PrintEnergy(FILE* fp) const
{
    if (!fp || !CmpiUtility::IsOutputEnable()) return;
    // A first pass finds the widest name and value so that the columns line up.
    int w = 1, v = 1;
    for (int k = 0; k < ENE_NSLOTS; k++) {
        if (!m_bene[k]) continue;
        w = std::max(w, getEneTermName(k).len());
        v = std::max(v, CsysUtility::GetLength(m_ene[k]));
    }
    // With w = 4 and v = 6 the format becomes "%4s= %14.5f ".
    char fmt[64];
    // the same bound as CsysUtility::FixedText
    if (v > 16)
        snprintf(fmt, sizeof(fmt), "%%%ds= %%16.8e ", w);
    else
        snprintf(fmt, sizeof(fmt), "%%%ds= %%%d.5f ", w, v + 8);
    int count = 0;
    for (int k = 0; k < ENE_NSLOTS; k++) {
        if (!m_bene[k]) continue;
        fprintf(fp, fmt, getEneTermName(k).c_str(), m_ene[k]);
        if (++count % 3 == 0) fprintf(fp, "\n");
    }
    // Ends a partly filled row: 7 terms need this newline, 6 do not.
    if (count % 3 != 0) fprintf(fp, "\n");
}

void CmdCore::Print(FILE* fp, const CmdCtrlPara& cp) const
{
    if (!fp || !CmpiUtility::IsOutputEnable()) return;
    PrintEnergy(fp);
    for (const CmdReactCoord& rc : m_reactcoords) fprintf(fp, " %s= %g\n", rc.m_name.c_str(), rc.m_value);
    if (cp.iensembletype == ENSEMBLE_NPT) {
        fprintf(fp, " Box Size: %.6f %.6f %.6f\n", m_cell.GetA(), m_cell.GetB(), m_cell.GetC());
        PrintViralInter(fp);
    }
    if (CsysUtility::m_mainargv.flush > 0) fflush(fp);
}
