// CmdPSF_Editor: patch templates applied to one or two residues.
//
// A patch works on the residues as they stand: it retypes and recharges the
// atoms it names, deletes atoms (with every term touching them) and bonds
// (with the terms built on them), inserts its new atoms right after the last
// atom of their residue, then adds bonds (with the angles and dihedrals they
// generate), angles, dihedrals, impropers and cross terms.  Deleting and
// inserting renumber the system, so the residues are located again by
// segment name and residue number after every such change.  A term that is
// already present is reported and not added twice.  A patch whose atoms are
// not all there (or that would add an atom to a residue without bonding it
// there, or give an atom more bonds than its type takes) changes nothing.
// A patch applied is recorded in the system (CmdPSF::m_patches), by name
// and residues, for the edits and builds that apply it again.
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

// The residues a patch works on and the rules by which its names resolve:
// one residue (plain names; '-' for the residue before it in its chain, '+'
// for the one after it, as in a residue's own terms: the cross term of an
// acetyl cap reaches the next residue's N) or two (names with '1' and '2').
// The residues before and after are those it is linked to, whatever their
// numbers.
struct PatchSite {
    CmdPSF* psf = nullptr;
    CdaZuro* ff = nullptr;
    bool two = false;
    CmdPSF_TypeName seg1, seg2;
    int res1 = 0, res2 = 0;
    char code1 = 0;                   // insertion code of the (first) residue
    char code2 = 0;                   // and of the second
    const CmdFFTopRes* t1 = nullptr;  // template of the (first) residue
    const CmdFFTopRes* t2 = nullptr;
    CmdPSF_TypeName patch;            // the patch's name
    // current views
    CmdPSF_Residue r1, r2, prev, next;
    mutable int missing = 0;          // names reported as not found
    int fromFile = 0;                 // new atoms placed where the file had them
    // those atoms: (1 in the second residue, 0 in the first, name)
    std::vector<std::pair<int, CmdPSF_TypeName>> taken;

    void Locate()
    {
        r1 = psf->GetResidue(seg1, res1, code1);
        if (two) {
            r2 = psf->GetResidue(seg2, res2, code2);
            return;
        }
        psflinks::LinkedNeighbours(*psf, ff, r1, &prev, &next);
    }
    // the residue's ID as messages give it
    CmdString Id1() const { return CmdPSF_Atom::ResidText(res1, code1); }
    CmdString Id2() const { return CmdPSF_Atom::ResidText(res2, code2); }
    // an atom of the patch's terms
    int Resolve(const CmdPSF_TypeName& name) const
    {
        if (two) return psf->GetAtomIn(&r1, &r2, name);
        return psf->GetAtomIn(&r1, prev.isEmpty() ? nullptr : &prev, next.isEmpty() ? nullptr : &next, name);
    }
    // a patch atom, a deleted atom or an atom of a deleted bond: the
    // one-residue form looks the name up unchanged in its residue
    int Own(const CmdPSF_TypeName& name) const
    {
        return two ? psf->GetAtomIn(&r1, &r2, name) : psf->GetAtomIn(r1, name);
    }
    // Resolves n term names; each unresolved one is logged in order.
    bool ResolveTerm(const CmdPSF_TypeName* names, int n, int* out) const
    {
        bool all = true;
        for (int k = 0; k < n; ++k) {
            out[k] = Resolve(names[k]);
            if (out[k] >= 0) continue;
            all = false;
            missing++;
            LogMissing(names[k]);
        }
        return all;
    }
    // the line for a term name that resolved to no atom, naming the residue
    // it belongs to: '1' and '2' (two residues), '-' the residue before, '+'
    // the one after, a plain name the residue itself
    void LogMissing(const CmdPSF_TypeName& name) const
    {
        const bool marked = two ? name.isFirst() || name.isSecond() : name.isLead() || name.isNext();
        const CmdPSF_TypeName atom = marked ? name.GetName() : name;
        if (two && name.isSecond())
            CmdPSF_Editor::LogMissingAtom(atom, seg2, res2, &r2, name, patch);
        else if (!two && name.isLead())
            CmdPSF_Editor::LogMissingAtom(atom, seg1, res1 - 1, &prev, name, patch);
        else if (!two && name.isNext())
            CmdPSF_Editor::LogMissingAtom(atom, seg1, res1 + 1, &next, name, patch);
        else
            CmdPSF_Editor::LogMissingAtom(atom, seg1, res1, &r1, name, patch);
    }
    // "* name name ... is already present in residue seg resid resname: ...",
    // a note: the patch goes on
    void Present(const char* kind, const CmdPSF_TypeName* names, int n) const
    {
        CmdString list;
        for (int k = 0; k < n; ++k) {
            list += names[k].c_str();
            list += " ";
        }
        CsysUtility::logpf("* %s %sis already present in residue %s %s %s: not added again\n", kind, list.c_str(),
                           seg1.c_str(), Id1().c_str(), r1.m_resname.c_str());
    }
};

