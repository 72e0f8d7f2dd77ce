// CmdCore_PME: the reciprocal-space part of the Ewald sum by smooth
// particle-mesh Ewald, and the Ewald self term, for the MD engine.
//
// Per evaluation the charges are spread onto a grid with cardinal B-spline
// weights of order n (2..8), the grid goes through a real-to-complex FFT,
// every coefficient is multiplied by the Ewald influence function (energy
// and virial summed on the way), the grid comes back as the potential, and
// its gradient is interpolated at every atom (and at optional probe points).
//
// Conventions of every operation:
//   R = the inverse of the cell's shape matrix (row-major); the fractional
//   coordinates of r are u_a = R[a][0] x + R[a][1] y + R[a][2] z, wrapped
//   into the cell as u - floor(u); w = u K, base index i = floor(w) (0..K),
//   t = w - i.  Weight p (0..n-1) of an atom, M_n(t + n - 1 - p), lands on
//   plane i + 1 - n/2 + p, wrapped once into [0, K): the spline is centred
//   on the atom.  The grid layouts are those of the FFT seam (mdfft.h).
//   Energies kcal/mol; gradients dE/dx in kcal/mol/A (the force with the
//   opposite sign); kappa 1/A; every electrostatic figure carries the
//   Coulomb factor C = 332.0716/eps.
//
// One process holds the whole grid unless the slab division is switched on
// (SetSlabDivision) in a parallel run: then the grid is divided among the
// processes in slabs of x-planes (the FFT library's distribution), each
// process evaluates its own block of atoms and the atoms of its receive list
// (those of other processes whose splines reach its slab), and the energies,
// the virial and the gradients of received atoms are this process's shares;
// summed over the processes they are the one-process values.
#ifndef TAVIR_MDPME_H
#define TAVIR_MDPME_H

#include <vector>

#include "base/mdexchangelists.h"
#include "base/predef.h"
#include "force/mdfft.h"

class CmdCrystalUnit;

// Largest spline order of the probe-point interpolation (its weights live
// in fixed local arrays) and of the whole class.
#define NMAXBSPLINEORDER 8

// Spline weights (Mx, My, Mz) of one atom along the three axes and their
// derivatives (Ex, Ey, Ez) with respect to t, n doubles each, pointing into
// the owner's flat storage.
struct tBspline_Mx_Ex {
    double *Mx, *My, *Mz;
    double *Ex, *Ey, *Ez;
};

// Probe points of an evaluation: they sample the potential of the atoms
// and carry charges of their own, but are not spread onto the grid.
struct tpme_probes_ {
    int n = 0;                     // number of points
    const double* xyz = nullptr;   // 3 per point, Angstrom
    const double* q = nullptr;     // 1 per point, e
    double* pot = nullptr;         // out: C q phi(r), kcal/mol (null: not wanted)
    double* grad = nullptr;        // out: C q grad phi(r), 3 per point, kcal/mol/A (null: not wanted)
};

class CmdCore_PME {
public:
    CmdCore_PME();
    virtual ~CmdCore_PME();

    // ------------------------------------------------------------ set-up
    // Stores grid sizes, kappa (1/A), spline order and atom count and, when
    // alloc is set, brings moduli, grids, plans and per-atom storage up to
    // them.  A grid size below 1 is chosen from `cell` by its FFT-size rule
    // (logged).  Refused with a "** " message: an order outside 2..8, a grid
    // size below the order, a size below 1 without a valid cell, a kappa that
    // is not a positive number, a negative atom count.  May be called again:
    // storage only grows, plans and moduli are remade only when their sizes
    // or the order change.
    bool Setup(int nx, int ny, int nz, double kapa, int order, int natoms, bool alloc,
               const CmdCrystalUnit* cell = nullptr);
    void AllocateMem_preloadBMA();
    // Splines, spreading and gathering run the kernel form of nbk_form (the
    // default); false keeps them to the portable loops.
    void UseVectorGrid(bool on);
    // Off: the following evaluations give the gradients alone, their
    // reciprocal energy and virial 0 (steps that read neither); on again
    // for the full sums.  On after construction.
    void SetEnergyWanted(bool on) { m_benergy = on; }
    bool IsEnergyWanted() const { return m_benergy; }

