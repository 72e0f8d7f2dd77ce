// CmdDomainDividing: an experimental placement of n domain centres in the
// periodic cell, spread as evenly as possible.  The centres repel each other
// with the energy sum of cutoff/r over the pairs (and pairs with images of
// centres) closer than the cutoff; steepest descent moves them, and the
// distances to the nearest neighbours measure the result.  The placement
// test command runs it and prints the placement; the class can also give
// every atom to the process of its nearest centre.
//
// Lengths in Angstrom; the energy has no physical unit (it only ranks
// placements).
#ifndef TAVIR_MDDOMAINDIVIDING_H
#define TAVIR_MDDOMAINDIVIDING_H

#include <vector>

#include "numeric/mdcubicgrids.h"

class CmdCrystalUnit;

class CmdDomainDividing {
public:
    CmdDomainDividing();
    virtual ~CmdDomainDividing();

    // n centres on a lattice of spacing d = (V/n)^(1/3) with side
    // int(n^(1/3)) (at least 1); cutoff 2d.  Nothing for n <= 0 or a cell
    // that is not valid.
    void init(int n, const CmdCrystalUnit* cell);
    // Repulsive energy of the centres; the force on every centre (minus the
    // gradient) into m_dxdomain.  Centres are wrapped into the cell first.
    double doenergy(const CmdCrystalUnit* cell);
    // Nearest neighbour (centre or image of a centre) of every centre and
    // the statistics of those distances.
    void calcnr(const CmdCrystalUnit* cell);
    // One steepest-descent minimisation; logs which tolerance ended it.
    void DoMinimizeSteepDescent(const CmdCrystalUnit* cell, int steps, double hstep, double tolE, double tolF,
                                double tolH);
    // Rounds of minimisation with the cutoff adapted to the distances, until
    // (rmax - rmin)/rmean <= spread; false when the rounds run out or the
    // distances collapse.
    bool DoMinimizeSteepDescent1(const CmdCrystalUnit* cell, int rounds, double spread, int steps, double hstep,
                                 double tolE, double tolF, double tolH);
    // Logs every centre with its force, its nearest neighbour, the statistics.
    void print() const;
    // Placement for a run of several processes (relaxed on process 0 and
    // broadcast; left on the lattice on one process), then the image copies
    // of the centres and the assignment grid.
    bool build(const CmdCrystalUnit* cell, int n, int rounds, double spread, int steps, double hstep,
               double tolE, double tolF, double tolH);
    // The process of every atom: that of the nearest centre or image of a
    // centre around it; false (reported) when an atom has none near it.
    bool MakeDividing(int* procOf, int natoms, const double* x) const;

    int GetCount() const { return m_n; }
    double GetCutoff() const { return m_cutoff; }
    void SetCutoff(double c) { m_cutoff = c; }

    int m_n;                          // number of centres
    std::vector<double> m_xdomain;    // 3n centres, then 3n per image translation
    std::vector<double> m_dxdomain;   // 3n: force on every centre
    std::vector<double> m_rdomain;    // n: distance to the nearest centre or image
    std::vector<int> m_idomain;       // n: that centre, -1 when none was found
    double m_cutoff;                  // range of the repulsion
    double m_rms, m_rmean, m_rmin, m_rmax;  // spread, mean, smallest, largest of m_rdomain

private:
    // every pair within reach: direct pairs i < j, then each centre's image
    // points (half the translations) against every centre j
    template <class Visit> void ForPairs(const CmdCrystalUnit* cell, Visit visit);
    void wrapAndGrid(const CmdCrystalUnit* cell);

    CmdCore_CubicGrids m_grid;     // the centres, for the energy and the neighbour search
    CmdCore_CubicGrids m_gridall;  // centres and their images, for the assignment of atoms
};

#endif
