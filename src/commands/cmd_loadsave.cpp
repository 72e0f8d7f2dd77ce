// Loading and saving the molecular system and its coordinates.
//
//   loadmsf | loadpsf  [file] [format=tavir|charmm|chm|pdb|chmcrd|charmcrd]
//                      [crdfile=<path> crdfmt=chm|charmm] [model=<n>] [append]
//                      [build]  (pdb, chmcrd: the topology from the residue templates)
//   loadcrd | loadpdb  [file] [format=pdb|charmm|chm] [model=<n>]
//                      [byres] [copy2ref1] [copy2ref2]
//   savemsf | savepsf  [file] [format=tavir|charmm|chm]
//   savecoord | savecrd | savepdb  [file] [format=pdb|chmcrd|charmm|charmmcrd|chm]
//                      [select=<selection>]
//
// A load reads into a new system and installs it only when everything was
// read, so a failed load leaves the current system (and any engine built on
// it) as it was.  Every process of a shared run reads the files itself; saves
// are written once, by the process that writes files, and every process gets
// the writer's result.
#include <functional>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"

namespace {

const CmdString kNone;

// Runs a writer on the process that writes files and hands its result to
// every process of a shared run, so that all go on alike.
bool onFileWriter(const std::function<bool()>& act)
{
    if (!CmpiUtility::IsParallel()) return act();
    int ok = 0;
    if (CmpiUtility::IsMainNode()) ok = act() ? 1 : 0;
    CmpiUtility::MpiBcast(&ok, 1, 0);
    return ok != 0;
}

// A first argument without "=" is the file name; key reading starts after it.
int positionalFile(const CmdCmd* c, CmdString* file)
{
    if (c->m_words.size() >= 2 && c->m_words[1].find('=') < 0) {
        *file = c->m_words[1];
        return 2;
    }
    return 1;
}

bool fileExists(const CmdString& file)
{
    if (file.isNotEmpty() && CsysUtility::IsFileExist(file.c_str())) return true;
    CsysUtility::logpfs("** no file \"%s\" found \n", file.c_str());
    return false;
}

bool hasAtoms(const CmdPSF* psf) { return psf && psf->GetAtomCount() > 0; }

// The engine's current positions and cell go back into the system before its
// coordinates are read or saved, on every process.  The engine keeps no
// coordinates of its own yet, so there is nothing to take back.
void takeEngineCoordinates() {}

// New coordinates of the system go on to an engine of the same size.
void giveEngineCoordinates() {}

// The own MSF file or a CHARMM PSF into a new system.
bool readTopology(CmdPSF* psf, const CmdString& file, bool own)
{
    CmdTimerUtility::start("loadmsf");
    const bool ok = own ? psf->LoadTavirMSF(file.c_str()) : psf->LoadCharmmPSF(file.c_str(), g_ffPara);
    CmdTimerUtility::stop("loadmsf");
    return ok;
}

// The atoms of a PDB or CHARMM coordinate file into a new system, built
// from the templates when asked: the built system then replaces what was
// read, and its result the read's.
bool readAtoms(CmdPSF* psf, const CmdString& file, bool pdb, int model, bool build)
{
    const char* timer = pdb ? "loadpdb" : "loadcharmmcrd";
    CmdTimerUtility::start(timer);
    bool ok = pdb ? psf->LoadPDBFile(file, true, model) : psf->LoadCharmmCrd(file.c_str(), true);
    if (ok && build) ok = psf->Build(psf, g_ffPara);
    CmdTimerUtility::stop(timer);
    return ok;
}

// A read system becomes the current one, or is appended to it (and then
// deleted); false, with the current system unchanged, when appending fails.
bool install(CmdPSF* psf, bool append, const CmdString& file)
{
    if (append && g_psf) {
        const bool appended = g_psf->Append(psf);
        delete psf;
        if (!appended) CsysUtility::logpfs("** failed to append the system of %s to the current one\n", file.c_str());
        return appended;
    }
    delete g_psf;
    g_psf = psf;
    return true;
}

}  // namespace

// ------------------------------------------------------------------ loadmsf

