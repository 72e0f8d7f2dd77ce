// CmdPSF_Atom: one atom of the molecular system.
//
// Holds the position (Angstrom), two reference positions, the per-atom
// quantities the force field and the integrators need (charge in e, mass in
// amu, radius in Angstrom, Langevin friction), the place in the
// segment/residue hierarchy, the force-field type and the exclusion table.
// It also owns the line-level conversions of every text format that carries
// atoms: CHARMM PSF atom lines (standard and extended), CHARMM CRD lines
// (standard and extended), PDB ATOM/HETATM records and the atom line of the
// program's own MSF topology file.
#ifndef TAVIR_MDPSF_ATOM_H
#define TAVIR_MDPSF_ATOM_H

#include <string>
#include <vector>

#include "base/mdpsf_typename.h"
#include "numeric/mdxyzcoord.h"

class CdaZuro;
class CmdString;

class CmdPSF_Atom
{
public:
    // A position equal to this value in all three components means "no
    // coordinates yet" (Angstrom).
    static constexpr double UNSETCRD = 9999.999;
    // Word written in the MSF atom line for an empty name, read back as empty.
    static const char* const MSFEMPTYNAME;
    // The four residue-number columns of a PDB atom record hold numbers
    // above 9999 modulo this.
    static constexpr int PDBRESIDWRAP = 10000;

    CmdPSF_Atom();
    virtual ~CmdPSF_Atom();

    bool IsValidFF() const { return m_itype >= 0; }
    // set explicitly, or away from the unset marker by more than 1e-4
    bool IsCrdInitiated() const;
    void SetCrd(const CmdPSF_Atom* other);
    void SetCrd(const double* xyz);
    CmdPSF_Atom* ResetCoordinates();
    // rewrites the position to the marker but keeps the set flag
    CmdPSF_Atom* UnsetCoord();
    bool IsHeavyAtom() const;
    bool IsHydrogen() const;
    CmdString GetDesc(bool withCoordinates) const;

    // Residue identity.  A residue is the atoms that share a segment name, a
    // residue number and an insertion code; the residue ID text is the
    // number followed by the code ("14", "14A"), as the PSF and CRD residue
    // columns carry it.
    CmdString GetResidText() const;
    static CmdString ResidText(int resid, char icode);
    bool IsSameResidue(const CmdPSF_Atom& o) const
    {
        return m_resid == o.m_resid && m_icode == o.m_icode && m_segname == o.m_segname;
    }
    // Reads a residue ID text: blanks around, an integer, then at most one
    // insertion-code letter.  False for anything else.
    static bool ParseResidText(const char* text, int* resid, char* icode);

    // exclusion table: ascending, no duplicates
    bool IsInBondtable(int a) const;
    void AddAI2BondTable(int a);

    // Line parsers.  Each fills only the fields its format carries and
    // returns false (printing nothing) for a line it cannot use: too short,
    // a required field empty, or a number out of range or not finite.
    // *why (when given) says what is wrong with a refused line: the field,
    // its columns and its text.
    bool SetByCharmmPSFFmtl(const CmdString& line, std::string* why = nullptr);
    bool SetByCharmmPSFFmts(const CmdString& line, std::string* why = nullptr);
    bool SetByCharmmCRDFmtl(const CmdString& line, std::string* why = nullptr);
    bool SetByCharmmCRDFmts(const CmdString& line, std::string* why = nullptr);
    // the PDB atom line; *why (when given) says what is wrong with a refused one
    bool SetByPDBFmt(const CmdString& line, std::string* why = nullptr);
    // the MSF line; *why (when given) says what is wrong with a refused one
    bool SetByTavirMSFFmt(const CmdString& line, std::string* why = nullptr);

    // Line formatters: one line without its line end.  massNumber is the
    // MASS number of the atom's force-field type, which the PSF file carries
    // in its type column.
    CmdString FormatChmPsfL(int serial, int massNumber) const;
    // the same with the MASS number of type m_itype of the force field; -1
    // when the atom has no type there or the type came from no MASS line
    CmdString FormatChmPsfL(int serial, const CdaZuro* ff) const;
    CmdString FormatChmCrd(int serial) const;
    CmdString FormatTavirMSFFmt(int index) const;
    CmdString FormatPDB(int serial) const;
    // The first field whose value the fixed columns of the format cannot
    // hold ("x coordinate", "B-factor", ...), or null when all fit: a PDB
    // record has 8 columns for each coordinate (-999.999 to 9999.999), 6
    // for occupancy and B-factor, 4 for a residue number (numbers above
    // 9999 wrap, below -999 do not fit); a CRD line 20 for each real.
    // The value that does not fit goes to *value when given.
    const char* PDBOverflow(double* value = nullptr) const;
    const char* CrdOverflow(double* value = nullptr) const;

    CmdXYZCoord m_crd;        // position, Angstrom
    CmdXYZCoord m_ref1;       // first reference position
    CmdXYZCoord m_ref2;       // second reference position
    double m_charge;          // partial charge, e
    double m_mass;            // amu
    double m_weight;          // PDB occupancy / MSF weight
    double m_bfactor;         // PDB temperature factor / CRD weighting
    double m_radius;          // van der Waals radius, Angstrom (-1: not assigned)
    double m_ech;             // first CHEQ real of the PSF atom line
    double m_eha;             // second CHEQ real of the PSF atom line
    double m_friction;        // Langevin friction coefficient, 1/ps
    bool m_bCrdSet;           // coordinates were set explicitly
    int m_index;              // atom index, 0-based
    int m_resid;              // residue number
    char m_icode;             // insertion code of the residue; 0 for none
    char m_altloc;            // alternate location of a PDB atom record; 0 for none
    int m_itype;              // force-field atom type index (-1: none; MASS number right after a PSF read)
    int m_imove;              // 1 fixed, 0 free
    bool m_bDelete;           // marked for removal
    CmdPSF_TypeName m_name;
    CmdPSF_TypeName m_resname;
    CmdPSF_TypeName m_segname;
    CmdPSF_TypeName m_typename;
    std::vector<int> m_bondtable;  // excluded partners with larger index, ascending
};

#endif
