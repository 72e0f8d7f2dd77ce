// CmdPSF_Editor: residues, segments and whole systems built from the residue
// templates of the force field.
//
// A residue is appended in a fixed order of blocks: atoms; bonds to the
// previous residue; internal bonds; bonds to the next residue; internal
// angles; internal dihedrals; impropers to the previous residue, internal
// ones, to the next residue; cross terms of the previous residue, its own,
// those of the next residue.  After each block of bonds the angles the new
// bonds form with the older ones (and among themselves for the link blocks)
// are generated, then the dihedrals of the new angles.  Angles and
// dihedrals across residues exist only by this generation, because the
// templates keep only intra-residue angles and dihedrals.
//
// Neighbours are found by residue number in the same segment, never by
// position in the atom list.  A per-atom index of the older terms makes the
// generation cost proportional to the new terms, so building a system
// residue after residue grows linearly with its size.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_termindex.h"

namespace {

// Who a message about an unresolved name names: the segment, the number of
// the residue whose template lists the term (the current view's), and that
// template.  The number stands in a message only for a residue that is
// absent; a present one is named by its view.
struct Speaker {
    const CmdPSF_TypeName* seg;
    int resid;
    const CmdPSF_TypeName* tmpl;
    bool note;  // the term is left out and the residue added all the same
};

// Resolves n template names against the current, previous and next views
// (each may be null); every unresolved name is logged when `who` is given,
// with the residue it was looked for in.  True when all resolved.
bool resolveNames(const CmdPSF* psf, const CmdPSF_TypeName* names, int n, const CmdPSF_Residue* cur,
                  const CmdPSF_Residue* prev, const CmdPSF_Residue* next, const Speaker* who, int* out)
{
    bool all = true;
    for (int k = 0; k < n; ++k) {
        const CmdPSF_TypeName& name = names[k];
        out[k] = psf->GetAtomIn(cur, prev, next, name);
        if (out[k] >= 0) continue;
        all = false;
        if (!who) continue;
        const int step = name.isLead() ? -1 : name.isNext() ? 1 : 0;
        const CmdPSF_Residue* where = step < 0 ? prev : step > 0 ? next : cur;
        CmdPSF_Editor::LogMissingAtom(step ? name.GetName() : name, *who->seg, who->resid + step, where, name,
                                      *who->tmpl, who->note);
    }
    return all;
}

// A view that holds atoms, else null: an empty neighbour takes no part.
const CmdPSF_Residue* present(const CmdPSF_Residue* r) { return (r && !r->isEmpty()) ? r : nullptr; }

// One residue being appended: the views, the templates and the marks of
// the generation (bond and angle counts at the start of the current block).
class ResidueAdder
{
public:
    // note: a link that cannot be made is left out with a note, not refused
    ResidueAdder(CmdPSF* psf, CdaZuro* ff, CmdPSF_TermIndex* index, const CmdPSF_TypeName& seg, int resid,
                 char icode, bool note)
        : m_psf(psf), m_ff(ff), m_index(index), m_seg(seg), m_resid(resid), m_icode(icode), m_note(note)
    {
    }

    void SetNeighbours(const CmdPSF_Residue* prev, const CmdPSF_Residue* prevprev, const CmdPSF_Residue* next,
                       const CmdPSF_Residue* nextnext)
    {
        m_prev = present(prev);
        m_prevprev = present(prevprev);
        m_next = present(next);
        m_nextnext = present(nextnext);
        // a neighbour without a template takes part in no link
        m_tprev = m_prev ? m_ff->GetResidue(m_prev->m_resname) : nullptr;
        m_tnext = m_next ? m_ff->GetResidue(m_next->m_resname) : nullptr;
    }

    void Atoms(const CmdFFTopRes* t);
    void LinkBondsToPrevious();
    void InternalBonds();
    void LinkBondsToNext();
    void InternalAngles();
    void InternalDihedrals();
    void Impropers();
    void CrossTerms();
    const CmdPSF_Residue& Result() const { return m_res; }
    // link terms skipped for a name that did not resolve (and was reported)
    int Missing() const { return m_missing; }
    // link bonds refused at a chain end that a patch made (and reported)
    int Capped() const { return m_capped; }
    // link bonds refused at an atom linked to another residue already (and reported)
    int Taken() const { return m_taken; }

private:
    // appends the bonds of a name list resolved in the given context
    // (old, told: the neighbour the bonds join, whose chain end is checked)
    void linkBonds(const std::vector<CmdPSF_TypeName>& names, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                   const CmdPSF_Residue* next, const Speaker& who, const CmdPSF_Residue* old,
                   const CmdFFTopRes* told);
    bool capped(int atom, const CmdPSF_Residue* r, const CmdFFTopRes* t);
    bool taken(int atom, const CmdPSF_Residue* r);
    void linkImpropers(const std::vector<CmdPSF_TypeName>& names, const CmdPSF_Residue* cur,
                       const CmdPSF_Residue* prev, const CmdPSF_Residue* next, const Speaker& who);
    // cross terms whose names all resolve and that are not present yet
    void crossTerms(const std::vector<CmdPSF_TypeName>& names, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                    const CmdPSF_Residue* next, const Speaker* who);
    // the angles and dihedrals of the bonds appended since the marks
    void generate(bool among);
    Speaker who(int resid, const CmdPSF_TypeName* tmpl) const { return Speaker{&m_seg, resid, tmpl, m_note}; }

