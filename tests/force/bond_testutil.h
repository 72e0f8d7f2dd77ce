// Helpers of the bonded-term tests: packed tables filled by hand, positions
// of a few atoms, one kernel call, and the energy of every kind summed as a
// function of the positions (for finite differences).
#ifndef TAVIR_TEST_FORCE_BOND_TESTUTIL_H
#define TAVIR_TEST_FORCE_BOND_TESTUTIL_H

#include <cmath>
#include <functional>
#include <vector>

#include "force/mdbondterms.h"

namespace bondtest {

const double kPi = 3.141592653589793;
const double kDeg = kPi / 180.0;

// Positions of n atoms, their gradients and an identity index map.
struct Atoms {
    std::vector<double> x, g;
    std::vector<int> o2n, fixed;
    explicit Atoms(const std::vector<double>& xyz) : x(xyz), g(xyz.size(), 0.0)
    {
        for (size_t i = 0; i < xyz.size() / 3; i++) {
            o2n.push_back((int)i);
            fixed.push_back(0);
        }
    }
    int n() const { return (int)o2n.size(); }
    tbonded_arrays_ arrays(int* degenerate = nullptr, bool useFixed = false)
    {
        tbonded_arrays_ a;
        a.x = x.data();
        a.grad = g.data();
        a.o2n = o2n.data();
        a.ifixed = useFixed ? fixed.data() : nullptr;
        a.ndegenerate = degenerate;
        return a;
    }
    void clearGradient() { std::fill(g.begin(), g.end(), 0.0); }
};

// The sum of every kind's energy of the tables at the given positions.
inline double totalEnergy(const CmdCore_BondTerms& t, Atoms& at)
{
    at.clearGradient();
    const tbonded_arrays_ a = at.arrays();
    return t.calcforce_bonds(a) + t.calcforce_angls(a) + t.calcforce_ureys(a) + t.calcforce_dihes(a) +
           t.calcforce_imprs(a) + t.calcforce_cmaps(a);
}

// Points of a dihedral p1-p2-p3-p4 with bonds of b A, both bond angles a
// (rad) and the dihedral angle phi (rad): p2 at the origin, p3 on +x, p1 in
// the x-y plane; phi = 0 is cis, pi trans.
inline std::vector<double> dihedralPoints(double phi, double a = 110.0 * kDeg, double b = 1.5)
{
    return {b * std::cos(a), b * std::sin(a), 0.0,  // p1
            0.0, 0.0, 0.0,                          // p2
            b, 0.0, 0.0,                            // p3
            b - b * std::cos(a), b * std::sin(a) * std::cos(phi), b * std::sin(a) * std::sin(phi)};
}

}  // namespace bondtest

#endif
