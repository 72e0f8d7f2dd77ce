// CmdPSF_Editor: the edits of a molecular system.
//
// Patches, residues and segments added from templates, mutations, terms
// removed and generated, atoms inserted, deleted and reordered, whole-system
// operations (append, replicate, prune) and the building of missing
// coordinates.  An editor works on the system it is given and keeps nothing
// of its own, so one is made where an edit is made: CmdPSF_Editor(psf).X().
// Atom indices are 0-based; lengths in Angstrom, angles in radians.
#ifndef TAVIR_MDPSF_EDITOR_H
#define TAVIR_MDPSF_EDITOR_H

#include <vector>

#include "base/mdpsf_typename.h"
#include "molsys/mdpsf_atom.h"
#include "molsys/mdpsf_residue.h"

class CdaZuro;
class CmdFFTopRes;
class CmdPSF;
class CmdString;
class CmdPSF_AtomGroup;
class CmdPSF_Angl;
class CmdPSF_Bond;
class CmdPSF_TermIndex;
class CnumInt2;

class CmdPSF_Editor
{
public:
    explicit CmdPSF_Editor(CmdPSF& psf);
    virtual ~CmdPSF_Editor();
    // ------------------------------------- removing and generating terms
    // Each adds 1 per removed term to *count when count is not null.
    // the first angle a-b-c (or c-b-a)
    void DeleteAngle(int a, int b, int c, int* count);
    // every dihedral whose middle pair is j-k (either order)
    void DeleteDihe(int j, int k, int* count);
    // the first dihedral a-b-c-d (or reversed)
    void DeleteDihe(int a, int b, int c, int d, int* count);
    // every improper whose central atom is i
    void DeleteImpr(int i, int* count);
    // the first improper with central atom a and the others b, c, d in any order
    void DeleteImpr(int a, int b, int c, int d, int* count);
    // The first bond a-b (bond set), then every angle, dihedral, improper
    // and cross term holding the bond a-b, for each kind whose flag is set
    // (also when no bond a-b existed).  Null counters count nothing.
    void DeleteBond(int a, int b, bool bond, bool angles, bool dihedrals, bool impropers, bool cmaps,
                    int* nBond, int* nAngl, int* nDihe, int* nImpr, int* nCmap);
    // Appends the angles the new bonds first..end-1 form with the older
    // bonds 0..first-1 and, with withinRange, among themselves; no test for
    // angles already present.
    void BuildAnglesForBonds(int first, int end, bool withinRange);

