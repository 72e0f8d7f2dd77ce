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
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"

using cmdutil::kNone;

namespace {

std::vector<int> residueNumbers(const std::vector<CmdPSF_AtomGroup>& groups)
{
    std::vector<int> r;
    r.reserve(groups.size());
    for (const CmdPSF_AtomGroup& g : groups) r.push_back(g.GetFirstAtomIres(g_psf));
    return r;
}

std::vector<CmdPSF_AtomGroup> residuesOf(const CmdString& expression, bool sorted)
{
    std::vector<int> atoms;
    if (expression.isNotEmpty()) g_psf->doSelect(expression, &atoms);
    return g_psf->GetGroupsByResid(atoms, sorted);
}

}  // namespace

// --------------------------------------------------------- trjclustersearch

bool CmdCmd::cmd_trjclustersearch()
{
    trjcmd::tinput_ in;
    double radius = 10.0;
    int ngroups = 0;
    for (int i = 1; i < (int)m_words.size(); i++) {
        CmdString unused;
        if (trjcmd::InputWord(this, i, &in, false, false, false)) continue;
        if (GetWordValue(i, &radius, CmdString("radius"))) continue;
        if (GetWordValue(i, &ngroups, CmdString("ngroups"))) continue;
        if (GetWordValue(i, &unused, CmdString("filename"), CmdString("file"), kNone, kNone, kNone, kNone)) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    trjcmd::UseInputFiles(in);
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
    const std::vector<CmdPSF_AtomGroup>& groups = g_psf->m_csgroups;
    const trjcmd::Timed timer("trjclustersearch");
    g_trj.TrjCluserSearch(in.window, target.t, groups, residueNumbers(groups), radius, ngroups, &g_mdcp);
    return true;
}

// ----------------------------------------------------------- trjsearchnears

bool CmdCmd::cmd_trjsearchnears()
{
    trjcmd::tinput_ in;
    double cutoffd = 10.0, cutoffa = 5.0, cutoffr = 6.0;
    CmdString centre, targets, targettype("residue");
    bool sorted = true;
    const CmdString n = kNone;
    for (int i = 1; i < (int)m_words.size(); i++) {
        CmdString unused;
        if (trjcmd::InputWord(this, i, &in, false, false, true)) continue;
        if (GetWordValue(i, &unused, CmdString("filename"), CmdString("file"), n, n, n, n)) continue;
        if (GetWordValue(i, &cutoffd, CmdString("cutoffd"))) continue;
        if (GetWordValue(i, &cutoffa, CmdString("cutoffa"))) continue;
        if (GetWordValue(i, &cutoffr, CmdString("cutoffr"))) continue;
        if (GetWordValue(i, &centre, CmdString("centergroup"), CmdString("centergroups"), n, n, n, n)) continue;
        if (GetWordValue(i, &targets, CmdString("targetgroups"))) continue;
        if (GetWordValue(i, &targettype, CmdString("targettype"))) continue;
        if (GetWordValue(i, &sorted, CmdString("sorted"))) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    trjcmd::UseInputFiles(in);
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
    const std::vector<CmdPSF_AtomGroup> near = residuesOf(targets, sorted);
    if (near.empty()) {
        CsysUtility::logpf("Target groups definition is invalid\n");
        return false;
    }
    CsysUtility::logpf("Neighbors searching for %d near groups in for associated range from %g to %g Angstrom\n",
                       (int)near.size(), cutoffa, cutoffd);
    CmdTrjResult out;
    if (out.Open(in.output, CsysUtility::m_mainargv.backup))
        CsysUtility::logpf("## result is beeing output to file %s\n", in.output.c_str());
    const trjcmd::Timed timer("trjsearchnears");
    g_trj.TrjSearchNearBatch(in.window, target.t, centres, residueNumbers(centres), near, residueNumbers(near), cutoffd,
                             cutoffa, cutoffr, &out, &g_mdcp);
    return out.Close();
}
