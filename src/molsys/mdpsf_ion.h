// One ion as a molecular system of its own: what the ion-accessible grid
// and the ion placement add to a system.  The ion comes from a coordinate
// file of one ion (its residues rebuilt from the residue templates), or
// from a residue template alone (placed at the origin).
#ifndef TAVIR_MDPSF_ION_H
#define TAVIR_MDPSF_ION_H

#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "numeric/mdxyzcoord.h"

class CmdPSF;
class CdaZuro;

// What the ion is made from.
struct tion_request_ {
    CmdString crdfile;     // coordinate file of one ion; empty: none
    CmdString crdfmt;      // "pdb", "chm" or "charmm" (no case); any other reads nothing
    CmdString name;        // residue template name; empty: the file's own names
    double radius = -1.0;  // Angstrom; below 1e-10 the ion's own radius
    // the message for an ion of more than one residue names the file
    bool multiNamesFile = true;
};

// What the command needs to know of the built ion.
struct tion_props_ {
    double radius = 0.0;  // Angstrom: the given one, or the ion's own
    double charge = 0.0;  // e
    CmdString resname;    // residue name of its first atom
};

// Builds the ion into `ion` (emptied first) with the force field: types
// assigned, one residue.  False, with the system's message, when the file
// is missing or unreadable, the name has no template, nothing was given,
// the ion has more than one residue, or its templates or parameters are
// missing.
bool BuildIonSystem(const tion_request_& req, CdaZuro* ff, CmdPSF* ion, tion_props_* props);

// Assigns force-field types and van der Waals radii to every atom of psf
// (CmdPSF::BuildPara, which stops at its first missing parameter, then the
// atom types alone past it) and returns the number of atoms left without a
// radius.  Missing bonded parameters leave the radii whole.
int AssignAtomRadii(CmdPSF* psf, CdaZuro* ff);

// The ion joins psf as the next residue of segment "ION" (numbered one
// above the largest there, 1 when there is none) and the system's types are
// assigned; returns the group of the appended atoms (the last ones).
CmdPSF_AtomGroup AppendIon(CmdPSF* psf, CmdPSF* ion, CdaZuro* ff);

// The grid points as plain text, one "x y z" line (Angstrom, %g) per point,
// no header; an empty list gives an empty file.  The file is replaced whole
// only when everything was written.  False, with the message, when it
// cannot be opened ("** failed to open file %s for writing") or written.
// Call it on the file-writing process only.
bool WriteIonGridText(const CmdString& path, const std::vector<CmdXYZCoord>& points);

#endif
