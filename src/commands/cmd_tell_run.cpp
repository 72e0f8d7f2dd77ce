// Subcommands of tell on the cell, the summaries, files, the expected
// trajectory size, the log file, the process and the engine's energy.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_query_hooks.h"
#include "commands/cmd_tell.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "molsys/mdpdbfile.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

namespace tellq {

namespace {

// Logs and returns false, so that a caller can report and fail in a single return statement.
bool noForceField()
{
    CsysUtility::logpf("** no force field loaded yet!\n");
    return false;
}

// The engine counterpart of noForceField, used by TrjSize and Potential when there are no atoms to
// work with.
bool noEngine()
{
    CsysUtility::logpfs("please build or load a MD system first\n");
    return false;
}

}  // namespace

// ---------------------------------------------------------------- cell

bool Box(const ttellopts_&)
{
    // The options parameter has no name because the cell belongs to the whole system and select=
    // plays no part.
    if (!cmdutil::HaveSystem(g_psf)) return false;
    RefreshFromEngine();
    const CmdCrystalUnit& cell = g_psf->m_box;
    // Published even for a cell that was never set; only the volume is guarded, so boxvol = 0
    // tells a script that there is no valid cell.
    Pub("boxtype", cell.GetBoxType());
    Pub("boxa", cell.GetA());
    Pub("boxb", cell.GetB());
    Pub("boxc", cell.GetC());
    // a cell that was never set has no volume
    Pub("boxvol", cell.IsValid() ? cell.GetVolume() : 0.0);
    Pub("boxalpha", cell.GetAlpha());
    Pub("boxbeta", cell.GetBeta());
    Pub("boxgamma", cell.GetGamma());
    return true;
}

bool BestFFT(const ttellopts_&)
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    const CmdCrystalUnit& cell = g_psf->m_box;
    // The grid sizes follow from the cell, so an invalid cell fails here, whereas Box still
    // answers.
    if (!cell.IsValid()) {
        CsysUtility::logpfs("** please init PBC box first\n");
        return false;
    }
    Pub("fftx", cell.GetBestFFTX());
    Pub("ffty", cell.GetBestFFTY());
    Pub("fftz", cell.GetBestFFTZ());
    return true;
}

bool Density(const ttellopts_&)
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    RefreshFromEngine();
    // without a cell the volume is the atoms' own: their van der Waals
    // radii from the force field, as for tell volume
    if (!g_psf->m_box.IsValid()) {
        // Must come before the count below, since assigning the types is what can give the atoms
        // their radii.
        if (g_ffPara) g_psf->AssignAtomTypes(g_ffPara);
        int none = 0;
        // A negative radius marks an atom without one. All of them are counted before the refusal,
        // so the message gives the full number and not just the first case.
        for (const CmdPSF_Atom& a : g_psf->m_atoms)
            if (a.m_radius < 0.0) none++;
        if (none > 0) {
            CsysUtility::logpfs("** tell density: %d atoms have no van der Waals radius for the volume of the atoms; "
                                "load the force field of their types (or set a cell)\n",
                                none);
            return false;
        }
    }
    double v = 0.0;
    // The call returns the density and hands back through v the volume it was based on. A negative
    // v means that no volume could be found, so d is not to be used then.
    const double d = g_psf->GetDensity(&v);
    // without a cell the volume is counted on a grid, which may be refused
    if (v < 0.0) return false;
    CsysUtility::logpf(" system density: %g g/ml\n", d);
    CsysUtility::logpf(" system volume:  %g A^3\n", v);
    Pub("density", d);
    Pub("volume", v);
    return true;
}

// ----------------------------------------------------------- summaries

bool MsfInfo(const ttellopts_&)
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    // The summary is written to the log file and its result is passed on, so the log and the
    // script variables come from one count.
    cmdutil::PublishSummary(g_psf->printpsfsummary(CsysUtility::m_fplog));
    return true;
}

bool FFInfo(const ttellopts_&)
{
    if (!g_ffPara) return noForceField();
    g_ffPara->printparasummary(CsysUtility::m_fplog);
    return true;
}

