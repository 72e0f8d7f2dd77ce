// The files of a steered coordinate: the report of spring centre, value,
// work and force (text, or binary in the energy-profile layout that
// termpeek reads) and the PMF file of the dwellings.
//
// Only the process that writes files opens them.  A file opens at its
// first record; a continued run (restart flag) reopens the old file, finds
// the record before its first one, and cuts what followed it, so that a
// resumed pull leaves every step once.  A file that does not open stays
// closed and the next record tries again.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/mdnumtext.h"
#include "base/mdprofilehead.h"
#include "base/mdstepseek.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdreactcoord.h"

namespace {

const double kPicoNewton = 69.47694038014538;  // pN per kcal/mol/A
const int kReportColumns = 5;
const char* const kReportNames[kReportColumns] = {"MD Step", "RC(req)", "RC(t)", "Work(kcal)", "Force(pN)"};
// The longest text record: "%10ld %12.7g %12.7G %12.7G  %12.7G\n" with a
// 20-digit step and four numbers of 14 characters ("-1.234568E+308") is 82.
const long long kTextRecordMax = 96;
const long long kBinaryRecord = 4LL * kReportColumns;

// bytes of the binary report's head: magic, stamp, count, the names
long long binaryHeadBytes()
{
    long long n = 16;
    for (const char* name : kReportNames) n += 4 + (long long)strlen(name);
    return n;
}

// drops everything after the current position of a file open for update
bool cutHere(FILE* fp)
{
    const off_t at = ftello(fp);
    return at >= 0 && fflush(fp) == 0 && ftruncate(CsysUtility::StreamFd(fp), at) == 0 && fseeko(fp, at, SEEK_SET) == 0;
}

// Reads the lines of fp from its start; for the first data line (not
// empty, not a comment) of at least minWords words that `match` accepts,
// gives the offset just after it (*open: the line is the last and has no
// end) and returns true.  Reads only.  A line longer than the text reader
// takes (CmdTxtFile::MAXLINELEN characters) is no line of these files:
// the file (`what` "name") is refused with a message and *toolong set, so
// that the caller cuts nothing; each line costs its length once.
template <class M>
bool findAfterLine(FILE* fp, int minWords, M match, long long* at, bool* open, const char* what, const char* name,
                   bool* toolong)
{
    *toolong = false;
    if (fseeko(fp, 0, SEEK_SET) != 0) return false;
    std::string line;
    int c;
    for (long lineno = 1;; lineno++) {
        line.clear();
        while ((c = fgetc(fp)) != EOF && c != '\n') {
            if (line.size() >= (size_t)CmdTxtFile::MAXLINELEN) {
                CsysUtility::logpfs("** line %ld of %s \"%s\" is longer than %d characters: the file cannot be "
                                    "continued\n",
                                    lineno, what, name, CmdTxtFile::MAXLINELEN);
                *toolong = true;
                return false;
            }
            line.push_back((char)c);
        }
        if (line.empty() && c == EOF) return false;
        CmdString text(line.c_str());
        text.trimleft();
        if (text.isNotEmpty() && text.c_str()[0] != '#') {
            std::vector<CmdString> words;
            text.splitIntoArgs(&words);
            if ((int)words.size() >= minWords && match(words[0])) {
                *at = (long long)ftello(fp);
                *open = c == EOF;
                return *at >= 0;
            }
        }
        if (c == EOF) return false;
    }
}

// Leaves a file open for update at offset at, a line without its end ended,
// and everything after it cut.
bool continueAt(FILE* fp, long long at, bool open)
{
    if (fseeko(fp, (off_t)at, SEEK_SET) != 0) return false;
    if (open && fputc('\n', fp) == EOF) return false;
    return cutHere(fp);
}

bool putbytes(FILE* fp, const void* p, size_t n) { return n == 0 || ::fwrite(p, 1, n, fp) == n; }

}  // namespace

// ------------------------------------------------------------------ opening

