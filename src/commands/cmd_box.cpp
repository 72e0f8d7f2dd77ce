// Preparing a simulation box: replicating the system, wrapping it into the
// cell, pruning residues outside the cell or overlapping others, and the
// groups the wrapping and the analysis use.
//
//   replicate nx=2 ny=1 nz=1 [stride="30 0 0"] [xstride=30 ystride=... zstride=...]
//   img2box
//   removeresidueoutsidebox [ext=2] [select=...]
//   resolveresidueoverlap | removeresidueoverlap [select=...] [cutoff=1.0]
//   defdomain <name> select=... | in=<file>  [out=<file>] [print]
//   imggroup [method=residue|resid|bond] [select=all] [sorted] [append]
//   clsgroup [method=bond|resid|reside] [select=all] [sorted] [append]
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/numint2.h"
#include "script/mdstringvarlist.h"

// ================================================================ replicate

namespace {

// With no keys the counts give a 1x1x1 grid, the system alone. The type word is taken so that it
// does not count as unknown; nothing in the command reads it afterwards.
struct treplicate_opts_ {
    CmdString type;
    int nx = 1, ny = 1, nz = 1;
    // Stays 0 0 0 when no stride key is given and goes to Replicate3D like that; the key table
    // describes this default as the cell.
    CmdXYZCoord stride{0.0, 0.0, 0.0};  // Angstrom
};
using treplicate_to_ = CmdKeyTo<treplicate_opts_, double>;

// stride binds straight to its field, but a pointer to member cannot name the x inside stride, so
// the single-axis keys go through small setters. Each setter changes one component and leaves the
// other two alone.
const CmdKeyTable<treplicate_opts_> kReplicateKeys(
    "replicate",
    {
        {"type", &treplicate_opts_::type, "", "read and ignored (also as the first word)"},
        {"nx", &treplicate_opts_::nx, "1", "copies along x"},
        {"ny", &treplicate_opts_::ny, "1", "copies along y"},
        {"nz", &treplicate_opts_::nz, "1", "copies along z"},
        {"stride", &treplicate_opts_::stride, "the cell", "translation between copies, A (\"x y z\")"},
        {"xtrans|xt|xstep|xstride", treplicate_to_{[](treplicate_opts_& o, const double& v) { o.stride.x = v; }}, "",
         "x of the stride, A"},
        {"ytrans|yt|ystep|ystride", treplicate_to_{[](treplicate_opts_& o, const double& v) { o.stride.y = v; }}, "",
         "y of the stride, A"},
        {"ztrans|zt|zstep|zstride", treplicate_to_{[](treplicate_opts_& o, const double& v) { o.stride.z = v; }}, "",
         "z of the stride, A"},
    });

}  // namespace