    CmdPSF* m_psf;
    CdaZuro* m_ff;
    CmdPSF_TermIndex* m_index;
    CmdPSF_TypeName m_seg;
    int m_resid;
    char m_icode;
    bool m_note;
    const CmdFFTopRes* m_t = nullptr;
    const CmdFFTopRes* m_tprev = nullptr;
    const CmdFFTopRes* m_tnext = nullptr;
    const CmdPSF_Residue* m_prev = nullptr;
    const CmdPSF_Residue* m_prevprev = nullptr;
    const CmdPSF_Residue* m_next = nullptr;
    const CmdPSF_Residue* m_nextnext = nullptr;
    CmdPSF_Residue m_res;
    int m_first = 0;
    int m_bondMark = 0;
    int m_anglMark = 0;
    int m_missing = 0;
    int m_capped = 0;
    int m_taken = 0;
};

void ResidueAdder::Atoms(const CmdFFTopRes* t)
{
    m_t = t;
    m_first = m_psf->GetAtomCount();
    m_bondMark = m_psf->GetBondCount();
    m_anglMark = m_psf->GetAnglCount();
    if (!t->m_atoms.empty()) m_psf->TopologyChanged();
    for (const CmdFFTopAtom& ta : t->m_atoms) {
        // the residue name as the template spells it
        CmdPSF_Atom a =
            CmdPSF_Editor::NewTemplateAtom(m_seg, m_resid, t->m_name, ta.m_name, ta.m_type, ta.m_charge, m_ff);
        a.m_icode = m_icode;
        a.m_index = m_psf->GetAtomCount();
        m_psf->m_atoms.push_back(a);
        m_res.Settle(&m_psf->m_atoms.back(), a.m_index);
    }
}

void ResidueAdder::generate(bool among)
{
    const int nb = m_psf->GetBondCount();
    if (nb == m_bondMark) return;
    CmdPSF_Editor(*m_psf).BuildAnglesForBonds(m_bondMark, nb, among, m_index);
    CmdPSF_Editor(*m_psf).BuildDihedralsForAngles(m_anglMark, m_psf->GetAnglCount(), true, m_index);
    m_bondMark = nb;
    m_anglMark = m_psf->GetAnglCount();
}

void ResidueAdder::linkBonds(const std::vector<CmdPSF_TypeName>& names, const CmdPSF_Residue* cur,
                             const CmdPSF_Residue* prev, const CmdPSF_Residue* next, const Speaker& who,
                             const CmdPSF_Residue* old, const CmdFFTopRes* told)
{
    int a[2];
    for (size_t k = 0; k + 1 < names.size(); k += 2) {
        if (!resolveNames(m_psf, &names[k], 2, cur, prev, next, &who, a)) {
            m_missing++;
            continue;
        }
        if (!m_note && (capped(a[0], old, told) || capped(a[1], old, told) || taken(a[0], old) || taken(a[1], old)))
            continue;
        m_psf->m_bonds.push_back(CmdPSF_Bond(a));
    }
}

// An atom of the neighbour r (template t) that a patch bonded to an atom its
// template lacks ends the chain there (the H3T on O3' of 3TER, the OT1 and
// OT2 on C of CTER): a link to it would give it a bond too many.
bool ResidueAdder::capped(int atom, const CmdPSF_Residue* r, const CmdFFTopRes* t)
{
    if (!r || !t || !r->m_atoms.IsInGroup(atom)) return false;
    for (const CmdPSF_Bond& b : m_psf->m_bonds) {
        if (b.m_i != atom && b.m_j != atom) continue;
        const int p = b.m_i == atom ? b.m_j : b.m_i;
        if (!r->m_atoms.IsInGroup(p) || t->GetAtom(m_psf->m_atoms[(size_t)p].m_name) >= 0) continue;
        const CmdPSF_Atom& x = m_psf->m_atoms[(size_t)atom];
        CsysUtility::logpfs("** atom %s of residue %s %s %s ends its chain: a patch bonded %s to it\n", x.m_name.c_str(),
                            x.m_segname.c_str(), x.GetResidText().c_str(), x.m_resname.c_str(),
                            m_psf->m_atoms[(size_t)p].m_name.c_str());
        m_capped++;
        return true;
    }
    return false;
}

// An atom of the neighbour r bonded to a residue other than r and the new
// one is linked already (the chain runs against its numbers, or on past a
// gap in them): a link to the new residue would give it a bond too many.
bool ResidueAdder::taken(int atom, const CmdPSF_Residue* r)
{
    if (!r || !r->m_atoms.IsInGroup(atom)) return false;
    for (const CmdPSF_Bond& b : m_psf->m_bonds) {
        if (b.m_i != atom && b.m_j != atom) continue;
        const int p = b.m_i == atom ? b.m_j : b.m_i;
        if (r->m_atoms.IsInGroup(p) || m_res.m_atoms.IsInGroup(p)) continue;
        const CmdPSF_Atom& x = m_psf->m_atoms[(size_t)atom];
        const CmdPSF_Atom& y = m_psf->m_atoms[(size_t)p];
        CsysUtility::logpfs("** atom %s of residue %s %s %s is linked to atom %s of residue %s %s %s already\n",
                            x.m_name.c_str(), x.m_segname.c_str(), x.GetResidText().c_str(), x.m_resname.c_str(),
                            y.m_name.c_str(), y.m_segname.c_str(), y.GetResidText().c_str(), y.m_resname.c_str());
        m_taken++;
        return true;
    }
    return false;
}

void ResidueAdder::LinkBondsToPrevious()
{
    if (m_tprev) {
        linkBonds(m_tprev->m_bonds_next, m_prev, nullptr, &m_res, who(m_resid - 1, &m_tprev->m_name), m_prev,
                  m_tprev);
        linkBonds(m_t->m_bonds_prev, &m_res, m_prev, nullptr, who(m_resid, &m_t->m_name), m_prev, m_tprev);
    }
    generate(true);
}

void ResidueAdder::InternalBonds()
{
    for (size_t k = 0; k + 1 < m_t->m_ibonds.size(); k += 2)
        m_psf->m_bonds.push_back(CmdPSF_Bond(m_first + m_t->m_ibonds[k], m_first + m_t->m_ibonds[k + 1]));
    // the angles among the residue's own bonds are the template's
    generate(false);
}

void ResidueAdder::LinkBondsToNext()
{
    if (m_tnext) {
        linkBonds(m_t->m_bonds_next, &m_res, nullptr, m_next, who(m_resid, &m_t->m_name), m_next, m_tnext);
        linkBonds(m_tnext->m_bonds_prev, m_next, &m_res, nullptr, who(m_resid + 1, &m_tnext->m_name), m_next,
                  m_tnext);
    }
    generate(true);
}

void ResidueAdder::InternalAngles()
{
    const int before = m_psf->GetAnglCount();
    const std::vector<int>& t = m_t->m_iangls;
    for (size_t k = 0; k + 2 < t.size(); k += 3)
        m_psf->m_angls.push_back(CmdPSF_Angl(m_first + t[k], m_first + t[k + 1], m_first + t[k + 2]));
    if (m_psf->GetAnglCount() > before)
        CmdPSF_Editor(*m_psf).BuildDihedralsForAngles(before, m_psf->GetAnglCount(), false, m_index);
}

void ResidueAdder::InternalDihedrals()
{
    const std::vector<int>& t = m_t->m_idihes;
    for (size_t k = 0; k + 3 < t.size(); k += 4)
        m_psf->m_dihes.push_back(
            CmdPSF_Dihe(m_first + t[k], m_first + t[k + 1], m_first + t[k + 2], m_first + t[k + 3]));
}

void ResidueAdder::linkImpropers(const std::vector<CmdPSF_TypeName>& names, const CmdPSF_Residue* cur,
                                 const CmdPSF_Residue* prev, const CmdPSF_Residue* next, const Speaker& who)
{
    int a[4];
    for (size_t k = 0; k + 3 < names.size(); k += 4) {
        if (resolveNames(m_psf, &names[k], 4, cur, prev, next, &who, a))
            m_psf->m_imprs.push_back(CmdPSF_Impr(a));
        else
            m_missing++;
    }
}

void ResidueAdder::Impropers()
{
    if (m_tprev) {
        linkImpropers(m_tprev->m_imprs_next, m_prev, nullptr, &m_res,
                      who(m_resid - 1, &m_tprev->m_name));
        linkImpropers(m_t->m_imprs_prev, &m_res, m_prev, nullptr, who(m_resid, &m_t->m_name));
    }
    const std::vector<int>& t = m_t->m_iimprs;
    for (size_t k = 0; k + 3 < t.size(); k += 4)
        m_psf->m_imprs.push_back(
            CmdPSF_Impr(m_first + t[k], m_first + t[k + 1], m_first + t[k + 2], m_first + t[k + 3]));
    if (m_tnext) {
        linkImpropers(m_t->m_imprs_next, &m_res, nullptr, m_next, who(m_resid, &m_t->m_name));
        linkImpropers(m_tnext->m_imprs_prev, m_next, &m_res, nullptr,
                      who(m_resid + 1, &m_tnext->m_name));
    }
}

void ResidueAdder::crossTerms(const std::vector<CmdPSF_TypeName>& names, const CmdPSF_Residue* cur,
                              const CmdPSF_Residue* prev, const CmdPSF_Residue* next, const Speaker* who)
{
    int a[8];
    for (size_t k = 0; k + 7 < names.size(); k += 8) {
        if (!resolveNames(m_psf, &names[k], 8, cur, prev, next, who, a)) {
            if (who) m_missing++;
            continue;
        }
        const CmdPSF_Cmap c(a);
        // a map made when its residue was added (or by an earlier call) stays single
        m_index->Sync(m_psf);
        if (!m_index->HasCmap(m_psf, c)) m_psf->m_cmaps.push_back(c);
    }
}

// The previous residue's maps that need this one, this residue's own, and
// the next residue's maps that need this one (an inserted or mutated
// residue would otherwise leave its successor without its map).  Lines for
// unresolved names only when the residue beyond the neighbour is known.
void ResidueAdder::CrossTerms()
{
    if (m_tprev) {
        const Speaker w = who(m_resid - 1, &m_tprev->m_name);
        crossTerms(m_tprev->m_cmaps, m_prev, m_prevprev, &m_res, m_prevprev ? &w : nullptr);
    }
    crossTerms(m_t->m_cmaps, &m_res, m_prev, m_next, nullptr);
    if (m_tnext) {
        const Speaker w = who(m_resid + 1, &m_tnext->m_name);
        crossTerms(m_tnext->m_cmaps, m_next, &m_res, m_nextnext, m_nextnext ? &w : nullptr);
    }
}

// Two atoms this far beyond the length of a bond between their types
// count as bonded for the lines below (A; checkmsf's bond tolerance).
constexpr double kBondSlack = 0.3;

// The bonds the templates link residue a to a residue b after it with:
// (atom of a, atom of b) for each whose two names resolve in a and b.
// None between kinds that do not link (waters, ions, a ligand after a
// chain).
std::vector<std::pair<int, int>> linkAtoms(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& a,
                                           const CmdPSF_Residue& b)
{
    std::vector<std::pair<int, int>> out;
    const CmdFFTopRes* ta = ff->GetResidue(a.m_resname);
    const CmdFFTopRes* tb = ff->GetResidue(b.m_resname);
    if (!ta || !tb) return out;
    // names: the link bonds of a's template (curIsA) or of b's; marked(n)
    // tells a name of the other residue ('+' in a's, '-' in b's)
    auto add = [&](const std::vector<CmdPSF_TypeName>& names, bool curIsA, bool (CmdPSF_TypeName::*marked)() const) {
        for (size_t k = 0; k + 1 < names.size(); k += 2) {
            const int i = psf.GetAtomIn(curIsA ? &a : &b, curIsA ? nullptr : &a, curIsA ? &b : nullptr, names[k]);
            const int j =
                psf.GetAtomIn(curIsA ? &a : &b, curIsA ? nullptr : &a, curIsA ? &b : nullptr, names[k + 1]);
            if (i < 0 || j < 0) continue;
            const bool iInB = curIsA ? (names[k].*marked)() : !(names[k].*marked)();
            out.push_back(iInB ? std::make_pair(j, i) : std::make_pair(i, j));
        }
    };
    add(ta->m_bonds_next, true, &CmdPSF_TypeName::isNext);
    add(tb->m_bonds_prev, false, &CmdPSF_TypeName::isLead);
    return out;
}

// A gap in the numbering leaves the residues on either side unlinked.  The
// file may hold them at bonding distance all the same (residues renumbered
// by hand): a chain broken without a word but for this line.
void reportGap(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_TypeName& seg, const CmdPSF_Residue& a,
               const CmdPSF_Residue& b)
{
    const std::vector<std::pair<int, int>> links = linkAtoms(psf, ff, a, b);
    if (links.empty()) return;
    const CmdString ia = a.GetResidText(), ib = b.GetResidText();
    CmdString near;
    for (const std::pair<int, int>& l : links) {
        double d = 0.0, b0 = 0.0;
        if (!psf.AtBondLength(ff, l.first, l.second, kBondSlack, &d, &b0)) continue;
        near.format("; but %s of %s and %s of %s lie %.2f A apart, at bonding distance: to link them, renumber %s "
                    "and the residues after it to follow on from %s (atom resid, or in the file) and build again",
                    psf.m_atoms[(size_t)l.first].m_name.c_str(), ia.c_str(),
                    psf.m_atoms[(size_t)l.second].m_name.c_str(), ib.c_str(), d, ib.c_str(), ia.c_str());
        break;
    }
    CsysUtility::logpfs("* segment %s: residues %s %s and %s %s are not linked, the numbering has a gap%s\n",
                        seg.c_str(), ia.c_str(), a.m_resname.c_str(), ib.c_str(), b.m_resname.c_str(), near.c_str());
}

// Residues are linked in ascending number, whatever the order of the file.
// A strand the file lists against its numbering (26 down to 14) is linked
// the other way round, which shows only later, as missing terms: say so.
// The links of the built segment tell better than the order of the atoms:
// when most of those with both atoms placed lie at bonding distance, the
// chain runs by its numbers (a strand renumbered after a build, which
// ordered its atoms by the old numbers).
void warnDescendingNumbers(const CmdPSF* tmpl, const CmdPSF_Segment& seg, int placedLinks, int nearLinks)
{
    if (placedLinks > 0 && 2 * nearLinks > placedLinks) return;
    for (int k = 1; k < seg.GetAtomCount(); ++k) {
        const int before = tmpl->m_atoms[(size_t)seg.m_atoms[(unsigned)(k - 1)]].m_resid;
        const int r = tmpl->m_atoms[(size_t)seg.m_atoms[(unsigned)k]].m_resid;
        if (r >= before) continue;
        CsysUtility::logpfs("* segment %s: residue %d follows residue %d in the file, but residues are linked in "
                            "ascending number (%d to %d), not in file order; renumber the segment if its chain "
                            "runs as the file lists it\n",
                            seg.m_segname.c_str(), r, before, seg.GetFirstResideSeq(), seg.GetLastResidueSeq());
        return;
    }
}

// The chain of a segment just built (its atoms from index first on): a
// line for each gap in its numbering, and the backwards-strand line.
void checkChain(const CmdPSF& built, int first, const CmdPSF* tmpl, const CmdPSF_Segment& from, CdaZuro* ff)
{
    // the segment's own atoms only: a search of the whole system for each
    // of many segments (a water each) would cost their product
    CmdPSF_Segment seg;
    for (int k = first; k < built.GetAtomCount(); ++k) seg.Settle(&built.m_atoms[(size_t)k], k);
    if (seg.GetAtomCount() > 0) seg.BuildResidues(&built);
    int placed = 0, near = 0;
    for (size_t k = 1; k < seg.m_residues.size(); ++k) {
        const CmdPSF_Residue& a = seg.m_residues[k - 1];
        const CmdPSF_Residue& b = seg.m_residues[k];
        if (!b.Follows(a)) {
            reportGap(built, ff, seg.m_segname, a, b);
            continue;
        }
        for (const std::pair<int, int>& l : linkAtoms(built, ff, a, b)) {
            if (!built.m_atoms[(size_t)l.first].IsCrdInitiated() || !built.m_atoms[(size_t)l.second].IsCrdInitiated())
                continue;
            double d = 0.0, b0 = 0.0;
            placed++;
            near += built.AtBondLength(ff, l.first, l.second, kBondSlack, &d, &b0);
        }
    }
    warnDescendingNumbers(tmpl, from, placed, near);
}

// A segment of a file that holds one residue more than once (a chain
// written twice under one segment name, waters all numbered 1, segment
// names that the PDB cut to one) would be built as one residue of each
// number, the copies fused and their other atoms lost.  A residue holds it
// twice when one of its atom names comes again after another atom.  Not so
// for alternate locations, which the repeated atom carries: the same name
// on consecutive lines (atom by atom), or an alternate location its name
// has not had yet in that residue (a side chain given as a block of A
// lines, then as a block of B lines); the build takes the first atom of
// each name.  A name that comes again right after itself without one is
// two atoms named alike (a renaming that gave two hydrogens one name), not
// an alternative: taking the first would lose the other silently.  False,
// with the message, for such a segment.
bool residuesAreUnique(const CmdPSF* tmpl, const CmdPSF_Segment& seg)
{
    // per residue, per atom name in capitals, the alternate locations met
    std::map<std::pair<int, char>, std::map<std::string, std::set<char>>> names;
    const CmdPSF_Atom* before = nullptr;
    int was = -1;  // its index in the file
    for (int k = 0; k < seg.GetAtomCount(); ++k) {
        const int i = seg.m_atoms[(unsigned)k];
        const CmdPSF_Atom& a = tmpl->m_atoms[(size_t)i];
        CmdString up(a.m_name.c_str());
        up.mkUpper();
        std::map<std::string, std::set<char>>& res = names[{a.m_resid, a.m_icode}];
        const bool again = res.count(up.c_str()) > 0;
        const bool newAltloc = res[up.c_str()].insert(a.m_altloc).second && a.m_altloc != 0;
        const bool next = before && before->IsSameResidue(a) && before->m_name == a.m_name;
        const bool altloc = a.m_altloc != 0 && (next || newAltloc);
        before = &a;
        const int prev = was;
        was = i;
        if (!again || altloc) continue;
        if (next) {
            CsysUtility::logpfs(
                "** residue %s %s %s holds atom %s twice (atoms %d and %d of the file) without an "
                "alternate location to tell them apart: give one of them its own name (a renaming "
                "done in the wrong order names two atoms alike); nothing was built\n",
                seg.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(), a.m_name.c_str(), prev + 1,
                i + 1);
            return false;
        }
        CsysUtility::logpfs("** segment %s holds residue %s %s more than once (its atom %s comes again at atom %d of "
                            "the file): the copies would be built into one residue; give each copy a segment name "
                            "of its own (a PDB file's segment identifier, columns 73-76, or atom segn before build) "
                            "or numbers of its own, or keep one alternate location of each atom; nothing was "
                            "built\n",
                            seg.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(), a.m_name.c_str(),
                            i + 1);
        return false;
    }
    return true;
}

// A neighbour whose atoms are not its template's (a terminal patch took
// or added some: CTER's O, NTER's HN) cannot take the links of a residue
// added next to it.  The text naming it and the patch that made it so (its
// record; a system loaded with its patches has none), empty when both
// neighbours are as their templates have them.
CmdString patchedNeighbour(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue* prev, const CmdPSF_Residue* next)
{
    for (const CmdPSF_Residue* r : {prev, next}) {
        const CmdFFTopRes* t = r ? ff->GetResidue(r->m_resname) : nullptr;
        if (!t) continue;
        bool changed = (int)t->m_atoms.size() != r->GetAtomCount();
        for (size_t k = 0; k < t->m_atoms.size() && !changed; ++k)
            changed = psf.GetAtomIn(*r, t->m_atoms[k].m_name) < 0;
        if (!changed) continue;
        CmdString patch("a terminal patch");
        for (const tpatch_record_& p : psf.m_patches)
            if (!p.two && p.res[0].seg == r->m_segname && p.res[0].resid == r->m_resid &&
                p.res[0].icode == r->m_icode && p.resname[0] == r->m_resname)
                patch.format("patch %s", p.patch.c_str());
        return CmdString().format("residue %s %s %s, whose chain %s ended there", r->m_segname.c_str(),
                                  r->GetResidText().c_str(), r->m_resname.c_str(), patch.c_str());
    }
    return CmdString();
}

}  // namespace