    // -------------------------------------------------------- evaluation
    // One evaluation for the atoms [first, end) of the arrays x (3 per atom,
    // interleaved, Angstrom) and q (e), natoms long; the cell gives R and V.
    // With a divided grid (collective) the atoms of the receive list join
    // them (their positions must be current in x), grad receives this
    // process's share also at the received atoms (ReturnGradients sends it
    // to the owners), the energies and virial are this process's shares
    // (the self energy that of [first, end)) and the probe values are summed
    // over the processes; a failure on any process fails all.
    // grad (3 per atom, same order) receives the reciprocal gradient of those
    // atoms added to what it holds; virial9 (may be null) receives the
    // reciprocal virial -dE/d(strain), symmetric row-major, kcal/mol.
    // netcharge (e): the system's total charge; above 1e-5 in size its mean
    // is taken out of the grid (no background energy is added; the log says
    // so once per set-up).  eps: the dielectric constant.  n2o (may be
    // null) maps an index of the arrays to the atom's topology index for
    // messages.  False, with a "** " message and nothing added to grad, when
    // the set-up is missing, the cell is not usable, the range is wrong or a
    // coordinate is not a finite number.
    bool do_pme_arrays(const double* x, const double* q, int natoms, const CmdCrystalUnit& cell, double netcharge,
                       double eps, double* grad, double* virial9, int first, int end,
                       const tpme_probes_* probes = nullptr, const int* n2o = nullptr);
    // The same for a cell given as its inverse shape matrix (row-major,
    // 1/A; any shape, also a rotated one) and its volume (A^3).
    bool do_pme_shape(const double* x, const double* q, int natoms, const double* xtlinv9, double volume,
                      double netcharge, double eps, double* grad, double* virial9, int first, int end,
                      const tpme_probes_* probes = nullptr, const int* n2o = nullptr);
    // e1 = reciprocal energy, e2 = self energy of the last evaluation
    // (kcal/mol); e3 = e4 = 0.
    void GetEnergy(double* e1, double* e2, double* e3, double* e4) const;

    // ------------------------------------------------ steps of an evaluation
    // The steps below treat the atoms [first, end) and, with a divided grid,
    // then every atom of the receive list.
    // Base indices, weights and derivatives; false (message naming the
    // atom) for a coordinate that is not finite.
    bool Build_BSM(const double* x, int first, int end, const int* n2o = nullptr);
    // Clears the grid and spreads the charges of [first, end) onto it.  In
    // tavir_mt thread t owns block t of the x planes, clears them and takes
    // every atom's share on them in atom order, so the grid is the same bit
    // for bit for any thread count.
    void Spread_charges_to_grids2(const double* q, int first, int end);
    void Spread_charges_to_grids(const double* q, int first, int end) { Spread_charges_to_grids2(q, first, end); }
    // Build_BSM and Spread_charges_to_grids2 for a grid held whole (not
    // divided among processes), in pieces that the team takes as threads
    // come free: the same records and grid to rounding (the weights are
    // formed eight atoms at a time), bit for bit the same for every team.
    // False (message naming the atom) for a coordinate that is not finite.
    // With the transform passes (tavir_mt) it also takes out a net charge's
    // mean (netcharge, e) and makes the forward plane transforms.
    bool SplineAndSpread(const double* x, const double* q, int first, int end, const int* n2o = nullptr,
                         double netcharge = 0.0);
    // Reciprocal energy and virial sums over this process's part of the
    // complex grid, which it multiplies by the influence function.
    void Scalar_SumMPI();
    // Adds factor q grad phi of [first, end) to grad (charges m_charges).
    void GatherForcesOnAtoms(double* grad, double factor, int first, int end);
    // m_ewself = -kappa/sqrt(pi) sum q^2 over [first, end), without C.
    void SelfPart(int first, int end);

    // The real grid (GetGridLength() doubles in the FFT seam's layout): the
    // spread charges right after Spread_charges_to_grids2, the potential
    // after an evaluation.
    const double* GetGrid() const { return m_q.get(); }
    long GetGridLength() const { return m_alloc_local; }

    // --------------------------------------------- probe points (after do_pme)
    // With a divided grid these are collective and give every process the
    // values summed over the slabs.
    // out[i] = C q_i phi(r_i), C of the last evaluation.
    bool GetPotentialAtPoints(int n, const double* xyz, const double* q, double* out);
    // out[3i..] = factor q_i grad phi(r_i).
    bool GetForceAtPoints(int n, const double* xyz, const double* q, double* out, double factor);
    // g*[i] = factor d phi/d* at (x[i], y[i], z[i]) (no charge).
    bool GetElectricfield(int n, const double* x, const double* y, const double* z, double* gx, double* gy,
                          double* gz, double factor);

