// Trajectory writer: the own format, CHARMM DCD and the per-frame-header
// format, the size report and the continuation of a resumed run's file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/mdstepseek.h"
#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"
#include "molsys/mdpsf_writeutil.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "base/mdconstants.h"

namespace {

// AKMA time units per ps: DCD control word 9 holds the run's time step in
// them as float32 (0x3D2790E2 for 2 fs); readers take the frame interval
// from it and word 2
using mdconst::kAkmaPerPs;
const int kDcdTitleLines = 3;
const int kDcdTitleWidth = 80;

bool put(FILE* fp, const void* p, size_t n) { return n == 0 || fwrite(p, 1, n, fp) == n; }

// one DCD record: the byte count, the contents, the byte count again
bool putRecord(FILE* fp, const void* p, int32_t n) { return put(fp, &n, 4) && put(fp, p, (size_t)n) && put(fp, &n, 4); }

int clampToInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

// Only a regular file is moved aside before it is overwritten: a device or
// a pipe named as the output must stay what it is.
bool isRegularFile(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// the file under an open output is a regular file (asked of the open
// descriptor: its name may lead elsewhere by now)
bool isRegularStream(FILE* fp)
{
    struct stat st;
    const int fd = CsysUtility::StreamFd(fp);
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// position of topology atom i in the caller's coordinate array
inline long long atomAt(const int* o2n, int i) { return 3LL * (o2n ? o2n[i] : i); }

}  // namespace

bool CmdTrjIo::WriteTrjFrame(long step, double dt, int natoms, const double* x, const int* o2n,
                             const CmdCrystalUnit& cell, int ndegfree, const CmdCtrlPara& para, FILE* fp,
                             const float* time)
{
    if (!CsysUtility::isFullFunction()) return true;
    if (para.frqtrj <= 0 || step % para.frqtrj != 0) return true;
    if (natoms < 1 || !x) {
        CsysUtility::logpfs("** no atoms to write to the trajectory at step %ld\n", step);
        return false;
    }
    m_natoms = natoms;
    FILE* out = fp ? fp : (m_fp ? m_fp : OpenOutput(step, dt, natoms, para));
    if (!out) return false;
    const long long frameStart = (long long)ftello(out);
    if (out != fp) {
        NoteFrameLayout(para.itrjfmt, natoms, cell.IsValid(), frameStart);
        // Frames that are not flushed one by one (flushtrj=off) reach the
        // file later, when the stream writes its buffer out: a file-size
        // limit that this frame would pass fails it here, before anything of
        // it is written, so that the frames before it stay whole and the
        // restart file of this step continues them.
        struct rlimit rl;
        const long long head = frameStart < m_framesat ? m_framesat - frameStart : 0;
        if (!para.bflushtrj && frameStart >= 0 && getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
            frameStart + head + m_framebytes > (long long)rl.rlim_cur && isRegularStream(out)) {
            if (fflush(out) != 0) return FailWrite(false, out, frameStart);
            return FailWrite(false, out, frameStart, EFBIG);
        }
    }

    bool ok;
    if (para.itrjfmt == 0)
        ok = WriteKivelFrame(out, step, time ? *time : (float)((double)step * dt), natoms, x, o2n, cell);
    else if (para.itrjfmt == 1)
        ok = WriteDcdFrame(out, step, natoms, x, o2n, cell, ndegfree, para);
    else
        ok = WriteHeaderFrame(out, step, time ? *time : (float)((double)step * para.timestep), natoms, x, o2n,
                              cell);
    if (!ok) return FailWrite(out == fp, out, frameStart);
    if (para.itrjfmt == 0 && m_bfirstframe) ReportFrameSize(natoms, dt, para);
    if (para.itrjfmt == 0 || para.itrjfmt == 1) m_bfirstframe = false;

    // the stage's last due frame closes the object's own file, held for a
    // next stage that names it
    if (out != fp && para.nstep < (double)step + (double)para.frqtrj) return EndStage();
    if (para.bflushtrj && fflush(out) != 0) return FailWrite(out == fp, out, frameStart);
    return true;
}

bool CmdTrjIo::EndStage()
{
    const int fmt = m_outfmt, frq = m_outfrq;
    const double dt = m_outdt;
    // the mark of the file written, not of what its name may lead to now
    const int held = CsysUtility::HoldDescriptor(m_fp);
    const bool closed = CloseFile();
    m_heldmark = tfile_mark_::OfDescriptor(held);
    if (held >= 0) ::close(held);
    if (!closed) return false;
    if (!m_heldmark.valid) return true;
    m_bheld = true;
    m_outfmt = fmt;
    m_outfrq = frq;
    m_outdt = dt;
    return true;
}

FILE* CmdTrjIo::ReopenHeld(const char* name)
{
    m_bheld = false;
    FILE* fp = nullptr;
    if (m_heldmark.Same(tfile_mark_::Of(name))) fp = CsysUtility::openbinfileformodify(name, false);
    // the file opened is the one left: a link put at its name meanwhile is not
    if (fp && !m_heldmark.Same(tfile_mark_::OfDescriptor(CsysUtility::StreamFd(fp)))) {
        fclose(fp);
        fp = nullptr;
    }
    if (fp && fseeko(fp, 0, SEEK_END) == 0 && (long long)ftello(fp) == m_heldmark.size) {
        CsysUtility::logpf("# trajectory file \"%s\" goes on with the frames of this stage\n", name);
        m_fp = fp;
        m_bfirstframe = false;
        // the DCD header counts on from the frames already there
        if (m_outfmt == 1) m_dcdstream = fp;
        return fp;
    }
    if (fp) fclose(fp);
    CsysUtility::logpfs("* trajectory file \"%s\" is not as the stage before left it: this stage starts it anew\n",
                        name);
    return nullptr;
}

CmdString CmdTrjIo::HeldFileName() const
{
    return (m_fp && m_outfmt >= 0) || m_bheld ? m_trjfilename : CmdString();
}

bool CmdTrjIo::CanAppend(const CmdCtrlPara& para)
{
    if (!((m_fp && m_outfmt >= 0) || m_bheld)) return true;
    const char* name = m_trjfilename.c_str();
    auto formatName = [](int f) {
        return f == 0 ? "the own format" : (f == 1 ? "CHARMM DCD" : "the per-frame-header format");
    };
    if (para.itrjfmt != m_outfmt) {
        CsysUtility::logpfs("** trajectory file \"%s\" holds frames of %s from the stage before: this stage writes "
                            "%s; name another trjfile for it\n",
                            name, formatName(m_outfmt), formatName(para.itrjfmt));
        return false;
    }
    if (m_outfmt == 1 && (para.frqtrj != m_outfrq || para.timestep != m_outdt)) {
        // as for a file no longer as the stage before left it: closed whole
        // and moved aside by the next frame when backups are on
        CsysUtility::logpfs("* trajectory file \"%s\" is CHARMM DCD with a frame every %d steps of %g ps: this stage "
                            "writes one every %d steps of %g ps, which its header cannot say: this stage starts it "
                            "anew\n",
                            name, m_outfrq, m_outdt, para.frqtrj, para.timestep);
        return CloseFile();
    }
    return true;
}

void CmdTrjIo::NoteFrameLayout(int fmt, int natoms, bool withcell, long long frameStart)
{
    const long long n = natoms;
    if (fmt == 0) {
        m_framesat = 64;
        m_framebytes = 12 * n + KIVEL_FRAME_EXTRA;
    } else if (fmt == 1) {
        // the head, title and atom-count records; a frame's cell record,
        // then x, y and z, each a record
        const long long head = 92 + (8 + 4 + kDcdTitleLines * kDcdTitleWidth) + 12;
        m_framesat = (m_bfirstframe ? frameStart : m_dcdhead) + head;
        m_framebytes = (withcell ? 56 : 0) + 3 * (8 + 4 * n);
    } else {
        m_framesat = 0;
        m_framebytes = FRAME_HEADER_BYTES + 12 * n;
    }
}

long long CmdTrjIo::WholeFramesEnd(long long end) const
{
    if (end < m_framesat || m_framebytes <= 0) return end < m_framesat ? 0 : end;
    return m_framesat + (end - m_framesat) / m_framebytes * m_framebytes;
}

bool CmdTrjIo::FailWrite(bool callerstream, FILE* out, long long frameStart, int errgiven)
{
    // the stream's first failed write knows the cause, else the write just
    // failed
    const int err = errgiven != 0 ? errgiven : CsysUtility::WriteErrno(out);
    if (callerstream) {
        CsysUtility::errorp("** failed to write a trajectory frame%s\n", CsysUtility::ErrorCause(err).c_str());
        return false;
    }
    CsysUtility::errorp("** failed to write trajectory file \"%s\"%s\n", m_trjfilename.c_str(),
                        CsysUtility::ErrorCause(err).c_str());
    // the close cannot save the frame either; its own report would repeat this one
    FILE* fp = m_fp;
    if (m_dcdstream == m_fp) m_dcdstream = nullptr;
    m_fp = nullptr;
    m_outfmt = -1;
    m_bheld = false;
    // the part of the frame that reached a file goes, so that the file ends
    // with its last whole frame; frames still buffered before it that did
    // not reach the file are lost, and the file ends before them
    long long whole = -1;
    CsysUtility::CloseCutting(fp, [&](int, long long size) {
        if (frameStart >= 0) whole = WholeFramesEnd(std::min(size, frameStart));
        return whole;
    });
    if (whole >= 0 && whole < frameStart) {
        m_lostframes = true;
        CsysUtility::errorp("* frames of trajectory file \"%s\" that were still buffered (flushtrj=off) were lost "
                            "with it: it is cut back to its last whole frame, before the %lld bytes of frames "
                            "written last\n",
                            m_trjfilename.c_str(), frameStart - whole);
    }
    return false;
}

bool CmdTrjIo::Whole()
{
    if (!CsysUtility::isFullFunction()) return true;
    if (m_lostframes) return false;
    if (!m_fp || m_outfmt < 0) return true;
    errno = 0;
    const long long end = (long long)ftello(m_fp);
    if (fflush(m_fp) == 0) return true;
    return FailWrite(false, m_fp, end);
}

bool CmdTrjIo::ResumesFile(long step, const CmdCtrlPara& para)
{
    m_resumestart = -1;
    if (m_trjfilename.isEmpty()) m_trjfilename = para.trjfile;
    const int every = para.nstepnewtrjfile;
    if (!para.brestart || step <= 0) return false;
    if (every <= 0) return true;
    // a frame at a multiple of the interval begins a file, as in the run
    // that was not interrupted; any other continues the file holding the
    // frames before it, which need not be named after the run's first step
    if (step % every == 0) return false;
    m_trjfilename = ResumedFileName(para.trjfile, step, every, &m_resumestart);
    return true;
}

FILE* CmdTrjIo::OpenOutput(long step, double dt, int natoms, const CmdCtrlPara& para)
{
    const bool resume = ResumesFile(step, para);
    const char* name = m_trjfilename.c_str();
    if (resume) {
        m_bheld = false;
        m_fp = CsysUtility::openbinfileformodify(name, true);
        if (!m_fp) {
            CsysUtility::logpfs("* failed to open file \"%s\" for append\n", name);
            return nullptr;
        }
        m_bfirstframe = true;
        if (!SeekOver(step, dt, natoms, para)) {
            CsysUtility::logpfs("* failed to seek to %ld step in trj writeout\n", step);
            fclose(m_fp);
            m_fp = nullptr;
            return nullptr;
        }
        KeepOutputSettings(para);
        return m_fp;
    }
    if (m_bheld && ReopenHeld(name)) return m_fp;
    const bool backup = CsysUtility::m_mainargv.backup && isRegularFile(name);
    m_fp = CsysUtility::openbinfileforwrite(name, backup);
    if (!m_fp) {
        CsysUtility::logpfs("warning: failed to open trj file \"%s\" for write\n", name);
        return nullptr;
    }
    m_bfirstframe = true;
    KeepOutputSettings(para);
    return m_fp;
}

void CmdTrjIo::KeepOutputSettings(const CmdCtrlPara& para)
{
    m_outfmt = para.itrjfmt;
    m_outfrq = para.frqtrj;
    m_outdt = para.timestep;
}

bool CmdTrjIo::WriteKivelFrame(FILE* fp, long step, float time, int natoms, const double* x, const int* o2n,
                               const CmdCrystalUnit& cell)
{
    if (m_bfirstframe && ftello(fp) == 0) {
        int32_t head[16] = {0};
        std::memcpy(head, "QEXTRJFF", 8);
        head[2] = 2;  // version
        head[3] = natoms;
        head[4] = 10;
        if (!put(fp, head, sizeof(head))) return false;
    }
    const long long n3 = 3LL * natoms;
    AllocBuf(n3 + 13);
    float* b = m_buf.get();
    for (int i = 0; i < natoms; i++) {
        const double* p = x + atomAt(o2n, i);
        b[3LL * i] = (float)p[0];
        b[3LL * i + 1] = (float)p[1];
        b[3LL * i + 2] = (float)p[2];
    }
    float* t = b + n3;
    for (int k = 0; k < 6; k++) t[k] = (float)cell.m_xcell[k];
    t[6] = (float)step;
    t[7] = time;
    t[8] = 0.0f;
    t[9] = -0.0f;
    t[10] = -1.0f;
    t[11] = -2.0f;
    const int32_t tail = 2;
    std::memcpy(t + 12, &tail, 4);
    return put(fp, b, (size_t)(n3 + 13) * 4);
}

bool CmdTrjIo::WriteDcdFrame(FILE* fp, long step, int natoms, const double* x, const int* o2n,
                             const CmdCrystalUnit& cell, int ndegfree, const CmdCtrlPara& para)
{
    const bool withcell = cell.IsValid();
    if (m_bfirstframe) {
        // header, title and atom count open every file once.  The frame
        // count (word 0) and the last step (word 3) are those of the frames
        // written, put in when the file is finished; word 1 is the step of
        // the first frame, from which readers count the frames' times.
        m_dcdstream = fp;
        m_dcdhead = (long long)ftello(fp);
        m_dcdframes = 0;
        m_dcdfirst = m_dcdlast = step;
        char head[84] = {0};
        int32_t w[20] = {0};
        w[0] = 0;
        w[1] = clampToInt((double)step);
        w[2] = para.frqtrj;
        w[3] = clampToInt((double)step);
        w[7] = ndegfree;
        // a minimization (no time step) keeps the 2 fs of a default run
        const float delta = (float)((para.timestep > 0.0 ? para.timestep : 0.002) * kAkmaPerPs);
        std::memcpy(&w[9], &delta, 4);
        w[10] = withcell ? 1 : 0;
        w[19] = 33;
        std::memcpy(head, "CORD", 4);
        std::memcpy(head + 4, w, sizeof(w));
        char title[4 + kDcdTitleLines * kDcdTitleWidth] = {0};
        const int32_t nlines = kDcdTitleLines;
        std::memcpy(title, &nlines, 4);
        char line[kDcdTitleWidth + 1] = {0};
        snprintf(line, sizeof(line), "* Trajectory generated by %s", psfwrite::kGeneratedBy);
        for (int k = 0; k < kDcdTitleLines; k++) std::memcpy(title + 4 + k * kDcdTitleWidth, line, kDcdTitleWidth);
        const int32_t n = natoms;
        if (!putRecord(fp, head, 84) || !putRecord(fp, title, (int32_t)sizeof(title)) || !putRecord(fp, &n, 4))
            return false;
    }
    if (withcell && !putRecord(fp, cell.m_xtlabc, 48)) return false;
    AllocBuf(3LL * natoms + 13);
    float* b = m_buf.get();
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < natoms; i++) b[i] = (float)x[atomAt(o2n, i) + k];
        if (!putRecord(fp, b, (int32_t)(4LL * natoms))) return false;
    }
    if (fp == m_dcdstream) {
        m_dcdframes++;
        m_dcdlast = step;
    }
    return true;
}

