// CdaZuro: the force field.  One object holds the atom types, every list of
// parameter entries, the residue and patch templates and the force field's
// name; the interpreter keeps the current one in g_ffPara.
//
// Atom types come from the MASS records of topology files (or the own
// parameter format); parameter files fill the entry lists, whose type names
// CheckAndBuild_para resolves into indices of the atom-type list.  After that
// the molecular system is typed against the force field by integer indices
// only, through the lookups below.
//
// List order is file order and carries meaning: parameter lookups return the
// LAST matching entry (later entries and later files override earlier ones),
// consecutive dihedral or improper entries of the same types form one
// multi-term entry, and atom-type and template lookups by name return the
// FIRST match.  After a CHARMM parameter file is read, each set of atom
// types has one entry (MergeRepeatedEntries).
#ifndef TAVIR_DAZURO_H
#define TAVIR_DAZURO_H

#include <cstdio>
#include <vector>

#include "base/mdstring.h"
#include "forcefield/dazuro_records.h"
#include "forcefield/mdfftop.h"
#include "base/mdpsf_typename.h"

class CdaZuro
{
public:
    CdaZuro();
    virtual ~CdaZuro();

    void SetName(const char* name) { m_name = name; }

    // ----------------------------------------------------------- lookups
    // atom types by name: the first definition wins
    int GetTypeAtom(const CmdPSF_TypeName& name) const;
    double GetTypeAtomMass(const CmdPSF_TypeName& name) const;  // -1 when unknown
    int GetTypeAtomCharmm(const CmdPSF_TypeName& name) const;   // MASS number, -1 when unknown
    // numeric type code of a CHARMM PSF (a MASS number) to the type's name
    bool AssignAtomTypeByCharmmTypeID(int id, CmdPSF_TypeName* name) const;
    bool GetAtomTypeNameByTypeID(int id, CmdPSF_TypeName* name) const;

    // entries by atom-type indices: the LAST match, -1 when none (also for
    // any negative type index asked for)
    int GetTypeBond(int i, int j) const;
    int GetTypeAngl(int i, int j, int k) const;  // j is the vertex
    int GetTypeVdw(int i) const;
    int GetTypeVdwp(int i, int j) const;
    int GetTypeCmap(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) const;
    // the entries of one multi-term dihedral (improper), ascending; an exact
    // match is preferred over the wildcard form X-b-c-X (a-X-X-d); empty
    // when nothing matches
    std::vector<int> GetTypeDihe(int a, int b, int c, int d) const;
    std::vector<int> GetTypeImpr(int a, int b, int c, int d) const;

    unsigned GetNumAtomTypes() const { return (unsigned)m_atomtypes.size(); }
    unsigned GetNumBondTypes() const { return (unsigned)m_bonds.size(); }
    unsigned GetNumAnglTypes() const { return (unsigned)m_angls.size(); }
    unsigned GetNumDiheTypes() const { return (unsigned)m_dihes.size(); }
    unsigned GetNumImprTypes() const { return (unsigned)m_imprs.size(); }
    unsigned GetNumCmapTypes() const { return (unsigned)m_cmaps.size(); }
    unsigned GetNumVdwTypes() const { return (unsigned)m_vdws.size(); }
    unsigned GetNumVdwPairTypes() const { return (unsigned)m_vdwpairs.size(); }

    // Resolves the type names of every entry (all files read so far); logs
    // each name without atom type and the error total, once: a name told
    // after one load is not told again after the loads that follow, until
    // the parameter lists are read afresh.  True without errors.
    bool CheckAndBuild_para();

    // ---------------------------------------------------- array interface
    // Replace one list by entries given as parallel arrays; entry j names
    // the atom types at positions base + t[j] of the atom-type list.  False,
    // with a message and nothing changed, when a position lies outside it.
    bool SetParaBond(int n, double* K, double* b0, long* t1, long* t2, int base);
    bool SetParaAngl(int n, double* K, double* theta0, long* t1, long* t2, long* t3, int base);
    bool SetParaDihe(int n, double* K, double* mult, double* delta, long* t1, long* t2, long* t3,
                     long* t4, int base);
    bool SetParaImpr(int n, double* K, double* psi0, long* t1, long* t2, long* t3, long* t4, int base);
    void AddParaType(const char* name, double mass, double real2, int int1, int int2);
    void AddParaType(const char* name, int namelen, double mass, double real2, int int1, int int2);

    // ---------------------------------------------- CHARMM parameter files
    // Reads the entries, and the options of the NONBONDED head line: a file
    // that asks for a nonbonded model this program does not compute (geom,
    // rdiel, group cutoffs, other exclusions, eps other than 1, a word it
    // does not know) is refused after it is read, naming the word.
    bool ReadRaraCharmmPara(const char* fname, bool append);
    // The 1-4 electrostatic scale (e14fac) the NONBONDED head of the last
    // file read gave; m_hase14fac is false when it gave none (the scale is
    // then 1).
    bool m_hase14fac = false;
    double m_e14fac = 1.0;

    // The lengths of the entry lists, taken before a file is read.
    struct tparacounts_ {
        size_t bonds = 0, angls = 0, dihes = 0, imprs = 0, cmaps = 0, vdws = 0, vdwpairs = 0;
    };
    tparacounts_ ParaCounts() const;
    // One entry per atom types: the entries read since `before` (the file
    // fname) that repeat an earlier entry of the same types exactly are
    // taken once; those with other numbers replace the earlier entry (a
    // dihedral or improper block replaces the whole earlier set of terms of
    // its four types), told on "*" lines naming both places.
    void MergeRepeatedEntries(const tparacounts_& before, const char* fname);

    // ------------------------------------------------ own parameter format
    unsigned printpara(FILE* fp) const;
    bool WriteRara(const char* fname) const;
    bool ReadPara(const char* fname, bool append);
    void printparasummary(FILE* fp) const;

    // ------------------------------------------------ topology templates
    bool ReadTopsCharmm(const char* fname, bool append);
    bool CheckAndBuild_top() const;
    CmdFFTopRes* GetResidue(const CmdPSF_TypeName& name);
    CmdFFTopRes* GetPResidue(const CmdPSF_TypeName& name);
    bool WriteTop(const char* fname) const;

    // ------------------------------------------------------------- data
    std::vector<CdaZuro_AtomType> m_atomtypes;
    std::vector<CdaZuro_Bond> m_bonds;
    std::vector<CdaZuro_Angl> m_angls;
    std::vector<CdaZuro_Dihe> m_dihes;
    std::vector<CdaZuro_Impr> m_imprs;
    std::vector<CdaZuro_Cmap> m_cmaps;
    std::vector<CdaZuro_Vdw> m_vdws;
    std::vector<CdaZuro_VdwPair> m_vdwpairs;
    CmdString m_name;
    std::vector<CmdFFTopRes> m_residues;   // RESI templates in reading order
    std::vector<CmdFFTopRes> m_presidues;  // PRES templates in reading order

private:
    // type names of parameter entries told as unknown (CheckAndBuild_para)
    std::vector<CmdPSF_TypeName> m_unknowntold;

    bool printpara_(FILE* fp) const;
    int NextCharmmID() const;
    bool HasParameters() const;
};

#endif