// ================================================================ residues

void CmdPSF_Editor::LogMissingAtom(const CmdPSF_TypeName& atom, const CmdPSF_TypeName& seg, int resid,
                                   const CmdPSF_Residue* view, const CmdPSF_TypeName& written,
                                   const CmdPSF_TypeName& by, bool note)
{
    CmdString where;
    if (view && !view->isEmpty())
        where.format("%s %s %s", seg.c_str(), view->GetResidText().c_str(), view->m_resname.c_str());
    else
        where.format("%s %d, which is absent", seg.c_str(), resid);
    CsysUtility::logpfs("%s failed to locate atom %s of residue %s (named %s in %s)%s\n", note ? "*" : "**",
                        atom.c_str(), where.c_str(), written.c_str(), by.c_str(), note ? ": the term is left out" : "");
}

CmdPSF_Residue CmdPSF_Editor::addResidue_(const CmdPSF_TypeName& segname, int resid, char icode,
                                          const CmdPSF_TypeName& resname, const CmdPSF_Residue* prev, const CmdPSF_Residue* prevprev,
                                          const CmdPSF_Residue* next, const CmdPSF_Residue* nextnext, CdaZuro* ff,
                                          CmdPSF_TermIndex* index, bool whole, bool quiet)
{
    if (!ff) {
        CsysUtility::logpfs("** no force field loaded\n");
        return CmdPSF_Residue();
    }
    const CmdFFTopRes* t = ff->GetResidue(resname);
    if (!t) {
        CsysUtility::logpfs("** failed to find residue type for %s\n", resname.c_str());
        return CmdPSF_Residue();
    }
    // everything is appended: the counts before are the way back
    const size_t natoms = m_psf.m_atoms.size(), nbonds = m_psf.m_bonds.size(), nangls = m_psf.m_angls.size(),
                 ndihes = m_psf.m_dihes.size(), nimprs = m_psf.m_imprs.size(), ncmaps = m_psf.m_cmaps.size();
    ResidueAdder add(&m_psf, ff, index, segname, resid, icode, !whole);
    add.SetNeighbours(prev, prevprev, next, nextnext);
    add.Atoms(t);
    add.LinkBondsToPrevious();
    add.InternalBonds();
    add.LinkBondsToNext();
    add.InternalAngles();
    add.InternalDihedrals();
    add.Impropers();
    add.CrossTerms();
    if (whole && (add.Missing() > 0 || add.Capped() > 0 || add.Taken() > 0)) {
        // a neighbour without the atoms its links need (a patched terminus)
        // would be joined by some of its terms and not by others
        m_psf.m_atoms.resize(natoms);
        m_psf.m_bonds.resize(nbonds);
        m_psf.m_angls.resize(nangls);
        m_psf.m_dihes.resize(ndihes);
        m_psf.m_imprs.resize(nimprs);
        m_psf.m_cmaps.resize(ncmaps);
        const CmdString ended = add.Missing() > 0 ? patchedNeighbour(m_psf, ff, prev, next) : CmdString();
        if (!quiet && ended.isNotEmpty())
            CsysUtility::logpfs(
                "** residue %s %s %s not added: %d of its links name atoms missing in %s; to "
                "extend a chain, add its residues before patching its end (or build the chain again "
                "without the end patch, add, then patch the new end)\n",
                segname.c_str(), CmdPSF_Atom::ResidText(resid, icode).c_str(), resname.c_str(), add.Missing(),
                ended.c_str());
        else if (!quiet && add.Missing() > 0)
            CsysUtility::logpfs("** residue %s %s %s not added: %d of its links name atoms that are missing\n",
                                segname.c_str(), CmdPSF_Atom::ResidText(resid, icode).c_str(), resname.c_str(),
                                add.Missing());
        else if (!quiet && add.Taken() > 0)
            CsysUtility::logpfs("** residue %s %s %s not added: a residue numbered next to it is linked on that side "
                                "to another residue already (a residue is linked to those numbered one less and one "
                                "more: renumber a chain that runs against its numbers, or on past a gap in them, "
                                "along its links with atom resid first)\n",
                                segname.c_str(), CmdPSF_Atom::ResidText(resid, icode).c_str(), resname.c_str());
        else if (!quiet)
            CsysUtility::logpfs("** residue %s %s %s not added: a terminal patch ends the chain where it would be "
                                "linked (add the chain's residues before its terminal patches; a new chain takes a "
                                "segment of its own)\n",
                                segname.c_str(), CmdPSF_Atom::ResidText(resid, icode).c_str(), resname.c_str());
        return CmdPSF_Residue();
    }
    return add.Result();
}