bool CmdTrjIo::FinishDcdHeader(FILE* fp, long interval, double delta)
{
    if (!fp || fp != m_dcdstream) return true;
    m_dcdstream = nullptr;
    if (m_dcdhead < 0) return true;
    // the control words follow the record's byte count and "CORD"
    const off_t words = (off_t)(m_dcdhead + 8);
    if (fflush(fp) != 0) return false;
    const off_t end = ftello(fp);
    if (end < 0 || fseeko(fp, words, SEEK_SET) != 0) return true;  // a pipe keeps the header as written
    const int32_t nset = (int32_t)(m_dcdframes < INT_MAX ? m_dcdframes : INT_MAX);
    const int32_t first = clampToInt((double)m_dcdfirst), last = clampToInt((double)m_dcdlast);
    const int32_t every = clampToInt((double)interval);
    bool ok = put(fp, &nset, 4) && put(fp, &first, 4) && (every <= 0 || put(fp, &every, 4));
    ok = ok && fseeko(fp, words + 12, SEEK_SET) == 0 && put(fp, &last, 4);
    if (ok && delta > 0.0) {
        const float akma = (float)(delta * kAkmaPerPs);
        ok = fseeko(fp, words + 36, SEEK_SET) == 0 && put(fp, &akma, 4);
    }
    return fseeko(fp, end, SEEK_SET) == 0 && ok;
}

