// CmdAtomState: the per-atom state of the engine.  Positions, gradients,
// velocities, masses and charges, the per-atom factors of the leap-frog
// integrator, and the index maps between the topology order of the
// molecular system and the engine's internal order.  CmdCore owns one and
// reaches its members under the same names (m_x, m_grad, m_listsO2N, ...).
//
// Arrays are flat and indexed by the internal atom index, 3-vectors
// interleaved (atom i at 3i, 3i+1, 3i+2); m_fric and m_ScalFacRanForce are
// indexed by the topology index.  m_x is one block: positions (3n), then T
// slices of the gradient, then T slices of the image gradient (T = 1 in
// tavir); m_grad and m_gradimg point at the first slice of each.
#ifndef TAVIR_MDATOMSTATE_H
#define TAVIR_MDATOMSTATE_H

#include <vector>

class CmdAtomState {
public:
    int m_natoms = 0;
    int m_nfixed = 0;              // atoms with m_ifixed = 1
    double m_totmass = 0.0;        // amu
    bool m_bref1 = false, m_bref2 = false;  // reference sets present
    std::vector<double> m_xref1, m_xref2;   // 3n each, A, internal order (empty when absent)
    std::vector<double> m_x;       // 3n + 6nT: positions (A), then T slices of m_grad, then T of m_gradimg
    std::vector<double> m_xc;      // 3n: positions at the start of a step
    std::vector<double> m_buffera;     // 6n scratch
    std::vector<double> m_xHeuristic;  // 3n: positions at the last neighbour update
    double* m_grad = nullptr;      // m_x + 3n: dE/dx, kcal/mol/A (slice 0; thread t's slice at + 3nt)
    double* m_gradimg = nullptr;   // m_x + 3n + 3nT: gradient on image atoms, under their primary atom
    std::vector<double> m_vx, m_vx_prev, m_vx_new;  // 3n each: velocities, A per AKMA time
    std::vector<double> m_fric;    // n, topology order: Langevin friction, 1/ps
    std::vector<double> m_ScalFacRanForce;  // n, topology order
    std::vector<double> m_ScalFacDx, m_ScalFacPreV, m_ScalFacV;  // n each: leap-frog factors
    std::vector<double> m_charge;  // n, e
    std::vector<double> m_mass;    // n, amu
    std::vector<double> m_amass;   // n: 1/mass, 0 for a massless atom
    std::vector<double> m_weight;  // n
    std::vector<int> m_ifixed;     // n: 1 fixed, 0 mobile
    std::vector<int> m_ichargec;   // n: charge classes of the nonbonded tables
    // index maps, n each: a random spread over processes (m_listsR), the
    // process of each atom in a division (m_listsNID), a pending reorder
    // (m_listsN), internal -> topology (m_listsN2O), topology -> internal
    // (m_listsO2N)
    std::vector<int> m_listsR, m_listsNID, m_listsN, m_listsN2O, m_listsO2N;

    double TotalMass() const;      // amu
    double TotalCharge() const;    // e
    // m_amass from m_mass: 1/m, 0 for |m| at or below the machine epsilon
    void CalcAMass();
    void CountFixed();
    // every position moved by -p (A)
    void Shift(const double p[3]);
    // the box spanned by the positions (unchanged for no atoms)
    void MinMaxCoord(double vmin[3], double vmax[3]) const;
    // internal order = topology order
    void IdentityOrder();
    // atoms whose position is not a finite number
    int CountBadCoordinates() const;
};

#endif
