// Run-control parameters: defaults, names for the log, the cutoff check and
// the run-control block of the system setup file.
#include "engine/mdctrlpara.h"

#include <cmath>
#include <string>

#include "base/mdsysutility.h"
#include "force/mdpme.h"
#include "molsys/mdpsf.h"

// Holds a run's settings and moves them between memory and a binary block. The constructor gives
// the defaults, the name getters turn stored codes into log text, and CheckCutoffSetup tests three
// distances against each other without altering them. SaveSetup streams the saved fields through
// ParWriter; LoadSetup reads them back in the same order through ParReader into a scratch record,
// which CopySaved takes over once the whole block is read and its PME grid checked. The block
// carries no field tags, so the two sequences must stay in step item for item, and CopySaved must
// list the same fields.
CmdCtrlPara::CmdCtrlPara()
    : divX(1.0), divY(1.0), divZ(1.0),
      nblcutoff(14.0), nbcutoff(10.0), swcutoff(8.0), eps(1.0), nb14fact(1.0),
      itypeele(1), kapa(0.34), nfftx(-1), nffty(-1), nfftz(-1), bsorder(6),
      bflushlog(true), bflushene(true), bflushtrj(true), btablook(true), bnbopt(true),
      itabnppan(100), nnbopt(5), frqresortcrd(-1), frqstopRT(-1),
      bshake(false), shaketype(1), shaketol(1e-6), shakescale(1.0), shakemaxite(500),
      shake2para(true),
      iintegrationtype(INTEG_LEAPFROG), iensembletype(ENSEMBLE_NVT), itcouplingtype(TCOUPLING_UNSET),
      ipcouplingtype(PCOUPLING_PISTON), bpmassgiven(false),
      pgamma(20.0), pxx(1.0), pyy(1.0), pzz(1.0), tmass(2000.0),
      tbath(300.0), tref(300.0), tinit(300.0), tfinal(300.0), timestep(0.002), timeTcoup(0.1),
      ncycnose(10), tolnosescal(1e-5), nstep(1000000.0),
      nprint(1000), frqrst(10000), frqcrd(1000), frqene(1000),
      lngfric(10.0), irandgs(0), irandseed(314159), irandtype(0),
      sdhstep(0.02), sdtolE(0.0), sdtolF(0.0), sdtolHstep(0.0),
      frqtrj(10000), itrjfmt(0), nstepnewtrjfile(0),
      blambdyn(false), masslambda(1000.0), reftlambda(300.0), betalambda(50.0),
      bperiodiclambda(false), nbsoft(0.0), centergroupdrifttol(1.0), brestart(false),
      bdomaindecompose(true), bfftdecompose(false), frqredivide(5),
      bstoprequest(false), bmdrunning(false)
{
    for (int i = 0; i < 6; i++) pmass[i] = 0.0;
    // The initializer list leaves beneskip unset, so this call is what gives the flags a defined
    // value: no energy term is skipped.
    ResetEneSkip(false);
}

CmdCtrlPara::~CmdCtrlPara() {}

void CmdCtrlPara::ResetEneSkip(bool value)
{
    for (int i = 0; i < ENESKIP_COUNT; i++) beneskip[i] = value;
}

CmdString CmdCtrlPara::GetRandType() const { return irandtype == 1 ? "new" : "old"; }

CmdString CmdCtrlPara::GetPcoupingName() const
{
    // A code other than the piston gives an empty name, not an error.
    return ipcouplingtype == PCOUPLING_PISTON ? "Langevin Piston" : "";
}

CmdString CmdCtrlPara::GetTcoupingName() const
{
    // Unset (-1) and none (3) both reach the default branch and give an empty string, so a caller
    // cannot tell them apart by name.
    switch (itcouplingtype) {
    case TCOUPLING_LANGEVIN: return "Langevin";
    case TCOUPLING_NOSEHOOVER: return "Nose-Hoover";
    case TCOUPLING_BERENDSEN: return "Berendsen";
    default: return "";
    }
}

