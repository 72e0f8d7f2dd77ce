// Placing atoms of the molecular system from the internal-coordinate entries
// (CmdFFTopIC) of residue templates (CmdFFTopRes).  Missing entry values are
// completed from the force field's bond and angle parameters and kept in the
// entry; only the position of the placed atom is written.
#ifndef TAVIR_MDPSF_ICPLACE_H
#define TAVIR_MDPSF_ICPLACE_H

#include <array>
#include <vector>

class CdaZuro;
class CmdFFTopIC;
class CmdFFTopRes;
class CmdPSF;
class CmdPSF_Atom;
class CmdPSF_Residue;
class CmdXYZCoord;

// The four atoms an entry names (I, J, K, L), as indices of the system;
// -1 for a name that stands for no atom.
using tic_atoms_ = std::array<int, 4>;

// An entry's length of the bond a-b that lies farther than this from the
// force field's b0 for their types is taken for a slip of the table, and
// the atom goes at b0 (Angstrom).
const double IC_BOND_TOL = 0.1;
// The length (Angstrom) an entry's value ic for the bond a-b places an
// atom at: ic, or b0 where it lies farther than IC_BOND_TOL from it; *b0
// (when given) gets b0, -1 when the force field has none.
double IcBondLength(double ic, const CmdPSF_Atom* a, const CmdPSF_Atom* b, const CdaZuro* ff, double* b0 = nullptr);

// Place I from J, K, L, or L from I, J, K with the entry e (the atom at
// the entry's length, or at b0 where that is far off: IcBondLength).
bool FitAtomFirst(CmdFFTopIC* e, CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                  const CmdPSF_Atom* L, const CdaZuro* ff);
bool FitAtomLast(CmdFFTopIC* e, const CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                 CmdPSF_Atom* L, const CdaZuro* ff);

// Place one atom of the system from the internal-coordinate table of the
// template t.  The residues are views of the system (null for a residue that
// is absent); entry names with '-' are looked up in prev, with '+' in next,
// others in cur.  The first entry that fits the atom and whose three partners
// have coordinates decides the result.
// An entry whose four atoms, in ascending order, stand in `replaced` (the
// entries of the patches applied, which take the place of the template's
// for the same atoms) is passed over.
// An atom of the template's own residue (cur):
bool FitAtomByICcur(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                    const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff,
                    const std::vector<tic_atoms_>* replaced = nullptr);
// an atom the template names with '+' (cur is the template's residue, the
// atom's residue is next, prev is null):
bool FitAtomByICnext(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                     const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff,
                     const std::vector<tic_atoms_>* replaced = nullptr);
// an atom the template names with '-' (cur is the template's residue, the
// atom's residue is prev, next is null):
bool FitAtomByIClead(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                     const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff,
                     const std::vector<tic_atoms_>* replaced = nullptr);

// Where the names of the entries of one template or patch stand.  Those of
// a residue template and of a patch applied to one residue: plain names are
// atoms of cur, names with '-' of prev, with '+' of next.  Those of a patch
// applied to two residues: names with '1' are atoms of first, with '2' of
// second, others of none.  A null view is a residue that is absent.
struct tic_site_ {
    const CmdPSF_Residue* cur = nullptr;
    const CmdPSF_Residue* prev = nullptr;
    const CmdPSF_Residue* next = nullptr;
    const CmdPSF_Residue* first = nullptr;
    const CmdPSF_Residue* second = nullptr;
};

// the atoms of entry e at the site (the third name without its '*')
tic_atoms_ ResolveIC(const CmdPSF* psf, const tic_site_& site, const CmdFFTopIC& e);
// the four atoms in ascending order, as `replaced` holds them
tic_atoms_ SortedIC(tic_atoms_ q);
// Places atom `atom` (an index) with the entries of t at the site: the
// first entry that has the atom at one end (I or L) and its three partners
// placed decides, as above.
bool FitAtomByICsite(CmdFFTopRes* t, CmdPSF* psf, const tic_site_& site, int atom, const CdaZuro* ff);
// Every position that an entry of t at the site gives the atom (each entry
// with the atom at one end, its partners placed and its values complete),
// in table order, appended to out; the atom is not moved.
void PositionsByIC(CmdFFTopRes* t, CmdPSF* psf, const tic_site_& site, int atom, const CdaZuro* ff,
                   const std::vector<tic_atoms_>* replaced, std::vector<CmdXYZCoord>* out);

#endif
