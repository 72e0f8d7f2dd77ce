// CmdPSF: the molecular system.
//
// The atoms with their coordinates, the bonded-term lists, the groups other
// parts define on the atoms, the periodic cell and the SHAKE pairs.  Atom
// indices are 0-based and dense: atom k is m_atoms[k] and its m_index is k.
// Term records, groups and SHAKE pairs refer to atoms by index only, so no
// pointer into m_atoms survives an edit.  Residues (atoms sharing a segment
// name, a residue number and an insertion code) and segments (atoms sharing
// a segment name) are not stored; every lookup scans the atom list.  A
// residue given by segment and number alone is the one without an
// insertion code.
//
// This file holds the container, its construction, copying and release, and
// the read-only access to atoms, residues, segments and whole-system totals.
// The topic operations of the class (term lists, parameter assignment, SHAKE
// pairs, coordinate sets, selections, readers) live in their own source
// files.  The edits of a system (terms removed and generated, atoms inserted,
// deleted and reordered, residues, patches, whole-system operations and the
// building of missing coordinates) are CmdPSF_Editor's (mdpsf_editor.h), the
// readers CmdPSF_Reader's and the writers CmdPSF_Writer's (mdpsf_files.h):
// CmdPSF_Editor(psf).AddBond(...), CmdPSF_Reader(psf).LoadCharmmPSF(path, &ff).
//
// Units: Angstrom, amu, e; densities in g/cm^3.
#ifndef TAVIR_MDPSF_H
#define TAVIR_MDPSF_H

#include <utility>
#include <vector>

#include "molsys/mdcouplingnose.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf_atom.h"
#include "molsys/mdpsf_residue.h"
#include "molsys/mdpsf_terms.h"
#include "base/mdpsf_typename.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdxyzcoord.h"

class CdaZuro;
class CmdString;
class CnumInt2;
class CmdPSF_TermIndex;

// The residue an atom belongs to: segment name, number, insertion code.
struct tresidue_id_ {
    CmdPSF_TypeName seg;
    int resid;
    char icode;
};

// A patch applied to one residue, or to two (res[1] and resname[1] unused
// for one): the patch's name, its residues and their residue names then.
struct tpatch_record_ {
    CmdPSF_TypeName patch;
    tresidue_id_ res[2];
    CmdPSF_TypeName resname[2];
    bool two;
    // the line of the MSF file it was read from while no topology has
    // checked it (psflinks::RecordFault); 0 for a record checked or made here
    long line = 0;
};

// One distance constraint: atoms i and j held at length (Angstrom).
struct tshake_pair_ {
    int i;
    int j;
    double length;
};

// The switch and iteration settings of SHAKE, which the own topology file
// keeps beside the pairs so that a system loaded from it is constrained as
// it was before the save.  Defaults are those of a session that never set
// them.
struct tshake_settings_ {
    bool on = false;
    double tol = 1e-6;   // relative tolerance of a constrained distance
    int maxite = 500;    // sweeps of one group of coupled pairs per pass
    double scale = 1.0;  // factor on every correction

    // The ranges of the settings.  tol: the test |d^2 - r^2| < 2 tol d^2
    // cannot be met below about 1e-12 on coordinates of tens of A (every
    // pass would run all its sweeps), and above 0.01 a bond to hydrogen
    // vibrates freely within it while its degree of freedom is still taken
    // away.  scale: a correction of s times the linear one converges for
    // 0 < s < 2 and diverges beyond.  maxite: no sweep at all leaves every
    // pair unconstrained.
    static bool TolFits(double t) { return t >= 1e-12 && t <= 0.01; }
    static bool ScaleFits(double s) { return s > 0.0 && s < 2.0; }
    static bool MaxiteFits(int m) { return m >= 1; }
    bool Fits() const { return TolFits(tol) && ScaleFits(scale) && MaxiteFits(maxite); }
    bool operator==(const tshake_settings_& o) const
    {
        return on == o.on && tol == o.tol && maxite == o.maxite && scale == o.scale;
    }
    bool operator!=(const tshake_settings_& o) const { return !(*this == o); }
};

