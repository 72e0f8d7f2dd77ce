// The engine's energy terms, one row each: the slot of CmdCore::m_ene, the
// name printed in the energy table and heading the energy-profile column,
// whether the potential energy sums it, the skip flag (CmdCtrlPara::beneskip)
// that leaves it out and the timer of its evaluation (-1: none).  The slot
// enum, the names, the potential sum, the skip flags and the timers of the
// terms all come from this table: a new term is one row here plus its
// kernel in the evaluation (mdcore_energy.cpp).
#ifndef TAVIR_MDENETERMS_H
#define TAVIR_MDENETERMS_H

#include "base/mdtimer.h"

// Indices of the energy-term skip flags CmdCtrlPara::beneskip.
enum {
    ENESKIP_BOND = 0,
    ENESKIP_ANGLE = 1,
    ENESKIP_UREY = 2,
    ENESKIP_DIHE = 3,
    ENESKIP_IMPR = 4,
    ENESKIP_CMAP = 5,
    ENESKIP_ELEC = 6,
    ENESKIP_VDW = 7,
    ENESKIP_NB14 = 8,
    ENESKIP_NB = 9,
    ENESKIP_NBIMG = 10,
    ENESKIP_EWEX = 11,
    ENESKIP_PME = 12,
    ENESKIP_COUNT = 13
};

// X(id, slot, name, in the potential, skip flag, timer); rows in slot order.
// The energies are kcal/mol (Temperature K, Volume A^3, Density g/mL).
#define TAVIR_ENE_TERMS(X)                                               \
    X(STEEREDW, 0, "SteeredW", false, -1, -1)                            \
    X(STEEREDF, 1, "SteeredF", false, -1, -1)                            \
    X(STEEREDE, 2, "SteeredE", true, -1, -1)                             \
    X(EXEFE, 3, "ExEFE", true, -1, -1)                                   \
    X(RESTRAINTEI, 4, "RestraintEi", true, -1, -1)                       \
    X(RESTRAINTEE, 5, "RestraintEe", true, -1, -1)                       \
    X(BOND, 6, "Bond", true, ENESKIP_BOND, tm_ene_bonds)                 \
    X(ANGLE, 7, "Angle", true, ENESKIP_ANGLE, tm_ene_angls)              \
    X(UREY, 8, "Urey", true, ENESKIP_UREY, tm_ene_ureys)                 \
    X(DIHEDRAL, 9, "Dihedral", true, ENESKIP_DIHE, tm_ene_dihes)         \
    X(IMPRDIHE, 10, "ImprDihe", true, ENESKIP_IMPR, tm_ene_imprs)        \
    X(CMAP, 11, "Cmap", true, ENESKIP_CMAP, tm_ene_cmaps)                \
    X(ELE14, 12, "Ele14", true, ENESKIP_NB14, tm_ene_nbond14)            \
    X(VDW14, 13, "VdW14", true, ENESKIP_NB14, tm_ene_nbond14)            \
    X(ELE, 14, "Ele", true, ENESKIP_NB, tm_ene_nbond)                    \
    X(VDW, 15, "VdW", true, ENESKIP_NB, tm_ene_nbond)                    \
    X(NBTOT, 16, "NBtot", true, -1, -1)                                  \
    X(EWEXCL, 17, "EwExcl", true, ENESKIP_EWEX, tm_ene_ewexcl)           \
    X(EWKSUM, 18, "EwKsum", true, ENESKIP_PME, tm_ene_pme)               \
    X(EWSELF, 19, "EwSelf", true, ENESKIP_PME, tm_ene_pme)               \
    X(EWCHAR, 20, "EwChar", true, ENESKIP_PME, tm_ene_pme)               \
    X(EWUTIL, 21, "EwUtil", true, ENESKIP_PME, tm_ene_pme)               \
    X(RESCENT, 22, "ResCent", true, -1, -1)                              \
    X(RESDIST, 23, "ResDist", true, -1, -1)                              \
    X(RESANGL, 24, "ResAngl", true, -1, -1)                              \
    X(RESDIHE, 25, "ResDihe", true, -1, -1)                              \
    X(RESRMSD, 26, "ResRmsd", true, -1, -1)                              \
    X(USER, 27, "User", true, -1, -1)                                    \
    X(QM, 28, "QM", true, -1, -1)                                        \
    X(POTENTIAL, 29, "Potential", false, -1, -1)                         \
    X(TEMPERATURE, 30, "Temperature", false, -1, -1)                     \
    X(PRESSUREI, 31, "PressureI", false, -1, -1)                         \
    X(VIRIALI, 32, "VirialI", false, -1, -1)                             \
    X(VOLUME, 33, "Volume", false, -1, -1)                               \
    X(DENSITY, 34, "Density", false, -1, -1)                             \
    X(PISTONPE, 35, "PistonPE", false, -1, -1)                           \
    X(PISTONKE, 36, "PistonKE", false, -1, -1)                           \
    X(SURFT, 37, "SurfT", false, -1, -1)                                 \
    X(KINETIC, 38, "Kinetic", false, -1, -1)

// Energy slots of m_ene: ENE_<id> of each row, then the virial accumulator
// (ENE_VIRIAL .. ENE_VIRIAL + 8, no names) and spare slots.
enum {
#define TAVIR_ENE_SLOT(id, slot, name, pot, skip, timer) ENE_##id = slot,
    TAVIR_ENE_TERMS(TAVIR_ENE_SLOT)
#undef TAVIR_ENE_SLOT
    ENE_NAMED = 39,   // slots with a name: 0 .. 38
    ENE_VIRIAL = 39,  // 39..47: the virial accumulator
    ENE_NSLOTS = 56
};

// One row of the table.
struct tene_term_ {
    int slot;
    const char* name;
    bool potential;  // summed into ENE_POTENTIAL (when present)
    int skip;        // index of CmdCtrlPara::beneskip, -1 none
    int timer;       // mdtimerlists id, -1 none
};

inline constexpr tene_term_ kEneTerms[ENE_NAMED] = {
#define TAVIR_ENE_ROW(id, slot, name, pot, skip, timer) {slot, name, pot, skip, timer},
    TAVIR_ENE_TERMS(TAVIR_ENE_ROW)
#undef TAVIR_ENE_ROW
};

// the rows stand at their slots
constexpr bool eneTermsInSlotOrder(int k = 0)
{
    return k == ENE_NAMED || (kEneTerms[k].slot == k && eneTermsInSlotOrder(k + 1));
}
static_assert(eneTermsInSlotOrder(), "energy term rows out of slot order");

#endif
