// CmdCore_NonBondTerms: the engine's nonbonded state and kernels.
//
//   * parameter tables (built from the molecular system and the force field,
//     or read from the setup file): a van der Waals type per atom, the
//     Lennard-Jones pair table over those types with NBFIX overrides, the
//     1-4 pairs with their own table, the Ewald exclusion lists (1-2, 1-3
//     partners) and the exclusion table (1-2, 1-3, 1-4 partners), the
//     optimisation classes and the spline tables;
//   * pair lists, rebuilt at each list update: the atoms of this process and
//     the image atoms of the cell, in clusters of 8 in space, with the
//     cluster pairs that lie within the list cutoff;
//   * kernels: nonbonded pairs (analytic, or from spline tables with or
//     without optimisation classes), 1-4 pairs, the Ewald exclusion
//     correction.
//
// Index spaces: per-atom arrays that follow the engine's coordinates
// (m_atomsvdwt, m_atomstabt, the pair lists) are in its internal order; the
// exclusion structures and the 1-4 pairs hold topology indices and are mapped
// through the engine's index lists n2o (internal to topology) and o2n.
//
// Energies kcal/mol; distances A; gradients dE/dx in kcal/mol/A, added to
// the engine's arrays; the virial accumulator holds -sum x (x) g, row-major
// (component c of a position times component d of a gradient at 3c + d).
#ifndef TAVIR_MDNONBOND_H
#define TAVIR_MDNONBOND_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/mdalignedvector.h"
#include "force/mdnbkernel.h"
#include "force/numspline1d.h"
#include "numeric/mdcore_termrecords.h"
#include "numeric/mdcubicgrids.h"

class CdaZuro;
class CmdPSF;
class CmdCrystalUnit;
class CmdCore_ImageAtoms;

// one slot {start, count} of a per-atom list
struct tmdcore_nbondtable {
    int start;
    int count;
};
// a 1-4 pair: topology indices i < j and its parameter record
struct tmdcore_nonb14 {
    int i, j;
    int itype;
};
struct tmdcore_ewexcl {
    int start;
    int count;
};
struct tmdcore_bondtable {
    int start;
    int count;
};

// The run-control values the nonbonded code reads (the engine copies them
// from its run-control parameters at each call).
struct tmdcore_nbpara_ {
    double nbcutoff = 10.0;    // r_off, A
    double swcutoff = 8.0;     // r_on, start of the van der Waals switching, A
    double nblcutoff = 14.0;   // pair-list cutoff, A
    double eps = 1.0;          // dielectric constant
    double nb14fact = 1.0;     // scale of the 1-4 electrostatics
    double kapa = 0.34;        // Ewald splitting parameter, 1/A
    double nbsoft = 0.0;       // soft minimum distance, A; in force above 0.001
    int itypeele = 1;          // 0 Ewald real space, 1 shifted Coulomb, other: none
    int itabnppan = 100;       // table intervals per A
    int nnbopt = 5;            // optimisation classes asked for
    bool btablook = true;      // tables (classes are formed only with them)
    bool bnbopt = true;        // optimisation classes
    bool bskipelec = false;    // no electrostatics in the pair and 1-4 kernels
    bool bskipvdw = false;     // no van der Waals in the pair and 1-4 kernels
    bool bskipnbimg = false;   // no image pairs
    bool benergy = true;       // false: the pair kernels give gradients only (energies 0, no virial)
};

