// Searches over trajectories: compact clusters of the cluster-search groups,
// and the neighbours of centre residues with their association times.
//
//   trjclustersearch ngroups=<N> [radius=10] [intrjfile=<path> ...]
//                    [timestart=] [timeend=] [timestride=]
//   trjsearchnears centergroup=<sel> targetgroups=<sel> [cutoffd=10]
//                  [cutoffa=5] [cutoffr=6] [sorted] [output=<file>]
//                  [intrjfile=<path> ...] [timestart=] [timeend=] [timestride=]
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_trj_common.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"

namespace {

// Entry i is the residue number of groups[i], read from that group's first atom, so the result can
// be handed to a search beside the groups themselves.
std::vector<int> residueNumbers(const std::vector<CmdPSF_AtomGroup>& groups)
{
    std::vector<int> r;
    r.reserve(groups.size());
    for (const CmdPSF_AtomGroup& g : groups) r.push_back(g.GetFirstAtomIres(g_psf));
    return r;
}

// "segment:residue" of each group's first atom: residue numbers repeat
// from segment to segment
std::vector<CmdString> residueLabels(const std::vector<CmdPSF_AtomGroup>& groups)
{
    std::vector<CmdString> r;
    r.reserve(groups.size());
    for (const CmdPSF_AtomGroup& g : groups) {
        // An empty group has no first atom to read. It still gets a "-", because skipping it would
        // shift each later label onto the wrong group.
        if (g.size() == 0) {
            r.push_back(CmdString("-"));
            continue;
        }
        const CmdPSF_Atom& a = g_psf->m_atoms[(size_t)g[0]];
        r.push_back(CmdString(a.m_segname.c_str()) + ":" + a.GetResidText());
    }
    return r;
}

// An empty expression never reaches doSelect, so the grouping is handed an empty atom list. The
// caller refuses an empty result as an invalid definition.
std::vector<CmdPSF_AtomGroup> residuesOf(const CmdString& expression, bool sorted)
{
    std::vector<int> atoms;
    if (expression.isNotEmpty()) g_psf->doSelect(expression, &atoms);
    return g_psf->GetGroupsByResid(atoms, sorted);
}

// Deriving from the shared input options lets one Read fill the files, the time window and the
// search's own values. A command without ngroups keeps 0, which fails the minimum of 2, so the
// count has to be given.
struct tcluster_opts_ : trjcmd::tinput_ {
    double radius = 10.0;  // Angstrom
    int ngroups = 0;
    CmdString unused;
};

std::vector<CmdKey<tcluster_opts_>> clusterKeys()
{
    using o = tcluster_opts_;
    // The rows shared by trajectory commands are joined with this command's own, each tying a key
    // to the member it fills. The default stands both here as text and in the struct as an
    // initializer, so change the two together.
    return CmdKeyRows<o>({trjcmd::InputKeys<o>(false, false, false),
                          {
                              {"radius", &o::radius, "10", "largest distance within a cluster, A"},
                              {"ngroups", &o::ngroups, "0", "groups a cluster has (at least 2)"},
                              {"filename|file", &o::unused, "", "read and ignored"},
                          }});
}

struct tnears_opts_ : trjcmd::tinput_ {
    double cutoffd = 10.0, cutoffa = 5.0, cutoffr = 6.0;  // Angstrom
    CmdString centre, targets, targettype{"residue"};
    bool sorted = true;
    CmdString unused;
};

std::vector<CmdKey<tnears_opts_>> nearsKeys()
{
    using o = tnears_opts_;
    return CmdKeyRows<o>({trjcmd::InputKeys<o>(false, false, true),
                          {
                              {"filename|file", &o::unused, "", "read and ignored"},
                              {"cutoffd", &o::cutoffd, "10", "outer distance of the range, A"},
                              {"cutoffa", &o::cutoffa, "5", "inner distance of the range, A"},
                              {"cutoffr", &o::cutoffr, "6", "residue distance, A"},
                              {"centergroup|centergroups", &o::centre, "", "the centre residues"},
                              {"targetgroups", &o::targets, "", "the residues searched"},
                              {"targettype", &o::targettype, "residue", "read and ignored"},
                              {"sorted", &o::sorted, "on", "a residue's atoms follow each other in the selection"},
                          }});
}

// Both tables are constant and built once at program start. Each call reads into a fresh options
// object, so no setting carries over from one command to the next.
const CmdKeyTable<tcluster_opts_> kClusterKeys("trjclustersearch", clusterKeys());
const CmdKeyTable<tnears_opts_> kNearsKeys("trjsearchnears", nearsKeys());

}  // namespace