// The data that the molecular system and an MD engine made from it both
// hold beside the positions and the cell, each as a flat list of numbers
// in the system's atom order, the form in which the two are compared and
// carried: a reference set as 3 per atom (A; empty when the set is
// absent), a property as 1 per atom (mass amu, charge e, weight, Langevin
// friction 1/ps, 1 fixed or 0 free), the image groups as each group's
// size followed by its atoms, and the SHAKE pairs as i, j (i < j) and the
// squared length (A^2) of each, sorted, without the pairs that name no two
// atoms or no positive length (which no engine takes).
enum tshared_ {
    SHARED_REF1,
    SHARED_REF2,
    SHARED_MASS,
    SHARED_CHARGE,
    SHARED_WEIGHT,
    SHARED_FRICTION,
    SHARED_FIXED,
    SHARED_IMGGROUPS,
    SHARED_SHAKE,
    SHARED_KINDS
};

// The SHAKE pairs in the form of SHARED_SHAKE.
void SharedShakeForm(const std::vector<tshake_pair_>& pairs, int natoms, std::vector<double>* v);
// The image groups of a list in the form of SHARED_IMGGROUPS (up to the
// first group the list does not hold whole).
void SharedGroupsOf(const std::vector<double>& v, std::vector<CmdPSF_AtomGroup>* groups);

// What one adding call of the SHAKE pairs did with the pairs its terms
// named, for a caller that reports them itself (in one line, not one per
// pair).
struct tshake_report_ {
    // in: a pair whose two atoms (in either order) a pair of the list, or
    // one added before it in this call, already joins is not added again
    bool skipRepeated = true;
    int added = 0;
    int repeated = 0;  // already defined, not added again
    int noref = 0;     // no reference length in the force field
    int zeroref = 0;   // a reference length of zero
    int nocrd = 0;     // (current distances) an atom without coordinates
    // the first kShown pairs refused for a missing, zero or unmeasurable
    // reference, in term order
    static constexpr int kShown = 4;
    std::vector<std::pair<int, int>> refused;
    int Refused() const { return noref + zeroref + nocrd; }
};

// The figures of the system summary: counts, net charge (e), total mass
// (amu), mass centre and bounding box of the atoms (Angstrom).
struct tpsf_summary_ {
    int nseg = 0, nres = 0;
    long natom = 0, nbond = 0, nangl = 0, ndihe = 0, nimpr = 0, ncmap = 0;
    int nimgroup = 0;
    double charge = 0.0, mass = 0.0;
    // mass centre and box of the atoms that have coordinates only (zero
    // when none has): an unset position would pull both far away
    double center[3] = {0.0, 0.0, 0.0};
    double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    long nplaced = 0;  // atoms with coordinates
};

class CmdPSF
{
public:
    CmdPSF();
    CmdPSF(const CmdPSF& o) = default;
    CmdPSF& operator=(const CmdPSF& o) = default;
    CmdPSF(CmdPSF&& o) = default;
    CmdPSF& operator=(CmdPSF&& o) = default;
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
    // "segname resid resname" (resid with its insertion code)
    CmdString GetAtomResidDesc(int k) const;
    // equal segment names, residue numbers and insertion codes (residue
    // names not compared)
    bool isInSameResidue(int a, int b) const;