CmdString CmdCtrlPara::GetEnsembleName() const
{
    if (iensembletype == ENSEMBLE_NPT) return "NPT";
    if (iensembletype == ENSEMBLE_NVE) return "NVE";
    // NVT is the fallback as well as a real choice: a code outside the enum is also named NVT.
    return "NVT";
}

CmdString CmdCtrlPara::GetIntegratorType() const
{
    if (iintegrationtype == INTEG_VERLET) return "Verlet";
    if (iintegrationtype == INTEG_VVERLET) return "VVerlet";
    return "Leapfrog";
}

CmdString CmdCtrlPara::GetTrjFormat() const
{
    if (itrjfmt == 0) return "Kivel";
    if (itrjfmt == 1) return "CHARMM";
    return "unk";
}

bool CmdCtrlPara::CheckCutoffSetup(const CmdCtrlPara* before) const
{
    // Failures are collected instead of returned at once, so one call can report several broken
    // rules.
    bool ok = true;
    // a cutoff below 4 Angstrom leaves no room for switching and list margin
    const bool shortcut = !(nbcutoff >= 4.0);
    if (shortcut) {
        CsysUtility::logpfs("** nonbond: nbcutoff=%g is too short: the nonbonded cutoff is at least 4 A; the settings "
                            "stay as they were\n",
                            nbcutoff);
        ok = false;
    } else if (nbcutoff > 20.0) {
        CsysUtility::logpfs("* %g too large nonbonded cutoff\n", nbcutoff);
    }
    // a distance left as it was is measured against a refused cutoff only
    // where the command's caller asked for every rule (before null): its
    // line would name a key the command was not given
    const bool listkept = shortcut && before && before->nblcutoff == nblcutoff;
    const bool switchkept = shortcut && before && before->swcutoff == swcutoff;
    // the pair list must reach at least 1 Angstrom beyond the cutoff
    if (nblcutoff - 0.99999999999 < nbcutoff && !listkept) {
        CsysUtility::logpfs("** nonbond: nblcutoff=%g does not reach 1 A beyond nbcutoff=%g (give %g or more); the "
                            "settings stay as they were\n",
                            nblcutoff, nbcutoff, nbcutoff + 1.0);
        ok = false;
    }
    // the switching must start at least 0.5 Angstrom inside the cutoff
    if (swcutoff > nbcutoff - 0.49999999999 && !switchkept) {
        CsysUtility::logpfs("** nonbond: swcutoff=%g does not start 0.5 A inside nbcutoff=%g (give %g or less); the "
                            "settings stay as they were\n",
                            swcutoff, nbcutoff, nbcutoff - 0.5);
        ok = false;
    }
    // with Ewald, erfc(kapa*cutoff) is the real-space part left out at the cutoff
    if (ok && itypeele == 0) {
        const double x = kapa * nbcutoff;
        // The product decides: the default kapa 0.34 with a cutoff of 10 gives 3.4 and no message,
        // while a cutoff of 8 gives 2.72 and a warning. At 3 the residue erfc(3) is about 2.2e-5.
        if (x < 3.0)
            CsysUtility::logpfs("* bad real space cutoff kapa=%g residue of erfc(kapa*cutoff)=%g\n",
                                kapa, std::erfc(x));
    }
    return ok;
}

// ------------------------------------------------------- run-control block

namespace {

// Eight characters without a terminating zero, so it must be handled by length and not as a C
// string.
const char kParMagic[8] = {'T', 'A', 'V', 'I', 'R', 'P', 'A', 'R'};
const int kParBlockSize = 10240;    // bytes of the block as written, header included
const int kParBlockVersion = 0;
// The size written by SaveSetup, 10240, has to stay within these two limits or LoadSetup would
// refuse its own blocks.
const int kParMinBlockSize = 256;   // sizes a reader accepts
const int kParMaxBlockSize = 1024000;

// Writes the block's items, counting the bytes so that the filler can make
// the block up to its size.  Every failure prints the file service's message
// with the item's label.
class ParWriter {
public:
    explicit ParWriter(FILE* fp) : m_fp(fp), m_bytes(0) {}

