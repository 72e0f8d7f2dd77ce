// Loading and saving the molecular system and its coordinates.
//
//   loadmsf | loadpsf  [file] [format=tavir|charmm|chm|pdb|chmcrd|charmcrd]
//                      [crdfile=<path> crdfmt=chm|charmm|trj|tavirtrj [time=<ps>]]
//                      [model=<n>] [append]
//                      [build]  (pdb, chmcrd: the topology from the residue templates)
//   loadcrd | loadpdb  [file] [format=pdb|charmm|chm|trj|tavirtrj] [model=<n>]
//                      [time=<ps>: the trajectory frame; below 0 the last]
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
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_files.h"
#include "trajectory/mdtrjio.h"

namespace {

bool fileExists(const CmdString& file)
{
    if (file.isNotEmpty() && CsysUtility::IsFileExist(file.c_str())) return true;
    const CmdString why = CsysUtility::MissingFileCause(file.c_str());
    CsysUtility::logpfs("** no file \"%s\" found%s\n", file.c_str(), why.isEmpty() ? " " : why.c_str());
    return false;
}

// What the first lines of a file plainly show it to be: "PSF" heading a
// CHARMM PSF, "[" heading the own MSF sections, title lines "*" and a count
// line of a CHARMM CRD, ATOM/HETATM/CRYST1 records of a PDB; else what its
// extension says.  psf, msf, crd, pdb; empty when nothing shows.  A FIFO
// is not looked into (its lines would be taken from the reader that needs
// them, or waited for after a failure).
std::string sniffFormat(const CmdString& file)
{
    FILE* fp = CsysUtility::IsSpecialFile(file.c_str()) ? nullptr : fopen(file.c_str(), "r");
    char line[256];
    bool title = false;
    std::string kind;
    for (int n = 0; fp && kind.empty() && n < 40 && fgets(line, sizeof line, fp); n++) {
        CmdString l(line);
        l.trim();
        if (l.isEmpty()) continue;
        std::vector<CmdString> w;
        l.splitIntoArgs(&w);
        if (w[0].isSame("PSF")) kind = "psf";
        else if (l.isHead("[")) kind = "msf";
        else if (l.isHeadNoCase("ATOM  ") || l.isHeadNoCase("HETATM") || l.isHeadNoCase("CRYST1")) kind = "pdb";
        else if (l.isHead("*")) title = true;
        else if (title && w[0].IsANumber()) kind = "crd";
        else if (!l.isHeadNoCase("REMARK") && !l.isHeadNoCase("HEADER") && !l.isHeadNoCase("TITLE")) break;
    }
    if (fp) fclose(fp);
    if (!kind.empty()) return kind;
    CmdString ext = CsysUtility::GetFileExtName(file.c_str());
    ext.mkLower();
    for (const char* e : {"psf", "msf", "crd", "pdb"})
        if (ext.isSame(e)) return e;
    return std::string();
}

// Says which format a file that gave nothing plainly is in, with the
// format word of the command that reads it.
void tellFormatHint(const CmdString& file, bool topologyCommand, const CmdString& tried)
{
    const std::string kind = sniffFormat(file);
    const char* what = nullptr;
    const char* fmt = nullptr;
    if (kind == "psf") what = "a CHARMM PSF", fmt = topologyCommand ? "charmm" : nullptr;
    else if (kind == "msf") what = "an own-format MSF", fmt = topologyCommand ? "tavir" : nullptr;
    else if (kind == "crd") what = "a CHARMM CRD", fmt = topologyCommand ? "chmcrd" : "charmm";
    else if (kind == "pdb") what = "a PDB file", fmt = "pdb";
    if (!what || (fmt && tried.isSameNoCase(fmt))) return;
    if (fmt)
        CsysUtility::logpfs("** %s looks like %s: use fmt=%s\n", file.c_str(), what, fmt);
    else
        CsysUtility::logpfs("** %s looks like %s: load it with loadpsf/loadmsf\n", file.c_str(), what);
}

bool hasAtoms(const CmdPSF* psf) { return psf && psf->GetAtomCount() > 0; }

// The system holds the engine's current positions and cell whenever the
// engine's atoms are its own.  An engine of other atoms is named before the
// system's own coordinates are saved: one of the same size says that nothing
// is copied between them, one built before atoms were added or removed
// that a run's are not saved (the save itself is sound).
void tellEngineApart()
{
    if (!g_core || !g_psf) return;
    if (g_core->GetAtomCount() == g_psf->GetAtomCount()) {
        enginehook::WarnIfStale(g_psf);
        return;
    }
    CsysUtility::logpf("* the MD engine was built for another set of atoms (%d, the system has %d): the system's "
                       "own coordinates are saved; rebuild the engine (build core) to save a run's\n",
                       g_core->GetAtomCount(), g_psf->GetAtomCount());
}

// Atoms that a coordinate file holds at the writers' placeholder 9999.999
// have no coordinates there: the atoms they matched are left without any.
void tellPlaceholders(const CmdPSF& src, const CmdString& file)
{
    std::vector<int> unset;
    if (src.GetUnassignedCoordsCount(&unset) == 0) return;
    const CmdPSF_Atom& a = src.m_atoms[(size_t)unset[0]];
    CsysUtility::logpfs("* %d atoms of %s have no coordinates (written as 9999.999; first: %s %s %s %s): the atoms "
                        "they match are left without coordinates (build unknowncrd places them%s)\n",
                        (int)unset.size(), file.c_str(), a.m_segname.c_str(), a.GetResidText().c_str(),
                        a.m_resname.c_str(), a.m_name.c_str(),
                        g_core ? "; the MD engine takes the coordinates once every atom has some" : "");
}

// A file whose segment names differ only by case (PROA and proa) would give
// one segment, as names match without regard to case, and an edit of one
// would reach the other: false, naming both, for such a file.
bool segmentNamesApart(const CmdPSF& psf, const CmdString& file)
{
    CmdString a, b;
    if (!psf.FindSegmentCaseTwins(&a, &b)) return true;
    CsysUtility::logpfs("** %s names the segments %s and %s, which differ only by case: segment names match without "
                        "regard to case, so the two would be one segment and an edit of either would reach both; "
                        "give one of them another name in the file (not the same letters in another case)\n",
                        file.c_str(), a.c_str(), b.c_str());
    return false;
}

// The own MSF file (with the SHAKE settings it keeps) or a CHARMM PSF into
// a new system.
bool readTopology(CmdPSF* psf, const CmdString& file, bool own, std::optional<tshake_settings_>* shake)
{
    CmdTimerUtility::start("loadmsf");
    const bool ok = own ? CmdPSF_Reader(*psf).LoadTavirMSF(file.c_str(), shake, g_ffPara)
                        : CmdPSF_Reader(*psf).LoadCharmmPSF(file.c_str(), g_ffPara);
    CmdTimerUtility::stop("loadmsf");
    return ok && segmentNamesApart(*psf, file);
}

// The atoms of a PDB or CHARMM coordinate file into a new system, built
// from the templates when asked: the built system then replaces what was
// read, and its result the read's.
bool readAtoms(CmdPSF* psf, const CmdString& file, bool pdb, int model, bool build)
{
    const char* timer = pdb ? "loadpdb" : "loadcharmmcrd";
    CmdTimerUtility::start(timer);
    bool ok = pdb ? CmdPSF_Reader(*psf).LoadPDBFile(file, true, model)
                  : CmdPSF_Reader(*psf).LoadCharmmCrd(file.c_str(), true);
    ok = ok && segmentNamesApart(*psf, file);
    if (ok && build) ok = CmdPSF_Editor(*psf).Build(psf, g_ffPara);
    CmdTimerUtility::stop(timer);
    return ok;
}

// SHAKE as a read system's pairs were saved: the settings the file keeps
// become the session's, so that an engine built next constrains the pairs
// as the one before the save did; a file written before files kept them
// that holds pairs turns SHAKE on with the defaults.  npairs: the pairs the
// file holds.
void takeShakeSettings(const std::optional<tshake_settings_>& saved, int npairs, const CmdString& file)
{
    if (saved) {
        g_mdcp.SetShakeSettings(*saved);
        return;
    }
    if (npairs == 0) return;  // nothing to constrain, nothing said
    tshake_settings_ s;
    s.on = true;
    g_mdcp.SetShakeSettings(s);
    CsysUtility::logpfs("* %s holds %d SHAKE pairs but not their settings (a file written before files kept them): "
                        "SHAKE on with tol=%g maxite=%d scale=%g\n",
                        file.c_str(), npairs, s.tol, s.maxite, s.scale);
}

// A read system becomes the current one, or is appended to it (and then
// released); false, with the current system unchanged, when appending fails.
bool install(std::unique_ptr<CmdPSF> psf, bool append, const CmdString& file)
{
    if (append && g_psf) {
        if (CmdPSF_Editor(*g_psf).Append(psf.get())) return true;
        CsysUtility::logpfs("** failed to append the system of %s to the current one\n", file.c_str());
        return false;
    }
    delete g_psf;
    g_psf = psf.release();
    return true;
}

// ------------------------------------------------------------------ loadmsf

// The words of loadmsf.
struct tloadmsf_opts_ {
    CmdString file, format = "tavir", crdfile, crdfmt;
    double time = -1.0;  // ps: frame time of a trajectory coordinate file
    int model = 0;
    bool append = false, build = false;
};

// What loadmsf reads: the file's kind, and whether the atoms are built from
// the residue templates.
enum tmsf_kind_ { MSF_OWN, MSF_PSF, MSF_PDB, MSF_CRD };
struct tloadmsf_plan_ {
    tmsf_kind_ kind = MSF_OWN;
    bool build = false;
};

const CmdKeyTable<tloadmsf_opts_> kLoadmsfKeys(
    "loadmsf",
    {
        {"append", &tloadmsf_opts_::append, "off", "add the atoms to the current system"},
        {"format|fmt", &tloadmsf_opts_::format, "tavir", "tavir, psf (charmm), pdb or crd"},
        {"filename|file", &tloadmsf_opts_::file, "", "the file (also as the first word)"},
        {"coordfile|crdfile", &tloadmsf_opts_::crdfile, "", "coordinates to read with it"},
        {"coordfmt|crdfmt", &tloadmsf_opts_::crdfmt, "from the name", "format of the coordinate file"},
        {"crdtime|time", &tloadmsf_opts_::time, "-1", "frame time of a trajectory coordinate file, ps"},
        {"loadonly|nobuild", CmdKeyOff<tloadmsf_opts_>{&tloadmsf_opts_::build}, "", "do not build the atoms"},
        {"build", &tloadmsf_opts_::build, "off", "build the atoms from the residue templates"},
        {"imodel|model|mdl", &tloadmsf_opts_::model, "0", "model of a PDB file"},
    });

tloadmsf_opts_ parseLoadMsf(CmdCmd* c)
{
    tloadmsf_opts_ o;
    kLoadmsfKeys.Read(c, &o, cmdutil::LeadingWord(c, &o.file));
    return o;
}

// The file, its format, the force field it needs and the coordinate file's
// format; false with a message when the load cannot go on.
bool checkLoadMsf(const tloadmsf_opts_& o, tloadmsf_plan_* plan)
{
    if (!fileExists(o.file)) return false;
    const CmdString& f = o.format;
    if (f.isSameNoCase("tavir")) plan->kind = MSF_OWN;
    else if (f.isOneOfNoCase(CmdString("charmm"), CmdString("chm"))) plan->kind = MSF_PSF;
    else if (f.isSameNoCase("pdb")) plan->kind = MSF_PDB;
    else if (f.isOneOfNoCase(CmdString("chmcrd"), CmdString("charmcrd"))) plan->kind = MSF_CRD;
    else {
        CsysUtility::logpfs("** unknow format %s\n", f.c_str());
        CsysUtility::logpfs("** Failed on loading file %s\n", o.file.c_str());
        return false;
    }
    // a CHARMM PSF names its types by the force field's MASS numbers, and a
    // build takes the residue templates
    plan->build = o.build && (plan->kind == MSF_PDB || plan->kind == MSF_CRD);
    if ((plan->kind == MSF_PSF || plan->build) && !g_ffPara) {
        CsysUtility::logpfs("** no force field loaded\n");
        return false;
    }
    if (o.crdfile.isEmpty() || o.crdfmt.isOneOfNoCase(CmdString("chm"), CmdString("charmm")) ||
        o.crdfmt.isOneOfNoCase(CmdString("trj"), CmdString("tavirtrj")))
        return true;
    CsysUtility::logpfs("** unknown format \"%s\" of coordinate file %s (chm, charmm, trj or tavirtrj)\n",
                        o.crdfmt.c_str(), o.crdfile.c_str());
    return false;
}

// Reads the system (and its coordinate file) into a new object and installs
// it only when everything was read.
bool actLoadMsf(const tloadmsf_opts_& o, const tloadmsf_plan_& plan)
{
    std::unique_ptr<CmdPSF> psf(new CmdPSF);
    const bool topology = plan.kind == MSF_OWN || plan.kind == MSF_PSF;
    std::optional<tshake_settings_> shake;
    const bool ok = topology ? readTopology(psf.get(), o.file, plan.kind == MSF_OWN, &shake)
                             : readAtoms(psf.get(), o.file, plan.kind == MSF_PDB, o.model, plan.build);
    if (ok && psf->GetAtomCount() == 0) {
        // a system without atoms replaces nothing: the current one stays
        CsysUtility::logpfs("** no atom read from %s as format %s (formats: tavir, charmm, pdb, chmcrd)\n",
                            o.file.c_str(), o.format.c_str());
        tellFormatHint(o.file, true, o.format);
        return false;
    }
    if (!ok) {
        // the format the file was read as, not always the own one
        const char* kinds[] = {"MSF", "CHARMM PSF", "PDB", "CHARMM CRD"};
        CsysUtility::logpfs("** Failed on loading %s file %s\n", kinds[plan.kind], o.file.c_str());
        tellFormatHint(o.file, true, o.format);
        return false;
    }
    CsysUtility::logpf("Loaded MSF file successfully\n");

    if (o.crdfile.isNotEmpty()) {
        if (!fileExists(o.crdfile)) return false;
        // a trajectory frame at that time (the last one for a negative time),
        // with its cell; the trajectory input list keeps only this file
        bool read;
        if (o.crdfmt.isOneOfNoCase(CmdString("trj"), CmdString("tavirtrj"))) {
            g_trj.clearInTrjfile();
            g_trj.addInTrjfile(o.crdfile, true);
            read = g_trj.TrjGetCoord(o.time, psf.get(), &g_mdcp);
        } else {
            read = CmdPSF_Reader(*psf).LoadCoordinatesCharmmFmt(o.crdfile.c_str());
        }
        if (!read) {
            CsysUtility::logpfs("** failed to load CHARMM format coordinate file %s\n", o.crdfile.c_str());
            return false;
        }
        CsysUtility::logpf(" Loaded coordinates file successfully\n");
    }

    // an append takes atoms and terms only: the constraints stay those of
    // the current system
    const int npairs = (int)psf->m_shakepairs.size();
    const bool replaces = !(o.append && g_psf);
    if (!install(std::move(psf), o.append, o.file)) return false;
    if (plan.kind == MSF_OWN && replaces) takeShakeSettings(shake, npairs, o.file);
    cmdutil::PublishSummary(g_psf->printpsfsummary(CsysUtility::m_fplog));
    return true;
}

}  // namespace