    // --------------------------------------- residue and segment lookups
    bool isSegmentExist(const CmdPSF_TypeName& segname) const;
    // smallest / largest residue number in the segment; 9999999 / -9999999
    // when the segment has no atoms
    int GetSegmentIresFirst(const CmdPSF_TypeName& segname) const;
    int GetSegmentIresLast(const CmdPSF_TypeName& segname) const;
    // residue name of the residue's first atom; empty when it has none
    CmdPSF_TypeName GetResidueName(const CmdPSF_TypeName& segname, int resid, char icode = 0) const;
    bool isResidueExist(const CmdPSF_TypeName& segname, int resid, char icode = 0) const;
    // smallest and largest residue number (both 0 when empty); returns the atom count
    int GetIResRange(int& first, int& last) const;
    // first listed atom whose name equals name; -1 when none
    int GetAtomIn(const std::vector<int>& list, const CmdPSF_TypeName& name) const;
    // first atom of the view, in view order, whose name equals name; -1 when none
    int GetAtomIn(const CmdPSF_Residue& res, const CmdPSF_TypeName& name) const;
    // a name "1X" is X in r1, "2X" is X in r2; any other name, or a null
    // view to search, gives -1
    int GetAtomIn(const CmdPSF_Residue* r1, const CmdPSF_Residue* r2,
                  const CmdPSF_TypeName& name) const;
    // a name "-X" is X in prev, "+X" is X in next, any other name is looked
    // up in cur; -1 when absent or when the view to search is null
    int GetAtomIn(const CmdPSF_Residue* cur, const CmdPSF_Residue* prev, const CmdPSF_Residue* next,
                  const CmdPSF_TypeName& name) const;
    // every atom of the segment with its residues formed; no atoms when absent
    CmdPSF_Segment GetSegment(const CmdPSF_TypeName& segname) const;
    // every atom with that segment name, residue number and insertion code,
    // in index order
    CmdPSF_Residue GetResidue(const CmdPSF_TypeName& segname, int resid, char icode = 0) const;
    // the residue that holds atom k
    CmdPSF_Residue GetResidue(int k) const;
    // The residues before and after res in its segment's chain (numbered
    // one less and one more, or of its own number with another insertion
    // code next to it); empty views when there is none.
    void GetChainNeighbours(const CmdPSF_Residue& res, CmdPSF_Residue* prev, CmdPSF_Residue* next) const;
    // Residues of this system and of other that share segment name, residue
    // number and insertion code: the first such atom of other, or -1 when
    // none (the two could not be joined without fusing residues)
    int FindSharedResidue(const CmdPSF& other) const;
    // Whether giving the listed atoms the segment name *seg, or the residue
    // number *resid without insertion code (each null: kept), would put
    // atoms of two residues into one (same segment, number and code after,
    // different residues now): false when not; else true with one atom of
    // each in *a and *b.
    bool RenameFusesResidues(const std::vector<int>& atoms, const CmdPSF_TypeName* seg, const int* resid, int* a,
                             int* b) const;
    // The residue of every atom, taken before a renaming or renumbering of
    // residues; after it, FollowSpareAtoms gives each spare atom (see
    // m_spareatoms) and each patch record (m_patches) the new segment name,
    // number and insertion code of the atoms of its residue.  A spare atom
    // or record whose residue's atoms now stand in two residues goes; one
    // whose residue has no atoms stays as it was.
    std::vector<tresidue_id_> GetResidueIds() const;
    void FollowSpareAtoms(const std::vector<tresidue_id_>& before);

    // ------------------------------------------ segments, counts, summary
    // Appends one segment per segment name (order of first occurrence),
    // each with its residues formed; returns the size of the vector.
    int GetSegments(std::vector<CmdPSF_Segment>* segs) const;
    int GetSegmentCount() const;
    int GetResidueCount() const;
    // Segment names match without regard to case, so two spellings of one
    // name (PROA and proa) would be one segment whose edits reach both:
    // true, with the first two such spellings in *a and *b (in atom order),
    // when the atoms carry any; with `other`, its atoms count too (a system
    // to be joined to this one), and *a is this system's spelling.
    bool FindSegmentCaseTwins(CmdString* a, CmdString* b, const CmdPSF* other = nullptr) const;
    // The summary figures of the system; printpsfsummary also prints them
    // to fp on the printing process and gives them back on every process
    // (the command publishes them as the script variables nseg, natom, ...).
    tpsf_summary_ GetSummary() const;
    tpsf_summary_ printpsfsummary(FILE* fp) const;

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

