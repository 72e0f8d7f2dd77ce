// One energy evaluation of the engine: the terms in their order.
#include "engine/mdenergyeval.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdelectronicfield.h"
#include "threads/omputility.h"

CmdEnergyEval::CmdEnergyEval(CmdCore& core) : m_virial(m_ene + ENE_VIRIAL), m_core(core)
{
    for (int k = 0; k < ENE_NSLOTS; k++) {
        m_ene[k] = 0.0;
        m_bene[k] = false;
    }
    for (bool& w : m_bwarned) w = false;
}

double CmdEnergyEval::Evaluate(const CmdCtrlPara& cp, double step, CmdEvalKind kind, bool energies)
{
    if (m_core.m_natoms < 1) return 0.0;
    if (!m_core.NonbondSetupUsable(cp)) {
        m_benergyfailed = true;
        return 0.0;
    }
    // Pressure, virial, density and the piston's terms are computed under
    // constant pressure only: after an NPT stage an NVT or NVE run (or an
    // energy) shows none of them, as one that never had constant pressure
    // does, and starts its energy profile with the same columns
    if (cp.iensembletype != ENSEMBLE_NPT)
        for (int k : {ENE_PRESSUREI, ENE_VIRIALI, ENE_VOLUME, ENE_DENSITY, ENE_PISTONPE, ENE_PISTONKE, ENE_SURFT})
            m_bene[k] = false;
    CmdTimerUtility::Start(tm_energy);
    // a step without energies leaves the table of the last full evaluation
    // (constant pressure reads the virial at every step)
    if (cp.iensembletype == ENSEMBLE_NPT) energies = true;
    double kept[ENE_NSLOTS];
    if (!energies) std::copy(m_ene, m_ene + ENE_NSLOTS, kept);
    m_bwantenergy = m_blastenergies = energies;
    // a parallel run: the positions of the ghosts
    m_core.m_bgradreturned = false;
    if (CmpiUtility::IsParallel()) m_core.ExchangeGhostPositions(cp);
    const double* ref1 = m_core.m_bref1 ? m_core.m_xref1.data() : nullptr;
    const double* ref2 = m_core.m_bref2 ? m_core.m_xref2.data() : nullptr;
    // groups made whole along the engine's bonds (orders made again only
    // for groups changed since)
    if (m_core.m_cell.IsValid())
        for (std::vector<CmdReactCoord>* list : {&m_core.m_reactcoords, &m_core.m_restraints})
            for (CmdReactCoord& rc : *list) rc.BindBonds(m_core.m_bondgraph);
    for (CmdReactCoord& rc : m_core.m_reactcoords)
        rc.CalcValue(m_core.m_x.data(), m_core.m_mass.data(), m_core.m_listsO2N.data(), ref1, ref2, &m_core.m_cell);
    m_benergyfailed = false;
    CmdTimerUtility::Start(tm_ene_init);
    m_core.DoEnergyInit2Zero();
    CmdTimerUtility::Stop(tm_ene_init);
    // the volume and the density whenever the cell is valid: an energy
    // profile begun at constant pressure keeps their columns
    if (m_core.m_cell.IsValid()) {
        m_ene[ENE_VOLUME] = m_core.m_cell.GetVolume();
        m_core.CalcDensity();
    }

    InternalTerms(cp);

    RestraintTerms(true, step);
    m_core.FoldGradientSlices();
    m_bsteerfailed = false;
    SteeringTerms(cp, true, step, kind);
    // the atom virial is taken before the image gradients are folded in:
    // the pair kernels have filed the image correction already
    if (cp.iensembletype == ENSEMBLE_NPT) {
        double w[9];
        CmdTimerUtility::Start(tm_ene_virI);
        m_core.DoEnergyVirialInternal(w);
        CmdTimerUtility::Stop(tm_ene_virI);
    }
    CmdTimerUtility::Start(tm_ene_transimgf);
    m_core.DoEnergyPutImgForcesBack();
    CmdTimerUtility::Stop(tm_ene_transimgf);
    // the terms that may touch ghosts come before the reciprocal sum, which
    // sends the ghosts' gradients home while it runs
    RestraintTerms(false, step);
    SteeringTerms(cp, false, step, kind);
    m_core.ReciprocalTerms(cp);
    // every process's share of each ghost's gradient onto its owner
    if (!m_core.m_bgradreturned) m_core.ReturnGhostGradients();
    int lo, hi;
    m_core.ProcRange(&lo, &hi);
    m_ene[ENE_EXEFE] +=
        DoExternalFields(cp, m_core.m_x.data(), m_core.m_charge.data(), m_core.m_grad, lo, hi, &m_bene[ENE_EXEFE]);
    m_core.DoEnergyRemoveForceOnFixedAtoms();
    // Only dynamics adds the random forces: an energy or a minimization step
    // must not depend on the generator.
    if (kind == CmdEvalKind::DynamicsStep && cp.itcouplingtype == TCOUPLING_LANGEVIN) m_core.DoLngRanForce2(cp);
    CmdTimerUtility::Stop(tm_energy);
    m_core.SumEnergiesAllProcesses(cp);
    m_core.RestoreHiddenAtoms();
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
    // A term that is no finite number (a setting that makes it overflow, a
    // pair of atoms on one point), or one that has overflowed (a charge of
    // 1e200), fails the evaluation, named: energy, minimize and runmd tell
    // the same cause.  Every process holds the same sums, so all of them
    // fail alike.
    for (int k = 0; k <= ENE_POTENTIAL && !m_benergyfailed; k++) {
        if (!m_bene[k] || std::fabs(m_ene[k]) <= kOverflowEnergy) continue;
        m_benergyfailed = true;
        if (std::isfinite(m_ene[k]))
            CsysUtility::logpfs("** the energy term %s overflows (%g kcal/mol): beyond %g kcal/mol no energy of "
                                "atoms keeps its digits (a charge or a parameter out of scale?)\n",
                                CmdCore::getEneTermName(k).c_str(), m_ene[k], kOverflowEnergy);
        else
            CsysUtility::logpfs("** the energy term %s is not a finite number (%g kcal/mol)\n",
                                CmdCore::getEneTermName(k).c_str(), m_ene[k]);
    }
    return pot;
}

