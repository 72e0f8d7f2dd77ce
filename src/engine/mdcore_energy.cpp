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
    const long len = 6L * m_natoms * CompUtility::m_nthrds;
    TeamRun([&](int t) {
        const long a = len * t / CompUtility::m_nthrds, b = len * (t + 1) / CompUtility::m_nthrds;
        std::fill(g + a, g + b, 0.0);
    });
}

void CmdCore::DoEnergyPutImgForcesBack()
{
    double* g = m_grad;
    const double* gi = m_gradimg;
    TeamFor(m_natoms, [&](int first, int end) {
        for (long k = 3L * first; k < 3L * end; k++) g[k] += gi[k];
    });
}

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
    if (CompUtility::m_nthrds < 2 || m_natoms < 1) return;
    CmdTimerUtility::Start(tm_ene_sumForces);
    CompUtility::Summation(m_grad, m_gradimg, 3 * m_natoms, false);  // the next evaluation clears the slices
    CmdTimerUtility::Stop(tm_ene_sumForces);
}

double CmdCore::GetEnergyEle(bool with14) const
{
    double e = m_ene[ENE_ELE] + m_ene[ENE_EWKSUM] + m_ene[ENE_EWSELF] + m_ene[ENE_EWCHAR] + m_ene[ENE_EWUTIL];
    if (with14) e += m_ene[ENE_EWEXCL] + m_ene[ENE_ELE14];
    return e;
}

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
    if (m_natoms < 1) return 0.0;
    if (!NonbondSetupUsable(cp)) {
        m_benergyfailed = true;
        return 0.0;
    }
    CmdTimerUtility::Start(tm_energy);
    // a step without energies leaves the table of the last full evaluation
    // (constant pressure reads the virial at every step)
    if (cp.iensembletype == 1) energies = true;
    double kept[ENE_NSLOTS];
    if (!energies) std::copy(m_ene, m_ene + ENE_NSLOTS, kept);
    m_bwantenergy = energies;
    // a parallel run: the positions of the ghosts
    m_bgradreturned = false;
    if (CmpiUtility::IsParallel()) ExchangeGhostPositions(cp);
    const double* ref1 = m_bref1 ? m_xref1.data() : nullptr;
    const double* ref2 = m_bref2 ? m_xref2.data() : nullptr;
    for (CmdReactCoord& rc : m_reactcoords)
        rc.CalcValue(m_x.data(), m_mass.data(), m_listsO2N.data(), ref1, ref2);
    m_benergyfailed = false;
    CmdTimerUtility::Start(tm_ene_init);
    DoEnergyInit2Zero();
    CmdTimerUtility::Stop(tm_ene_init);
    if (m_cell.IsValid()) m_ene[ENE_VOLUME] = m_cell.GetVolume();

    DoEnergyInternalTerms(cp, step, !CmpiUtility::IsParallel());

    RestraintTerms(true, step);
    FoldGradientSlices();
    m_bsteerfailed = false;
    SteeringTerms(cp, true, step, kind);
    // the atom virial is taken before the image gradients are folded in:
    // the pair kernels have filed the image correction already
    if (cp.iensembletype == ENSEMBLE_NPT) {
        double w[9];
        CmdTimerUtility::Start(tm_ene_virI);
        DoEnergyVirialInternal(w);
        CmdTimerUtility::Stop(tm_ene_virI);
    }
    CmdTimerUtility::Start(tm_ene_transimgf);
    DoEnergyPutImgForcesBack();
    CmdTimerUtility::Stop(tm_ene_transimgf);
    // the terms that may touch ghosts come before the reciprocal sum, which
    // sends the ghosts' gradients home while it runs
    RestraintTerms(false, step);
    SteeringTerms(cp, false, step, kind);
    ReciprocalTerms(cp);
    // every process's share of each ghost's gradient onto its owner
    if (!m_bgradreturned) ReturnGhostGradients();
    int lo, hi;
    ProcRange(&lo, &hi);
    m_ene[ENE_EXEFE] += DoExternalFields(cp, m_x.data(), m_charge.data(), m_grad, lo, hi, &m_bene[ENE_EXEFE]);
    DoEnergyRemoveForceOnFixedAtoms();
    // Only dynamics adds the random forces: an energy or a minimization step
    // must not depend on the generator.
    if (kind == Eval::DynamicsStep && cp.itcouplingtype == TCOUPLING_LANGEVIN) DoLngRanForce2(cp);
    CmdTimerUtility::Stop(tm_energy);
    SumEnergiesAllProcesses(cp);
    RestoreHiddenAtoms();
    m_bwantenergy = true;
    if (!energies) {
        std::copy(kept, kept + ENE_NSLOTS, m_ene);
        return m_ene[ENE_POTENTIAL];
    }

    double pot = 0.0;
    for (const tene_term_& t : kEneTerms)
        if (t.potential && m_bene[t.slot]) pot += m_ene[t.slot];
    m_ene[ENE_POTENTIAL] = pot;
    m_bene[ENE_POTENTIAL] = true;
    return pot;
}