// The engine arrays the nonbonded code works on, in its internal order.
struct tmdcore_nbatoms_;
// [lo, hi): the own atoms of at (every atom when no range is set on one process)
void NbOwnRange(const tmdcore_nbatoms_& at, int* lo, int* hi);
struct tmdcore_nbatoms_ {
    int natoms = 0;
    const double* x = nullptr;        // 3 per atom, A
    double* grad = nullptr;           // 3 per atom, dE/dx, added to
    double* gradimg = nullptr;        // 3 per atom: what acts on the atom's images
    const double* charge = nullptr;   // e
    const int* ifixed = nullptr;      // 1 = fixed atom; null: none fixed
    const int* n2o = nullptr;         // internal -> topology; null: identity
    const int* o2n = nullptr;         // topology -> internal; null: identity
    int first = 0, end = 0;           // this process's atoms [first, end)
    // parallel run: the atoms of other processes within reach, listed with
    // the own atoms.  The pair rule: a pair of an own atom and a ghost is
    // evaluated here when the ghost belongs to a process of higher rank
    // (its index lies at or above end); an image pair (an image of an own
    // atom with any atom) always.  [first, end) is then taken exactly (it
    // may be empty).
    bool shared = false;
    const int* ghosts = nullptr;
    int nghosts = 0;
    const CmdCrystalUnit* cell = nullptr;        // null or not valid: no images
    const CmdCore_ImageAtoms* images = nullptr;  // the cell's image atoms
    // tavir_mt: doubles from one thread's gradient slice to the next (grad
    // and gradimg are slice 0 of T slices each); 0: one slice, the kernels
    // then run on the calling thread alone
    long gradslice = 0;
};

class CmdCore_NonBondTerms {
public:
    CmdCore_NonBondTerms();
    virtual ~CmdCore_NonBondTerms();

    // --------------------------------------------------------- tables
    // From the molecular system and the force field; charges and the
    // per-atom integer array in topology order.  False with a message for a
    // system and force field that do not fit together (an atom without type).
    bool InitAndBuild(const CmdPSF* psf, const CdaZuro* ff, const double* charges, const int* ichargec,
                      const tmdcore_nbpara_& p);
    // Optimisation classes and spline tables (only with tables on).
    bool BuildTableLookup(int natoms, const double* charges, const int* ichargec, const tmdcore_nbpara_& p);
    // Charges (e, internal order) changed after the classes were made: an
    // atom whose charge is no longer its class's leaves the class, its pairs
    // then taken by the tables of single atoms, which read the charges
    // themselves (the pair lists must be built again).  The number that
    // left.
    int LeaveClasses(int natoms, const double* charges);
    // The nonbonded block of the setup file; see mdnonbond_setup.cpp.
    bool SaveSetup(FILE* fp, int natoms, int* work, const int* n2o) const;
    bool LoadSetup(FILE* fp, int natoms, const double* charges, const int* ichargec, bool swap,
                   const tmdcore_nbpara_& p);
    // Frees every table and list; counts of lists to 0, flags cleared.
    void release();
    // The switch-scaled constants A', B' are recomputed at the next use.
    void MarkVdwmemoptNeedRebuild() { m_bvdwmemopt = false; }
    // Permutes the per-atom arrays with the engine's atoms: entry k moves to
    // perm[k] (old internal index to new).
    void PermuteAtoms(const int* perm, int natoms);
    double GetRcutWithHeuristBuffer(const tmdcore_nbpara_& p) const
    {
        return p.nblcutoff + 0.5 * (p.nblcutoff - p.nbcutoff);
    }

    // ------------------------------------------------------ pair lists
    // Builds the pair lists of the atoms [first, end) and of the image atoms
    // from the current positions.  False (with the grid's message) when the
    // positions span no valid box.
    bool BuildNonbondTable2(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p);
    // The next list build reports the pairs of every process (or thread) and
    // how far they lie from the mean; perProcess false: a parallel run logs
    // only the lowest and highest.
    void EnableReportLoadingBalance(bool perProcess = true)
    {
        m_breportloadingbalance = true;
        m_breportperprocess = perProcess;
    }
    // tavir_mt's report of the pairs each thread listed (after a build)
    void ReportThreadLoad() const;
    // A parallel run's report of the pairs each process listed, when the
    // report is asked for: collective, so the engine calls it on every
    // process after the outcome of the list build is agreed (ok: the build
    // went well everywhere; otherwise the report waits for the next build).
    void ReportProcessLoads(bool ok);
    // Every listed pair (internal indices, i < j for primary pairs; image
    // atom index and primary atom for image pairs) whose squared distance at
    // x is at most r2max, as the kernels would see it.
    // Positions as of the last build or evaluation.
    void GetListedPairs(double r2max, std::vector<std::pair<int, int>>* pairs,
                        std::vector<std::pair<int, int>>* imgpairs) const;

