// Small simulation-control commands around the run: random seeds, external
// electric fields, the domain placement test, and the proximity and
// potential queries on the engine.
//
//   randseed | setrandseed [sys] [iseed=n]
//   addelectronicfield start=x,y,z end=x,y,z [buff=b] voltage=V [id=0|1|2]
//   ddtest [np=n]
//   printnear pos=x,y,z radius=r
//   calcvoltage [start=...] [end=...] [stride=...] | inxyzfile=<file>  [out=<file>]
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_query_hooks.h"
#include "engine/mdctrlpara.h"
#include "engine/mddomaindividing.h"
#include "engine/mdelectronicfield.h"
#include "engine/mdprobes.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "base/mdrandom.h"

namespace {

// most domains of the placement test: it relaxes all pairs a thousand times a round
const int kMaxDomains = 10000;
// Angstrom: a probe this near an atom sits on its singularity
const double kProbeOnAtom = 1e-6;
// coinciding probes named one by one before the rest are counted
const int kMaxProbeWarnings = 10;

// Logs and returns false, so that a caller can report and fail in one return statement.
bool noEngine()
{
    CsysUtility::logpfs("please build or load a MD system first\n");
    return false;
}

}  // namespace

// ================================================================ randseed

namespace {

// The 0 in seed is replaced before the words are read, so it is not what a command without iseed=
// sets.
struct trandseed_opts_ {
    bool sys = false;
    int seed = 0;
};

const CmdKeyTable<trandseed_opts_> kRandseedKeys(
    "randseed", {
                    {"sys|system", &trandseed_opts_::sys, "off", "seed the program's generator, not the MD one"},
                    {"iseed|seed", &trandseed_opts_::seed, "the current seed", "the seed"},
                });

}  // namespace

bool CmdCmd::cmd_randseed()
{
    trandseed_opts_ o;
    // Loaded from the MD generator before the words are read, so a command without iseed= works
    // with that number. "randseed sys" therefore seeds the program's generator with the MD
    // generator's current seed.
    o.seed = CsysUtility::m_randmac.GetSeed();
    kRandseedKeys.Read(this, &o);
    const bool sys = o.sys;
    const int seed = o.seed;
    // Only one of the two generators is seeded per command; seeding both takes two commands.
    if (sys) {
        CsysUtility::srand(seed);
        CsysUtility::logpf(" change system random seed to %d\n", seed);
    } else {
        CsysUtility::m_randmac.SetSeed(seed);
        CsysUtility::logpf(" change MD random seed to %d\n", seed);
    }
    return true;
}

// ====================================================== addelectronicfield

namespace {

// The id counts from 0 and picks one of the three field slots in the run-control parameters.
struct tfield_opts_ {
    CmdXYZCoord start, end;  // Angstrom
    double buff = 0.0;       // Angstrom
    double volt = 0.0;       // V
    int id = 0;
};

const CmdKeyTable<tfield_opts_> kFieldKeys("addelectronicfield",
                                           {
                                               {"start|startpos", &tfield_opts_::start, "",
                                                "one end of the field, A (x,y,z)"},
                                               {"end|endpos", &tfield_opts_::end, "", "the other end, A (x,y,z)"},
                                               {"buff|bufflen|lenbuff", &tfield_opts_::buff, "0", "buffer length, A"},
                                               {"voltage|volt", &tfield_opts_::volt, "0", "voltage, V"},
                                               {"id|idx", &tfield_opts_::id, "0", "which of the three fields, 0 to 2"},
                                           });

}  // namespace

