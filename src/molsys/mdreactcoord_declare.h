// Declaring restraints and reaction coordinates on the molecular system:
// the work of the restrain and reactcoord commands once their words are
// read.  Groups are resolved from selection expressions, references taken
// from the current structure where asked, the new entries appended to the
// system's lists and the declaration lines logged.  A declaration that fails
// logs why and appends nothing.
//
// Units: distances in Angstrom, angles in degrees here (stored in radians),
// force constants in kcal/mol per value unit squared.
#ifndef TAVIR_MDREACTCOORD_DECLARE_H
#define TAVIR_MDREACTCOORD_DECLARE_H

#include <vector>

#include "base/mdstring.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdxyzcoord.h"

class CmdPSF;

// What one restrain or reactcoord call asks for.
struct tmdrc_declare_ {
    CmdString kindword;     // "unknown" until a kind word is given
    CmdString name;
    CmdString group[4];     // selection expressions of group1 .. group4
    CmdString applyto;      // "residue"/"resid": one restraint per residue; "atom": per atom (pos)
    double refval;          // reference; lower bound; wall position (angle, dihe: degrees)
    double upper;           // upper bound; wall cutoff
    double swcutoff;        // switch distance of the walls
    double kforce;
    bool refgiven;          // a reference key was given
    CmdXYZCoord origin;     // centre of the spherical kinds
    CmdXYZCoord linept;     // point on the line or plane
    CmdXYZCoord linevec;    // line direction, plane normal
    bool verbose;           // list the atoms of every group
    bool sorted;            // a residue's atoms follow each other in the selection
    bool init;              // take the reference from the current structure
    tmdrc_declare_();
};

class CmdReactCoordDeclare
{
public:
    // Kind code of a restrain kind word, 0 for the removal words ("clear",
    // "reset", "release"), -1 for a word that names nothing.
    static int RestrainKind(const CmdString& word);
    // Kind code of a reactcoord kind word, -1 for a word that names nothing.
    static int ReactCoordKind(const CmdString& word);
    // Appends the restraints the options declare to psf->m_restraints;
    // none when a reference or bound of a periodic kind lies beyond the
    // values it takes under the minimum image in the system's cell
    // (CmdReactCoord::RestraintPointsInRange).
    static bool Restrain(CmdPSF* psf, const tmdrc_declare_& o);
    // Appends the reaction coordinate to psf->m_reactcoords.
    static bool ReactCoord(CmdPSF* psf, const tmdrc_declare_& o);

private:
    static bool restrainCentres(const CmdPSF* psf, const tmdrc_declare_& o, int kind,
                                std::vector<CmdReactCoord>* out);
    static bool restrainRmsd(const CmdPSF* psf, const tmdrc_declare_& o, int kind, std::vector<CmdReactCoord>* out);
    static bool restrainBounded(const CmdPSF* psf, const tmdrc_declare_& o, int kind,
                                std::vector<CmdReactCoord>* out);
    static bool restrainPos(const CmdPSF* psf, const tmdrc_declare_& o, std::vector<CmdReactCoord>* out);
    static bool restrainLine(const CmdPSF* psf, const tmdrc_declare_& o, int kind, std::vector<CmdReactCoord>* out);
    static bool perResidueLine(const CmdPSF* psf, const tmdrc_declare_& o, const CmdReactCoord& rc,
                               std::vector<CmdReactCoord>* out);
};

#endif