    // -------------------------------------------------------- tables
    // The tables (in r^2, spacing h) leave their first kExactIntervals
    // intervals to the exact form: a pair nearer than sqrt(kExactIntervals h)
    // (1.33 A at a cutoff of 8 A, 1.62 A at 12 A, with 100 points per A) is
    // computed as the analytic kernel computes it, and the records of those
    // intervals are cleared, so that the table pass adds nothing for it.
    // Measured on the LJ rows of O-O, O-H, H-H, C-C and S-H pairs, the Ewald
    // and shifted electrostatic rows and the class-pair rows of TIP3P, at 10
    // to 500 points per A and cutoffs of 8 to 20 A: from interval 22 on, a
    // tabulated pair energy is within 4e-5 and its force within 4e-4 of the
    // exact ones (relative to the size of the repulsion and attraction
    // terms; test_nonbond_tables.cpp), the error falling as the fourth
    // (energy) and third (force) power of the interval number; below, the
    // cubics fail fast (1e-3 and 8e-3 at interval 8, and interval 0
    // interpolates from a knot at r = 0, giving energies of the wrong sign up
    // to 1e11 kcal/mol).  Hardly a pair of an equilibrated system comes
    // within the bound (49 of the 8.3 million of DHFR in water at 12 A, the
    // nearest 1.52 A apart), so that ordinary steps seldom go over a half of
    // the lists twice.
    static constexpr int kExactIntervals = 22;

    // -------------------------------------------------------- kernels
    // Each returns false, with a "** " message naming the two atoms, when a
    // pair of atoms sits at one position (distance 0), or, with a message,
    // when the cutoffs cannot work (r_on >= r_off, r_off <= 0); the energies
    // are then 0 and no gradient is added.  With the tables the pairs of the
    // cleared intervals take the exact form (above).
    // Nonbonded pairs and image pairs, analytic; virial9 (may be null) is
    // decreased by the image-pair correction sum P (x) g.
    bool CalcForce_nbonds_all(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw,
                              double* virial9);
    // The same from spline tables; T4 reads one class-pair row for a pair of
    // two classed atoms and puts all its energy into eVdw.
    bool CalcForce_nbonds_all_T3(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                                 double* eVdw, double* virial9);
    bool CalcForce_nbonds_all_T4(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                                 double* eVdw, double* virial9);
    // The same over part of the lists: the primary pairs alone (no virial)
    // or the image pairs alone (with their virial).
    bool CalcForce_nbonds(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw);
    bool CalcForce_nbonds_T4(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw);
    bool CalcForce_nbondsImg(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw,
                             double* virial9);
    bool CalcForce_nbondsImg_T3(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw,
                                double* virial9);
    bool CalcForce_nbondsImg_T4(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw,
                                double* virial9);
    // 1-4 pairs (those this process owns in a parallel run).
    bool CalcForce_nbond14s(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec, double* eVdw);
    // Ewald correction of the excluded pairs of the atoms [first, end):
    // -sum C q_i q_j erf(kappa r)/r.  The table form reads the table from its
    // second interval to 8 A (the first interpolates from a knot at r = 0).
    bool CalcForce_ewexcls(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* e);
    bool CalcForce_ewexcls_T3(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* e);

    // The electrostatic energy (kcal/mol) that the pair kernels give the
    // pairs of a charge qi (e) with the charges q[k] at squared distances
    // r2[k] (A^2), summed: from the tables when `tables` (their form with
    // classes when `classes`, as the engine's evaluation asks for them),
    // else the analytic form; a pair at or beyond the cutoff adds nothing.
    // The portable kernel's formulas, so that an energy change made of a
    // few atoms' own pairs agrees with the lists' sums to rounding.  False,
    // with a message, when the cutoffs cannot work or the tables cannot be
    // made.
    bool ElecPairSum(const tmdcore_nbpara_& p, bool tables, bool classes, double qi, int n, const double* q,
                     const double* r2, double* e);

