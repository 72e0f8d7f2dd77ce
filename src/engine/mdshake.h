// CmdShake: SHAKE distance constraints of the MD engine.
//
// The engine owns one CmdShake.  When the engine is built it hands over the
// molecular system's SHAKE pairs (topology indices, reference lengths in A);
// this object keeps its own copy with squared lengths (A^2) and splits it
// into independent groups: the connected components of the graph whose
// vertices are atoms and whose edges are pairs.  The pairs are stored group
// after group, so group g owns the pairs m_groupidx[g] .. m_groupidx[g+1]-1
// and the atoms m_iatom[m_group_iatom[g] .. m_group_iatom[g+1]-1]; no atom
// belongs to two groups.
//
// A pass corrects positions x (3 per atom, interleaved, internal order, A)
// so that every pair has its reference length, moving the atoms along the
// directions the pairs had in the reference positions xc (the positions at
// the start of the step).  Each group is solved on its own with its own
// sweeps and touches only its own atoms, so groups may be handed out to
// several workers: in tavir_mt each thread of the team solves one block of
// groups, and a pass gives the same coordinates, bit for bit, on any number
// of threads.
//
// Indices inside this object follow the engine's internal atom order; Resort
// follows every permutation of that order.  The setup-file block stores them
// in topology order.
#ifndef TAVIR_MDSHAKE_H
#define TAVIR_MDSHAKE_H

#include <cstdio>
#include <string>
#include <vector>

#include "molsys/mdpsf.h"  // tshake_pair_

class CmdShake {
public:
    CmdShake();
    virtual ~CmdShake();

    // Settings, copied from the run-control parameters whenever the engine is
    // built or loaded: relative tolerance of a distance, iteration limit
    // (sweeps per group) and factor on every correction.
    void SetControl(double tol, int maxite, double scale);
    // Parallel run: a pass solves only the groups whose first atom lies in
    // [lo, hi), this process's atoms (a division keeps every group in one
    // process's block).  lo < 0: every group (the default).
    void SetOwnRange(int lo, int hi)
    {
        m_ownlo = lo;
        m_ownhi = hi;
    }
    bool SolvesGroup(int g) const
    {
        if (m_ownlo < 0) return true;
        const int a = m_iatom[(size_t)m_group_iatom[(size_t)g]];
        return m_ownlo <= a && a < m_ownhi;
    }

    // Takes the pairs (lengths in A; topology order = internal order at this
    // point) and forms the groups, replacing everything held before.  Pairs
    // that name no two distinct atoms below natoms, or whose length is not a
    // positive number, are dropped with a message.  Logs the pair and group
    // counts.  Always true.
    bool Init0(const std::vector<tshake_pair_>* pairs, int natoms);
    // The distinct atoms of every group, ascending, into m_iatom and
    // m_group_iatom; nothing when there is no group.
    void BuildGroupIatoms(int natoms);
    // Makes room for natoms skip counters (grows only).
    void AllocISkp(int natoms);

    // One pass over every group (see the class comment).  invmass: 1/mass
    // per atom (1/amu, 0 for a massless atom); fixed: 1 = fixed atom.  pass,
    // starts and ends (per-process atom ranges), o2n and count belong to
    // the division among processes and have no effect on one process (any
    // may be null).  Always true; a group that has not converged within its
    // sweeps is counted and the pass says so once.  Reports of pairs that
    // cannot be corrected along their reference direction: at most 100 per
    // worker (thread, or the one process) and pass, and in tavir_mt none
    // once the object has printed 10000; they go to the log after the pass,
    // in group order.  Call from serial code (tavir_mt: it runs the team).
    bool DoShakeByGroup(int natoms, double* x, const double* xc, const double* invmass, const int* fixed,
                        const int* o2n, bool pass, const int* starts, const int* ends, int* count);
    // The velocity half of the constraints: removes from every pair the part
    // of its atoms' relative velocity along their separation in x (the
    // constrained positions, A), each group with its own sweeps and skip
    // counters as in DoShakeByGroup, until every pair satisfies
    // |r.(vi - vj)| < tol d^2 / dt (its length would change by less than tol
    // of itself in a step of dt, AKMA time units).  v: velocities (A per
    // AKMA time, internal order); fixed atoms keep theirs, a pair without
    // mobile mass or of coinciding atoms is left as it is (the position pass
    // reports those).  The same split among workers as DoShakeByGroup: any
    // team gives the velocities of one thread bit for bit, and a parallel
    // run solves the groups of its own range.  Says so once per pass when
    // groups used all their sweeps.  Call from serial code.
    void DoShakeVelocities(int natoms, const double* x, double* v, const double* invmass, const int* fixed,
                           double dt);
    // The same correction with global sweeps: each sweep visits every group
    // (G) or every pair in table order (P) before the next sweep begins.  The
    // table holds the pairs group after group, so on one process the two
    // visit the pairs in the same order.
    bool DoShakeG(int natoms, double* x, const double* xc, const double* invmass, const int* fixed,
                  const int* o2n, bool pass, const int* starts, const int* ends, int* count);
    bool DoShakeP(int natoms, double* x, const double* xc, const double* invmass, const int* fixed,
                  const int* o2n, bool pass, const int* starts, const int* ends, int* count);

    // The engine's atoms were permuted: atom a is now old2new[a].  Always true.
    bool Resort(const int* old2new, int natoms, int* ignored);

