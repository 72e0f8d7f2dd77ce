// Physical constants and unit factors, one definition each.  The engine
// works in AKMA units: Angstrom, kcal/mol, atomic mass units, elementary
// charges, and time in AKMA units of 1/20.454828284385908 ps.
//
// Files take the names they use into their own scope (using mdconst::kPi;)
// so that a file keeping a constant of the same name does not collide.
#ifndef TAVIR_MDCONSTANTS_H
#define TAVIR_MDCONSTANTS_H

namespace mdconst {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFourPi = 4.0 * kPi;                // surface of the unit sphere
constexpr double kFourThirdsPi = 4.0 * kPi / 3.0;    // volume of the unit sphere
constexpr double kDegPerRad = 180.0 / kPi;           // degrees per radian
constexpr double kRadPerDeg = kPi / 180.0;           // radians per degree
constexpr double kInvSqrtPi = 0.5641895835477563;    // 1/sqrt(pi)
constexpr double kAkmaPerPs = 20.454828284385908;    // AKMA time units per ps
constexpr double kBoltzmann = 0.001987191;           // kcal/(mol K)
// 1/(k T) at T = 300 K, mol/kcal, with k = 0.0019872065 kcal/(mol K) as the
// sampling tests were set up with: the Metropolis factor exp(-kBeta300 dE)
// of the ion placement and of the minimizer's uphill steps, and (as
// k = 1/(300 kBeta300)) the Boltzmann constant of buildpmf's free-energy
// estimate.  Kept with its own digits: it is not 1/(300 kBoltzmann).
constexpr double kBeta300 = 1.6773965229801582;
constexpr double kCoulomb = 332.0716;                // kcal A / (mol e^2)

static_assert(kTwoPi == 2.0 * kPi, "2 pi");

}  // namespace mdconst

#endif
