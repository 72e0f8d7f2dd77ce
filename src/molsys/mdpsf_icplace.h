// Placing atoms of the molecular system from the internal-coordinate entries
// (CmdFFTopIC) of residue templates (CmdFFTopRes).  Missing entry values are
// completed from the force field's bond and angle parameters and kept in the
// entry; only the position of the placed atom is written.
#ifndef TAVIR_MDPSF_ICPLACE_H
#define TAVIR_MDPSF_ICPLACE_H

class CdaZuro;
class CmdFFTopIC;
class CmdFFTopRes;
class CmdPSF;
class CmdPSF_Atom;
class CmdPSF_Residue;

// Place I from J, K, L, or L from I, J, K with the entry e.
bool FitAtomFirst(CmdFFTopIC* e, CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                  const CmdPSF_Atom* L, const CdaZuro* ff);
bool FitAtomLast(CmdFFTopIC* e, const CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                 CmdPSF_Atom* L, const CdaZuro* ff);

// Place one atom of the system from the internal-coordinate table of the
// template t.  The residues are views of the system (null for a residue that
// is absent); entry names with '-' are looked up in prev, with '+' in next,
// others in cur.  The first entry that fits the atom and whose three partners
// have coordinates decides the result.
// An atom of the template's own residue (cur):
bool FitAtomByICcur(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                    const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff);
// an atom the template names with '+' (cur is the template's residue, the
// atom's residue is next, prev is null):
bool FitAtomByICnext(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                     const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff);
// an atom the template names with '-' (cur is the template's residue, the
// atom's residue is prev, next is null):
bool FitAtomByIClead(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                     const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff);

#endif