// All values are checked before Init is called, so a refused command leaves the three fields as
// they were.
bool CmdCmd::cmd_addelectronicfield()
{
    tfield_opts_ o;
    kFieldKeys.Read(this, &o);
    const CmdXYZCoord start = o.start, end = o.end;
    const double buff = o.buff, volt = o.volt;
    const int id = o.id;
    const CmdXYZCoord d = end - start;
    // Two coinciding points define no direction for a field. From (0,0,0) to (0,0,10) the dot
    // product is 100 and the length 10, which passes; equal points give 0 and are refused. The
    // negated comparison also refuses a NaN coordinate.
    if (!(std::sqrt(d.Dot(d)) >= 1e-10)) {
        CsysUtility::logpfs("** invalid start and end position: from (%g,%g,%g) to (%g,%g,%g)\n", start.x, start.y,
                            start.z, end.x, end.y, end.z);
        return false;
    }
    // Only NaN and infinity are refused here; a negative voltage passes.
    if (!std::isfinite(buff) || !std::isfinite(volt)) {
        CsysUtility::logpfs("** invalid buffer length %g or voltage %g\n", buff, volt);
        return false;
    }
    // Pointers, not copies, so that Init below changes the run-control parameters themselves.
    CmdElectronicField* fields[3] = {&g_mdcp.exelectronicfield0, &g_mdcp.exelectronicfield1,
                                     &g_mdcp.exelectronicfield2};
    // Has to precede the use of fields[id], since any other id would index outside the array.
    if (id < 0 || id > 2) {
        CsysUtility::logpfs("** invalid electronic field id, current Tavir only handle 3 EF\n");
        return false;
    }
    // The log counts the fields from 1: id=0 is reported as field 1.
    CsysUtility::logpf("Electronic field %d: \n", id + 1);
    fields[id]->Init(start, end, buff, volt);
    fields[id]->Print();
    return true;
}

// ================================================================== ddtest

namespace {

struct tddtest_opts_ {
    int np = 1;
};

const CmdKeyTable<tddtest_opts_> kDdtestKeys("ddtest", {
                                                           {"np", &tddtest_opts_::np, "1", "number of domains"},
                                                       });

}  // namespace

bool CmdCmd::cmd_domaindecomposetest()
{
    tddtest_opts_ o;
    kDdtestKeys.Read(this, &o);
    const int np = o.np;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    // The test works on the system's own cell through a const reference, so no copy is made.
    const CmdCrystalUnit& cell = g_psf->m_box;
    if (!cell.IsValid()) {
        CsysUtility::logpfs("** please setup PBC box first\n");
        return false;
    }
    // Both limits are included. The work grows with the number of pairs, np*(np-1)/2: 10000
    // domains already make 49,995,000 of them.
    if (np < 1 || np > kMaxDomains) {
        CsysUtility::logpfs("** invalid number of domains %d, give 1 to %d\n", np, kMaxDomains);
        return false;
    }
    // A local object: the placement is set up, relaxed, printed and then dropped, and none of it
    // is stored in the run-control parameters.
    CmdDomainDividing dd;
    dd.init(np, &cell);
    dd.DoMinimizeSteepDescent1(&cell, 500, 0.15, 1000, 0.2, 1e-6, 1e-6, 1e-6);
    dd.print();
    return true;
}

// =============================================================== printnear

namespace {

struct tnear_opts_ {
    CmdXYZCoord point;    // Angstrom
    double radius = 0.0;  // Angstrom
};

const CmdKeyTable<tnear_opts_> kPrintnearKeys("printnear",
                                              {
                                                  {"pos|position|point", &tnear_opts_::point, "",
                                                   "the point, A (x,y,z)"},
                                                  {"cutoff|radius", &tnear_opts_::radius, "0", "search radius, A"},
                                              });

}  // namespace

// The system and engine checks come before the keys are read, so without either the command fails
// whatever its words say.
bool CmdCmd::cmd_printnear()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!enginehook::HasAtoms()) return noEngine();
    // The search below receives the engine's arrays together with the system, so their atom counts
    // have to agree.
    if (enginehook::AtomCount() != g_psf->GetAtomCount()) {
        CsysUtility::logpfs("# of atoms in MD core is %d, while PSF has %d atoms\n", enginehook::AtomCount(),
                            g_psf->GetAtomCount());
        return false;
    }
    tnear_opts_ o;
    kPrintnearKeys.Read(this, &o);
    const CmdXYZCoord point = o.point;
    const double radius = o.radius;
    CsysUtility::logpf("Searching near residue around point(%g, %g, %g) in %g radius\n", point.x, point.y, point.z,
                       radius);
    queryhook::tenginearrays_ a;
    if (!queryhook::Arrays(&a)) return false;
    // The positions searched are those the engine holds, passed as a.x, not coordinates taken from
    // the system here.
    coreprobe::LogNears(coreprobe::FindNears(a.x, a.mass, a.o2n, a.natoms, g_psf, point, radius, true), g_psf);
    return true;
}