// Step one: the patch atoms found in the residues are retyped (when their
// type differs) and recharged; the others are returned for insertion.  An
// atom a one-residue patch names with '-' or '+' is an atom of the residue
// before or after it (the phosphorus after a deoxy sugar), retyped there;
// one that is not there is missing.
std::vector<const CmdFFTopAtom*> retypeAtoms(PatchSite& site, const CmdFFTopRes* x, const CdaZuro* ff)
{
    std::vector<const CmdFFTopAtom*> fresh;
    for (const CmdFFTopAtom& pa : x->m_atoms) {
        const bool neighbour = !site.two && psflinks::Marked(pa.m_name);
        const int k = neighbour ? site.Resolve(pa.m_name) : site.Own(pa.m_name);
        if (k < 0 && neighbour) {
            site.missing++;
            site.LogMissing(pa.m_name);
            continue;
        }
        if (k < 0) {
            fresh.push_back(&pa);
            continue;
        }
        CmdPSF_Editor::TakeType(&site.psf->m_atoms[(size_t)k], pa.m_type, pa.m_charge, ff);
    }
    return fresh;
}

// An atom that a residue lacks is added to it only when the patch bonds it
// into that residue, directly or through other atoms it adds there.  One
// that the patch bonds only to another residue (2SG of a disulfide laid on
// a lysine) or to nothing (the CG, OD1 and OD2 of ASPP laid on an alanine)
// is an atom the patch was written to modify: the residue is of another
// kind, and the atom is reported missing.  A two-residue patch names each
// atom for one of its residues ('1' or '2'); names with neither prefix
// resolve in no residue and are left to the terms that name them.  A
// one-residue patch names its residue's atoms plainly.
void checkNewAtoms(PatchSite& site, const CmdFFTopRes* x, const std::vector<const CmdFFTopAtom*>& fresh)
{
    const bool two = site.two;
    auto side = [two](const CmdPSF_TypeName& n) {
        if (!two) return n.isLead() || n.isNext() ? 0 : 1;
        return n.isFirst() ? 1 : n.isSecond() ? 2 : 0;
    };
    std::vector<bool> held(fresh.size(), false);
    for (size_t f = 0; f < fresh.size(); ++f) held[f] = side(fresh[f]->m_name) == 0;
    // an atom of the same residue that is there, or one already held
    auto inResidue = [&](const CmdPSF_TypeName& n, int s) {
        if (side(n) != s) return false;
        if (site.Own(n) >= 0) return true;
        for (size_t f = 0; f < fresh.size(); ++f)
            if (held[f] && fresh[f]->m_name == n) return true;
        return false;
    };
    const std::vector<CmdPSF_TypeName>& b = x->m_bonds;
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t f = 0; f < fresh.size(); ++f) {
            if (held[f]) continue;
            const CmdPSF_TypeName& n = fresh[f]->m_name;
            const int s = side(n);
            for (size_t k = 0; k + 1 < b.size() && !held[f]; k += 2)
                held[f] = (b[k] == n && inResidue(b[k + 1], s)) || (b[k + 1] == n && inResidue(b[k], s));
            grew = grew || held[f];
        }
    }
    for (size_t f = 0; f < fresh.size(); ++f) {
        if (held[f]) continue;
        site.missing++;
        const bool first = !two || fresh[f]->m_name.isFirst();
        CsysUtility::logpfs("** no atom %s found in residue %s %s %s\n", fresh[f]->m_name.c_str(),
                            first ? site.seg1.c_str() : site.seg2.c_str(), (first ? site.Id1() : site.Id2()).c_str(),
                            (first ? site.r1 : site.r2).m_resname.c_str());
    }
}