bool CmdCmd::cmd_loadmsf()
{
    const tloadmsf_opts_ o = parseLoadMsf(this);
    tloadmsf_plan_ plan;
    return checkLoadMsf(o, &plan) && actLoadMsf(o, plan);
}

// ------------------------------------------------------------------ loadcrd

namespace {

struct tloadcrd_opts_ {
    CmdString file, format{"pdb"};
    bool ref1 = false, ref2 = false, bySequence = true, seqGiven = false;
    double time = -1.0;  // ps
    int model = 0;
};

void setBySequence(tloadcrd_opts_& o, const bool& on)
{
    o.bySequence = on;
    o.seqGiven = true;
}

const CmdKeyTable<tloadcrd_opts_> kLoadcrdKeys(
    "loadcrd", {
                   {"format|fmt", &tloadcrd_opts_::format, "pdb", "pdb, crd or a trajectory format",
                    "pdb|charmm|chm|trj|tavirtrj"},
                   {"filename|file", &tloadcrd_opts_::file, "", "the file (also as the first word)"},
                   {"copy2ref1", &tloadcrd_opts_::ref1, "off", "into the first reference coordinates instead"},
                   {"copy2ref2", &tloadcrd_opts_::ref2, "off", "into the second reference coordinates instead"},
                   {"time", &tloadcrd_opts_::time, "-1", "frame time of a trajectory file, ps"},
                   {"seq", CmdKeyTo<tloadcrd_opts_, bool>{setBySequence}, "on", "match the atoms by their order"},
                   {"byresidue|byres|byresid", CmdKeyOff<tloadcrd_opts_>{&tloadcrd_opts_::bySequence}, "off",
                    "match the atoms by residue and name"},
                   {"imodel|model|mdl", &tloadcrd_opts_::model, "0", "model of a PDB file"},
               });

}  // namespace

