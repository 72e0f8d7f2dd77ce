// The molecular-dynamics engine: construction, per-atom arrays, filling from
// the molecular system and the force field, preparing a run.
#include "engine/mdcore.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "force/mdnbkernel.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "threads/omputility.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kAkmaPerPs;

}  // namespace

CmdCore::CmdCore()
    : m_curstep(0), m_stepstart(0), m_bvelnew_initiated(false), m_dt(0), m_kT(0), m_bneedupdate(true), m_ndegf(0),
      m_nImgGroups(0), m_nImgGroupsData(0), m_iaends(nullptr), m_bdividing(false), m_nmarkedatoms(0),
      m_globalkey(0), m_bexlists(false), m_bpmeexlists(false), m_bhidden(false),
      m_bgradreturned(false), m_nheuristicupdates(0), m_nrestartwrites(0), m_netcharge(-1e10), m_bbuilt(false)
{
    for (bool& f : m_bfreeTR) f = true;
    for (int k = 0; k < 9; k++) m_pressure[k] = m_pressureI[k] = 0.0;
    NewSerial();
}

void CmdCore::NewSerial()
{
    static unsigned long s_last = 0;
    m_serial = ++s_last;
}

CmdCore::~CmdCore()
{
    Release();
    if (CsysUtility::m_mainargv.verbose > 0) fprintf(stdout, "_done mdcore release\n");
}

// ------------------------------------------------------------- allocation

// A fresh array of n elements (zeroed), accounted and, when large, logged in
// the program's allocation form; exhausted memory ends the program.
template <class T> void CmdCore::Allocate(std::vector<T>& v, long n, const char* type, const char* member)
{
    const double bytes = (double)n * (double)sizeof(T);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(v.empty() ? ">> allocting %g M (%ld %s) for %s in %s\n"
                                     : ">> resizing to %g M (%ld %s) for %s in %s\n",
                           bytes / 1048576.0, n, type, member, "CmdCore");
    std::vector<T>().swap(v);
    try {
        v.assign((size_t)n, T());
    } catch (const std::bad_alloc&) {
        CsysUtility::_runOutOfMemory(member);
    }
    CsysUtility::m_memused += bytes;
}

// the element types the engine's sources allocate
template void CmdCore::Allocate<double>(std::vector<double>&, long, const char*, const char*);
template void CmdCore::Allocate<int>(std::vector<int>&, long, const char*, const char*);

bool CmdCore::AllocateMemBasic(int n)
{
    if (n < 1) return false;
    const long n3 = 3L * n;
    Allocate(m_listsR, n, "int", "m_listsR");
    Allocate(m_listsNID, n, "int", "m_listsNID");
    if (m_bref1) Allocate(m_xref1, n3, "tavirreal", "m_xref1");
    if (m_bref2) Allocate(m_xref2, n3, "tavirreal", "m_xref2");
    Allocate(m_buffera, 2 * n3, "tavirreal", "m_buffera");
    Allocate(m_xHeuristic, n3, "tavirreal", "m_xHeuristic");
    Allocate(m_listsN, n, "int", "m_listsN");
    Allocate(m_listsN2O, n, "int", "m_listsN2O");
    Allocate(m_listsO2N, n, "int", "m_listsO2N");
    Allocate(m_xc, n3, "tavirreal", "m_xc");
    // positions, then T gradient slices, then T image-gradient slices: the
    // threads of tavir_mt add into their own slice, folded into slice 0
    // (m_grad, m_gradimg) before serial code reads them; T is 1 in tavir
    const long T = CompUtility::GetNumNodes();
    Allocate(m_x, n3 + 2 * T * n3, "tavirreal", "m_x");
    m_grad = m_x.data() + n3;
    m_gradimg = m_x.data() + n3 + T * n3;
    Allocate(m_vx, n3, "tavirreal", "m_vx");
    Allocate(m_vx_prev, n3, "tavirreal", "m_vx_prev");
    Allocate(m_vx_new, n3, "tavirreal", "m_vx_new");
    std::vector<double>* perAtom[] = {&m_fric,   &m_ScalFacRanForce, &m_ScalFacDx, &m_ScalFacPreV, &m_ScalFacV,
                                      &m_charge, &m_mass,            &m_amass,     &m_weight};
    const char* names[] = {"m_fric",   "m_ScalFacRanForce", "m_ScalFacDx", "m_ScalFacPreV", "m_ScalFacV",
                           "m_charge", "m_mass",            "m_amass",     "m_weight"};
    for (int k = 0; k < 9; k++) Allocate(*perAtom[k], n, "tavirreal", names[k]);
    Allocate(m_ifixed, n, "int", "m_ifixed");
    Allocate(m_ichargec, n, "int", "m_ichargec");

    // the atom range of each process: even blocks until the first division
    const int P = CmpiUtility::IsParallel() ? CmpiUtility::GetNumNodes() : 1;
    Allocate(m_posStartsEnds, 6L * P, "tavirreal", "m_posStartsEnds");
    Allocate(m_iastarts, 2L * P, "int", "m_iastarts");
    m_iaends = m_iastarts.data() + P;
    for (int p = 0; p < P; p++) {
        if (P == 1) {
            m_iastarts[0] = 0;
            m_iaends[0] = n;
        } else {
            CmpiUtility::GetIstartIendI(n, &m_iastarts[(size_t)p], &m_iaends[p], p);
        }
    }
    if (kThreadedBuild) SetThreadRanges(n);
    if (P > 1) {
        m_exchange.Release();
        m_exchange.Allocate(P);
        m_exchange.SetPmeLists(&m_pme.m_lists, &m_pme.m_reached);
    }
    return true;
}

