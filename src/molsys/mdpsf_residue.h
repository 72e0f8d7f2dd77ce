// CmdPSF_Residue, CmdPSF_Segment: views of one residue and one segment over
// the atom list of a molecular system.
//
// The system stores a flat atom list; a residue is the set of atoms of one
// segment that share a residue number and an insertion code, a segment the
// set of atoms that share a segment name.  A view holds atom indices, never atoms, and no pointer to
// its system: every operation that needs the atoms takes the system.  A view
// is a snapshot: after atoms are inserted, deleted or reordered it must be
// formed again.
//
// Names are matched by the rule of CmdPSF_TypeName (same length, ASCII case
// ignored).  Coordinates are in Angstrom.
#ifndef TAVIR_MDPSF_RESIDUE_H
#define TAVIR_MDPSF_RESIDUE_H

#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf_atom.h"
#include "base/mdpsf_typename.h"

class CmdPSF;

class CmdPSF_Residue
{
public:
    CmdPSF_Residue();
    virtual ~CmdPSF_Residue();

    // takes segment name, residue name, number and insertion code from the
    // atom, adds the index
    void Init(const CmdPSF_Atom* atom, int index);
    // An empty residue takes the atom; a non-empty one takes it only when
    // segment name, residue number and insertion code agree (the residue
    // name is not compared).  True when the index was added.
    bool Settle(const CmdPSF_Atom* atom, int index);
    // This residue comes next after `before` in a chain: its number is one
    // more, or the same with another insertion code (a residue inserted
    // after it; the caller knows their order)
    bool Follows(const CmdPSF_Residue& before) const;
    // "14", "14A"
    CmdString GetResidText() const;

    bool isEmpty() const { return m_atoms.size() == 0; }
    int GetAtomCount() const { return m_atoms.size(); }
    int GetLastAtomIndex() const { return m_atoms.GetLastAtomIndex(); }
    // copies of the residue's atom records, in view order
    std::vector<CmdPSF_Atom> GetAtoms(const CmdPSF* psf) const;
    // position in the list of the first record named name; -1 when none
    static int GetAtomIn(const std::vector<CmdPSF_Atom>& atoms, const CmdPSF_TypeName& name);

    // residue name in the amino-acid table, or atoms C, N, O and CA present
    bool isAnimoAcid(const CmdPSF* psf) const;
    // residue name in the nucleic-acid table
    bool isNucleicAcid(const CmdPSF* psf) const;

    // Coordinate assignment by atom names: each atom of this residue takes
    // x, y, z, B-factor and weight of the first source atom of the same name
    // (its coordinate-set flag is not touched).  Return the number assigned.
    int AssignCoordinates(const std::vector<CmdPSF_Atom>& src, CmdPSF* psf) const;
    int AssignCoordinates(const CmdPSF_Residue& src, const CmdPSF* srcpsf, CmdPSF* psf) const;

    CmdPSF_TypeName m_segname;
    CmdPSF_TypeName m_resname;  // of the first atom
    int m_resid;
    char m_icode;               // insertion code; 0 for none
    CmdPSF_AtomGroup m_atoms;   // indices into the system's atom list, in the order added
};

class CmdPSF_Segment
{
public:
    // segment kinds of GetSegmentType
    enum { SEGUNKNOWN = 0, SEGPROTEIN = 1, SEGDNA = 2, SEGRNA = 3 };

    CmdPSF_Segment();
    virtual ~CmdPSF_Segment();

    void Init(const CmdPSF_Atom* atom, int index);
    // An empty segment takes any atom, a non-empty one only an atom of its
    // own segment name.  True when the index was added.
    bool Settle(const CmdPSF_Atom* atom, int index);
    int GetAtomCount() const { return m_atoms.size(); }

    // forms the residue list anew (ascending residue number; residues of
    // one number, told apart by their insertion codes, in the order of
    // their first atoms); returns the segment's atom count
    int BuildResidues(const CmdPSF* psf);
    // residue count; forms the residues first when the list is empty
    int GetResidueCount(const CmdPSF* psf);
    // Position of the residue with that number, insertion code and name,
    // searched from start to the end, then from 0 to start-1; -1 when none.
    int GetResidue(int resid, const CmdPSF_TypeName& resname, int start, char icode = 0) const;
    // The residues before and after position k in the chain (Follows);
    // null when there is none.
    const CmdPSF_Residue* GetChainPrev(int k) const;
    const CmdPSF_Residue* GetChainNext(int k) const;
    // numbers of the first and last residue of the current list; -1 when empty
    int GetFirstResideSeq() const;
    int GetLastResidueSeq() const;

    // Residue by residue from the residue of the same number and name.
    // With residWrap above 0 the source's residue numbers are known only
    // modulo residWrap (a PDB file's four columns): a residue numbered
    // residWrap or more that no source residue matches takes one of the
    // same name whose number agrees modulo residWrap and that no residue
    // matched by its number, the nearest after the last one taken; their
    // count is added to *nwrapped when given.
    int AssignCoordinates(const CmdPSF* srcpsf, const CmdPSF_Segment& src, CmdPSF* psf, int residWrap = 0,
                          int* nwrapped = nullptr) const;
    // from the last segment of the list with this segment's name; 0 when none
    int AssignCoordinates(const CmdPSF* srcpsf, const std::vector<CmdPSF_Segment>& src, CmdPSF* psf,
                          int residWrap = 0, int* nwrapped = nullptr) const;

    bool isProtein(const CmdPSF* psf);
    bool isDNA(const CmdPSF* psf);
    bool isRNA(const CmdPSF* psf);
    int GetSegmentType(const CmdPSF* psf);
    // "Protein", "DNA", "RNA" or "Unknown"
    CmdString GetSegmentTypeStr(const CmdPSF* psf);

    CmdPSF_TypeName m_segname;
    CmdPSF_AtomGroup m_atoms;               // indices, in the order added
    std::vector<CmdPSF_Residue> m_residues; // in residue order; empty until formed

private:
    // residues that are amino acids / nucleic acids, and whether a residue
    // named THY / URA occurs; forms the residues when the list is empty
    void countKinds(const CmdPSF* psf, int* namino, int* nnucleic, bool* hasThy, bool* hasUra);
};

#endif
