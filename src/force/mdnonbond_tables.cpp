// CmdCore_NonBondTerms: the parameter tables built from the molecular system
// and the force field, the optimisation classes and the spline tables.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/predef.h"
#include "force/mdnbmath.h"
#include "force/mdnonbond.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

// Turns a molecular system and a force field into flat arrays that are looked up by atom, by atom
// type or by type pair. InitAndBuild runs the steps in a fixed order: vdW types, 1-4 pairs, the
// two partner tables, the exclusions on both sides, the square A and B tables, and last the
// optimisation classes and splines. The order matters because later steps read members that
// earlier ones filled, and m_bondtable is filled twice with different contents. The spline tables
// carry the settings they were built for, so the Ensure methods can be called repeatedly and
// rebuild when a setting has changed. PermuteAtoms and LeaveClasses adjust the per-atom arrays
// afterwards without building the tables again.
CmdCore_NonBondTerms::CmdCore_NonBondTerms()
    : m_natoms(0), m_nnonbondsdata(0), m_nnonbondsdataimg(0), m_nnonb14s(0), m_ntypes_vdwp14(0), m_ntypes_vdwp(0),
      m_newexcldata(0), m_bvdwmemopt(false), m_btabelec(false), m_btabelecex(false), m_btablj(false),
      m_breportloadingbalance(false), m_nvdwtypes(0), m_tabexkappa(-1.0), m_tabexppa(-1), m_nclasses(0),
      m_nprimclusters(0), m_nclusters(0), m_nprimhalves(0), m_ncomputedslots(0), m_colwidth(1.0), m_colnx(0),
      m_colny(0), m_tabcut2(0.0)
{
    m_swkey[0] = m_swkey[1] = -1.0;
    m_colorigin[0] = m_colorigin[1] = m_colorigin[2] = 0.0;
}

CmdCore_NonBondTerms::~CmdCore_NonBondTerms() { release(); }

// Returns the tables to the unbuilt state so that InitAndBuild can run again on an object already
// in use.
void CmdCore_NonBondTerms::release()
{
    m_nnb_allnodes.clear();
    m_nnonbondsdata = m_nnonbondsdataimg = 0;
    m_icnonb14s.clear();
    m_nonb14s.clear();
    m_types_vdwp14.clear();
    m_atomsvdwt.clear();
    m_atomstabt.clear();
    m_types_vdwp.clear();
    m_ewexcl.clear();
    m_ewexcldata.clear();
    m_bondtable.clear();
    m_bondtabledata.clear();
    m_exclfull.clear();
    m_exclfulldata.clear();
    m_ljA.clear();
    m_ljB.clear();
    m_ljrow.clear();
    m_solvrow.clear();
    m_ljrow3.clear();
    m_solvrow3.clear();
    m_cpairs.clear();
    m_ncpairs = 0;
    m_istart.clear();
    m_nprimclusters = m_nclusters = m_nprimhalves = 0;
    m_ncomputedslots = 0;
    // With m_bvdwmemopt down, EnsureSwitchConstants recomputes even if the cutoffs equal those
    // still held in m_swkey. The three table flags do the same for the spline tables.
    m_bvdwmemopt = m_btabelec = m_btabelecex = m_btablj = false;
    m_tabkey = TabKey();
    m_tabexkappa = -1.0;
    m_nclasses = 0;
}

// ============================================================ build

namespace {

// 1-2 and 1-3 (and with14 1-4) partners of every atom, partners above the
// atom, ascending, from the system's term lists
void partnerTable(const CmdPSF* psf, bool with14, std::vector<tmdcore_bondtable>* slots, std::vector<int>* data)
{
    const int n = psf->GetAtomCount();
    std::vector<std::pair<int, int>> pairs;
    // Stores a pair with its lower atom first, so a partner is filed once, under the lower atom.
    // Indices outside the system and an atom paired with itself are dropped.
    auto add = [&](int a, int b) {
        if (a < 0 || b < 0 || a >= n || b >= n || a == b) return;
        pairs.emplace_back(std::min(a, b), std::max(a, b));
    };
    for (const CmdPSF_Bond& t : psf->m_bonds) add(t.m_i, t.m_j);
    for (const CmdPSF_Angl& t : psf->m_angls) add(t.m_i, t.m_k);
    if (with14)
        for (const CmdPSF_Dihe& t : psf->m_dihes) add(t.m_i, t.m_l);
    // Sorting by lower and then higher atom puts the partners of one atom next to each other in
    // ascending order, which the binary search in inTable needs. Duplicates arise when two terms
    // join the same ends, as two angles do across a four-membered ring.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // At least one slot exists even without atoms, so the array is not empty.
    slots->assign((size_t)std::max(n, 1), tmdcore_bondtable{0, 0});
    data->resize(pairs.size());
    for (size_t k = 0; k < pairs.size(); k++) {
        (*slots)[(size_t)pairs[k].first].count++;
        (*data)[k] = pairs[k].second;
    }
    // Running sum of the counts: the pairs (0,1), (0,2), (2,3) give counts 2, 0, 1, 0 and starts
    // 0, 2, 2, 3.
    int s = 0;
    for (int a = 0; a < n; a++) {
        (*slots)[(size_t)a].start = s;
        s += (*slots)[(size_t)a].count;
    }
}

// lo must be the lower atom and a valid slot. A pair given the other way round is not found,
// because partners are stored under the lower atom.
bool inTable(const std::vector<tmdcore_bondtable>& slots, const std::vector<int>& data, int lo, int hi)
{
    const tmdcore_bondtable& t = slots[(size_t)lo];
    return std::binary_search(data.begin() + t.start, data.begin() + t.start + t.count, hi);
}

}  // namespace