bool CmdReactCoord::ReportResumes(long step, const tmdrc_steerrun_& run) const
{
    return run.restart && step > 0 && (double)(step - m_reportfrq) >= m_istep_steered_started;
}

FILE* CmdReactCoord::openReport(long step, bool binary, const tmdrc_steerrun_& run)
{
    if (m_fpreport.Get()) return m_fpreport.Get();
    const char* name = m_reportfile.c_str();
    // a continued pull goes on after the record before its first one; a
    // pull that started after that record has none and begins the file
    FILE* fp = nullptr;
    if (ReportResumes(step, run)) {
        fp = binary ? CsysUtility::openbinfileformodify(name, true) : CsysUtility::opentxtfileformodify(name, true);
        if (!fp) {
            CsysUtility::logpfs("** failed to open steering report \"%s\" to continue it\n", name);
            return nullptr;
        }
        m_fpreport.Adopt(fp, m_reportfile);
        long long at = 0;
        bool open = false, swap = false;
        if (!FindReportContinuation(fp, step, binary, &at, &open, &swap) || !continueAt(fp, at, open)) {
            CsysUtility::logpfs("** failed to seek over %ld in steering report \"%s\"\n", step, name);
            m_fpreport.Close();
            return nullptr;
        }
        m_breportswap = swap;
        CsysUtility::logp("# successfully located SMD output continuing point at step %ld in file \"%s\"\n", step,
                          name);
        return fp;
    }
    m_breportswap = false;
    fp = binary ? CsysUtility::openbinfileforwrite(name, CsysUtility::m_mainargv.backup)
                : CsysUtility::opentxtfileforwrite(name, CsysUtility::m_mainargv.backup);
    if (!fp) {
        CsysUtility::logpfs("** failed to open steering report \"%s\" for writing\n", name);
        return nullptr;
    }
    m_fpreport.Adopt(fp, m_reportfile);
    // the header goes out at once: a file that cannot be written stops the
    // run before its first step
    if (!writeReportHeader(fp, binary) || fflush(fp) != 0) {
        CsysUtility::errorp("** failed to write the header of steering report file \"%s\"%s\n", name,
                            CsysUtility::ErrorCause(CsysUtility::WriteErrno(fp)).c_str());
        giveUpReport(0);
        return nullptr;
    }
    return fp;
}

void CmdReactCoord::giveUpReport(long long end)
{
    if (m_reportfmt != 0) m_fpreport.GiveUp(end, binaryHeadBytes(), kBinaryRecord);
    else m_fpreport.GiveUp(end);
}

bool CmdReactCoord::ReserveReport(long step)
{
    FILE* fp = m_fpreport.Get();
    if (!fp || m_reportfrq <= 0 || step % m_reportfrq != 0 || !CsysUtility::isFullFunction()) return true;
    const long long bytes = m_reportfmt != 0 ? kBinaryRecord : kTextRecordMax;
    const long long at = (long long)ftello(fp);
    int err = 0;
    if (CsysUtility::ReserveRoom(fp, bytes, &err)) return true;
    CsysUtility::errorp("** failed to write steering report \"%s\"%s\n", m_reportfile.c_str(),
                        CsysUtility::ErrorCause(err).c_str());
    giveUpReport(at);
    return false;
}

bool CmdReactCoord::writeReportHeader(FILE* fp, bool binary)
{
    if (!binary) return fprintf(fp, "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)\n") > 0;
    const std::vector<CmdString> names(kReportNames, kReportNames + kReportColumns);
    return profilehead::Write(fp, names);
}

