// Parameter assignment: the force-field atom type of every atom and the
// parameter entries of every bonded term, by the force field's lookups.
// A false result leaves the system partly typed (everything after the
// failing record at -1); callers report it and stop, so that no such
// system reaches the force code.
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

// Picks one of two fixed texts by whether the force field holds any CMAP types at all. BuildPara
// prints the result under its own error line when a cross term finds no entry, so the choice tells
// the user whether the whole section is absent or just the maps for these atom types. A null ff is
// accepted and gets the second text, the one for no maps loaded.
CmdString CmdPSF::NoCmapAdvice(const CdaZuro* ff)
{
    // a CMAP section that is loaded has maps for other types than these
    if (ff && ff->GetNumCmapTypes() > 0)
        return "* the parameter files loaded hold CMAP maps, but none for the atom types of these cross terms (made "
               "by patches or caps the force field has no map for, such as ACED with CT2 on one residue): use "
               "patches whose cross terms it maps (ACED with CT3), or build from a copy of the topology without the "
               "CMAP line of the patch";
    return "* the topology gave the system cross terms (CMAP) that the parameter files loaded have no CMAP entry for: "
           "load the parameter file with the CMAP section of the force field (loadprm ... append), or, to go without "
           "CMAP, build the system from a copy of the topology without its CMAP lines";
}

// Works in dependency order: atoms first, because each bonded lookup is keyed by the m_itype of
// its atoms, then bonds, angles, dihedrals, impropers and cross terms. The first record without an
// entry ends the run, so one call names at most one problem. With report false the same checks run
// without printing.
bool CmdPSF::BuildPara(CdaZuro* ff, bool report)
{
    // A null force field returns without a message even when report is true. This return and the
    // next come before the reset below, so they leave the indices as they were.
    if (!ff) return false;
    if (ff->GetNumAtomTypes() == 0) {
        if (report) CsysUtility::logpfs("Probability no FF parameters loaded yet!!!\n");
        return false;
    }
    // Every index is assigned afresh: after a failure nothing of an earlier
    // force field (or an earlier assignment) is left to be taken for valid.
    for (CmdPSF_Atom& a : m_atoms) a.m_itype = -1;
    for (CmdPSF_Bond& b : m_bonds) b.m_itype = -1;
    for (CmdPSF_Angl& a : m_angls) a.m_itype = -1;
    // Dihedrals and impropers hold a list of entries instead of one index, so for them an empty
    // list plays the part that -1 plays elsewhere.
    for (CmdPSF_Dihe& d : m_dihes) d.m_itypes.clear();
    for (CmdPSF_Impr& i : m_imprs) i.m_itypes.clear();
    for (CmdPSF_Cmap& c : m_cmaps) c.m_itype = -1;

    for (size_t k = 0; k < m_atoms.size(); k++) {
        CmdPSF_Atom& a = m_atoms[k];
        const int t = ff->GetTypeAtom(a.m_typename);
        if (t < 0) {
            if (report)
                CsysUtility::logpfs("*Error, #%u, no atom type \"%s\" found in FF parameters\n", (unsigned)k,
                                    a.m_typename.c_str());
            return false;
        }
        // Stored before the VdW lookup, so an atom that fails there keeps its type index.
        // CheckBadAtoms relies on that difference to tell a missing atom type from a missing VdW
        // type.
        a.m_itype = t;
        // The radius takes two steps: type name to atom type, then atom type to an index into
        // m_vdws. The check for a negative v has to stay ahead of the m_vdws access.
        const int v = ff->GetTypeVdw(t);
        if (v < 0) {
            if (report) CsysUtility::logpfs("** no VdW type for atom %d type %s\n", (int)k, a.m_typename.c_str());
            return false;
        }
        a.m_radius = ff->m_vdws[v].m_r;
    }
    // The pointer stays valid because nothing below resizes m_atoms. The atom indices in the
    // bonded records are used unchecked, so they must already lie within m_atoms.
    const CmdPSF_Atom* at = m_atoms.data();
    for (size_t k = 0; k < m_bonds.size(); k++) {
        CmdPSF_Bond& b = m_bonds[k];
        const int e = ff->GetTypeBond(at[b.m_i].m_itype, at[b.m_j].m_itype);
        if (e < 0) {
            if (report)
                CsysUtility::logpfs(
                    "Error #%u, no bond type \"%s\" -- \"%s\" found in FF parameters for atom %s and %s\n", (unsigned)k,
                    at[b.m_i].m_typename.c_str(), at[b.m_j].m_typename.c_str(), at[b.m_i].m_name.c_str(),
                    at[b.m_j].m_name.c_str());
            return false;
        }
        b.m_itype = e;
    }
    for (size_t k = 0; k < m_angls.size(); k++) {
        CmdPSF_Angl& a = m_angls[k];
        const int e = ff->GetTypeAngl(at[a.m_i].m_itype, at[a.m_j].m_itype, at[a.m_k].m_itype);
        if (e < 0) {
            if (report)
                CsysUtility::logpfs("Error #%u, no angle type \"%s\" -- \"%s\" -- \"%s\" found in FF parameters\n",
                                    (unsigned)k, at[a.m_i].m_typename.c_str(), at[a.m_j].m_typename.c_str(),
                                    at[a.m_k].m_typename.c_str());
            return false;
        }
        a.m_itype = e;
    }
    for (size_t k = 0; k < m_dihes.size(); k++) {
        CmdPSF_Dihe& d = m_dihes[k];
        // One dihedral can match several parameter entries, and the whole list is kept. Only an
        // empty list counts as a failure.
        d.m_itypes = ff->GetTypeDihe(at[d.m_i].m_itype, at[d.m_j].m_itype, at[d.m_k].m_itype, at[d.m_l].m_itype);
        if (d.m_itypes.empty()) {
            if (report)
                CsysUtility::logpfs(
                    "Error #%u, no dihedral type \"%s\" -- \"%s\" -- \"%s\" -- \"%s\" found in FF parameters\n",
                    (unsigned)k, at[d.m_i].m_typename.c_str(), at[d.m_j].m_typename.c_str(),
                    at[d.m_k].m_typename.c_str(), at[d.m_l].m_typename.c_str());
            return false;
        }
    }
    for (size_t k = 0; k < m_imprs.size(); k++) {
        CmdPSF_Impr& d = m_imprs[k];
        d.m_itypes = ff->GetTypeImpr(at[d.m_i].m_itype, at[d.m_j].m_itype, at[d.m_k].m_itype, at[d.m_l].m_itype);
        if (d.m_itypes.empty()) {
            if (report)
                CsysUtility::logpfs(
                    "Error #%u, no improper dihedral type \"%s\" -- \"%s\" -- \"%s\" -- \"%s\" found in FF "
                    "parameters\n",
                    (unsigned)k, at[d.m_i].m_typename.c_str(), at[d.m_j].m_typename.c_str(),
                    at[d.m_k].m_typename.c_str(), at[d.m_l].m_typename.c_str());
            return false;
        }
    }
    for (size_t k = 0; k < m_cmaps.size(); k++) {
        CmdPSF_Cmap& c = m_cmaps[k];
        // The eight atom indices go to the lookup in their stored order, and the error message
        // below lists them in that same order.
        const int* x = c.m_atoms;
        const int e = ff->GetTypeCmap(at[x[0]].m_itype, at[x[1]].m_itype, at[x[2]].m_itype, at[x[3]].m_itype,
                                      at[x[4]].m_itype, at[x[5]].m_itype, at[x[6]].m_itype, at[x[7]].m_itype);
        if (e < 0) {
            if (report)
                CsysUtility::logpfs(
                    "Error #%u, no Cmap type \"%s\" -- \"%s\" -- \"%s\" -- \"%s\" -- \"%s\" -- \"%s\" -- "
                    "\"%s\" -- \"%s\" found in FF parameters\n",
                    (unsigned)k, at[x[0]].m_typename.c_str(), at[x[1]].m_typename.c_str(), at[x[2]].m_typename.c_str(),
                    at[x[3]].m_typename.c_str(), at[x[4]].m_typename.c_str(), at[x[5]].m_typename.c_str(),
                    at[x[6]].m_typename.c_str(), at[x[7]].m_typename.c_str());
            if (report) CsysUtility::logpfs("%s\n", NoCmapAdvice(ff).c_str());
            return false;
        }
        c.m_itype = e;
    }
    return true;
}