bool CmdCore_NonBondTerms::InitAndBuild(const CmdPSF* psf, const CdaZuro* ff, const double* charges,
                                        const int* ichargec, const tmdcore_nbpara_& p)
{
    release();
    m_natoms = psf->GetAtomCount();
    if (CmpiUtility::IsParallel()) m_nnb_allnodes.assign((size_t)CmpiUtility::GetNumNodes(), 0);
    BuildVdwTypes(psf, ff);
    Build14Pairs(psf, ff);
    partnerTable(psf, false, &m_bondtable, &m_bondtabledata);  // 1-2, 1-3: the Ewald exclusions
    // The Ewald exclusions have to be copied before the next partnerTable call overwrites
    // m_bondtable. They hold 1-2 and 1-3 pairs; the second call adds the 1-4 pairs, which the pair
    // lists skip too.
    m_ewexcl.assign(m_bondtable.size(), tmdcore_ewexcl{0, 0});
    for (size_t k = 0; k < m_bondtable.size(); k++) m_ewexcl[k] = {m_bondtable[k].start, m_bondtable[k].count};
    m_ewexcldata = m_bondtabledata;
    m_newexcldata = (int)m_ewexcldata.size();
    partnerTable(psf, true, &m_bondtable, &m_bondtabledata);
    // Reads the partner table that includes 1-4 pairs, so it must follow the second partnerTable
    // call.
    BuildFullExclusions();
    BuildSquareTables();
    // The result of the whole build is that of this step; when it fails, the tables built above
    // stay filled.
    return BuildTableLookup(m_natoms, charges, ichargec, p);
}

