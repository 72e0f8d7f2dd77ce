// CmdPSF: the SHAKE constraint pairs, chosen from the bonds or from the end
// atoms of the angles that touch selected atoms, with reference lengths from
// the force field or from the current geometry.
//
// Lengths in Angstrom; force-field angles in degrees.  A pair is refused
// when it has no reference, a reference of zero, or (reference from the
// geometry) an atom without coordinates: with a line of its own, or counted
// in the caller's report, which a command turns into one line however many
// pairs it refused.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

namespace {

// Sets the flags (one per atom of the system, cleared) of the atoms of a
// group; indices outside the system are ignored.
void markGroup(const CmdPSF_AtomGroup* group, int natoms, bool* flags)
{
    if (!group) return;
    for (int k = 0; k < group->size(); ++k) {
        const int a = (*group)[(unsigned)k];
        if (a >= 0 && a < natoms) flags[(size_t)a] = true;
    }
}

bool inRange(int a, int n) { return a >= 0 && a < n; }

}  // namespace

// ====================================================== reference lengths

double CmdPSF::GetBondShakeRef(const CmdPSF_Bond* bond, const CdaZuro* ff) const
{
    if (!ff || !bond) return -1;
    const int nff = (int)ff->m_bonds.size();
    if (bond->m_itype >= 0 && bond->m_itype < nff) return ff->m_bonds[(size_t)bond->m_itype].m_b0;
    const int n = GetAtomCount();
    if (!inRange(bond->m_i, n) || !inRange(bond->m_j, n)) return -1;
    // not yet parameterised: the types named by the atoms decide
    const int ti = ff->GetTypeAtom(m_atoms[(size_t)bond->m_i].m_typename);
    const int tj = ff->GetTypeAtom(m_atoms[(size_t)bond->m_j].m_typename);
    const int e = ff->GetTypeBond(ti, tj);
    if (e < 0 || e >= nff) return -1;
    return ff->m_bonds[(size_t)e].m_b0;
}

double CmdPSF::GetAngleShakeRef(const CmdPSF_Angl* angle, const CdaZuro* ff) const
{
    if (!ff || !angle) return -1;
    const int n = GetAtomCount();
    if (!inRange(angle->m_i, n) || !inRange(angle->m_j, n) || !inRange(angle->m_k, n)) return -1;
    // the assigned type index, or the one the type name gives: a system read
    // from the own format carries names only until it is parameterised
    const int ntypes = (int)ff->GetNumAtomTypes();
    auto typeOf = [ff, ntypes](const CmdPSF_Atom& a) {
        return a.m_itype >= 0 && a.m_itype < ntypes ? a.m_itype : ff->GetTypeAtom(a.m_typename);
    };
    const int ti = typeOf(m_atoms[(size_t)angle->m_i]);
    const int tj = typeOf(m_atoms[(size_t)angle->m_j]);
    const int tk = typeOf(m_atoms[(size_t)angle->m_k]);

    const int nangl = (int)ff->m_angls.size();
    int e = angle->m_itype;
    if (e < 0 || e >= nangl) e = ff->GetTypeAngl(ti, tj, tk);
    if (e < 0 || e >= nangl) return -1;
    const double theta0 = ff->m_angls[(size_t)e].m_theta0;

    const int nbond = (int)ff->m_bonds.size();
    const int e1 = ff->GetTypeBond(ti, tj);
    const int e2 = ff->GetTypeBond(tj, tk);
    if (e1 < 0 || e2 < 0 || e1 >= nbond || e2 >= nbond) return -1;
    const double b1 = ff->m_bonds[(size_t)e1].m_b0;
    const double b2 = ff->m_bonds[(size_t)e2].m_b0;
    return std::sqrt(b1 * b1 + b2 * b2 - 2.0 * b1 * b2 * std::cos(theta0 * mdconst::kRadPerDeg));
}

// ============================================================ adding pairs

namespace {

// The key of a pair whatever the order of its atoms.
unsigned long long pairKey(int i, int j)
{
    const unsigned a = (unsigned)std::min(i, j), b = (unsigned)std::max(i, j);
    return ((unsigned long long)a << 32) | b;
}

// Where the pairs go and how refusals are told: without a report each one
// is logged; with one it is counted, the first few kept, and (as the report
// asks) a pair already joined is left out.
struct tpairsink_ {
    std::vector<tshake_pair_>& pairs;
    tshake_report_* why;
    std::unordered_set<unsigned long long> seen;  // with skipRepeated: the pairs of the list

