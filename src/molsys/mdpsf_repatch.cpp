// CmdPSF_Editor: the patches of a system applied again to the system built
// anew from its residues (build msf).
//
// A rebuild from the templates gives every residue as its template has it;
// what patches made of the residues and of the links between them would be
// lost.  The system's record of its patches (CmdPSF::m_patches) says which
// were applied, in order; a system read from a PSF file holds none, and
// there the residues and links that the rebuild would change tell which
// patches their atoms carry (as a mutation tells them, mdpsf_mutate.cpp).
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_links.h"

namespace {

using psflinks::Upper;

// An atom by segment, residue number, insertion code and name (capitals).
using AtomKey = std::tuple<std::string, int, char, std::string>;

AtomKey keyOf(const CmdPSF_Atom& a) { return AtomKey(Upper(a.m_segname), a.m_resid, a.m_icode, Upper(a.m_name)); }

// A residue by segment, residue number and insertion code.
using ResidueKey = std::tuple<std::string, int, char>;

ResidueKey residueOf(const CmdPSF_Atom& a) { return ResidueKey(Upper(a.m_segname), a.m_resid, a.m_icode); }

std::map<AtomKey, int> atomsByKey(const CmdPSF& psf)
{
    std::map<AtomKey, int> out;
    for (int k = 0; k < psf.GetAtomCount(); ++k) out.emplace(keyOf(psf.m_atoms[(size_t)k]), k);
    return out;
}

// " NAME (SEG 5)" or " NAME (SEG 2, SEG 16)" for the log
CmdString patchPlace(const CmdPSF_TypeName& patch, const CmdPSF_Residue& a, const CmdPSF_Residue* b)
{
    CmdString s;
    s.format(" %s (%s %s", patch.c_str(), a.m_segname.c_str(), a.GetResidText().c_str());
    if (b) s += CmdString().format(", %s %s", b->m_segname.c_str(), b->GetResidText().c_str());
    s += ")";
    return s;
}

// A link of segment seg in `was` that runs against the residue numbers
// (the O3' of residue 16 bonded to the P of 15): the rebuild links residues
// in ascending number, so a chain's end patches meet residues linked on
// that side.  The "** " line that says so, empty for a chain along them.
CmdString againstNumbers(const CmdPSF& was, CdaZuro* ff, const CmdPSF_TypeName& seg)
{
    for (const CmdPSF_Bond& b : was.m_bonds) {
        const CmdPSF_Atom &p = was.m_atoms[(size_t)b.m_i], &q = was.m_atoms[(size_t)b.m_j];
        if (!(p.m_segname == seg) || !(q.m_segname == seg) || !psflinks::ChainLink(ff, p, q)) continue;
        // the atom that links its residue to the next one comes first
        const CmdFFTopRes* tp = ff->GetResidue(p.m_resname);
        const bool pFirst = tp && psflinks::LinkAtoms(tp, true).count(Upper(p.m_name));
        const CmdPSF_Atom &up = pFirst ? p : q, &down = pFirst ? q : p;
        if (std::make_pair(up.m_resid, up.m_icode) < std::make_pair(down.m_resid, down.m_icode)) continue;
        return CmdString().format(
            "** segment %s is linked against its numbering: atom %s of residue %s %s %s is bonded to atom %s of "
            "residue %s %s %s, which its chain takes as the next residue, and a build links residues in ascending "
            "number; renumber the segment along its links (atom resid) and build again\n",
            seg.c_str(), up.m_name.c_str(), seg.c_str(), up.GetResidText().c_str(), up.m_resname.c_str(),
            down.m_name.c_str(), seg.c_str(), down.GetResidText().c_str(), down.m_resname.c_str());
    }
    return CmdString();
}

// A patch that does not apply to the system built anew: false, with the
// lines that say so.
bool refused(const CmdString& place, const char* how, const CmdPSF& was, CdaZuro* ff, const CmdPSF_TypeName& seg)
{
    CsysUtility::logpfs("** patch%s, which %s, does not apply to it built anew; nothing was built\n", place.c_str(),
                        how);
    const CmdString against = againstNumbers(was, ff, seg);
    if (against.isNotEmpty()) CsysUtility::logpfs("%s", against.c_str());
    return false;
}

}  // namespace