CmdPSF_Residue CmdPSF_Editor::AddResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& resname,
                                         const CmdPSF_Residue* prev, const CmdPSF_Residue* prevprev,
                                         const CmdPSF_Residue* next, CdaZuro* ff, const CmdPSF_Residue* nextnext)
{
    CmdPSF_TermIndex index;
    return addResidue_(segname, resid, 0, resname, prev, prevprev, next, nextnext, ff, &index);
}

CmdPSF_Residue CmdPSF_Editor::AddResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& resname,
                                         CdaZuro* ff, char icode)
{
    if (!icode) return addLinked_(segname, resid, 0, resname, ff, false, nullptr);
    // an inserted residue follows the residues of its number, as a file's
    // do (14, 14A, 14B, 15): its neighbours are those around that place
    CmdPSF_Segment seg = m_psf.GetSegment(segname);
    const std::vector<CmdPSF_Residue>& list = seg.m_residues;
    size_t p = 0;
    while (p < list.size() && list[p].m_resid <= resid) ++p;
    CmdPSF_Residue around[4];
    if (p >= 2) around[0] = list[p - 2];
    if (p >= 1) around[1] = list[p - 1];
    if (p < list.size()) around[2] = list[p];
    if (p + 1 < list.size()) around[3] = list[p + 1];
    return addLinked_(segname, resid, icode, resname, ff, false, around);
}

