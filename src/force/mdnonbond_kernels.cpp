// CmdCore_NonBondTerms: the kernels the energy evaluation calls - the pair
// kernels over the cluster lists (analytic or tabulated), the 1-4 pairs and
// the Ewald correction of the excluded pairs - and the ownership helpers of
// a parallel run.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/predef.h"
#include "force/mdimageatoms.h"
#include "force/mdnbmath.h"
#include "force/mdnonbond.h"
#include "numeric/mdcrystalunit.h"
#include "threads/omputility.h"

bool CmdCore_NonBondTerms::ReportSamePosition(const tmdcore_nbatoms_& at, int a, int b, const char* what) const
{
    const int ta = at.n2o ? at.n2o[a] : a, tb = at.n2o ? at.n2o[b] : b;
    CsysUtility::logpfs("** atoms %d and %d%s sit at one position (%g, %g, %g): their nonbonded energy is not "
                        "defined\n",
                        ta + 1, tb + 1, what, at.x[3 * b], at.x[3 * b + 1], at.x[3 * b + 2]);
    return false;
}

// ------------------------------------------------------------ pair kernels

// Slot gradients into the engine's arrays, the kernel's per-thread slices of
// them (`slices` of NumSlots() values each) added first, slot by slot in
// slice order, by the thread that files the slot: one pass over the slices
// and no fold of its own.  A primary slot holds its atom alone, so the
// primary part runs over the team without conflicts; the image slots of one
// atom may be many, so thread t files its block of them into its own slice
// of gradimg (folded by the engine) and keeps its own virial sums, added in
// thread order.
void CmdCore_NonBondTerms::FoldGradients(const tmdcore_nbatoms_& at, double* virial9, int slices)
{
    const int ns = NumSlots(), nprim = NBK_JSIZE * m_nprimclusters;
    const int T = at.gradslice > 0 ? CompUtility::m_nthrds : 1;
    double* wth = TeamSums(9 * T);
    std::fill(wth, wth + 9 * T, 0.0);
    const double* sgx = m_sgx.data();
    const double* sgy = m_sgy.data();
    const double* sgz = m_sgz.data();
    // slot s's gradient, its slices added in order
    auto slot = [&](int s, double* g) {
        g[0] = sgx[s];
        g[1] = sgy[s];
        g[2] = sgz[s];
        for (int k = 1; k < slices; k++) {
            const size_t o = (size_t)k * (size_t)ns + (size_t)s;
            g[0] += sgx[o];
            g[1] += sgy[o];
            g[2] += sgz[o];
        }
    };
    TeamTasks(T, [&](int t) {
        int plo = 0, phi = nprim;
        if (T > 1) CompUtility::GetIstartIend(nprim, &plo, &phi);
        for (int s = plo; s < phi; s++) {
            const int a = m_slotatom[(size_t)s];
            if (a < 0) continue;
            double g[3];
            slot(s, g);
            at.grad[3 * a] += g[0];
            at.grad[3 * a + 1] += g[1];
            at.grad[3 * a + 2] += g[2];
        }
        // what acts on an image is filed under its atom; its virial, -P (x) g,
        // goes straight into the accumulator
        double* gi = at.gradimg + at.gradslice * t;
        double* w = &wth[9 * (size_t)t];
        int lo = nprim, hi = ns;
        if (T > 1) CompUtility::GetIstartIend(ns - nprim, &lo, &hi), lo += nprim, hi += nprim;
        for (int s = lo; s < hi; s++) {
            const int a = m_slotatom[(size_t)s];
            if (a < 0) continue;
            double g[3];
            slot(s, g);
            const double P[3] = {m_sx[(size_t)s], m_sy[(size_t)s], m_sz[(size_t)s]};
            for (int d = 0; d < 3; d++) gi[3 * a + d] += g[d];
            if (!virial9) continue;
            for (int c = 0; c < 3; c++)
                for (int d = 0; d < 3; d++) w[3 * c + d] -= P[c] * g[d];
        }
    });
    if (!virial9) return;
    for (int t = 0; t < T; t++)
        for (int k = 0; k < 9; k++) virial9[k] += wth[9 * (size_t)t + (size_t)k];
}