    // --------------------------------------- building missing coordinates
    // (mdpsf_buildcoord.cpp)  Positions come from the internal coordinates
    // of the residue templates and of the patches applied to the residues,
    // then (finish) from the bonds and angles of the topology with the
    // force field's b0 and theta0, one atom at a time with the internal
    // coordinates again after each, until nothing more can be placed.  Only
    // m_crd is written.  Angles in radians, lengths in A.
    // Every atom without coordinates; logs how many were built, a "*" line
    // for each bond of the built atoms left more than 0.3 A from its b0
    // (after trying other entries of the internal coordinates for its
    // atoms, and with finish closing the ring it lies on), and one naming
    // the atoms left without coordinates.  Returns their number.  stop
    // (when given) is asked between passes; when it answers true the build
    // ends there, the atoms placed so far kept, with a line saying so, and
    // *stopped (when given) is set.  Every process of a shared run asks it
    // at the same passes.
    int BuildUnknownCoords(CdaZuro* ff, bool finish, bool (*stop)() = nullptr, bool* stopped = nullptr);
    // one template pass over the pending listed atoms, a residue at a time;
    // clears the pending flag of each atom placed and returns their number.
    // stop (when given) is asked every STOP_STRIDE listed atoms, and the pass
    // ends, *stopped set, when it answers true
    int BuildUnknownCoords_(CdaZuro* ff, std::vector<int>& list, bool* pending, bool (*stop)() = nullptr,
                            bool* stopped = nullptr);
    static constexpr size_t STOP_STRIDE = 256;
    // rebuilds the group's atoms from the templates, set or not; logs the count
    void BuildCoords(CdaZuro* ff, const CmdPSF_AtomGroup* group);
    int BuildCoords_(CdaZuro* ff, std::vector<int>& list, bool* pending);
    // With check, keeps atom a when every parameterised angle it ends is
    // within 30 degrees of theta0; otherwise places it from its one placed
    // bond partner and the angles it ends.  True when kept or placed.
    bool FitAtomParaAid(int a, const CdaZuro* ff, bool check);
    // c at distance L from b with the angle a-b-c = theta
    bool FitAtom(int a, int b, int c, double L, double theta);
    // d from b and c as above, turned about b-c so that angle e-c-d is nearest phi
    bool FitAtom(int b, int c, int d, double L, double theta, int e, double phi);
    // c from a and b, turned about a-b so that the angles d-b-c and e-b-c
    // come nearest phi1 and phi2 together
    bool FitAtom(int a, int b, int c, double L, double theta, int d, double phi1, int e, double phi2);
    // b at distance L from a in a random direction (program-wide generator)
    bool FitAtom(int a, int b, double L);
    // The radius (A) by which the building of coordinates judges atoms to
    // touch: two atoms nearer than CONTACT_SCALE times the sum of their
    // radii (the radii of Bondi by mass: C 1.7, N 1.55, O 1.52, S and P 1.8,
    // H 1.1).
    static double ContactRadius(const CmdPSF_Atom& a);
    static constexpr double CONTACT_SCALE = 0.8;
    // (mdpsf_buildmend.cpp) Moves the listed atoms, the others held, to
    // where the bonds and angles of the force field among placed atoms
    // (the terms that hold at least one of them and have parameters) are
    // nearest their b0 and theta0, and where they touch no placed atom
    // more than three bonds away: the least-squares energy of those terms
    // and of the overlaps, by steepest descent.  An atom without
    // coordinates takes no part.
    void RelaxAtoms(const std::vector<int>& atoms, const CdaZuro* ff);
    // One "*" line for each bond with an atom flagged in built (one flag
    // per atom) that lies more than 0.3 A from its b0; returns their number.
    int ReportBuiltBonds(const std::vector<char>& built, const CdaZuro* ff);

    // ------------------------- renumbering, insertion, deletion (mdpsf_edit.cpp)
    // An old-to-new map has one entry per atom before the change: map[k] is
    // the new index of atom k, negative when the atom goes away.
    // Renumbers every term list, every group, every restraint and reaction
    // coordinate through the map (n entries); emptied groups go (the centre
    // group stays, empty), and so do restraints and coordinates that lost a
    // group they need.  Terms are not tested: callers remove the terms of
    // vanishing atoms first.
    void ReassignAtomIndex(const int* map, int n, bool verbose);
    // reorders the atoms by a permutation map[old] = new; a map that is not
    // one is reported and changes nothing
    void ResortAtoms2(const int* map);
    // copies of the atoms take indices pos .. pos+m-1 (pos clamped to
    // 0 .. atom count); no terms are made for them
    bool InserAtoms(const std::vector<CmdPSF_Atom>& atoms, int pos);
    // removes the listed atoms with every term touching one of them
    bool DeleteAtoms(const std::vector<int>& list, bool verbose);

    // ------------------------------- generating terms (mdpsf_termgen.cpp)
    // appends bond i-j; with generate also its angles and their dihedrals
    // (no test for terms already present)
    void AddBond(int i, int j, bool generate);
    // dihedrals of the new angles s .. e-1 with the older angles, and with
    // each other when amongNew
    void BuildDihedralsForAngles(int s, int e, bool amongNew);
    // The two generations above with a per-atom index of the older terms:
    // the same terms in the same order, without scanning every older term.
    // A null index falls back to the scans.
    void BuildAnglesForBonds(int first, int end, bool withinRange, CmdPSF_TermIndex* index);
    void BuildDihedralsForAngles(int s, int e, bool amongNew, CmdPSF_TermIndex* index);