// Replicates in three stages: read the keys, refuse what cannot work, then copy. Every refusal
// comes before Replicate3D, so a command that returns false has not touched the system.
bool CmdCmd::cmd_replicate()
{
    treplicate_opts_ o;
    kReplicateKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.type));
    const int n[3] = {o.nx, o.ny, o.nz};
    const CmdXYZCoord stride = o.stride;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    const char axes[3] = {'x', 'y', 'z'};
    // A count of 1 means no extra copy along that axis, so 0 and negative counts are refused
    // rather than read as "none".
    for (int d = 0; d < 3; ++d)
        if (n[d] <= 0) {
            CsysUtility::errorp("* Bad %c direction replication number", axes[d]);
            return false;
        }
    // every atom, term and residue number of the result must be indexable
    // before anything is copied
    const double copies = (double)n[0] * n[1] * n[2];
    // The residue numbers are tested by their span, not by how many residues there are, because
    // gaps in the numbering use up numbers too: residues 5 to 104 span 100 numbers even if some
    // are absent.
    int first = 0, last = 0;
    g_psf->GetIResRange(first, last);
    // The counts are held as double so that the products below cannot wrap around as int would:
    // 3,000,000 atoms in a 10x10x10 grid come to 3e9, above INT_MAX (2147483647), and are refused.
    const struct {
        const char* what;
        double count;
    } sizes[] = {{"atoms", (double)g_psf->GetAtomCount()},    {"bonds", (double)g_psf->m_bonds.size()},
                 {"angles", (double)g_psf->m_angls.size()},    {"dihedrals", (double)g_psf->m_dihes.size()},
                 {"impropers", (double)g_psf->m_imprs.size()}, {"cross terms", (double)g_psf->m_cmaps.size()},
                 {"residue numbers", (double)last - first + 1.0}};
    // The letter test picks out the "residue numbers" row, the only name here that starts with r,
    // and adds the offset of its first number. Residues 5 to 104 in 8 copies give 100 * 8 + 5 =
    // 805. A new row whose name starts with r would get this offset as well. A total of exactly
    // INT_MAX still passes.
    for (const auto& z : sizes)
        if (z.count * copies + (z.what[0] == 'r' ? (double)std::abs(first) : 0.0) > (double)INT_MAX) {
            CsysUtility::logpfs("** replicate %dx%dx%d: %.0f copies of %.0f %s make more than the %d a system can "
                                "index\n",
                                n[0], n[1], n[2], copies, z.count, z.what, INT_MAX);
            return false;
        }
    CmdPSF_Editor(*g_psf).Replicate3D(n[0], n[1], n[2], stride.x, stride.y, stride.z);
    // The original is not counted as replicated, so a 2x2x1 grid reports 3 units. The int product
    // fits, since the residue row above has a span of at least 1 and so bounds the number of
    // copies by INT_MAX.
    CsysUtility::logpf("total %d units replicated in %dx%dx%d 3d grid\n", n[0] * n[1] * n[2] - 1, n[0], n[1], n[2]);
    return true;
}

// =================================================================== img2box

bool CmdCmd::cmd_img2box()
{
    // The command has no keys, so each word after the first is collected as unknown and reported
    // together; the wrapping goes ahead regardless.
    for (int i = 1; i < (int)m_words.size(); i++) GatherUnkWord(i);
    TellUnkWords();
    if (!cmdutil::HaveSystem(g_psf)) return false;
    enginehook::WarnIfStale(g_psf);
    const int total = g_psf->WrapImageGroups();
    if (enginehook::Matches(g_psf)) enginehook::PrintCell();
    // Scripts read the value returned by the wrapping as the variable ngt. It is set only on this
    // path, not when the command stops for want of a system.
    g_varl.Add(CmdString("ngt"), total, 0);
    return true;
}

// =================================================== removeresidueoutsidebox

namespace {

// Shared by the two pruning commands. Each key table binds only the fields its command uses, so
// the remaining field just keeps its default.
struct tprune_opts_ {
    double ext = 0.0;  // Angstrom added to the width across each pair of faces for the test
    CmdString select{"all"};
    double cutoff = 1.0;  // Angstrom
};

const CmdKeyTable<tprune_opts_> kOutsideKeys(
    "removeresidueoutsidebox", {
                                   {"extsize|ext", &tprune_opts_::ext, "0",
                                    "added to the cell's width across each pair of faces for the test (edges of a "
                                    "box), A; below 0 it shrinks"},
                                   {"select", &tprune_opts_::select, "all", "the atoms whose residues may go"},
                               });

const CmdKeyTable<tprune_opts_> kOverlapKeys(
    "resolveresidueoverlap", {
                                 {"select", &tprune_opts_::select, "all", "the atoms whose residues may go"},
                                 {"cutoff|cut", &tprune_opts_::cutoff, "1", "atoms closer than this overlap, A"},
                             });

}  // namespace