// Thread t takes a run of i-halves holding about 1/T of the kernel's cost
// (the halves differ much in length and in kind; see PairCost) and adds into slice t of the slot
// gradients; FoldGradients adds the slices in thread order and the energies
// are added in thread order, so a thread count gives the same result at
// every call.
void CmdCore_NonBondTerms::RunKernelTeam(tnbkview_ v, tnbkout_* out)
{
    const int T = CompUtility::m_nthrds;
    const size_t ns = (size_t)NumSlots();
    if (m_kbound.size() < (size_t)T + 1) m_kbound.resize((size_t)T + 1);
    if (m_kouts.size() < (size_t)T) m_kouts.resize((size_t)T);
    int* bound = m_kbound.data();
    KernelBlocks(v.half_begin, v.half_end, T, bound);
    tnbkout_* outs = m_kouts.data();
    std::fill(outs, outs + T, tnbkout_{0.0, 0.0, -1, -1});
    double* gx = m_sgx.data();
    double* gy = m_sgy.data();
    double* gz = m_sgz.data();
    TeamRun([&](int t) {
        SetZero(gx + ns * t, (int)ns);
        SetZero(gy + ns * t, (int)ns);
        SetZero(gz + ns * t, (int)ns);
        tnbkview_ w = v;
        w.half_begin = bound[(size_t)t];
        w.half_end = bound[(size_t)t + 1];
        w.gx = gx + ns * t;
        w.gy = gy + ns * t;
        w.gz = gz + ns * t;
        nbkernel_run(&w, &outs[(size_t)t]);
    });
    // the slices are added where the slots are filed (FoldGradients)
    for (int t = 0; t < T; t++) {
        const tnbkout_& o = outs[(size_t)t];
        out->eelec += o.eelec;
        out->evdw += o.evdw;
        // the first thread's pair at one position
        if (out->bad_i < 0 && o.bad_i >= 0) out->bad_i = o.bad_i, out->bad_j = o.bad_j;
    }
}

// The kernel's record for one evaluation of the lists.
tnbkview_ CmdCore_NonBondTerms::KernelView(int mode, PairSet set, const tmdcore_nbpara_& p)
{
    nbmath::SwitchConst sw;
    sw.Set(p.swcutoff, p.nbcutoff);
    tnbkview_ v = {};
    v.mode = mode;
    v.half_begin = set == kImagePairs ? m_nprimhalves : 0;
    v.half_end = (p.bskipnbimg || set == kPrimaryPairs) ? m_nprimhalves : 2 * m_nclusters;
    v.istart = m_istart.data();
    v.pairs = m_cpairs.data();
    v.x = m_sx.data();
    v.y = m_sy.data();
    v.z = m_sz.data();
    v.q = m_sq.data();
    v.type = m_stype.data();
    v.cls = m_scls.data();
    v.hbox = m_hbox.data();
    v.jbox = m_jbox.data();
    v.gx = m_sgx.data();
    v.gy = m_sgy.data();
    v.gz = m_sgz.data();
    const double roff2 = p.nbcutoff * p.nbcutoff;
    v.rcut2 = mode == NBK_ANALYTIC ? roff2 : roff2 - MACEPSILONd;
    v.boxcut2 = roff2;
    v.coulomb = p.bskipelec ? 0.0 : nbmath::kCoulomb / p.eps;
    v.vdwscale = p.bskipvdw ? 0.0 : 1.0;
    v.energy = p.benergy ? 1 : 0;
    // distance 0 has no energy; the pairs of the tables' cleared intervals
    // take the exact form (a half that holds one is looked for by its
    // nearest pair, below a bound a little above the intervals' end)
    const double h = m_tablj.GetSpacing();
    v.uexact = mode == NBK_ANALYTIC ? 0.0 : (double)kExactIntervals;
    v.r2near = mode == NBK_ANALYTIC ? DBL_MIN : kExactIntervals * h * (1.0 + 1e-12);
    v.ntypes = m_nvdwtypes;
    v.ljstride = LjStride();
    v.ljA = m_ljA.data();
    v.ljB = m_ljB.data();
    v.elec = (p.itypeele == 0 || p.itypeele == 1) ? p.itypeele : 2;
    v.kappa = p.kapa;
    v.soft = p.nbsoft > 0.001 ? p.nbsoft : 0.0;
    v.ron2 = sw.ron2;
    v.k3 = sw.k3;
    v.k6 = sw.k6;
    v.c3 = sw.c3;
    v.c6 = sw.c6;
    v.roffm3 = sw.roffm3;
    v.roffm6 = sw.roffm6;
    v.iroff = 1.0 / p.nbcutoff;
    v.iroff2 = v.iroff * v.iroff;
    if (mode != NBK_ANALYTIC) {
        v.hinv = 1.0 / h;
        CnumCubicSpline1D::SlopeFactors(h, &v.twooverh, &v.slope2, &v.slope3);
        v.ntab = m_tablj.GetIntervals();
        v.ljtab = m_tablj.GetData();
        v.ljrow = m_ljrow.data();
        v.eltab = m_tabelec.GetData();
        v.ncls = m_nclasses;
        v.clsstride = ClsStride();
        v.solvtab = m_tabsolv.GetData();
        v.solvrow = m_solvrow.data();
        v.ljslope = m_tablj.GetSlopes();
        v.lj12tab = m_tabljshape.GetData();
        v.lj6tab = v.lj12tab + m_tabljshape.GetNdatai();
        v.lj12slope = m_tabljshape.GetSlopes();
        v.lj6slope = v.lj12slope + m_tabljshape.GetSlopeNdatai();
        v.elslope = m_tabelec.GetSlopes();
        v.solvslope = m_tabsolv.GetSlopes();
        v.ljrow3 = m_ljrow3.data();
        v.solvrow3 = m_solvrow3.data();
        if (mode == NBK_TAB4) {
            v.nslots = NumSlots();
            v.clsrow = m_sclsrow.data();
            v.clsrow3 = m_sclsrow3.data();
        }
    }
    return v;
}