bool CmdCmd::cmd_loadcrd()
{
    tloadcrd_opts_ o;
    kLoadcrdKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.file));
    const CmdString& file = o.file;
    const CmdString& format = o.format;
    const bool ref1 = o.ref1, ref2 = o.ref2, bySequence = o.bySequence, seqGiven = o.seqGiven;
    const double time = o.time;
    const int model = o.model;

    if (!fileExists(file)) return false;
    if (!hasAtoms(g_psf)) {
        CsysUtility::logpfs("** Please load a psf first\n");
        return false;
    }

    bool ok = false;
    const bool isChm = format.isOneOfNoCase(CmdString("charmm"), CmdString("chm"));
    if (format.isOneOfNoCase(CmdString("trj"), CmdString("tavirtrj"))) {
        // the frame's coordinates and cell go straight into the system; no
        // frame at that time ends the command with nothing else done
        g_trj.clearInTrjfile();
        g_trj.addInTrjfile(file, true);
        if (!g_trj.TrjGetCoord(time, g_psf, &g_mdcp)) return false;
        ok = true;
    } else if (isChm || format.isSameNoCase("pdb")) {
        CmdTimerUtility::start("loadcrd");
        CmdPSF src;
        ok = isChm ? CmdPSF_Reader(src).LoadCharmmCrd(file.c_str(), false)
                   : CmdPSF_Reader(src).LoadPDBFile(file, false, model);
        if (ok && !segmentNamesApart(src, file)) {
            CmdTimerUtility::stop("loadcrd");
            return false;
        }
        if (ok) {
            // atoms whose names differ from the file's in their place take
            // its positions by order only when seq asks for that order
            // a PDB file brings occupancy and B-factor, a CHARMM CRD its
            // weighting column as B-factor (it has no occupancy)
            // a PDB file holds residue numbers above 9999 modulo 10000
            std::vector<CmdXYZCoord> was;
            std::vector<char> wasPlaced;
            for (const CmdPSF_Atom& a : g_psf->m_atoms) {
                was.push_back(a.m_crd);
                wasPlaced.push_back(a.IsCrdInitiated());
            }
            bool byName = false;
            const int n = g_psf->AssignCoordinates(&src, bySequence, seqGiven && bySequence, isChm,
                                                   isChm ? 0 : CmdPSF_Atom::PDBRESIDWRAP, &byName);
            int strays = 0;
            if (n > 0 && byName) {
                // matched by name, a file's atom may be another atom of that
                // name (the HT1 of an NH3 for the HT1 of a capping methyl)
                std::vector<int> taken;
                for (size_t k = 0; k < g_psf->m_atoms.size(); ++k) {
                    const CmdPSF_Atom& a = g_psf->m_atoms[k];
                    const CmdXYZCoord& p = was[k];
                    if (a.IsCrdInitiated() &&
                        (!wasPlaced[k] || a.m_crd.x != p.x || a.m_crd.y != p.y || a.m_crd.z != p.z))
                        taken.push_back((int)k);
                }
                strays = (int)CmdPSF_Editor(*g_psf)
                             .UnplaceStrayFileAtoms(taken, g_ffPara, false,
                                                    CmdString().format("loadcrd %s", file.c_str()), &was, &wasPlaced)
                             .size();
            }
            if (n < 0) {
                ok = false;  // refused, nothing assigned: the message said why
            } else {
                CsysUtility::logpf(" total %d of %d atoms assigned\n", n - strays, g_psf->GetAtomCount());
                tellPlaceholders(src, file);
                if (n == 0) {
                    // a file without atom lines (or cut before them) is named as such
                    const CmdString none = src.GetAtomCount() == 0
                                               ? CmdString(": the file holds no atom line")
                                               : CmdString().format(
                                                     ": none of its %d atoms matches an atom of the system by segment, "
                                                     "residue id, residue name and atom name (seq assigns them by "
                                                     "order)",
                                                     src.GetAtomCount());
                    CsysUtility::logpfs(
                        "** no coordinate assigned from %s read as format %s (formats: pdb, charmm)%s\n", file.c_str(),
                        format.c_str(), none.c_str());
                    tellFormatHint(file, false, format);
                    ok = false;
                }
            }
        } else {
            tellFormatHint(file, false, format);
        }
        CmdTimerUtility::stop("loadcrd");
    } else {
        CsysUtility::logpfs("** unknown format of coordinate file: %s (pdb, charmm or chm)\n", format.c_str());
    }

    if (ref1) g_psf->Copy2Ref1();
    if (ref2) g_psf->Copy2Ref2();
    if (ok) CsysUtility::logpf("Loaded coordinates file successfully\n");
    return ok;
}