    // ------------------------------------------------------ ownership
    // Marks the 1-4 records this process computes (lower internal index of
    // the pair in [lo, hi)).
    void buildforce_ic(const int* o2n, int lo, int hi);
    // Marks atoms outside [lo, hi) that the exclusion correction and the
    // owned 1-4 pairs (_1), the pair lists (_2) and the image pairs (_3) need.
    // _2 and _3 right after a list build: the atoms of listed pairs within
    // the list cutoff; the other slots of a listed cluster pair lie so far
    // that until the next build their pairs stay beyond the cutoff, whatever
    // position of theirs the kernels read.
    void GatherExtAtomLists_1(bool* need, int lo, int hi, const int* n2o, const int* o2n, int itypeele) const;
    void GatherExtAtomLists_2(bool* need, int lo, int hi) const;
    void GatherExtAtomLists_3(bool* need, int lo, int hi) const;
    void MarkListedPairAtoms(bool* need, int lo, int hi, int h0, int h1) const;
    // The work of the pair lists per own atom of [lo, hi), in the pair
    // kernel's cost (see PairCost: every row of a listed cluster pair with a
    // listed lane costs 1, 3 with a lane outside the optimisation classes):
    // w[i - lo] = the shares of atom i in the rows' costs, each row's cost
    // shared evenly among its listed pairs, a pair of two own atoms counting
    // half for each, a pair with a ghost whole for the own atom; in 1/840 of
    // a row (exact), so the sum over [lo, hi) is 840 times this process's
    // kernel cost.  Pair counts alone leave a process with the protein's
    // pairs (outside the classes) up to 40 % more work than one with water.
    void OwnAtomLoads(int lo, int hi, double* w) const;
    // this process's pair kernel cost: PairCost over every listed cluster pair
    long KernelCost() const;
    // Before any pair list: the kernel's work per own atom of [lo, hi)
    // guessed from the atom alone, 3 for an atom outside the optimisation
    // classes (its pairs take the full table path), 1 for one in them.
    void GuessAtomLoads(int lo, int hi, double* w) const;

    // --------------------------------------------------------- counts
    int GetNonb14Count() const { return m_nnonb14s; }
    int GetEwexclCount() const { return m_newexcldata; }
    long GetPairCount() const { return m_nnonbondsdata; }
    long GetImgPairCount() const { return m_nnonbondsdataimg; }
    // pair slots the kernel evaluates per call (32 per cluster pair, less
    // the masked ones), for the benchmarks
    long GetComputedPairSlots() const { return m_ncomputedslots; }
    long GetClusterPairCount() const { return m_ncpairs; }
    // n doubles of per-thread partial sums, kept from call to call (one
    // loop of the team at a time uses them)
    double* TeamSums(int n) const
    {
        if (m_teamsums.size() < (size_t)n) m_teamsums.resize((size_t)n);
        return m_teamsums.data();
    }

