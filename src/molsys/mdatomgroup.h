// CmdPSF_AtomGroup: a named, ordered list of atom indices into the molecular
// system, with the group geometry its users share.
//
// A group never owns atoms: every operation that needs coordinates, masses or
// names takes the molecular system (or the engine's flat arrays) and reads or
// moves the atoms the indices name.  Only ReduceMod and the file readers check
// indices against a bound; every other operation trusts them.
//
// Units: positions in Angstrom, masses in amu, charges in e, angles in
// radians, moments of inertia in amu*A^2, volumes in A^3.
//
// The group is stored in two forms (the caller owns and positions the stream):
//  - text, inside the own topology file and the reaction-coordinate texts:
//        count
//        indices, "%10d" each, ten to a line
//  - binary, inside the engine's setup file, in the writer's byte order:
//        int32 count; count x int32 indices; the name as a string record
//    (indices and name only when count > 0).
#ifndef TAVIR_MDATOMGROUP_H
#define TAVIR_MDATOMGROUP_H

#include <cstdio>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdpsf_atom.h"
#include "base/mdpsf_typename.h"
#include "numeric/mdcore_records.h"
#include "numeric/mdxyzcoord.h"

class CmdPSF;
class CmdPSF_Residue;
class CmdPSF_Segment;
class CmdTxtFile;

class CmdPSF_AtomGroup
{
public:
    CmdPSF_AtomGroup();
    explicit CmdPSF_AtomGroup(const std::vector<int>& atoms);
    CmdPSF_AtomGroup(const int* atoms, int n);
    virtual ~CmdPSF_AtomGroup();

    // ------------------------------------------------------------ the list
    int operator[](unsigned i) const { return m_atoms[i]; }
    int size() const { return (int)m_atoms.size(); }
    int GetAtomCount() const { return (int)m_atoms.size(); }
    int GetNumAtoms() const { return (int)m_atoms.size(); }
    // the first index, null for an empty group
    int* GetDataBuffer() { return m_atoms.empty() ? nullptr : m_atoms.data(); }
    const int* GetDataBuffer() const { return m_atoms.empty() ? nullptr : m_atoms.data(); }
    // empties the list; the name stays
    void clear() { m_atoms.clear(); }
    void Add(int a) { m_atoms.push_back(a); }
    void Set(const int* a, int n);
    // Fills the list from a selection expression (ascending indices); an
    // empty text leaves the group as it is; false when the selection fails
    bool Set(const CmdString& expression, const CmdPSF* psf, int nesting = 0);
    // appends 0 .. n-1 for the system's n atoms; returns n
    int SetAll(const CmdPSF* psf);
    void SetName(const CmdString& name) { m_name = name; }
    const CmdString& GetName() const { return m_name; }
    bool IsInGroup(int a) const;
    // removes the first occurrence of a
    void Remove(int a);
    int GetLastAtomIndex() const { return m_atoms.empty() ? -1 : m_atoms.back(); }
    int GetFirstAtomIres(const CmdPSF* psf) const;
    CmdPSF_TypeName GetFirstAtomSegn(const CmdPSF* psf) const;
    void AssignIresFromFirstAtom(CmdPSF* psf);
    // renumbers through an old-to-new map of n entries; a negative new index
    // removes the entry; an index outside [0, n) is reported and ends the call
    bool ReduceMod(const int* map, int n);
    std::vector<CmdPSF_Atom> GetAtoms(const CmdPSF* psf) const;
    // the groups as the cell's wrapping takes them: views of their index
    // lists, which must outlive the views
    static std::vector<tmdcore_atomgroup_> Views(const std::vector<CmdPSF_AtomGroup>& groups);

    // --------------------------------- residue and segment views of the group
    // Empties segs and fills it with one segment per segment name of the
    // group's atoms (order of first occurrence), each with its residues
    // formed; returns the number of segments.
    int BuildSegments(const CmdPSF* psf, std::vector<CmdPSF_Segment>* segs) const;
    // appends the residues of those segments, segment by segment, each
    // segment's residues by ascending residue number
    void BuildResidues(const CmdPSF* psf, std::vector<CmdPSF_Residue>* res) const;
    // renumbers the residues of each segment first, first+1, ... (in
    // residue order; their insertion codes go)
    void ResortResSeq(CmdPSF* psf, int first) const;