void CmdCore::RestraintTerms(bool internal, double step)
{
    const double* ref1 = m_bref1 ? m_xref1.data() : nullptr;
    const double* ref2 = m_bref2 ? m_xref2.data() : nullptr;
    const int slot = internal ? ENE_RESTRAINTEI : ENE_RESTRAINTEE;
    double* grad = GlobalTermGradient();
    for (size_t j = 0; j < m_restraints.size(); j++) {
        CmdReactCoord& r = m_restraints[j];
        if (r.isInternalTerm() != internal) continue;
        m_bene[slot] = true;
        m_ene[slot] += r.DoRestrainForce((int)j + 1, (long)step, grad, m_x.data(), m_mass.data(),
                                         m_listsO2N.data(), ref1, ref2, &m_cell);
    }
}

void CmdCore::SteeringTerms(const CmdCtrlPara& cp, bool internal, double step, Eval kind)
{
    const double* ref1 = m_bref1 ? m_xref1.data() : nullptr;
    const double* ref2 = m_bref2 ? m_xref2.data() : nullptr;
    const tmdrc_steerrun_ run = {cp.timestep, cp.nprint, cp.brestart, kind == Eval::DynamicsStep,
                                kind == Eval::LastStepAgain};
    int pmf = 0;  // 1: a PMF or report record was written, -1: one failed
    double* grad = GlobalTermGradient();
    for (CmdReactCoord& rc : m_reactcoords) {
        if (!rc.m_bSteered || rc.isInternalTerm() != internal) continue;
        m_ene[ENE_STEEREDE] += rc.doSteerForce((long)step, run, grad, m_x.data(), m_mass.data(),
                                               m_listsO2N.data(), ref1, ref2);
        m_bene[ENE_STEEREDE] = true;
        for (int status : {rc.m_ipmfstatus, rc.m_ireportstatus}) {
            if (status < 0) pmf = -1;
            if (status > 0 && pmf == 0) pmf = 1;
        }
        if (rc.m_isteermode != 1) continue;
        m_ene[ENE_STEEREDF] = rc.m_evalforce;
        m_ene[ENE_STEEREDW] = rc.m_work;
        m_bene[ENE_STEEREDF] = m_bene[ENE_STEEREDW] = true;
    }
    // Dwellings end and reports are due on the same step everywhere, and
    // only the process that writes files knows whether the record went out:
    // it tells the others.
    if (pmf != 0 && CmpiUtility::IsParallel()) CmpiUtility::MpiBcast(&pmf, 1, 0);
    if (pmf < 0) m_bsteerfailed = true;
}