    // The SHAKE block of the system setup file, in native byte order:
    //   int32 npairs; when npairs > 0:
    //   npairs x {int32 i, int32 j, f64 squared length (A^2)}, atoms in
    //   topology order (n2o[internal]; null n2o: as held), in stored order;
    //   int32 ngroup; ngroup x int32 cumulative pair count at each group end.
    // SaveSetup returns false after the first failed write.  LoadSetup reads
    // the block (byte-reversed when swap) and installs it only when it is
    // whole and sound (atoms below natoms, positive lengths, group ends
    // rising to npairs, no atom in two groups); otherwise false with a message.
    bool SaveSetup(FILE* fp, int natoms, const int* n2o) const;
    bool LoadSetup(FILE* fp, int natoms, bool swap);

    // ------------------------------------------------------------ queries
    int GetNumPairs() const { return m_npairs; }
    int GetNumGroups() const { return m_ngroup; }
    const std::vector<tshake_pair_>& GetPairs() const { return m_pairs; }
    const std::vector<int>& GetGroupIndex() const { return m_groupidx; }
    const std::vector<int>& GetGroupAtoms() const { return m_iatom; }
    const std::vector<int>& GetGroupAtomIndex() const { return m_group_iatom; }
    // Groups left unconverged by the last pass (0 when it converged).
    int GetLastUnconverged() const { return m_nunconverged; }
    // Reports printed by all passes of this object so far.
    int GetReportCount() const { return m_nreports; }

    // Constraints counted against the degrees of freedom: pairs whose two
    // atoms are not both fixed (fixed: internal order).  With inGroup
    // (topology order, 1 = member) and n2o, only pairs whose two atoms are
    // members.
    int CountConstraints(const int* fixed, const int* n2o = nullptr, const char* inGroup = nullptr) const;

    // ---------------------------------------- constraint virial of a step
    // After a constrained leap-frog step: f := (vnew - f) / scalfacdx over
    // atoms [first, end), where f holds the unconstrained new velocity on
    // entry (A per AKMA time) and scalfacdx the step's dt/m factor; the
    // result is the constraint force (kcal/mol/A), 0 for fixed atoms and for
    // atoms with a zero factor.
    static void ConstraintForce(int first, int end, const double* vnew, double* f, const double* scalfacdx,
                                const int* fixed);
    // W[3a+b] += sum xc_a f_b over atoms [first, end): the constraint virial
    // (kcal/mol) added to the accumulator that holds W = -sum x (x) dE/dx.
    static void AddConstraintVirial(int first, int end, const double* xc, const double* f, double* W);

    // ============================================================ members
    double m_tol;    // relative tolerance of a constrained distance
    double m_scale;  // factor on every correction
    int m_maxite;    // sweeps per group at most
    int m_npairs;
    std::vector<tshake_pair_> m_pairs;  // group after group; squared lengths (A^2), internal indices
    std::vector<int> m_iskp;            // per atom: skip counter of the sweeps
    int m_niskpalloc;                   // entries of m_iskp
    std::vector<int> m_iatom;           // the atoms of every group, group after group
    std::vector<int> m_group_iatom;     // m_ngroup + 1: start of each group's atoms in m_iatom
    std::vector<int> m_groupidx;        // m_ngroup + 1: start of each group's pairs in m_pairs
    int m_ngroup;
    int m_ownlo = -1, m_ownhi = -1;     // the groups a pass solves (SetOwnRange)

private:
    struct tshake_arrays_ {
        double* x;
        const double* xc;
        const double* invmass;
        const int* fixed;
    };
    // the reports of one worker in one pass, printed after the pass
    struct tshake_reports_ {
        std::string text;
        int count = 0;     // reports made (limit per worker and pass)
        bool muted = false;  // the object's total had reached its limit
    };
    void clear();
    void formGroups(int natoms);
    struct tshake_velocities_ {
        const double* x;
        double* v;
        const double* invmass;
        const int* fixed;
        double tol;  // of |r.(vi - vj)| / d^2, per AKMA time
    };
    // One sweep over the pairs [p0, p1): correct(k, i, j, d2, fi, fj) (pair
    // k of atoms i, j, squared length d2, fixed flags fi, fj) for every pair
    // not of two fixed atoms one of whose atoms moved in this sweep or the
    // one before, which returns whether it corrected the pair; true when
    // one was.
    template <class Correct>
    bool sweepWith(int p0, int p1, const int* fixed, const Correct& correct);
    // One sweep over the pairs [p0, p1); true when a pair was corrected.
    bool sweepPairs(int p0, int p1, const tshake_arrays_& a, tshake_reports_* rep);
    bool sweepVelocities(int p0, int p1, const tshake_velocities_& a);
    // Solves one group with its own sweeps of sweep(p0, p1) (true when a
    // pair of [p0, p1) was corrected); true when it converged.
    template <class Sweep>
    bool solveGroup(int g, const Sweep& sweep);
    // One pass: every group this worker solves, by solve(g, reports) (true
    // when the group converged), the groups shared among the team; what
    // names the pass in its message.
    template <class Solve>
    void passOverGroups(int natoms, const char* what, const Solve& solve);
    // Global sweeps over all pairs; returns the groups left unconverged.
    int sweepAll(int natoms, const tshake_arrays_& a, tshake_reports_* rep);
    void finishPass(int nunconverged, const tshake_reports_* reps, int nreps, const char* what);

    int m_nunconverged;
    int m_nreports;  // reports printed over the object's life
    // per thread of a pass: its reports and its unconverged groups (kept
    // from pass to pass)
    std::vector<tshake_reports_> m_reps;
    std::vector<int> m_unconverged;
};

#endif