void CmdCore_NonBondTerms::FillClassRows()
{
    const size_t ns = (size_t)NumSlots(), nc = (size_t)m_nclasses;
    const int cs = ClsStride();
    FitSize(m_sclsrow, nc * ns);
    FitSize(m_sclsrow3, nc * ns);
    TeamFor(m_nclusters, [&](int c0, int c1) {
        for (size_t c = 0; c < nc; c++)
            for (size_t s = NBK_JSIZE * (size_t)c0; s < NBK_JSIZE * (size_t)c1; s++) {
                const size_t e = c * cs + (size_t)std::max(m_scls[s], 0);
                m_sclsrow[c * ns + s] = m_solvrow[e];
                m_sclsrow3[c * ns + s] = m_solvrow3[e];
            }
    });
    m_sclsrowstale = false;
}

bool CmdCore_NonBondTerms::RunPairKernel(int mode, PairSet set, const tmdcore_nbatoms_& at,
                                         const tmdcore_nbpara_& p, double* eElec, double* eVdw, double* virial9)
{
    *eElec = *eVdw = 0.0;
    if (!CheckCutoffs(p, "nonbonded pairs")) return false;
    if (m_istart.empty() || m_ncpairs == 0) return true;
    EnsureSwitchConstants(p);
    // optimisation classes hold electrostatics and LJ together: with one of
    // them skipped the pairs go the plain table way
    if (mode == NBK_TAB4 && (p.bskipelec || p.bskipvdw || m_nclasses == 0)) mode = NBK_TAB3;
    if (mode != NBK_ANALYTIC && !EnsureTables(p, mode == NBK_TAB4)) return false;
    if (mode == NBK_TAB4 && m_sclsrowstale) FillClassRows();
    RefreshPositions(at);
    // the slot gradients: one slice per thread of the team, or one
    const int slices = at.gradslice > 0 && CompUtility::m_nthrds > 1 ? CompUtility::m_nthrds : 1;
    const size_t ns = (size_t)NumSlots();
    for (auto* g : {&m_sgx, &m_sgy, &m_sgz})
        if (g->size() < ns * slices) FitSize(*g, ns * slices);
    m_listcut2 = 0.0;  // the slots hold positions of now, not of the build
    const tnbkview_ v = KernelView(mode, set, p);
    tnbkout_ out = {0.0, 0.0, -1, -1};
    if (slices > 1) {
        RunKernelTeam(v, &out);
    } else {
        for (auto* g : {&m_sgx, &m_sgy, &m_sgz}) std::fill(g->begin(), g->begin() + ns, 0.0);
        nbkernel_run(&v, &out);
    }
    if (out.bad_i >= 0) {
        const bool img = m_slotimage[(size_t)out.bad_i] >= 0;
        return ReportSamePosition(at, m_slotatom[(size_t)out.bad_i], m_slotatom[(size_t)out.bad_j],
                                  img ? " (through a periodic image of the first)" : "");
    }
    FoldGradients(at, p.benergy ? virial9 : nullptr, slices);
    *eElec = out.eelec;
    *eVdw = out.evdw;
    return true;
}