    // ------------------------- parameter assignment
    // Types every atom and every bonded term against the force field; every
    // index is reset to -1 first, the first failure is reported and ends it.
    // report false: no line, for callers that only want the indices
    bool BuildPara(CdaZuro* ff, bool report = true);
    // Number of atoms whose type or parameters are missing (each reported).
    int CheckBadAtoms(CdaZuro* ff);
    // Every atom's type index (and radius, where the type has van der Waals
    // values) from its type name, also past atoms whose type is unknown;
    // no report, no terms.  Returns the number of atoms without a type.
    int AssignAtomTypes(const CdaZuro* ff);

    // ------------------------------------------- bonded-term lists
    // (mdpsf_termlists.cpp)  None of these adds or removes atoms; atom
    // indices in the terms are trusted.  Removals keep the order of the
    // terms that remain.
    // canonical atom order per term (i < j; angle ends i < k), then the list
    // ascending by its atoms; equal keys end in no particular order
    void SortBonds();
    void SortAngles();
    // ascending by the first four atoms only; records are not turned around
    void SortCmap();
    bool isBondExist(int a, int b) const;               // either order
    bool isAngleExist(int a, int b, int c) const;       // or c, b, a
    bool isDihedralExist(int a, int b, int c, int d) const;  // or reversed
    bool isImproperExist(int a, int b, int c, int d) const;  // exactly this order
    // angles = every angle two bonds of the list form (cleared first)
    static void BuildAnglesFromBonds(const std::vector<CmdPSF_Bond>* bonds, std::vector<CmdPSF_Angl>* angles);
    // Exclusion tables: each atom a lists the partners b > a of its bonds,
    // of the ends of its angles and, with with14, of the ends of its
    // dihedrals.  Nothing is done for a system without bonds.  The tables
    // are a cache: rebuild them after the term lists change.
    void BuildBondtable(bool with14);
    // The exclusions and 1-4 pairs of these tables come from the angle and
    // dihedral lists, not from the bonds: the atom pairs two bonds apart
    // (shortest path) that are the ends of no angle, and those three bonds
    // apart that are the ends of no dihedral, which therefore interact in
    // full; each count with its total.  One "*" line naming the file, when
    // there are any (a PSF whose lists were not made from its bonds).
    struct tlistgaps_ {
        long two = 0, twoLeft = 0;      // pairs two bonds apart; of them not angle ends
        long three = 0, threeLeft = 0;  // pairs three bonds apart; of them not dihedral ends
    };
    tlistgaps_ CountListGaps() const;
    void TellListGaps(const char* file) const;
    void ReleaseBondtable();
    long GetBondtableSize() const;
    // b is in the table of a (either order): a 1-2, 1-3 (or 1-4) pair
    bool isBond(int a, int b) const;
    // Report every parameterised bond (angle) whose length (angle, degrees)
    // lies more than tolerance from its reference value, and every one
    // without parameters; return how many were reported.
    int CheckBadBonds(CdaZuro* ff, double tolerance);
    int CheckBadAngles(CdaZuro* ff, double toleranceDeg);
    // Report the cross terms (CMAP) whose eight atom types have no entry in
    // the force field, one line per combination of types; return how many
    // there are.
    int CheckMissingCmaps(const CdaZuro* ff) const;
    // the advice for cross terms without parameters: load the CMAP section,
    // or, where one is loaded, use patches it has maps for
    static CmdString NoCmapAdvice(const CdaZuro* ff);