CmdPSF_Residue CmdPSF_Editor::addLinked_(const CmdPSF_TypeName& segname, int resid, char icode,
                                         const CmdPSF_TypeName& resname, CdaZuro* ff, bool quiet,
                                         const CmdPSF_Residue* around)
{
    // the views are looked up now: the atoms may have moved since
    CmdPSF_Residue r[4];
    const int step[4] = {-2, -1, 1, 2};
    for (int k = 0; k < 4; ++k) {
        if (!around)
            r[k] = m_psf.GetResidue(segname, resid + step[k]);
        else if (!around[k].isEmpty())
            r[k] = m_psf.GetResidue(around[k].m_segname, around[k].m_resid, around[k].m_icode);
    }
    CmdPSF_TermIndex index;
    return addResidue_(segname, resid, icode, resname, present(&r[1]), present(&r[0]), present(&r[2]),
                       present(&r[3]), ff, &index, true, quiet);
}

// ================================================================ segments

// The placed atoms of a file's residue that the residue built from it does
// not name go aside, under the built residue's name, for the patches that
// add them.
void CmdPSF_Editor::keepSpareAtoms(const CmdPSF* tmpl, const CmdPSF_Residue& from, const CmdPSF_Residue& built)
{
    for (int k = 0; k < from.GetAtomCount(); ++k) {
        CmdPSF_Atom a = tmpl->m_atoms[(size_t)from.m_atoms[(unsigned)k]];
        if (!a.IsCrdInitiated() || m_psf.GetAtomIn(built, a.m_name) >= 0) continue;
        a.m_resname = built.m_resname;
        a.m_bondtable.clear();
        m_psf.m_spareatoms.push_back(a);
    }
}

