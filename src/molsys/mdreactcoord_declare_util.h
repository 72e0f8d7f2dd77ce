// Helpers the declaration code of restraints and reaction coordinates
// shares: group resolution, the per-residue and per-atom expansion and the
// group lines of the log.
#ifndef TAVIR_MDREACTCOORD_DECLARE_UTIL_H
#define TAVIR_MDREACTCOORD_DECLARE_UTIL_H

#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdreactcoord.h"

class CmdCrystalUnit;
class CmdPSF;

namespace rcdeclare {

// Resolves n groups in order into one working group: a non-empty expression
// replaces its atoms, an empty one keeps the atoms of the group before.  A
// group left without atoms gives false after one line naming it: "**
// Invalid <what> definition: group2="resid 99" matches no atoms" (names[k]
// names group k; "... group1 is not given ..." when its expression is
// empty); otherwise a copy of each is appended to rc's groups.
bool resolveGroups(const CmdPSF* psf, const CmdString* exprs, int n, const char* what, const char* const* names,
                   CmdReactCoord* rc);
// That line for a group that matches no atoms (or is not given).
void tellEmptyGroup(const char* what, const char* name, const CmdString& expr);
// group1 .. group4
extern const char* const GROUP_NAMES[4];

// "   <label> has: %d atoms" and, with verbose, one line per atom
void logGroup(const CmdPSF* psf, const char* line, const CmdPSF_AtomGroup& g, bool verbose);

// the apply mode asks for one restraint per residue / per atom
bool isPerResidue(const CmdString& applyto);
bool isPerAtom(const CmdString& applyto);

// The groups of the per-residue (or per-atom) form: one per residue (atom)
// among the atoms the expression selects; *natoms gets their count.
std::vector<CmdPSF_AtomGroup> expandGroups(const CmdPSF* psf, const CmdString& expr, bool perAtom, bool sorted,
                                           int* natoms);

// The system's positions, reference sets and masses as flat arrays with the
// identity map, taken once for a declaration that evaluates many groups.
struct SystemArrays {
    std::vector<double> x, ref1, ref2, mass;
    std::vector<int> map;
    const CmdCrystalUnit* cell;  // the system's cell: values as the engine takes them
    explicit SystemArrays(const CmdPSF* psf);
    double value(CmdReactCoord& rc) const
    {
        return rc.CalcValue(x.data(), mass.data(), map.data(), ref1.data(), ref2.data(), cell);
    }
};

void logForce(double k);
void logReference(const CmdReactCoord& rc, double scale);

}  // namespace rcdeclare

#endif