    // -------------------------------- whole-system operations (mdpsf_sysops.cpp)
    // appends the other system's atoms and terms (indices shifted); its
    // groups, cell and SHAKE pairs do not come along.  A residue of the
    // other system that this one holds too (same segment name, number and
    // insertion code) would fuse with it: that is refused, with a message,
    // and nothing changes.
    bool Append(const CmdPSF* other);
    // appends nx*ny*nz-1 copies moved by (i*dx, j*dy, k*dz) Angstrom, each
    // with residue numbers shifted by whole spans
    void Replicate3D(int nx, int ny, int nz, double dx, double dy, double dz);
    // Deletes the residues of the group whose mass centre lies outside the
    // cell with its faces moved out by grow/2 (A; in for a negative grow,
    // see CmdCrystalUnit::isPointOutsideBox).  A "*" line when more than
    // half of the residues go: the cell is centred where the system is not
    // (and, where the atoms' centre lies nearer the middle of the cell
    // spanned from the origin, how to move them).  False, with the reason
    // and nothing deleted, without a valid cell or when every atom of the
    // system would go.
    bool RemoveResidueOutsideBox(const CmdPSF_AtomGroup& group, bool verbose, double grow = 0.0);
    // atoms ordered by segment (first appearance), residue number, index
    void SortAtoms();

    // ------------------------ preparing a box (mdpsf_prepare.cpp)
    // Moves the listed atoms (ascending, as one block) to indices pos ..
    // pos+n-1, the others keeping their order; a pos beyond N-n is lowered
    // to N-n.  False, with nothing changed, for a pos outside 0 .. N-1, an
    // empty list or an index outside the system.
    bool MoveAtomBlock(const std::vector<int>& atoms, int pos);
    // Of every contact pair (in the order given) between two residues not
    // yet marked, marks the residue whose bounding-box centre lies farther
    // from the origin (the first atom's on a tie); deletes the marked
    // residues and returns how many there were.
    int RemoveOverlappingResidues(const std::vector<CnumInt2>& pairs);