bool CmdPSF_Editor::TakeSpareAtom(CmdPSF_Atom* atom)
{
    std::vector<CmdPSF_Atom>& spare = m_psf.m_spareatoms;
    for (size_t k = 0; k < spare.size(); ++k) {
        const CmdPSF_Atom& s = spare[k];
        if (!s.IsSameResidue(*atom) || !(s.m_name == atom->m_name)) continue;
        atom->m_crd = s.m_crd;
        atom->m_weight = s.m_weight;
        atom->m_bfactor = s.m_bfactor;
        spare.erase(spare.begin() + (long)k);
        return true;
    }
    return false;
}

// A bond of a sane structure, an MD frame or a model under strain, stays
// well within twice its length; a position beyond 2.5 times it belongs to
// another atom.  A pair without a bond parameter has 4 A (2.5 times a
// C-C bond, beyond any bond of the usual elements).
const double CmdPSF_Editor::STRAY_BOND_FACTOR = 2.5;
const double CmdPSF_Editor::STRAY_BOND_LIMIT = 4.0;

std::vector<int> CmdPSF_Editor::UnplaceStrayFileAtoms(const std::vector<int>& taken, const CdaZuro* ff, bool anchored,
                                                      const CmdString& what, const std::vector<CmdXYZCoord>* before,
                                                      const std::vector<char>* placed)
{
    const int n = m_psf.GetAtomCount();
    std::vector<char> asked((size_t)n, 0);
    for (int a : taken)
        if (a >= 0 && a < n && m_psf.m_atoms[(size_t)a].IsCrdInitiated()) asked[(size_t)a] = 1;
    // per atom asked: a partner with a position (1), one within reach (2)
    std::vector<char> seen((size_t)n, 0);
    auto typeOf = [&](const CmdPSF_Atom& x) { return x.m_itype >= 0 ? x.m_itype : ff->GetTypeAtom(x.m_typename); };
    for (const CmdPSF_Bond& b : m_psf.m_bonds) {
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n) continue;
        const CmdPSF_Atom &x = m_psf.m_atoms[(size_t)b.m_i], &y = m_psf.m_atoms[(size_t)b.m_j];
        if (!x.IsCrdInitiated() || !y.IsCrdInitiated() || (!asked[(size_t)b.m_i] && !asked[(size_t)b.m_j])) continue;
        double reach = STRAY_BOND_LIMIT;
        const int k = ff ? ff->GetTypeBond(typeOf(x), typeOf(y)) : -1;
        if (k >= 0) reach = STRAY_BOND_FACTOR * ff->m_bonds[(size_t)k].m_b0;
        const char got = x.m_crd.DistanceWithPoint(y.m_crd) <= reach ? 2 : 1;
        for (int a : {b.m_i, b.m_j})
            if (asked[(size_t)a]) seen[(size_t)a] = std::max(seen[(size_t)a], got);
    }
    std::vector<int> gone;
    bool lone = false;
    for (int a = 0; a < n; ++a) {
        if (!asked[(size_t)a] || seen[(size_t)a] == 2 || (seen[(size_t)a] == 0 && !anchored)) continue;
        lone = lone || seen[(size_t)a] == 0;
        gone.push_back(a);
    }
    if (gone.empty()) return gone;
    CmdString names;
    const size_t NAMED = 10;
    for (size_t k = 0; k < gone.size() && k < NAMED; ++k) {
        const CmdPSF_Atom& x = m_psf.m_atoms[(size_t)gone[k]];
        names += CmdString().format("%s%s %s %s %s", k ? ", " : "", x.m_segname.c_str(), x.GetResidText().c_str(),
                                    x.m_resname.c_str(), x.m_name.c_str());
    }
    int kept = 0;
    for (int a : gone) {
        CmdPSF_Atom& x = m_psf.m_atoms[(size_t)a];
        const bool had = before && placed && (size_t)a < before->size() && (size_t)a < placed->size() &&
                         (*placed)[(size_t)a];
        if (!had) {
            x.ResetCoordinates();
            continue;
        }
        const CmdXYZCoord& p = (*before)[(size_t)a];
        const double xyz[3] = {p.x, p.y, p.z};
        x.SetCrd(xyz);
        kept++;
    }
    CmdString after("build unknowncrd builds them");
    if (kept == (int)gone.size()) after = "they keep the positions they had";
    else if (kept > 0)
        after.format("%d of them keep the positions they had; build unknowncrd builds the others", kept);
    CsysUtility::logpfs("* %s: %d atoms do not take the positions the file gives atoms of their names, which lie more "
                        "than %.1f times a bond's length from every atom bonded to them that has a position%s (the "
                        "file's atoms of those names are other atoms): %s%s (%s)\n",
                        what.c_str(), (int)gone.size(), STRAY_BOND_FACTOR,
                        lone ? ", or no atom bonded to them has a position" : "", names.c_str(),
                        gone.size() > NAMED ? ", ..." : "", after.c_str());
    return gone;
}