bool CmdCore_NonBondTerms::ElecPairSum(const tmdcore_nbpara_& p, bool tables, bool classes, double qi, int n,
                                       const double* q, const double* r2, double* e)
{
    *e = 0.0;
    if (!CheckCutoffs(p, "nonbonded pairs")) return false;
    EnsureSwitchConstants(p);
    // the tables as RunPairKernel keeps them
    if (p.bskipelec || p.bskipvdw || m_nclasses == 0) classes = false;
    const int mode = tables ? (classes ? NBK_TAB4 : NBK_TAB3) : NBK_ANALYTIC;
    if (tables && !EnsureTables(p, classes)) return false;
    const tnbkview_ v = KernelView(mode, kAllPairs, p);
    double s = 0.0;
    for (int k = 0; k < n; k++) s += nbk_elec_pair(&v, v.coulomb * qi * q[k], r2[k]);
    *e = s;
    return true;
}

bool CmdCore_NonBondTerms::CalcForce_nbonds_all(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p,
                                                double* eElec, double* eVdw, double* virial9)
{
    return RunPairKernel(NBK_ANALYTIC, kAllPairs, at, p, eElec, eVdw, virial9);
}

bool CmdCore_NonBondTerms::CalcForce_nbonds_all_T3(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p,
                                                   double* eElec, double* eVdw, double* virial9)
{
    return RunPairKernel(NBK_TAB3, kAllPairs, at, p, eElec, eVdw, virial9);
}

bool CmdCore_NonBondTerms::CalcForce_nbonds_all_T4(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p,
                                                   double* eElec, double* eVdw, double* virial9)
{
    return RunPairKernel(NBK_TAB4, kAllPairs, at, p, eElec, eVdw, virial9);
}

bool CmdCore_NonBondTerms::CalcForce_nbonds(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                                            double* eVdw)
{
    return RunPairKernel(NBK_ANALYTIC, kPrimaryPairs, at, p, eElec, eVdw, nullptr);
}

bool CmdCore_NonBondTerms::CalcForce_nbonds_T4(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                                               double* eVdw)
{
    return RunPairKernel(NBK_TAB4, kPrimaryPairs, at, p, eElec, eVdw, nullptr);
}

bool CmdCore_NonBondTerms::CalcForce_nbondsImg(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                                               double* eVdw, double* virial9)
{
    return RunPairKernel(NBK_ANALYTIC, kImagePairs, at, p, eElec, eVdw, virial9);
}

bool CmdCore_NonBondTerms::CalcForce_nbondsImg_T3(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p,
                                                  double* eElec, double* eVdw, double* virial9)
{
    return RunPairKernel(NBK_TAB3, kImagePairs, at, p, eElec, eVdw, virial9);
}

bool CmdCore_NonBondTerms::CalcForce_nbondsImg_T4(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p,
                                                  double* eElec, double* eVdw, double* virial9)
{
    return RunPairKernel(NBK_TAB4, kImagePairs, at, p, eElec, eVdw, virial9);
}

// ------------------------------------------------------------------- 1-4