    // ------------- residues, segments and whole systems from templates
    // (mdpsf_addresidue.cpp)  New atoms go to the end of the atom list and
    // take name, type and charge from the template, mass and type index
    // from the force field (mass 0 and type -1 for a type it lacks, which
    // BuildPara reports later); they have no coordinates.  Residues are
    // linked to the residues of the same segment numbered one less and one
    // more.  Unresolved link names are logged and the term skipped.
    // Appends a residue of template resname linked to the given neighbours
    // (null: absent): bonds, impropers and generated angles and dihedrals to
    // prev and next, the cross terms of prev that need the new residue
    // (context prevprev), its own, and those of next (context nextnext).
    // An empty view when the force field has no such template.
    CmdPSF_Residue AddResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& resname,
                              const CmdPSF_Residue* prev, const CmdPSF_Residue* prevprev,
                              const CmdPSF_Residue* next, CdaZuro* ff,
                              const CmdPSF_Residue* nextnext = nullptr);
    // the same with the neighbours numbered -2, -1, +1 and +2 in the segment,
    // all or nothing: when a link names an atom that a neighbour lacks (a
    // patched terminus, a residue of another kind), or an atom a patch or
    // another residue is bonded to already (a chain numbered against its
    // links or on past a gap), nothing is added and the view is empty
    // (icode: the new residue's insertion code; it follows the residues of
    // its number, and its neighbours are the residues before and after that
    // place in the segment)
    CmdPSF_Residue AddResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& resname, CdaZuro* ff,
                              char icode = 0);
    // Every residue of a segment of the template system, in ascending
    // residue number, each taking the template residue's coordinates by
    // atom name.  False at the first residue without a template (the
    // residues before it stay) and for an empty segment.
    bool AddSegment(const CmdPSF* tmpl, CmdPSF_Segment* seg, CdaZuro* ff);
    // Rebuilds the whole system from the templates, segment by segment of
    // the template system (which may be this system), with its coordinates.
    // The result is installed only when every segment was built: a failure
    // leaves this system, its groups and its cell as they were.
    bool Build(const CmdPSF* tmpl, CdaZuro* ff);
    // The placement of a new atom from the file atoms a build set aside
    // (same segment, residue number and atom name); the record is used up.
    // True when there was one.
    bool TakeSpareAtom(CmdPSF_Atom* atom);
    // The atoms of `taken`, placed from a file by atom name, that lie
    // farther than STRAY_BOND_FACTOR times the bond's length (the force
    // field's b0; STRAY_BOND_LIMIT where it gives none) from every atom
    // bonded to them that has a position lose their positions: the file's
    // atom of that name was another atom (the HT1 of an N-terminal NH3
    // taken for the HT1 of a C-terminal methylamide).  With `anchored`, an
    // atom no atom with a position is bonded to loses it as well (nothing
    // vouches for it).  With `before` (positions per atom, Angstrom) and
    // `placed` (whether the atom had that position), an atom that had one
    // takes it back rather than losing its place to a wrong one.  A "*"
    // line (what: who took the positions) names them.  Returns the atoms
    // refused the file's positions.
    static const double STRAY_BOND_FACTOR;
    static const double STRAY_BOND_LIMIT;  // Angstrom
    std::vector<int> UnplaceStrayFileAtoms(const std::vector<int>& taken, const CdaZuro* ff, bool anchored,
                                           const CmdString& what, const std::vector<CmdXYZCoord>* before = nullptr,
                                           const std::vector<char>* placed = nullptr);

    // --------------------------------- patches and mutations (mdpsf_patch.cpp)
    // A patch template applied to one residue (its names: plain for the
    // residue, '-' for the residue numbered one less) or to two residues
    // (names with '1' and '2').  Retypes and recharges atoms, deletes atoms
    // and bonds, adds atoms right after their residue's last atom, then
    // bonds (with generated angles and dihedrals), angles, dihedrals,
    // impropers and cross terms; a term already present is reported and
    // not added again.  False, with a message and nothing changed, when a
    // residue, its template or the patch is missing, a residue would be
    // emptied, or an atom that the patch deletes or names in a term (or a
    // bond it deletes) is not there.  An atom a residue lacks is added only
    // when the patch bonds it into that residue (a disulfide's 2SG on a
    // lysine, or the carboxyl of ASPP on an alanine, is missing, not new).
    // A new atom that the file a build read held in that residue takes the
    // file's placement (TakeSpareAtom).  An atom a one-residue patch names
    // with '-' or '+' is an atom of the residue before or after it, which
    // it retypes (the phosphate after a deoxy sugar).  The patch applied is
    // recorded (m_patches), and the cross terms of the patches recorded
    // before that its atoms complete are added (AddRecordedCrossTerms).
    // (icode: the residue's insertion code; '-' names the residue before it in
    // its chain)
    bool PatchResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& patch, CdaZuro* ff,
                      char icode = 0);
    bool PatchResidue(const CmdPSF_TypeName& seg1, int res1, const CmdPSF_TypeName& seg2, int res2,
                      const CmdPSF_TypeName& patch, CdaZuro* ff, char icode1 = 0, char icode2 = 0);
    // A one-residue patch that ends a chain is refused (false, with a
    // message) on a residue linked on the side it ends: CTER, NTER, GLYP,
    // 3TER or 5TER in the middle of a chain.  So is a patch that would give
    // an atom more bonds than its type has in any residue template (3PHO on
    // an end that 3TER closed), naming the atom and the bonds it had.
    // Names with '-' and '+' resolve in the residues it is linked to.
    //
    // Residue segname resid (one-residue patch x) carries the patch already:
    // its deleted atoms are gone, its atoms there with its types, its bonds
    // made.  Only patches that delete or add atoms are recognised.
    bool CarriesPatch(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& patch, CdaZuro* ff,
                      char icode = 0) const;
    // The cross terms of the one-residue patches recorded on residue r and
    // on the residues it is linked to (m_patches) whose atoms are all there
    // now and that are not there yet: a cap pair's map needs both caps'
    // atoms (ACED's names CT3's NT), a cap's map the residue after it.
    // Every patch applied calls it, so the pair gets its map whichever cap
    // comes second; the number added.
    int AddRecordedCrossTerms(const CmdPSF_Residue& r, CdaZuro* ff);
    //
    // (mdpsf_mutate.cpp) Replaces a residue by one of template newname at
    // the same segment, number and insertion code and at its place in the
    // atom order, linked to the residues it was linked to in its chain (by
    // the bonds the system has, whatever their numbers: a strand numbered
    // against its links, a gap in the numbers).  The patches it carried
    // (CarriedBy: by the record, else by its atoms) are applied again by
    // name: a terminal patch as it was (the new kind's own for that end
    // when the old had its kind's own: NTER becomes PROP for a PRO), every
    // other as it was (or, for one that deletes or adds atoms, one that
    // does the same and fits the new kind: DEO1 for DEO2 when a purine
    // becomes a pyrimidine).  Its atoms that the patches of its neighbours
    // name ('+P') take their types again, and the cross terms of those
    // patches are made again.  A bond a patch of two residues made (a
    // disulfide, a sugar's link) is made again by the patch of the record
    // (or the one the atoms of both show) where the new kind has its
    // atoms; otherwise the partner residue is as its template has it
    // again, said on a "*" line.  An atom keeps
    // position, weight and B-factor only where its name, its partners'
    // names and the places of the atoms it hangs on (and of their other
    // branches) hold in both kinds, the ends of the chain counting as
    // links, and stands on the side of its centre that the new kind's
    // internal coordinates give (UnplaceInvertedCentres); the others are
    // left for build unknowncrd.  Restraints,
    // reaction coordinates, SHAKE pairs (where the atoms keep their types
    // and bonds), groups, fixed flags and reference positions pass to the
    // atoms of the same names; a group that held the whole residue holds
    // the whole new one.  False, with nothing changed, when the residue or
    // the template is missing or the new residue cannot be linked to its
    // neighbours (AddResidue).
    bool MutateResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& newname, CdaZuro* ff,
                       char icode = 0);
    // What residue r (template t) carries: the patches of one residue that
    // ended its chain at its first and last end (null: none) and its other
    // patches of one residue, by the system's record (m_patches) and, for
    // what the record does not hold (a system read from a PSF file), by its
    // atoms (psflinks::EndPatchShown, PatchesShown).
    struct Carried {
        const CmdFFTopRes* ends[2] = {nullptr, nullptr};
        std::vector<const CmdFFTopRes*> others;
    };
    static Carried CarriedBy(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdFFTopRes* t, CdaZuro* ff);
    // (mdpsf_buildcoord.cpp) The placed centres of residue r on the other
    // hand than the improper entries of the internal coordinates give
    // (the starred atom the centre, the other three in any order; a
    // patch's entries for the centres they name, the template's for the
    // others) are turned over: their substituents (the partners on no
    // ring through the centre, not along the chain) lose their places,
    // with the atoms that hang on them (the O4, HO4 and H4 of a glucose
    // made galactose), for build unknowncrd to build them; a "*" line
    // names them (where: the residue in it), and one names a centre with
    // fewer than two substituents that can go, which keeps its hand.
    // Returns the number of atoms that lost their places.
    int UnplaceInvertedCentres(const CmdPSF_Residue& r, CdaZuro* ff, const CmdString& where);
    // The line for a name of a template or patch (as written, by the
    // template or patch named by) that resolved to no atom: the atom name
    // looked up and the residue it was looked up in (the view's segment
    // seg and ID; resid when the view is null or empty: that residue is
    // absent).  A "**" line before a refusal,
    // a "*" note (note) where the term is left out and the edit goes on.
    static void LogMissingAtom(const CmdPSF_TypeName& atom, const CmdPSF_TypeName& seg, int resid,
                               const CmdPSF_Residue* view, const CmdPSF_TypeName& written,
                               const CmdPSF_TypeName& by, bool note = false);
    // the atom takes a template's (or patch's) type and charge (e), with the
    // mass (amu) and type index the force field gives the type when it
    // changes (0 and -1 for a type the force field lacks)
    static void TakeType(CmdPSF_Atom* a, const CmdPSF_TypeName& type, double charge, const CdaZuro* ff);
    // an atom record of a template atom: names, type, charge (e), and the
    // mass (amu) and type index the force field gives the type (0 and -1
    // when it lacks it); no coordinates
    static CmdPSF_Atom NewTemplateAtom(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& resname,
                                       const CmdPSF_TypeName& name, const CmdPSF_TypeName& type, double charge,
                                       const CdaZuro* ff);

