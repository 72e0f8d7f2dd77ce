// CmdDomainDecompose: the domain grid of a parallel run.  The periodic cell
// is cut into nx x ny x nz boxes along its three cell vectors, one box per
// process; an atom belongs to the process of the box its fractional
// coordinates fall in.  The grid is chosen once (at the first division of
// an engine) from the process count and the shape of the cell: the count is
// factorised into three factors S <= M <= L and the longest cell axis gets
// L, the shortest S.
//
// Fractions are taken in the frame the atoms are wrapped into: 0 at the
// cell's lower face, 1 at its upper one (the cell centred on its centre).
// An atom a little outside the cell (its group is wrapped whole by its
// centre) belongs to the box at that face, not to the one at the opposite
// face, so that every box stays one compact region of space.
//
// The processes of the boxes within a cutoff of a process's own box, on
// either side, are listed by SetupNeighbouringNodes.
//
// The boxes start equal.  Rebalance moves their faces so that each holds
// the same share of a weight per atom (the work the atom brought its
// process): first the nx slabs along the first axis, then within each slab
// its ny columns, then within each column its nz boxes.
#ifndef TAVIR_MDDOMAINDECOMPOSE_H
#define TAVIR_MDDOMAINDECOMPOSE_H

#include <memory>
#include <vector>

class CmdCrystalUnit;

class CmdDomainDecompose {
public:
    CmdDomainDecompose();
    virtual ~CmdDomainDecompose();

    // Chooses the grid for n processes (offset added to every process
    // number).  Without force an initiated grid is kept.  nx, ny, nz whose
    // product is n are taken as given; a perfect cube k^3 gives k, k, k;
    // otherwise the factors go to the axes by the cell's edge lengths.  The
    // choice is logged with report.  Always true.
    bool init(bool force, const CmdCrystalUnit* cell, int n, int offset, int nx, int ny, int nz, bool report);
    // The process of every atom in [first, end) by its position (3 doubles
    // per atom, beginning with atom first).  False, with a message, for a
    // coordinate that is not a finite number or a grid not initiated.
    bool MakeDividing(const CmdCrystalUnit* cell, int* procOf, int first, int end, const double* x) const;
    // Collective over the processes of a parallel run: new faces from the n
    // atoms of this process at x (3 doubles each) and their weights w, the
    // faces equal on every process.  Each face moves the part step (0 to 1)
    // of the way to where the weights put it.  Nothing happens when the
    // weights of all processes add up to nothing.
    void Rebalance(const CmdCrystalUnit* cell, int n, const double* x, const double* w, double step = 1.0);
    // the fractions of p along the three cell vectors in the cell's frame
    static void Fractions(const CmdCrystalUnit* cell, const double* p, double* s);

    // The three factors S <= M <= L of n (primes up to 47 split off, a
    // larger remainder kept whole; the two smallest multiplied while there
    // are more than three).
    static void Factorize(int n, int* s, int* m, int* l);
    // The grid dimensions for factors S <= M <= L and cell edges a, b, c.
    static void AssignAxes(int s, int m, int l, double a, double b, double c, int* nx, int* ny, int* nz);

    // The processes whose boxes lie within the cutoff (A) of this process's
    // box, by box counts: the reach along the first axis is
    // int(cutoff / a * nx) + 1 boxes (a the cell's first diagonal shape
    // element), likewise along the others.  The offsets of the reach, the
    // last axis fastest and (0, 0, 0) left out, are walked once with a
    // record of the offsets met: an offset whose opposite is on the record
    // gives the send side, any other is recorded and gives the receive
    // side; the box reached is wrapped periodically, and a box that is this
    // process's own is not listed, so a process may be listed more than
    // once.  m_Roverlap[i] tells that the walk from m_rnodes[i]'s box
    // reaches this process on its own receive side, m_Soverlap[i] that the
    // walk from m_snodes[i]'s box reaches it on its send side.  False, with
    // nothing changed, for a grid not initiated, a cell not valid, a
    // cutoff that is negative or not a number, or a reach of more than 16
    // boxes.  The second form answers for the given process (rank).
    bool SetupNeighbouringNodes(const CmdCrystalUnit* cell, double cutoff);
    bool SetupNeighbouringNodes(const CmdCrystalUnit* cell, double cutoff, int rank);

    void ResetFaces();  // equal boxes
    int m_nx, m_ny, m_nz;  // grid dimensions
    // faces: along the first axis nx + 1 fractions (0 first, 1 last); along
    // the second ny + 1 per slab; along the third nz + 1 per column
    std::vector<double> m_facex, m_facey, m_facez;
    bool m_binitiated;
    int m_offset;          // added to every process number
    std::vector<int> m_rnodes, m_snodes;         // neighbouring processes (receive / send side)
    // one flag per entry of m_rnodes / m_snodes, in arrays that grow and
    // never shrink (their allocated lengths beside them)
    std::unique_ptr<bool[]> m_Roverlap, m_Soverlap;
    int m_nRoverlapMax, m_nSoverlapMax;

private:
    // the walk of the offsets of the reach from box c, with a fresh record
    template <class Visit> void walkOffsets(int c, const int* reach, Visit visit) const;
};

#endif