bool CmdPSF_Editor::addSegment_(const CmdPSF* tmpl, CmdPSF_Segment* seg, CdaZuro* ff, CmdPSF_TermIndex* index)
{
    const int nres = seg->GetResidueCount(tmpl);
    CmdPSF_Residue last, beforeLast;
    for (int r = 0; r < nres; ++r) {
        const CmdPSF_Residue& tr = seg->m_residues[(size_t)r];
        // only the residues right before it in the chain are neighbours
        // (numbered one less, or inserted before it): a gap unlinks
        const CmdPSF_Residue* prev = (!last.isEmpty() && tr.Follows(last)) ? &last : nullptr;
        const CmdPSF_Residue* pp = (prev && !beforeLast.isEmpty() && last.Follows(beforeLast)) ? &beforeLast : nullptr;
        CmdPSF_Residue cur =
            addResidue_(seg->m_segname, tr.m_resid, tr.m_icode, tr.m_resname, prev, pp, nullptr, nullptr, ff, index);
        if (cur.isEmpty()) {
            CsysUtility::logpfs("** failed to add residue %s %s %s\n", seg->m_segname.c_str(),
                                tr.GetResidText().c_str(), tr.m_resname.c_str());
            return false;
        }
        cur.AssignCoordinates(tr, tmpl, &m_psf);
        keepSpareAtoms(tmpl, tr, cur);
        beforeLast = last;
        last = cur;
    }
    return nres > 0;
}

