// Residue and segment editing with the force field's templates.
//
//   residue add|append|insert residue="SEG 5" newresn=ALA
//   residue mutate residue="SEG 5" newresn=TYR
//   residue patch residue="SEG 3" presn=ASPP
//   residue patch residue="SEG 2" residue2="SEG 9" presn=DISU
//   segment patch segn=SEG first=NTER last=CTER
//
// Every check runs before the edit it guards; the edit's own result is the
// command's result.  After an edit an engine built earlier is stale.
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"

namespace {

// A residue designation "SEGN RESID": the residue ID as selections read
// it (res SEGN 14A), a number with the insertion code joined to it.
struct tresidue_ref_ {
    bool given = false;
    CmdPSF_TypeName seg;
    int resid = 0;
    char icode = 0;
    CmdString Id() const { return CmdPSF_Atom::ResidText(resid, icode); }
};

// An empty text leaves the designation unset.  Anything but a segment name
// and a residue ID fails with the message naming the word at fault: a word
// after the ID would otherwise be dropped and another residue edited (an
// insertion code written apart, "PROA 1 H", or a second number).
bool parseResidueRef(const CmdString& text, const char* key, tresidue_ref_* ref)
{
    if (text.isEmpty()) return true;
    std::vector<CmdString> w;
    text.splitIntoArgs(&w);
    const char* form = "\"<segment> <residue number>\", an insertion code joined to the number (\"PROA 14A\")";
    if (w.size() < 2) {
        CsysUtility::logpfs("** bad %s expression \"%s\": it takes %s\n", key, text.c_str(), form);
        return false;
    }
    if (!CmdPSF_Atom::ParseResidText(w[1].c_str(), &ref->resid, &ref->icode)) {
        CsysUtility::logpfs("** bad %s expression \"%s\": \"%s\" is no residue ID; it takes %s\n", key, text.c_str(),
                            w[1].c_str(), form);
        return false;
    }
    if (w.size() > 2) {
        CsysUtility::logpfs(
            "** bad %s expression \"%s\": \"%s\" after the residue ID %s names no residue; it takes "
            "%s\n",
            key, text.c_str(), w[2].c_str(), w[1].c_str(), form);
        return false;
    }
    ref->seg.Set(w[0].c_str(), 8);
    // names match without case, as in selections: the residue keeps the
    // name its segment has ("proa 5" must not start a segment proa beside
    // PROA, splitting the chain in every file saved)
    for (const CmdPSF_Atom& a : g_psf->m_atoms)
        if (a.m_segname == ref->seg) {
            ref->seg = a.m_segname;
            break;
        }
    ref->given = true;
    return true;
}

// A patch written for three or more residues (names 3N, 4C) reaches
// residues that no command names: refused once, before any of its terms
// would fail one by one.
bool patchReachFits(const CmdString& patch)
{
    const CmdFFTopRes* x = g_ffPara->GetPResidue(CmdPSF_TypeName(patch));
    CmdPSF_TypeName far;
    const int n = x ? x->ResiduesNamed(&far) : 1;
    if (n <= 2) return true;
    CsysUtility::logpfs(
        "** patch %s joins %d residues (it names atom %s): a patch is applied to one residue, or to "
        "two with residue2=, no more; nothing changed\n",
        patch.c_str(), n, far.c_str());
    return false;
}

struct tresidue_opts_ {
    CmdString cmd, residue, residue2, resn;
};

const CmdKeyTable<tresidue_opts_> kResidueKeys(
    "residue", {
                   {"cmd|command", &tresidue_opts_::cmd, "", "add, mutate or patch (also as the first word)"},
                   {"residue|residue1|select|select1", &tresidue_opts_::residue, "", "the residue (segment:resid)"},
                   {"residue2|select2", &tresidue_opts_::residue2, "", "(patch) the second residue"},
                   {"newresn|resn|presn", &tresidue_opts_::resn, "", "the new residue or the patch"},
               });

tresidue_opts_ parseResidueWords(CmdCmd* c)
{
    tresidue_opts_ o;
    kResidueKeys.Read(c, &o, cmdutil::LeadingWord(c, &o.cmd));
    return o;
}

bool addResidue(const tresidue_ref_& r, const CmdString& resn)
{
    if (g_psf->isResidueExist(r.seg, r.resid, r.icode)) {
        CsysUtility::logpfs("** residue %s %s already exists\n", r.seg.c_str(), r.Id().c_str());
        return false;
    }
    if (!g_ffPara->GetResidue(CmdPSF_TypeName(resn))) {
        CsysUtility::logpfs("** invalid residue name %s\n", resn.c_str());
        return false;
    }
    const CmdPSF_Residue added =
        CmdPSF_Editor(*g_psf).AddResidue(r.seg, r.resid, CmdPSF_TypeName(resn), g_ffPara, r.icode);
    if (added.isEmpty()) return false;
    CsysUtility::logpf(" residue %s %s (%s) added successfully\n", r.seg.c_str(), r.Id().c_str(), resn.c_str());
    CsysUtility::logpf(" total %d atoms added\n", added.GetAtomCount());
    return true;
}

// The base atom a nucleotide template bonds to C1' (N9 of a purine, N1 of
// a pyrimidine); empty for a residue without one.
CmdPSF_TypeName glycosidicAtom(const CmdFFTopRes* t)
{
    if (!t) return CmdPSF_TypeName();
    const std::vector<CmdPSF_TypeName>& b = t->m_bonds;
    for (size_t k = 0; k + 1 < b.size(); k += 2)
        for (int s = 0; s < 2; ++s)
            if (b[k + (size_t)s] == "C1'" && b[k + 1 - (size_t)s].c_str()[0] == 'N') return b[k + 1 - (size_t)s];
    return CmdPSF_TypeName();
}

bool mutateResidue(const tresidue_ref_& r, const CmdString& resn)
{
    if (!g_psf->isResidueExist(r.seg, r.resid, r.icode)) {
        CsysUtility::logpfs("** no residue %s %s found\n", r.seg.c_str(), r.Id().c_str());
        return false;
    }
    if (!g_ffPara->GetResidue(CmdPSF_TypeName(resn))) {
        CsysUtility::logpfs("** invalid mutating residue name %s\n", resn.c_str());
        return false;
    }
    const CmdPSF_TypeName old = g_psf->GetResidueName(r.seg, r.resid, r.icode);
    if (!CmdPSF_Editor(*g_psf).MutateResidue(r.seg, r.resid, CmdPSF_TypeName(resn), g_ffPara, r.icode)) return false;
    CsysUtility::logpf(" Mutated %s %s %s to %s\n", r.seg.c_str(), r.Id().c_str(), old.c_str(), resn.c_str());
    // a purine made a pyrimidine (or back) hangs its base on another atom,
    // placed by the template's torsion whatever the sugar's pucker
    const CmdPSF_TypeName was = glycosidicAtom(g_ffPara->GetResidue(old));
    const CmdPSF_TypeName now = glycosidicAtom(g_ffPara->GetResidue(CmdPSF_TypeName(resn)));
    if (!was.IsEmpty() && !now.IsEmpty() && !(was == now))
        CsysUtility::logpf(
            "* %s %s %s: the new base hangs on %s where %s had %s; build unknowncrd places it by the "
            "template's torsions whatever the sugar's pucker, so minimize the residue before dynamics "
            "(checkmsf names the angles left off)\n",
            r.seg.c_str(), r.Id().c_str(), resn.c_str(), now.c_str(), old.c_str(), was.c_str());
    return true;
}

bool patchResidue(const tresidue_ref_& r, const tresidue_ref_& r2, const CmdString& patch)
{
    if (!g_psf->isResidueExist(r.seg, r.resid, r.icode)) {
        CsysUtility::logpfs("** no residue %s %s found\n", r.seg.c_str(), r.Id().c_str());
        return false;
    }
    if (r2.given && !g_psf->isResidueExist(r2.seg, r2.resid, r2.icode)) {
        CsysUtility::logpfs("** no residue2 %s %s found\n", r2.seg.c_str(), r2.Id().c_str());
        return false;
    }
    const CmdPSF_TypeName pname(patch);
    if (!g_ffPara->GetPResidue(pname)) {
        CsysUtility::logpfs("** invalid patching residue name %s\n", patch.c_str());
        return false;
    }
    if (!patchReachFits(patch)) return false;
    if (!r2.given) {
        // a patch the residue carries (a terminal patch the mutation applied again) is done already
        if (CmdPSF_Editor(*g_psf).CarriesPatch(r.seg, r.resid, pname, g_ffPara, r.icode)) {
            CsysUtility::logpf("* residue %s %s %s carries patch %s already: nothing to do\n", r.seg.c_str(),
                               r.Id().c_str(), g_psf->GetResidueName(r.seg, r.resid, r.icode).c_str(), patch.c_str());
            return true;
        }
        if (!CmdPSF_Editor(*g_psf).PatchResidue(r.seg, r.resid, pname, g_ffPara, r.icode)) return false;
        CsysUtility::logpf(" patched residue %s %s %s with %s\n", r.seg.c_str(), r.Id().c_str(),
                           g_psf->GetResidueName(r.seg, r.resid, r.icode).c_str(), patch.c_str());
        // placed centres on the other hand than the patch's internal
        // coordinates give (a beta patch on a built alpha sugar) are turned
        // over, for build unknowncrd to build their substituents
        const CmdPSF_Residue done = g_psf->GetResidue(CmdPSF_TypeName(r.seg), r.resid, r.icode);
        CmdPSF_Editor(*g_psf).UnplaceInvertedCentres(
            done, g_ffPara, CmdString().format("%s %s %s", r.seg.c_str(), r.Id().c_str(), done.m_resname.c_str()),
            CmdString().format("%s with %s", done.m_resname.c_str(), patch.c_str()));
        return true;
    }
    if (!CmdPSF_Editor(*g_psf).PatchResidue(r.seg, r.resid, r2.seg, r2.resid, pname, g_ffPara, r.icode, r2.icode))
        return false;
    CsysUtility::logpf(" patched residues %s %s %s, %s %s %s with %s\n", r.seg.c_str(), r.Id().c_str(),
                       g_psf->GetResidueName(r.seg, r.resid, r.icode).c_str(), r2.seg.c_str(), r2.Id().c_str(),
                       g_psf->GetResidueName(r2.seg, r2.resid, r2.icode).c_str(), patch.c_str());
    return true;
}

}  // namespace