// tavir_mt: thread t owns the internal atoms [m_iastarts[t], m_iaends[t])
// by the block rule; the ranges stay until the next allocation.
void CmdCore::SetThreadRanges(int n)
{
    const int T = CompUtility::GetNumNodes();
    Allocate(m_iastarts, 2L * T, "int", "m_iastarts");
    m_iaends = m_iastarts.data() + T;
    for (int t = 0; t < T; t++) {
        CompUtility::GetIstartIendI(n, &m_iastarts[(size_t)t], &m_iaends[t], t);
        if (CsysUtility::m_mainargv.verbose >= 0)
            CsysUtility::logp("thread %3d takes from %9d to %9d total %9d atoms \n", t, m_iastarts[(size_t)t],
                              m_iaends[t], m_iaends[t] - m_iastarts[(size_t)t]);
    }
}

void CmdCore::Release()
{
    std::vector<double>* reals[] = {&m_xref1,  &m_xref2,      &m_x,         &m_xc,          &m_buffera,
                                    &m_xHeuristic, &m_xHeuristicPrev, &m_vx,     &m_vx_prev,   &m_vx_new,      &m_fric,
                                    &m_ScalFacRanForce, &m_ScalFacDx, &m_ScalFacPreV, &m_ScalFacV, &m_charge,
                                    &m_mass,   &m_amass,      &m_weight,    &m_posStartsEnds};
    for (std::vector<double>* v : reals) std::vector<double>().swap(*v);
    std::vector<int>* ints[] = {&m_ifixed,          &m_ichargec,          &m_listsR,          &m_listsNID,
                                &m_listsN,          &m_listsN2O,          &m_listsO2N,        &m_iastarts,
                                &m_ImgGroupsData};
    for (std::vector<int>* v : ints) std::vector<int>().swap(*v);
    std::vector<tmdcore_atomgroup_>().swap(m_ImgGroups);
    m_nImgGroups = m_nImgGroupsData = 0;
    m_exatommarkerO.reset();
    m_exatommarker.reset();
    m_exchange.Release();
    m_owngroups.clear();
    m_splitgroups.clear();
    m_splitknown = false;
    m_wrapunits.Forget();
    m_nmarkedatoms = 0;
    m_bexlists = m_bpmeexlists = m_bhidden = false;
    m_grad = m_gradimg = nullptr;
    m_iaends = nullptr;
    m_totmass = 0.0;
}

// ---------------------------------------------------------------- filling

