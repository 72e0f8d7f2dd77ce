// Time series and radial distribution functions over trajectories.
//
//   trjcalc <kind> [group1=<sel>] [group2=<sel>] [group3=] [group4=]
//           [intrjfile=<path> ...] [output=<file>] [timestart=] [timeend=]
//           [timestride=] [method=residue] [origin=(x,y,z)] [linevec=(x,y,z)]
//           kinds: zrgy rgy position priaxis dist dist2line dist2plane
//           zdist ydist xdist angle dihe rmsd deltrmsd, and rdf (rg)
//   trjclacrdf | trjcalcrg  reference=<sel> [target=<sel>] [cutoff=20]
//           [binsize=0.1] [startpos=0.001] [natomref=1] [natomtar=1]
//           [intrjfile=<path> ...] [output=<file>] [timestart=] ...
//
// One line per taken frame and quantity: "%.3f %.8g  #step %ld" (angles in
// radians), or the time, the result values and the step for position and
// principal axis.  The radial distribution is a table "r g(r)".
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_trj_common.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjquantity.h"
#include "trajectory/mdtrjresult.h"

namespace {

// the words of the radial distribution function
struct trdf_ {
    double cutoff = 20.0;     // Angstrom
    double binsize = 0.1;     // Angstrom
    double startpos = 0.001;  // Angstrom
    int natomref = 1;
    int natomtar = 1;
};

// the rows of the radial distribution words, for options T with a trdf_ among their bases
template <class T>
std::vector<CmdKey<T>> rdfKeys()
{
    return {
        {"cutoff|radius", &T::cutoff, "20", "(rdf) largest distance, A"},
        {"binsize|stride", &T::binsize, "0.1", "(rdf) bin width, A"},
        {"startpos", &T::startpos, "0.001", "(rdf) smallest distance, A"},
        {"natomref|natomr", &T::natomref, "1", "(rdf) atoms per reference particle"},
        {"natomtar|natomt", &T::natomtar, "1", "(rdf) atoms per target particle"},
    };
}

struct ttrjcalc_opts_ : tmdtrj_quantity_, trjcmd::tinput_, trdf_ {};

std::vector<CmdKey<ttrjcalc_opts_>> trjcalcKeys()
{
    using o = ttrjcalc_opts_;
    return CmdKeyRows<o>({trjcmd::QuantityKeys<o>(true), trjcmd::InputKeys<o>(true, true, true), rdfKeys<o>()});
}

struct trg_opts_ : trjcmd::tinput_, trdf_ {
    CmdString ref, tar;
    bool verbose = false;
};

std::vector<CmdKey<trg_opts_>> trjcalcrgKeys()
{
    using o = trg_opts_;
    return CmdKeyRows<o>({trjcmd::InputKeys<o>(true, false, true),
                          rdfKeys<o>(),
                          {
                              {"reference|ref", &o::ref, "", "the reference atoms"},
                              {"target|select", &o::tar, "", "the target atoms"},
                              {"verbose", &o::verbose, "off", "list the atoms"},
                          }});
}

const CmdKeyTable<ttrjcalc_opts_> kTrjcalcKeys("trjcalc", trjcalcKeys());
const CmdKeyTable<trg_opts_> kTrjcalcrgKeys("trjcalcrg", trjcalcrgKeys());

// consecutive runs of `per` atoms of the selection; the rest is left out
std::vector<CmdPSF_AtomGroup> cut(const CmdPSF_AtomGroup& all, int per)
{
    std::vector<CmdPSF_AtomGroup> groups;
    for (int k = 0; k + per <= all.size(); k += per) groups.emplace_back(all.GetDataBuffer() + k, per);
    return groups;
}

// The radial distribution road of trjclacrdf and trjcalc rdf, after the
// command's header lines.
bool runRdf(const trjcmd::tinput_& in, trdf_ r, const CmdString& refexpr, const CmdString& tarexpr, bool verbose,
            const char* announce, trjcmd::Target* target, const char* const keys[2])
{
    CmdPSF_AtomGroup ref, tar;
    ref.Set(refexpr, g_psf);
    if (ref.size() == 0) {
        CsysUtility::logpfs("** Invalid radial distribution: the centre selection %s=\"%s\" matches no atoms\n",
                            keys[0], refexpr.c_str());
        return false;
    }
    if (tarexpr.isEmpty()) {
        tar = ref;
        r.natomtar = r.natomref;
    } else {
        tar.Set(tarexpr, g_psf);
        if (tar.size() == 0) {
            CsysUtility::logpfs("** Invalid radial distribution: the target selection %s=\"%s\" matches no atoms\n",
                                keys[1], tarexpr.c_str());
            return false;
        }
    }
    // the centre groups cut the selection whole (the keys take sizes of 1
    // or more only)
    if (r.natomref < 1 || r.natomtar < 1) return false;
    if (ref.size() % r.natomref != 0) {
        CsysUtility::logpfs("** Invalid radial distribution: natomref=%d does not divide the %d atoms of the centre "
                            "selection into groups\n",
                            r.natomref, ref.size());
        return false;
    }
    if (tar.size() % r.natomtar != 0)
        CsysUtility::logpfs("* natomtar=%d does not divide the %d atoms of the target selection: its last %d atoms "
                            "belong to no group\n",
                            r.natomtar, tar.size(), tar.size() % r.natomtar);
    if (!(r.cutoff > 0.0) || !(r.binsize > 0.0) || !(r.cutoff / r.binsize <= 1e8)) {
        CsysUtility::logpfs("** invalid radial distribution: cutoff %g and bin size %g (both above 0, at most 1e8 bins)\n",
                            r.cutoff, r.binsize);
        return false;
    }
    CsysUtility::logpf("Radial distribution for:\n");
    CsysUtility::logpf("   center group has %d atoms, %d groups\n", ref.size(), ref.size() / r.natomref);
    CsysUtility::logpf("   target group has %d atoms, %d groups\n", tar.size(), tar.size() / r.natomtar);
    if (verbose) CmdTrjQuantity::LogAtoms(g_psf, ref);
    CmdTrjResult out;
    if (out.Open(in.output, CsysUtility::m_mainargv.backup)) CsysUtility::logpf(announce, in.output.c_str());
    const trjcmd::Timed timer("trjcalcrg");
    const long long frames = g_trj.TrjCalcRg(in.window, target->t, cut(ref, r.natomref), cut(tar, r.natomtar),
                                             r.cutoff, r.startpos, r.binsize, &out, &g_mdcp);
    return trjcmd::ReadSome(frames) && out.Close();
}

// the quantity's reference sets must be present where the frames go
bool haveReferences(int kind, const tmdtrj_target_& t)
{
    const bool rmsd = kind == CmdReactCoord::RC_RMSD || kind == CmdReactCoord::RC_DRMSD;
    if (!rmsd || (t.ref1 && (kind == CmdReactCoord::RC_RMSD || t.ref2))) return true;
    CsysUtility::logpfs("** %s: %s holds no reference set %s to compare with: load one first (loadcrd ref.crd "
                        "fmt=chm copy2ref1)\n",
                        kind == CmdReactCoord::RC_RMSD ? "rmsd" : "deltrmsd", t.whose, t.ref1 ? "REF2" : "REF1");
    return false;
}

}  // namespace

