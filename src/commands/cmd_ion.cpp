// Ions: the ion-accessible grid and ion placement.
//
//   buildionacc [gridsize=0.5] [ioncrdfile=f ioncrdfmt=pdb|chm] [ionname=SOD]
//               [ionradius=-1] [outpdbfile=ionacc.pdb] [outfile=ionacc.txt]
//   addion|addions [method=bestsite|bs|random] [gridsize=1] [ion=CLA | crdfile=f crdfmt=pdb]
//               [radius=-1] [rprobe=0] [nbest=3] [mc] [report] [testonly]
//               [outpdbfile=sites.pdb] [mctry=200]
//
// The best-site method ranks the grid points by the potential of the
// current engine and puts the ion at the best one (or walks the next-best
// ones with Metropolis tests); the random method puts it at random
// contact-free places and moves it by Metropolis steps.  Either way the
// system gains one residue of segment ION and a new engine replaces the
// old one; a failure leaves system and engine as they were.
#include <cmath>
#include <memory>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_ion.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdionsites.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_ion.h"
#include "molsys/mdpsf_files.h"
#include "script/mdstringvarlist.h"

// =============================================================== the grid

namespace cmdion {

bool WriteMarkedPdb(const CmdString& path, const std::vector<CmdXYZCoord>& points, const char* marker)
{
    return cmdutil::OnFileWriter([&]() {
        if (CmdPSF_Writer(*g_psf).WriteCoordPDB(path, points, marker)) return true;
        CsysUtility::logpfs("** failed to write pdb file %s\n", path.c_str());
        return false;
    });
}

void TellNoRoom(const CmdString& why)
{
    CsysUtility::logpfs("** %s: the system leaves the ion no room (a solvated box is full); add the ions before "
                        "solvating, or delete the waters where an ion should go (delete select=\"byres (resname "
                        "TIP3 and topoint x y z cutoff 5)\")\n",
                        why.c_str());
}

namespace {

bool gridGuards(double gridsize)
{
    if (!(gridsize >= 0.1)) {
        CsysUtility::logpfs("** invalid gridsize %g\n", gridsize);
        return false;
    }
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!g_psf->m_box.IsValid()) {
        CsysUtility::logpfs("** please setup PBC box first\n");
        return false;
    }
    return true;
}

}  // namespace

bool IonAccessibleGrid(const tionacc_opts_& o)
{
    if (!gridGuards(o.gridsize)) return false;
    enginehook::WarnIfStale(g_psf);
    tion_request_ req;
    req.crdfile = o.crdfile;
    req.crdfmt = o.crdfmt;
    req.name = o.name;
    req.radius = o.radius;
    CmdPSF ion;
    tion_props_ ip;
    if (!BuildIonSystem(req, g_ffPara, &ion, &ip)) return false;
    CsysUtility::logpf(" building ion %s accessible points with:\n", ip.resname.c_str());
    CsysUtility::logpf("       ion vdw radius %g\n", ip.radius);
    CsysUtility::logpf("       ion charge: %g\n", ip.charge);
    CsysUtility::logpf("       gridsize %g\n", o.gridsize);
    CmdPSF_AtomGroup all;
    all.SetAll(g_psf);
    AssignAtomRadii(g_psf, g_ffPara);
    std::vector<CmdXYZCoord> pts;
    CmdTimerUtility::start("iongrid");
    const bool built = g_psf->BuildIonsAccessibleGrids(&all, ip.radius, o.gridsize, pts);
    CmdTimerUtility::stop("iongrid");
    // a grid refused as too large fails the command before any file is written
    if (!built) return false;
    if (o.outpdbfile.isNotEmpty()) {
        CsysUtility::logpf(" total %d ion accessible grids found\n", (int)pts.size());
        if (!WriteMarkedPdb(o.outpdbfile, pts, "C")) return false;
        CsysUtility::logpf(" saved grids to pdb file %s\n", o.outpdbfile.c_str());
    }
    if (o.outfile.isEmpty()) return true;
    return cmdutil::OnFileWriter([&]() { return WriteIonGridText(o.outfile, pts); });
}

}  // namespace cmdion