    bool raw(const void* p, unsigned long size, unsigned long n, const char* label)
    {
        // The count grows only after a successful write. Six doubles, for example, add 48 to
        // m_bytes, and SaveSetup later derives the filler from that total.
        if (!CsysUtility::fwrite(p, size, n, m_fp, label)) return false;
        m_bytes += (long)(size * n);
        return true;
    }
    bool i32(int v, const char* label) { return raw(&v, 4, 1, label); }
    bool f64(double v, const char* label) { return raw(&v, 8, 1, label); }
    bool u8(bool v, const char* label)
    {
        // The value is stored as one byte, 0 or 1, so the block does not depend on how the
        // compiler lays out a bool.
        const unsigned char c = v ? 1 : 0;
        return raw(&c, 1, 1, label);
    }
    bool xyz(const CmdXYZCoord& p, const char* label)
    {
        // Packing the coordinates into an array fixes the stored form at 24 bytes in x, y, z
        // order, whatever else the coordinate type may hold.
        const double a[3] = {p.x, p.y, p.z};
        return raw(a, 8, 3, label);
    }
    bool text(const CmdString& s)
    {
        // The text is stored as a 4-byte length followed by the characters, with no terminator;
        // ParReader::text relies on that length to find the next item.
        const int n = s.len();
        return i32(n, "slen") && raw(s.c_str(), 1, (unsigned long)n, "s");
    }
    long bytes() const { return m_bytes; }

private:
    FILE* m_fp;
    long m_bytes;
};

// Reads the block's items into local copies.  Every failure prints a "**"
// line naming the item the block ends before (or its own message for a
// value no writer makes) and returns false; the command names the file.
class ParReader {
public:
    // The count starts at zero where the reader is created. LoadSetup creates it after consuming
    // the marker, so bytes() leaves those 8 bytes out, whereas ParWriter's count includes them.
    ParReader(FILE* fp, bool swap) : m_fp(fp), m_swap(swap), m_bytes(0) {}

    bool raw(void* p, unsigned long n, const char* label)
    {
        // A partial read is counted too, so the failure message gives the place where the data
        // really stopped.
        const unsigned long got = n ? (unsigned long)::fread(p, 1, n, m_fp) : 0;
        m_bytes += (long)got;
        if (got != n) return failed(label);
        return true;
    }
    bool i32(int& v, const char* label)
    {
        // The value goes through a local, so v is untouched when the read fails.
        int t;
        if (!raw(&t, 4, label)) return false;
        if (m_swap) CsysUtility::swap4_aligned(&t, 1);
        v = t;
        return true;
    }
    bool f64s(double* v, int n, const char* label)
    {
        // The buffer limits n to 8; the calls here use 1, 3 and 6. Raise its size before reading a
        // longer array.
        double t[8];
        if (!raw(t, 8ul * (unsigned long)n, label)) return false;
        // The bytes must be put in order before the finite test, because a reversed double can
        // look like a NaN or an infinity, or hide one.
        if (m_swap) CsysUtility::swap8_aligned(t, n);
        for (int i = 0; i < n; i++) {
            // no writer stores a NaN or an infinity here: such a value is damage
            if (!std::isfinite(t[i])) {
                CsysUtility::logpfs("** invalid value %g of %s in ctrlpara block\n", t[i], label);
                return false;
            }
            // Values are handed over one by one, so if the third is invalid the first two have
            // already been stored in v. The targets used here are locals or the scratch record of
            // LoadSetup, which are dropped on failure.
            v[i] = t[i];
        }
        return true;
    }
    bool f64(double& v, const char* label) { return f64s(&v, 1, label); }
    bool u8(bool& v, const char* label)
    {
        unsigned char c;
        if (!raw(&c, 1, label)) return false;
        // Any nonzero byte is taken as true, although ParWriter writes only 0 and 1.
        v = c != 0;
        return true;
    }
    bool xyz(CmdXYZCoord& p, const char* label)
    {
        double a[3];
        if (!f64s(a, 3, label)) return false;
        p.Set(a[0], a[1], a[2]);
        return true;
    }
    bool text(CmdString& s, const char* what)
    {
        int n;
        const std::string length = std::string("length of the ") + what;
        if (!i32(n, length.c_str())) return false;
        // A negative length has to be caught here: the loop below would not run, and the text
        // would silently come out empty.
        if (n < 0) {
            CsysUtility::logpfs("** invalid length %d of the %s in ctrlpara block\n", n, what);
            return false;
        }
        // The length comes from the file: take the text in pieces, so that a
        // damaged length costs no more memory than the file really holds.
        std::string buf;
        char piece[65536];
        long left = n;
        while (left > 0) {
            // A length of 70000, for example, is read as 65536 and then 4464 bytes. The buffer
            // grows only after a piece has actually arrived.
            const unsigned long step = left < (long)sizeof(piece) ? (unsigned long)left : sizeof(piece);
            if (!raw(piece, step, what)) return false;
            buf.append(piece, step);
            left -= (long)step;
        }
        s.Set(buf.c_str(), (long)buf.size());
        return true;
    }
    // Reads and drops n bytes, so that a block cut inside its filler is
    // noticed here and not by whatever follows it.
    bool skip(long n, const char* label)
    {
        // Reading is used instead of seeking because a seek beyond the end of a file can succeed
        // and would hide the missing bytes.
        char piece[4096];
        while (n > 0) {
            const unsigned long step = n < (long)sizeof(piece) ? (unsigned long)n : sizeof(piece);
            if (!raw(piece, step, label)) return false;
            n -= (long)step;
        }
        return true;
    }
    long bytes() const { return m_bytes; }

private:
    bool failed(const char* label)
    {
        CsysUtility::logpfs(
            "** the run-control block (TAVIRPAR) of the setup file ends before its %s, %ld bytes "
            "after the block's marker: the file is cut short or damaged\n",
            label, m_bytes);
        return false;
    }