bool CmdCmd::cmd_loadmsf()
{
    CmdString file, format("tavir"), crdfile, crdfmt;
    double time = -1.0;
    int model = 0;
    bool append = false, buildAsked = false;
    for (int i = positionalFile(this, &file); i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &append, CmdString("append"))) continue;
        if (GetWordValue(i, &format, CmdString("format"), CmdString("fmt"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &file, CmdString("filename"), CmdString("file"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &crdfile, CmdString("coordfile"), CmdString("crdfile"), kNone, kNone, kNone, kNone))
            continue;
        if (GetWordValue(i, &crdfmt, CmdString("coordfmt"), CmdString("crdfmt"), kNone, kNone, kNone, kNone))
            continue;
        if (GetWordValue(i, &time, CmdString("crdtime"), CmdString("time"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValueR(i, &buildAsked, CmdString("loadonly"), CmdString("nobuild"), kNone, kNone, kNone, kNone))
            continue;
        if (GetWordValue(i, &buildAsked, CmdString("build"))) continue;
        if (GetWordValue(i, &model, CmdString("imodel"), CmdString("model"), CmdString("mdl"), kNone, kNone, kNone))
            continue;
        GatherUnkWord(i);
    }
    TellUnkWords();

    if (!fileExists(file)) return false;

    const bool isTavir = format.isSameNoCase("tavir");
    const bool isPsf = format.isOneOfNoCase(CmdString("charmm"), CmdString("chm"));
    const bool isPdb = format.isSameNoCase("pdb");
    const bool isCrd = format.isOneOfNoCase(CmdString("chmcrd"), CmdString("charmcrd"));
    if (!isTavir && !isPsf && !isPdb && !isCrd) {
        CsysUtility::logpfs("** unknow format %s\n", format.c_str());
        CsysUtility::logpfs("** Failed on loading MSF file %s\n", file.c_str());
        return false;
    }
    // a CHARMM PSF names its types by the force field's MASS numbers, and a
    // build takes the residue templates
    const bool build = buildAsked && (isPdb || isCrd);
    if ((isPsf || build) && !g_ffPara) {
        CsysUtility::logpfs("** no force field loaded\n");
        return false;
    }
    const bool isTrj = crdfmt.isOneOfNoCase(CmdString("trj"), CmdString("tavirtrj"));
    const bool isChmCrd = crdfmt.isOneOfNoCase(CmdString("chm"), CmdString("charmm"));
    if (crdfile.isNotEmpty() && !isChmCrd) {
        if (isTrj)
            CsysUtility::logpfs("** trajectory files are not available in this build: %s\n", crdfile.c_str());
        else
            CsysUtility::logpfs("** unknown format \"%s\" of coordinate file %s (chm or charmm)\n", crdfmt.c_str(),
                                crdfile.c_str());
        return false;
    }
    CmdPSF* psf = new CmdPSF;
    const bool ok = isTavir || isPsf ? readTopology(psf, file, isTavir)
                                     : readAtoms(psf, file, isPdb, model, build);
    if (!ok) {
        delete psf;
        CsysUtility::logpfs("** Failed on loading MSF file %s\n", file.c_str());
        return false;
    }
    CsysUtility::logpf("Loaded MSF file successfully\n");

    if (crdfile.isNotEmpty()) {
        if (!fileExists(crdfile)) {
            delete psf;
            return false;
        }
        if (!psf->LoadCoordinatesCharmmFmt(crdfile.c_str())) {
            delete psf;
            CsysUtility::logpfs("** failed to load CHARMM format coordinate file %s\n", crdfile.c_str());
            return false;
        }
        CsysUtility::logpf(" Loaded coordinates file successfully\n");
    }

    if (!install(psf, append, file)) return false;
    cmdutil::PublishSummary(g_psf->printpsfsummary(CsysUtility::m_fplog));
    return true;
}

// ------------------------------------------------------------------ loadcrd

bool CmdCmd::cmd_loadcrd()
{
    CmdString file, format("pdb");
    bool ref1 = false, ref2 = false, bySequence = true;
    double time = -1.0;
    int model = 0;
    for (int i = positionalFile(this, &file); i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &format, CmdString("format"), CmdString("fmt"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &file, CmdString("filename"), CmdString("file"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &ref1, CmdString("copy2ref1"))) continue;
        if (GetWordValue(i, &ref2, CmdString("copy2ref2"))) continue;
        if (GetWordValue(i, &time, CmdString("time"))) continue;
        if (GetWordValue(i, &bySequence, CmdString("seq"))) continue;
        if (GetWordValueR(i, &bySequence, CmdString("byresidue"), CmdString("byres"), CmdString("byresid"), kNone,
                          kNone, kNone))
            continue;
        if (GetWordValue(i, &model, CmdString("imodel"), CmdString("model"), CmdString("mdl"), kNone, kNone, kNone))
            continue;
        GatherUnkWord(i);
    }
    TellUnkWords();

    if (!fileExists(file)) return false;
    if (!hasAtoms(g_psf)) {
        CsysUtility::logpfs("Please load a psf first\n");
        return false;
    }

    bool ok = false;
    const bool isChm = format.isOneOfNoCase(CmdString("charmm"), CmdString("chm"));
    if (format.isOneOfNoCase(CmdString("trj"), CmdString("tavirtrj"))) {
        CsysUtility::logpfs("** trajectory files are not available in this build: %s\n", file.c_str());
        return false;
    } else if (isChm || format.isSameNoCase("pdb")) {
        CmdTimerUtility::start("loadcrd");
        CmdPSF src;
        ok = isChm ? src.LoadCharmmCrd(file.c_str(), false) : src.LoadPDBFile(file, false, model);
        if (ok) {
            const int n = g_psf->AssignCoordinates(&src, bySequence);
            CsysUtility::logpf(" total %d of %d atoms assigned\n", n, g_psf->GetAtomCount());
        }
        CmdTimerUtility::stop("loadcrd");
    } else {
        CsysUtility::logpfs("** unknown format of coordinate file: %s (pdb, charmm or chm)\n", format.c_str());
    }

    if (ref1) g_psf->Copy2Ref1();
    if (ref2) g_psf->Copy2Ref2();
    giveEngineCoordinates();
    if (ok) CsysUtility::logpf("Loaded coordinates file successfully\n");
    return ok;
}

// ------------------------------------------------------------------ savemsf

bool CmdCmd::cmd_savemsf()
{
    CmdString file, format("tavir");
    for (int i = positionalFile(this, &file); i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &format, CmdString("format"), CmdString("fmt"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &file, CmdString("filename"), CmdString("file"), kNone, kNone, kNone, kNone)) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();

    if (!hasAtoms(g_psf)) {
        CsysUtility::logpfs("Please load a psf first\n");
        return false;
    }
    const bool isTavir = format.isSameNoCase("tavir");
    if (!isTavir && !format.isOneOfNoCase(CmdString("charmm"), CmdString("chm"))) {
        CsysUtility::logpfs("** unknown format: %s (tavir, charmm or chm)\n", format.c_str());
        return false;
    }
    return onFileWriter([&]() -> bool {
        const bool ok = isTavir ? g_psf->WriteTavirMSF(file, g_ffPara) : g_psf->WriteCharmmPSF(file, g_ffPara);
        if (ok) CsysUtility::logpf("System topology is stored to file \"%s\" successfully\n", file.c_str());
        return ok;
    });
}

// ---------------------------------------------------------------- savecoord

bool CmdCmd::cmd_savecoord()
{
    CmdString file, format("pdb"), selection;
    for (int i = positionalFile(this, &file); i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &format, CmdString("format"), CmdString("fmt"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &file, CmdString("filename"), CmdString("file"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &selection, CmdString("selection"), CmdString("select"), kNone, kNone, kNone, kNone))
            continue;
        GatherUnkWord(i);
    }
    TellUnkWords();

    if (!g_psf) {
        CsysUtility::logpfs(g_core ? "Please load a psf first\n" : "MD system is not initiated yet!!");
        return false;
    }
    if (!hasAtoms(g_psf)) {
        CsysUtility::logpfs("Please load a psf first\n");
        return false;
    }
    // A selection that fails (it logs why) or picks no atom leaves the group
    // empty, and then the whole system is written.
    CmdPSF_AtomGroup group;
    if (selection.isNotEmpty()) group.Set(selection, g_psf);
    takeEngineCoordinates();

    const bool isPdb = format.isSameNoCase("pdb");
    if (!isPdb && !format.isOneOfNoCase(CmdString("chmcrd"), CmdString("charmm"), CmdString("charmmcrd"),
                                        CmdString("chm"))) {
        CsysUtility::logpfs("** unknown format: %s\n", format.c_str());
        return false;
    }
    return onFileWriter([&]() -> bool {
        bool ok;
        if (group.size() > 0)
            ok = isPdb ? g_psf->WriteCoordPDB(file, group) : g_psf->WriteCharmmCrd(file, group);
        else
            ok = isPdb ? g_psf->WriteCoordPDB(file) : g_psf->WriteCharmmCrd(file);
        if (ok) CsysUtility::logpf("coordinates are stored to file \"%s\" successfully\n", file.c_str());
        return ok;
    });
}
