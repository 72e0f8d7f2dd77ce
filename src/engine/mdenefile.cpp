// Energy-profile writer.
#include "engine/mdenefile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/mdprofilehead.h"
#include "base/mdstepseek.h"
#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"

namespace {

// An empty block counts as written, so fwrite is not called for zero bytes. Otherwise a short
// write is a failure.
bool putbytes(FILE* fp, const void* p, size_t n) { return n == 0 || ::fwrite(p, 1, n, fp) == n; }

}  // namespace

bool CmdEneFile::WriteHeader(FILE* fp, const std::vector<CmdString>& names)
{
    return profilehead::Write(fp, names);
}

CmdEneFile::CmdEneFile() : m_fp(nullptr), m_bheader(false), m_datastart(0), m_rowbytes(0), m_bheld(false) {}

// Frames still buffered are written here. A failure can only be logged, since the result of
// CloseFile is dropped.
CmdEneFile::~CmdEneFile() { CloseFile(); }

// Resets the object's picture of the file but does not close the stream, so callers must have
// disposed of m_fp first or it leaks. The file name stays, which lets CloseFile name the file in
// an error reported afterwards. m_datastart and m_rowbytes also stay, but mean nothing while both
// flags are false.
void CmdEneFile::Forget()
{
    m_fp = nullptr;
    m_iterms.clear();
    m_found.clear();
    m_bheader = false;
    m_bheld = false;
}

// Common exit for failed writes: reports, closes the stream with the file cut back to whole
// frames, and forgets it. end is the stream position up to which the content was complete,
// negative when ftello failed. The result is false in every case, so a caller can return it
// directly.
bool CmdEneFile::GiveUp(int err, long long end, const char* what)
{
    CsysUtility::errorp("** failed to %s energy profile \"%s\"%s\n", what, m_filename.c_str(),
                        CsysUtility::ErrorCause(err).c_str());
    // the close cannot save the frame either; its own report would repeat
    // this one
    const bool header = m_bheader;
    // The part of a frame that reached the file goes, so that the file ends
    // with its last whole frame: frames buffered before the failed one may
    // be lost too (a file whose header did not reach it is cut to nothing).
    CsysUtility::CloseCutting(m_fp, [&](int, long long filesize) {
        // Without a known position no length can be worked out, so the answer is -1 instead of a
        // cut.
        if (end < 0) return -1LL;
        // Bytes past end belong to the frame that failed; a file shorter than end lost frames that
        // were still buffered.
        const long long size = std::min(filesize, end);
        long long whole = 0;
        // Rounds down to a frame border. With m_datastart 100, m_rowbytes 20 and size 175, 75 / 20
        // gives 3 frames and a length of 160. A file that ends inside its header keeps length 0.
        if (header && m_rowbytes > 0 && size >= m_datastart)
            whole = m_datastart + (size - m_datastart) / m_rowbytes * m_rowbytes;
        return whole;
    });
    Forget();
    return false;
}

bool CmdEneFile::CloseFile()
{
    // Even with no stream open, a file held by EndStage is forgotten here, so it will not be
    // continued.
    if (!m_fp) {
        Forget();
        return true;
    }
    // frames still in the stream's buffer are written here
    errno = 0;
    // Taken before the flush: the position counts buffered bytes too, so it marks the end of the
    // last frame handed to the stream.
    const long long end = (long long)ftello(m_fp);
    if (fflush(m_fp) != 0 || ferror(m_fp)) return GiveUp(CsysUtility::WriteErrno(m_fp), end, "close");
    const bool closed = fclose(m_fp) == 0;
    // errno is saved at once, before Forget or the logging can change it. GiveUp is no choice
    // here, because the stream is gone after fclose even when that fails.
    const int err = errno;
    Forget();
    if (closed) return true;
    CsysUtility::errorp("** failed to close energy profile \"%s\"%s\n", m_filename.c_str(),
                        CsysUtility::ErrorCause(err).c_str());
    return false;
}