    // ------------------------------------------- geometry on the system
    CmdXYZCoord GetMassCenter(const CmdPSF* psf) const;
    void GetMassCenter(const CmdPSF* psf, double* out) const;
    static CmdXYZCoord GetMassCenter(const std::vector<CmdPSF_Atom*>& atoms, double* totalMass);
    CmdXYZCoord GetMassCenterPSF(const CmdPSF* psf, double* totalMass) const;
    CmdXYZCoord GetChargeCenter(const CmdPSF* psf, double* netCharge) const;
    double GetNetCharge(const CmdPSF* psf) const;
    double GetTotalMass(const CmdPSF* psf) const;
    // bounding box; returns the atom count (corners untouched when empty)
    int GetExtension(CmdXYZCoord* low, CmdXYZCoord* high, const CmdPSF* psf) const;
    CmdXYZCoord GetCenter(const CmdPSF* psf) const;
    // principal, secondary and tertiary axes of inertia (smallest moment
    // first); the three moments, ascending, into moments[3] when given
    void GetPrincipalAxes(const CmdPSF* psf, CmdXYZCoord* first, CmdXYZCoord* second,
                          CmdXYZCoord* third, double* moments = nullptr) const;
    // logs the axes, moments and mass centre; the three axes into axes[3]
    // and the moments (amu A^2, ascending) into moments[3] when given
    void PrintPrincipalAxesPSF(const CmdPSF* psf, CmdXYZCoord* axes = nullptr, double* moments = nullptr) const;
    // volume of the union of spheres (radius + probe) on a grid of the given
    // spacing (at least 0.1 A); -1 when the grid would be too large
    double GetVolume(const CmdPSF* psf, double spacing, double probe) const;
    void Translate(CmdPSF* psf, const CmdXYZCoord& v) const;
    // moves the group so that its mass centre lands on p
    void Translateto(CmdPSF* psf, const CmdXYZCoord& p) const;
    void Rotate(CmdPSF* psf, const double m[3][3]) const;
    // right-handed rotation by angle about an axis through the origin / a point
    void Rotate_InRad(CmdPSF* psf, CmdXYZCoord axis, double angle) const;
    void Rotate_InRad(CmdPSF* psf, const CmdXYZCoord& point, CmdXYZCoord axis, double angle) const;
    // mass centre to the origin, principal axis onto +z, secondary onto +y
    void ReOrient(CmdPSF* psf, bool keepAtOrigin, bool alignFirst, bool alignSecond) const;

    // ---------------------------------- geometry on the engine's arrays
    // position of system atom a is xyz[3*map[a]], its mass mass[map[a]]
    void GetMassCenter(const double* xyz, const double* mass, const int* map, double* out) const;
    CmdXYZCoord GetMassCenter(const double* xyz, const double* mass, const int* map) const;
    CmdXYZCoord GetPrincipalAxes(const double* xyz, const double* mass, const int* map) const;
    void PrintPrincipalAxes(const double* xyz, const double* mass, const int* map) const;
    // f[map[a]] += (m_a / M) * force for every atom a of the group (kcal/mol/A)
    void ApplyForce(const double* force3, double* f, const double* mass, const int* map) const;

    // ------------------------------------------------------------ files
    bool SaveToTxt(FILE* fp) const;
    bool LoadFromTxt(CmdTxtFile* file);
    // Index file: "# n atoms", then "index description" per atom (index
    // from 0).  The writer replaces the file only when everything was
    // written; false, reported, otherwise.  The reader replaces the list by
    // the integers at the start of the lines that have one (blank lines and
    // "#" lines skipped): 0, or -1 when the file cannot be read, -2 (with
    // the line reported) for an index outside 0 .. natoms-1.
    bool SaveIndexFile(const CmdString& path, const CmdPSF* psf) const;
    int LoadIndexFile(const CmdString& path, int natoms);
    bool SaveSetup(FILE* fp, const char* label) const;
    // natoms: atom count of the system the group belongs to; every index
    // read must lie below it (a negative value skips that check)
    bool LoadSetup(FILE* fp, const char* label, bool swap, int natoms);

    std::vector<int> m_atoms;  // atom indices (0-based) in the order added
    CmdString m_name;          // empty for unnamed groups
};

#endif