bool CmdCore::InitSystem(CmdPSF* psf, const CdaZuro* ff, const CmdCtrlPara& cp)
{
    if (!psf) return false;
    // the integrators, the degrees of freedom and the setup file know an
    // atom as fixed (1) or free (0); a file may bring another flag (-1, a
    // lone pair of a CHARMM file)
    for (const CmdPSF_Atom& a : psf->m_atoms)
        if (a.m_imove != 0 && a.m_imove != 1) {
            CsysUtility::logpfs("** atom%s has the move flag %d, where 0 (free) or 1 (fixed) is due%s\n",
                                a.GetDesc(false).c_str(), a.m_imove,
                                a.m_imove == -1 ? " (-1 marks a lone pair, which is not supported)" : "");
            return false;
        }
    for (bool& b : m_bene) b = false;
    if (CsysUtility::m_mainargv.shm) CmpiUtility::CreateShareMem(6 * psf->GetAtomCount());
    Release();
    m_bbuilt = false;
    m_bneedupdate = true;
    if (psf->m_box.IsValid()) m_cell = psf->m_box;
    m_natoms = psf->GetAtomCount();
    m_atomids = AtomIdsOf(*psf);
    m_psfversion = psf->GetTopologyVersion();
    NewSerial();
    m_bref1 = psf->m_bRef1;
    m_bref2 = psf->m_bRef2;
    if (!AllocateMemBasic(m_natoms)) {
        CsysUtility::logpfs("No enough memory for mdCore\n");
        m_natoms = 0;
        return false;
    }
    CsysUtility::logp("Swapping coordinates to core memory\n");
    psf->CopyXYZMQWI2arrays(m_x.data(), m_mass.data(), m_charge.data(), m_weight.data(), m_ifixed.data(),
                            m_fric.data());
    CalcAMass();
    CountFixed();
    if (m_bref1) psf->CopyRef1toArray(m_xref1.data());
    if (m_bref2) psf->CopyRef2toArray(m_xref2.data());
    GenDefaultAtomIndexTransformList();
    for (int i = 0; i < m_natoms; i++) m_listsR[(size_t)i] = i;
    if (CmpiUtility::IsParallel()) {
        // every process makes the same permutation from the same seed
        CmdRandomMach r;
        r.Init(31415926);
        for (int pass = 0; pass < 10; pass++)
            for (int j = 0; j < m_natoms; j++) {
                int k = (int)(m_natoms * r.GenRanNum(cp.irandgs));
                if (k >= m_natoms) k--;
                std::swap(m_listsR[(size_t)j], m_listsR[(size_t)k]);
            }
    }
    m_totmass = GetTotalMass();
    m_netcharge = GetTotalCharge();
    UpdateImgGroups(psf);
    for (bool& w : m_bwarned) w = false;
    if (!m_bondterms.InitAndBuild(psf, ff)) return false;
    BuildBondGraph();
    m_termprint = TermPrint();
    if (!m_nonbondterms.InitAndBuild(psf, ff, m_charge.data(), m_ichargec.data(), NbPara(cp))) return false;
    UpdateRestrains(psf);
    UpdateReactionCoords(psf);
    if (cp.blambdyn) {
        m_lambdyn.m_bEnabled = true;
        m_lambdyn.Init(2);
        m_lambdyn.SetMass(cp.masslambda);
        m_lambdyn.SetFrictionFactor(cp.betalambda);
        // the Langevin coefficients are written for AKMA time
        m_lambdyn.InitGammas(cp.timestep * kAkmaPerPs, cp.reftlambda);
    }
    m_centergroup = psf->m_cegroup;
    // atoms without coordinates have no place yet (the build refuses them,
    // naming them as such): their bonds say nothing of the cell
    if (psf->GetUnassignedCoordsCount(nullptr) > 0) return true;
    // the molecules of a file that wraps atom by atom are whole from here
    // on, in the system too
    const int moved = MakeMoleculesWhole(psf);
    if (moved < 0) return false;
    if (moved > 0) CopyCoord2PSF(psf, false);
    return true;
}

void CmdCore::UpdateImgGroups(CmdPSF* psf)
{
    CsysUtility::logpf("Building bonds independent groups for imaging operation\n");
    // every atom is wrapped with a group: atoms added after the groups were
    // made (ions, appended water) would otherwise drift out of the cell
    psf->CompleteOwnImgGroups(true);
    SetImgGroups(psf->m_imggroups);
}

void CmdCore::SetImgGroups(const std::vector<CmdPSF_AtomGroup>& groups)
{
    long total = 0;
    for (const CmdPSF_AtomGroup& g : groups) total += g.size();
    m_nImgGroups = (int)groups.size();
    m_wrapunits.Forget();
    m_nImgGroupsData = (int)total;
    Allocate(m_ImgGroups, m_nImgGroups, "tmdcore_atomgroup", "m_ImgGroups");
    Allocate(m_ImgGroupsData, total, "int", "m_ImgGroupsData");
    long at = 0;
    for (int k = 0; k < m_nImgGroups; k++) {
        const CmdPSF_AtomGroup& g = groups[(size_t)k];
        int* dst = m_ImgGroupsData.data() + at;
        std::copy(g.m_atoms.begin(), g.m_atoms.end(), dst);
        m_ImgGroups[(size_t)k] = {g.size(), dst};
        at += g.size();
    }
    // the units a wrap moves, and those a division split, are found anew
    // from these (WrapUnits); the next evaluation wraps by them
    m_bneedupdate = true;
    SharedChanged(SHARED_IMGGROUPS);
}