namespace {

struct tbuildionacc_opts_ : cmdion::tionacc_opts_ {
    bool verbose = true;  // read; changes nothing
};

const CmdKeyTable<tbuildionacc_opts_> kBuildionaccKeys(
    "buildionacc",
    {
        {"verbose", &tbuildionacc_opts_::verbose, "on", "read and ignored"},
        {"gridsize", &tbuildionacc_opts_::gridsize, "0.5", "grid spacing, A"},
        {"ioncrdfile|file|crdfile", &tbuildionacc_opts_::crdfile, "", "coordinates of the ions"},
        {"ioncrdfmt|fmt|crdfmt", &tbuildionacc_opts_::crdfmt, "", "format of that file", "pdb|chm|charmm"},
        {"ionname|ion", &tbuildionacc_opts_::name, "", "the ion"},
        {"ionradius|radii|radius", &tbuildionacc_opts_::radius, "-1", "ion radius, A; -1 from the force field"},
        {"outpdbfile", &tbuildionacc_opts_::outpdbfile, "ionacc.pdb", "the grid as PDB"},
        {"outfile", &tbuildionacc_opts_::outfile, "ionacc.txt", "the grid as text"},
    });

}  // namespace

bool CmdCmd::cmd_buildionacc()
{
    tbuildionacc_opts_ o;
    kBuildionaccKeys.Read(this, &o);
    return cmdion::IonAccessibleGrid(o);
}

// ============================================================ addion

