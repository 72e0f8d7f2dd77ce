// Residue and patch topology templates (RESI and PRES blocks of a CHARMM
// topology file).
//
// A template holds its atoms (name, atom type, partial charge), charge
// groups, bonds by order, written angles, dihedrals, impropers and cross
// terms, hydrogen-bond donors and acceptors, its internal-coordinate table,
// the atoms and bonds a patch deletes and the default terminal patches.  A
// residue template also carries its intra-residue terms resolved to indices
// into m_atoms (with generated angles and dihedrals), so that adding a
// residue copies index lists; terms with an atom of a neighbouring residue
// ('-' previous, '+' next) stay in the name lists.
#ifndef TAVIR_MDFFTOP_H
#define TAVIR_MDFFTOP_H

#include <cstdio>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdstringarray.h"
#include "forcefield/mdfftopic.h"
#include "base/mdpsf_typename.h"

class CdaZuro;

class CmdFFTopAtom
{
public:
    CmdFFTopAtom() : m_charge(0) {}
    virtual ~CmdFFTopAtom() {}

    CmdPSF_TypeName m_name;  // atom name as written, marker included
    CmdPSF_TypeName m_type;  // atom-type name
    double m_charge;         // e
};

// Total charge of a template that gave none.
#define FFTOP_NOCHARGE 9999.999

class CmdFFTopRes
{
public:
    CmdFFTopRes();
    virtual ~CmdFFTopRes();

    // index in m_atoms of the first atom of that name; -1 when none
    int GetAtom(const CmdPSF_TypeName& name) const;
    // The residues a patch's names reach: 2 or more for a patch written for
    // several residues (names beginning with the residue's digit, 1CA 2N),
    // the highest digit met; 1 otherwise.  *example (when given) takes a
    // name with that digit.
    int ResiduesNamed(CmdPSF_TypeName* example = nullptr) const;
    // atom charges add up to the total charge (within 0.0001); a template
    // without a total charge on its RESI line is not checked against one
    bool Check() const;
    // the template's name and, when read from a file, its RESI/PRES line:
    // "ALA (line 210 of top.rtf)"
    std::string Where() const;
    bool IsChargeInitiated() const;
    // the angle (smaller end, shared atom, larger end) of two bonds
    bool isAngle(const int* p, const int* q, int* out) const;
    // the dihedral of two angles (canonical form) sharing the bond between their centres
    bool isDihedral(const int* a, const int* b, int* out) const;
    void Clear();
    void PrintSummary(FILE* fp) const;
    void PrintOrg(FILE* fp) const;

    // Parses one block of a CHARMM topology file and, for a residue,
    // resolves and generates its terms.  Always true.
    // linenos (when given) are the lines' numbers in the file, for messages.
    bool BuildFromCharmmFormat(std::vector<CmdString>& lines, CmdPSF_TypeName patchfirst,
                               CmdPSF_TypeName patchlast, bool autoangl, bool autodihe,
                               const std::vector<long>* linenos = nullptr);
    // the template's lines of the own topology text format
    void Format(std::vector<CmdString>& out) const;

    // (atoms of a molecular system are placed from m_ics by FitAtomByICcur,
    // FitAtomByICnext and FitAtomByIClead of molsys/mdpsf_icplace.h)

    CmdPSF_TypeName m_name;
    bool m_bpatch;                       // PRES block
    double m_charge;                     // total charge, e; FFTOP_NOCHARGE when not given
    std::vector<CmdFFTopAtom> m_atoms;
    std::vector<CmdStringArray> m_groups;  // charge groups: atom names
    CmdPSF_TypeName m_patchfirst;        // default patch at a segment's start
    CmdPSF_TypeName m_patchlast;         // default patch at a segment's end
    bool m_bautoangl;                    // generate angles from the bonds
    bool m_bautodihe;                    // generate dihedrals from the generated angles
    std::vector<CmdPSF_TypeName> m_bonds;       // 2 names per bond: every bond, single bonds first
    std::vector<CmdPSF_TypeName> m_bonds_doub;  // 2 per bond
    std::vector<CmdPSF_TypeName> m_bonds_trip;
    std::vector<CmdPSF_TypeName> m_bonds_arom;
    std::vector<CmdPSF_TypeName> m_angls;       // 3 per angle, as written
    std::vector<CmdPSF_TypeName> m_dihes;       // 4 per dihedral, as written
    std::vector<CmdPSF_TypeName> m_imprs;       // 4 per improper
    std::vector<CmdPSF_TypeName> m_cmaps;       // 8 per cross term
    std::vector<CmdPSF_TypeName> m_donors;      // 2 per entry
    std::vector<CmdPSF_TypeName> m_acceptors;   // 2 per entry, second empty for one atom
    std::vector<CmdFFTopIC> m_ics;
    std::vector<CmdPSF_TypeName> m_delatoms;    // atoms a patch deletes
    std::vector<CmdPSF_TypeName> m_delbonds;    // 2 per bond a patch deletes
    std::vector<CmdString> m_orglines;          // the block as read
    std::vector<long> m_orglinenos;             // their line numbers in the file (empty when not read from one)
    CmdString m_srcfile;                        // the file read, empty when not read from one
    std::vector<int> m_ibonds;                  // 2 per bond, smaller index first
    std::vector<int> m_iimprs;                  // 4 per improper, in the order of the names
    std::vector<CmdPSF_TypeName> m_bonds_prev;  // bonds to the previous residue
    std::vector<CmdPSF_TypeName> m_bonds_next;  // bonds to the next residue
    std::vector<CmdPSF_TypeName> m_imprs_prev;
    std::vector<CmdPSF_TypeName> m_imprs_next;
    std::vector<int> m_iangls;                  // 3 per angle: smaller end, centre, larger end
    std::vector<int> m_idihes;                  // 4 per dihedral

private:
    void FinishResidue();
};

// Two free strings; nothing in the program fills them.
class CmdFFTop
{
public:
    CmdFFTop() {}
    virtual ~CmdFFTop() {}

    CmdString m_name;
    CmdString m_comment;
};

#endif