// The van der Waals type of every atom and the pair table over the types.
void CmdCore_NonBondTerms::BuildVdwTypes(const CmdPSF* psf, const CdaZuro* ff)
{
    // Works in three stages: find the force-field types in use, merge those with equal LJ
    // parameters, then number the survivors 0..K-1 and fill a triangular table over their pairs.
    const int n = m_natoms;
    m_atomsvdwt.assign((size_t)std::max(n, 1), 0);
    for (int k = 0; k < n; k++) m_atomsvdwt[(size_t)k] = psf->m_atoms[(size_t)k].m_itype;

    // used force-field types; those in an NBFIX entry with a used type
    // keep their identity and come first
    std::vector<int> used(m_atomsvdwt.begin(), m_atomsvdwt.begin() + n);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // The pair search includes a type with itself, so an NBFIX entry for a single type flags that
    // type as well.
    std::set<int> flagged;
    for (size_t i = 0; i < used.size(); i++)
        for (size_t j = i; j < used.size(); j++)
            if (ff->GetTypeVdwp(used[i], used[j]) >= 0) flagged.insert(used[i]), flagged.insert(used[j]);
    // With used types 2, 5, 7, 9 and an NBFIX entry between 5 and 9, the order becomes 5, 9, 2, 7.
    std::vector<int> order;
    for (int t : used)
        if (flagged.count(t)) order.push_back(t);
    for (int t : used)
        if (!flagged.count(t)) order.push_back(t);

    // merge types of identical regular LJ parameters; a type of an NBFIX
    // entry neither merges nor receives (its pairs differ from its twin's)
    std::map<int, int> rep;
    std::set<int> merged;
    for (int t : order) rep[t] = t;
    // A representative merges types that stand later in the order, so it cannot be merged away
    // itself once it has taken others. The numbering below relies on this: what rep points to is a
    // type that survived.
    for (size_t a = 0; a < order.size(); a++) {
        const int R = order[a], vR = ff->GetTypeVdw(R);
        // A type without regular LJ parameters (vR < 0) has nothing to compare and keeps a number
        // of its own.
        if (merged.count(R) || vR < 0 || flagged.count(R)) continue;
        for (size_t b = a + 1; b < order.size(); b++) {
            const int t = order[b], vt = ff->GetTypeVdw(t);
            if (flagged.count(t) || vt < 0) continue;
            if (ff->m_vdws[(size_t)vR].IsSameReguParaValue(&ff->m_vdws[(size_t)vt])) {
                // An earlier merge of t is not checked, so if t matches two representatives the
                // later one wins.
                rep[t] = R;
                merged.insert(t);
            }
        }
    }
    std::map<int, int> number;  // force-field type of a representative -> vdW type
    std::vector<int> typeOf;    // vdW type -> force-field type
    for (int t : order)
        if (!merged.count(t)) {
            number[t] = (int)typeOf.size();
            typeOf.push_back(t);
        }
    m_nvdwtypes = (int)typeOf.size();
    const int K = m_nvdwtypes;
    // One record per unordered pair, the diagonal included: 3 types need 6 records.
    m_ntypes_vdwp = K * (K + 1) / 2;
    // Records start at zero, and a pair with neither an NBFIX entry nor parameters for both types
    // stays that way.
    m_types_vdwp.assign((size_t)std::max(m_ntypes_vdwp, 1), tmdcore_type_vdwp_{0, 0, 0, 0});
    for (int b = 0; b < K; b++)
        for (int a = 0; a <= b; a++) {
            // Needs a <= b: the pair of types 1 and 2 is record 2 * 3 / 2 + 1 = 4. The other
            // tables that address these records use the same formula.
            tmdcore_type_vdwp_& rec = m_types_vdwp[(size_t)(b * (b + 1) / 2 + a)];
            const int ta = typeOf[(size_t)a], tb = typeOf[(size_t)b];
            const int fix = ff->GetTypeVdwp(ta, tb), va = ff->GetTypeVdw(ta), vb = ff->GetTypeVdw(tb);
            if (fix >= 0) {
                ff->m_vdwpairs[(size_t)fix].copyTo(&rec);
            } else if (va >= 0 && vb >= 0) {
                const CdaZuro_Vdw &A = ff->m_vdws[(size_t)va], &B = ff->m_vdws[(size_t)vb];
                // Geometric mean of the well depths and sum of the radii. With a/d^12 - b/d^6 the
                // minimum is -eps at d = r. For depths 0.1 and 0.4 and radii 1 and 1: eps = 0.2, r
                // = 2, r6 = 64, so a = 819.2 and b = 25.6.
                const double eps = std::sqrt(A.m_eps * B.m_eps), r = A.m_r + B.m_r, r6 = std::pow(r, 6);
                rec.a = eps * r6 * r6;
                rec.b = 2.0 * eps * r6;
            }
        }
    // From here on m_atomsvdwt holds vdW types 0..K-1 instead of force-field types. Code that
    // needs the force-field type must read m_itype, as Build14Pairs does.
    for (int k = 0; k < n; k++) m_atomsvdwt[(size_t)k] = number[rep[m_atomsvdwt[(size_t)k]]];
}