bool CmdPSF_Editor::reapplyPatches_(const CmdPSF& was, CdaZuro* ff)
{
    if (!ff) return true;
    CmdString byRecord;
    for (const tpatch_record_& rec : was.m_patches) {
        if (!psflinks::RecordHolds(was, rec)) continue;
        const CmdPSF_Residue a = was.GetResidue(rec.res[0].seg, rec.res[0].resid, rec.res[0].icode);
        const CmdPSF_Residue b = rec.two ? was.GetResidue(rec.res[1].seg, rec.res[1].resid, rec.res[1].icode)
                                         : CmdPSF_Residue();
        const bool ok = rec.two ? PatchResidue(a.m_segname, a.m_resid, b.m_segname, b.m_resid, rec.patch, ff)
                                : PatchResidue(a.m_segname, a.m_resid, rec.patch, ff, a.m_icode);
        if (!ok) {
            return refused(patchPlace(rec.patch, a, rec.two ? &b : nullptr), "the system's record holds", was, ff,
                           a.m_segname);
        }
        byRecord += patchPlace(rec.patch, a, rec.two ? &b : nullptr);
    }
    if (byRecord.isNotEmpty())
        CsysUtility::logpf(" patches applied again, as the system's record holds them:%s\n", byRecord.c_str());
    // atoms read without bonds (a coordinate file) carry no patches
    if (was.m_bonds.empty()) return true;

    // residues that would lose atoms they have, or gain atoms they lack:
    // the patches their atoms show, but for those of the record
    CmdString shown;
    std::map<AtomKey, int> now = atomsByKey(m_psf);
    std::map<ResidueKey, int> sizes;  // this system's residues, by their atom counts
    for (const CmdPSF_Atom& a : m_psf.m_atoms) sizes[residueOf(a)]++;
    std::vector<CmdPSF_Segment> segs;
    was.GetSegments(&segs);
    // a residue whose atoms have other types than built anew: a patch that
    // only retypes them (of the residue, or of one next to it: +P)
    auto retyped = [&](const CmdPSF_Residue& r) {
        for (int k = 0; k < r.GetAtomCount(); ++k) {
            const CmdPSF_Atom& a = was.m_atoms[(size_t)r.m_atoms[(unsigned)k]];
            const auto f = now.find(keyOf(a));
            if (f != now.end() && !(m_psf.m_atoms[(size_t)f->second].m_typename == a.m_typename)) return true;
        }
        return false;
    };
    for (const CmdPSF_Segment& seg : segs)
        for (size_t q = 0; q < seg.m_residues.size(); ++q) {
            const CmdPSF_Residue& r = seg.m_residues[q];
            const auto size = sizes.find(residueOf(was.m_atoms[(size_t)r.m_atoms[0u]]));
            bool differs = size == sizes.end() || size->second != r.GetAtomCount();
            for (int k = 0; k < r.GetAtomCount() && !differs; ++k)
                differs = !now.count(keyOf(was.m_atoms[(size_t)r.m_atoms[(unsigned)k]]));
            differs = differs || retyped(r) || (q > 0 && retyped(seg.m_residues[q - 1])) ||
                      (q + 1 < seg.m_residues.size() && retyped(seg.m_residues[q + 1]));
            const CmdFFTopRes* t = ff->GetResidue(r.m_resname);
            if (!differs || !t) continue;
            const Carried c = CarriedBy(was, r, t, ff);
            std::vector<const CmdFFTopRes*> apply;
            for (const CmdFFTopRes* x : {c.ends[0], c.ends[1]})
                if (x) apply.push_back(x);
            apply.insert(apply.end(), c.others.begin(), c.others.end());
            for (const CmdFFTopRes* x : apply) {
                bool recorded = false;
                for (const tpatch_record_& rec : was.m_patches)
                    recorded = recorded || (!rec.two && rec.patch == x->m_name && psflinks::RecordNames(rec, 0, r));
                if (recorded) continue;
                if (!PatchResidue(r.m_segname, r.m_resid, x->m_name, ff, r.m_icode)) {
                    return refused(patchPlace(x->m_name, r, nullptr), "the atoms of the system show", was, ff,
                                   r.m_segname);
                }
                shown += patchPlace(x->m_name, r, nullptr);
            }
        }

    // bonds between residues that the rebuilt system lacks: a patch's link
    // (a disulfide) or the user's bond
    now = atomsByKey(m_psf);
    std::set<std::pair<int, int>> bonds;
    for (const CmdPSF_Bond& b : m_psf.m_bonds) bonds.insert(std::minmax(b.m_i, b.m_j));
    CmdString userBonds;
    // a link of the kind the templates make between residues (a C to an
    // N) is the rebuild's to make: by the residues' numbers now
    for (const CmdPSF_Bond& b : was.m_bonds) {
        const CmdPSF_Atom &p = was.m_atoms[(size_t)b.m_i], &q = was.m_atoms[(size_t)b.m_j];
        if (p.IsSameResidue(q) || psflinks::ChainLink(ff, p, q)) continue;
        const auto i = now.find(keyOf(p)), j = now.find(keyOf(q));
        if (i == now.end() || j == now.end() || bonds.count(std::minmax(i->second, j->second))) continue;
        const CmdPSF_Residue rp = was.GetResidue(b.m_i), rq = was.GetResidue(b.m_j);
        char side = 0;
        const std::vector<const CmdFFTopRes*> fit =
            psflinks::LinkPatchesShown(was, ff, rp, p.m_name, rq, q.m_name, &side);
        const CmdPSF_Residue& r1 = side == '1' ? rp : rq;
        const CmdPSF_Residue& r2 = side == '1' ? rq : rp;
        if (!fit.empty() && !r1.m_icode && !r2.m_icode &&
            PatchResidue(r1.m_segname, r1.m_resid, r2.m_segname, r2.m_resid, fit[0]->m_name, ff)) {
            // of several that fit, the one applied is a guess: no record of it
            if (fit.size() > 1) m_psf.m_patches.pop_back();
            shown += patchPlace(fit[0]->m_name, r1, &r2);
        } else {
            AddBond(i->second, j->second, true);
            userBonds += CmdString().format(" %s %s %s-%s %s %s", p.m_segname.c_str(), p.GetResidText().c_str(),
                                            p.m_name.c_str(), q.m_segname.c_str(), q.GetResidText().c_str(),
                                            q.m_name.c_str());
        }
        now = atomsByKey(m_psf);
        bonds.clear();
        for (const CmdPSF_Bond& c : m_psf.m_bonds) bonds.insert(std::minmax(c.m_i, c.m_j));
    }
    if (shown.isNotEmpty())
        CsysUtility::logpf(" patches applied again, as the atoms of the system show them (it holds no record of "
                           "them):%s\n",
                           shown.c_str());
    if (userBonds.isNotEmpty())
        CsysUtility::logpf(" bonds between residues that no patch made, made again:%s\n", userBonds.c_str());

    // what is still missing the rebuild would lose
    now = atomsByKey(m_psf);
    const int NAMED = 10;
    int lost = 0;
    CmdString names;
    for (const CmdPSF_Atom& a : was.m_atoms) {
        if (now.count(keyOf(a))) continue;
        if (lost++ < NAMED)
            names += CmdString().format("%s%s %s %s %s", lost > 1 ? ", " : "", a.m_segname.c_str(),
                                        a.GetResidText().c_str(), a.m_resname.c_str(), a.m_name.c_str());
    }
    if (lost == 0) return true;
    CsysUtility::logpfs("** %d atoms of the system are in no residue template and in no patch its record holds or "
                        "its atoms show: %s%s; nothing was built (patch the residues again after a build from "
                        "their atoms alone: loadmsf of their coordinates with build)\n",
                        lost, names.c_str(), lost > NAMED ? ", ..." : "");
    return false;
}
