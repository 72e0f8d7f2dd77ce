// CmdIonTrialEnergy: trial placements of a few atoms (an ion being placed)
// in a system whose other atoms stay put.
//
// The electrostatic energy that the engine's evaluation reports
// (CmdCore::GetEnergyEle without the exclusion and 1-4 parts) changes, when
// only the few atoms move as a body, by their own terms alone: their pairs
// with the other atoms within the cutoff, by the engine's pair form (tables
// or analytic), and, with particle-mesh Ewald, their reciprocal energy in
// the potential of the others (one evaluation of the others, kept on the
// grid) and with one another and their periodic images (the grid's response
// to one unit charge).  Energy() gives that part, so that the difference of
// two trial energies equals the difference of two whole evaluations to
// rounding, at the cost of the few atoms' own pairs.
//
// Units: A, e, kcal/mol.
#ifndef TAVIR_MDIONTRIAL_H
#define TAVIR_MDIONTRIAL_H

#include <memory>
#include <vector>

#include "base/mdstring.h"
#include "numeric/mdcrystalunit.h"

class CmdCore;
class CmdCtrlPara;
class CmdCore_NonBondTerms;
class CmdCore_PME;
struct tmdcore_nbpara_;

class CmdIonTrialEnergy {
public:
    CmdIonTrialEnergy();
    ~CmdIonTrialEnergy();
    CmdIonTrialEnergy(const CmdIonTrialEnergy&) = delete;
    CmdIonTrialEnergy& operator=(const CmdIonTrialEnergy&) = delete;

    // Why the own terms would not give what whole evaluations of the engine
    // give for these settings and moving atoms (topology indices); empty
    // when they do.  The engine must have evaluated its energy once.
    static CmdString Unsuited(const CmdCore& core, const CmdCtrlPara& cp, const std::vector<int>& atoms);
    // From the engine's charges, cell, pair form and Ewald grid and the
    // positions xyz of every atom (topology order, 3 per atom; those of the
    // moving atoms are not read).  The engine must outlive this object.
    // False, with a message, when the reciprocal part cannot be set up.
    bool Setup(CmdCore& core, const CmdCtrlPara& cp, const std::vector<int>& atoms, const double* xyz);
    // The energy of the moving atoms at xyz (3 per atom, in the order of
    // the atoms given to Setup), up to a constant; false, with a message,
    // when it cannot be computed.
    bool Energy(const double* xyz, double* e);

private:
    // the pairs within the cutoff of one moving atom at p: squared
    // distances to the other atoms and their images into m_r2, charges
    // into m_qj
    void CollectPairs(const double* p);

    CmdCore_NonBondTerms* m_nb = nullptr;
    bool m_pairs = false, m_tables = false, m_classes = false;
    double m_cut2 = 0.0;  // A^2: pairs beyond are not looked at (the pair form gives them nothing)
    CmdCrystalUnit m_cell;
    bool m_rect = false;  // a right-angled cell: the minimum image per axis
    // the other atoms with a charge: positions and charges
    std::vector<double> m_x, m_q;
    // the moving atoms' charges
    std::vector<double> m_qmove;
    // pair scratch
    std::vector<double> m_r2, m_qj;
    // reciprocal part
    std::unique_ptr<CmdCore_PME> m_pme;
    std::vector<double> m_response;
    std::unique_ptr<tmdcore_nbpara_> m_para;
};

#endif