private:
    CmdPSF& m_psf;
    // the fit of FitAtomParaAid for an atom with two or more placed bond
    // partners (B) and the angles it ends with both other atoms placed (A)
    bool fitBetween_(int a, const std::vector<const CmdPSF_Bond*>& B,
                     const std::vector<const CmdPSF_Angl*>& A, const CdaZuro* ff);
    CmdPSF_Residue addResidue_(const CmdPSF_TypeName& segname, int resid, char icode, const CmdPSF_TypeName& resname,
                               const CmdPSF_Residue* prev, const CmdPSF_Residue* prevprev,
                               const CmdPSF_Residue* next, const CmdPSF_Residue* nextnext, CdaZuro* ff,
                               CmdPSF_TermIndex* index, bool whole = false, bool quiet = false);
    // the short form of AddResidue; quiet leaves the refusal to the caller.
    // around: the residues two and one before it in its chain, one and two
    // after (each found again by its ID; empty: none), else those numbered
    // -2, -1, +1 and +2
    CmdPSF_Residue addLinked_(const CmdPSF_TypeName& segname, int resid, char icode, const CmdPSF_TypeName& resname,
                              CdaZuro* ff, bool quiet, const CmdPSF_Residue* around);
    bool addSegment_(const CmdPSF* tmpl, CmdPSF_Segment* seg, CdaZuro* ff, CmdPSF_TermIndex* index);
    void keepSpareAtoms(const CmdPSF* tmpl, const CmdPSF_Residue& from, const CmdPSF_Residue& built);
    // (mdpsf_sidechain.cpp) Turns the branches of the residues of the
    // built atoms whose far side this build placed, through staggered
    // torsions, where that leaves fewer contacts with the surroundings;
    // returns the number of residues turned, *branched the number that had
    // such branches.
    int turnBuiltBranches_(const std::vector<int>& built, int* branched);
    // false, with the message, when patch x of a residue of template t ends
    // the chain on a side where residue r is linked
    bool fitsChainEnds_(const CmdPSF_Residue& r, const CmdFFTopRes* t, const CmdFFTopRes* x) const;
    // Undoes the side `side` ('1' or '2') of two-residue patch x on residue r:
    // the atoms it changed take their template's types and charges again,
    // the atoms it added go, the atoms it deleted come back (without
    // coordinates) with their template's bonds and impropers.  The names
    // of the atoms that came back, each after a blank.
    CmdString restorePatchSide_(const CmdPSF_Residue& r, const CmdFFTopRes* x, char side, CdaZuro* ff);
    // (mdpsf_repatch.cpp) The patches of system `was` applied to this
    // system, built from the same residues (Build): those of its record,
    // then, where a residue or a link between residues would lose atoms or
    // bonds `was` has (a system read from a PSF file holds no record), the
    // patches its atoms show; a bond between residues that no patch made
    // (the user's) is made again.  False, with the message, when a patch
    // does not apply or atoms of `was` are left without a counterpart.
    bool reapplyPatches_(const CmdPSF& was, CdaZuro* ff);
    // the lists of the system before a mutation (before) renumbered into
    // this one by map (old index -> new, -1: gone); oldAtoms: the residue's
    // atoms before, newAtoms: after; where names the new residue in lines
    void carryUserLists_(CmdPSF& before, const std::vector<int>& map, const std::vector<int>& oldAtoms,
                         const std::vector<int>& newAtoms, const CmdPSF_TypeName& newname, const CmdString& where);
    // Append without the test for shared residues: another system whose
    // residues the caller keeps apart (the copies of Replicate3D)
    void appendAtoms_(const CmdPSF& other);
};

#endif