// ================================================================== residue

bool CmdCmd::cmd_residue()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    const tresidue_opts_ o = parseResidueWords(this);
    if (!cmdutil::HaveSystem(g_psf)) return false;
    const bool isAdd = o.cmd.isOneOfNoCase(CmdString("add"), CmdString("append"), CmdString("insert"));
    const bool isMutate = o.cmd.isSameNoCase("mutate");
    const bool isPatch = o.cmd.isSameNoCase("patch");
    if (!isAdd && !isMutate && !isPatch) {
        CsysUtility::logpfs("** unknown residue subcommand %s\n", o.cmd.c_str());
        return false;
    }
    if (!cmdutil::HaveForceField(g_ffPara) || !cmdutil::PatchRecordsHold(g_psf, g_ffPara)) return false;
    tresidue_ref_ r1, r2;
    if (!parseResidueRef(o.residue, "residue", &r1) || !parseResidueRef(o.residue2, "residue2", &r2)) return false;
    if (!r1.given) {
        CsysUtility::logpfs("** no residue given: residue=\"<segment> <residue number>\" is needed\n");
        return false;
    }
    bool ok;
    if (isAdd)
        ok = addResidue(r1, o.resn);
    else if (isMutate)
        ok = mutateResidue(r1, o.resn);
    else
        ok = patchResidue(r1, r2, o.resn);
    if (ok) enginehook::RemindRebuild();
    return ok;
}

