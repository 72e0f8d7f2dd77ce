// Copying coordinate sets between the system, its reference sets, the
// engine and a text file.
//
//   copycoord 2core | tomsf                     system <-> engine (with the cell)
//   copycoord toref1 | toref2 [src=msf|core dst=msf|core]
//   copycoord tofile file=<path> [src=msf|core] "x y z" per atom, system order
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

namespace {

// Moves coordinates between the system, the engine, two reference sets and a text file. The
// subcommand word picks the road, and src and dst matter only for the reference and file copies.
// Copies between system and engine first pass bothSides, which demands both and equal atom counts.
// Reference copies stay within one side, and a file copy collects the coordinates on every process
// before the file-writing one writes them.
struct tcopy_opts_ {
    CmdString cmd, file, src = "msf", dst = "msf";
};

const CmdKeyTable<tcopy_opts_> kCopycoordKeys(
    "copycoord", {
                     {"cmd|command", &tcopy_opts_::cmd, "", "what to copy where (also as the first word)"},
                     {"file|outfile|filename", &tcopy_opts_::file, "", "the file written"},
                     {"src|source", &tcopy_opts_::src, "msf", "where the coordinates come from", "msf|psf|core"},
                     {"dst|destination", &tcopy_opts_::dst, "msf", "where they go", "msf|psf|core"},
                 });

// Both words mean the loaded system; the key table lets through only these and "core".
bool namesSystem(const CmdString& s) { return s.isOneOfNoCase(CmdString("msf"), CmdString("psf")); }

bool haveEngine()
{
    if (enginehook::HasAtoms()) return true;
    CsysUtility::logpfs("please build or load a MD system first\n");
    return false;
}

// system, engine and equal atom counts, for the copies between the two
bool bothSides()
{
    // The order matters: HaveSystem rules out a null g_psf before its atom count is read below.
    if (!cmdutil::HaveSystem(g_psf) || !haveEngine()) return false;
    if (enginehook::AtomCount() == g_psf->GetAtomCount()) return true;
    CsysUtility::logpfs("# of atoms in MD core is %d, while PSF has %d atoms\n", enginehook::AtomCount(),
                        g_psf->GetAtomCount());
    return false;
}

bool copyToReference(const tcopy_opts_& o, int set)
{
    // Source and destination must be the same side. "toref1 src=core" alone keeps dst at "msf" and
    // ends in the refusal below; the engine's own set needs dst=core too.
    if (namesSystem(o.src) && namesSystem(o.dst)) {
        if (!cmdutil::HaveSystem(g_psf)) return false;
        if (set == 1)
            g_psf->Copy2Ref1();
        else
            g_psf->Copy2Ref2();
        return true;
    }
    if (o.src.isSameNoCase("core") && o.dst.isSameNoCase("core")) {
        if (!haveEngine()) return false;
        enginehook::CopyToReference(set);
        return true;
    }
    CsysUtility::logpfs("** %s to %s is not implemented yet\n", o.src.c_str(), o.dst.c_str());
    return false;
}

bool copyToFile(const tcopy_opts_& o)
{
    std::vector<double> xyz;
    if (o.src.isSameNoCase("core")) {
        if (!haveEngine() || !enginehook::Positions(&xyz)) return false;
    } else {
        if (!g_psf) {
            CsysUtility::logpfs("** Please load a psf first\n");
            return false;
        }
        // Three numbers per atom, so 1000 atoms need 3000. A system without atoms is not refused
        // here: the read is skipped and the writer gets an empty list.
        xyz.resize(3 * (size_t)g_psf->GetAtomCount());
        if (!xyz.empty()) g_psf->GetCoordinates(xyz.data());
    }
    // Only the writing goes through OnFileWriter; its result reaches all processes, so a failed
    // write fails the command on each.
    return cmdutil::OnFileWriter([&]() { return CmdPSF_Writer::WriteXYZText(o.file, xyz); });
}

}  // namespace

bool CmdCmd::cmd_copycoord()
{
    tcopy_opts_ o;
    // LeadingWord fills o.cmd before the keys are read, and its result tells Read where they
    // start.
    kCopycoordKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.cmd));
    const CmdString& s = o.cmd;
    // The && keeps the copy from running unless bothSides has passed; the same holds for the way
    // back.
    if (s.isOneOfNoCase(CmdString("2core"), CmdString("tocore"), CmdString("psf2core"), CmdString("msf2core")))
        return bothSides() && enginehook::UpdateCoord(g_psf, true);
    if (s.isOneOfNoCase(CmdString("tomsf"), CmdString("2msf"), CmdString("core2psf"), CmdString("core2msf")))
        return bothSides() && enginehook::CopyToSystem(g_psf, true);
    if (s.isOneOfNoCase(CmdString("toref1"), CmdString("2ref1"))) return copyToReference(o, 1);
    if (s.isOneOfNoCase(CmdString("toref2"), CmdString("2ref2"))) return copyToReference(o, 2);
    if (s.isOneOfNoCase(CmdString("2file"), CmdString("tofile"))) return copyToFile(o);
    CsysUtility::logpfs("** unknown subcommand %s\n", s.c_str());
    return false;
}