// The atoms the patch deletes, all at once; names not found are reported.
void deleteAtoms(PatchSite& site, const CmdFFTopRes* x)
{
    std::vector<int> gone;
    for (const CmdPSF_TypeName& n : x->m_delatoms) {
        const int k = site.Own(n);
        if (k >= 0) {
            gone.push_back(k);
            continue;
        }
        site.missing++;
        const bool inFirst = !site.two || n.isFirst();
        const CmdPSF_Residue& r = inFirst ? site.r1 : site.r2;
        CsysUtility::logpfs("** no atom %s found in residue %s %s %s\n", n.c_str(),
                            inFirst ? site.seg1.c_str() : site.seg2.c_str(),
                            (inFirst ? site.Id1() : site.Id2()).c_str(), r.m_resname.c_str());
    }
    if (!gone.empty()) CmdPSF_Editor(*site.psf).DeleteAtoms(gone, false);
}

// The residues after the deletion; false when one of them is gone.
bool relocate(PatchSite& site)
{
    site.Locate();
    if (site.r1.isEmpty()) {
        CsysUtility::logpfs("** failed to locate residue %s %s\n", site.seg1.c_str(), site.Id1().c_str());
        return false;
    }
    if (site.two && site.r2.isEmpty()) {
        CsysUtility::logpfs("** failed to locate residue %s %s\n", site.seg2.c_str(), site.Id2().c_str());
        return false;
    }
    return true;
}

// The patch atoms not found in the residues go right after their residue's
// last atom: a name with '2' into the second residue, every other into the
// (first) residue, without its '1' or '2'.  The residues are located again
// after each insertion, so one inserted before the other is seen shifted.
void insertAtoms(PatchSite& site, const std::vector<const CmdFFTopAtom*>& fresh, const CdaZuro* ff)
{
    for (int part = 0; part < (site.two ? 2 : 1); ++part) {
        std::vector<CmdPSF_Atom> atoms;
        for (const CmdFFTopAtom* pa : fresh) {
            const bool second = site.two && pa->m_name.isSecond();
            if (second != (part == 1)) continue;
            CmdPSF_TypeName name = pa->m_name;
            if (site.two && (name.isFirst() || name.isSecond())) name.RemoveFirstChar();
            atoms.push_back(CmdPSF_Editor::NewTemplateAtom(
                part == 1 ? site.seg2 : site.seg1, part == 1 ? site.res2 : site.res1,
                part == 1 ? site.t2->m_name : site.t1->m_name, name, pa->m_type, pa->m_charge, ff));
            atoms.back().m_icode = part == 1 ? site.code2 : site.code1;
            // an atom of the file the residue's template did not name
            if (CmdPSF_Editor(*site.psf).TakeSpareAtom(&atoms.back())) {
                site.fromFile++;
                site.taken.push_back({part, name});
            }
        }
        if (atoms.empty()) continue;
        const CmdPSF_Residue& r = part == 1 ? site.r2 : site.r1;
        CmdPSF_Editor(*site.psf).InserAtoms(atoms, r.GetLastAtomIndex() + 1);
        site.Locate();
    }
}