// 1-4 pairs: the end atoms of every dihedral that are neither 1-2 nor 1-3
// partners and whose types have parameters, with their own merged table.
void CmdCore_NonBondTerms::Build14Pairs(const CmdPSF* psf, const CdaZuro* ff)
{
    // Builds its own 1-2 and 1-3 table, since m_bondtable is not yet filled when InitAndBuild
    // calls this method.
    std::vector<tmdcore_bondtable> s13;
    std::vector<int> d13;
    partnerTable(psf, false, &s13, &d13);
    const int n = psf->GetAtomCount();
    // A set, because several dihedrals can share their end atoms, for example the opposite atoms
    // of a six-membered ring. It also makes the final pair list ascend by lower and then higher
    // atom.
    std::set<std::pair<int, int>> cand;
    for (const CmdPSF_Dihe& t : psf->m_dihes) {
        const int lo = std::min(t.m_i, t.m_l), hi = std::max(t.m_i, t.m_l);
        // The range tests must come before inTable, which uses lo as an index unchecked.
        if (lo < 0 || hi >= n || lo == hi || inTable(s13, d13, lo, hi)) continue;
        cand.insert(std::make_pair(lo, hi));
    }
    // records before merging: NBFIX entries used (ascending), then pairs of
    // vdW entries (lo <= hi, ascending)
    std::set<int> fixes;
    std::set<std::pair<int, int>> vdwpairs;
    struct Kept {
        int i, j, fix, vlo, vhi;
    };
    std::vector<Kept> kept;
    for (const auto& c : cand) {
        const int ti = psf->m_atoms[(size_t)c.first].m_itype, tj = psf->m_atoms[(size_t)c.second].m_itype;
        const int fix = ff->GetTypeVdwp(ti, tj), vi = ff->GetTypeVdw(ti), vj = ff->GetTypeVdw(tj);
        // An NBFIX entry takes precedence over the combined parameters. A pair with neither is
        // left out of the 1-4 list, though the partner table still excludes it from the pair
        // lists.
        if (fix >= 0) {
            fixes.insert(fix);
            kept.push_back({c.first, c.second, fix, -1, -1});
        } else if (vi >= 0 && vj >= 0) {
            // Ordering the two entries lets 3 with 7 and 7 with 3 share one record.
            const int vlo = std::min(vi, vj), vhi = std::max(vi, vj);
            vdwpairs.insert(std::make_pair(vlo, vhi));
            kept.push_back({c.first, c.second, -1, vlo, vhi});
        }
    }
    std::vector<tmdcore_type_vdwp14_> recs;
    std::map<int, int> fixIndex;
    std::map<std::pair<int, int>, int> pairIndex;
    for (int f : fixes) {
        fixIndex[f] = (int)recs.size();
        tmdcore_type_vdwp14_ r;
        ff->m_vdwpairs[(size_t)f].copyTo(&r);
        recs.push_back(r);
    }
    for (const auto& vp : vdwpairs) {
        pairIndex[vp] = (int)recs.size();
        const CdaZuro_Vdw &A = ff->m_vdws[(size_t)vp.first], &B = ff->m_vdws[(size_t)vp.second];
        // Same combination as in BuildVdwTypes, but with the depths and radii that apply to 1-4
        // pairs.
        const double eps = std::sqrt(A.GetEps14() * B.GetEps14()), r = A.GetR14() + B.GetR14();
        const double r6 = std::pow(r, 6);
        recs.push_back(tmdcore_type_vdwp14_{eps * r6 * r6, 2.0 * eps * r6});
    }
    // merge equal records; a dropped one takes the last kept record that matches
    std::vector<int> newIndex(recs.size(), -1);
    std::vector<tmdcore_type_vdwp14_> merged;
    for (size_t a = 0; a < recs.size(); a++) {
        if (newIndex[a] >= 0) continue;
        const int ni = (int)merged.size();
        newIndex[a] = ni;
        merged.push_back(recs[a]);
        // The tolerance is absolute and closeness does not carry over from record to record. With
        // equal b and a values of 0, 1.6e-10 and 0.8e-10, the third record first joins record 0
        // and is then moved to record 1.
        for (size_t b = a + 1; b < recs.size(); b++)
            if (std::fabs(recs[b].a - recs[a].a) < 1e-10 && std::fabs(recs[b].b - recs[a].b) < 1e-10) newIndex[b] = ni;
    }
    m_types_vdwp14 = merged;
    m_ntypes_vdwp14 = (int)merged.size();
    m_nonb14s.clear();
    for (const Kept& k : kept) {
        // Two steps lead to the final type: the pair's record before merging, then its number
        // after merging.
        const int rec = k.fix >= 0 ? fixIndex[k.fix] : pairIndex[std::make_pair(k.vlo, k.vhi)];
        m_nonb14s.push_back(tmdcore_nonb14{k.i, k.j, newIndex[(size_t)rec]});
    }
    m_nnonb14s = (int)m_nonb14s.size();
    // Rounds up to a multiple of four strictly above the pair count: 0 pairs give 4 entries, 4
    // give 8, 5 give 8.
    if (CmpiUtility::IsParallel()) m_icnonb14s.assign((size_t)(m_nnonb14s / 4 * 4 + 4), 0);
}