void CmdCore::BuildBondGraph()
{
    const std::vector<tbonded_bond_>& bonds = m_bondterms.m_bonds;
    const int nb = std::min(m_bondterms.m_nbonds, (int)bonds.size());
    std::vector<int> ij;
    ij.reserve(2 * (size_t)std::max(nb, 0));
    for (int b = 0; b < nb; b++) {
        ij.push_back(bonds[(size_t)b].i);
        ij.push_back(bonds[(size_t)b].j);
    }
    m_bondgraph.Build(m_natoms, ij);
    m_wrapunits.Forget();
}

int CmdCore::MakeMoleculesWhole(const CmdPSF* psf)
{
    if (!m_cell.IsValid() || m_natoms < 1) return 0;
    const CmdBondGraph& g = m_bondgraph;
    const double h = m_cell.HalfMinBoxLength();
    const int* o2n = m_listsO2N.data();
    auto at = [&](int a) { return &m_x[3 * (size_t)o2n[a]]; };
    auto length2 = [&](int k) {
        const double* p = at(g.BondAtom(k, 0));
        const double* q = at(g.BondAtom(k, 1));
        return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
    };
    // each molecule with a bond that long once, placed from its first atom
    // (positions that are not numbers are the evaluation's to refuse)
    std::vector<char> seen;
    std::vector<int> molecule;
    std::vector<double> whole;
    CmdWholeOrder order;
    int nmoved = 0, nmolecules = 0;
    for (int k = 0; k < g.GetBondCount(); k++) {
        if (!(length2(k) >= h * h) || (!seen.empty() && seen[(size_t)g.BondAtom(k, 0)])) continue;
        if (seen.empty()) seen.assign((size_t)m_natoms, 0);
        molecule.assign(1, g.BondAtom(k, 0));
        seen[(size_t)molecule[0]] = 1;
        for (size_t q = 0; q < molecule.size(); q++)
            for (const int* w = g.NeighboursBegin(molecule[q]); w != g.NeighboursEnd(molecule[q]); ++w)
                if (!seen[(size_t)*w]) {
                    seen[(size_t)*w] = 1;
                    molecule.push_back(*w);
                }
        std::sort(molecule.begin(), molecule.end());
        order.Make(g, molecule);
        whole.resize(3 * molecule.size());
        CmdWholeOrder::Place(&order, molecule, m_x.data(), o2n, m_cell, whole.data(), nullptr);
        for (size_t j = 0; j < molecule.size(); j++) {
            double* p = at(molecule[j]);
            const double* w = &whole[3 * j];
            if (p[0] == w[0] && p[1] == w[1] && p[2] == w[2]) continue;
            std::copy(w, w + 3, p);
            nmoved++;
        }
        nmolecules++;
    }
    if (nmolecules == 0) return 0;
    CoordsChanged();
    m_bneedupdate = true;
    for (int k = 0; k < g.GetBondCount(); k++) {
        const double l = std::sqrt(length2(k));
        if (!(l >= h)) continue;
        auto name = [&](int a) {
            CmdString s;
            if (psf && a < psf->GetAtomCount())
                s.format("%d (%s)", a, psf->GetAtomDesc(a, false).trim().c_str());
            else
                s.format("%d", a);
            return s;
        };
        CsysUtility::logpfs("** the bond of atoms %s and %s is %.4g A long at its nearest image in the %s cell %g x %g "
                            "x %g A (%g, %g, %g degrees), not shorter than half its shortest width %.4g A: its "
                            "molecule cannot be made whole in a cell this small\n",
                            name(g.BondAtom(k, 0)).c_str(), name(g.BondAtom(k, 1)).c_str(), l,
                            m_cell.GetBoxType().c_str(), m_cell.GetA(), m_cell.GetB(), m_cell.GetC(),
                            m_cell.GetAlpha(), m_cell.GetBeta(), m_cell.GetGamma(), h);
        m_bbuilt = false;
        return -1;
    }
    CsysUtility::logpfs("* %d atoms of %d molecules split across the faces of the cell moved by cell vectors: the "
                        "molecules made whole along their bonds\n",
                        nmoved, nmolecules);
    return nmoved;
}