void deleteBonds(PatchSite& site, const CmdFFTopRes* x)
{
    const std::vector<CmdPSF_TypeName>& n = x->m_delbonds;
    for (size_t k = 0; k + 1 < n.size(); k += 2) {
        const int a = site.Own(n[k]), b = site.Own(n[k + 1]);
        if (a < 0 || b < 0) {
            site.missing++;
            CsysUtility::logpfs("** failed to locate bond %s %s in residue %s\n", n[k].c_str(), n[k + 1].c_str(),
                                site.t1->m_name.c_str());
            continue;
        }
        CmdPSF_Editor(*site.psf).DeleteBond(a, b, true, true, true, true, true, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
}

void addBonds(PatchSite& site, const CmdFFTopRes* x)
{
    CmdPSF* psf = site.psf;
    const std::vector<CmdPSF_TypeName>& n = x->m_bonds;
    int a[2];
    for (size_t k = 0; k + 1 < n.size(); k += 2) {
        if (!site.ResolveTerm(&n[k], 2, a)) continue;
        if (psf->isBondExist(a[0], a[1]))
            site.Present("bond", &n[k], 2);
        else
            CmdPSF_Editor(*psf).AddBond(a[0], a[1], true);
    }
}

void addAngles(PatchSite& site, const CmdFFTopRes* x)
{
    CmdPSF* psf = site.psf;
    const std::vector<CmdPSF_TypeName>& n = x->m_angls;
    int a[3];
    for (size_t k = 0; k + 2 < n.size(); k += 3) {
        if (!site.ResolveTerm(&n[k], 3, a)) continue;
        if (psf->isAngleExist(a[0], a[1], a[2])) {
            site.Present("angle", &n[k], 3);
            continue;
        }
        psf->m_angls.push_back(CmdPSF_Angl(a));
        CmdPSF_Editor(*psf).BuildDihedralsForAngles(psf->GetAnglCount() - 1, psf->GetAnglCount(), false);
    }
}

void addFourAtomTerms(PatchSite& site, const CmdFFTopRes* x)
{
    CmdPSF* psf = site.psf;
    int a[4];
    for (size_t k = 0; k + 3 < x->m_dihes.size(); k += 4) {
        if (!site.ResolveTerm(&x->m_dihes[k], 4, a)) continue;
        if (psf->isDihedralExist(a[0], a[1], a[2], a[3]))
            site.Present("dihedral", &x->m_dihes[k], 4);
        else
            psf->m_dihes.push_back(CmdPSF_Dihe(a));
    }
    for (size_t k = 0; k + 3 < x->m_imprs.size(); k += 4) {
        if (!site.ResolveTerm(&x->m_imprs[k], 4, a)) continue;
        if (psf->isImproperExist(a[0], a[1], a[2], a[3]))
            site.Present("improper", &x->m_imprs[k], 4);
        else
            psf->m_imprs.push_back(CmdPSF_Impr(a));
    }
}

// cross terms whose names all resolve, silently, each once
void addCrossTerms(PatchSite& site, const CmdFFTopRes* x)
{
    CmdPSF* psf = site.psf;
    int a[8];
    for (size_t k = 0; k + 7 < x->m_cmaps.size(); k += 8) {
        bool all = true;
        for (int t = 0; t < 8 && all; ++t) all = (a[t] = site.Resolve(x->m_cmaps[k + (size_t)t])) >= 0;
        if (!all) continue;
        bool present = false;
        for (const CmdPSF_Cmap& c : psf->m_cmaps) {
            bool same = true;
            for (int t = 0; t < 8 && same; ++t) same = c.m_atoms[t] == a[t];
            if ((present = same)) break;
        }
        if (!present) psf->m_cmaps.push_back(CmdPSF_Cmap(a));
    }
}

// The site of a one-residue patch record, located; r1 empty when its
// residue is gone or holds another kind now.
PatchSite recordSite(CmdPSF* psf, CdaZuro* ff, const tpatch_record_& rec)
{
    PatchSite site;
    site.psf = psf;
    site.ff = ff;
    site.seg1 = rec.res[0].seg;
    site.res1 = rec.res[0].resid;
    site.code1 = rec.res[0].icode;
    site.patch = rec.patch;
    site.Locate();
    if (!psflinks::RecordNames(rec, 0, site.r1)) site.r1 = CmdPSF_Residue();
    return site;
}

// All or nothing: a patch that names an atom the residues lack (applied to
// residues of another kind, or twice) would build a wrong structure, so the
// system is put back as it was.
bool applyPatch(PatchSite& site, const CmdFFTopRes* x, const CdaZuro* ff, const CmdPSF_TypeName& patch)
{
    site.patch = patch;
    CmdPSF before(*site.psf);
    const std::vector<const CmdFFTopAtom*> fresh = retypeAtoms(site, x, ff);
    checkNewAtoms(site, x, fresh);
    deleteAtoms(site, x);
    bool ok = relocate(site);
    if (ok) {
        insertAtoms(site, fresh, ff);
        deleteBonds(site, x);
        addBonds(site, x);
        addAngles(site, x);
        addFourAtomTerms(site, x);
        addCrossTerms(site, x);
    }
    if (ok && site.missing == 0) {
        // every atom of the residues that gained a bond takes no more than its type does
        std::vector<int> touched;
        for (const CmdPSF_Residue* r : {&site.r1, &site.r2})
            for (int k = 0; k < r->GetAtomCount(); ++k) touched.push_back(r->m_atoms[(unsigned)k]);
        CmdString what;
        what.format("patch %s not applied to residue %s %s %s", patch.c_str(), site.seg1.c_str(), site.Id1().c_str(),
                    site.r1.m_resname.c_str());
        if (psflinks::ReportOverBonded(*site.psf, before, site.ff, touched, what.c_str()) > 0) ok = false;
    }
    if (ok && site.missing > 0) {
        CsysUtility::logpfs(
            "** patch %s not applied to residue %s %s%s: %d of the atoms it names are missing\n", patch.c_str(),
            site.seg1.c_str(), site.Id1().c_str(),
            site.two ? CmdString().format(" and %s %s", site.seg2.c_str(), site.Id2().c_str()).c_str() : "",
            site.missing);
        ok = false;
    }
    if (!ok) {
        *site.psf = std::move(before);
        return false;
    }
    if (site.fromFile > 0) {
        // a file's atom of the name may be another atom (the HT1 of an NH3
        // for the HT1 of CT3's methyl): one nothing placed vouches for goes
        std::vector<int> taken;
        for (const auto& t : site.taken) taken.push_back(site.psf->GetAtomIn(t.first ? site.r2 : site.r1, t.second));
        CmdString what;
        what.format("patch %s on residue %s %s %s", patch.c_str(), site.seg1.c_str(), site.Id1().c_str(),
                    site.r1.m_resname.c_str());
        site.fromFile -= (int)CmdPSF_Editor(*site.psf).UnplaceStrayFileAtoms(taken, site.ff, true, what).size();
    }
    if (site.fromFile > 0)
        CsysUtility::logpf(" %d atoms added by patch %s take the positions the file gave them\n", site.fromFile,
                           patch.c_str());
    // kept for building the atoms it added from its internal coordinates
    tpatch_record_ rec;
    rec.patch = x->m_name;
    rec.two = site.two;
    rec.res[0] = tresidue_id_{site.seg1, site.res1, site.code1};
    rec.resname[0] = site.r1.m_resname;
    rec.res[1] = tresidue_id_{site.seg2, site.res2, site.code2};
    if (site.two) rec.resname[1] = site.r2.m_resname;
    site.psf->m_patches.push_back(rec);
    // a cross term of a patch applied before may need this one's atoms (the
    // map of the cap ACED names the NT of CT3)
    int maps = 0;
    for (const CmdPSF_Residue* r : {&site.r1, &site.r2})
        if (!r->isEmpty()) maps += CmdPSF_Editor(*site.psf).AddRecordedCrossTerms(*r, site.ff);
    if (maps > 0) CsysUtility::logpf(" %d cross terms of the patches added once both were applied\n", maps);
    return true;
}

const CmdFFTopRes* templateOf(CdaZuro* ff, const CmdPSF_TypeName& name, bool patch)
{
    const CmdFFTopRes* t = patch ? ff->GetPResidue(name) : ff->GetResidue(name);
    if (!t) CsysUtility::logpfs("** failed to locate residue type %s in force field\n", name.c_str());
    return t;
}

// the site of a patch of one residue, not located yet
PatchSite oneResidue(CmdPSF* psf, CdaZuro* ff, const CmdPSF_TypeName& segname, int resid, char icode)
{
    PatchSite site;
    site.psf = psf;
    site.ff = ff;
    site.seg1 = segname;
    site.res1 = resid;
    site.code1 = icode;
    return site;
}

bool haveForceField(const CdaZuro* ff)
{
    if (ff) return true;
    CsysUtility::logpfs("** no force field loaded\n");
    return false;
}

}  // namespace

void CmdPSF_Editor::TakeType(CmdPSF_Atom* a, const CmdPSF_TypeName& type, double charge, const CdaZuro* ff)
{
    if (!(a->m_typename == type)) {
        a->m_typename = type;
        // a type the force field lacks: no mass and no index; BuildPara reports it
        const double mass = ff->GetTypeAtomMass(type);
        a->m_mass = mass < 0.0 ? 0.0 : mass;
        a->m_itype = ff->GetTypeAtom(type);
    }
    a->m_charge = charge;
}

CmdPSF_Atom CmdPSF_Editor::NewTemplateAtom(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& resname,
                                           const CmdPSF_TypeName& name, const CmdPSF_TypeName& type, double charge,
                                           const CdaZuro* ff)
{
    CmdPSF_Atom a;
    a.m_segname = segname;
    a.m_resid = resid;
    a.m_resname = resname;
    a.m_name = name;
    a.m_typename = type;
    a.m_charge = charge;
    // a type the force field lacks: no mass and no index; BuildPara reports it
    const double mass = ff->GetTypeAtomMass(type);
    a.m_mass = mass < 0.0 ? 0.0 : mass;
    a.m_itype = ff->GetTypeAtom(type);
    return a;
}

bool CmdPSF_Editor::PatchResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& patch, CdaZuro* ff,
                                 char icode)
{
    if (!haveForceField(ff)) return false;
    PatchSite site = oneResidue(&m_psf, ff, segname, resid, icode);
    if (!relocate(site)) return false;
    if (!(site.t1 = templateOf(ff, site.r1.m_resname, false))) return false;
    const CmdFFTopRes* x = templateOf(ff, patch, true);
    return x && fitsChainEnds_(site.r1, site.t1, x) && applyPatch(site, x, ff, patch);
}