    tpairsink_(std::vector<tshake_pair_>& p, tshake_report_* w) : pairs(p), why(w)
    {
        if (!why || !why->skipRepeated) return;
        seen.reserve(pairs.size());
        for (const tshake_pair_& q : pairs) seen.insert(pairKey(q.i, q.j));
    }
    // true: the pair is to be looked at (its reference measured)
    bool Wanted(int i, int j)
    {
        if (!why || !why->skipRepeated || seen.count(pairKey(i, j)) == 0) return true;
        ++why->repeated;
        return false;
    }
    void Refuse(int i, int j, int* count, const char* line)
    {
        if (!why) {
            CsysUtility::logpfs(line, i, j);
            return;
        }
        ++*count;
        if ((int)why->refused.size() < tshake_report_::kShown) why->refused.emplace_back(i, j);
    }
    // Appends {i, j, r}, or refuses the pair when r is negative (no
    // reference) or zero (nothing for a constraint to hold apart); returns 1
    // when a pair was appended.
    int Append(int i, int j, double r)
    {
        // a reference that is not a number is as unusable as a missing one
        if (!(r >= 0.0)) {
            Refuse(i, j, why ? &why->noref : nullptr, "* no reference value available for shake pair %d -- %d\n");
            return 0;
        }
        if (r == 0.0) {
            Refuse(i, j, why ? &why->zeroref : nullptr, "* zero reference length for shake pair %d -- %d, not added\n");
            return 0;
        }
        pairs.push_back(tshake_pair_{i, j, r});
        if (why) {
            ++why->added;
            if (why->skipRepeated) seen.insert(pairKey(i, j));
        }
        return 1;
    }
    void NoCoordinates(int i, int j)
    {
        Refuse(i, j, why ? &why->nocrd : nullptr, "* no coordinates for shake pair %d -- %d, not added\n");
    }
};

// One pair for each bond, or angle by its end atoms (m_i and `other`), that
// `wanted` takes: at the force field's reference length when fromFF, else at
// the present distance.  Returns the number of pairs appended.
template <class Entry, class FFRef, class Wanted>
int appendPairsOf(const std::vector<Entry>& entries, int Entry::*other,
                  const std::vector<CmdPSF_Atom>& atoms, bool fromFF, FFRef ffRef, Wanted wanted, tpairsink_& sink)
{
    const int n = (int)atoms.size();
    int added = 0;
    for (const Entry& e : entries) {
        if (!inRange(e.m_i, n) || !inRange(e.*other, n)) continue;
        const size_t i = (size_t)e.m_i, j = (size_t)(e.*other);
        if (!wanted(i, j)) continue;
        // a pair already held is told as such, whatever its reference
        if (!sink.Wanted(e.m_i, e.*other)) continue;
        // a distance to an atom without coordinates is no reference
        if (!fromFF && (!atoms[i].IsCrdInitiated() || !atoms[j].IsCrdInitiated())) {
            sink.NoCoordinates(e.m_i, e.*other);
            continue;
        }
        const double r = fromFF ? ffRef(&e) : atoms[i].m_crd.DistanceWithPoint(atoms[j].m_crd);
        added += sink.Append(e.m_i, e.*other, r);
    }
    return added;
}

// The pairs of the entries with an end in group or, across, with one end
// in group and the other in group2.
template <class Entry, class FFRef>
int appendPairsTouching(const std::vector<Entry>& entries, int Entry::*other,
                        const std::vector<CmdPSF_Atom>& atoms, bool fromFF, FFRef ffRef,
                        const CmdPSF_AtomGroup* group, bool across, const CmdPSF_AtomGroup* group2,
                        std::vector<tshake_pair_>& pairs, tshake_report_* why)
{
    const int n = (int)atoms.size();
    if (n == 0) return 0;
    // both flag arrays cleared first, then marked
    std::unique_ptr<bool[]> in1(new bool[(size_t)n]), in2(across ? new bool[(size_t)n] : nullptr);
    SetZero(in1.get(), n);
    SetZero(in2.get(), n);
    markGroup(group, n, in1.get());
    if (across) markGroup(group2, n, in2.get());
    tpairsink_ sink(pairs, why);
    return appendPairsOf(
        entries, other, atoms, fromFF, ffRef,
        [&](size_t i, size_t j) { return across ? (in1[i] && in2[j]) || (in1[j] && in2[i]) : in1[i] || in1[j]; },
        sink);
}

}  // namespace

int CmdPSF::AddShakeInvolveBond(const CmdPSF_AtomGroup* group, const CdaZuro* ff, bool fromFF, tshake_report_* why)
{
    return appendPairsTouching(
        m_bonds, &CmdPSF_Bond::m_j, m_atoms, fromFF, [&](const CmdPSF_Bond* b) { return GetBondShakeRef(b, ff); },
        group, false, nullptr, m_shakepairs, why);
}

int CmdPSF::AddShakeInvolveBond(const CmdPSF_AtomGroup* group1, const CmdPSF_AtomGroup* group2,
                                const CdaZuro* ff, bool fromFF, tshake_report_* why)
{
    return appendPairsTouching(
        m_bonds, &CmdPSF_Bond::m_j, m_atoms, fromFF, [&](const CmdPSF_Bond* b) { return GetBondShakeRef(b, ff); },
        group1, true, group2, m_shakepairs, why);
}

int CmdPSF::AddShakeInvolveAngle(const CmdPSF_AtomGroup* group, const CdaZuro* ff, bool fromFF, tshake_report_* why)
{
    return appendPairsTouching(
        m_angls, &CmdPSF_Angl::m_k, m_atoms, fromFF, [&](const CmdPSF_Angl* a) { return GetAngleShakeRef(a, ff); },
        group, false, nullptr, m_shakepairs, why);
}

int CmdPSF::AddShakeInvolveAngle(const CmdPSF_AtomGroup* group1, const CmdPSF_AtomGroup* group2,
                                 const CdaZuro* ff, bool fromFF, tshake_report_* why)
{
    return appendPairsTouching(
        m_angls, &CmdPSF_Angl::m_k, m_atoms, fromFF, [&](const CmdPSF_Angl* a) { return GetAngleShakeRef(a, ff); },
        group1, true, group2, m_shakepairs, why);
}

// ======================================================= repeated pairs

int CmdPSF::DropRepeatedShakePairs(size_t from)
{
    if (from >= m_shakepairs.size()) return 0;
    const auto key = [](const tshake_pair_& p) { return pairKey(p.i, p.j); };
    std::unordered_set<unsigned long long> seen;
    seen.reserve(m_shakepairs.size());
    for (size_t k = 0; k < from; ++k) seen.insert(key(m_shakepairs[k]));
    size_t out = from;
    for (size_t k = from; k < m_shakepairs.size(); ++k)
        if (seen.insert(key(m_shakepairs[k])).second) m_shakepairs[out++] = m_shakepairs[k];
    const int dropped = (int)(m_shakepairs.size() - out);
    m_shakepairs.resize(out);
    return dropped;
}