// every excluded partner of every atom on both sides, for the pair lists
void CmdCore_NonBondTerms::BuildFullExclusions()
{
    // Two passes over the one-sided table: the first counts the entries of both atoms of a pair,
    // the second writes them. The pairs (0,1) and (0,2) give counts 2, 1, 1, starts 0, 2, 3 and
    // four entries in all.
    const int n = (int)m_bondtable.size();
    m_exclfull.assign((size_t)n, tmdcore_nbondtable{0, 0});
    for (int a = 0; a < n; a++) {
        const tmdcore_bondtable& t = m_bondtable[(size_t)a];
        m_exclfull[(size_t)a].count += t.count;
        for (int k = 0; k < t.count; k++) {
            const int b = m_bondtabledata[(size_t)(t.start + k)];
            if (b >= 0 && b < n) m_exclfull[(size_t)b].count++;
        }
    }
    int s = 0;
    for (int a = 0; a < n; a++) {
        m_exclfull[(size_t)a].start = s;
        s += m_exclfull[(size_t)a].count;
        // The count is zeroed to serve as the write position in the second pass, which brings it
        // back up to the number of entries.
        m_exclfull[(size_t)a].count = 0;
    }
    m_exclfulldata.assign((size_t)s, 0);
    for (int a = 0; a < n; a++) {
        const tmdcore_bondtable& t = m_bondtable[(size_t)a];
        for (int k = 0; k < t.count; k++) {
            const int b = m_bondtabledata[(size_t)(t.start + k)];
            if (b < 0 || b >= n) continue;
            tmdcore_nbondtable& sa = m_exclfull[(size_t)a];
            tmdcore_nbondtable& sb = m_exclfull[(size_t)b];
            // Partners come out ascending for each atom: lower ones are written while the loop is
            // still below that atom, higher ones when it reaches it.
            m_exclfulldata[(size_t)(sa.start + sa.count++)] = b;
            m_exclfulldata[(size_t)(sb.start + sb.count++)] = a;
        }
    }
}

// A and B of every type pair as full square tables, for the kernels
void CmdCore_NonBondTerms::BuildSquareTables()
{
    // Row a starts at a * S. Both (a, b) and (b, a) are filled, so a reader need not order the two
    // types first.
    const int K = m_nvdwtypes, S = LjStride();
    m_ljA.assign((size_t)std::max(K * S, 1), 0.0);
    m_ljB.assign((size_t)std::max(K * S, 1), 0.0);
    for (int a = 0; a < K; a++)
        for (int b = 0; b < K; b++) {
            const int hi = std::max(a, b), lo = std::min(a, b);
            const tmdcore_type_vdwp_& r = m_types_vdwp[(size_t)(hi * (hi + 1) / 2 + lo)];
            m_ljA[(size_t)(a * S + b)] = r.a;
            m_ljB[(size_t)(a * S + b)] = r.b;
        }
}

// perm[k] is the new position of atom k: with perm 2, 0, 1 the values a, b, c become b, c, a. The
// exclusion and 1-4 tables are not touched here.
void CmdCore_NonBondTerms::PermuteAtoms(const int* perm, int natoms)
{
    auto permute = [&](std::vector<int>& v) {
        // An array shorter than natoms is left as it is, such as m_atomstabt when classes are
        // switched off.
        if ((int)v.size() < natoms) return;
        // the clustering's atom array serves as the copy
        if (m_ptatom.size() < (size_t)natoms) m_ptatom.resize((size_t)natoms + natoms / 5);
        // A copy is needed because writing in place would overwrite values not yet moved.
        std::copy(v.begin(), v.begin() + natoms, m_ptatom.begin());
        for (int k = 0; k < natoms; k++) v[(size_t)perm[k]] = m_ptatom[(size_t)k];
    };
    permute(m_atomsvdwt);
    permute(m_atomstabt);
    // the lists hold internal indices: the next list update rebuilds them
    m_ncpairs = 0;
    m_istart.clear();
    m_nprimclusters = m_nclusters = m_nprimhalves = 0;
}

// ================================================== classes and tables

bool CmdCore_NonBondTerms::TabKey::Same(const tmdcore_nbpara_& p, bool classes) const
{
    // Values are compared exactly, so the smallest change counts as a new setting. The class
    // options are compared when the caller asks for class rows, and are otherwise no reason to
    // rebuild.
    return nbcutoff == p.nbcutoff && swcutoff == p.swcutoff && kapa == p.kapa && eps == p.eps &&
           itypeele == p.itypeele && itabnppan == p.itabnppan &&
           (!classes || (bnbopt == p.bnbopt && nnbopt == p.nnbopt));
}

void CmdCore_NonBondTerms::TabKey::Set(const tmdcore_nbpara_& p)
{
    nbcutoff = p.nbcutoff;
    swcutoff = p.swcutoff;
    kapa = p.kapa;
    eps = p.eps;
    itypeele = p.itypeele;
    itabnppan = p.itabnppan;
    nnbopt = p.nnbopt;
    bnbopt = p.bnbopt;
}