// ============================================================= calcvoltage

namespace {

// Probes on top of an atom keep their (singular) value; the user is told.
void warnProbesOnAtoms(const std::vector<double>& pts)
{
    queryhook::tenginearrays_ a;
    // The check only adds warnings to potentials already computed, so when the arrays cannot be
    // had it is skipped and the command goes on.
    if (!queryhook::Arrays(&a)) return;
    // Each hit is a pair: the probe's index first, the atom's index second.
    const auto hits = coreprobe::CoincidentProbes(pts, a.x, a.natoms, a.cell, kProbeOnAtom);
    for (size_t k = 0; k < hits.size() && k < (size_t)kMaxProbeWarnings; ++k) {
        // The points lie flat as x, y, z, so probe 4 starts at element 12.
        const double* p = &pts[(size_t)3 * hits[k].first];
        CsysUtility::logpfs("* probe %d at (%g, %g, %g) lies on atom %d (within %g A): its potential is singular\n",
                            hits[k].first, p[0], p[1], p[2], hits[k].second, kProbeOnAtom);
    }
    // With 25 hits the loop names 10 and this line reports the other 15; with exactly 10 it stays
    // silent.
    if (hits.size() > (size_t)kMaxProbeWarnings)
        CsysUtility::logpfs("* %d more probes lie on atoms\n", (int)hits.size() - kMaxProbeWarnings);
}

struct tvoltage_opts_ {
    CmdXYZCoord start, end, stride;  // Angstrom
    CmdString out, infile;
};

const CmdKeyTable<tvoltage_opts_> kCalcvoltageKeys(
    "calcvoltage",
    {
        {"startpoint|start", &tvoltage_opts_::start, "", "first corner of the grid, A (x,y,z)"},
        {"endpoint|end", &tvoltage_opts_::end, "", "last corner of the grid, A (x,y,z)"},
        {"stride|step", &tvoltage_opts_::stride, "", "grid spacing per axis, A (x,y,z)"},
        {"out|outfile|output", &tvoltage_opts_::out, "", "the table of potentials"},
        {"inxyzfile|infile", &tvoltage_opts_::infile, "", "probe points from this file instead of the grid"},
    });

}  // namespace

// Asks for an engine only and does not look at the system, so an engine with atoms is enough to
// start. The points are made first, then their potentials, then the warnings, then the table.
bool CmdCmd::cmd_calcvoltage()
{
    if (!enginehook::HasAtoms()) return noEngine();
    tvoltage_opts_ o;
    kCalcvoltageKeys.Read(this, &o);
    const CmdXYZCoord start = o.start, end = o.end, stride = o.stride;
    const CmdString& out = o.out;
    const CmdString& infile = o.infile;
    std::vector<double> pts;
    // Turns either the file or the grid corners and stride into one flat list of points, so the
    // steps below need not know the source.
    if (!coreprobe::MapPoints(infile, start, end, stride, &pts)) return false;
    // Three numbers make one point: 300 values are 100 probes.
    const int n = (int)(pts.size() / 3);
    // Sized beforehand because VoltageAtPoints gets only a raw pointer and cannot grow the vector.
    std::vector<double> pot((size_t)n);
    if (!queryhook::VoltageAtPoints(n, pts.data(), pot.data(), nullptr)) return false;
    warnProbesOnAtoms(pts);
    // The lambda refers to locals of this method, so it has to finish before the method returns.
    // What OnFileWriter returns becomes the command's result.
    return cmdutil::OnFileWriter([&]() { return coreprobe::WriteVoltageTable(out, pts, pot); });
}