bool CmdPSF_Editor::AddSegment(const CmdPSF* tmpl, CmdPSF_Segment* seg, CdaZuro* ff)
{
    if (!tmpl || !seg) return false;
    CmdPSF_TermIndex index;
    return addSegment_(tmpl, seg, ff, &index);
}

// =========================================================== whole system

bool CmdPSF_Editor::Build(const CmdPSF* tmpl, CdaZuro* ff)
{
    if (!ff) {
        CsysUtility::logpfs("** no force field loaded\n");
        return false;
    }
    if (!tmpl) tmpl = &m_psf;
    std::vector<CmdPSF_Segment> segs;
    tmpl->GetSegments(&segs);
    // built aside: the template may be this system, and a failure keeps it whole
    CmdPSF built;
    // most templates match their residues atom for atom: one allocation
    built.m_atoms.reserve((size_t)tmpl->GetAtomCount() + (size_t)tmpl->GetAtomCount() / 8);
    CmdPSF_TermIndex index;
    // what an earlier build set aside stays aside
    built.m_spareatoms = tmpl->m_spareatoms;
    const size_t spare0 = built.m_spareatoms.size();
    for (const CmdPSF_Segment& s : segs)
        if (!residuesAreUnique(tmpl, s)) return false;
    for (CmdPSF_Segment& s : segs) {
        CsysUtility::logpf(" building segment %s\n", s.m_segname.c_str());
        const int first = built.GetAtomCount();
        if (!CmdPSF_Editor(built).addSegment_(tmpl, &s, ff, &index)) return false;
        checkChain(built, first, tmpl, s, ff);
    }
    const size_t spare = built.m_spareatoms.size() - spare0;
    if (spare > 0) {
        const CmdPSF_Atom& a = built.m_spareatoms[spare0];
        CsysUtility::logpf(" %d atoms of the file are in no residue template (the first: %s %s %s %s); a patch "
                           "that adds an atom of that name to its residue places it there\n",
                           (int)spare, a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(),
                           a.m_name.c_str());
    }
    // what the patches made of the residues, which their templates do not give
    if (!CmdPSF_Editor(built).reapplyPatches_(*tmpl, ff)) return false;
    m_psf = std::move(built);
    return true;
}