// Closes the file but remembers its columns and layout, so that the next stage can append to it
// through ReopenHeld. The copies are needed because CloseFile ends in Forget, which clears
// m_iterms and the flags.
bool CmdEneFile::EndStage()
{
    if (!m_fp) return true;
    const std::vector<int> columns = m_iterms;
    const long long datastart = m_datastart, rowbytes = m_rowbytes;
    const bool header = m_bheader;
    // the mark of the file written, not of what its name may lead to now
    const int held = CsysUtility::HoldDescriptor(m_fp);
    const bool closed = CloseFile();
    // The mark is taken after the close, when the last buffered frames have reached the file, so
    // its size is the final one. The extra descriptor keeps the file reachable until then.
    m_heldmark = tfile_mark_::OfDescriptor(held);
    if (held >= 0) ::close(held);
    if (!closed) return false;
    // a device or a FIFO is no file to go on with
    if (!header || !m_heldmark.valid) return true;
    m_bheld = true;
    m_iterms = columns;
    m_datastart = datastart;
    m_rowbytes = rowbytes;
    return true;
}

// The name is given while the file is open or held between stages, otherwise an empty string.
CmdString CmdEneFile::HeldFileName() const { return m_fp || m_bheld ? m_filename : CmdString(); }

// Tries to go on with the file left by EndStage. The mark is compared by name before opening, so
// that a replaced file is not touched, and again on the opened descriptor. The hold is used up
// whatever the outcome; on false the caller begins a new file.
bool CmdEneFile::ReopenHeld()
{
    m_bheld = false;
    FILE* fp = nullptr;
    if (m_heldmark.Same(tfile_mark_::Of(m_filename.c_str())))
        fp = CsysUtility::openbinfileformodify(m_filename.c_str(), false);
    // the file opened is the one left: a link put at its name meanwhile is not
    if (fp && !m_heldmark.Same(tfile_mark_::OfDescriptor(CsysUtility::StreamFd(fp)))) {
        fclose(fp);
        fp = nullptr;
    }
    // The seek both checks that the length is still the marked one and places the next frame at
    // the end of the file.
    if (fp && fseeko(fp, 0, SEEK_END) == 0 && (long long)ftello(fp) == m_heldmark.size) {
        m_fp = fp;
        m_bheader = true;
        return true;
    }
    if (fp) fclose(fp);
    // The old columns must not carry over to the new file, whose first frame chooses its own.
    m_iterms.clear();
    CsysUtility::logpfs("* energy profile \"%s\" is not as the stage before left it: this stage starts it anew\n",
                        m_filename.c_str());
    return false;
}

// Lists the slots present now that have no column in the file and so would go unrecorded. Columns
// come from the open or held file, else from what CanContinue found. With columns 0 and 2 and
// slots 0, 1 and 2 present, the result is slot 1. It is empty while no columns are known.
std::vector<int> CmdEneFile::SlotsLeftOut(const bool* present) const
{
    std::vector<int> left;
    const bool held = m_bheld && m_heldmark.Same(tfile_mark_::Of(m_filename.c_str()));
    const std::vector<int>& columns = m_bheader || held ? m_iterms : m_found;
    if (!present || (!m_bheader && !held && m_found.empty())) return left;
    for (int i = 0; i < NSLOTS; i++)
        if (present[i] && std::find(columns.begin(), columns.end(), i) == columns.end()) left.push_back(i);
    return left;
}

// ferror is tested as well as the flush, so a write that failed earlier on this stream is also
// caught. On failure the file is cut and closed by GiveUp.
bool CmdEneFile::Flush()
{
    if (!m_fp) return true;
    errno = 0;
    const long long end = (long long)ftello(m_fp);
    if (fflush(m_fp) == 0 && !ferror(m_fp)) return true;
    return GiveUp(CsysUtility::WriteErrno(m_fp), end, "write");
}

void CmdEneFile::SetFileName(const CmdString& name)
{
    if (name != m_filename) {
        // Closing comes before the new name is stored, so that errors name the old file. Setting
        // the same name again leaves an open or held file alone.
        CloseFile();
        m_filename = name;
    }
}

