// CmdDomainDecompose: the domain grid of a parallel run.  The periodic cell
// is cut into nx x ny x nz equal boxes along its three cell vectors, one box
// per process; an atom belongs to the process of the box its fractional
// coordinates fall in.  The grid is chosen once (at the first division of
// an engine) from the process count and the shape of the cell: the count is
// factorised into three factors S <= M <= L and the longest cell axis gets
// L, the shortest S.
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

    // The three factors S <= M <= L of n (primes up to 47 split off, a
    // larger remainder kept whole; the two smallest multiplied while there
    // are more than three).
    static void Factorize(int n, int* s, int* m, int* l);
    // The grid dimensions for factors S <= M <= L and cell edges a, b, c.
    static void AssignAxes(int s, int m, int l, double a, double b, double c, int* nx, int* ny, int* nz);

    int m_nx, m_ny, m_nz;  // grid dimensions
    bool m_binitiated;
    int m_offset;          // added to every process number
    std::vector<int> m_rnodes, m_snodes;         // neighbouring processes (receive / send side)
    std::vector<unsigned char> m_Roverlap, m_Soverlap;
};

#endif