bool CmdCore_NonBondTerms::CheckCutoffs(const tmdcore_nbpara_& p, const char* what) const
{
    // The comparisons are written negated so that a NaN fails them too. A switching distance of
    // zero is accepted.
    if (!(p.nbcutoff > 0.0) || !std::isfinite(p.nbcutoff) || !(p.swcutoff >= 0.0) || !(p.swcutoff < p.nbcutoff)) {
        CsysUtility::logpfs("** %s: the switching distance %g must lie below the nonbonded cutoff %g, both positive\n",
                            what, p.swcutoff, p.nbcutoff);
        return false;
    }
    // Kappa is tested for itypeele 0 alone; other electrostatics may leave it unset.
    if (!(p.eps > 0.0) || (p.itypeele == 0 && !(p.kapa > 0.0))) {
        CsysUtility::logpfs("** %s: the dielectric constant (%g) and the Ewald kappa (%g) must be positive\n", what,
                            p.eps, p.kapa);
        return false;
    }
    return true;
}

void CmdCore_NonBondTerms::EnsureSwitchConstants(const tmdcore_nbpara_& p)
{
    // The switched coefficients depend on the two cutoffs and the records alone, so they are kept
    // until a cutoff changes or release() clears the flag.
    if (m_bvdwmemopt && m_swkey[0] == p.swcutoff && m_swkey[1] == p.nbcutoff) return;
    nbmath::SwitchConst sw;
    sw.Set(p.swcutoff, p.nbcutoff);
    for (tmdcore_type_vdwp_& r : m_types_vdwp) {
        r.asw = r.a * sw.k6;
        r.bsw = r.b * sw.k3;
    }
    m_swkey[0] = p.swcutoff;
    m_swkey[1] = p.nbcutoff;
    m_bvdwmemopt = true;
}

// Optimisation classes: atoms of one vdW type and one charge; the nnbopt
// most populous get combined class-pair rows.
bool CmdCore_NonBondTerms::BuildClasses(int natoms, const double* charges, const tmdcore_nbpara_& p)
{
    // -1 marks an atom that belongs to no class.
    m_atomstabt.assign((size_t)std::max(natoms, 1), -1);
    // a class opens at the highest unclassified atom and takes every lower
    // unclassified atom of its type whose charge differs by less than 2^-52
    std::vector<int> byKey((size_t)natoms);
    for (int k = 0; k < natoms; k++) byKey[(size_t)k] = k;
    // Sorting by type, then charge, puts the possible members of a class next to each other, so a
    // class is found by walking outwards from its opening atom instead of comparing all pairs of
    // atoms.
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) {
        const int ta = m_atomsvdwt[(size_t)a], tb = m_atomsvdwt[(size_t)b];
        return ta != tb ? ta < tb : (charges[a] != charges[b] ? charges[a] < charges[b] : a < b);
    });
    // Inverse of byKey: the place of an atom in the sorted order.
    std::vector<int> posOf((size_t)natoms);
    for (int k = 0; k < natoms; k++) posOf[(size_t)byKey[(size_t)k]] = k;
    std::vector<int> classOf((size_t)natoms, -1), count, repOf;
    for (int k = natoms - 1; k >= 0; k--) {
        if (classOf[(size_t)k] >= 0) continue;
        const int c = (int)count.size();
        count.push_back(0);
        repOf.push_back(k);
        const int t = m_atomsvdwt[(size_t)k];
        // Charges are compared with that of the opening atom k, not with the neighbour's, so a
        // class cannot drift along a chain of nearly equal charges.
        auto near = [&](int j) { return m_atomsvdwt[(size_t)j] == t && std::fabs(charges[k] - charges[j]) < MACEPSILONd; };
        // The downward walk starts at k itself, which puts k into its own class; the upward walk
        // starts one place further. For one type with charges 0.4, -0.8, 0.4, atom 2 opens a class
        // and takes atom 0, then atom 1 opens the next.
        for (int dir = -1; dir <= 1; dir += 2)
            for (int pos = posOf[(size_t)k] + (dir < 0 ? 0 : 1); pos >= 0 && pos < natoms; pos += dir) {
                const int j = byKey[(size_t)pos];
                // Stopping at the first miss is enough, since charges only move further from that
                // of k in sorted order.
                if (!near(j)) break;
                if (j <= k && classOf[(size_t)j] < 0) {
                    classOf[(size_t)j] = c;
                    count[(size_t)c]++;
                }
            }
    }
    const int nclass = (int)count.size();
    // Limits the request to 0..nclass, so a negative request gives no classes.
    const int nopt = std::max(0, std::min(p.nnbopt, nclass));
    CsysUtility::logpf(" request opt nonbonded type %d \n", p.nnbopt);
    CsysUtility::logpf(" actual  opt nonbonded type %d of total %d\n", nopt, nclass);
    std::vector<int> rankOrder((size_t)nclass);
    for (int c = 0; c < nclass; c++) rankOrder[(size_t)c] = c;
    // The stable sort keeps equally large classes in the order they were opened, which makes the
    // ranking reproducible.
    std::stable_sort(rankOrder.begin(), rankOrder.end(),
                     [&](int a, int b) { return count[(size_t)a] > count[(size_t)b]; });
    // Classes ranked beyond nopt keep -1, and their atoms thereby end up without a class.
    std::vector<int> rankOf((size_t)nclass, -1);
    int covered = 0;
    for (int r = 0; r < nopt; r++) {
        rankOf[(size_t)rankOrder[(size_t)r]] = r;
        covered += count[(size_t)rankOrder[(size_t)r]];
    }
    CsysUtility::logpf("Total %4.1f%%, %d of %d atoms included for nonbonded optimization\n",
                       natoms > 0 ? 100.0 * covered / natoms : 0.0, covered, natoms);
    for (int k = 0; k < natoms; k++) m_atomstabt[(size_t)k] = rankOf[(size_t)classOf[(size_t)k]];
    m_nclasses = nopt;
    m_clstype.assign((size_t)nopt, 0);
    m_clsq.assign((size_t)nopt, 0.0);
    for (int r = 0; r < nopt; r++) {
        // The opening atom supplies the charge of the class. The class-pair rows are computed from
        // it, and LeaveClasses measures later charges against it.
        const int rep = repOf[(size_t)rankOrder[(size_t)r]];
        m_clstype[(size_t)r] = m_atomsvdwt[(size_t)rep];
        m_clsq[(size_t)r] = charges[rep];
    }
    return true;
}

