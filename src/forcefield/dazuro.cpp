// The force field: construction, lookups by atom type and the resolution of
// the parameter entries' type names.
#include "forcefield/dazuro.h"

#include <climits>
#include <initializer_list>
#include <vector>

#include "base/mdsysutility.h"

CdaZuro::CdaZuro() {}

CdaZuro::~CdaZuro() {}

// ================================================================ atom types

int CdaZuro::GetTypeAtom(const CmdPSF_TypeName& name) const
{
    for (size_t k = 0; k < m_atomtypes.size(); k++)
        if (m_atomtypes[k].m_name == name) return (int)k;
    return -1;
}

double CdaZuro::GetTypeAtomMass(const CmdPSF_TypeName& name) const
{
    const int t = GetTypeAtom(name);
    return t < 0 ? -1.0 : m_atomtypes[t].m_mass;
}

int CdaZuro::GetTypeAtomCharmm(const CmdPSF_TypeName& name) const
{
    const int t = GetTypeAtom(name);
    if (t < 0 || !m_atomtypes[t].HasCharmmID()) return -1;
    return m_atomtypes[t].m_charmmid;
}

bool CdaZuro::AssignAtomTypeByCharmmTypeID(int id, CmdPSF_TypeName* name) const
{
    for (size_t k = 0; k < m_atomtypes.size(); k++) {
        if (m_atomtypes[k].HasCharmmID() && m_atomtypes[k].m_charmmid == id) {
            *name = m_atomtypes[k].m_name;
            return true;
        }
    }
    return false;
}

bool CdaZuro::GetAtomTypeNameByTypeID(int id, CmdPSF_TypeName* name) const
{
    return AssignAtomTypeByCharmmTypeID(id, name);
}

// Next automatic MASS number: one above the largest number held, so that
// numbers stay unique across appended files; -1 when the largest is the
// largest int and no number follows it.
int CdaZuro::NextCharmmID() const
{
    int mx = 0;
    for (size_t k = 0; k < m_atomtypes.size(); k++)
        if (m_atomtypes[k].HasCharmmID() && m_atomtypes[k].m_charmmid > mx) mx = m_atomtypes[k].m_charmmid;
    return mx == INT_MAX ? -1 : mx + 1;
}

bool CdaZuro::HasParameters() const
{
    return !m_bonds.empty() || !m_angls.empty() || !m_dihes.empty() || !m_imprs.empty() ||
           !m_cmaps.empty() || !m_vdws.empty() || !m_vdwpairs.empty();
}

// ================================================================== entries
// Negative type indices are never asked for successfully: -1 is an atom
// without type and -10 belongs to the wildcard entries only.

int CdaZuro::GetTypeBond(int i, int j) const
{
    if (i < 0 || j < 0) return -1;
    for (int k = (int)m_bonds.size() - 1; k >= 0; k--) {
        const CdaZuro_Bond& b = m_bonds[k];
        if ((b.m_itype1 == i && b.m_itype2 == j) || (b.m_itype1 == j && b.m_itype2 == i)) return k;
    }
    return -1;
}

int CdaZuro::GetTypeAngl(int i, int j, int k) const
{
    if (i < 0 || j < 0 || k < 0) return -1;
    for (int m = (int)m_angls.size() - 1; m >= 0; m--) {
        const CdaZuro_Angl& a = m_angls[m];
        if (a.m_itype2 != j) continue;
        if ((a.m_itype1 == i && a.m_itype3 == k) || (a.m_itype1 == k && a.m_itype3 == i)) return m;
    }
    return -1;
}

int CdaZuro::GetTypeVdw(int i) const
{
    if (i < 0) return -1;
    for (int k = (int)m_vdws.size() - 1; k >= 0; k--)
        if (m_vdws[k].m_itype == i) return k;
    return -1;
}

int CdaZuro::GetTypeVdwp(int i, int j) const
{
    if (i < 0 || j < 0) return -1;
    for (int k = (int)m_vdwpairs.size() - 1; k >= 0; k--) {
        const CdaZuro_VdwPair& p = m_vdwpairs[k];
        if ((p.m_itype1 == i && p.m_itype2 == j) || (p.m_itype1 == j && p.m_itype2 == i)) return k;
    }
    return -1;
}