// ================================================================== segment

namespace {

struct tsegment_opts_ {
    CmdString cmd, segn, first, last;
};

const CmdKeyTable<tsegment_opts_> kSegmentKeys(
    "segment", {
                   {"cmd|command", &tsegment_opts_::cmd, "", "patch (also as the first word)"},
                   {"segn|segment|segmentname", &tsegment_opts_::segn, "", "the segment"},
                   {"first|begin", &tsegment_opts_::first, "", "patch of its first residue"},
                   {"last|end", &tsegment_opts_::last, "", "patch of its last residue"},
               });

tsegment_opts_ parseSegmentWords(CmdCmd* c)
{
    tsegment_opts_ o;
    kSegmentKeys.Read(c, &o, cmdutil::LeadingWord(c, &o.cmd));
    return o;
}

// res: the segment's first or last residue (an inserted one, 1H, may come first)
bool patchEnd(const CmdPSF_Residue& res, const CmdString& patch, const char* which)
{
    const CmdPSF_TypeName pname(patch);
    if (CmdPSF_Editor(*g_psf).CarriesPatch(res.m_segname, res.m_resid, pname, g_ffPara, res.m_icode)) {
        CsysUtility::logpf("* %s residue %s %s %s carries patch %s already: nothing to do\n", which,
                           res.m_segname.c_str(), res.GetResidText().c_str(), res.m_resname.c_str(), patch.c_str());
        return true;
    }
    if (!CmdPSF_Editor(*g_psf).PatchResidue(res.m_segname, res.m_resid, pname, g_ffPara, res.m_icode))
        return false;
    CsysUtility::logpf("<< patched %s residue %s %s %s using %s\n", which, res.m_segname.c_str(),
                       res.GetResidText().c_str(),
                       g_psf->GetResidueName(res.m_segname, res.m_resid, res.m_icode).c_str(), patch.c_str());
    return true;
}

}  // namespace