// One bonded kind when it has terms and is not skipped: its timer around
// the kernel, the energy into its slot, a warning the first time terms with
// no defined direction were met.
// One bonded kind when it has terms and is not skipped: its timer around
// the kernel, the energy into its slot, a warning the first time terms with
// no defined direction were met.  In tavir_mt thread t takes block t of the
// terms and its own gradient slice; the energies and counts of the threads
// are added in thread order after the loop.
template <class K>
double CmdCore::BondedKind(const CmdCtrlPara& cp, int slot, int count, K kernel, const char* what)
{
    const int timer = kEneTerms[slot].timer;
    if (count <= 0 || cp.beneskip[kEneTerms[slot].skip]) return 0.0;
    const int T = CompUtility::m_nthrds;
    // per thread: its energy, then its count of degenerate terms
    if (m_teamscratch.size() < 2 * (size_t)T) m_teamscratch.resize(2 * (size_t)T);
    double* eth = m_teamscratch.data();
    if (m_teamcounts.size() < (size_t)T) m_teamcounts.resize((size_t)T);
    int* bad = m_teamcounts.data();
    std::fill(bad, bad + T, 0);
    const tbonded_arrays_ base = BondedArrays(nullptr);
    const long slice = 3L * m_natoms;
    CmdTimerUtility::Start(timer);
    TeamRun([&](int t) {
        int first, end;
        CompUtility::GetIstartIend(count, &first, &end);
        tbonded_arrays_ a = base;
        a.grad = base.grad + slice * t;
        a.ndegenerate = &bad[t];
        eth[t] = kernel(a, first, end);
    });
    CmdTimerUtility::Stop(timer);
    double e = 0.0;
    int degenerate = 0;
    for (int t = 0; t < T; t++) {
        e += eth[t];
        degenerate += bad[t];
    }
    m_ene[slot] += e;
    m_bene[slot] = true;
    if (degenerate > 0 && !m_bwarned[slot - ENE_BOND]) {
        m_bwarned[slot - ENE_BOND] = true;
        CsysUtility::logpfs("* %d %s terms have atoms on one point or one line: no force from them "
                            "(further cases are not reported)\n",
                            degenerate, what);
    }
    return e;
}

double CmdCore::DoEnergyInternalTerms(const CmdCtrlPara& cp, double step, bool all)
{
    (void)step;
    (void)all;
    const CmdCore_BondTerms& b = m_bondterms;
    double e = 0.0;
    e += BondedKind(cp, ENE_BOND, b.m_nbonds,
                    [&b](const tbonded_arrays_& a, int f, int e) { return b.calcforce_bonds(a, f, e); }, "bond");
    e += BondedKind(cp, ENE_ANGLE, b.m_nangls,
                    [&b](const tbonded_arrays_& a, int f, int e) { return b.calcforce_angls(a, f, e); }, "angle");
    e += BondedKind(cp, ENE_UREY, b.m_nureys,
                    [&b](const tbonded_arrays_& a, int f, int e) { return b.calcforce_ureys(a, f, e); }, "Urey-Bradley");
    e += BondedKind(cp, ENE_DIHEDRAL, b.m_ndihes,
                    [&b](const tbonded_arrays_& a, int f, int e) { return b.calcforce_dihes(a, f, e); }, "dihedral");
    e += BondedKind(cp, ENE_IMPRDIHE, b.m_nimprs,
                    [&b](const tbonded_arrays_& a, int f, int e) { return b.calcforce_imprs(a, f, e); }, "improper");
    e += BondedKind(cp, ENE_CMAP, b.m_ncmaps,
                    [&b](const tbonded_arrays_& a, int f, int e) { return b.calcforce_cmaps(a, f, e); }, "CMAP");
    e += NonbondedTerms(cp);
    return e;
}

// ----------------------------------------------------------------- printing

void CmdCore::PrintEnergy(FILE* fp) const
{
    if (!fp || !CmpiUtility::IsOutputEnable()) return;
    int w = 1, v = 1;
    for (int k = 0; k < ENE_NSLOTS; k++) {
        if (!m_bene[k]) continue;
        w = std::max(w, getEneTermName(k).len());
        v = std::max(v, CsysUtility::GetLength(m_ene[k]));
    }
    char fmt[64];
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