FILE* CmdReactCoord::openPMF(double pos, double ds, bool resume)
{
    if (m_fppmf.Get()) return m_fppmf.Get();
    const char* name = m_pmffile.c_str();
    if (resume) {
        FILE* fp = CsysUtility::opentxtfileformodify(name, true);
        if (!fp) {
            CsysUtility::logpfs("** failed to open PMF file \"%s\" to continue it\n", name);
            return nullptr;
        }
        m_fppmf.Adopt(fp, m_pmffile);
        long long at = 0;
        bool open = false;
        if (!FindPMFContinuation(fp, pos - ds, &at, &open) || !continueAt(fp, at, open)) {
            CsysUtility::logpfs("** failed to seek over %g in PMF file \"%s\"\n", pos - ds, name);
            m_fppmf.Close();
            return nullptr;
        }
        CsysUtility::logp("# successfully located PMF output continuing point at pos %g in file \"%s\"\n", pos - ds,
                          name);
        return fp;
    }
    FILE* fp = CsysUtility::opentxtfileforwrite(name, CsysUtility::m_mainargv.backup);
    if (!fp) {
        CsysUtility::logpfs("** failed to open PMF file \"%s\" for writing\n", name);
        return nullptr;
    }
    m_fppmf.Adopt(fp, m_pmffile);
    return fp;
}

bool CmdReactCoord::StartReports(long first, long last, const tmdrc_steerrun_& run, bool open)
{
    if (!m_bSteered || m_isteermode != 1 || !CsysUtility::isFullFunction()) return true;
    // the first report record of the run, and the PMF record of the next
    // dwelling's end
    const long every = m_reportfrq;
    const long r = every > 0 ? (first + every - 1) / every * every : -1;
    const bool report = every > 0 && r <= last && !m_fpreport.Get();
    const bool pmfResumes = m_dwellstride > 0 && run.restart && m_icurstepsteered >= m_dwellstride &&
                            !m_fppmf.Get();
    if (open) return !report || openReport(r, m_reportfmt != 0, run) != nullptr;
    bool ok = true;
    if (report && ReportResumes(r, run)) {
        if (CsysUtility::TellFifoNotContinued(m_reportfile.c_str(), "steering report")) return false;
        FILE* fp = CsysUtility::fopeninput(m_reportfile.c_str(), "rb");
        long long at = 0;
        bool eol = false, swap = false, toolong = false;
        if (!fp || !FindReportContinuation(fp, r, m_reportfmt != 0, &at, &eol, &swap, &toolong)) {
            if (!toolong)
                CsysUtility::logpfs("** steering report \"%s\" holds no record of step %ld: it cannot be continued\n",
                                    m_reportfile.c_str(), r - every);
            ok = false;
        }
        if (fp) fclose(fp);
    }
    if (pmfResumes) {
        const double dx = run.timestep * m_velocity * 0.001, ds = dx * m_dwellstride;
        const int j = (m_icurstepsteered + m_dwellstride - 1) / m_dwellstride;
        const double pos = m_posstart + (j * m_dwellstride) * dx + ds / 2.0;
        if (CsysUtility::TellFifoNotContinued(m_pmffile.c_str(), "PMF file")) return false;
        FILE* fp = CsysUtility::fopeninput(m_pmffile.c_str(), "r");
        long long at = 0;
        bool eol = false, toolong = false;
        if (!fp || !FindPMFContinuation(fp, pos - ds, &at, &eol, &toolong)) {
            if (!toolong)
                CsysUtility::logpfs("** PMF file \"%s\" holds no record at %g: it cannot be continued\n",
                                    m_pmffile.c_str(), pos - ds);
            ok = false;
        }
        if (fp) fclose(fp);
    }
    return ok;
}

// ------------------------------------------------------------------ records

bool CmdReactCoord::Report(long step, double dx, const tmdrc_steerrun_& run)
{
    if (!CsysUtility::isFullFunction()) return true;
    const double centre = m_posstart + m_icurstepsteered * dx;
    char line[160];
    snprintf(line, sizeof line, "%10ld %12.7g %12.7G %12.7G  %12.7G\n", step, centre, m_value, m_work,
             kPicoNewton * m_steerforce);
    tpending_record_ r{false, false, !(run.nprint > 0 && step % run.nprint == 0), false, step, 0.0, 0.0, run, line};
    m_pending.push_back(r);
    return true;
}