    // ------------------------------------------------- SHAKE pairs
    // (mdpsf_shake.cpp)  Pairs are appended in term-list order.  fromFF
    // takes the reference length from the force field, otherwise from the
    // current distance (A).  A pair without a reference, with a reference of
    // zero, or (from the current distance) with an atom without coordinates
    // is skipped: without a report it is logged with a line of its own and
    // duplicates are appended; with a report (`why`) it is counted there,
    // nothing is logged, and repeated pairs are left out as the report asks.
    // Each returns the number of pairs appended.
    // b0 of the bond's entry (by its index, else by its atoms' type names); -1 when none
    double GetBondShakeRef(const CmdPSF_Bond* bond, const CdaZuro* ff) const;
    // end-to-end distance of an angle from theta0 and the two b0 (A); -1
    // when an entry is missing.  The entries come by the indices assigned to
    // the angle and its atoms, else by the atoms' type names, so that a
    // system read without parameter assignment has the references it has
    // after one.
    double GetAngleShakeRef(const CmdPSF_Angl* angle, const CdaZuro* ff) const;
    // every bond with an atom in group / with one atom in each group
    int AddShakeInvolveBond(const CmdPSF_AtomGroup* group, const CdaZuro* ff, bool fromFF,
                            tshake_report_* why = nullptr);
    int AddShakeInvolveBond(const CmdPSF_AtomGroup* group1, const CmdPSF_AtomGroup* group2, const CdaZuro* ff,
                            bool fromFF, tshake_report_* why = nullptr);
    // the end atoms of every angle with an end in group / one end in each group
    int AddShakeInvolveAngle(const CmdPSF_AtomGroup* group, const CdaZuro* ff, bool fromFF,
                             tshake_report_* why = nullptr);
    int AddShakeInvolveAngle(const CmdPSF_AtomGroup* group1, const CmdPSF_AtomGroup* group2, const CdaZuro* ff,
                             bool fromFF, tshake_report_* why = nullptr);
    // Removes the pairs at positions >= from whose two atoms (in either
    // order) a pair before them already joins; the pairs before `from` are
    // not searched among themselves.  Returns how many went.
    int DropRepeatedShakePairs(size_t from);

    // ------------------------------------------------- close contacts
    // (mdpsf_contacts.cpp)  Pairs nearer than cutoff (A, strictly), found
    // directly and through the cell's image translations when the cell is
    // valid.  skipBonded drops direct 1-2 and 1-3 pairs (the exclusion
    // tables are rebuilt for it).  pairs, when given, is emptied and gets
    // the contacts; print logs one line per contact.  Return the count.
    // every pair of the system
    int GetCloseContacts(double cutoff, bool skipBonded, std::vector<CnumInt2>* pairs, bool print);
    // pairs within the list
    int GetCloseContactsAmong(const std::vector<int>* atoms, double cutoff, bool skipBonded,
                              std::vector<CnumInt2>* pairs, bool print);
    // pairs of a listed atom (first) and an atom not listed
    int GetCloseContactsFor(const std::vector<int>* atoms, double cutoff, bool skipBonded,
                            std::vector<CnumInt2>* pairs, bool print);
    // Atoms i and j, both placed, lie within slack (A) of the length of a
    // bond between their types (the force field's b0; 2.0 A for types
    // without a bond entry): true, with the distance and that length.
    bool AtBondLength(const CdaZuro* ff, int i, int j, double slack, double* d, double* b0) const;
    // Pairs of heavy atoms that are neither 1-2 nor 1-3 and lie within
    // slack of the length of a bond the force field has for their types
    // (a chain left unlinked), directly, not
    // through an image; pairs nearer than skip are left to the contact
    // count.  Each is logged; returns the count.
    int CheckUnbondedAtBondLength(CdaZuro* ff, double slack, double skip);

