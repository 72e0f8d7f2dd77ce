// The input report and the frame walk that every trajectory analysis
// follows: files in list order, each checked by its header, frames chosen by
// their stored time and read whole only when taken.
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <cstring>

#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"

namespace {

// A null stop pointer means the walk cannot be interrupted.
bool stopRequested(const CmdCtrlPara* stop) { return stop && stop->IsStopRequested(); }

// the step word as a long; -1 when it is no number a long can hold
long stepWord(float f)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also gives -1.
    // The bound 9.2e18 lies just under 2^63, so the cast below cannot overflow.
    if (!(f > -9.2e18f && f < 9.2e18f)) return -1;
    return (long)f;
}

}  // namespace

// ------------------------------------------------------------ input report

void CmdTrjIo::ReportTrjInfo(long long* nframes, double* timestart, double* timeend)
{
    CloseInput();
    long long total = 0;
    double first = 0.0, last = 0.0;
    const size_t nfiles = m_trjinfiles.size();
    for (size_t f = 0; f < nfiles; f++) {
        const CmdString& name = m_trjinfiles[f];
        long long c = 0;
        if (!OpenForScan(name, 0, "", &c)) continue;
        float t1 = 0.0f, t2 = 0.0f;
        // The last time is that of the last whole frame, also when a partial
        // frame follows it.
        for (int end = 0; end < 2 && c > 0; end++) {
            // The first pass reads frame 0 and the second frame c - 1. With one frame both passes
            // read the same one, and with none the loop is skipped and both times stay 0.
            const long long k = end ? c - 1 : 0;
            float t = 0.0f;
            if (ReadFrameTail(k, name.c_str(), nullptr, &t) != FRAME_READ || !std::isfinite(t)) t = 0.0f;
            (end ? t2 : t1) = t;
        }
        CsysUtility::logpf("Trj file %s \t has %lld frames from %g ps to %g ps\n", name.c_str(), c, (double)t1,
                           (double)t2);
        total += c;
        // The start comes from the first listed file and the end from the last, by list position
        // and not by comparing times.
        if (f == 0) first = t1;
        if (f + 1 == nfiles) last = t2;
        CloseInput();
    }
    if (nframes) *nframes = total;
    if (timestart) *timestart = first;
    if (timeend) *timeend = last;
}

// -------------------------------------------------------------- frame walk

tmdtrj_walkcount_ CmdTrjIo::WalkFrames(const tmdtrj_window_& window, int natoms, const char* whose,
                                       const CmdCtrlPara* stop, const tmdtrj_walk_& walk)
{
    CloseInput();
    tmdtrj_walkcount_ count;
    count.files = (long long)m_trjinfiles.size();
    int want = natoms;
    bool ended = false;
    for (size_t f = 0; f < m_trjinfiles.size() && !ended; f++) {
        long long nfr = 0;
        if (!OpenForScan(m_trjinfiles[f], want, whose, &nfr)) continue;
        // When the caller gives no atom count, the first file that opens supplies the one passed
        // to every later open.
        if (want < 1) want = m_natoms;
        count.readable++;
        count.frames += nfr;
        if (walk.onfile) walk.onfile(m_trjinfiles[f], m_natoms);
        // A stop request does not leave the file loop: remaining files are still opened, counted
        // and given their onfile and onfileend calls, but their frames are not walked. The walk is
        // marked cut only if the file had frames to skip.
        if (!stopRequested(stop))
            ended = !WalkFile((int)f, window, nfr, stop, walk, &count);
        else if (nfr > 0)
            count.cut = true;
        if (walk.onfileend) walk.onfileend(m_trjinfiles[f]);
        CloseInput();
    }
    CloseInput();
    // Asked again here, so stopped can be true while cut is false, when the request came after the
    // last frame was handled.
    count.stopped = stopRequested(stop);
    const CmdString why = NoFrameCause(count, window);
    if (why.isNotEmpty()) CsysUtility::logpfs("** no trajectory frame was read: %s\n", why.c_str());
    return count;
}