bool CmdReactCoord::ReportInBinary(long step, double dx, const tmdrc_steerrun_& run)
{
    if (!CsysUtility::isFullFunction()) return true;
    const float rec[kReportColumns] = {(float)step, (float)(m_posstart + m_icurstepsteered * dx), (float)m_value,
                                       (float)m_work, (float)(kPicoNewton * m_steerforce)};
    tpending_record_ r{false, true, !(run.nprint > 0 && step % run.nprint == 0), false, step, 0.0, 0.0, run,
                       std::string(reinterpret_cast<const char*>(rec), sizeof rec)};
    m_pending.push_back(r);
    return true;
}

bool CmdReactCoord::WritePendingRecords()
{
    std::vector<tpending_record_> records;
    records.swap(m_pending);
    for (tpending_record_& r : records) {
        FILE* fp = nullptr;
        bool ok = false;
        long long start = -1;
        if (r.pmf) {
            fp = openPMF(r.pos, r.ds, r.resume);
            if (fp && ftello(fp) == 0)
                ok = fprintf(fp, "#        pos    FE(kcal/mol)        WORK         avgF        avgF2\n") > 0;
            else
                ok = fp != nullptr;
        } else {
            // a new report got its header when it was begun
            fp = openReport(r.step, r.binary, r.run);
            ok = fp != nullptr;
            // a continued binary report keeps the byte order it was written in
            if (ok && r.binary && m_breportswap) {
                float rec[kReportColumns];
                memcpy(rec, r.bytes.data(), sizeof rec);
                CsysUtility::swap4_aligned(rec, kReportColumns);
                r.bytes.assign(reinterpret_cast<const char*>(rec), sizeof rec);
            }
        }
        if (ok) start = (long long)ftello(fp);
        ok = ok && putbytes(fp, r.bytes.data(), r.bytes.size()) && (!r.flush || fflush(fp) == 0);
        if (ok) continue;
        // the run that made it must end: the file would have a hole
        const CmdString& name = r.pmf ? m_pmffile : m_reportfile;
        if (!fp) {
            CsysUtility::errorp("** failed to write %s \"%s\": it does not open\n",
                                r.pmf ? "PMF file" : "steering report", name.c_str());
            CloseReports();
            return false;
        }
        const int err = CsysUtility::WriteErrno(fp);
        CsysUtility::errorp("** failed to write %s \"%s\"%s\n", r.pmf ? "PMF file" : "steering report", name.c_str(),
                            CsysUtility::ErrorCause(err).c_str());
        // the file ends with its last whole record; the other one closes
        if (r.pmf) {
            m_fppmf.GiveUp(start);
            m_fpreport.Close();
        } else {
            giveUpReport(start);
            m_fppmf.Close();
        }
        return false;
    }
    return true;
}

bool CmdReactCoord::ReportPMF(double dx, const tmdrc_steerrun_& run)
{
    // an empty phase has no mean: 0 is reported for it
    const double avgF = m_dwellF.empty() ? 0.0 : m_dwellFsum / (double)m_dwellF.size();
    const double avgF2 = m_dwellF2.empty() ? 0.0 : m_dwellFsum2 / (double)m_dwellF2.size();
    CsysUtility::logpf("# average of equil force is %g\n", avgF2);
    CsysUtility::logpf("# average of force is %g\n", avgF);
    const double ds = dx * m_dwellstride;
    m_dwellPMF += avgF * ds;
    const double pos = m_posstart + m_icurstepsteered * dx + ds / 2.0;
    CsysUtility::logpf("# PMF_SMD %g %g %g %g\n", pos, m_dwellPMF, avgF, avgF2);
    if (!CsysUtility::isFullFunction()) return true;
    char line[160];
    snprintf(line, sizeof line, "%12G   %12G %12G %12G %12G\n", pos, m_dwellPMF, m_work, avgF, avgF2);
    // the first dwelling of a pull has no record before it
    const bool resume = run.restart && m_icurstepsteered >= m_dwellstride;
    tpending_record_ r{true, false, true, resume, 0, pos, ds, run, line};
    m_pending.push_back(r);
    return true;
}