bool CmdTrjIo::WriteHeaderFrame(FILE* fp, long step, float time, int natoms, const double* x, const int* o2n,
                                const CmdCrystalUnit& cell)
{
    unsigned char* h = m_frameheader;
    const int32_t n = natoms, istep = (int32_t)step, zero = 0;
    std::memcpy(h + 28, &n, 4);
    std::memcpy(h + 32, &istep, 4);
    std::memcpy(h + 36, &zero, 4);
    std::memcpy(h + 40, &time, 4);
    std::memcpy(h + 44, &zero, 4);
    if (cell.IsValid()) {
        // these fields keep the last valid cell's values through frames without one
        const int32_t bytes = (int32_t)(12LL * natoms);
        const int16_t type = (int16_t)cell.m_type, four = 4;
        std::memcpy(h + 24, &bytes, 4);
        std::memcpy(h + 48, &type, 2);
        std::memcpy(h + 50, &four, 2);
        std::memcpy(h + 52, cell.m_xtlabc, 48);
    }
    if (!put(fp, h, FRAME_HEADER_BYTES)) return false;
    AllocBuf(3LL * natoms + 13);
    float* b = m_buf.get();
    for (int i = 0; i < natoms; i++) {
        const double* p = x + atomAt(o2n, i);
        for (int k = 0; k < 3; k++) b[3LL * i + k] = (float)p[k];
    }
    return put(fp, b, (size_t)(12LL * natoms));
}