int CmdCore::UpdateRestrains(const CmdPSF* psf)
{
    m_restraints = psf->m_restraints;
    ListsChanged();
    return (int)m_restraints.size();
}

int CmdCore::UpdateReactionCoords(const CmdPSF* psf)
{
    m_reactcoords = psf->m_reactcoords;
    ListsChanged();
    return (int)m_reactcoords.size();
}

bool CmdCore::BuildMDSystem(const CmdPSF* psf, const CdaZuro* ff, const CmdCtrlPara& cp)
{
    (void)ff;
    // the start positions are corrected to the constraints
    CoordsChanged();
    m_bbuilt = false;
    if (m_trjout.close) m_trjout.close();
    if (m_mintrjout.close) m_mintrjout.close();
    m_curstep = m_stepstart = 0;
    m_bvelnew_initiated = false;
    m_nonbondterms.MarkVdwmemoptNeedRebuild();
    m_random.m_bminstd = cp.irandtype != 1;
    InitRandomSeed(cp.irandseed);
    if (!SetupNonbondCtrlPara(cp)) return false;
    if (cp.bshake && !SetupShake(psf, cp)) return false;
    InitCoupling(cp);
    InitPropFactors(cp);
    CmdTimerUtility::ResetAll(false);
    CalcNumDegreeFreedom();
    // the initial velocities are drawn for 1.25 tinit: equipartition soon
    // moves about half the excess into the potential energy
    if (m_natoms > 0) InitVelocity(cp, 1.25 * cp.tinit);
    // a parallel run: the current blocks with whole SHAKE groups; the
    // first step makes the real division
    if (CmpiUtility::IsParallel() && m_natoms > 0) {
        if (!MpiMakeDividing(cp, true, true)) return false;
        m_bdividing = true;
    }
    LogKernelForm();
    CsysUtility::logpf("#Tavir energy unit is kcal/Mol\n");
    if (m_natoms > 0) std::copy(m_x.begin(), m_x.begin() + 3L * m_natoms, m_xc.begin());
    // the start positions satisfy the constraints
    if (IsShakeEnabled()) DoShakeOld(true, false, false);
    GatherAtomArrays();
    m_bbuilt = m_natoms > 0;
    if (!m_bbuilt) {
        CsysUtility::logpfs("\nno atoms in the system\n");
        return false;
    }
    return true;
}

// the kernel form the evaluations run, once an engine build
void CmdCore::LogKernelForm()
{
    char forms[64];
    nbk_cpu_form_names(forms, (int)sizeof forms);
    CsysUtility::logpf("#Tavir kernel form: %s (this processor runs %s)\n", nbk_form_name(nbk_form()), forms);
}

// The system's SHAKE pairs and the run-control settings into m_shake.
bool CmdCore::SetupShake(const CmdPSF* psf, const CmdCtrlPara& cp)
{
    CmdTimerUtility::start("initShake");
    m_shake.SetControl(cp.shaketol, cp.shakemaxite, cp.shakescale);
    CsysUtility::logpf("setup SHAKE\n");
    const bool ok = psf && psf->GetAtomCount() > 0 && m_natoms > 0;
    if (ok)
        m_shake.Init0(&psf->m_shakepairs, m_natoms);
    else
        CsysUtility::logpfs("\nno atoms in the system\n");
    CmdTimerUtility::stop("initShake");
    return ok;
}

// -------------------------------------------------- small queries and moves

void CmdCore::CalcDensity()
{
    if (m_ene[ENE_VOLUME] > 1e-10) m_ene[ENE_DENSITY] = m_totmass / (m_ene[ENE_VOLUME] * 0.602214199);
}

int CmdCore::CalcNumDegreeFreedomFull() const
{
    int n = 3 * (m_natoms - m_nfixed);
    for (bool f : m_bfreeTR) n -= f ? 0 : 1;
    return n < 0 ? 1 : n;
}

void CmdCore::MoveCenter2Point(const double p[3])
{
    m_atoms.Shift(p);
    CoordsChanged();
    m_bneedupdate = true;
}

bool CmdCore::ResetStartStep()
{
    if (m_curstep > 0.001) m_bvelnew_initiated = true;
    m_stepstart += m_curstep;
    m_curstep = 0;
    return true;
}

void CmdCore::InitRandomSeed(int seed)
{
    CsysUtility::logpf(" initial random seed: %d\n", seed);
    m_random.Init(seed);
}