// Slots are taken in ascending order, which becomes the column order of the file. A null present
// gives a file without energy columns.
void CmdEneFile::FillSlots(const bool* present)
{
    m_iterms.clear();
    for (int i = 0; i < NSLOTS; i++)
        if (present && present[i]) m_iterms.push_back(i);
}

// Makes m_fp ready for the next frame by one of three routes: a restarted run continues the file
// at the resume point, a later stage goes on with the held file, and otherwise a new file is
// begun. m_bheader tells the caller whether a header is already there.
bool CmdEneFile::OpenForFrame(long step, double timestep, int nr, const CmdString* rcnames,
                              const SlotNameFn& slotname, const CmdCtrlPara& cp)
{
    if (m_fp) return true;
    if (m_filename.isEmpty()) m_filename = cp.enefile;
    if (step > 0 && cp.brestart) {
        // resume: continue the earlier run's file after its last frame
        // before this step
        m_bheld = false;
        m_fp = CsysUtility::openbinfileformodify(m_filename.c_str(), true);
        if (!m_fp) {
            CsysUtility::logpfs("* failed to open ene file \"%s\" for append\n", m_filename.c_str());
            return false;
        }
        if (!SeekOver(step, timestep, nr, rcnames, slotname, cp)) {
            CsysUtility::logpfs("* failed to seek over %ld MD step in ene file\n", step);
            return false;
        }
        // frames of the abandoned run after the resume point go: a
        // shorter continued run must not leave them behind its own
        const off_t at = ftello(m_fp);
        // The order matters: the stream is flushed before the file is cut beneath it, and the seek
        // afterwards sets the stream to the new end.
        if (at < 0 || fflush(m_fp) != 0 || ftruncate(CsysUtility::StreamFd(m_fp), at) != 0 || fseeko(m_fp, at, SEEK_SET) != 0) {
            CsysUtility::logpfs("* failed to cut ene file \"%s\" at the continuing point\n", m_filename.c_str());
            return false;
        }
        m_bheader = true;
        return true;
    }
    if (m_bheld && ReopenHeld()) return true;
    m_bheld = false;
    m_bheader = false;
    m_fp = CsysUtility::openbinfileforwrite(m_filename.c_str(), CsysUtility::m_mainargv.backup);
    if (!m_fp) {
        CsysUtility::logpfs("* failed to open file \"%s\" for writing\n", m_filename.c_str());
        return false;
    }
    return true;
}

// Claims disk room for the next frame before it is written. It acts only on the process that
// writes and only when each frame is flushed; otherwise it returns true untouched.
bool CmdEneFile::Reserve(long step, double timestep, int nrc, const CmdString* rcnames, const SlotNameFn& slotname,
                         const CmdCtrlPara& cp)
{
    if (!CsysUtility::isFullFunction() || !cp.bflushene) return true;
    int nr = nrc < MAXRC ? nrc : MAXRC;
    if (nr < 0 || !rcnames) nr = 0;
    if (!OpenForFrame(step, timestep, nr, rcnames, slotname, cp)) return false;
    // the frame, and for a file still to be begun the longest header this
    // run could write (every slot a column)
    long long bytes = m_bheader ? m_rowbytes : 4LL * (1 + nr + NSLOTS);
    if (!m_bheader) {
        // The 16 bytes are magic, stamp and column count as FindContinuation reads them; 4 + 12 is
        // the length field and text of "MD Time (ps)", the longer of the two step column names.
        bytes += 16 + 4 + 12;
        for (int i = 0; i < nr; i++) bytes += 4 + rcnames[i].len();
        for (int k = 0; k < NSLOTS; k++) bytes += 4 + (slotname ? slotname(k).len() : 4);
    }
    const long long at = (long long)ftello(m_fp);
    int err = 0;
    return CsysUtility::ReserveRoom(m_fp, bytes, &err) || GiveUp(err, at, "write");
}