    // ------------------------------------ a few charges among fixed others
    // For trial placements of a few charges (an ion) among others that stay
    // put.  GridResponse fills `response` with the potential grid of one
    // unit charge on grid point 0 in the cell (nx ny nz values, z fastest;
    // its mean taken out, as a charged system's is); the grid is left in no
    // useful state.  After an evaluation of the others alone (the few at
    // charge 0), InsertedEnergy gives the reciprocal energy that n charges q
    // at xyz add, in the potential of the others and with one another (their
    // periodic images included), C included: E(others and few) - E(others)
    // to rounding.  A grid held whole only; false, with a message, otherwise
    // or for a position that is not finite.
    bool GridResponse(const CmdCrystalUnit& cell, std::vector<double>* response);
    bool InsertedEnergy(int n, const double* xyz, const double* q, const std::vector<double>& response,
                        double* e) const;

    // ------------------------------------------------------ spline functions
    static double BSplineMn(double x, int n);
    static double dBSplineMn(double x, int n);
    // 1/|sum_k M_n(k+1) exp(2 pi i m k/K)|^2 for the stored order; 0 where
    // the sum vanishes (odd order, m = K/2 of an even K: see the moduli).
    double BSM(int m, int K) const;

    // --------------------------------------------------------- utilities
    // The spline steps for all m_natoms atoms from three coordinate arrays.
    bool MakeBSplineInterpolationMatrixA(const double* x, const double* y, const double* z);
    // Fractional coordinates of all m_natoms atoms, in [0, 1), into
    // m_fracx, m_fracy, m_fracz (allocated here); R from the last evaluation.
    bool BuildFractionalCoords(const double* x, const double* y, const double* z);
    // Logs the points where the real grid differs from `other` (nx ny nz
    // values, z fastest) by more than 1e-5, then the summed difference.
    void Compare_Q_array(const double* other) const;

    // Replaces each grid size below 1 by the cell's FFT size for that axis
    // and logs the result; false (with a message) without a valid cell.
    static bool ChooseGridSizes(const CmdCrystalUnit* cell, int* nx, int* ny, int* nz);
    // The grid fits what the sum can hold (sizes below 1, still to be
    // chosen, count as 1): at most 2^30 points (8 GiB of doubles, indexed
    // by int); false, with a message, for a larger one.
    static bool CheckGridSizes(int nx, int ny, int nz);

    // ----------------------------------------------------- slab division
    // Collective.  `on` in a parallel run divides the grid among all
    // processes in slabs of x-planes; on one process, in the threaded build
    // and in replica mode the grid stays whole.  A changed mode remakes the
    // plans at once when they exist, else at the next Setup.
    void SetSlabDivision(bool on);
    bool IsSlabDivided() const { return m_bslabs; }
    // x-planes [*first, *first + *count) of the real grid held by `rank`
    // (the whole grid on rank 0 when not divided; count 0: an empty slab).
    void GetSlabPlanes(int rank, int* first, int* count) const;
    // Slab plane (0..nx-1) of the position r along the first cell vector,
    // R the inverse shape matrix: the fractional coordinate wrapped into
    // [0, 1) (1 counts as 0) times nx, rounded down, as the splines do.
    static int SlabPlane(const double* R, const double* r, int nx);
    // assign[i] = the process whose slab holds atom i's plane (x: 3 per
    // atom, natoms atoms); empty slabs get none; every atom 0 when not
    // divided.  Not collective.  False, with a "** " message, without a
    // valid cell or set-up, or for a coordinate that is not finite.
    bool MakeDividing(const double* x, int natoms, int* assign, const CmdCrystalUnit& cell) const;
    // Collective.  Exchange lists of the division in which process j owns
    // [starts[j], ends[j]): an own atom is sent to every other process whose
    // slab its spline may reach after moving up to `margin` (A); only the
    // own atoms' positions are read.  False on every process (and the lists
    // emptied) when any process finds a bad argument or coordinate.
    bool BuildExchangeLists(const double* x, int natoms, const int* starts, const int* ends,
                            const CmdCrystalUnit& cell, double margin);
    // The local part of BuildExchangeLists on a divided grid: the send side
    // of the lists, for a caller that agrees the outcome and the lists with
    // the other processes in messages of its own (AgreedFailure, then the
    // receive side from the send side).  Not collective; false, with a
    // "** " message, for a bad argument or coordinate.
    bool FillExchangeSends(const double* x, int natoms, const int* starts, const int* ends,
                           const CmdCrystalUnit& cell, double margin);
    // The outcome agreed: `first` is the lowest process whose part failed
    // (the number of processes when none did); a process whose own part
    // went well says where it failed.  True when none failed.
    bool AgreedFailure(bool ok, int first) const;
    // A divided grid: the caller agreed with every process, in a message of
    // its own since the positions last changed, that every process's own
    // positions are finite.  The next evaluation then goes to the grid
    // without the agreement of its splines (which can only fail on a
    // position that is not finite); the note is spent by that evaluation.
    void SetPositionsAgreedFinite(bool agreed) { m_bfiniteagreed = agreed; }
    void ClearExchangeLists();
    int GetNumRecvAtoms() const { return m_lists.m_nrecvtotal; }
    int GetNumSendAtoms() const { return m_lists.m_nsendtotal; }
    // After an evaluation with a divided grid: m_reached, the part of the
    // lists whose atoms' splines reached the receiving process's slab in
    // that evaluation (the others gathered nothing there).  Both sides
    // judge each atom by its base plane of the evaluation, computed from
    // the same position and cell, so the segments of two processes agree
    // without a message.  Not collective.
    void MakeReachedLists();
    // Collective.  Sends the gradient triples of the received atoms that
    // reached the own slab to their owners, which add them to their atoms'
    // entries of grad (3 per atom).
    bool ReturnGradients(double* grad);
    // Collective.  For a caller whose x holds every atom's position on every
    // process: the one-process result on every process (gradient added to
    // grad, GetEnergy and virial9 the totals, probes summed), the work
    // divided by the block rule.  The lists of the engine's division are
    // kept.  Without the division, do_pme_arrays over [0, natoms).
    bool do_pme_replicated(const double* x, const double* q, int natoms, const CmdCrystalUnit& cell,
                           double netcharge, double eps, double* grad, double* virial9,
                           const tpme_probes_* probes = nullptr, const int* n2o = nullptr);