// ------------------------------------------------------------------ trjcalc

bool CmdCmd::cmd_trjcalc()
{
    ttrjcalc_opts_ o;
    kTrjcalcKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.kind));
    trjcmd::CheckKind("trjcalc", o.kind, false);
    const tmdtrj_quantity_& q = o;
    const trjcmd::tinput_& in = o;
    const trdf_& r = o;
    if (!trjcmd::UseInputFiles(in)) return false;
    trjcmd::Target target;
    if (!target.Make(g_psf)) return false;
    CsysUtility::logpf("calc %s for trajectory:\n", q.kind.c_str());
    trjcmd::LogWindow(in.window);

    const int kind = CmdTrjQuantity::KindOf(q.kind, false);
    if (kind == CmdTrjQuantity::KIND_RDF) {
        static const char* const keys[2] = {"group1", "group2"};
        return runRdf(in, r, q.group[0], q.group[1], q.verbose, "## result is beeing output to file %s\n", &target,
                      keys);
    }
    CmdReactCoord rc;
    std::vector<CmdReactCoord> perResidue;
    if (!CmdTrjQuantity::Declare(g_psf, q, kind, false, target.t, &rc, &perResidue)) return false;
    if (perResidue.empty()) CmdTrjQuantity::Report(g_psf, q, false, rc);
    if (!haveReferences(rc.m_itype, target.t)) return false;

    CmdTrjResult out;
    if (out.Open(in.output, CsysUtility::m_mainargv.backup))
        CsysUtility::logpf("## result is beeing output to file %s\n", in.output.c_str());
    if (perResidue.empty()) perResidue.push_back(rc);
    const trjcmd::Timed timer("trjcalc");
    const long long frames = g_trj.TrjCalc(in.window, target.t, &perResidue, &out, &g_mdcp);
    return trjcmd::ReadSome(frames) && out.Close();
}

// --------------------------------------------------------------- trjclacrdf

bool CmdCmd::cmd_trjcalcRg()
{
    trg_opts_ o;
    kTrjcalcrgKeys.Read(this, &o);
    const trjcmd::tinput_& in = o;
    const trdf_& r = o;
    const CmdString& ref = o.ref;
    const CmdString& tar = o.tar;
    const bool verbose = o.verbose;
    if (!trjcmd::UseInputFiles(in)) return false;
    trjcmd::Target target;
    if (!target.Make(g_psf)) return false;
    CsysUtility::logpf("calc rdf for trajectory:\n");
    trjcmd::LogWindow(in.window);
    static const char* const keys[2] = {"reference", "target"};
    return runRdf(in, r, ref, tar, verbose, "## result will be saved to file %s\n", &target, keys);
}