// The checks run from the system to the selection, the box and the margin, and the editor is
// called only when all of them hold. The box has to be valid before its smallest width can be used
// to judge ext.
bool CmdCmd::cmd_removeresidueoutsidebox()
{
    tprune_opts_ o;
    kOutsideKeys.Read(this, &o);
    const double ext = o.ext;
    const CmdString& select = o.select;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    CmdPSF_AtomGroup g;
    g.Set(select, g_psf);
    if (g.size() == 0) {
        CsysUtility::logpfs("** no atom selected\n");
        return false;
    }
    if (!g_psf->m_box.IsValid()) {
        CsysUtility::logpfs("** please setup PBC box first\n");
        return false;
    }
    // a margin in or out from every face; the cell itself stays as it is
    const double grow = std::fabs(ext) > 0.001 ? ext : 0.0;
    // ext is the total change in width between two opposite faces, and a size of 0.001 or less
    // counts as 0. With a smallest width of 40 A, ext=-10 leaves 30 A and passes, while ext=-40
    // leaves nothing and is refused because -40 is not greater than -40.
    if (!(grow > -g_psf->m_box.GetMinBoxLength())) {
        CsysUtility::logpfs(
            "** ext=%g leaves no cell to keep residues in: the cell is %g A across its nearest "
            "faces\n",
            ext, g_psf->m_box.GetMinBoxLength());
        return false;
    }
    // The reminder below is reached only when the editor reports success.
    if (!CmdPSF_Editor(*g_psf).RemoveResidueOutsideBox(g, true, grow)) return false;
    enginehook::RemindRebuild();
    return true;
}

// ===================================================== resolveresidueoverlap

bool CmdCmd::cmd_resolveresidueoverlaped()
{
    tprune_opts_ o;
    kOverlapKeys.Read(this, &o);
    const CmdString& select = o.select;
    const double cutoff = o.cutoff;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    std::vector<int> atoms;
    if (!cmdutil::Select(g_psf, select, &atoms)) return false;
    // An overlap takes two atoms, so with fewer there is nothing to do. This counts as success,
    // unlike the empty selection in removeresidueoutsidebox, which fails the command.
    if (atoms.size() < 2) {
        CsysUtility::logpfs(" no enough atoms selected to do an overlapping residue test\n");
        return true;
    }
    std::vector<CnumInt2> pairs;
    // The search fills pairs with the contacts found within the cutoff, and these are all the
    // editor gets to work from. With none, the command succeeds early without setting nresr, so a
    // script sees that variable change only after a removal pass.
    if (g_psf->GetCloseContactsAmong(&atoms, cutoff, true, &pairs, true) == 0) {
        CsysUtility::logpf(" no overlapping residues found\n");
        return true;
    }
    const int nres = CmdPSF_Editor(*g_psf).RemoveOverlappingResidues(pairs);
    CsysUtility::logpf(" total %d residues removed\n", nres);
    g_varl.Add(CmdString("nresr"), nres, 0);
    enginehook::RemindRebuild();
    return true;
}

// ================================================================= defdomain