namespace {

struct taddion_opts_ {
    CmdString method = "bestsite";
    bool verbose = true;
    double gridsize = 1.0;  // Angstrom
    CmdString crdfile, crdfmt, ion;
    double radius = -1.0;  // Angstrom
    double rprobe = 0.0;   // Angstrom, widens the grid's exclusion only
    CmdString outpdbfile;
    int nbest = 3;
    bool testonly = false, mc = false, report = false;
    int mctry = 200;
};

using a_ = taddion_opts_;
const CmdKeyTable<taddion_opts_> kAddionKeys(
    "addion", {
                  {"method", &a_::method, "bestsite", "bestsite (bs) or random", "bestsite|bs|random"},
                  {"verbose", &a_::verbose, "on", "report each step"},
                  {"gridsize", &a_::gridsize, "1", "grid spacing, A"},
                  {"crdfile|file", &a_::crdfile, "", "coordinates of the ion"},
                  {"crdfmt|fmt", &a_::crdfmt, "", "format of that file", "pdb|chm|charmm"},
                  {"ion|ionname", &a_::ion, "", "the ion"},
                  {"radius|radii|ionradius", &a_::radius, "-1", "ion radius, A; -1 from the force field"},
                  {"rprobe|rext", &a_::rprobe, "0", "widens the grid's exclusion, A"},
                  {"outpdbfile", &a_::outpdbfile, "", "the candidate sites as PDB"},
                  {"nbest", &a_::nbest, "3", "sites kept for the energy test"},
                  {"testonly|test", &a_::testonly, "off", "report the site, add no ion"},
                  {"mc", &a_::mc, "off", "Monte-Carlo moves among the sites"},
                  {"report|reportE", &a_::report, "off", "report the energies of the sites"},
                  {"mctry|nmctry|nmc|nMCmove", &a_::mctry, "200", "Monte-Carlo moves"},
              });

taddion_opts_ parseAddion(CmdCmd* c)
{
    taddion_opts_ o;
    kAddionKeys.Read(c, &o);
    return o;
}

// Everything a best-site run works with; freed with it on every path.
struct tsite_run_ {
    taddion_opts_ o;
    tion_props_ ip;
    std::vector<CmdXYZCoord> pts;
    std::vector<double> pot;   // kcal/(mol e), per point
    std::vector<double> bestE, worstE;  // kcal/mol, per chosen site
    int accepted = 0;          // index of the best site the ion takes
};

// The system as it was: what a failed placement puts back (the engine is
// replaced only after a placement succeeded).
struct tsaved_state_ {
    CmdPSF psf;
    explicit tsaved_state_(const CmdPSF& p) : psf(p) {}
    bool restore()
    {
        *g_psf = psf;
        return false;
    }
};

// The ion's engine rates places by the electrostatic energy alone, which
// the tables with optimisation classes do not give apart: it is built and
// used with bnbopt off.  The user's setting holds again once addion is done
// (the engine then lays out its tables for it at its next evaluation), so
// that later engines and saved setups compute as they would without it.
class CmdNbOptOff {
public:
    CmdNbOptOff() : m_was(g_mdcp.bnbopt) { g_mdcp.bnbopt = false; }
    ~CmdNbOptOff() { g_mdcp.bnbopt = m_was; }
    CmdNbOptOff(const CmdNbOptOff&) = delete;
    CmdNbOptOff& operator=(const CmdNbOptOff&) = delete;

private:
    bool m_was;
};

void logBestSiteHeader(const tsite_run_& r)
{
    CsysUtility::logpf(" building ion %s accessible points with:\n", r.ip.resname.c_str());
    CsysUtility::logpf("       ion vdw radius %g\n", r.ip.radius);
    CsysUtility::logpf("       extended radius %g\n", r.ip.radius + r.o.rprobe);
    CsysUtility::logpf("       ion charge: %g\n", r.ip.charge);
    CsysUtility::logpf("       gridsize %g\n", r.o.gridsize);
    if (r.o.mc)
        CsysUtility::logpf("       MC move try for %d best site\n", r.o.nbest);
    else
        CsysUtility::logpf("       searching for %d best site\n", r.o.nbest);
    CsysUtility::logpf("       system netcharge: %g\n", g_psf->GetTotalCharge());
}

// The engine's potential at every point, the same on every process (the
// values of the first process rule, so that all rank the sites alike), with
// its statistics published in volts.
bool sitePotentials(tsite_run_* r)
{
    const int n = (int)r->pts.size();
    std::vector<double> xyz(3 * (size_t)n);
    for (int k = 0; k < n; ++k) {
        xyz[3 * (size_t)k] = r->pts[(size_t)k].x;
        xyz[3 * (size_t)k + 1] = r->pts[(size_t)k].y;
        xyz[3 * (size_t)k + 2] = r->pts[(size_t)k].z;
    }
    r->pot.assign((size_t)n, 0.0);
    if (!g_core->CalcVoltageAtPoints(g_mdcp, n, xyz.data(), r->pot.data(), nullptr)) return false;
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiBcast(r->pot.data(), n, 0);
    const tion_potstats_ s = IonPotentialStats(r->pot);
    const double v[4] = {s.vmin * cmdion::kVolt, s.vmax * cmdion::kVolt, s.vavg * cmdion::kVolt,
                         s.vsig * cmdion::kVolt};
    CsysUtility::logpf(" min volt: %g\n", v[0]);
    CsysUtility::logpf(" max volt: %g\n", v[1]);
    CsysUtility::logpf(" avg volt: %g\n", v[2]);
    CsysUtility::logpf(" sig volt: %g\n", v[3]);
    const char* names[4] = {"vmin", "vmax", "vavg", "vsig"};
    for (int k = 0; k < 4; ++k) g_varl.Add(CmdString(names[k]), v[k], 0);
    return true;
}

// The grid of the extended ion and the potentials on it; false, with the
// message, when there is no point or no engine of the system.
bool gridAndPotentials(tsite_run_* r)
{
    CmdPSF_AtomGroup all;
    all.SetAll(g_psf);
    AssignAtomRadii(g_psf, g_ffPara);
    CmdTimerUtility::start("iongrid");
    const bool built = g_psf->BuildIonsAccessibleGrids(&all, r->ip.radius + r->o.rprobe, r->o.gridsize, r->pts);
    CmdTimerUtility::stop("iongrid");
    if (!built) return false;
    CsysUtility::logpf(" total %d ion accessible grids found for %d atoms\n", (int)r->pts.size(), all.size());
    if (r->pts.empty()) {
        CsysUtility::logpfs("** failed to add ion %s\n", r->ip.resname.c_str());
        cmdion::TellNoRoom(CmdString().format("no point of the %g A grid lies %g A (the ion's radius) plus an "
                                              "atom's radius from every atom",
                                              r->o.gridsize, r->ip.radius + r->o.rprobe));
        return false;
    }
    if (!enginehook::HasAtoms()) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    if (!enginehook::Matches(g_psf)) {
        CsysUtility::logpfs("** please rerun buildmd commmand first\n");
        return false;
    }
    CmdTimerUtility::start("ionpotential");
    const bool ok = sitePotentials(r);
    CmdTimerUtility::stop("ionpotential");
    return ok;
}

}  // namespace