    // ------------------------------------------------------------ state
    double m_xtlinv[9];        // R, row-major, 1/A (refreshed by every evaluation)
    double m_volume;           // A^3
    int m_bsorder_bm;          // order of the moduli in m_BMX.. (0: none)
    long m_nqalloc;            // doubles held by each grid array
    int m_natomsalloc;         // atoms with spline records
    int m_nfftx_plan, m_nffty_plan, m_nfftz_plan;  // sizes of the plans (0: none)
    long m_nbsmaalloc;         // doubles held by m_BSMA_data
    tmdfft_grid_ m_q;          // real grid: charges, then the potential
    tmdfft_grid_ m_rcq;        // complex grid (MD_FFT_COMPLEX pairs)
    CmdFFT_R2C3D m_fft;        // forward m_q -> m_rcq and back
    int m_nfftx, m_nffty, m_nfftz;
    int m_local_nx, m_local_x_start;  // x-planes of the real grid held here
    long m_alloc_local;               // doubles of each grid array in use (cleared by spreading)
    int m_local_ny, m_local_y_start;  // y-planes of the transposed complex grid held here
    bool m_btransposed;               // complex grid y slowest
    std::vector<int> m_local_nxs;     // slab table of a parallel run: counts, then first planes
    int m_bsorder;
    int m_natoms;
    double m_kapa;             // 1/A
    double m_ewksum;           // reciprocal energy, kcal/mol
    double m_ewself;           // self energy, kcal/mol
    double m_virial[6];        // xx, xy, xz, yy, yz, zz sums of the last reciprocal sum, unscaled
    std::vector<tBspline_Mx_Ex> m_BSMA;  // per atom, into m_BSMA_data
    std::vector<double> m_BSMA_data;     // weights of all atoms (3n each), then derivatives
    std::vector<int> m_BSMA_ixyz;        // base indices, 3 per atom
    std::vector<double> m_fracx, m_fracy, m_fracz;
    const double* m_charges;   // charges of the current evaluation (borrowed)
    std::vector<double> m_BMX, m_BMY, m_BMZ;  // B-spline moduli along x, y, z
    // exchange lists of a divided grid (empty otherwise): per process a
    // count and a start, one list of internal atom indices process after
    // process (ascending within a block); the lists grow only, so entries
    // past the totals are slack
    bool m_bslabs;             // the grid is divided among the processes
    bool m_bvector;            // the vector forms of splines, spreading and gathering allowed
    int m_gridform;            // their form in this evaluation (NBK_PORTABLE when not allowed)
    bool m_benergy = true;     // the reciprocal sum adds up energy and virial
    std::vector<int> m_badatom;       // per thread: first atom whose splines failed
    std::vector<double> m_teamsums;   // per thread: its energy and virial sums
    std::vector<double> m_rowsums;    // per complex y row: its energy and virial sums (transform passes)
    CmdExchangeLists m_lists;
    CmdExchangeLists m_reached;         // of m_lists, the atoms of the last evaluation that reached the slab
    std::vector<int> m_planework;       // slab planes of the own atoms (list builds)
    std::vector<double> m_xchgbuf;      // gradient triples in flight
    std::vector<double> m_gradwork;     // shares of do_pme_replicated
    std::vector<double> m_expx, m_expy, m_expz;  // per-axis Gaussian factors of the reciprocal sum (work)
    double m_ccelec;           // C = 332.0716/eps of the last evaluation
    bool m_bchargenoted;       // the net-charge note was logged since the last set-up
    bool m_bfiniteagreed = false;  // see SetPositionsAgreedFinite

private:
    static constexpr double kNetChargeTol = 1e-5;  // e: a smaller net charge counts as none
    CmdCore_PME(const CmdCore_PME&) = delete;
    CmdCore_PME& operator=(const CmdCore_PME&) = delete;
    bool IsReady() const;
    void BuildSlabTable();
    void AllocateListCounts();
    // every process's `ok` agreed: true only when all are true; the lowest
    // failing process is named on the printing process
    bool AllAgree(bool ok) const;
    // AllAgree before the grid work, left out after SetPositionsAgreedFinite
    // (a failure of the shared arguments, `sharedok` false, is common to
    // every process and needs no agreement)
    bool AgreeBeforeGrid(bool ok, bool sharedok);
    bool SharedArgumentsOk(const double* xtlinv9, double volume, double netcharge, double eps) const;
    bool CheckedArguments(const double* x, const double* q, const double* grad, int natoms, int first, int end) const;
    void RunTransforms(double netcharge, const tpme_probes_* probes, bool* probesok);
    void ComputeModuli(std::vector<double>& bm, int K);
    void PointAtomRecords(int natoms);
    bool AtomSplines(int j, double x, double y, double z, const int* n2o);
    static void ReportBadAtom(int j, const int* n2o, double x, double y, double z);
    // the splines of atoms list[0..n) (first + k when list is null), eight across the lanes; the first atom
    // with a coordinate that is not finite, or -1
    template <int N, bool Cull> int SplinesLanesListT(const double* x, const int* list, int first, int n);
    void RemoveMeanCharge(double netcharge);
    void NoteNetCharge(double netcharge);
    void ScaleAndStore(double* virial9);
    // the charges of [first, end) onto the local x planes [xa, xb)
    template <int N> void SpreadT(const double* q, int first, int end, int xa, int xb);
    template <int N> bool AtomPlanesT(int j, int* gx, int* gy, int* gz) const;
    // a divided grid: none of the x-planes of an atom of base plane b lies in this slab
    template <int N> bool MissesSlabT(int b) const;
    template <int N> void SpreadAtomT(double qj, int j, int xa, int xb);
    template <int N> bool BasePlanesT(const int* base, int* gx, int* gy, int* gz) const;
    template <int N>
    void SpreadWeightsT(double qj, const int* base, const double* Mx, const double* My, const double* Mz, int xa,
                        int xb);
    template <int N> int SplinesLanesT(const double* x, int first, int end);
    // energy and virial sums of the complex grid's slow-axis rows [sa, sb) and middle-axis rows [ta, tb),
    // added to E and V
    // (row of s and t at c + s sstride + t tstride)
    template <bool ENERGY>
    void ScalarSumRows(int sa, int sb, int ta, int tb, bool diag, double* E, double* V, MD_FFT_COMPLEX* c,
                       long sstride, long tstride);
    // the Gaussian tables of a right-angled cell (true) and cleared task sums
    bool PrepareSum();
    void StoreSums();
    void RunPasses(const tpme_probes_* probes, bool* probesok);
    template <int N> void GatherT(double* grad, double factor, int first, int end);
    template <int N> void GatherAtomT(double* grad, double factor, int j);
    inline void AddGatheredGradient(double* grad, double s, int j, double fx, double fy, double fz) const;
    template <int N> void GatherListT(double* grad, double factor);
    bool PointSplines(const double* r, int* base, double* A, double* E, int ipoint) const;
    double PointSum(const int* base, const double* A, const double* E, double* gvec) const;
};

#endif