    // ------------------------- coordinates, reference sets, rigid motions
    // Flat arrays hold x0 y0 z0 x1 ... in atom order and are sized by the
    // caller; every copy returns the atom count.
    int CopyXYZ2Array(double* xyz) const;
    int CopyXYZ2Array(double* x, double* y, double* z) const;
    int GetCoordinates(double* xyz) const;
    int CopyRef1toArray(double* xyz) const;
    int GetCoordinatesRef1(double* xyz) const;
    int CopyRef2toArray(double* xyz) const;
    int GetCoordinatesRef2(double* xyz) const;
    int GetMasses(double* m) const;
    // what the engine takes per atom: positions, mass, charge, weight, move
    // flag, friction
    int CopyXYZMQWI2arrays(double* xyz, double* mass, double* charge, double* weight, int* move,
                           double* friction) const;
    // One of the data shared with an engine (tshared_) into *v, and from v
    // (a SHAKE pair takes the square root of its squared length).
    void GetShared(int kind, std::vector<double>* v) const;
    void SetShared(int kind, const std::vector<double>& v);
    int StoreCoordinates(std::vector<CmdXYZCoord>& saved) const;
    // saved must hold at least one entry per atom
    int RestoreCoordinates(const std::vector<CmdXYZCoord>& saved);
    int ResetCoordinates();
    // REF1 (REF2) = current positions; marks the set present
    int Copy2Ref1();
    int Copy2Ref2();
    // atoms without coordinates; their indices, ascending, into list when given
    int GetUnassignedCoordsCount(std::vector<int>* list) const;
    // rigid motions of all positions (reference sets untouched); angles in radians
    void Translate(const CmdXYZCoord& v);
    void TranslateCenterTo(const CmdXYZCoord& point);
    void Rotate(const double m[3][3]);
    void Rotate_InRad(CmdXYZCoord axis, double angle);
    void Rotate_InRad(const CmdXYZCoord& point, const CmdXYZCoord& axis, double angle);
    // cell from a lattice keyword and a, b, c (A), alpha, beta, gamma (deg)
    bool SetupPBCBox(const CmdString& cellType, const double* values);
    bool Image2Cell(CmdPSF_AtomGroup* group);
    // one image step (Image2Cell) of each unit of the image groups
    // (GetWrapUnits), so that no molecule is torn; returns the units moved
    int TransGroups2PrimaryBox();
    // Positions from another system: atom by atom when inOrder is set, the
    // counts agree and so do the residue and atom names in order; else by
    // segment name, residue number and name, and atom name. Either way the
    // B-factor and the weight come along (a PDB file's temperature factor
    // and occupancy), the weight not with keepWeights (a CHARMM CRD file,
    // which has no such column). Names that differ in order are assigned
    // by residue when that places every atom; otherwise by order only when
    // the caller asked for that order explicitly (orderAsked), else nothing
    // is assigned and -1 is returned, after a message naming the count and
    // the first atom that differs. Returns how many atoms received
    // coordinates. residWrap: the source holds residue numbers only modulo
    // this (a PDB file's four columns: 10000), 0 when it holds them whole;
    // residues are then also matched by their numbers modulo it
    // (CmdPSF_Segment::AssignCoordinates), with a "*" line.  *byName
    // (when given) tells whether the atoms were matched by name.
    int AssignCoordinates(const CmdPSF* src, bool inOrder, bool orderAsked = false, bool keepWeights = false,
                          int residWrap = 0, bool* byName = nullptr);
    // by residue and atom name; segments by name, or paired by order when
    // no segment name is shared and both have as many
    int AssignByResidue(const CmdPSF* src, int residWrap = 0);
    // What a source of the same size gets when checked name by name in order.
    enum tnamecheck_ {
        NAMES_IN_ORDER,  // names agree, or order was asked for: assign by order
        NAMES_MATCHED,   // assigned here by residue and atom name
        NAMES_REFUSED    // neither: nothing assigned
    };
    // For a source of the same size: when residue or atom names differ in
    // order, assigns by residue and atom name if that places every atom,
    // else leaves the positions as they are; logs the count and the first
    // atom that differs.
    tnamecheck_ AssignByNameWhereOrderDiffers(const CmdPSF* src, bool orderAsked, int residWrap = 0);

