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
class CmdPSF_Residue;

namespace psflinks {

std::string Upper(const CmdPSF_TypeName& n);

// The atoms of residue template t that bond to the previous residue (next:
// to the next one).  Templates mostly write a link once, from the residue
// before (C +N, O3' +P): the atom a template names in the next residue is
// the one that links its own residue to the previous.
std::set<std::string> LinkAtoms(const CmdFFTopRes* t, bool next);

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
// the names of the residue side ('1' or '2') only.
std::set<std::string> DeletedNames(const CmdFFTopRes* x, char side = 0);
std::set<std::string> AddedNames(const CmdFFTopRes* x, const CmdFFTopRes* t, char side = 0);

}  // namespace psflinks

#endif