    FILE* m_fp;
    bool m_swap;
    long m_bytes;
};

// One row per field: the on/off flag first, then the four items in the order they are stored.
// SaveSetup and LoadSetup index the same table, so both name an item alike in their messages.
const char* const kFieldLabels[3][5] = {
    {"bexelectronicfield0", "exelectronicfield0.m_pos_start", "exelectronicfield0.m_pos_end",
     "exelectronicfield0.m_len_buff", "exelectronicfield0.m_voltage"},
    {"bexelectronicfield1", "exelectronicfield1.m_pos_start", "exelectronicfield1.m_pos_end",
     "exelectronicfield1.m_len_buff", "exelectronicfield1.m_voltage"},
    {"bexelectronicfield2", "exelectronicfield2.m_pos_start", "exelectronicfield2.m_pos_end",
     "exelectronicfield2.m_len_buff", "exelectronicfield2.m_voltage"},
};

}  // namespace

bool CmdCtrlPara::SaveSetup(FILE* fp) const
{
    // Each group below starts with ok &&, so the first failed write stops the rest and only its
    // message appears. Whatever was written before it stays in the file.
    ParWriter w(fp);
    bool ok = w.raw(kParMagic, 1, 8, "MD control parameter") && w.i32(kParBlockSize, "isize") &&
              w.i32(kParBlockVersion, "iversion");
    ok = ok && w.f64(nblcutoff, "nblcutoff") && w.f64(nbcutoff, "nbcutoff") &&
         w.f64(swcutoff, "swcutoff") && w.f64(eps, "eps") && w.f64(nb14fact, "nb14fact") &&
         w.i32(itypeele, "itypeele");
    // These 24 bytes exist only with Ewald. The reader makes the same choice from the itypeele it
    // has just read, which is why that item must come before them.
    if (ok && itypeele == 0)
        ok = w.f64(kapa, "kapa") && w.i32(nfftx, "nfftx") && w.i32(nffty, "nffty") &&
             w.i32(nfftz, "nfftz") && w.i32(bsorder, "bsorder");
    ok = ok && w.u8(bflushlog, "bflushlog") && w.u8(bflushene, "bflushene") &&
         w.u8(bflushtrj, "bflushtrj") && w.u8(btablook, "btablook") && w.u8(bnbopt, "bnbopt");
    ok = ok && w.i32(itabnppan, "itabnppan") && w.i32(nnbopt, "nnbopt") &&
         w.i32(frqresortcrd, "frqresortcrd") && w.i32(frqstopRT, "frqstopRT");
    ok = ok && w.u8(bshake, "bshake") && w.i32(shaketype, "shaketype") &&
         w.f64(shaketol, "shaketol") && w.f64(shakescale, "shakescale") &&
         w.i32(shakemaxite, "shakemaxite") && w.u8(shake2para, "shake2para");
    ok = ok && w.i32(iintegrationtype, "iintegrationtype") &&
         w.i32(iensembletype, "iensembletype") && w.i32(itcouplingtype, "itcouplingtype") &&
         w.i32(ipcouplingtype, "ipcouplingtype");
    ok = ok && w.raw(pmass, 8, 6, "pmass") && w.f64(pgamma, "pgamma") && w.f64(pxx, "pxx") &&
         w.f64(pyy, "pyy") && w.f64(pzz, "pzz") && w.f64(tmass, "tmass");
    ok = ok && w.f64(tbath, "tbath") && w.f64(tref, "tref") && w.f64(tinit, "tinit") &&
         w.f64(tfinal, "tfinal") && w.f64(timestep, "timestep") && w.f64(timeTcoup, "timeTcoup");
    ok = ok && w.i32(ncycnose, "ncycnose") && w.f64(tolnosescal, "tolnosescal") &&
         w.f64(nstep, "nstep");
    ok = ok && w.i32(nprint, "nprint") && w.i32(frqrst, "frqrst") && w.i32(frqcrd, "frqcrd") &&
         w.i32(frqene, "frqene");
    ok = ok && w.f64(lngfric, "lngfric") && w.i32(irandgs, "irandgs") &&
         w.i32(irandseed, "irandseed") && w.i32(irandtype, "irandtype");
    ok = ok && w.f64(sdhstep, "sdhstep") && w.f64(sdtolE, "sdtolE") && w.f64(sdtolF, "sdtolF") &&
         w.f64(sdtolHstep, "sdtolHstep");
    ok = ok && w.i32(frqtrj, "frqtrj") && w.i32(itrjfmt, "itrjfmt") &&
         w.i32(nstepnewtrjfile, "nstepnewtrjfile");
    ok = ok && w.text(trjfile) && w.text(rstfile) && w.text(enefile);
    ok = ok && w.u8(blambdyn, "blambdyn") && w.f64(masslambda, "masslambda") &&
         w.f64(reftlambda, "reftlambda") && w.f64(betalambda, "betalambda") &&
         w.u8(bperiodiclambda, "bperiodiclambda");
    ok = ok && w.f64(centergroupdrifttol, "centergroupdrifttol");
    const CmdElectronicField* fields[3] = {&exelectronicfield0, &exelectronicfield1,
                                           &exelectronicfield2};
    for (int i = 0; ok && i < 3; i++) {
        const CmdElectronicField& f = *fields[i];
        // A field that is off takes a single byte, the flag. One that is on adds 64 more: two
        // positions of 24 bytes, the buffer length and the voltage.
        const bool on = f.IsOk();
        ok = w.u8(on, kFieldLabels[i][0]);
        if (ok && on)
            ok = w.xyz(f.m_pos_start, kFieldLabels[i][1]) && w.xyz(f.m_pos_end, kFieldLabels[i][2]) &&
                 w.f64(f.m_len_buff, kFieldLabels[i][3]) && w.f64(f.m_voltage, kFieldLabels[i][4]);
    }
    if (!ok) return false;

    // The count includes the marker here. If 700 bytes have been written, 9540 zeros follow and
    // bring the block to 10240.
    const long d = (long)kParBlockSize - w.bytes();
    if (d < 0) {
        // Long file names do not fit: the block is written whole and longer
        // than its size field says; the reader finds its end from the data.
        CsysUtility::logpfs("ctrlpara header overflow, please extend the size of header by somehow\n");
    } else if (d > 0) {
        const char zeros[kParBlockSize] = {0};
        if (!w.raw(zeros, 1, (unsigned long)d, "ctrlpara filler")) return false;
    }
    return true;
}