    // ------------------------------------------------ selections and groups
    // (mdpsf_select.cpp, mdpsf_topogroups.cpp)
    // Appends the atoms a selection expression picks, ascending (out is not
    // emptied first); false, with a message, when the text does not parse
    // or a test fails.  The second form returns them (empty on failure).
    bool doSelect(const CmdString& expression, std::vector<int>* out) const;
    std::vector<int> doSelect(const CmdString& expression) const;
    // the same for a selection run inside `nesting` others ("around", "in")
    bool doSelect(const CmdString& expression, std::vector<int>* out, int nesting) const;
    // widen one flag byte per atom to whole residues / whole segments
    void doSelectExtResidue(unsigned char* flags) const;
    void doSelectExtSegment(unsigned char* flags) const;
    // flags[k] = atom k lies outside the group and nearer than r (A) to a
    // group atom, through the cell's image translations too when the cell
    // is valid (the second form: directly only); false for no atoms
    bool doSelectAround_withPBC(const std::vector<int>* group, double r, bool* flags) const;
    bool doSelectAround(const std::vector<int>* group, double r, bool* flags) const;
    // Replaces points by the grid points (spacing in A, at least 0.1) inside
    // the cell that lie farther than distance + radius from every group
    // atom and its images; empty without a valid cell.  False, with a
    // message and no points, when the grid has too many points to hold.
    bool BuildIonsAccessibleGrids(const CmdPSF_AtomGroup* group, double distance, double spacing,
                                  std::vector<CmdXYZCoord>& points) const;
    // one group per listed atom / per residue (number, segment and residue name)
    std::vector<CmdPSF_AtomGroup> GetGroupsByAtom(const std::vector<int>& list) const;
    std::vector<CmdPSF_AtomGroup> GetGroupsByResid(const std::vector<int>& list, bool sorted) const;
    // image and cluster-search groups; each returns the number of groups added
    int BuildImgGroupsByResid(const std::vector<int>& list, bool sorted, bool append);
    int BuildImgGroupsByBonds(const std::vector<int>& list, bool append);
    void BuildImgGroupsByBonds();
    // Puts every atom into one of the image groups `groups` (topology
    // indices): the atoms in none are cut into bond-connected molecules;
    // a molecule bonded to an atom of a group joins that group (the first
    // such group), any other becomes a new group at the end.  Returns the
    // number of groups added; *ungrouped (when given) gets the number of
    // atoms that were in none, *joined those that joined a group.  With
    // log, one line says what was done when an atom was in none.
    int CompleteImgGroups(std::vector<CmdPSF_AtomGroup>* groups, bool log, int* ungrouped = nullptr,
                          int* joined = nullptr) const;
    // The same for the system's own image groups (a change counted when an
    // atom was in none); the number of atoms that were in none.
    int CompleteOwnImgGroups(bool log);
    // The groups joined into the units a wrap into the cell moves
    // (CmdWrapUnits): the groups of one bond-connected molecule as one,
    // with every atom bonded to them
    std::vector<CmdPSF_AtomGroup> GetWrapUnits(const std::vector<CmdPSF_AtomGroup>& groups) const;
    int BuildClusterGroupsByResid(const std::vector<int>& list, bool sorted, bool append);
    int BuildClusterGroupsByBonds(const std::vector<int>& list, bool append);
    // stores a named user cluster (replacing one of the same name, case ignored)
    bool AddCluster(const CmdPSF_AtomGroup& group);
    bool AddCluster(const CmdString& name, const CmdString& expression);

    // ------------------------------- bonded-term ordering (mdpsf_termgen.cpp)
    // every dihedral two angles of the list form
    void BuildDihesFromAngls(const std::vector<CmdPSF_Angl>& angls,
                             std::vector<CmdPSF_Dihe>& dihes) const;
    // warns about duplicate angles/dihedrals and counts that differ from
    // those the bonds imply
    void BuildRealAnglDiheAndCheck() const;
    // dihedrals turned to i <= l, then both lists sorted by (i, j, k, l)
    void SortDihes();
    void SortImprs();

    // -------------------------------- whole-system operations (mdpsf_sysops.cpp)
    // empties atoms, terms, centre, image and cluster-search groups,
    // restraints and reaction coordinates
    void Clear();
    // no atoms and no bonded terms (what a structure file read replaces)
    void ClearAtomsAndTerms();
    // appends a thermostat group (mass of the virtual particle, tref in K)
    void AddNoseGroup(const CmdPSF_AtomGroup& group, double mass, double tref);

