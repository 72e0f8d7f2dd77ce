// The quantity that trjcalc evaluates on every frame and calc once on the
// current coordinates: a kind word, up to four selections and a line or
// plane, turned into one working reaction coordinate (or one principal-axis
// coordinate per residue), checked, evaluated on the current coordinates
// and reported.  The working coordinate belongs to the command: it never
// joins the system's lists and never biases a run.
//
// Units: Angstrom, amu; angles are computed in radians and reported in
// degrees at the declaration.
#ifndef TAVIR_MDTRJQUANTITY_H
#define TAVIR_MDTRJQUANTITY_H

#include <vector>

#include "base/mdstring.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdxyzcoord.h"

class CmdPSF;
struct tmdtrj_target_;

// What a declaration asks for.
struct tmdtrj_quantity_ {
    CmdString kind;             // kind word
    CmdString mark = "calccc";  // name of the working coordinate
    CmdString group[4];         // selection texts of groups 1 .. 4
    CmdString method;           // "residue"/"resid": a principal axis per residue
    bool sorted = true;         // a residue's atoms follow each other in the selection
    bool verbose = false;       // list the atoms of every group
    CmdXYZCoord point;          // P of a line or plane, Angstrom
    CmdXYZCoord direction;      // direction of a line, normal of a plane
};

class CmdTrjQuantity {
public:
    enum {
        KIND_NONE = -1,   // no kind of the command's table
        KIND_RDF = -2,    // trjcalc: radial distribution function
        KIND_VOLT = -3    // calc: electrostatic potential
    };

    // The reaction-coordinate kind a word names (case ignored), or one of
    // the codes above.  calc also takes "pos" and "paxis", and "volt";
    // trjcalc takes "rg" and "rdf".
    static int KindOf(const CmdString& word, bool calc);
    // Every word KindOf takes for the command, "zrgy|zradiusgyration|...",
    // as a key's words (interp/mdcmdkeys.h) and for messages.
    static const char* KindWords(bool calc);

    // Declares the quantity of kind (KindOf) on the system: builds and checks
    // the groups, fills rc (or, per residue, perResidue), computes the
    // current value where the kind has one; the report is Report's.
    // The kinds zrgy and rgy take their current value on `current` (the
    // arrays the frames are loaded into); the others on the system.  False
    // after the kind's message when a group has no atom, an RMSD kind lacks
    // its reference set or a line has no direction.
    static bool Declare(const CmdPSF* psf, const tmdtrj_quantity_& q, int kind, bool calc,
                        const tmdtrj_target_& current, CmdReactCoord* rc, std::vector<CmdReactCoord>* perResidue);

    // The declaration report of rc (not for the per-residue axes, whose
    // count line Declare logs): title, value line (angles in degrees) and
    // the group counts, each followed by its atoms with verbose.
    static void Report(const CmdPSF* psf, const tmdtrj_quantity_& q, bool calc, const CmdReactCoord& rc);

    // The group listing of a declaration: "       #%d atom %7d %s" per atom.
    static void LogAtoms(const CmdPSF* psf, const CmdPSF_AtomGroup& g);

private:
    static bool BuildGroups(const CmdPSF* psf, const tmdtrj_quantity_& q, int kind, bool calc, CmdReactCoord* rc);
    static void CurrentValue(const CmdPSF* psf, const tmdtrj_target_& current, CmdReactCoord* rc);
    static bool DeclarePerResidue(const CmdPSF* psf, const tmdtrj_quantity_& q, CmdReactCoord* rc,
                                  std::vector<CmdReactCoord>* perResidue);
};

#endif