// ------------------------------------------------------------------ savemsf

namespace {

struct tsave_opts_ {
    CmdString file, format{"pdb"}, selection;
};

const CmdKeyTable<tsave_opts_> kSavemsfKeys("savemsf",
                                            {
                                                {"format|fmt", &tsave_opts_::format, "tavir", "tavir, charmm or chm"},
                                                {"filename|file", &tsave_opts_::file, "",
                                                 "the file (also as the first word)"},
                                            });

const CmdKeyTable<tsave_opts_> kSavecoordKeys(
    "savecoord", {
                     {"format|fmt", &tsave_opts_::format, "pdb", "pdb or crd"},
                     {"filename|file", &tsave_opts_::file, "", "the file (also as the first word)"},
                     {"selection|select", &tsave_opts_::selection, "all atoms", "the atoms written"},
                 });

}  // namespace

bool CmdCmd::cmd_savemsf()
{
    tsave_opts_ o;
    o.format = "tavir";
    if (!kSavemsfKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.file))) return false;
    const CmdString& file = o.file;
    const CmdString& format = o.format;

    if (!hasAtoms(g_psf)) {
        CsysUtility::logpfs("** Please load a psf first\n");
        return false;
    }
    const bool isTavir = format.isSameNoCase("tavir");
    if (!isTavir && !format.isOneOfNoCase(CmdString("charmm"), CmdString("chm"))) {
        CsysUtility::logpfs("** unknown format: %s (tavir, charmm or chm)\n", format.c_str());
        return false;
    }
    // the references the engine's restraint copies took at their first
    // evaluation are written too
    cmdutil::KeepTakenReferences();
    return cmdutil::OnFileWriter([&]() -> bool {
        const tshake_settings_ shake = g_mdcp.GetShakeSettings();
        const bool ok = isTavir ? CmdPSF_Writer(*g_psf).WriteTavirMSF(file, g_ffPara, &shake)
                                : CmdPSF_Writer(*g_psf).WriteCharmmPSF(file, g_ffPara);
        if (ok) CsysUtility::logpf("System topology is stored to file \"%s\" successfully\n", file.c_str());
        return ok;
    });
}