    // ------------------------ preparing a box (mdpsf_prepare.cpp)
    // Wraps the units of the image groups (GetWrapUnits) into the cell
    // pass after pass (each unit at most one image step per pass) until a
    // pass moves none, logging each pass; returns the number of moves.
    int WrapImageGroups();

    // ------------- residues, segments and whole systems from templates
    // larger of 1 and the segment's largest residue number + 1
    int GetUnunsedIRes(const CmdPSF_TypeName& segname) const;
    // base, else base (cut to 5 characters) + "000", "001", ...; empty when
    // all thousand are taken
    CmdPSF_TypeName GetUnusedSegname(const CmdString& base) const;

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
    // restraints and reaction coordinates in declaration order; the engine
    // evaluates copies of both lists
    std::vector<CmdReactCoord> m_restraints;
    std::vector<CmdReactCoord> m_reactcoords;
    CmdCrystalUnit m_box;
    std::vector<tshake_pair_> m_shakepairs;
    // Atoms of a coordinate file that the residue templates did not name
    // when the system was built from it (the terminal HT1-HT3, OT1 and OT2
    // of a protein, which only patches define): segment, residue number,
    // residue name, atom name and placement.  A patch that adds an atom of
    // that name to that residue (segment and number) takes the placement,
    // and the record goes.  They follow their residues when segments are
    // renamed or residues renumbered (FollowSpareAtoms).
    std::vector<CmdPSF_Atom> m_spareatoms;
    // The patches applied to residues of this system (PatchResidue), in
    // order.  Building missing coordinates uses their internal coordinates
    // with those of the residues' templates, a mutation and a rebuild
    // (build msf) apply them again, for as long as the residues keep the
    // names they had when patched (a mutated residue's records go, and
    // those of the patches applied to it again come).  The records of a
    // residue whose atoms are deleted go with them.  The MSF file carries
    // the record (a CHARMM PSF does not); it follows renamed and
    // renumbered residues as m_spareatoms does.
    std::vector<tpatch_record_> m_patches;

    // ------------------------------------------------- topology version
    // A number that changes whenever atoms are reordered, inserted, deleted,
    // read anew or given new types, which choose their terms' parameters
    // (never for edits of their other properties or coordinates);
    // a new system gets a number no other system of the run had, a copy
    // keeps the original's.  The engine records it when it is built, so
    // that nothing is copied by index between an engine and a system whose
    // atoms it no longer matches.
    unsigned long GetTopologyVersion() const { return m_topoversion; }
    void TopologyChanged();

    // --------------------------------------------------- change counts
    // Every writer of the positions or the cell calls CoordsChanged, every
    // writer of the other data an engine shares (tshared_: REF1, REF2,
    // masses, charges, weights, frictions, fixed flags, image groups; not
    // the SHAKE pairs, which go only from an engine to the system)
    // SharedChanged, once per change however many atoms it writes (a loop
    // over m_atoms calls it once, before or after), so that the link to an
    // engine sees that nothing changed without comparing; so does every
    // writer of what tells one atom from another (atom, residue and
    // segment names, residue numbers and insertion codes) NamesChanged.  A
    // count takes a value that no count of any system of the process had
    // before, and a copy keeps the original's: equal counts, equal data.
    // Reading anew, editing and building (CmdPSF_Reader, CmdPSF_Editor)
    // count all three when they start.
    unsigned long GetCoordVersion() const { return m_crdversion; }
    unsigned long GetSharedVersion() const { return m_sharedversion; }
    unsigned long GetNamesVersion() const { return m_namesversion; }
    void CoordsChanged();
    void SharedChanged();
    void NamesChanged();
    // a read or an edit, which may change any of them: all three
    void EverythingChanged();

private:
    // AssignCoordinates without the weights kept
    int assignCoordinates(const CmdPSF* src, bool inOrder, bool orderAsked, int residWrap, bool* byName);

    unsigned long m_topoversion;
    unsigned long m_crdversion;
    unsigned long m_sharedversion;
    unsigned long m_namesversion;
};

#endif