namespace {

// Best sites (the first only with mc) and up to three worst sites.
void chooseSites(tsite_run_* r, CmdIonSiteSearch* best, CmdIonSiteSearch* worst)
{
    const CmdCrystalUnit& cell = g_psf->m_box;
    while (best->Count() < r->o.nbest) {
        if (!best->Next(cell)) break;
        if (r->o.mc) break;
    }
    if (!r->o.mc) r->o.nbest = best->Count();
    while (worst->Count() < 3 && worst->Next(cell)) {
    }
}

bool energyAtSite(CmdCore* core, const CmdPSF_AtomGroup& ion, const tsite_run_& r, int point, double* e)
{
    return cmdion::IonEnergyAt(core, g_psf, ion, &r.pts[(size_t)point], e);
}

// The Metropolis chain along the next-best sites: every trial against the
// first best site, the chain ends at the first rejection.
bool monteCarloChain(CmdCore* core, const CmdPSF_AtomGroup& ion, tsite_run_* r, CmdIonSiteSearch* best)
{
    for (int l = 1; l < r->o.nbest; ++l) {
        if (!best->Next(g_psf->m_box)) {
            CsysUtility::logpf(" failed to find more site\n");
            break;
        }
        double e = 0.0;
        if (!energyAtSite(core, ion, *r, best->Sites()[(size_t)l], &e)) return false;
        r->bestE.push_back(e);
        const double de = r->bestE[0] - e;
        const double u = CsysUtility::GetRandInRange(0.0, 1.0);
        const double x = std::exp(mdconst::kBeta300 * de);
        CsysUtility::logpf(" MC move try site %d\n", l);
        CsysUtility::logpf("    rand= %g, exp(-dE/rt)=%g\n", u, x);
        if (u >= x) {
            CsysUtility::logpf("    Monte Carlo Move rejected\n");
            break;
        }
        CsysUtility::logpf("    Monte Carlo Move accepted\n");
        r->accepted = l;
    }
    return true;
}

bool siteEnergies(CmdCore* core, const CmdPSF_AtomGroup& ion, tsite_run_* r, CmdIonSiteSearch* best,
                  const CmdIonSiteSearch& worst)
{
    const bool wanted = r->o.mc || r->o.report;
    if (wanted && r->o.nbest > 0) {
        const int upto = r->o.mc ? 1 : best->Count();
        for (int l = 0; l < upto; ++l) {
            double e = 0.0;
            if (!energyAtSite(core, ion, *r, best->Sites()[(size_t)l], &e)) return false;
            r->bestE.push_back(e);
        }
    }
    if (r->o.mc && r->o.nbest >= 2 && !monteCarloChain(core, ion, r, best)) return false;
    if (!wanted) return true;
    for (int point : worst.Sites()) {
        double e = 0.0;
        if (!energyAtSite(core, ion, *r, point, &e)) return false;
        r->worstE.push_back(e);
    }
    return true;
}

void reportSites(const tsite_run_& r, const CmdIonSiteSearch& best, const CmdIonSiteSearch& worst)
{
    const char* fmtb = " best site %d   (%10.4f %10.4f %10.4f)  voltage= %10.5fv ele: %g %s\n";
    const char* fmtw = "worst site %d   (%10.4f %10.4f %10.4f)  voltage= %10.5fv ele: %g %s\n";
    for (int l = 0; l < best.Count() && l < (int)r.bestE.size(); ++l) {
        const int k = best.Sites()[(size_t)l];
        const CmdXYZCoord& p = r.pts[(size_t)k];
        CsysUtility::logpf(fmtb, l, p.x, p.y, p.z, r.pot[(size_t)k] * cmdion::kVolt, r.bestE[(size_t)l],
                           l == r.accepted ? "<--" : " ");
    }
    int marked = -1;
    for (int l = 0; l < (int)r.worstE.size(); ++l)
        if (marked < 0 || r.worstE[(size_t)l] >= r.worstE[(size_t)marked]) marked = l;
    for (int l = (int)r.worstE.size() - 1; l >= 0; --l) {
        const int k = worst.Sites()[(size_t)l];
        const CmdXYZCoord& p = r.pts[(size_t)k];
        CsysUtility::logpf(fmtw, l, p.x, p.y, p.z, r.pot[(size_t)k] * cmdion::kVolt, r.worstE[(size_t)l],
                           l == marked ? "-->" : " ");
    }
}

bool writeSitePdb(const tsite_run_& r, const CmdIonSiteSearch& best)
{
    if (r.o.outpdbfile.isEmpty()) return true;
    std::vector<CmdXYZCoord> marks;
    for (int k : best.Sites()) marks.push_back(r.pts[(size_t)k]);
    if (!cmdion::WriteMarkedPdb(r.o.outpdbfile, marks, "H")) return false;
    CsysUtility::logpf(" saved grids to pdb file %s\n", r.o.outpdbfile.c_str());
    return true;
}

// Steps after the sites are known: the ion joins the system, a new engine
// rates the sites, the ion takes its site and the engine replaces the old
// one.  Any failure puts system and engine back.
bool placeAtBestSite(CmdPSF* ionSys, tsite_run_* r, CmdIonSiteSearch* best, const CmdIonSiteSearch& worst)
{
    tsaved_state_ saved(*g_psf);
    const CmdPSF_AtomGroup ion = AppendIon(g_psf, ionSys, g_ffPara);
    const CmdNbOptOff nbopt;
    std::unique_ptr<CmdCore> core = cmdion::NewIonEngine();
    if (!core) return saved.restore();
    if (!siteEnergies(core.get(), ion, r, best, worst)) return saved.restore();
    if (r->o.mc || r->o.report) reportSites(*r, *best, worst);
    if (r->o.nbest > 0) ion.Translateto(g_psf, r->pts[(size_t)best->Sites()[(size_t)r->accepted]]);
    core->UpdateCoord(g_psf, false);
    if (!writeSitePdb(*r, *best)) return saved.restore();
    delete g_core;
    g_core = core.release();
    return true;
}

bool addionBestSite(const taddion_opts_& o, CmdPSF* ionSys, const tion_props_& ip)
{
    tsite_run_ r;
    r.o = o;
    r.ip = ip;
    logBestSiteHeader(r);
    if (!gridAndPotentials(&r)) return false;
    const double spacing2 = 4.0 * ip.radius * ip.radius;
    CmdIonSiteSearch best(r.pts, r.pot, ip.charge > 0.0, spacing2);
    CmdIonSiteSearch worst(r.pts, r.pot, ip.charge < 0.0, spacing2);
    chooseSites(&r, &best, &worst);
    if (r.o.testonly) return writeSitePdb(r, best);
    return placeAtBestSite(ionSys, &r, &best, worst);
}

// Random places free of contacts, then Metropolis moves between them; the
// cell is checked before anything changes.
bool addionRandom(const taddion_opts_& o, CmdPSF* ionSys, const tion_props_& ip)
{
    if (!g_psf->m_box.IsValid()) {
        CsysUtility::logpfs("** please setup PBC box first\n");
        return false;
    }
    tsaved_state_ saved(*g_psf);
    CmdPSF_AtomGroup ion = AppendIon(g_psf, ionSys, g_ffPara);
    const double clearance = g_psf->GetMaxVdWRadius() + ip.radius;
    if (!cmdion::RandomFreePlace(g_psf, &ion, clearance, cmdion::kMaxPlaceTries, ip.resname))
        return saved.restore();
    const CmdNbOptOff nbopt;
    std::unique_ptr<CmdCore> core = cmdion::NewIonEngine();
    if (!core) return saved.restore();
    if (!cmdion::RandomMonteCarlo(core.get(), g_psf, &ion, clearance, o.mctry, ip.resname)) return saved.restore();
    core->UpdateCoord(g_psf, false);
    delete g_core;
    g_core = core.release();
    return true;
}

}  // namespace

bool CmdCmd::cmd_addion()
{
    const taddion_opts_ o = parseAddion(this);
    if (!(o.gridsize >= 0.1)) {
        CsysUtility::logpfs("** invalid gridsize %g\n", o.gridsize);
        return false;
    }
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!std::isfinite(o.rprobe)) {
        CsysUtility::logpfs("** invalid rprobe %g\n", o.rprobe);
        return false;
    }
    enginehook::WarnIfStale(g_psf);
    tion_request_ req;
    req.crdfile = o.crdfile;
    req.crdfmt = o.crdfmt;
    req.name = o.ion;
    req.radius = o.radius;
    req.multiNamesFile = false;
    CmdPSF ionSys;
    tion_props_ ip;
    if (!BuildIonSystem(req, g_ffPara, &ionSys, &ip)) return false;
    if (o.method.isOneOfNoCase(CmdString("bestsite"), CmdString("bs"))) return addionBestSite(o, &ionSys, ip);
    return addionRandom(o, &ionSys, ip);
}