// -------------------------------------------------------- continuation

bool CmdReactCoord::FindReportContinuation(FILE* fp, long step, bool binary, long long* at, bool* open,
                                           bool* swap, bool* toolong) const
{
    *open = false;
    *swap = false;
    bool longline = false;
    if (toolong) *toolong = false;
    if (binary) return FindBinaryReportContinuation(fp, step, at, swap);
    const long want = step - m_reportfrq;
    // more than two words, the first the step (as an integer)
    const bool found = findAfterLine(
        fp, 3,
        [want](const CmdString& w) {
            long v = 0;
            return ReadLongField(w.c_str(), &v) == NUM_OK && v == want;
        },
        at, open, "steering report", m_reportfile.c_str(), &longline);
    if (toolong) *toolong = longline;
    return found;
}

bool CmdReactCoord::FindPMFContinuation(FILE* fp, double pos, long long* at, bool* open, bool* toolong) const
{
    // positions are printed with six digits: above 10 the printed
    // rounding is the tolerance
    const double mag = std::fabs(pos) > 1.0 ? std::pow(10.0, std::floor(std::log10(std::fabs(pos)))) : 1.0;
    const double tol = std::max(1e-4, 6e-6 * mag);
    bool longline = false;
    const bool found = findAfterLine(
        fp, 1,
        [pos, tol](const CmdString& w) {
            double v = 0.0;
            return RealWord(w.c_str(), &v) && std::fabs(v - pos) < tol;
        },
        at, open, "PMF file", m_pmffile.c_str(), &longline);
    if (toolong) *toolong = longline;
    return found;
}

bool CmdReactCoord::FindBinaryReportContinuation(FILE* fp, long step, long long* at, bool* swapped) const
{
    const char* name = m_reportfile.c_str();
    if (fseeko(fp, 0, SEEK_SET) != 0) return false;
    char magic[8];
    if (::fread(magic, 1, 8, fp) != 8 || memcmp(magic, profilehead::kMagic, 8) != 0) {
        CsysUtility::logpfs("* file \"%s\" is not a valid TaViR ene file\n", name);
        return false;
    }
    int stamp = 0;
    if (::fread(&stamp, 4, 1, fp) != 1) return false;
    bool swap = false;
    if (stamp != profilehead::kStamp) {
        CsysUtility::swap4_aligned(&stamp, 1);
        if (stamp != profilehead::kStamp) {
            CsysUtility::logpfs("* failed to check machine stamp in file \"%s\"\n", name);
            return false;
        }
        swap = true;
    }
    int ncol = 0;
    if (!CsysUtility::fread(&ncol, 1, fp, swap, "nene")) return false;
    // records of another width would be broken by ours
    if (ncol != kReportColumns) {
        CsysUtility::logpfs("* file \"%s\" holds %d columns, not the %d of a steering report\n", name, ncol,
                            kReportColumns);
        return false;
    }
    for (int i = 0; i < ncol; i++) {
        CmdString column;
        if (!column.LoadData(fp, swap)) return false;
    }
    const long long start = (long long)ftello(fp);
    if (start < 0) return false;
    // the step of every whole record, found by the value its writer stored
    std::vector<float> steps;
    float rec[kReportColumns];
    while (::fread(rec, 4, kReportColumns, fp) == (size_t)kReportColumns) {
        if (swap) CsysUtility::swap4_aligned(rec, 1);
        steps.push_back(rec[0]);
    }
    const long k = FindStepRecord(steps, step - m_reportfrq, m_reportfrq, INT_MAX,
                                  [](long s) { return (float)s; });
    if (k < 0) return false;
    *at = start + (k + 1) * (long long)sizeof(rec);
    *swapped = swap;
    return true;
}