void CmdTrjIo::ReportFrameSize(int natoms, double dt, const CmdCtrlPara& para) const
{
    const double kb = (12.0 * natoms + 52.0) / 1024.0;
    CsysUtility::logp("\n<< Trajectory frame size: %g Kb\n", kb);
    if (para.timestep > 0.0)
        CsysUtility::logp("<<    i.e.  %.1f Mb/ns for every %d step writting out\n",
                          kb * 1000.0 / ((double)para.frqtrj * para.timestep) / 1024.0, para.frqtrj);
    CmdString len;
    if (dt > 0.0)
        len.format("%g ns", dt * para.nstep * 0.001);
    else
        len.format("%d steps", clampToInt(para.nstep));
    const double gb = (para.nstep / para.frqtrj + 1.0) * kb / 1048576.0;
    if (gb > 0.8)
        CsysUtility::logpfs("<<\n<< Total size of the TRJ file will be about %.2f Gb for %s simulation\n", gb,
                            len.c_str());
    else
        CsysUtility::logpfs("<<\n<< Total size of the TRJ file will be about %.2f Mb for %s simulation\n",
                            gb * 1024.0, len.c_str());
    if (para.nstepnewtrjfile > 0) {
        const double per = (double)(para.nstepnewtrjfile / para.frqtrj) * kb / 1048576.0;
        if (per > 0.8) {
            if (gb > 0.8)
                CsysUtility::logpfs("<<\n<<  for every %d steps, file will be about %.2f Gb\n", para.nstepnewtrjfile,
                                    per);
            else
                CsysUtility::logpfs("<<\n<<  for every %d steps, file will be about %.2f Mb\n", para.nstepnewtrjfile,
                                    per * 1024.0);
        }
    }
    CsysUtility::logp("\n");
}