// --------------------------------------------------------- trjclustersearch

bool CmdCmd::cmd_trjclustersearch()
{
    tcluster_opts_ o;
    kClusterKeys.Read(this, &o);
    const trjcmd::tinput_& in = o;
    const double radius = o.radius;
    const int ngroups = o.ngroups;
    if (!trjcmd::UseInputFiles(in)) return false;
    trjcmd::Target target;
    if (!target.Make(g_psf)) return false;
    // a cluster is a seed and at least one partner within a real radius
    if (ngroups < 2 || !(radius > 0.0)) {
        CsysUtility::logpfs("** invalid cluster search: %d groups (at least 2) within %g Angstrom (above 0)\n",
                            ngroups, radius);
        return false;
    }
    CsysUtility::logpf("Processing trajectory for:\n");
    trjcmd::LogWindow(in.window);
    CsysUtility::logpf("Cluster searching for %d groups in %g cutoff\n", ngroups, radius);
    // The groups come from the system, not from this command's keys. This is a reference, and the
    // labels are made from the same list, so label i names group i.
    const std::vector<CmdPSF_AtomGroup>& groups = g_psf->m_csgroups;
    // The timer needs a name: a named object lives until the return expression has been evaluated,
    // whereas an unnamed temporary would be gone before the search starts.
    const trjcmd::Timed timer("trjclustersearch");
    return trjcmd::ReadSome(
        g_trj.TrjCluserSearch(in.window, target.t, groups, residueLabels(groups), radius, ngroups, &g_mdcp));
}

// ----------------------------------------------------------- trjsearchnears

bool CmdCmd::cmd_trjsearchnears()
{
    tnears_opts_ o;
    kNearsKeys.Read(this, &o);
    const trjcmd::tinput_& in = o;
    const double cutoffd = o.cutoffd, cutoffa = o.cutoffa, cutoffr = o.cutoffr;
    const CmdString &centre = o.centre, &targets = o.targets;
    const bool sorted = o.sorted;
    if (!trjcmd::UseInputFiles(in)) return false;
    trjcmd::Target target;
    if (!target.Make(g_psf)) return false;
    // a distance that is not positive would compare its square
    if (!(cutoffd > 0.0) || !(cutoffa > 0.0) || !(cutoffr > 0.0)) {
        CsysUtility::logpfs("** invalid distances cutoffd %g, cutoffa %g, cutoffr %g (each above 0)\n", cutoffd,
                            cutoffa, cutoffr);
        return false;
    }
    CsysUtility::logpf("Processing trajectory for:\n");
    trjcmd::LogWindow(in.window);
    const std::vector<CmdPSF_AtomGroup> centres = residuesOf(centre, sorted);
    if (centres.empty()) {
        CsysUtility::logpf("Center group definition is invalid\n");
        return false;
    }
    // Both selections are checked before the output is opened, so a command with an invalid group
    // definition leaves the output file untouched.
    const std::vector<CmdPSF_AtomGroup> near = residuesOf(targets, sorted);
    if (near.empty()) {
        CsysUtility::logpf("Target groups definition is invalid\n");
        return false;
    }
    CsysUtility::logpf("Neighbors searching for %d near groups in for associated range from %g to %g Angstrom\n",
                       (int)near.size(), cutoffa, cutoffd);
    CmdTrjResult out;
    // A false Open skips only this message; the search still runs and is handed the same result
    // object.
    if (out.Open(in.output, CsysUtility::m_mainargv.backup))
        CsysUtility::logpf("## result is beeing output to file %s\n", in.output.c_str());
    const trjcmd::Timed timer("trjsearchnears");
    // Each residue list travels with the numbers made from it, in the same order, so the two must
    // not be filtered or sorted separately.
    const long long frames = g_trj.TrjSearchNearBatch(in.window, target.t, centres, residueNumbers(centres), near,
                                                      residueNumbers(near), cutoffd, cutoffa, cutoffr, &out, &g_mdcp);
    // Close is reached only when ReadSome accepts the frame count, and a false Close fails the
    // command even though frames were read.
    return trjcmd::ReadSome(frames) && out.Close();
}
