// The electrostatic potential that a set of point charges creates at probe
// points, with its gradient: what the engine's potential maps (calc volt)
// and ion placement ask for.
//
// Real space: for every charge q at y and, with a valid cell, every image
// y + T of it, each probe p with r = |p - y| < cutoff gets
//     C q erfc(kappa r) / r   (Ewald electrostatics)   or   C q / r   (cutoff)
// with C = 332.0716 / eps; no pair is excluded.  With a valid cell a probe
// is first moved by cell vectors into the cell centred on the charges (the
// images reach the first shell of neighbours only), so every copy of a point
// has its value.  The
// probes are taken in clusters (cells of a quarter of the cutoff), each
// against the list of charges and images within the cutoff of it (the probe
// kernel, mdvoltage_kernel.h), clusters spread over the thread team.  With Ewald
// electrostatics the reciprocal part is added from particle-mesh Ewald at the
// probes (unit probe charges).  Potentials in kcal/mol per elementary
// charge, gradients in kcal/mol/e/A.
#ifndef TAVIR_MDVOLTAGE_H
#define TAVIR_MDVOLTAGE_H

class CmdCrystalUnit;
class CmdCore_PME;

struct tvoltage_settings_ {
    double cutoff = 10.0;  // Angstrom
    double eps = 1.0;      // dielectric constant
    bool ewald = false;    // erfc real space plus the reciprocal part
    double kapa = 0.34;    // Ewald splitting, 1/Angstrom
    double netcharge = 0.0;  // e, the total of the charges (PME takes out its mean)
};

// natoms charges q at x (3 per charge, Angstrom); n probes at p; pot (n) and
// grad (3n) are filled; grad null: potentials only, which is much cheaper.  pme: a set-up particle-mesh Ewald object, needed
// when s.ewald is set (its reciprocal gradient on the charges is computed
// and left unused).  The same values for any thread team size.  False, with a "** " message, when a coordinate is not
// a finite number, the cutoff is not positive, or the reciprocal part fails.
bool CalcVoltageAtPoints(int natoms, const double* x, const double* q, const CmdCrystalUnit& cell,
                         const tvoltage_settings_& s, CmdCore_PME* pme, int n, const double* p, double* pot,
                         double* grad);

#endif