bool CmdPSF_Editor::PatchResidue(const CmdPSF_TypeName& seg1, int res1, const CmdPSF_TypeName& seg2, int res2,
                                 const CmdPSF_TypeName& patch, CdaZuro* ff, char icode1, char icode2)
{
    if (!haveForceField(ff)) return false;
    PatchSite site = oneResidue(&m_psf, ff, seg1, res1, icode1);
    site.two = true;
    site.seg2 = seg2;
    site.res2 = res2;
    site.code2 = icode2;
    if (!relocate(site)) return false;
    if (!(site.t1 = templateOf(ff, site.r1.m_resname, false))) return false;
    if (!(site.t2 = templateOf(ff, site.r2.m_resname, false))) return false;
    const CmdFFTopRes* x = templateOf(ff, patch, true);
    return x && applyPatch(site, x, ff, patch);
}

bool CmdPSF_Editor::CarriesPatch(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& patch, CdaZuro* ff,
                                 char icode) const
{
    if (!ff) return false;
    const CmdPSF_Residue r = m_psf.GetResidue(segname, resid, icode);
    return psflinks::CarriesPatch(m_psf, r, ff->GetResidue(r.m_resname), ff->GetPResidue(patch));
}

int CmdPSF_Editor::AddRecordedCrossTerms(const CmdPSF_Residue& r, CdaZuro* ff)
{
    if (!ff || r.isEmpty() || m_psf.m_patches.empty()) return 0;
    CmdPSF_Residue prev, next;
    psflinks::LinkedNeighbours(m_psf, ff, r, &prev, &next);
    const int before = m_psf.GetCmapCount();
    for (const tpatch_record_& rec : m_psf.m_patches) {
        if (rec.two) continue;
        const CmdPSF_Residue* on = nullptr;
        for (const CmdPSF_Residue* v : {&r, (const CmdPSF_Residue*)&prev, (const CmdPSF_Residue*)&next})
            if (psflinks::RecordNames(rec, 0, *v)) on = v;
        const CmdFFTopRes* x = on ? ff->GetPResidue(rec.patch) : nullptr;
        if (!x || x->m_cmaps.empty()) continue;
        PatchSite site = recordSite(&m_psf, ff, rec);
        if (!site.r1.isEmpty()) addCrossTerms(site, x);
    }
    return m_psf.GetCmapCount() - before;
}