    // ----------------------------------------------------------- state
    int m_natoms;                        // atoms the tables were built for
    std::vector<long> m_nnb_allnodes;    // pair counts of all processes (parallel run)
    long m_nnonbondsdata;                // listed primary pairs within the list cutoff
    long m_nnonbondsdataimg;             // listed image pairs within the list cutoff
    int m_nnonb14s;                      // 1-4 pairs
    std::vector<char> m_icnonb14s;       // per 1-4 pair: this process computes it (parallel run)
    std::vector<tmdcore_nonb14> m_nonb14s;
    int m_ntypes_vdwp14;
    std::vector<tmdcore_type_vdwp14_> m_types_vdwp14;
    std::vector<int> m_atomsvdwt;        // vdW type per atom, internal order
    std::vector<int> m_atomstabt;        // optimisation class per atom, -1 none; internal order
    int m_ntypes_vdwp;                   // pair records, K(K+1)/2 for K types
    std::vector<tmdcore_type_vdwp_> m_types_vdwp;
    std::vector<tmdcore_ewexcl> m_ewexcl;        // per topology atom
    std::vector<int> m_ewexcldata;
    int m_newexcldata;
    std::vector<tmdcore_bondtable> m_bondtable;  // per topology atom
    std::vector<int> m_bondtabledata;
    bool m_bvdwmemopt;                   // A', B' of m_types_vdwp are current
    CnumCubicSpline1D m_tabsolv;         // class-pair rows
    CnumCubicSpline1D m_tabelec;         // electrostatic factor
    bool m_btabelec;
    CnumCubicSpline1D m_tabelecex;       // erf(kappa r)/r up to 8 A
    bool m_btabelecex;
    CnumCubicSpline1D m_tablj;           // one row per pair record
    // The two shapes every LJ row is made of: row 0 of a = 1, b = 0, row 1
    // of a = 0, b = 1 (the row of a pair is a row 0 + b row 1; the AVX2
    // kernel composes it so, from two rows that stay in cache)
    CnumCubicSpline1D m_tabljshape;
    bool m_btablj;
    bool m_breportloadingbalance;
    bool m_breportperprocess = true;

private:
    struct TabKey {  // what the tables were built with
        double nbcutoff = -1, swcutoff = -1, kapa = -1, eps = -1;
        int itypeele = -99, itabnppan = -1, nnbopt = -1;
        bool bnbopt = false;
        bool Same(const tmdcore_nbpara_& p, bool classes) const;
        void Set(const tmdcore_nbpara_& p);
    };

    // v holds n elements; its storage grows to 1.2 n when it must and is
    // kept, so that list updates after the first allocate nothing in a
    // steady run
    template <class V> static void FitSize(V& v, size_t n)
    {
        if (v.capacity() < n) v.reserve(n + n / 5);
        v.resize(n);
    }
    // a work array that holds up to n elements: its storage half as large
    // again, so that the next builds seldom need more
    template <class V> static void KeepRoom(V& v, size_t n)
    {
        if (v.capacity() < n + n / 2) v.reserve(n + n / 2);
    }

    // tables and constants
    int NumVdwTypes() const { return m_nvdwtypes; }
    bool CheckCutoffs(const tmdcore_nbpara_& p, const char* what) const;
    bool EnsureTables(const tmdcore_nbpara_& p, bool classes);
    bool EnsureExclTable(const tmdcore_nbpara_& p);
    void Build14Pairs(const CmdPSF* psf, const CdaZuro* ff);
    void BuildVdwTypes(const CmdPSF* psf, const CdaZuro* ff);
    void EnsureSwitchConstants(const tmdcore_nbpara_& p);
    bool BuildClasses(int natoms, const double* charges, const tmdcore_nbpara_& p);
    void BuildSquareTables();
    void BuildFullExclusions();
    bool ReadBlock(FILE* fp, int natoms, bool swap);

    // pair lists (every step on the thread team; the arrays grow by a
    // fifth when they must and keep their storage)
    bool ClusterAtoms(const tmdcore_nbatoms_& at);
    bool ClusterSet(int first, int count, bool primary, double w, double zlo, double zhi, const int* entryAtom,
                    const int* entryImage, const unsigned char* parts, int nparts);
    struct ListScratch;
    struct ListChunk;
    void CollectCandidates(const double* bx, int ci, bool primary, double rl, const double* zmax,
                           std::vector<int>& candj) const;
    // the cluster pairs of halves [hb, he) into c (pairs, per-half counts),
    // with the work space w
    void ListHalves(int hb, int he, const tmdcore_nbatoms_& at, double rl, ListScratch& w, ListChunk& c);
    // the span of coordinates d0 .. d1-1 of block t of n points (3 per
    // point) into part, and the fold of the blocks' spans
    static void SpanBlock(const double* pts, int n, int d0, int d1, int t, double* part);
    static void FoldSpans(const double* part, int n, int d0, int d1, double* lo, double* hi);
    static double ColumnWidth(int n, const double* lo, const double* hi);
    void FillSlots(const tmdcore_nbatoms_& at);
    void BuildClusterPairs(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p);
    // the pair kernel's cost of one cluster pair of half h (see m_halfcost)
    long PairCost(int h, const tmdcore_clpair_& cp) const;
    // the team's blocks of halves [half_begin, half_end) for the pair
    // kernel: bound[t] .. bound[t+1] holds about 1/T of the kernel cost
    void KernelBlocks(int half_begin, int half_end, int T, int* bound) const;
    uint32_t CandidateMask(int h, int j) const;
    void ApplyExclusions(int h, const tmdcore_nbatoms_& at, ListScratch& w) const;
    void RefreshPositions(const tmdcore_nbatoms_& at);
    // the per-slot class-pair rows of the kernel view (clsrow, clsrow3)
    // for the current slots and tables
    void FillClassRows();
    void RefreshClusters(const tmdcore_nbatoms_& at, int c0, int c1);

