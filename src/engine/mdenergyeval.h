// CmdEnergyEval: the energy terms of the engine.  It owns the energy table
// (56 slots with their present flags, the virial accumulator in slots
// 39-47) and the bookkeeping of an evaluation, and runs one evaluation over
// the engine it belongs to: the reaction coordinates, the bonded kinds, the
// nonbonded pairs and the Ewald corrections, the restraints and steering
// forces, the reciprocal sum, the external fields and the Langevin random
// forces, in the order the engine's results depend on.  The kernels live
// in src/force/ and take flat arrays; the per-atom steps of an evaluation
// (clearing, folding, fixed atoms) are the engine's (mdcore_energy.cpp).
#ifndef TAVIR_MDENERGYEVAL_H
#define TAVIR_MDENERGYEVAL_H

#include <vector>

#include "engine/mdeneterms.h"

class CmdCore;
class CmdCtrlPara;

// What an evaluation serves (CmdCore::Eval, mdcore.h).
enum class CmdEvalKind { Outside, DynamicsStep, LastStepAgain };

class CmdEnergyEval {
public:
    explicit CmdEnergyEval(CmdCore& core);
    CmdEnergyEval(const CmdEnergyEval&) = delete;
    CmdEnergyEval& operator=(const CmdEnergyEval&) = delete;

    // CmdCore::DoEnergy and CmdCore::DoEnergyInternalTerms (mdcore.h)
    double Evaluate(const CmdCtrlPara& cp, double step, CmdEvalKind kind, bool energies);
    double InternalTerms(const CmdCtrlPara& cp);
    // the restraints that are internal terms (or the others) into slot 4 (5)
    void RestraintTerms(bool internal, double step);
    // the steered coordinates that are internal terms (or the others) into
    // slot 2, the last constant-velocity one into slots 1 and 0
    void SteeringTerms(const CmdCtrlPara& cp, bool internal, double step, CmdEvalKind kind);

    // An energy term beyond this (kcal/mol) has overflowed: no clash of
    // atoms at any distance a double can hold comes near it (a charge or a
    // parameter out of scale does), its digits are gone and forces of its
    // size move atoms out of any cell.
    static constexpr double kOverflowEnergy = 1e130;

    double m_ene[ENE_NSLOTS];      // kcal/mol (Volume A^3, Density g/mL, Temperature K, ...)
    bool m_bene[ENE_NSLOTS];       // slot present
    double* m_virial;              // m_ene + 39: virial accumulator, row-major
    bool m_benergyfailed = false;  // the last evaluation could not be completed
    bool m_bwantenergy = true;     // the evaluation under way sums energies and the virial
    bool m_blastenergies = true;   // the last evaluation summed them (its step's energies are read)
    bool m_bsteerfailed = false;   // a PMF record of the last evaluation could not be written
    bool m_bwarned[6];             // a degenerate bonded term of each kind was reported

private:
    // one bonded kind: timer, kernel, slot, warning for degenerate terms
    template <class K> double BondedKind(const CmdCtrlPara& cp, int slot, int count, K kernel, const char* what);

    CmdCore& m_core;
    // per-thread partial results of the bonded kinds, kept from call to call
    std::vector<double> m_teamscratch;
    std::vector<int> m_teamcounts;
};

#endif