bool CmdCtrlPara::CheckPmeGridSizes() const { return CmdCore_PME::CheckGridSizes(nfftx, nffty, nfftz); }

bool CmdCtrlPara::LoadSetup(FILE* fp, bool swap)
{
    char magic[8];
    // The short-circuit keeps a null file from reaching fread. A file with fewer than 8 bytes left
    // fails in the same way.
    if (!fp || ::fread(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("** failed to locate ctrlpara header\n");
        return false;
    }
    // The std::string built with an explicit length supplies the terminator that magic lacks.
    // Letter case is ignored, so a lower-case marker is accepted too.
    if (!CmdString(std::string(magic, 8).c_str()).isSameNoCase("TAVIRPAR")) {
        CsysUtility::logpfs("** failed to locate ctrl para header\n");
        return false;
    }
    CsysUtility::TellMarkerCase(magic, "TAVIRPAR", "the run-control block of the setup file");
    ParReader r(fp, swap);
    int blocksize = 0, version = 0;
    if (!r.i32(blocksize, "nblocksize")) return false;
    // The range also catches a wrong swap setting: 10240 read with its bytes reversed becomes
    // 2621440, which is above the upper limit.
    if (blocksize < kParMinBlockSize || blocksize > kParMaxBlockSize) {
        CsysUtility::logpfs("** invalid block size %d\n", blocksize);
        return false;
    }
    if (!r.i32(version, "iversion")) return false;  // every version reads alike

    // Read into a copy, so that a block that fails half way leaves this
    // record as it was.
    CmdCtrlPara p;
    // Starting from this record's values matters for items the block may not hold: with a cutoff
    // block, kapa, the grid sizes and bsorder keep what they had before the load.
    p.CopySaved(*this);

    bool ok = r.f64(p.nblcutoff, "nblcutoff") && r.f64(p.nbcutoff, "nbcutoff") &&
              r.f64(p.swcutoff, "swcutoff") && r.f64(p.eps, "eps") &&
              r.f64(p.nb14fact, "nb14fact") && r.i32(p.itypeele, "itypeele");
    // The test uses the value just read into p, not this record's own itypeele, since the file
    // decides whether the PME items follow.
    if (ok && p.itypeele == 0)
        ok = r.f64(p.kapa, "kapa") && r.i32(p.nfftx, "nfftx") && r.i32(p.nffty, "nffty") &&
             r.i32(p.nfftz, "nfftz") && r.i32(p.bsorder, "bsorder");
    ok = ok && r.u8(p.bflushlog, "bflushlog") && r.u8(p.bflushene, "bflushene") &&
         r.u8(p.bflushtrj, "bflushtrj") && r.u8(p.btablook, "btablook") &&
         r.u8(p.bnbopt, "bnbopt");
    ok = ok && r.i32(p.itabnppan, "itabnppan") && r.i32(p.nnbopt, "nnbopt") &&
         r.i32(p.frqresortcrd, "frqresortcrd") && r.i32(p.frqstopRT, "frqstopRT");
    ok = ok && r.u8(p.bshake, "bshake") && r.i32(p.shaketype, "shaketype") &&
         r.f64(p.shaketol, "shaketol") && r.f64(p.shakescale, "shakescale") &&
         r.i32(p.shakemaxite, "shakemaxite") && r.u8(p.shake2para, "shake2para");
    ok = ok && r.i32(p.iintegrationtype, "iintegrationtype") &&
         r.i32(p.iensembletype, "iensembletype") && r.i32(p.itcouplingtype, "itcouplingtype") &&
         r.i32(p.ipcouplingtype, "ipcouplingtype");
    // The six masses are one array item, so a bad value among them is reported under the single
    // label pmass.
    ok = ok && r.f64s(p.pmass, 6, "pmass") && r.f64(p.pgamma, "pgamma") && r.f64(p.pxx, "pxx") &&
         r.f64(p.pyy, "pyy") && r.f64(p.pzz, "pzz") && r.f64(p.tmass, "tmass");
    ok = ok && r.f64(p.tbath, "tbath") && r.f64(p.tref, "tref") && r.f64(p.tinit, "tinit") &&
         r.f64(p.tfinal, "tfinal") && r.f64(p.timestep, "timestep") &&
         r.f64(p.timeTcoup, "timeTcoup");
    ok = ok && r.i32(p.ncycnose, "ncycnose") && r.f64(p.tolnosescal, "tolnosescal") &&
         r.f64(p.nstep, "nstep");
    ok = ok && r.i32(p.nprint, "nprint") && r.i32(p.frqrst, "frqrst") &&
         r.i32(p.frqcrd, "frqcrd") && r.i32(p.frqene, "frqene");
    ok = ok && r.f64(p.lngfric, "lngfric") && r.i32(p.irandgs, "irandgs") &&
         r.i32(p.irandseed, "irandseed") && r.i32(p.irandtype, "irandtype");
    ok = ok && r.f64(p.sdhstep, "sdhstep") && r.f64(p.sdtolE, "sdtolE") &&
         r.f64(p.sdtolF, "sdtolF") && r.f64(p.sdtolHstep, "sdtolHstep");
    ok = ok && r.i32(p.frqtrj, "frqtrj") && r.i32(p.itrjfmt, "itrjfmt") &&
         r.i32(p.nstepnewtrjfile, "nstepnewtrjfile");
    ok = ok && r.text(p.trjfile, "trajectory file name") && r.text(p.rstfile, "restart file name") &&
         r.text(p.enefile, "energy profile name");
    ok = ok && r.u8(p.blambdyn, "blambdyn") && r.f64(p.masslambda, "masslambda") &&
         r.f64(p.reftlambda, "reftlambda") && r.f64(p.betalambda, "betalambda") &&
         r.u8(p.bperiodiclambda, "bperiodiclambda");
    ok = ok && r.f64(p.centergroupdrifttol, "centergroupdrifttol");
    CmdElectronicField* fields[3] = {&p.exelectronicfield0, &p.exelectronicfield1,
                                     &p.exelectronicfield2};
    for (int i = 0; ok && i < 3; i++) {
        bool on = false;
        ok = r.u8(on, kFieldLabels[i][0]);
        if (ok && on) {
            // The items are gathered in locals so that Init is called once with a complete set,
            // and not at all when one of them cannot be read.
            CmdXYZCoord a, b;
            double lenbuff = 0.0, voltage = 0.0;
            ok = r.xyz(a, kFieldLabels[i][1]) && r.xyz(b, kFieldLabels[i][2]) &&
                 r.f64(lenbuff, kFieldLabels[i][3]) && r.f64(voltage, kFieldLabels[i][4]);
            if (ok) fields[i]->Init(a, b, lenbuff, voltage);
        }
    }
    // The magic counts towards the block size as well.  An overlong block
    // (long file names) has no filler: its data end where the next item starts.
    const long filler = (long)blocksize - 8 - r.bytes();
    ok = ok && (filler <= 0 || r.skip(filler, "ctrlpara filler"));
    // a grid read from the file is held to the rule of the nonbond command
    if (!ok || (p.itypeele == 0 && !p.CheckPmeGridSizes())) return false;
    // The only point where this record changes. The file has already been moved past the block by
    // then.
    CopySaved(p);
    return true;
}

tshake_settings_ CmdCtrlPara::GetShakeSettings() const
{
    // shaketype and shake2para are not part of this record, so a get followed by a set leaves them
    // as they are.
    tshake_settings_ s;
    s.on = bshake;
    s.tol = shaketol;
    s.maxite = shakemaxite;
    s.scale = shakescale;
    return s;
}

void CmdCtrlPara::SetShakeSettings(const tshake_settings_& s)
{
    bshake = s.on;
    shaketol = s.tol;
    shakemaxite = s.maxite;
    shakescale = s.scale;
}

void CmdCtrlPara::CopySettings(const CmdCtrlPara& o)
{
    // The saved fields come first through the shared helper; the lines below add the settings that
    // are not in the setup block. A new field belongs in one of the two lists, or it will be lost
    // when a scratch record is copied back.
    CopySaved(o);
    divX = o.divX;
    divY = o.divY;
    divZ = o.divZ;
    nbsoft = o.nbsoft;
    bpmassgiven = o.bpmassgiven;
    brestart = o.brestart;
    bdomaindecompose = o.bdomaindecompose;
    bfftdecompose = o.bfftdecompose;
    frqredivide = o.frqredivide;
    // The flags are copied one at a time because a built-in array cannot be assigned.
    for (int k = 0; k < ENESKIP_COUNT; k++) beneskip[k] = o.beneskip[k];
}

// Copies field by field because the atomic flags of the class rule out the default assignment.
// LoadSetup uses it in both directions, to seed its scratch record and to commit it, so a field
// added to the block but left out here would be read and then dropped.
void CmdCtrlPara::CopySaved(const CmdCtrlPara& o)
{
    nblcutoff = o.nblcutoff;
    nbcutoff = o.nbcutoff;
    swcutoff = o.swcutoff;
    eps = o.eps;
    nb14fact = o.nb14fact;
    itypeele = o.itypeele;
    kapa = o.kapa;
    nfftx = o.nfftx;
    nffty = o.nffty;
    nfftz = o.nfftz;
    bsorder = o.bsorder;
    bflushlog = o.bflushlog;
    bflushene = o.bflushene;
    bflushtrj = o.bflushtrj;
    btablook = o.btablook;
    bnbopt = o.bnbopt;
    itabnppan = o.itabnppan;
    nnbopt = o.nnbopt;
    frqresortcrd = o.frqresortcrd;
    frqstopRT = o.frqstopRT;
    bshake = o.bshake;
    shaketype = o.shaketype;
    shaketol = o.shaketol;
    shakescale = o.shakescale;
    shakemaxite = o.shakemaxite;
    shake2para = o.shake2para;
    iintegrationtype = o.iintegrationtype;
    iensembletype = o.iensembletype;
    itcouplingtype = o.itcouplingtype;
    ipcouplingtype = o.ipcouplingtype;
    for (int i = 0; i < 6; i++) pmass[i] = o.pmass[i];
    pgamma = o.pgamma;
    pxx = o.pxx;
    pyy = o.pyy;
    pzz = o.pzz;
    tmass = o.tmass;
    tbath = o.tbath;
    tref = o.tref;
    tinit = o.tinit;
    tfinal = o.tfinal;
    timestep = o.timestep;
    timeTcoup = o.timeTcoup;
    ncycnose = o.ncycnose;
    tolnosescal = o.tolnosescal;
    nstep = o.nstep;
    nprint = o.nprint;
    frqrst = o.frqrst;
    frqcrd = o.frqcrd;
    frqene = o.frqene;
    lngfric = o.lngfric;
    irandgs = o.irandgs;
    irandseed = o.irandseed;
    irandtype = o.irandtype;
    sdhstep = o.sdhstep;
    sdtolE = o.sdtolE;
    sdtolF = o.sdtolF;
    sdtolHstep = o.sdtolHstep;
    frqtrj = o.frqtrj;
    itrjfmt = o.itrjfmt;
    nstepnewtrjfile = o.nstepnewtrjfile;
    trjfile = o.trjfile;
    rstfile = o.rstfile;
    enefile = o.enefile;
    blambdyn = o.blambdyn;
    masslambda = o.masslambda;
    reftlambda = o.reftlambda;
    betalambda = o.betalambda;
    bperiodiclambda = o.bperiodiclambda;
    centergroupdrifttol = o.centergroupdrifttol;
    exelectronicfield0 = o.exelectronicfield0;
    exelectronicfield1 = o.exelectronicfield1;
    exelectronicfield2 = o.exelectronicfield2;
}