bool UnknownResidue(const ttellopts_&)
{
    // Two things are needed, the residues and the table to look them up in, and each has its own
    // message.
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!g_ffPara) return noForceField();
    std::vector<CmdPSF_Segment> segs;
    g_psf->GetSegments(&segs);
    int n = 0;
    CmdString names;
    for (const CmdPSF_Segment& s : segs)
        for (const CmdPSF_Residue& r : s.m_residues) {
            // A residue counts as unknown when the force field has no entry under its name. Every
            // occurrence counts, with no merging of equal names: two unknown LIG residues give
            // nresun = 2 and resun = "LIG LIG".
            if (g_ffPara->GetResidue(r.m_resname)) continue;
            // The post-increment tests the count from before this residue, so the first name gets
            // no blank in front and each later one does.
            if (n++ > 0) names += " ";
            names += r.m_resname.c_str();
        }
    Pub("nresun", n);
    Pub("resun", names);
    return true;
}

// --------------------------------------------------------------- files

bool NModel(const ttellopts_& o)
{
    Pub("nmodel", CmdPDBfile::GetModelCount(o.file));
    return true;
}

bool IStep(const ttellopts_& o)
{
    // a file that cannot be read has been reported and answers nothing
    std::unique_ptr<FILE, int (*)(FILE*)> fp(CsysUtility::openbinfileforread(o.file.c_str()), std::fclose);
    // The unique_ptr closes the file on both returns below. A file that did not open still returns
    // true, so a script has to look for istep itself and cannot rely on the result.
    if (!fp) return true;
    tmdstatehead_ head;
    if (ReadStateHead(fp.get(), &head)) Pub("istep", head.curstep);
    return true;
}

// ----------------------------------------------------------------- run

bool TrjSize(const ttellopts_& o)
{
    // The engine's atom count comes first, and the loaded system is only the fallback, so the size
    // can be estimated before an engine is built.
    int n = 0;
    if (enginehook::HasAtoms())
        n = enginehook::AtomCount();
    else if (g_psf && g_psf->GetAtomCount() > 0)
        n = g_psf->GetAtomCount();
    if (n <= 0) return noEngine();
    // Both values are divisors below. The negated test on timestep also refuses a NaN.
    if (g_mdcp.frqtrj <= 0 || !(g_mdcp.timestep > 0.0)) {
        CsysUtility::logpfs("** no trajectory rate for frqtrj=%d and timestep=%g\n", g_mdcp.frqtrj, g_mdcp.timestep);
        return false;
    }
    // For 10000 atoms this is 120052 / 1024, about 117.24 Kb.
    const double frame = (12.0 * n + 52.0) / 1024.0;                                    // Kb
    // The label Mb/ns makes timestep a value in ps. With frqtrj = 500 and timestep = 0.002 a frame
    // falls every 1 ps, so 1000 frames per ns give about 114.49 Mb.
    const double rate = frame * 1000.0 / (g_mdcp.frqtrj * g_mdcp.timestep) / 1024.0;   // Mb/ns
    // For nstep = 1000000 and timestep = 0.002 the run is 2 ns, which gives about 0.224 Gb. The
    // cast keeps the product in floating point. With nstep left at 0 the total is 0.
    const double total = rate * ((double)o.nstep * g_mdcp.timestep / 1000.0) / 1024.0;  // Gb
    CsysUtility::logpf("<< Trajectory frame size: %g Kb\n", frame);
    CsysUtility::logpf("<<    i.e.  %.1f Mb/ns in %d step frq write out\n", rate, g_mdcp.frqtrj);
    CsysUtility::logpf("<<   %.3f Gb for %ld steps simulation\n", total, o.nstep);
    Pub("sizeperfrm", frame);
    Pub("sizeperns", rate);
    Pub("sizetot", total);
    return true;
}

bool LogFileName(const ttellopts_&)
{
    // Without a log file name nothing is published, yet the command still succeeds.
    if (CsysUtility::m_mainargv.logfile.isNotEmpty()) Pub("slogfn", CsysUtility::m_mainargv.logfile);
    return true;
}

bool ProcessId(const ttellopts_&)
{
    Pub("pid", (long)getpid());
    return true;
}

bool Potential(const ttellopts_&)
{
    if (!enginehook::HasAtoms()) return noEngine();
    double e = 0.0;
    // The hook can fail even when the engine has atoms, and then no value is published.
    if (!queryhook::Potential(&e)) return false;
    Pub("pot", e);
    return true;
}

}  // namespace tellq