// Unlike BuildPara, this goes on past an unknown type and returns how many atoms have none, so
// zero means every atom got a type. It prints nothing and leaves the indices of the bonded terms
// alone. With a null ff every atom is set to -1 and the result equals the number of atoms.
int CmdPSF::AssignAtomTypes(const CdaZuro* ff)
{
    int missing = 0;
    for (CmdPSF_Atom& a : m_atoms) {
        a.m_itype = ff ? ff->GetTypeAtom(a.m_typename) : -1;
        if (a.m_itype < 0) {
            ++missing;
            // Skipping the rest keeps a null ff from being dereferenced and a negative type from
            // reaching the VdW lookup.
            continue;
        }
        const int v = ff->GetTypeVdw(a.m_itype);
        // A type without a VdW entry is not counted as missing; the atom just keeps the radius it
        // had. CheckBadAtoms is the one that counts such atoms.
        if (v >= 0) a.m_radius = ff->m_vdws[(size_t)v].m_r;
    }
    return missing;
}

// Reads the m_itype values left by an earlier assignment and changes no atom. It logs each bad
// atom and returns their number. For example, if three atoms get types 4, -1 and 7, and 7 has no
// VdW entry, AssignAtomTypes returns 1 but this returns 2.
int CmdPSF::CheckBadAtoms(CdaZuro* ff)
{
    int nbad = 0;
    for (size_t k = 0; k < m_atoms.size(); k++) {
        const CmdPSF_Atom& a = m_atoms[k];
        // The two tests are exclusive, so an atom adds at most one to the count, and GetTypeVdw is
        // never called with a negative type.
        if (a.m_itype < 0) {
            CsysUtility::logpfs(" *no FF type for atom %d (%s)\n", (int)k, a.GetDesc(true).c_str());
            nbad++;
        } else if (!ff || ff->GetTypeVdw(a.m_itype) < 0) {  // without a force field no type has one
            CsysUtility::logpfs(" *no VdW type for atom %d (%s)\n", (int)k, a.GetDesc(true).c_str());
            nbad++;
        }
    }
    return nbad;
}