bool CmdCore_NonBondTerms::CalcForce_nbond14s(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                                              double* eVdw)
{
    *eElec = *eVdw = 0.0;
    if (m_nnonb14s < 1) return true;
    if (!CheckCutoffs(p, "1-4 pairs")) return false;
    nbmath::SwitchConst sw;
    sw.Set(p.swcutoff, p.nbcutoff);
    const double C14 = p.bskipelec ? 0.0 : nbmath::kCoulomb * p.nb14fact / p.eps;
    const double vs = p.bskipvdw ? 0.0 : 1.0, roff2 = p.nbcutoff * p.nbcutoff;
    const double soft = p.nbsoft > 0.001 ? p.nbsoft : 0.0;
    const int kind = (p.itypeele == 0 || p.itypeele == 1) ? p.itypeele : 2;
    const bool par = CmpiUtility::IsParallel() && !m_icnonb14s.empty();
    // first pass: a pair at one position makes the whole term fail
    for (int k = 0; k < m_nnonb14s; k++) {
        const tmdcore_nonb14& r = m_nonb14s[(size_t)k];
        if (par && !m_icnonb14s[(size_t)k]) continue;
        const int i = at.o2n ? at.o2n[r.i] : r.i, j = at.o2n ? at.o2n[r.j] : r.j;
        const double* xi = at.x + 3 * i;
        const double* xj = at.x + 3 * j;
        if (xi[0] == xj[0] && xi[1] == xj[1] && xi[2] == xj[2] && soft == 0.0)
            return ReportSamePosition(at, i, j, " (a 1-4 pair)");
    }
    // thread t: block t of the pairs into its own gradient slice; the
    // energies of the threads added in thread order
    const int T = at.gradslice > 0 ? CompUtility::m_nthrds : 1;
    double* eth = TeamSums(2 * T);
    TeamTasks(T, [&](int t) {
        int lo = 0, hi = m_nnonb14s;
        if (T > 1) CompUtility::GetIstartIend(m_nnonb14s, &lo, &hi);
        double* g = at.grad + at.gradslice * t;
        double el = 0.0, lj = 0.0;
        for (int k = lo; k < hi; k++) {
            const tmdcore_nonb14& r = m_nonb14s[(size_t)k];
            if (par && !m_icnonb14s[(size_t)k]) continue;
            const int i = at.o2n ? at.o2n[r.i] : r.i, j = at.o2n ? at.o2n[r.j] : r.j;
            if (at.ifixed && at.ifixed[i] == 1 && at.ifixed[j] == 1) continue;
            const double d[3] = {at.x[3 * j] - at.x[3 * i], at.x[3 * j + 1] - at.x[3 * i + 1],
                                 at.x[3 * j + 2] - at.x[3 * i + 2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (!(r2 < roff2)) continue;
            const double a = std::max(std::sqrt(r2), soft);
            const tmdcore_type_vdwp14_& tp = m_types_vdwp14[(size_t)r.itype];
            double Gl, Ge;
            lj += vs * nbmath::LJSwitch(sw, tp.a, tp.b, tp.a * sw.k6, tp.b * sw.k3, a, r2, &Gl);
            el += nbmath::Elec(kind, C14 * at.charge[i] * at.charge[j], a, r2, p.nbcutoff, p.kapa, &Ge);
            const double G = vs * Gl + Ge;
            for (int c = 0; c < 3; c++) {
                g[3 * j + c] += G * d[c];
                g[3 * i + c] -= G * d[c];
            }
        }
        eth[2 * t] = el;
        eth[2 * t + 1] = lj;
    });
    double el = 0.0, lj = 0.0;
    for (int t = 0; t < T; t++) {
        el += eth[2 * t];
        lj += eth[2 * t + 1];
    }
    *eElec = el;
    *eVdw = lj;
    return true;
}

// ------------------------------------------------ Ewald exclusion correction

namespace {

// erf(kappa r)/r of an excluded pair and G = (d/dr of it)/r; below 1e-6 A
// the finite limits (two excluded atoms at one position are no error here:
// the correction stays finite and its gradient vanishes)
inline double erfOverR(double r2, double kappa, double* G)
{
    if (r2 < 1e-12) {
        *G = -4.0 * kappa * kappa * kappa / (3.0 * std::sqrt(mdconst::kPi));
        return kappa * nbmath::ErfSmallPoly(-1.0);
    }
    const double r = std::sqrt(r2), x = kappa * r, f = nbmath::Erf(x) / r;
    *G = (nbmath::kTwoOverSqrtPi * kappa * std::exp(-x * x) - f) / r2;
    return f;
}

}  // namespace

// Shared by both forms: table(s, G) gives erf(kappa r)/r and G from the
// table below its end, or returns false for the analytic form.
// The atoms [lo, hi) of the range, gradients into g.
template <class Tab>
static double ewexclRange(const CmdCore_NonBondTerms& nb, const tmdcore_nbatoms_& at, double* grad, int lo, int hi,
                          double C, double kappa, Tab table)
{
    double sum = 0.0;
    for (int i = lo; i < hi; i++) {
        const int ta = at.n2o ? at.n2o[i] : i;
        if (ta < 0 || ta >= (int)nb.m_ewexcl.size()) continue;
        const tmdcore_ewexcl& sl = nb.m_ewexcl[(size_t)ta];
        double gi[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < sl.count; k++) {
            const int tb = nb.m_ewexcldata[(size_t)(sl.start + k)];
            const int j = at.o2n ? at.o2n[tb] : tb;
            const double d[3] = {at.x[3 * j] - at.x[3 * i], at.x[3 * j + 1] - at.x[3 * i + 1],
                                 at.x[3 * j + 2] - at.x[3 * i + 2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double m = C * at.charge[i] * at.charge[j];
            double G, f;
            if (!table(r2, &f, &G)) f = erfOverR(r2, kappa, &G);
            sum -= m * f;
            for (int c = 0; c < 3; c++) {
                grad[3 * j + c] -= m * G * d[c];
                gi[c] += m * G * d[c];
            }
        }
        for (int c = 0; c < 3; c++) grad[3 * i + c] += gi[c];
    }
    return sum;
}

// Shared by both forms: table(s, G) gives erf(kappa r)/r and G from the
// table below its end, or returns false for the analytic form.  Thread t
// takes block t of the atom range and its own gradient slice; the sums are
// added in thread order.
template <class Tab>
static double ewexclSum(const CmdCore_NonBondTerms& nb, const tmdcore_nbatoms_& at, double C, double kappa, Tab table)
{
    int lo, hi;
    NbOwnRange(at, &lo, &hi);
    const int T = at.gradslice > 0 ? CompUtility::m_nthrds : 1;
    if (T < 2) return ewexclRange(nb, at, at.grad, lo, hi, C, kappa, table);
    double* sth = nb.TeamSums(T);
    TeamRun([&](int t) {
        int a, b;
        CompUtility::GetIstartIend(hi > lo ? hi - lo : 0, &a, &b);
        sth[t] = ewexclRange(nb, at, at.grad + at.gradslice * t, lo + a, lo + b, C, kappa, table);
    });
    double sum = 0.0;
    for (int t = 0; t < T; t++) sum += sth[t];
    return sum;
}

bool CmdCore_NonBondTerms::CalcForce_ewexcls(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* e)
{
    *e = 0.0;
    if (m_newexcldata < 1) return true;
    if (!(p.kapa > 0.0) || !(p.eps > 0.0)) return CheckCutoffs(p, "Ewald exclusions");
    *e = ewexclSum(*this, at, nbmath::kCoulomb / p.eps, p.kapa, [](double, double*, double*) { return false; });
    return true;
}

bool CmdCore_NonBondTerms::CalcForce_ewexcls_T3(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* e)
{
    *e = 0.0;
    if (m_newexcldata < 1) return true;
    if (!(p.kapa > 0.0) || !(p.eps > 0.0)) return CheckCutoffs(p, "Ewald exclusions");
    if (!EnsureExclTable(p)) return false;
    const CnumCubicSpline1D& tab = m_tabelecex;
    // the first interval interpolates from a knot at r = 0, where the
    // derivative of erf(kappa r)/r cannot be formed: its pairs (below 0.28 A
    // at 100 points per A) take the exact form, as do those beyond the end
    const double end = tab.GetEnd(), first = tab.GetSpacing();
    *e = ewexclSum(*this, at, nbmath::kCoulomb / p.eps, p.kapa, [&tab, end, first](double r2, double* f, double* G) {
        if (!(r2 < end) || r2 < first) return false;
        *f = tab.Eval(0, r2, G);
        return true;
    });
    return true;
}

// ------------------------------------------------------------- ownership

void CmdCore_NonBondTerms::buildforce_ic(const int* o2n, int lo, int hi)
{
    if (m_icnonb14s.size() < (size_t)m_nnonb14s) m_icnonb14s.assign((size_t)(m_nnonb14s / 4 * 4 + 4), 0);
    std::fill(m_icnonb14s.begin(), m_icnonb14s.end(), 0);
    for (int k = 0; k < m_nnonb14s; k++) {
        const tmdcore_nonb14& r = m_nonb14s[(size_t)k];
        const int m = std::min(o2n ? o2n[r.i] : r.i, o2n ? o2n[r.j] : r.j);
        m_icnonb14s[(size_t)k] = (lo <= m && m < hi) ? 1 : 0;
    }
}

void CmdCore_NonBondTerms::GatherExtAtomLists_1(bool* need, int lo, int hi, const int* n2o, const int* o2n,
                                                int itypeele) const
{
    auto mark = [&](int q) {
        if (q < lo || q >= hi) need[q] = true;
    };
    if (itypeele == 0)
        for (int i = lo; i < hi; i++) {
            const int ta = n2o ? n2o[i] : i;
            if (ta < 0 || ta >= (int)m_ewexcl.size()) continue;
            const tmdcore_ewexcl& sl = m_ewexcl[(size_t)ta];
            for (int k = 0; k < sl.count; k++) {
                const int tb = m_ewexcldata[(size_t)(sl.start + k)];
                mark(o2n ? o2n[tb] : tb);
            }
        }
    for (int k = 0; k < m_nnonb14s && k < (int)m_icnonb14s.size(); k++) {
        if (!m_icnonb14s[(size_t)k]) continue;
        const tmdcore_nonb14& r = m_nonb14s[(size_t)k];
        mark(o2n ? o2n[r.i] : r.i);
        mark(o2n ? o2n[r.j] : r.j);
    }
}

// Both atoms of every pair the lists of halves [h0, h1) evaluate here, when
// they lie outside [lo, hi): the rows of the half and the columns of the
// cluster that the pair mask keeps (an image slot names its atom).
void CmdCore_NonBondTerms::MarkListedPairAtoms(bool* need, int lo, int hi, int h0, int h1) const
{
    auto mark = [&](int a) {
        if (a >= 0 && (a < lo || a >= hi)) need[a] = true;
    };
    if (m_blistedmarks && m_listcut2 > 0.0 && h0 < h1) {
        // the rows and lanes the build noted (halves [h0, h1) all primary
        // or all image)
        for (int h = h0; h < h1; h++)
            for (int r = 0; r < 4; r++)
                if (m_listedrows[(size_t)h] >> r & 1u) mark(m_slotatom[(size_t)(NBK_ISIZE * h + r)]);
        const size_t kind = h0 < m_nprimhalves ? 0 : 1;
        for (int j = 0; j < m_nclusters; j++)
            if (const unsigned lanes = m_listedlanes[2 * (size_t)j + kind])
                for (int l = 0; l < 8; l++)
                    if (lanes >> l & 1u) mark(m_slotatom[(size_t)(NBK_JSIZE * j + l)]);
        return;
    }
    std::vector<int> js;
    std::vector<uint32_t> near;
    for (int h = h0; h < h1 && h + 1 < (int)m_istart.size(); h++) {
        uint32_t rows = 0;
        const int e0 = m_istart[(size_t)h], ne = m_istart[(size_t)(h + 1)] - e0;
        js.resize((size_t)ne);
        near.resize((size_t)ne);
        for (int k = 0; k < ne; k++) js[(size_t)k] = m_cpairs[(size_t)(e0 + k)].j;
        if (m_listcut2 > 0.0)
            nbk_rangebits(m_sx.data(), m_sy.data(), m_sz.data(), NBK_ISIZE * h, js.data(), ne, m_listcut2, near.data());
        else
            std::fill(near.begin(), near.end(), 0xFFFFFFFFu);
        for (int e = e0; e < e0 + ne; e++) {
            const uint32_t mask = m_cpairs[(size_t)e].mask & near[(size_t)(e - e0)];
            uint32_t cols = 0;
            for (int r = 0; r < 4; r++) {
                const uint32_t row = (mask >> (NBK_JSIZE * r)) & 0xffu;
                if (row) rows |= 1u << r;
                cols |= row;
            }
            for (int l = 0; l < 8; l++)
                if (cols >> l & 1u) mark(m_slotatom[(size_t)(NBK_JSIZE * m_cpairs[(size_t)e].j + l)]);
        }
        for (int r = 0; r < 4; r++)
            if (rows >> r & 1u) mark(m_slotatom[(size_t)(NBK_ISIZE * h + r)]);
    }
}

void CmdCore_NonBondTerms::GatherExtAtomLists_2(bool* need, int lo, int hi) const
{
    MarkListedPairAtoms(need, lo, hi, 0, m_nprimhalves);
}

void CmdCore_NonBondTerms::GatherExtAtomLists_3(bool* need, int lo, int hi) const
{
    MarkListedPairAtoms(need, lo, hi, m_nprimhalves, 2 * m_nclusters);
}