    // kernels
    enum PairSet { kAllPairs, kPrimaryPairs, kImagePairs };
    int NumSlots() const { return 8 * m_nclusters; }
    bool RunPairKernel(int mode, PairSet set, const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p, double* eElec,
                       double* eVdw, double* virial9);
    tnbkview_ KernelView(int mode, PairSet set, const tmdcore_nbpara_& p);
    void FoldGradients(const tmdcore_nbatoms_& at, double* virial9, int slices);
    // the kernel over the halves of the view, split among the team by pair
    // count, each thread into its own slice of the slot gradients
    void RunKernelTeam(tnbkview_ v, tnbkout_* out);
    bool ReportSamePosition(const tmdcore_nbatoms_& at, int a, int b, const char* what) const;

    int m_nvdwtypes;                     // K
    TabKey m_tabkey;                     // of m_tablj, m_tabelec, m_tabsolv
    double m_swkey[2];                   // ron, roff of A', B'
    double m_tabexkappa;                 // kappa of m_tabelecex
    int m_tabexppa;
    int m_nclasses;                      // optimisation classes in use
    std::vector<int> m_clstype;          // per class: vdW type of its atoms
    std::vector<double> m_clsq;          // per class: charge of its atoms, e
    // Type-pair tables of the kernels, one row per type padded to 32 entries
    // (up to 32 types) so that a row fits in four registers.
    int LjStride() const { return m_nvdwtypes <= 32 ? 32 : m_nvdwtypes; }
    int ClsStride() const { return m_nclasses <= 16 ? 16 : m_nclasses; }
    CmdAlignedVector<double> m_ljA, m_ljB;  // A, B of types a, b at a*LjStride() + b
    CmdAlignedVector<int> m_ljrow;          // the same: first real of the pair's LJ row
    CmdAlignedVector<int> m_solvrow;        // per class pair, stride ClsStride(): first real of its row
    CmdAlignedVector<int> m_ljrow3, m_solvrow3;  // the same in the tables' slope forms
    std::vector<tmdcore_nbondtable> m_exclfull;  // per topology atom, partners on both sides
    std::vector<int> m_exclfulldata;

