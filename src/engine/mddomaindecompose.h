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
// The boxes start equal.  Rebalance moves their faces so that each holds
// the same share of a weight per atom (the work the atom brought its
// process): first the nx slabs along the first axis, then within each slab
// its ny columns, then within each column its nz boxes.
#ifndef TAVIR_MDDOMAINDECOMPOSE_H
#define TAVIR_MDDOMAINDECOMPOSE_H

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

    void ResetFaces();  // equal boxes
    int m_nx, m_ny, m_nz;  // grid dimensions
    // faces: along the first axis nx + 1 fractions (0 first, 1 last); along
    // the second ny + 1 per slab; along the third nz + 1 per column
    std::vector<double> m_facex, m_facey, m_facez;
    bool m_binitiated;
    int m_offset;          // added to every process number
    std::vector<int> m_rnodes, m_snodes;         // neighbouring processes (receive / send side)
    std::vector<unsigned char> m_Roverlap, m_Soverlap;
};

#endif
