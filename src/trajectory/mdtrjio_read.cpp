// Trajectory reader of the own format: header check, input list, frame
// cursor and lookup by time.
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cctype>
#include <cstring>

#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"

namespace {

// step word of a frame as an int; -1 when it is no number an int can hold
int stepOf(float f)
{
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return -1;
    return (int)f;
}

bool allFinite(const float* v, long long n)
{
    for (long long i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

// A frame's cell reaches a cell that has a lattice type to rebuild with;
// a frame without a cell (a, b or c not positive) leaves it as it is.
void CmdTrjIo::ApplyFrameCell(const double* v, CmdCrystalUnit* cell)
{
    if (!cell || !(v[0] > 0.0 && v[1] > 0.0 && v[2] > 0.0) || cell->m_type == -1) return;
    for (int k = 0; k < 6; k++) cell->m_xcell[k] = v[k];
    cell->Build(true);
    cell->StoreABC();
}

bool CmdTrjIo::ReadKivelHeader(CmdString* why)
{
    CmdString dummy;
    CmdString& cause = why ? *why : dummy;
    cause = "";
    if (!m_fp) return false;
    unsigned char head[KIVEL_HEADER_BYTES];
    const size_t got = fread(head, 1, sizeof(head), m_fp);
    // the magic is compared as a text that ends at its first zero byte
    char magic[9] = {0};
    std::memcpy(magic, head, got < 8 ? got : 8);
    const CmdString text(magic);
    if (got >= 8 && !text.isSameNoCase("KIVELTRJ") && !text.isSameNoCase("QEXTRJFF")) {
        // a DCD opens with its 84-byte header record, "CORD" and the control words
        const int32_t dcdrecord = 84;
        cause = std::memcmp(head, &dcdrecord, 4) == 0 && std::memcmp(head + 4, "CORD", 4) == 0
                    ? "it is a CHARMM DCD file"
                    : "its first 8 bytes are not the magic QEXTRJFF (or KIVELTRJ)";
        return false;
    }
    std::memcpy(m_marker, head, 8);
    if (got != sizeof(head)) {
        cause = "it is shorter than the 64-byte header";
        return false;
    }
    // head + 8 holds the version, which every version of the format ignores
    int32_t n = 0;
    std::memcpy(&n, head + 12, 4);
    if (n < 1) {
        cause.format("its header gives %d atoms", n);
        return false;
    }
    m_natoms = n;
    return true;
}

void CmdTrjIo::clearInTrjfile() { m_trjinfiles.clear(); }

void CmdTrjIo::addInTrjfile(const CmdString& name, bool clear)
{
    if (clear) m_trjinfiles.clear();
    if (!CsysUtility::IsFileExist(name.c_str())) return;
    // a device or FIFO is not opened here (an open would wait for a writer
    // and take its bytes away): the readers refuse a FIFO
    if (CsysUtility::IsSpecialFile(name.c_str())) {
        m_trjinfiles.push_back(name);
        return;
    }
    FILE* fp = fopen(name.c_str(), "rb");
    if (!fp) return;
    fclose(fp);
    m_trjinfiles.push_back(name);
}

void CmdTrjIo::CloseInput()
{
    if (m_fp) fclose(m_fp);
    if (m_dcdstream == m_fp) m_dcdstream = nullptr;
    m_fp = nullptr;
}

void CmdTrjIo::ResetCursorValues()
{
    CloseInput();
    m_iframe = -1;
    m_curstep = -1;
    m_curtime = -1.0f;
}

void CmdTrjIo::TrjRewind()
{
    ResetCursorValues();
    m_ifile = 0;
    m_nframes = 0;
}

bool CmdTrjIo::RefusesFifo(const CmdString& name)
{
    if (!CsysUtility::IsFifo(name.c_str())) return false;
    CsysUtility::logpfs("** trajectory \"%s\" is a FIFO: a trajectory is read in several passes (its frames counted, "
                        "then read where they lie), which a FIFO cannot give; save it to a file and read that\n",
                        name.c_str());
    return true;
}

bool CmdTrjIo::OpenOwnFormat(const CmdString& name)
{
    CloseInput();
    if (RefusesFifo(name)) return false;
    m_fp = CsysUtility::openbinfileforread(name.c_str());
    if (!m_fp) return false;
    CmdString why;
    if (ReadKivelHeader(&why)) {
        // a marker in another letter case, said once a file (the readers
        // open a file once a pass)
        const char* magic = std::toupper((unsigned char)m_marker[0]) == 'K' ? "KIVELTRJ" : "QEXTRJFF";
        if (std::memcmp(m_marker, magic, 8) != 0 && m_markertold.insert(name.c_str()).second)
            CsysUtility::TellMarkerCase(m_marker, magic, (CmdString("trajectory file \"") + name + "\"").c_str());
        return true;
    }
    CsysUtility::logpfs("** %s is not a trajectory of the own format (tavir, magic QEXTRJFF), the only one read "
                        "back: %s\n",
                        name.c_str(), why.c_str());
    CloseInput();
    return false;
}

bool CmdTrjIo::IsOwnFormatFile(const CmdString& name)
{
    CmdTrjIo probe;
    const bool ok = probe.OpenOwnFormat(name);
    probe.CloseInput();
    return ok;
}

bool CmdTrjIo::FixedWordsInPlace(const void* words)
{
    // float32 0.0, -0.0, -1.0, -2.0 and int32 2, bit for bit
    static const uint32_t fixed[5] = {0x00000000u, 0x80000000u, 0xBF800000u, 0xC0000000u, 2u};
    return std::memcmp(words, fixed, sizeof(fixed)) == 0;
}

void CmdTrjIo::TellMisplacedFrame(long long k, int natoms, const char* name)
{
    const long long at = KIVEL_HEADER_BYTES + k * (12LL * natoms + KIVEL_FRAME_EXTRA);
    CsysUtility::logpfs("* frame %lld of trajectory file %s (at byte %lld) does not read as a frame of %d atoms: "
                        "the words that end a frame (0, -0, -1, -2, 2) are not in place, as after bytes inserted "
                        "or lost before them; the file's frames end before it\n",
                        k + 1, name, at, natoms);
}

int CmdTrjIo::ReadFrameTail(long long k, const char* name, float* step, float* time, bool quiet)
{
    // step, time and the five fixed words
    uint32_t w[7];
    const long long pos = KIVEL_HEADER_BYTES + k * (12LL * m_natoms + KIVEL_FRAME_EXTRA) + 12LL * m_natoms + 24;
    if (fseeko(m_fp, (off_t)pos, SEEK_SET) != 0 || fread(w, 4, 7, m_fp) != 7) return FRAME_END;
    if (!FixedWordsInPlace(w + 2)) {
        if (!quiet) TellMisplacedFrame(k, m_natoms, name);
        return FRAME_MISPLACED;
    }
    if (step) std::memcpy(step, &w[0], 4);
    if (time) std::memcpy(time, &w[1], 4);
    return FRAME_READ;
}

bool CmdTrjIo::OpenForScan(const CmdString& name, int natoms, const char* whose, long long* nframes)
{
    *nframes = 0;
    if (!OpenOwnFormat(name)) return false;
    if (natoms > 0 && m_natoms != natoms) {
        CsysUtility::logpfs("** trajectory file %s holds %d atoms, %s %d: the file is skipped\n", name.c_str(),
                            m_natoms, whose, natoms);
        CloseInput();
        return false;
    }
    // The count comes from the size, so that a header's atom count beyond
    // the file gives no frames and allocates nothing.
    struct stat st;
    const long long size = fstat(fileno(m_fp), &st) == 0 ? (long long)st.st_size : 0;
    const long long frame = 12LL * m_natoms + KIVEL_FRAME_EXTRA;
    const long long body = size > KIVEL_HEADER_BYTES ? size - KIVEL_HEADER_BYTES : 0;
    long long whole = body / frame;
    // Bytes inserted or lost shift every frame after them, so that the
    // last frame is out of place too: only then are the frames searched
    // for the first one out of place, where the file's frames end.
    if (whole > 0 && ReadFrameTail(whole - 1, name.c_str(), nullptr, nullptr, true) == FRAME_MISPLACED) {
        long long k = 0;
        while (k < whole && ReadFrameTail(k, name.c_str(), nullptr, nullptr, true) == FRAME_READ) k++;
        TellMisplacedFrame(k, m_natoms, name.c_str());
        whole = k;
    } else if (body % frame != 0) {
        CsysUtility::logpfs("* file %s is corrupted probably: its last %lld bytes, from byte %lld on, are a frame of "
                            "%d atoms cut short; its %lld whole frames are read\n",
                            name.c_str(), body % frame, KIVEL_HEADER_BYTES + whole * frame, m_natoms, whole);
    }
    *nframes = FramesInStepOrder(whole, name.c_str());
    if (*nframes > 0) AllocBuf(3LL * m_natoms + 13);
    // the cursor reads on from the first frame
    if (fseeko(m_fp, (off_t)KIVEL_HEADER_BYTES, SEEK_SET) != 0) *nframes = 0;
    return true;
}

long long CmdTrjIo::FramesInStepOrder(long long whole, const char* name)
{
    // A run writes its frames in step order; a frame whose step does not
    // come after the one before (a frame written again, or one run's
    // frames joined after another's) ends the frames read.  A run continued
    // with resetstartstep starts again at step 0: a frame of step 0 is the
    // first of such a stage.
    float prevstep = 0.0f, prevtime = 0.0f;
    for (long long k = 0; k < whole; k++) {
        float step = 0.0f, time = 0.0f;
        // a frame out of place (bytes inserted before it, and as many lost
        // after it, leave the last frame in place) ends the frames too
        if (ReadFrameTail(k, name, &step, &time) != FRAME_READ) return k;
        if (k > 0 && !(step > prevstep) && step != 0.0f) {
            const long long at = KIVEL_HEADER_BYTES + k * (12LL * m_natoms + KIVEL_FRAME_EXTRA);
            CsysUtility::logpfs(
                "* frame %lld of trajectory file %s (at byte %lld) has step %d (time %g ps) after "
                "step %d (time %g ps) of frame %lld: the steps of a run go forward (a frame written "
                "again, or another run's frames after these); the file's frames end before it\n",
                k + 1, name, at, stepOf(step), (double)time, stepOf(prevstep), (double)prevtime, k);
            return k;
        }
        prevstep = step;
        prevtime = time;
    }
    return whole;
}

int CmdTrjIo::ReadFrameValues(long long iframe, const char* name)
{
    const long long nv = 3LL * m_natoms + 13;
    const long long k = iframe >= 0 ? iframe : m_iframe;
    const long long pos = KIVEL_HEADER_BYTES + iframe * (12LL * m_natoms + KIVEL_FRAME_EXTRA);
    if (iframe >= 0 && fseeko(m_fp, (off_t)pos, SEEK_SET) != 0) return FRAME_END;
    if ((long long)fread(m_buf.get(), 4, (size_t)nv, m_fp) != nv) return FRAME_END;
    if (!FixedWordsInPlace(m_buf.get() + nv - 5)) {
        TellMisplacedFrame(k, m_natoms, name);
        return FRAME_MISPLACED;
    }
    // coordinates, cell, step and time must be numbers
    if (!allFinite(m_buf.get(), nv - 5)) {
        CsysUtility::logpfs("** frame %lld of trajectory file %s holds a value that is not a finite number\n", k + 1,
                            name);
        return FRAME_NOTFINITE;
    }
    return FRAME_READ;
}

bool CmdTrjIo::OpenCursorFile(int natoms)
{
    long long nfr = 0;
    const bool opened = OpenForScan(m_trjinfiles[m_ifile], natoms, "the engine", &nfr);
    if (!opened || nfr == 0) {
        m_cursorrefused = !opened;
        m_ifile++;
        ResetCursorValues();
        return false;
    }
    m_iframe = 0;
    m_nframes = nfr;
    return true;
}

bool CmdTrjIo::ReadCursorFrame(int natoms, double* x, const int* o2n, CmdCrystalUnit* cell)
{
    const CmdString& name = m_trjinfiles[m_ifile];
    const long long n3 = 3LL * m_natoms;
    const int got = ReadFrameValues(-1, name.c_str());
    if (got != FRAME_READ) {
        // a short read or a frame out of place ends the file; a frame that
        // is no numbers is passed over
        const bool ends = got != FRAME_NOTFINITE;
        m_cursorrefused = !ends;
        if (ends || ++m_iframe >= m_nframes) {
            m_ifile++;
            ResetCursorValues();
        }
        return false;
    }
    const float* f = m_buf.get();
    for (int i = 0; i < natoms; i++) {
        double* p = x + 3LL * (o2n ? o2n[i] : i);
        p[0] = f[3LL * i];
        p[1] = f[3LL * i + 1];
        p[2] = f[3LL * i + 2];
    }
    for (int k = 0; k < 6; k++) m_curcell[k] = f[n3 + k];
    ApplyFrameCell(m_curcell, cell);
    m_curstep = stepOf(f[n3 + 6]);
    m_curtime = f[n3 + 7];
    if (++m_iframe >= m_nframes) {
        CloseInput();
        m_ifile++;
    }
    return true;
}

bool CmdTrjIo::TrjReadNextFrame(int natoms, double* x, const int* o2n, CmdCrystalUnit* cell)
{
    m_cursorrefused = false;
    if (!x || natoms < 1 || m_trjinfiles.empty()) return false;
    if (m_ifile >= (long long)m_trjinfiles.size()) {
        ResetCursorValues();
        return false;
    }
    if (!m_fp && !OpenCursorFile(natoms)) return false;
    return ReadCursorFrame(natoms, x, o2n, cell);
}

bool CmdTrjIo::TrjGetCoord(double time, CmdPSF* psf, const CmdCtrlPara* stop)
{
    CloseInput();
    if (!psf) return false;
    for (const CmdString& name : m_trjinfiles)
        if (RefusesFifo(name)) return false;
    const int n = psf->GetAtomCount();
    const bool last = time < -1e-5;
    for (const CmdString& name : m_trjinfiles) {
        if (stop && stop->IsStopRequested()) break;
        long long nfr = 0;
        if (!OpenForScan(name, n, "the system", &nfr)) continue;
        long long take = -1;
        for (long long k = 0; k < nfr && take < 0; k++) {
            float t = 0.0f;
            // only the end of a frame is read until one is taken; a frame
            // out of place ends the file's frames, and the last is the one
            // before it
            if (ReadFrameTail(k, name.c_str(), nullptr, &t) != FRAME_READ) {
                if (last && k > 0) take = k - 1;
                break;
            }
            if ((last && k == nfr - 1) || (!last && TimeMatches(t, time))) take = k;
            else if (stop && stop->IsStopRequested()) break;
        }
        if (take >= 0) {
            const bool ok = ReadFrameValues(take, name.c_str()) == FRAME_READ;
            if (ok) {
                const float* f = m_buf.get();
                CmdPSF_Atom* atoms = psf->GetAtoms();
                for (int i = 0; i < n; i++) {
                    const double p[3] = {f[3LL * i], f[3LL * i + 1], f[3LL * i + 2]};
                    atoms[i].SetCrd(p);
                }
                psf->CoordsChanged();
                for (int c = 0; c < 6; c++) m_curcell[c] = f[3LL * n + c];
                // a frame's six numbers name no lattice: only a cell that
                // is set up takes them
                const bool framecell = m_curcell[0] > 0.0 && m_curcell[1] > 0.0 && m_curcell[2] > 0.0;
                const bool refused = framecell && psf->m_box.m_type == -1;
                if (framecell && !refused) psf->m_box.Update(m_curcell);
                CsysUtility::logpf(refused ? "# loaded coordinates at %d step, time %g\n"
                                           : "# loaded coordinates and box setup at %d step, time %g\n",
                                   stepOf(f[3LL * n + 6]), (double)f[3LL * n + 7]);
                if (!refused)
                    CsysUtility::logpf("# Box size: %g %g %g\n", m_curcell[0], m_curcell[1], m_curcell[2]);
                else
                    CsysUtility::logpfs("* the frame's cell (%g %g %g A, %g %g %g deg) is not taken: the system "
                                        "has no cell (set one with cell type=... first to take it)\n",
                                        m_curcell[0], m_curcell[1], m_curcell[2], m_curcell[3], m_curcell[4],
                                        m_curcell[5]);
            }
            CloseInput();
            return ok;
        }
        CloseInput();
        if (stop && stop->IsStopRequested()) break;
    }
    CloseInput();
    if (!(stop && stop->IsStopRequested()))
        CsysUtility::logpfs("** no frame at time %g ps in the input trajectory files\n", time);
    return false;
}