// Writes one frame as a row of 4-byte floats: time or step, reaction coordinates, energy slots.
// The row length is fixed with the header, so nrc must stay the same for every frame of a file, or
// later rows no longer line up.
bool CmdEneFile::WriteEneFrame(long step, double timestep, const bool* present, const double* values, int nrc,
                               const CmdString* rcnames, const double* rcvalues, const SlotNameFn& slotname,
                               const CmdCtrlPara& cp)
{
    if (!CsysUtility::isFullFunction()) return true;
    int nr = nrc < MAXRC ? nrc : MAXRC;
    if (nr < 0 || !rcnames || !rcvalues) nr = 0;
    if (!OpenForFrame(step, timestep, nr, rcnames, slotname, cp)) return false;

    errno = 0;
    const long long start = (long long)ftello(m_fp);
    if (!m_bheader) {
        // The first frame fixes the columns: later frames write the same
        // slots whatever their present flags say then.
        FillSlots(present);
        std::vector<CmdString> names;
        names.push_back(timestep > 0.0 ? "MD Time (ps)" : "MD step");
        for (int i = 0; i < nr; i++) names.push_back(rcnames[i]);
        for (int slot : m_iterms) names.push_back(slotname ? slotname(slot) : CmdString("UNKN"));
        if (!WriteHeader(m_fp, names)) return GiveUp(CsysUtility::WriteErrno(m_fp), start, "write");
        m_bheader = true;
        m_datastart = (long long)ftello(m_fp);
        // Four bytes per column: one reaction coordinate and five energy slots give 4 * (1 + 1 +
        // 5) = 28.
        m_rowbytes = 4LL * (long long)(1 + nr + m_iterms.size());
    }

    std::vector<float> row;
    row.reserve(1 + nr + m_iterms.size());
    // The value is rounded to float, and FindContinuation has to repeat exactly this expression to
    // find the frame again. Step numbers above 2^24 can share a float.
    row.push_back((float)(timestep > 0.0 ? (double)step * timestep : (double)step));
    for (int i = 0; i < nr; i++) row.push_back((float)rcvalues[i]);
    for (int slot : m_iterms) row.push_back(values ? (float)values[slot] : 0.0f);
    // When this call also wrote the header, a failure goes back to before it: start lies below
    // m_datastart, so GiveUp cuts the file to nothing instead of leaving a header without frames.
    const long long end = m_bheader && start < m_datastart ? start : (long long)ftello(m_fp);
    // Without bflushene the row may only reach the buffer, and a failure to store it then shows in
    // a later write, Flush or CloseFile.
    if (!putbytes(m_fp, row.data(), row.size() * sizeof(float)) || (cp.bflushene && fflush(m_fp) != 0))
        return GiveUp(CsysUtility::WriteErrno(m_fp), end, "write");
    return true;
}

// Positions the open stream where the frame of step belongs and takes over the file's columns.
// Results are gathered in locals, so the layout members change only once the search and the seek
// have both succeeded.
bool CmdEneFile::SeekOver(long step, double timestep, int nrc, const CmdString* rcnames, const SlotNameFn& slotname,
                          const CmdCtrlPara& cp)
{
    long long at = 0, datastart = 0;
    int ncol = 0;
    std::vector<int> slots;
    if (!m_fp || !FindContinuation(m_fp, step, timestep, nrc, rcnames, slotname, cp, &slots, &at, &datastart, &ncol))
        return false;
    // a seek, not a read, must come last before the stream is written
    if (fseeko(m_fp, (off_t)at, SEEK_SET) != 0) return false;
    m_iterms.swap(slots);
    m_datastart = datastart;
    m_rowbytes = 4LL * ncol;
    CsysUtility::logpf("# successfully located ene file continuing point at step %ld in file \"%s\"\n", step,
                       m_filename.c_str());
    return true;
}

