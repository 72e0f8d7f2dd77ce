// What the ion commands share: the ion-accessible grid of `buildionacc`
// and `build ionacc`, and the pieces of `addion` that drive the MD engine
// (site energies, the new engine, random placement).
#ifndef TAVIR_CMD_ION_H
#define TAVIR_CMD_ION_H

#include <memory>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "numeric/mdcubicgrids.h"
#include "numeric/mdxyzcoord.h"

class CmdCore;
class CmdPSF;

namespace cmdion {

// The keys of the ion-accessible grid.
struct tionacc_opts_ {
    double gridsize = 0.5;  // Angstrom
    CmdString crdfile, crdfmt, name;
    double radius = -1.0;  // Angstrom; below 1e-10 the ion's own
    CmdString outpdbfile = "ionacc.pdb", outfile = "ionacc.txt";
};

// The whole grid procedure with its guards (spacing, system, cell) on
// g_psf; true unless a guard, the ion, or an output file fails.
bool IonAccessibleGrid(const tionacc_opts_& o);

// Writes the system with one marker atom (atom name `marker`) per point
// on the file-writing process; every process gets the result.
bool WriteMarkedPdb(const CmdString& path, const std::vector<CmdXYZCoord>& points, const char* marker);

// Electrostatic energy (kcal/mol, without exclusion and 1-4 parts) of the
// system in core with the ion's mass centre moved to *p (p null: where it
// is); false, with a message, when the neighbour data or the energy fail.
bool IonEnergyAt(CmdCore* core, CmdPSF* psf, const CmdPSF_AtomGroup& ion, const CmdXYZCoord* p, double* e);

// A new, built engine for g_psf with the settings of g_mdcp (addion turns
// bnbopt off around it); null, with the message, when it cannot be filled
// or built.
std::unique_ptr<CmdCore> NewIonEngine();

// The contacts of an ion with the other atoms while only the ion moves:
// the others binned once, so that a place costs the ion's neighbours
// instead of a search through the system.  The same test as
// CmdPSF::GetCloseContactsFor on the ion's atoms (each atom and its
// first-shell images against every atom outside the ion, nearer than the
// clearance), with the same arithmetic.
class CmdIonContacts {
public:
    CmdIonContacts(const CmdPSF* psf, const CmdPSF_AtomGroup& ion, double clearance);
    // no atom of the ion, as it stands in psf, has a contact
    bool Free(const CmdPSF* psf, const CmdPSF_AtomGroup& ion) const;

private:
    std::vector<int> m_others;
    std::vector<double> m_x;  // every atom's position, 3 per atom (A)
    CmdCore_CubicGrids m_cells;
    double m_r2;
};

// Puts the ion (its atoms in g_psf) at random places of the cell until one
// has no contact nearer than `clearance` (Angstrom); false, with the
// message, after maxTries attempts.  With `contacts` (made for this ion and
// clearance) the places are tested through it.
bool RandomFreePlace(CmdPSF* psf, CmdPSF_AtomGroup* ion, double clearance, int maxTries, const CmdString& name,
                     const CmdIonContacts* contacts = nullptr);

// What a Metropolis chain of the random method did.
struct tion_chain_ {
    int accepted = 0;
    long tried = 0;
    bool own = false;      // trial energies from the ion's own terms
    bool stopped = false;  // a stop was asked before the chain ended
};

// The Metropolis chain of the random method: `mctry` accepted moves between
// random contact-free places.  A trial energy comes from the ion's own
// terms where they give what a whole evaluation gives (the log says which
// way, and why not), or from a whole evaluation when `whole` is set.  A
// long chain logs its progress; a stop asked by a signal ends it at the
// next trial, the ion at its last accepted place, with a line that says
// so.  False, with the message, when an energy or a placement fails.
bool RandomMonteCarlo(CmdCore* core, CmdPSF* psf, CmdPSF_AtomGroup* ion, double clearance, int mctry,
                      const CmdString& name, bool whole = false, tion_chain_* chain = nullptr);

// The reason and the way out when a full system leaves an ion no place:
// "** <why>: ...".
void TellNoRoom(const CmdString& why);

// attempts allowed per random placement
constexpr int kMaxPlaceTries = 10000;
// kcal/(mol e) to volts
constexpr double kVolt = 0.04336306966851807;
// seconds between the progress lines of a long chain
constexpr double kProgressSeconds = 5.0;

}  // namespace cmdion

#endif