// The tests follow the order in which a frame passes through the walk, so the first zero counter
// names the stage where all frames were lost. An empty result means there is nothing to report.
CmdString CmdTrjIo::NoFrameCause(const tmdtrj_walkcount_& c, const tmdtrj_window_& w)
{
    CmdString why;
    if (c.taken > 0 || c.stopped) return why;
    if (c.files == 0)
        why = "no input trajectory is listed (trjin file=..., or intrj=... of the command)";
    else if (c.readable == 0)
        why = c.files == 1 ? "the input trajectory could not be read (see above)"
                           : "none of the input trajectories could be read (see above)";
    else if (c.frames == 0)
        why = "the input trajectories hold no frame";
    else if (c.looked == 0)
        why = "no frame of the input trajectories could be read";
    else if (c.inrange == 0)
        why.format("no frame lies in the time window (the frames run from %g to %g ps)", (double)c.tfirst,
                   (double)c.tlast);
    else if (w.timestride >= kMinTimeStride)
        why.format("no frame of the time window lies on a multiple of the stride %g ps", w.timestride);
    else
        why = "no frame of the time window could be read (see above)";
    return why;
}

// Returns false only when the callback answers STOP, which ends the whole walk. A stop request, a
// failed read or NEXTFILE ends just this file and returns true.
bool CmdTrjIo::WalkFile(int ifile, const tmdtrj_window_& window, long long nframes, const CmdCtrlPara* stop,
                        const tmdtrj_walk_& walk, tmdtrj_walkcount_* count)
{
    const int n = m_natoms;
    const char* name = m_trjinfiles[(size_t)ifile].c_str();
    tmdtrj_frame_ fr;
    fr.natoms = n;
    fr.ifile = ifile;
    for (long long k = 0; k < nframes; k++) {
        if (stopRequested(stop)) {
            count->cut = true;
            break;
        }
        // only the end of a frame is read until it is taken; a frame out
        // of place ends the file's frames
        float t = 0.0f;
        if (ReadFrameTail(k, name, nullptr, &t) != FRAME_READ) break;
        // The counter runs across files, so only the walk's very first frame sets both limits
        // unconditionally. Times 5, 3, 8 give tfirst 3 and tlast 8.
        if (count->looked++ == 0 || t < count->tfirst) count->tfirst = t;
        if (count->looked == 1 || t > count->tlast) count->tlast = t;
        // The window is tested without the stride first, so that inrange lets NoFrameCause tell a
        // missed window from a missed stride.
        if (!IsFrameInWindow(t, window.timestart, window.timeend, -1.0)) continue;
        count->inrange++;
        if (!IsFrameInWindow(t, window.timestart, window.timeend, window.timestride)) continue;
        // the writer of a rewrite shares m_natoms and the buffer
        m_natoms = n;
        // Room for 3n coordinates and the 13 words stored after them.
        AllocBuf(3LL * n + 13);
        const int got = ReadFrameValues(k, name);
        // A frame with non-finite values is skipped alone, while any other failure ends the file.
        if (got == FRAME_NOTFINITE) continue;
        if (got != FRAME_READ) break;
        // Points into the shared buffer, which the next frame taken overwrites: a callback that
        // needs the values longer must copy them. It is fetched anew for each frame because the
        // buffer may have been reallocated.
        fr.values = m_buf.get();
        fr.time = t;
        // The step follows the six cell values: for 100 atoms, it is word 306.
        fr.step = stepWord(fr.values[3LL * n + 6]);
        fr.iframe = k;
        count->taken++;
        const int next = walk.onframe ? walk.onframe(fr) : tmdtrj_walk_::GO;
        if (next == tmdtrj_walk_::NEXTFILE) break;
        if (next == tmdtrj_walk_::STOP) return false;
    }
    return true;
}

void CmdTrjIo::LoadFrame(const tmdtrj_frame_& frame, const tmdtrj_target_& target)
{
    const float* f = frame.values;
    const int n = frame.natoms;
    const int* o2n = target.o2n;
    double* x = target.x;
    for (int i = 0; i < n; i++) {
        // The map gives the caller's index for each file atom, and null keeps file order. With
        // o2n[2] = 5, values 6 to 8 go to x[15] to x[17].
        double* p = x + 3LL * (o2n ? o2n[i] : i);
        const float* q = f + 3LL * i;
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
    }
    double abc[6];
    for (int k = 0; k < 6; k++) abc[k] = f[3LL * n + k];
    ApplyFrameCell(abc, target.cell);
}