// ---------------------------------------------------------------- savecoord

bool CmdCmd::cmd_savecoord()
{
    tsave_opts_ o;
    // a mistyped key (selct=) would otherwise write what was not asked for
    if (!kSavecoordKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.file))) return false;
    const CmdString& file = o.file;
    const CmdString& format = o.format;
    const CmdString& selection = o.selection;

    if (!g_psf) {
        CsysUtility::logpfs(g_core ? "** Please load a psf first\n" : "** MD system is not initiated yet!!\n");
        return false;
    }
    if (!hasAtoms(g_psf)) {
        CsysUtility::logpfs("** Please load a psf first\n");
        return false;
    }
    // A selection that fails (it logs why) or picks no atom writes nothing.
    CmdPSF_AtomGroup group;
    if (selection.isNotEmpty()) {
        if (!group.Set(selection, g_psf)) {
            CsysUtility::logpfs("** invalid selection expr: %s\n", selection.c_str());
            return false;
        }
        if (group.size() == 0) {
            CsysUtility::logpfs("** selection \"%s\" matches no atom: nothing written\n", selection.c_str());
            return false;
        }
    }
    tellEngineApart();

    const bool isPdb = format.isSameNoCase("pdb");
    if (!isPdb && !format.isOneOfNoCase(CmdString("chmcrd"), CmdString("charmm"), CmdString("charmmcrd"),
                                        CmdString("chm"))) {
        CsysUtility::logpfs("** unknown format: %s\n", format.c_str());
        return false;
    }
    return cmdutil::OnFileWriter([&]() -> bool {
        bool ok;
        if (group.size() > 0)
            ok = isPdb ? CmdPSF_Writer(*g_psf).WriteCoordPDB(file, group)
                       : CmdPSF_Writer(*g_psf).WriteCharmmCrd(file, group);
        else
            ok = isPdb ? CmdPSF_Writer(*g_psf).WriteCoordPDB(file) : CmdPSF_Writer(*g_psf).WriteCharmmCrd(file);
        if (ok && group.size() > 0)
            CsysUtility::logpf(" %d of %d atoms selected by \"%s\" written\n", group.size(), g_psf->GetAtomCount(),
                               selection.c_str());
        if (ok) CsysUtility::logpf("coordinates are stored to file \"%s\" successfully\n", file.c_str());
        return ok;
    });
}