    // clusters: primary atoms first, then image atoms; 8 slots per cluster
    int m_nprimclusters, m_nclusters;
    int m_nprimhalves;                   // i-halves of primary clusters
    std::vector<int> m_slotatom;         // slot -> internal atom, -1 padding
    std::vector<int> m_slotimage;        // slot -> translation, -1 primary
    std::vector<int> m_slotimgindex;     // slot -> position in the image-atom list, -1 primary
    std::vector<int> m_atomslot;         // internal atom -> its primary slot, -1 none
    CmdAlignedVector<double> m_sx, m_sy, m_sz, m_sq;
    CmdAlignedVector<int> m_stype, m_scls;
    CmdAlignedVector<int> m_sclsrow, m_sclsrow3;  // see tnbkview_::clsrow
    bool m_sclsrowstale = true;          // slots or class tables changed since FillClassRows
    CmdAlignedVector<double> m_sgx, m_sgy, m_sgz;
    CmdAlignedVector<double> m_hbox, m_jbox;
    std::vector<int> m_istart;           // per i-half: first cluster pair; one more at the end
    std::vector<tmdcore_clpair_> m_cpairs;  // the first m_ncpairs entries are the list
    long m_ncpairs = 0;
    std::vector<int> m_halfinside;       // per i-half: listed pairs within the list cutoff (load report)
    std::vector<long> m_halfcost;        // per i-half: kernel cost of the halves before it; one more at the end
    std::vector<uint8_t> m_clclassed;    // per cluster: its slots with an optimisation class, one bit each
    long m_ncomputedslots;
    CmdCore_CubicGrids m_colgrid;        // columns of the clustering
    double m_colwidth;                   // column width, A
    double m_colorigin[3];               // origin of the primary columns
    int m_colnx, m_colny;                // primary columns per axis
    std::vector<int> m_colfirst;         // per primary column: first cluster; one more at the end
    // parallel run: the columns of the own atoms, then of the ghosts of
    // higher ranks (whose pairs with own atoms are listed here), then of the
    // other ghosts (only images of own atoms meet them)
    int m_colsets = 1;
    int m_nownclusters = 0;              // primary clusters of own atoms (all on one process)
    struct HalfEntry {
        int j;
        uint32_t mask, inrange;
    };
    // what one thread of the list build works in
    struct ListScratch {
        std::vector<HalfEntry> entries;  // candidates of the half being listed
        std::vector<int> candj;          // candidate clusters of that half
        std::vector<int> clcand;         // candidate clusters of the whole cluster candcluster
        int candcluster = -1;
        std::vector<uint32_t> candbits;  // their pairs within the list cutoff
        std::vector<int> entryOf;        // per cluster: its entry among the candidates, -1
        std::vector<int> column;         // the entries of a column being clustered
    };
    // what the listing of one run of halves produces (runs are taken by
    // whichever thread is free and joined in their order)
    struct ListChunk {
        std::vector<tmdcore_clpair_> pairs;  // the cluster pairs of the run's halves
        long npairs = 0;
        long nprim = 0, nimg = 0, nslots = 0;
        long cost = 0;                       // the kernel cost of its halves (see HalfCost)
        size_t maxcand = 0;                  // the most candidate clusters of one of its halves
    };
    std::vector<ListScratch> m_scratch;  // one per thread
    std::vector<ListChunk> m_chunks;     // the runs of halves of the last build
    long m_chunkroom = 0;                // the largest run the runs have room for, half again
    size_t m_candroom = 0;               // the most candidates the work spaces have room for, half again
    // clustering work arrays: points, their atoms and translations, parts
    std::vector<double> m_pts;
    std::vector<int> m_ptatom, m_ptimgatom, m_ptimage;
    std::vector<unsigned char> m_ptpart;
    std::vector<int> m_colcount;         // per part and column: entries, then its first cluster
    std::vector<double> m_zmax;          // per primary cluster: top of its box
    mutable std::vector<double> m_teamsums;  // per thread: partial bounds and sums
    std::vector<int> m_kbound;           // the kernel's blocks of halves
    std::vector<tnbkout_> m_kouts;       // the kernel's results per thread
    std::vector<uint32_t> m_clvalid;     // per cluster: slots holding an atom (bit per slot)
    std::vector<uint32_t> m_clfixed;     // per cluster: slots holding a fixed atom
    std::vector<uint32_t> m_clown;       // per cluster: slots holding an own atom (parallel run)
    double m_tabcut2;                    // cutoff the list kernels test
    double m_listcut2 = 0.0;             // list cutoff squared while the slots hold the build's positions, else 0
    double m_lastlistcut2 = 0.0;         // list cutoff squared of the last build
    // what the last build of a parallel run listed within the list cutoff
    // (m_blistedmarks: a build of one thread made them): per half, its rows
    // with such a pair (bit per row); per cluster, its lanes with such a
    // pair, in primary halves (2 c) and in image halves (2 c + 1)
    std::vector<uint8_t> m_listedrows;
    std::vector<uint8_t> m_listedlanes;
    bool m_blistedmarks = false;
};

#endif