bool CmdTrjIo::FindContinuation(FILE* fp, long step, int natoms, const CmdCtrlPara& para, long long* end) const
{
    const char* name = m_trjfilename.c_str();
    if (para.itrjfmt != 0) {
        // the way on: a run that is not resumed writes its files anew
        CsysUtility::logpfs("** trajectory file \"%s\" is %s: only trajectories of the own format are continued in "
                            "place (-restart, runmd ... restart)\n"
                            "** to go on, run without -restart (in a script: runmd without restart): the trajectory, "
                            "energy profile and reports are then written anew, the old files moved aside first "
                            "unless file backups are off (-nobak)\n",
                            name, para.itrjfmt == 1 ? "CHARMM DCD (trjfmt=charmm)" : "of the per-frame-header format");
        return false;
    }
    if (natoms < 1) return false;
    // Positions are checked against the size: a seek beyond the end would
    // succeed, and a partial last frame is no continuation point.
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) return false;
    const long long size = (long long)st.st_size;
    // frames of another atom count cannot be continued
    int32_t head[4];
    if (fseeko(fp, 0, SEEK_SET) != 0 || fread(head, 4, 4, fp) != 4 || std::memcmp(head, "QEXTRJFF", 8) != 0) {
        CsysUtility::logpfs("** \"%s\" is not a trajectory file of the own format\n", name);
        return false;
    }
    if (head[3] != natoms) {
        CsysUtility::logpfs("** trajectory file %s holds %d atoms, the engine %d: it cannot be continued\n", name,
                            head[3], natoms);
        return false;
    }
    // the stored step of every whole frame up to the first one out of
    // place (bytes inserted or lost before it): no frame after it is one
    const long long frame = 12LL * natoms + KIVEL_FRAME_EXTRA;
    std::vector<float> steps;
    for (long long pos = KIVEL_HEADER_BYTES; pos + frame <= size; pos += frame) {
        uint32_t w[7];
        if (fseeko(fp, (off_t)(pos + 12LL * natoms + 24), SEEK_SET) != 0 || fread(w, 4, 7, fp) != 7) return false;
        if (!FixedWordsInPlace(w + 2)) {
            TellMisplacedFrame((long long)steps.size(), natoms, name);
            break;
        }
        float v = 0.0f;
        std::memcpy(&v, &w[0], 4);
        steps.push_back(v);
    }
    const long want = step - para.frqtrj;
    // a file begun after that frame (by a run that started after it) holds
    // none of it: it goes on from its header
    if (m_resumestart > want) {
        *end = KIVEL_HEADER_BYTES;
        return true;
    }
    const long k = FindStepRecord(steps, want, para.frqtrj, (long)CmdCtrlPara::kMaxStep,
                                  [](long s) { return (float)s; });
    if (k == STEPSEEK_AMBIGUOUS) {
        CsysUtility::logpfs("** the frames of trajectory file \"%s\" near step %ld cannot be told apart: it cannot "
                            "be continued\n",
                            name, want);
        return false;
    }
    if (k < 0) {
        CsysUtility::logpfs("** trajectory file \"%s\" holds no frame of step %ld: it cannot be continued\n", name,
                            want);
        return false;
    }
    *end = KIVEL_HEADER_BYTES + (k + 1) * frame;
    return true;
}

