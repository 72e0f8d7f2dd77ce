// The links between residues as a molecular system has them, the bonds an
// atom type takes, and the patches a residue carries.  Used by the edits
// (mdpsf_addresidue.cpp, mdpsf_patch.cpp, mdpsf_mutate.cpp), which keep the
// links the system has instead of making new ones by residue numbers.
//
// Names compare in capitals, as atom names match without regard to case.
#ifndef TAVIR_MDPSF_LINKS_H
#define TAVIR_MDPSF_LINKS_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/mdpsf_typename.h"

class CdaZuro;
class CmdFFTopRes;
class CmdPSF;
class CmdPSF_Atom;
class CmdPSF_Residue;
class CmdString;
struct tpatch_record_;

namespace psflinks {

std::string Upper(const CmdPSF_TypeName& n);

// The atoms of residue template t that bond to the previous residue (next:
// to the next one).  Templates mostly write a link once, from the residue
// before (C +N, O3' +P): the atom a template names in the next residue is
// the one that links its own residue to the previous.
std::set<std::string> LinkAtoms(const CmdFFTopRes* t, bool next);

// The bond a-b joins two residues as their templates link residues: a
// link atom of one to a link atom of the other's other side (a C to an N,
// an O3' to a P), whatever their numbers; not a patch's link.
bool ChainLink(CdaZuro* ff, const CmdPSF_Atom& a, const CmdPSF_Atom& b);

// A patch whose names carry '1' and '2': it joins two residues.
bool JoinsTwo(const CmdFFTopRes* x);

// The residues of r's segment that r is linked to by the bonds the system
// has, through the link atoms of r's template (an N bonded to the C of the
// residue before it in the chain, an O3' to the P after it), whatever their
// numbers; empty where r has no such bond (a chain end, a break).  A
// residue without a template or without bonds, and a side its template
// names no link atom for, have the neighbours their numbers give.
void LinkedNeighbours(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r, CmdPSF_Residue* prev,
                      CmdPSF_Residue* next);

// The most bonds any residue template of the force field gives an atom of
// each type (in capitals), its links to the neighbours counted.  A type no
// residue template uses has no entry.
std::map<std::string, int> TypeBonds(CdaZuro* ff);

// The atoms of the list with more bonds than their types take
// (TypeBonds), each with one "** " line that starts with `what` (the edit
// refused) and names the atom, its bonds and the bonds it had in `before`
// (the system before the edit) that its residue's template does not make:
// the link already there.  The number of such atoms.
int ReportOverBonded(const CmdPSF& psf, const CmdPSF& before, CdaZuro* ff, const std::vector<int>& atoms,
                     const char* what);

// Residue r (template t) carries one-residue patch x: x deletes or adds
// atoms, its deleted atoms are gone, its atoms are there with its types,
// and its bonds, angles and dihedrals join bonded atoms.
bool CarriesPatch(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdFFTopRes* t, const CmdFFTopRes* x);

// One-residue patch x applies to residue r (its neighbours in the chain
// prev and next, null when absent): every atom it deletes or names in a
// term is there or added by it, and its angles and dihedrals follow bonds
// once it has bonded its atoms.
bool PatchFits(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdPSF_Residue* prev, const CmdPSF_Residue* next,
               const CmdFFTopRes* x);

// The names (capitals, without markers) patch x deletes and adds to
// residues of template t (its atoms t lacks); for a patch of two residues
// the names of the residue side ('1' or '2') only.  The atoms a patch of
// one residue names with '-' or '+' are atoms of the residues before and
// after it, which it retypes: it adds none of them.
std::set<std::string> DeletedNames(const CmdFFTopRes* x, char side = 0);
std::set<std::string> AddedNames(const CmdFFTopRes* x, const CmdFFTopRes* t, char side = 0);

// A name of a patch of one residue that stands for an atom of the residue
// before or after it ('-' or '+').
bool Marked(const CmdPSF_TypeName& n);

// ------------------------------------------------------ chain ends
// One-residue patch x ends a chain of residues of template t at the link
// atoms `link` (LinkAtoms of one side): it deletes one of them, or adds or
// deletes an atom bonded to one (NTER's HT1-HT3 on N, CTER's OT1 and OT2
// on C, 3TER's H3T on O3', 5TER deleting P).  A patch that only retypes
// atoms of the residue next to it (the '+P' of a deoxy patch) ends none.
bool EndsChainAt(const CmdFFTopRes* t, const CmdFFTopRes* x, const std::set<std::string>& link);
// at the first or the last end: the side (0 first, 1 last), -1 for neither
int EndOf(const CmdFFTopRes* t, const CmdFFTopRes* x);

// ------------------------------------------------ the record of patches
// Residue r is residue k (0 or 1) of the record and has the residue name
// it had when it was patched.
bool RecordNames(const tpatch_record_& rec, int k, const CmdPSF_Residue& r);
// Every residue of the record is in the system with the name it had then.
bool RecordHolds(const CmdPSF& psf, const tpatch_record_& rec);
// What record k of the system's record of patches says that the system
// does not bear out (a line of a file edited by hand), empty when nothing.
// *other gets the index of an earlier record it clashes with, else -1.
// Without a force field only what the system tells: its residues with
// their names, and the same record given before.  With one: a patch of
// the force field, of as many residues as the record names; the atoms it
// places in them there and those it deletes gone, the bonds it makes
// there (unless a later record's patch deletes or adds them again); and
// no atom it links two residues by linked by an earlier record's patch.
CmdString RecordFault(const CmdPSF& psf, CdaZuro* ff, size_t k, int* other);
// A record as the MSF file writes it: "LB14 SUG 1 GLCA SUG 2 GLCA".
CmdString RecordText(const tpatch_record_& rec);

// ------------------------------------ patches shown by a residue's atoms
// (for residues of a system read from a file, which holds no record)
// The one-residue patch that ended residue r's chain on one side (next:
// the last end), told by its atoms: every atom of the patch there with the
// patch's type and no atom it deletes; of several, the one whose charges
// the atoms have, then the one that would add fewest impropers and cross
// terms the system lacks, then the one of most the system has, then the
// template's own default for that end.  Null when r is linked on that side or no patch fits.
const CmdFFTopRes* EndPatchShown(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r, const CmdFFTopRes* t,
                                 bool next);
// The patches of one residue, other than terminal ones, that residue r of
// template t carries (CarriesPatch: a deoxy patch, a protonation), the
// atoms they name in the residues next to it with their types too: one for
// each set of atoms deleted and added, the one whose charges the atoms
// have, then the one naming most atoms.
std::vector<const CmdFFTopRes*> PatchesShown(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r,
                                             const CmdFFTopRes* t);
// The patches of two residues that bond atom `mine` of residue r to atom
// `theirs` of residue `other` and whose atoms both residues carry with
// their types, in the order of the force field (more than one: the atoms
// do not tell which made the link); of patches alike in their atoms, those
// whose improper internal coordinates some placed centre contradicts are
// left out when another's are borne out (the link to an alpha C1 and the
// one to a beta C1); *side gets the side of `mine` ('1' or '2') of the
// first.
std::vector<const CmdFFTopRes*> LinkPatchesShown(const CmdPSF& psf, const CdaZuro* ff, const CmdPSF_Residue& r,
                                                 const CmdPSF_TypeName& mine, const CmdPSF_Residue& other,
                                                 const CmdPSF_TypeName& theirs, char* side);
// The side ('1' or '2') of two-residue patch x on which it bonds atom
// `mine` to atom `theirs` of the other side; 0 when it makes no such bond.
char LinkSide(const CmdFFTopRes* x, const CmdPSF_TypeName& mine, const CmdPSF_TypeName& theirs);

}  // namespace psflinks

#endif
