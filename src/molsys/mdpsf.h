// CmdPSF: the molecular system.
//
// The atoms with their coordinates, the bonded-term lists, the groups other
// parts define on the atoms, the periodic cell and the SHAKE pairs.  Atom
// indices are 0-based and dense: atom k is m_atoms[k] and its m_index is k.
// Term records, groups and SHAKE pairs refer to atoms by index only, so no
// pointer into m_atoms survives an edit.  Residues (atoms sharing a segment
// name and a residue number) and segments (atoms sharing a segment name) are
// not stored; every lookup scans the atom list.
//
// This file holds the container, its construction, copying and release, and
// the read-only access to atoms, residues, segments and whole-system totals.
// The topic operations of the class (term lists, parameter assignment, SHAKE
// pairs, coordinate building and sets, selections, readers and writers,
// editing) live in their own source files.
//
// Units: Angstrom, amu, e; densities in g/cm^3.
#ifndef TAVIR_MDPSF_H
#define TAVIR_MDPSF_H

#include <vector>

#include "engine/mdcouplingnose.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf_atom.h"
#include "molsys/mdpsf_terms.h"
#include "molsys/mdpsf_typename.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdxyzcoord.h"

class CmdString;

// One distance constraint: atoms i and j held at length (Angstrom).
struct tshake_pair_ {
    int i;
    int j;
    double length;
};

class CmdPSF
{
public:
    CmdPSF();
    CmdPSF(const CmdPSF& o) = default;
    CmdPSF& operator=(const CmdPSF& o) = default;
    virtual ~CmdPSF();

    // ------------------------------------------------ counts and raw access
    int GetAtomCount() const { return (int)m_atoms.size(); }
    // the first atom; null when the system has no atoms
    CmdPSF_Atom* GetAtoms() { return m_atoms.empty() ? nullptr : m_atoms.data(); }
    const CmdPSF_Atom* GetAtoms() const { return m_atoms.empty() ? nullptr : m_atoms.data(); }
    CmdPSF_Atom* GetAtomsPtr() { return GetAtoms(); }
    const CmdPSF_Atom* GetAtomsPtr() const { return GetAtoms(); }
    int GetBondCount() const { return (int)m_bonds.size(); }
    int GetAnglCount() const { return (int)m_angls.size(); }
    int GetDiheCount() const { return (int)m_dihes.size(); }
    int GetImprCount() const { return (int)m_imprs.size(); }
    int GetCmapCount() const { return (int)m_cmaps.size(); }

    // ------------------------------ per-atom accessors (k below the count)
    const char* GetAtomName(int k) const { return m_atoms[k].m_name.c_str(); }
    const char* GetAtomSegn(int k) const { return m_atoms[k].m_segname.c_str(); }
    const char* GetAtomTypeName(int k) const { return m_atoms[k].m_typename.c_str(); }
    CmdString GetAtomResn(int k) const;
    int GetAtomType(int k) const { return m_atoms[k].m_itype; }
    CmdString GetAtomDesc(int k, bool withCoordinates) const;
    // "segname resid resname"
    CmdString GetAtomResidDesc(int k) const;
    // equal segment names and residue numbers (residue names not compared)
    bool isInSameResidue(int a, int b) const;

    // --------------------------------------- residue and segment lookups
    bool isSegmentExist(const CmdPSF_TypeName& segname) const;
    // smallest / largest residue number in the segment; 9999999 / -9999999
    // when the segment has no atoms
    int GetSegmentIresFirst(const CmdPSF_TypeName& segname) const;
    int GetSegmentIresLast(const CmdPSF_TypeName& segname) const;
    // residue name of the residue's first atom; empty when it has none
    CmdPSF_TypeName GetResidueName(const CmdPSF_TypeName& segname, int resid) const;
    bool isResidueExist(const CmdPSF_TypeName& segname, int resid) const;
    // smallest and largest residue number (both 0 when empty); returns the atom count
    int GetIResRange(int& first, int& last) const;
    // first listed atom whose name equals name; -1 when none
    int GetAtomIn(const std::vector<int>& list, const CmdPSF_TypeName& name) const;

    // ------------------------------- bulk changes; each returns the count
    int SetAllIRes(int resid);
    int SetAllResname(const CmdPSF_TypeName& name);
    int SetAllSegname(const CmdPSF_TypeName& name);
    int AllAtomIncreaseSeq(int n);

    // ------------------------------------------------- whole-system totals
    double GetTotalCharge() const;
    double GetTotalMass() const;
    // mass-weighted mean position; the undivided sum when the total mass
    // is not above 1e-10
    void GetMassCenter(double c[3]) const;
    CmdXYZCoord GetMassCenter() const;
    // returns the atom count; zeros for an empty system
    int GetXYZMinMax(double vmin[3], double vmax[3]) const;
    // returns the atom count; corners untouched for an empty system
    int GetExtension(CmdXYZCoord* vmin, CmdXYZCoord* vmax) const;
    double GetMaxVdWRadius() const;
    // largest distance from the mass centre plus the atom's radius
    double GetMolVdWRadii() const;
    // mass density in g/cm^3 from the cell volume, or from the atoms' own
    // volume when the cell is not valid; -1 for an unusable volume
    double GetDensity(double* volumeOut) const;

    // ------------------------------------------------------------ members
    std::vector<CmdPSF_Atom> m_atoms;
    std::vector<CmdPSF_Bond> m_bonds;
    std::vector<CmdPSF_Angl> m_angls;   // j is the vertex
    std::vector<CmdPSF_Dihe> m_dihes;
    std::vector<CmdPSF_Impr> m_imprs;   // i is the central atom
    std::vector<CmdPSF_Cmap> m_cmaps;
    bool m_bRef1;                       // the REF1 set holds data
    bool m_bRef2;                       // the REF2 set holds data
    std::vector<CmdCouplingNose> m_nosegroups;
    std::vector<CmdPSF_AtomGroup> m_clusters;   // named user clusters
    std::vector<CmdPSF_AtomGroup> m_imggroups;  // wrapped into the cell as a whole
    std::vector<CmdPSF_AtomGroup> m_csgroups;   // cluster-search groups
    CmdPSF_AtomGroup m_cegroup;                 // centre group
    CmdCrystalUnit m_box;
    std::vector<tshake_pair_> m_shakepairs;
};

#endif