bool CmdCmd::cmd_segment()
{
    const tsegment_opts_ o = parseSegmentWords(this);
    if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara) ||
        !cmdutil::PatchRecordsHold(g_psf, g_ffPara))
        return false;
    const CmdPSF_TypeName seg(o.segn);
    CmdPSF_Segment segment = g_psf->GetSegment(seg);
    if (segment.GetAtomCount() == 0) {
        CsysUtility::logpfs("** no segment %s found\n", o.segn.c_str());
        return false;
    }
    if (!o.cmd.isSameNoCase("patch")) {
        CsysUtility::logpfs("** unknown segment subcommand %s\n", o.cmd.c_str());
        return false;
    }
    const CmdPSF_Residue first = segment.m_residues.front();
    const CmdPSF_Residue last = segment.m_residues.back();
    // both templates before either patch: a bad last one leaves the segment untouched
    if (o.first.isNotEmpty() && !g_ffPara->GetPResidue(CmdPSF_TypeName(o.first))) {
        CsysUtility::logpfs("** invalid first patching residue name\n");
        return false;
    }
    if (o.last.isNotEmpty() && !g_ffPara->GetPResidue(CmdPSF_TypeName(o.last))) {
        CsysUtility::logpfs("** invalid last patching residue name\n");
        return false;
    }
    if ((o.first.isNotEmpty() && !patchReachFits(o.first)) || (o.last.isNotEmpty() && !patchReachFits(o.last)))
        return false;
    // a cap's cross term that names the other cap's atoms (ACED's the NT of
    // CT3 on a segment of one residue) comes with the second patch
    if (o.first.isNotEmpty() && !patchEnd(first, o.first, "first")) return false;
    if (o.last.isNotEmpty() && !patchEnd(last, o.last, "last")) return false;
    enginehook::RemindRebuild();
    return true;
}