bool CmdTrjIo::SeekOver(long step, double /*dt*/, int natoms, const CmdCtrlPara& para)
{
    long long end = 0;
    if (!m_fp || !FindContinuation(m_fp, step, natoms, para, &end)) return false;
    // A seek, not a read, must come last before the stream is written;
    // the frames of the abandoned run after this one are cut off.
    if (fseeko(m_fp, (off_t)end, SEEK_SET) != 0) return false;
    if (ftruncate(CsysUtility::StreamFd(m_fp), (off_t)end) != 0) {
        CsysUtility::logpfs("** failed to cut trajectory file \"%s\" after step %ld\n", m_trjfilename.c_str(),
                            step - para.frqtrj);
        return false;
    }
    CsysUtility::logpf("# successfully located trajectory file continuing point at step %ld in file \"%s\"\n",
                       step, m_trjfilename.c_str());
    return true;
}

bool CmdTrjIo::CanContinue(long step, int natoms, const CmdCtrlPara& para)
{
    if (!CsysUtility::isFullFunction() || m_fp) return true;
    // a first frame that begins a file of its own has nothing to continue
    if (!ResumesFile(step, para)) return true;
    if (CsysUtility::TellFifoNotContinued(m_trjfilename.c_str(), "trajectory file")) return false;
    FILE* fp = CsysUtility::fopeninput(m_trjfilename.c_str(), "rb");
    if (!fp) {
        CsysUtility::logpfs("** trajectory file \"%s\" cannot be read: it cannot be continued\n",
                            m_trjfilename.c_str());
        return false;
    }
    long long end = 0;
    const bool ok = FindContinuation(fp, step, natoms, para, &end);
    fclose(fp);
    return ok;
}