void CmdEnergyEval::RestraintTerms(bool internal, double step)
{
    const double* ref1 = m_core.m_bref1 ? m_core.m_xref1.data() : nullptr;
    const double* ref2 = m_core.m_bref2 ? m_core.m_xref2.data() : nullptr;
    const int slot = internal ? ENE_RESTRAINTEI : ENE_RESTRAINTEE;
    double* grad = m_core.GlobalTermGradient();
    for (size_t j = 0; j < m_core.m_restraints.size(); j++) {
        CmdReactCoord& r = m_core.m_restraints[j];
        if (r.isInternalTerm() != internal) continue;
        m_bene[slot] = true;
        const bool refset = r.m_bRefSet, refpos = r.m_bRefPos;
        m_ene[slot] += r.DoRestrainForce((int)j + 1, (long)step, grad, m_core.m_x.data(), m_core.m_mass.data(),
                                         m_core.m_listsO2N.data(), ref1, ref2, &m_core.m_cell);
        // a reference taken now changes what the restraint is: the system
        // takes it (the link)
        if (r.m_bRefSet != refset || r.m_bRefPos != refpos) m_core.ListsChanged();
    }
}

void CmdEnergyEval::SteeringTerms(const CmdCtrlPara& cp, bool internal, double step, CmdEvalKind kind)
{
    const double* ref1 = m_core.m_bref1 ? m_core.m_xref1.data() : nullptr;
    const double* ref2 = m_core.m_bref2 ? m_core.m_xref2.data() : nullptr;
    const tmdrc_steerrun_ run = {cp.timestep, cp.nprint, cp.brestart, kind == CmdEvalKind::DynamicsStep,
                                kind == CmdEvalKind::LastStepAgain};
    int pmf = 0;  // 1: a PMF or report record was written, -1: one failed
    double* grad = m_core.GlobalTermGradient();
    for (CmdReactCoord& rc : m_core.m_reactcoords) {
        if (!rc.m_bSteered || rc.isInternalTerm() != internal) continue;
        m_ene[ENE_STEEREDE] += rc.doSteerForce((long)step, run, grad, m_core.m_x.data(), m_core.m_mass.data(),
                                               m_core.m_listsO2N.data(), ref1, ref2, &m_core.m_cell);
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
// no defined direction were met.  In tavir_mt thread t takes block t of the
// terms and its own gradient slice; the energies and counts of the threads
// are added in thread order after the loop.
template <class K>
double CmdEnergyEval::BondedKind(const CmdCtrlPara& cp, int slot, int count, K kernel, const char* what)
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
    const tbonded_arrays_ base = m_core.BondedArrays(nullptr);
    const long slice = 3L * m_core.m_natoms;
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

double CmdEnergyEval::InternalTerms(const CmdCtrlPara& cp)
{
    const CmdCore_BondTerms& b = m_core.m_bondterms;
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
    e += m_core.NonbondedTerms(cp);
    return e;
}