// Asks ahead of the run whether the file could be continued, using a separate read-only stream so
// that the file is not changed. Processes that do not write, and a file already open, pass at
// once.
bool CmdEneFile::CanContinue(long step, double timestep, int nrc, const CmdString* rcnames,
                             const SlotNameFn& slotname, const CmdCtrlPara& cp)
{
    if (!CsysUtility::isFullFunction() || m_fp) return true;
    const CmdString name = m_filename.isNotEmpty() ? m_filename : cp.enefile;
    if (CsysUtility::TellFifoNotContinued(name.c_str(), "energy profile")) return false;
    FILE* fp = CsysUtility::fopeninput(name.c_str(), "rb");
    if (!fp) {
        CsysUtility::logpfs("** energy profile \"%s\" cannot be read: it cannot be continued\n", name.c_str());
        return false;
    }
    const CmdString keep = m_filename;
    // FindContinuation takes the name for its messages from m_filename, so the name is lent to it
    // and restored afterwards.
    m_filename = name;
    long long at = 0, datastart = 0;
    int ncol = 0;
    std::vector<int> slots;
    const bool ok = FindContinuation(fp, step, timestep, nrc, rcnames, slotname, cp, &slots, &at, &datastart, &ncol);
    m_filename = keep;
    fclose(fp);
    // Kept for SlotsLeftOut, which can then compare columns before the file is opened for writing.
    if (ok) m_found.swap(slots);
    return ok;
}

namespace {

// The longest column name compared; a longer one names no column of a run.
const int kMaxColumnName = 256;

}  // namespace