namespace {

// Either in or select supplies the atoms, while out and print only report the finished cluster.
struct tdomain_opts_ {
    CmdString name, select, out, in;
    bool print = false;
};

const CmdKeyTable<tdomain_opts_> kDefdomainKeys(
    "defdomain", {
                     {"name", &tdomain_opts_::name, "", "name of the cluster (also as the first word)"},
                     {"select|selection|expr", &tdomain_opts_::select, "", "its atoms"},
                     {"print", &tdomain_opts_::print, "off", "list its atoms"},
                     {"out|outfile", &tdomain_opts_::out, "", "write its atom indices to this file"},
                     {"in|infile", &tdomain_opts_::in, "", "read its atom indices from this file"},
                 });

void domainExample()
{
    CsysUtility::logpf(" for example:  defdomain name=allHatom select=\"type H*\"\n");
}

// The cluster's atoms from the index file or the selection; false after the message.
bool fillDomain(const tdomain_opts_& o, CmdPSF_AtomGroup* g)
{
    // The index file takes precedence: when both in and select are given, the selection is never
    // evaluated.
    if (o.in.isNotEmpty()) {
        const int r = g->LoadIndexFile(o.in, g_psf->GetAtomCount());
        // Only a result of -1 is reported here; any other nonzero result also fails the command,
        // but without a message from this function.
        if (r == -1) CsysUtility::logpfs("** failed to load index file: %s\n", o.in.c_str());
        if (r != 0) return false;
        CsysUtility::logpf(" loading indexes from file %s\n", o.in.c_str());
        return true;
    }
    if (o.select.isEmpty()) {
        CsysUtility::logpf(" ** defdomain need select argument\n");
        domainExample();
        return false;
    }
    if (!g->Set(o.select, g_psf)) {
        CsysUtility::logpfs("** invalid selection expr: %s\n", o.select.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The cluster is filled completely before it is added to the system, so a missing name, an
// unreadable file or a bad selection defines nothing. Saving and listing come afterwards and work
// on the same local group.
bool CmdCmd::cmd_defdomain()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    tdomain_opts_ o;
    kDefdomainKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.name));
    if (o.name.isEmpty()) {
        CsysUtility::logpf(" ** defdomain need name argument\n");
        domainExample();
        return false;
    }
    CmdPSF_AtomGroup g;
    g.SetName(o.name);
    if (!fillDomain(o, &g)) return false;
    g_psf->AddCluster(g);
    if (o.out.isNotEmpty()) {
        // The cluster has already been added at this point. If the write fails, the command
        // returns false with the cluster still defined, and neither the listing nor nasel follows.
        if (!cmdutil::OnFileWriter([&]() { return g.SaveIndexFile(o.out, g_psf); })) return false;
        CsysUtility::logpf(" store indexes to file %s\n", o.out.c_str());
    }
    // The number printed first is the position in the cluster, counted from 0, not the atom's
    // index; g[k] gives the index used to look up the description.
    if (o.print) {
        CsysUtility::logpf(" Total %d atoms in cluster %s\n", g.size(), o.name.c_str());
        for (int k = 0; k < g.size(); ++k)
            CsysUtility::logpf("   %d  %s\n", k, g_psf->GetAtomDesc(g[(unsigned)k], true).c_str());
    }
    g_varl.Add(CmdString("nasel"), g.size(), 0);
    return true;
}

// ======================================================= imggroup, clsgroup

namespace {

// Shared by imggroup and clsgroup. nselect counts the select keys actually given, so it stays 0
// when the default "all" is used.
struct tgroups_opts_ {
    CmdString method, select = "all";
    bool sorted = false, append = false;
    int nselect = 0;
};

// Stands in for a plain field binding so that repeats can be counted. Each call overwrites the
// previous selection, which is why the last one wins.
void setGroupSelection(tgroups_opts_& o, const CmdString& sel)
{
    o.select = sel;
    ++o.nselect;
}

// Builds the key list both commands share; they differ in the names of the method key, its
// described default and the words it takes. The default that takes effect is the method passed to
// parseGroupWords, so the two must be kept in step.
std::vector<CmdKey<tgroups_opts_>> groupKeys(const char* methods, const char* def, const char* words)
{
    using o = tgroups_opts_;
    return {
        {methods, &o::method, def, "how the atoms are grouped", words},
        {"select", CmdKeyTo<o, CmdString>{setGroupSelection}, "all", "the atoms grouped (the last one counts)"},
        {"sorted", &o::sorted, "off", "(resid) the residues are in order"},
        {"append", &o::append, "off", "add to the groups already defined"},
    };
}

const CmdKeyTable<tgroups_opts_> kImggroupKeys("imggroup", groupKeys("method|applyto", "residue", "residue|resid|bond"));
const CmdKeyTable<tgroups_opts_> kClsgroupKeys("clsgroup", groupKeys("method", "bond", "bond|resid|reside"));

// The method is set before the keys are read, so a method key replaces it and its absence leaves
// the command's own default. Two select keys raise nselect to 2 and bring up the notice, but do
// not stop the command.
tgroups_opts_ parseGroupWords(CmdCmd* c, const char* method, const CmdKeyTable<tgroups_opts_>& keys)
{
    tgroups_opts_ o;
    o.method = method;
    keys.Read(c, &o);
    const int nselect = o.nselect;
    if (nselect > 1)
        CsysUtility::logpfs(" multiple select expression specified, only the last one: %s will be take effect\n",
                            o.select.c_str());
    return o;
}

// the selected atoms; false after the warning when there are none
bool groupAtoms(const tgroups_opts_& o, std::vector<int>* atoms)
{
    // The vector is cleared first, so whether it is empty after doSelect depends on this selection
    // alone.
    atoms->clear();
    g_psf->doSelect(o.select, atoms);
    if (!atoms->empty()) return true;
    CsysUtility::logpf("warning: no atoms selected by expr: %s\n", o.select.c_str());
    return false;
}

}  // namespace

bool CmdCmd::cmd_setupImgGroups()
{
    const tgroups_opts_ o = parseGroupWords(this, "residue", kImggroupKeys);
    if (!cmdutil::HaveSystem(g_psf)) return false;
    std::vector<int> atoms;
    if (!groupAtoms(o, &atoms)) return false;
    const bool byBonds = o.method.isSameNoCase("bond");
    // Has to agree with the words in kImggroupKeys: a method added only to the table would end in
    // this message, and one that gets past this test without being "bond" is grouped by residue.
    if (!byBonds && !o.method.isOneOfNoCase(CmdString("resid"), CmdString("residue"))) {
        CsysUtility::logpfs("** imggroup: method takes %s, not \"%s\"\n", CmdKeyWords::List("residue|resid|bond").c_str(),
                            o.method.c_str());
        return false;
    }
    CsysUtility::logpf("Making independent groups for image operation by method %s among total %d atoms selected by "
                       "expr %s\n",
                       o.method.c_str(), (int)atoms.size(), o.select.c_str());
    CmdTimerUtility::start("setupImgGroups");
    // "residue", the default, groups per residue as "resid" does
    const int n = byBonds ? g_psf->BuildImgGroupsByBonds(atoms, o.append)
                          : g_psf->BuildImgGroupsByResid(atoms, o.sorted, o.append);
    // Nothing returns between start and stop, so the timer is closed on every path that opened it.
    // sorted reaches only the residue builder; grouping by bonds ignores it.
    CmdTimerUtility::stop("setupImgGroups");
    CsysUtility::logpf(o.append ? "Total %d independent groups added\n" : "Total %d independent groups defined\n", n);
    // beside an engine every atom is wrapped with a group, as the engine
    // groups them: the groups go to the engine after the command
    // (CmdCoordLink)
    if (enginehook::Matches(g_psf)) g_psf->CompleteOwnImgGroups(true);
    // Wrapping must come after the groups are built and, beside a matching engine, completed,
    // since it moves atoms by those groups. Unlike img2box, the count it returns is not stored in
    // ngt.
    g_psf->WrapImageGroups();
    if (enginehook::Matches(g_psf)) enginehook::PrintCell();
    return true;
}

// Follows the same steps as imggroup up to building the groups, but defaults to bonds and ends
// there: it neither wraps the system nor prints the cell.
bool CmdCmd::cmd_setupClusterSearchGroups()
{
    const tgroups_opts_ o = parseGroupWords(this, "bond", kClsgroupKeys);
    if (!cmdutil::HaveSystem(g_psf)) return false;
    std::vector<int> atoms;
    if (!groupAtoms(o, &atoms)) return false;
    const bool byBonds = o.method.isSameNoCase("bond");
    // The long form accepted here is "reside"; "residue", which imggroup takes, is refused. Both
    // accepted residue words lead to the same builder.
    if (!byBonds && !o.method.isOneOfNoCase(CmdString("resid"), CmdString("reside"))) {
        CsysUtility::logpfs("** clsgroup: method takes %s, not \"%s\"\n", CmdKeyWords::List("bond|resid|reside").c_str(),
                            o.method.c_str());
        return false;
    }
    CsysUtility::logpf("Making cluster searching groups for image operation by method %s among total %d atoms "
                       "selected by expr %s\n",
                       o.method.c_str(), (int)atoms.size(), o.select.c_str());
    // append goes to both builders and also picks the closing message, while sorted matters only
    // when grouping by residue.
    const int n = byBonds ? g_psf->BuildClusterGroupsByBonds(atoms, o.append)
                          : g_psf->BuildClusterGroupsByResid(atoms, o.sorted, o.append);
    CsysUtility::logpf(o.append ? "Total %d cluster searching  groups added\n"
                                : "Total %d cluster searching  groups defined\n",
                       n);
    return true;
}