int CdaZuro::GetTypeCmap(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) const
{
    const int a[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
    for (int m = 0; m < 8; m++)
        if (a[m] < 0) return -1;
    for (int k = (int)m_cmaps.size() - 1; k >= 0; k--) {
        const int* t = m_cmaps[k].m_itypes;
        bool fwd = true, rev = true;
        for (int m = 0; m < 8; m++) {
            if (t[m] != a[m]) fwd = false;
            if (t[m] != a[7 - m]) rev = false;
        }
        if (fwd || rev) return k;
    }
    return -1;
}

namespace {

// The anchor's run: the anchor and the entries directly before it that carry
// the same four type indices, ascending.
template <class T>
std::vector<int> collectRun(const std::vector<T>& list, int anchor)
{
    std::vector<int> res;
    int first = anchor;
    while (first > 0 && list[first - 1].IsSameType(&list[anchor])) first--;
    for (int k = first; k <= anchor; k++) res.push_back(k);
    return res;
}

}  // namespace

std::vector<int> CdaZuro::GetTypeDihe(int a, int b, int c, int d) const
{
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::vector<int>();
    int anchor = -1;
    for (int k = (int)m_dihes.size() - 1; k >= 0 && anchor < 0; k--)
        if (m_dihes[k].IsTypeFullMatched(a, b, c, d)) anchor = k;
    for (int k = (int)m_dihes.size() - 1; k >= 0 && anchor < 0; k--)
        if (m_dihes[k].IsTypeWildMatched(b, c)) anchor = k;
    if (anchor < 0) return std::vector<int>();
    return collectRun(m_dihes, anchor);
}

std::vector<int> CdaZuro::GetTypeImpr(int a, int b, int c, int d) const
{
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::vector<int>();
    int anchor = -1;
    for (int k = (int)m_imprs.size() - 1; k >= 0 && anchor < 0; k--)
        if (m_imprs[k].IsTypeFullMatched(a, b, c, d)) anchor = k;
    for (int k = (int)m_imprs.size() - 1; k >= 0 && anchor < 0; k--)
        if (m_imprs[k].IsTypeWildMatched(a, d)) anchor = k;
    if (anchor < 0) return std::vector<int>();
    return collectRun(m_imprs, anchor);
}

// =============================================================== resolution

namespace {

// Unknown type names met while resolving, each with the kind of its first
// entry and the count of entries that name it: one line per name, not one
// per entry (a type missing from the topology is named by hundreds).  Names
// told after an earlier load (told) are counted apart and not told again:
// every load resolves the entries of all the files read before it.
class UnknownNames
{
public:
    explicit UnknownNames(const std::vector<CmdPSF_TypeName>* told) : m_told(told) {}
    void Add(const CmdPSF_TypeName& name, const char* kind)
    {
        for (const CmdPSF_TypeName& t : *m_told)
            if (t == name) return;
        m_fresh++;
        for (Item& it : m_items)
            if (it.name == name) {
                it.count++;
                return;
            }
        m_items.push_back(Item{name, kind, 1});
    }
    // names not told before met so far (each time met)
    long Fresh() const { return m_fresh; }
    // the names reported, to be told no more
    void Remember(std::vector<CmdPSF_TypeName>* told) const
    {
        for (const Item& it : m_items) told->push_back(it.name);
    }
    void Report() const
    {
        for (const Item& it : m_items) {
            if (it.count == 1)
                CsysUtility::logpfs("Unknown type name %s in %s\n", it.name.c_str(), it.kind);
            else
                CsysUtility::logpfs("Unknown type name %s in %s and %ld more place%s\n", it.name.c_str(), it.kind,
                                    it.count - 1, it.count == 2 ? "" : "s");
        }
    }

private:
    struct Item {
        CmdPSF_TypeName name;
        const char* kind;
        long count;
    };
    const std::vector<CmdPSF_TypeName>* m_told;
    long m_fresh = 0;
    std::vector<Item> m_items;
};

// Index of a type name; names at wildcard positions that read X get -10.
// Unknown names are collected; the result tells whether one was unknown.
int resolveName(const CdaZuro* ff, const CmdPSF_TypeName& name, bool wildpos, const char* kind,
                bool* unknown, UnknownNames* names)
{
    if (wildpos && name == "X") return DAZURO_WILDTYPE;
    const int t = ff->GetTypeAtom(name);
    if (t < 0) {
        names->Add(name, kind);
        *unknown = true;
    }
    return t;
}

}  // namespace

bool CdaZuro::CheckAndBuild_para()
{
    long nerr = 0, nfresh = 0;  // entries naming unknown types, and those naming one not told before
    UnknownNames unknown(&m_unknowntold);
    long f0 = 0;
    auto count = [&](bool u) {
        if (!u) return;
        nerr++;
        if (unknown.Fresh() > f0) nfresh++;
    };
    for (size_t k = 0; k < m_bonds.size(); k++) {
        CdaZuro_Bond& e = m_bonds[k];
        f0 = unknown.Fresh();
        bool u = false;
        e.m_itype1 = resolveName(this, e.m_type1, false, "bondtypes", &u, &unknown);
        e.m_itype2 = resolveName(this, e.m_type2, false, "bondtypes", &u, &unknown);
        count(u);
    }
    for (size_t k = 0; k < m_angls.size(); k++) {
        CdaZuro_Angl& e = m_angls[k];
        f0 = unknown.Fresh();
        bool u = false;
        e.m_itype1 = resolveName(this, e.m_type1, false, "angltypes", &u, &unknown);
        e.m_itype2 = resolveName(this, e.m_type2, false, "angltypes", &u, &unknown);
        e.m_itype3 = resolveName(this, e.m_type3, false, "angltypes", &u, &unknown);
        count(u);
    }
    for (size_t k = 0; k < m_dihes.size(); k++) {
        CdaZuro_Dihe& e = m_dihes[k];
        f0 = unknown.Fresh();
        bool uend = false, umid = false;
        e.m_itype1 = resolveName(this, e.m_type1, true, "dihetypes", &uend, &unknown);
        e.m_itype2 = resolveName(this, e.m_type2, false, "dihetypes", &umid, &unknown);
        e.m_itype3 = resolveName(this, e.m_type3, false, "dihetypes", &umid, &unknown);
        e.m_itype4 = resolveName(this, e.m_type4, true, "dihetypes", &uend, &unknown);
        // an unknown end name is reported, not counted: the entry never matches
        count(umid);
    }
    for (size_t k = 0; k < m_imprs.size(); k++) {
        CdaZuro_Impr& e = m_imprs[k];
        f0 = unknown.Fresh();
        bool uend = false, umid = false;
        e.m_itype1 = resolveName(this, e.m_type1, false, "imprtypes", &uend, &unknown);
        e.m_itype2 = resolveName(this, e.m_type2, true, "imprtypes", &umid, &unknown);
        e.m_itype3 = resolveName(this, e.m_type3, true, "imprtypes", &umid, &unknown);
        e.m_itype4 = resolveName(this, e.m_type4, false, "imprtypes", &uend, &unknown);
        count(uend);
    }
    for (size_t k = 0; k < m_cmaps.size(); k++) {
        CdaZuro_Cmap& e = m_cmaps[k];
        f0 = unknown.Fresh();
        bool u = false;
        for (int m = 0; m < 8; m++) e.m_itypes[m] = resolveName(this, e.m_types[m], false, "cmaptypes", &u, &unknown);
        count(u);
    }
    for (size_t k = 0; k < m_vdws.size(); k++) {
        CdaZuro_Vdw& e = m_vdws[k];
        f0 = unknown.Fresh();
        bool u = false;
        e.m_itype = resolveName(this, e.m_type, false, "vdwtypes", &u, &unknown);
        count(u);
    }
    for (size_t k = 0; k < m_vdwpairs.size(); k++) {
        CdaZuro_VdwPair& e = m_vdwpairs[k];
        f0 = unknown.Fresh();
        bool u = false;
        e.m_itype1 = resolveName(this, e.m_type1, false, "vdwpairs", &u, &unknown);
        e.m_itype2 = resolveName(this, e.m_type2, false, "vdwpairs", &u, &unknown);
        count(u);
    }
    unknown.Report();
    if (nerr == 0) return true;
    // Without any atom type nothing can resolve: the topology was not read
    // first.  Otherwise the entries name types of force fields that are not
    // loaded (stream files carry NBFIX lines for lipid and CGenFF types, for
    // instance); such entries can never apply to an atom and are ignored.
    if (m_atomtypes.empty()) {
        CsysUtility::logpfs("Total %ld error found on checking parameters\n", nerr);
        return false;
    }
    unknown.Remember(&m_unknowntold);
    if (nfresh > 0)
        CsysUtility::logpfs("* %ld parameter entries name atom types that are not loaded; they are ignored\n", nfresh);
    return true;
}

// ========================================================== array interface

namespace {

bool checkPositions(const CdaZuro* ff, int n, int base, const char* who,
                    std::initializer_list<const long*> lists)
{
    const long ntypes = (long)ff->m_atomtypes.size();
    for (const long* t : lists) {
        for (int j = 0; j < n; j++) {
            const long pos = (long)base + t[j];
            if (pos < 0 || pos >= ntypes) {
                CsysUtility::logpfs("** atom type position %ld of entry %d is outside the %ld atom types in %s\n",
                                    pos, j, ntypes, who);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool CdaZuro::SetParaBond(int n, double* K, double* b0, long* t1, long* t2, int base)
{
    if (n > 0 && !checkPositions(this, n, base, "SetParaBond", {t1, t2})) return false;
    m_bonds.clear();
    for (int j = 0; j < n; j++) {
        CdaZuro_Bond e;
        e.m_k = K[j];
        e.m_b0 = b0[j];
        e.m_type1 = m_atomtypes[base + t1[j]].m_name;
        e.m_type2 = m_atomtypes[base + t2[j]].m_name;
        m_bonds.push_back(e);
    }
    return true;
}

bool CdaZuro::SetParaAngl(int n, double* K, double* theta0, long* t1, long* t2, long* t3, int base)
{
    if (n > 0 && !checkPositions(this, n, base, "SetParaAngl", {t1, t2, t3})) return false;
    m_angls.clear();
    for (int j = 0; j < n; j++) {
        CdaZuro_Angl e;
        e.m_k = K[j];
        e.m_theta0 = theta0[j];
        e.m_kub = -1;
        e.m_s0 = -1;
        e.m_type1 = m_atomtypes[base + t1[j]].m_name;
        e.m_type2 = m_atomtypes[base + t2[j]].m_name;
        e.m_type3 = m_atomtypes[base + t3[j]].m_name;
        m_angls.push_back(e);
    }
    return true;
}

bool CdaZuro::SetParaDihe(int n, double* K, double* mult, double* delta, long* t1, long* t2, long* t3,
                          long* t4, int base)
{
    if (n > 0 && !checkPositions(this, n, base, "SetParaDihe", {t1, t2, t3, t4})) return false;
    m_dihes.clear();
    for (int j = 0; j < n; j++) {
        CdaZuro_Dihe e;
        e.m_k = K[j];
        e.m_n = mult[j];
        e.m_delta = delta[j];
        e.m_type1 = m_atomtypes[base + t1[j]].m_name;
        e.m_type2 = m_atomtypes[base + t2[j]].m_name;
        e.m_type3 = m_atomtypes[base + t3[j]].m_name;
        e.m_type4 = m_atomtypes[base + t4[j]].m_name;
        m_dihes.push_back(e);
    }
    return true;
}

bool CdaZuro::SetParaImpr(int n, double* K, double* psi0, long* t1, long* t2, long* t3, long* t4, int base)
{
    if (n > 0 && !checkPositions(this, n, base, "SetParaImpr", {t1, t2, t3, t4})) return false;
    m_imprs.clear();
    for (int j = 0; j < n; j++) {
        CdaZuro_Impr e;
        e.m_k = K[j];
        e.m_psi0 = psi0[j];
        e.m_n = 0;
        e.m_type1 = m_atomtypes[base + t1[j]].m_name;
        e.m_type2 = m_atomtypes[base + t2[j]].m_name;
        e.m_type3 = m_atomtypes[base + t3[j]].m_name;
        e.m_type4 = m_atomtypes[base + t4[j]].m_name;
        m_imprs.push_back(e);
    }
    return true;
}

void CdaZuro::AddParaType(const char* name, double mass, double real2, int int1, int int2)
{
    CdaZuro_AtomType t;
    t.m_name = name;
    t.m_mass = mass;
    t.m_real2 = real2;
    t.m_int1 = int1;
    t.m_int2 = int2;
    m_atomtypes.push_back(t);
}

void CdaZuro::AddParaType(const char* name, int namelen, double mass, double real2, int int1, int int2)
{
    CdaZuro_AtomType t;
    t.m_name.Set(name, namelen > 0 ? (unsigned long)namelen : 0UL);
    t.m_mass = mass;
    t.m_real2 = real2;
    t.m_int1 = int1;
    t.m_int2 = int2;
    m_atomtypes.push_back(t);
}