// Takes atoms out of their class when their charge no longer matches the one its rows were built
// with, and returns how many left. The classes and their rows stay, and an atom that left gets a
// class again through BuildClasses.
int CmdCore_NonBondTerms::LeaveClasses(int natoms, const double* charges)
{
    int left = 0;
    const int n = std::min(natoms, (int)m_atomstabt.size());
    for (int k = 0; k < n; k++) {
        const int c = m_atomstabt[(size_t)k];
        if (c < 0 || c >= (int)m_clsq.size()) continue;
        // the tolerance by which BuildClasses took an atom into a class
        if (std::fabs(charges[k] - m_clsq[(size_t)c]) < MACEPSILONd) continue;
        m_atomstabt[(size_t)k] = -1;
        left++;
    }
    return left;
}

bool CmdCore_NonBondTerms::BuildTableLookup(int natoms, const double* charges, const int*, const tmdcore_nbpara_& p)
{
    if (!p.btablook) return true;
    // Classes must exist before EnsureTables, which builds the class-pair rows from m_clstype and
    // m_clsq.
    if (p.bnbopt && !BuildClasses(natoms, charges, p)) return false;
    if (!p.bnbopt) {
        m_atomstabt.clear();
        m_nclasses = 0;
    }
    m_tabkey = TabKey();  // rebuild everything below for these settings
    if (!EnsureTables(p, p.bnbopt)) return false;
    if (p.itypeele == 0) return EnsureExclTable(p);
    return true;
}