// Reads the header, matches its columns with those of this run, then looks for the last frame to
// keep. The position, data start and column count are set only on success; slots may be partly
// filled on failure. The stream is left wherever the last read ended.
bool CmdEneFile::FindContinuation(FILE* fp, long step, double timestep, int nrc, const CmdString* rcnames,
                                  const SlotNameFn& slotname, const CmdCtrlPara& cp, std::vector<int>* slots,
                                  long long* at, long long* datastart, int* ncolumns) const
{
    const int nr = (nrc < 0 || !rcnames) ? 0 : (nrc < MAXRC ? nrc : MAXRC);
    const char* name = m_filename.c_str();
    // Every position is checked against the file's size: a seek beyond the
    // end would succeed and the next frame would leave a hole of zeros.
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) return false;
    const long long size = (long long)st.st_size;

    char magic[8];
    int stamp = 0;
    if (fseeko(fp, 0, SEEK_SET) != 0 || size < 16 || ::fread(magic, 1, 8, fp) != 8 || ::fread(&stamp, 4, 1, fp) != 1 ||
        memcmp(magic, profilehead::kMagic, 8) != 0) {
        CsysUtility::logpfs("** \"%s\" is not an energy profile\n", name);
        return false;
    }
    if (stamp != profilehead::kStamp) {
        int swapped = stamp;
        CsysUtility::swap4_aligned(&swapped, 1);
        if (swapped == profilehead::kStamp)
            CsysUtility::logpfs("** energy profile \"%s\" was written in the other byte order: it cannot be "
                                "continued here\n",
                                name);
        else
            CsysUtility::logpfs("** energy profile \"%s\" has no valid machine stamp\n", name);
        return false;
    }
    int ncol = 0;
    if (::fread(&ncol, 4, 1, fp) != 1 || ncol < 1 || ncol > 1 + MAXRC + NSLOTS) {
        CsysUtility::logpfs("** energy profile \"%s\" has a damaged header\n", name);
        return false;
    }
    std::vector<std::string> names;
    long long pos = 16;
    for (int i = 0; i < ncol; i++) {
        int len = 0;
        // The tests run in order: the length field must lie inside the file before it is read, and
        // the text must fit before memory is taken for it.
        if (pos + 4 > size || fseeko(fp, (off_t)pos, SEEK_SET) != 0 || ::fread(&len, 4, 1, fp) != 1 || len < 0 ||
            pos + 4 + len > size) {
            CsysUtility::logpfs("** energy profile \"%s\" has a damaged header\n", name);
            return false;
        }
        std::string text((size_t)(len < kMaxColumnName ? len : kMaxColumnName), '\0');
        if (!text.empty() && ::fread(&text[0], 1, text.size(), fp) != text.size()) return false;
        names.push_back(text);
        // Advances by the stored length, not the shortened one, so a long name does not shift the
        // columns after it.
        pos += 4 + len;
    }
    // The columns the file continues with: the step column and the reaction
    // coordinates of this run, then energy terms, whichever an earlier stage
    // of the run had present when the file began.
    const char* stepname = timestep > 0.0 ? "MD Time (ps)" : "MD step";
    if (names[0] != stepname) {
        CsysUtility::logpfs("** energy profile \"%s\" begins with the column \"%s\" where this run writes \"%s\": it "
                            "cannot be continued\n",
                            name, names[0].c_str(), stepname);
        return false;
    }
    for (int i = 0; i < nr; i++) {
        if (1 + i < ncol && names[(size_t)(1 + i)] == rcnames[i].c_str()) continue;
        if (1 + i < ncol)
            CsysUtility::logpfs("** energy profile \"%s\" has the column \"%s\" where this run writes its reaction "
                                "coordinate \"%s\": it cannot be continued\n",
                                name, names[(size_t)(1 + i)].c_str(), rcnames[i].c_str());
        else
            CsysUtility::logpfs("** energy profile \"%s\" has no column of the reaction coordinate \"%s\": it cannot "
                                "be continued\n",
                                name, rcnames[i].c_str());
        return false;
    }
    slots->clear();
    for (int i = 1 + nr; i < ncol; i++) {
        int slot = -1;
        // The first slot with the same name wins. "UNKN" is skipped because it names no particular
        // term; without slotname no energy column can match.
        for (int k = 0; k < NSLOTS && slot < 0 && slotname; k++) {
            const CmdString term = slotname(k);
            if (term != "UNKN" && names[(size_t)i] == term.c_str()) slot = k;
        }
        if (slot < 0) {
            CsysUtility::logpfs("** energy profile \"%s\" has the column \"%s\", which is neither a reaction "
                                "coordinate nor an energy term of this run: it cannot be continued\n",
                                name, names[(size_t)i].c_str());
            return false;
        }
        slots->push_back(slot);
    }
    // the step column of every whole frame
    const long long rowbytes = 4LL * ncol;
    std::vector<float> rows;
    // A partial frame at the end is not counted: data from 100 to 175 with rows of 20 bytes gives
    // the frames at 100, 120 and 140.
    for (long long p = pos; p + rowbytes <= size; p += rowbytes) {
        float v = 0.0f;
        if (fseeko(fp, (off_t)p, SEEK_SET) != 0 || ::fread(&v, 4, 1, fp) != 1) return false;
        rows.push_back(v);
    }
    // the frame that precedes step, found by the value its writer stored
    const tstep_key_ key = [timestep](long s) {
        return (float)(timestep > 0.0 ? (double)s * timestep : (double)s);
    };
    // The frame sought is one output interval before step. Resuming at 1000 with frqene 100 keeps
    // the file up to frame 900, and *at points just behind it, so a frame of 1000 already there is
    // replaced. With data at 100, rows of 20 bytes and k = 1, *at is 140.
    const long k = FindStepRecord(rows, step - cp.frqene, cp.frqene, (long)CmdCtrlPara::kMaxStep, key);
    if (k == STEPSEEK_AMBIGUOUS) {
        CsysUtility::logpfs("** the frames of energy profile \"%s\" near step %ld cannot be told apart: it cannot "
                            "be continued\n",
                            name, step - cp.frqene);
        return false;
    }
    if (k < 0) {
        CsysUtility::logpfs("** energy profile \"%s\" holds no frame of step %ld: it cannot be continued\n", name,
                            step - cp.frqene);
        return false;
    }
    *at = pos + (k + 1) * rowbytes;
    *datastart = pos;
    *ncolumns = ncol;
    return true;
}