// The LJ, electrostatic and class-pair tables for the current settings:
// rebuilt whenever a cutoff, kappa, eps, the electrostatics or the table
// density changed since they were built.
bool CmdCore_NonBondTerms::EnsureTables(const tmdcore_nbpara_& p, bool classes)
{
    if (m_btablj && m_btabelec && m_tabkey.Same(p, classes)) return true;
    if (!CheckCutoffs(p, "spline tables")) return false;
    // The flags go down before the first build and come up at the very end, so a failure on the
    // way leaves the tables marked as not built.
    m_btablj = m_btabelec = false;
    if (!m_tablj.BuildLJTable3(m_ntypes_vdwp, m_types_vdwp.data(), p.swcutoff, p.nbcutoff, p.itabnppan)) return false;
    {
        // Two unit records, a = 1 with b = 0 and a = 0 with b = 1, give a table of each LJ term by
        // itself.
        tmdcore_type_vdwp_ shapes[2] = {};
        shapes[0].a = 1.0;
        shapes[1].b = 1.0;
        if (!m_tabljshape.BuildLJTable3(2, shapes, p.swcutoff, p.nbcutoff, p.itabnppan, false)) return false;
        m_tabljshape.BuildSlopes();
    }
    if (!m_tabelec.BuildElecTable3(p.nbcutoff, p.itabnppan, p.kapa, p.itypeele)) return false;
    const int K = m_nvdwtypes, S = LjStride(), rowlen = m_tablj.GetNdatai();
    // Row offsets are stored as int, so the size is checked first, and in double so that the
    // product itself cannot overflow: 2000 pairs of 1100000 reals make 2.2e9, above the limit of
    // 2147483647.
    if ((double)m_ntypes_vdwp * rowlen > 2147483647.0) {
        CsysUtility::logpfs("** spline tables: %d type pairs of %d reals are more than a table can index\n",
                            m_ntypes_vdwp, rowlen);
        return false;
    }
    // the slope forms serve the evaluations without energies
    m_tablj.BuildSlopes();
    m_tabelec.BuildSlopes();
    const int slrow = m_tablj.GetSlopeNdatai();
    m_ljrow.assign((size_t)std::max(K * S, 1), 0);
    m_ljrow3.assign((size_t)std::max(K * S, 1), 0);
    for (int a = 0; a < K; a++)
        for (int b = 0; b < K; b++) {
            const int hi = std::max(a, b), lo = std::min(a, b);
            // Offset of the pair's row in the spline data: types 2 and 1 share record 4, which
            // starts at 4 * rowlen. The slope form has its own row length and therefore its own
            // offsets.
            m_ljrow[(size_t)(a * S + b)] = (hi * (hi + 1) / 2 + lo) * rowlen;
            m_ljrow3[(size_t)(a * S + b)] = (hi * (hi + 1) / 2 + lo) * slrow;
        }
    if (classes && m_nclasses > 0) {
        const int nc = m_nclasses, npair = nc * (nc + 1) / 2;
        std::vector<double> A((size_t)npair), B((size_t)npair), QQ((size_t)npair);
        // The dielectric constant enters the class rows through this factor, so a change of eps
        // has to rebuild them.
        const double C = nbmath::kCoulomb / p.eps;
        for (int s = 0; s < nc; s++)
            for (int r = 0; r <= s; r++) {
                const int e = s * (s + 1) / 2 + r;
                // Here r <= s orders the classes, not their vdW types; a may be above b, which the
                // square tables allow.
                const int a = m_clstype[(size_t)r], b = m_clstype[(size_t)s];
                A[(size_t)e] = m_ljA[(size_t)(a * S + b)];
                B[(size_t)e] = m_ljB[(size_t)(a * S + b)];
                QQ[(size_t)e] = C * m_clsq[(size_t)r] * m_clsq[(size_t)s];
            }
        if (!m_tabsolv.BuildSolvTable(npair, A.data(), B.data(), QQ.data(), p.swcutoff, p.nbcutoff, p.itabnppan,
                                      p.itypeele, p.kapa))
            return false;
        m_tabsolv.BuildSlopes();
        m_sclsrowstale = true;
        const int srow = m_tabsolv.GetNdatai(), srow3 = m_tabsolv.GetSlopeNdatai(), cs = ClsStride();
        m_solvrow.assign((size_t)(nc * cs), 0);
        m_solvrow3.assign((size_t)(nc * cs), 0);
        for (int a = 0; a < nc; a++)
            for (int b = 0; b < nc; b++) {
                const int hi = std::max(a, b), lo = std::min(a, b);
                m_solvrow[(size_t)(a * cs + b)] = (hi * (hi + 1) / 2 + lo) * srow;
                m_solvrow3[(size_t)(a * cs + b)] = (hi * (hi + 1) / 2 + lo) * srow3;
            }
    }
    // the first intervals are left to the exact form (mdnonbond.h)
    m_tablj.ClearIntervals(kExactIntervals);
    m_tabljshape.ClearIntervals(kExactIntervals);
    m_tabelec.ClearIntervals(kExactIntervals);
    if (classes && m_nclasses > 0) m_tabsolv.ClearIntervals(kExactIntervals);
    m_tabkey.Set(p);
    m_btablj = m_btabelec = true;
    return true;
}

bool CmdCore_NonBondTerms::EnsureExclTable(const tmdcore_nbpara_& p)
{
    // This table has its own key of kappa and density. Its range is fixed at 8.0, so a change of
    // the cutoffs does not rebuild it.
    if (m_btabelecex && m_tabexkappa == p.kapa && m_tabexppa == p.itabnppan) return true;
    m_btabelecex = false;
    if (!m_tabelecex.BuildElecExTable3(8.0, p.itabnppan, p.kapa)) return false;
    m_tabexkappa = p.kapa;
    m_tabexppa = p.itabnppan;
    m_btabelecex = true;
    return true;
}
