// CmdReactCoord: construction, the kind table, validity and renumbering,
// the references kept across copies, and the save-point setup.  Values are
// in mdreactcoord_values.cpp, the fit in mdfit.cpp, restraint energies in
// mdreactcoord_restraint.cpp and the records in mdreactcoord_io.cpp.
#include "molsys/mdreactcoord.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/mdsysutility.h"

namespace {

// One row per kind. The words are only for reading input, while keyword and display are what the
// two GetType overloads hand out, so a word can be added without changing any output.
struct tmdrc_kind_ {
    const char* keyword;  // setup and text records
    const char* display;  // names in messages and tables
    // The zcom row fills this array: five words and the terminator. A sixth word needs a larger
    // array and a larger bound in SetType, which stops at six entries or at the null.
    const char* words[6]; // what SetType accepts (null-terminated)
};

// Indexed by kind code.
const tmdrc_kind_ KINDS[] = {
    {"unk", "unknown", {nullptr}},
    {"zrgy", "ZRadiusGy", {"zrgy", "rgyz", nullptr}},
    {"rgy", "RadiusG", {"rgy", nullptr}},
    {"dist", "Distance", {"dist", "dis", "distance", "displacement", nullptr}},
    {"zcom", "Zcom", {"zcom", "zdist", "zdis", "zdistance", "z", nullptr}},
    {"ycom", "Ycom", {"ycom", "ydist", "ydis", "ydistance", "y", nullptr}},
    {"xcom", "Xcom", {"xcom", "xdist", "xdis", "xdistance", "x", nullptr}},
    {"unk", "unknown", {nullptr}},
    {"angle", "Angle", {"angle", "angl", nullptr}},
    {"dihe", "Dihedral", {"dihe", "dihedral", "torsion", nullptr}},
    {"rmsd", "RMSD", {"rmsd", nullptr}},
    {"drmsd", "deltRMSD", {"drmsd", nullptr}},
    {"zrange", "ZRange", {"zrange", "rangeZ", nullptr}},
    {"zblock", "ZBlock", {"zblock", "blockz", nullptr}},
    {"zwall", "ZWall", {"zwall", "wallz", nullptr}},
    {"rrange", "RRange", {"rrange", "srange", "range", nullptr}},
    {"rblock", "RBlock", {"rblock", "sblock", "block", nullptr}},
    {"rwall", "RWall", {"rwall", "swall", nullptr}},
    {"pos", "Postion", {"pos", "center", "position", nullptr}},
    {"paxis", "Principal-Axis", {nullptr}},
    {"dist2line", "dist2line", {"dist2line", nullptr}},
    {"dist2plane", "dist2plane", {"dist2plane", nullptr}},
};
// The count follows the table, but the order is fixed by the codes: a row inserted in the middle
// shifts every later code. New kinds go at the end.
const int NKINDS = (int)(sizeof(KINDS) / sizeof(KINDS[0]));

// Codes run from 1 to 21 here. Zero, a negative code or 22 and above falls back to row 0, so the
// returned reference is valid for any int.
const tmdrc_kind_& kindOf(int code) { return (code > 0 && code < NKINDS) ? KINDS[code] : KINDS[0]; }

// Upper bound of save points a coordinate holds: each point may become a
// state file, and a damaged record must not ask for more memory than that.
const double MAX_SAVE_POINTS = 1000000.0;
// The part of a step by which the count of save points may fall short of a
// whole number and still reach it (the rounding of (end - start) / step).
const double kSaveCountSlack = 1e-6;

// Groups are compared pair by pair in their stored order, so the same groups listed in another
// order count as different.
bool sameGroups(const CmdReactCoord& a, const CmdReactCoord& b)
{
    // Must come first: the loop below indexes both lists with the length of a.
    if (a.m_groups.size() != b.m_groups.size()) return false;
    for (size_t k = 0; k < a.m_groups.size(); ++k)
        if (a.m_groups[k].m_atoms != b.m_groups[k].m_atoms) return false;
    return true;
}

}  // namespace

// ================================================================== files

CmdReactCoordFile& CmdReactCoordFile::operator=(const CmdReactCoordFile& o)
{
    // A stream has one owner. Assigning closes the stream held here and does not share the one in
    // o, since two holders would both call fclose on it. Self-assignment leaves the file open.
    if (this != &o) Close();
    return *this;
}

CmdReactCoordFile::~CmdReactCoordFile() { Close(); }

// Moves the stream from o to this object. The old stream is closed first, under its own name, and
// o is left with a null pointer so that its destructor cannot close what now belongs here.
void CmdReactCoordFile::Take(CmdReactCoordFile& o)
{
    if (this == &o) return;
    Close();
    m_fp = o.m_fp;
    m_name = o.m_name;
    o.m_fp = nullptr;
}

// Having nothing open counts as success, so Close may be called repeatedly; the destructors and
// Take rely on that. False means that some output may not have reached the file.
bool CmdReactCoordFile::Close()
{
    if (!m_fp) return true;
    // a stream that failed a write before is no good either
    errno = 0;
    const bool flushed = std::fflush(m_fp) == 0 && !std::ferror(m_fp);
    // Read before fclose, because the stream may not be touched afterwards and fclose can change
    // errno.
    int err = CsysUtility::WriteErrno(m_fp);
    const bool closed = std::fclose(m_fp) == 0;
    // The errno of fclose is the cause only when the flush went well; otherwise the earlier write
    // error is the one to report.
    if (flushed && !closed) err = errno;
    // Cleared on failure too: fclose ends the stream even when it returns an error, and a second
    // close would be undefined.
    m_fp = nullptr;
    if (!flushed || !closed) {
        CsysUtility::errorp("** failed to write out and close file \"%s\"%s\n", m_name.c_str(),
                            CsysUtility::ErrorCause(err).c_str());
        return false;
    }
    CsysUtility::logpf("file \"%s\" closed properly\n", m_name.c_str());
    return true;
}

// Drops the file after a failed write and works out the length up to which it holds whole records.
// With recordbytes above 0 the records have a fixed size after a header of headbytes; otherwise
// they are text lines. A negative end means that no good length is known, and the callback answers
// -1.
void CmdReactCoordFile::GiveUp(long long end, long long headbytes, long long recordbytes)
{
    if (!m_fp) return;
    // the close cannot write the record either; its own report would repeat
    // the caller's
    FILE* fp = m_fp;
    // Detached before the close, so a later Close or the destructor finds nothing to do.
    m_fp = nullptr;
    CsysUtility::CloseCutting(fp, [&](int fd, long long filesize) {
        if (end < 0) return -1LL;
        // Bytes beyond end do not count even if they reached the disk, and a file shorter than end
        // is measured by its real size.
        const long long size = std::min(filesize, end);
        long long whole = 0;
        if (recordbytes > 0) {
            // The integer division drops a partial record: with a header of 100, records of 40 and
            // a size of 250, 150 / 40 gives 3 and the result is 220. A file shorter than its
            // header yields 0.
            if (size >= headbytes) whole = headbytes + (size - headbytes) / recordbytes * recordbytes;
            return whole;
        }
        if (fd < 0) return -1LL;
        // the end of the last whole line, read back from the cut
        char buf[4096];
        // Searches backwards in blocks of up to 4096 bytes. For a size of 10000 they start at
        // 5904, 1808 and 0; the first block with a newline ends the search.
        for (long long at = size; at > 0 && whole == 0;) {
            const long long from = std::max(0LL, at - (long long)sizeof buf);
            const size_t n = (size_t)(at - from);
            // pread takes its own offset, so the position of the descriptor does not move.
            if (pread(fd, buf, n, (off_t)from) != (ssize_t)n) break;
            for (size_t k = n; k > 0 && whole == 0; k--)
                if (buf[k - 1] == '\n') whole = from + (long long)k;
            at = from;
        }
        return whole;
    });
}

// Takes ownership of fp. The previous file is closed before m_name changes, because Close reports
// under the stored name.
void CmdReactCoordFile::Adopt(FILE* fp, const CmdString& name)
{
    Close();
    m_fp = fp;
    m_name = name;
}

// =========================================================== construction

CmdReactCoord::CmdReactCoord()
    : m_itype(RC_UNK), m_value(0.0), m_nresult(0), m_bRefPos(false), m_rmsd1(0.0), m_rmsd2(0.0),
      m_refval(0.0), m_upper(0.0), m_bRefSet(false), m_kforce(0.0), m_bSteered(false),
      m_bsteered_started(false), m_isteermode(0), m_istep_steered_started(0.0), m_posstart(0.0),
      m_posend(0.0), m_steerforce(0.0), m_evalforce(0.0), m_velocity(0.0), m_work(0.0), m_target(-1e10), m_dwellstride(0),
      m_dwellequil(0), m_dwellgather(0), m_dwellic(0), m_icurstepsteered(0), m_dwellFsum(0.0),
      m_dwellFsum2(0.0), m_dwellPMF(0.0), m_dwellPMFc(0.0), m_reportfrq(1), m_reportfmt(0),
      m_reportfile("report_rc.out"), m_pmffile("pmf_rc.out"), m_breportswap(false), m_ipmfstatus(0),
      m_savestart(0.0), m_saveend(0.0),
      m_savestep(0.0), m_savetol(0.0)
{
    for (auto& g : m_grad) g[0] = g[1] = g[2] = 0.0;
    for (double& r : m_results) r = 0.0;
    for (tmdrc_fit_* f : {&m_fit1, &m_fit2}) {
        // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so both fits start as the identity,
        // with zero translations.
        for (int k = 0; k < 9; ++k) f->rot[k] = (k % 4 == 0) ? 1.0 : 0.0;
        for (int k = 0; k < 3; ++k) f->t1[k] = f->t2[k] = 0.0;
    }
    for (int k = 0; k < 3; ++k) m_P[k] = m_Q[k] = 0.0;
}

// Copies all values, then takes the two open files over; o keeps its values but loses its streams.
// Being noexcept, it is what std::vector uses when it grows, so open files travel with their
// elements.
CmdReactCoord::CmdReactCoord(CmdReactCoord&& o) noexcept : CmdReactCoord(static_cast<const CmdReactCoord&>(o))
{
    m_fpreport.Take(o.m_fpreport);
    m_fppmf.Take(o.m_fppmf);
}

// The cast selects the copy assignment; without it this operator would call itself. The files are
// taken afterwards, as copying does not hand streams over.
CmdReactCoord& CmdReactCoord::operator=(CmdReactCoord&& o) noexcept
{
    if (this == &o) return *this;
    *this = static_cast<const CmdReactCoord&>(o);
    m_fpreport.Take(o.m_fpreport);
    m_fppmf.Take(o.m_fppmf);
    return *this;
}

// The files close through their own destructors, report first.
CmdReactCoord::~CmdReactCoord()
{
    // The member destructors call Close again afterwards and find null pointers.
    m_fpreport.Close();
    m_fppmf.Close();
}

// ================================================================== kinds

bool CmdReactCoord::SetType(const CmdString& word)
{
    // Case is ignored and the first match wins: "Z" gives code 4. Rows without words, such as
    // paxis, cannot be chosen here.
    for (int code = 1; code < NKINDS; ++code)
        for (int k = 0; k < 6 && KINDS[code].words[k]; ++k)
            if (word.isSameNoCase(KINDS[code].words[k])) {
                m_itype = code;
                return true;
            }
    // An unmatched word clears the kind instead of keeping the previous one.
    m_itype = RC_UNK;
    return false;
}

// The int only selects this overload and its value is ignored. For code 2 this returns "rgy",
// while the overload without an argument returns "RadiusG".
CmdString CmdReactCoord::GetType(int) const { return CmdString(kindOf(m_itype).keyword); }

CmdString CmdReactCoord::GetType() const { return CmdString(kindOf(m_itype).display); }

bool CmdReactCoord::isInternalTerm() const
{
    // The range test relies on the codes from zrgy to xcom being contiguous in the kind table.
    return (m_itype >= RC_ZRGY && m_itype <= RC_XCOM) || m_itype == RC_ANGLE || m_itype == RC_DIHE;
}

// Checks that the kind has enough groups and that those groups hold atoms. Groups beyond the
// needed number may be empty, and the kind itself is not judged: an unknown one needs a single
// non-empty group like the other default cases.
bool CmdReactCoord::IsValid() const
{
    if (m_groups.empty()) return false;
    int need = 1;
    switch (m_itype) {
    case RC_DIST: case RC_ZCOM: case RC_YCOM: case RC_XCOM: case RC_RMSD: case RC_DRMSD:
        need = 2;
        break;
    case RC_ANGLE:
        need = 3;
        break;
    case RC_DIHE:
        need = 4;
        break;
    default:
        break;
    }
    if ((int)m_groups.size() < need) return false;
    for (int k = 0; k < need; ++k)
        if (m_groups[(size_t)k].size() == 0) return false;
    return true;
}

// Goes on after a failure, so each group is passed through the map; false tells that at least one
// of them failed.
bool CmdReactCoord::ReduceMod(const int* map, int n)
{
    bool ok = true;
    for (CmdPSF_AtomGroup& g : m_groups)
        if (!g.ReduceMod(map, n)) ok = false;
    return ok;
}

// ====================================================== references kept

int CmdReactCoord::KeepTakenReferences(std::vector<CmdReactCoord>* declared,
                                       const std::vector<CmdReactCoord>& evaluated)
{
    // Entries are paired by index, and the surplus of the longer list is ignored. The result
    // counts changed entries, so one that takes both a value and a position counts once.
    int kept = 0;
    const size_t n = declared->size() < evaluated.size() ? declared->size() : evaluated.size();
    for (size_t j = 0; j < n; ++j) {
        CmdReactCoord& d = (*declared)[j];
        const CmdReactCoord& e = evaluated[j];
        // An index alone does not prove that two entries are the same coordinate; a reference is
        // carried over only when kind and groups agree.
        if (d.m_itype != e.m_itype || !sameGroups(d, e)) continue;
        bool took = false;
        // A reference already set in the declared entry wins and is not overwritten.
        if (!d.m_bRefSet && e.m_bRefSet) {
            d.m_bRefSet = true;
            d.m_refval = e.m_refval;
            took = true;
        }
        if (d.m_itype == RC_POS && !d.m_bRefPos && e.m_bRefPos) {
            d.m_bRefPos = true;
            d.m_bRefSet = true;
            for (int k = 0; k < 3; ++k) d.m_P[k] = e.m_P[k];
            took = true;
        }
        if (took) ++kept;
    }
    return kept;
}

// ============================================================ definitions

CmdReactCoord CmdReactCoord::Definition() const
{
    // Starts from a fresh object and copies the settings, so work, dwell sums, results and fits
    // are back at their initial values and no file is open. A new setting must be added here too,
    // or it is lost in the copy.
    CmdReactCoord d;
    d.m_itype = m_itype;
    d.m_groups = m_groups;
    d.m_name = m_name;
    d.m_wholetold = m_wholetold;
    d.m_bRefPos = m_bRefPos;
    d.m_refval = m_refval;
    d.m_upper = m_upper;
    d.m_bRefSet = m_bRefSet;
    d.m_kforce = m_kforce;
    for (int k = 0; k < 3; ++k) {
        d.m_P[k] = m_P[k];
        d.m_Q[k] = m_Q[k];
    }
    d.m_bSteered = m_bSteered;
    d.m_isteermode = m_isteermode;
    d.m_posstart = m_posstart;
    d.m_posend = m_posend;
    d.m_steerforce = m_steerforce;
    d.m_velocity = m_velocity;
    d.m_target = m_target;
    d.m_dwellstride = m_dwellstride;
    d.m_dwellequil = m_dwellequil;
    d.m_dwellgather = m_dwellgather;
    d.m_reportfrq = m_reportfrq;
    d.m_reportfmt = m_reportfmt;
    d.m_reportfile = m_reportfile;
    d.m_pmffile = m_pmffile;
    d.m_savestart = m_savestart;
    d.m_saveend = m_saveend;
    d.m_savestep = m_savestep;
    d.m_savetol = m_savetol;
    d.m_savebase = m_savebase;
    d.m_savestate = m_savestate;
    for (tmdrc_savestate_& s : d.m_savestate) {
        // Same starting values as in InitSaveState: best lies just outside the tolerance, for
        // example 7.455 for a position of 7.4 and a tolerance of 0.05.
        s.best = s.pos + 1.1 * s.tol;
        s.nreach = 0;
    }
    return d;
}

namespace {

// The length goes first so that adjacent texts stay distinct: "ab","c" and "a","bc" give different
// sequences. The unsigned char cast gives bytes above 127 the same value whether char is signed or
// not.
void putText(const CmdString& t, std::vector<double>* out)
{
    out->push_back((double)t.len());
    for (const char* c = t.c_str(); *c; ++c) out->push_back((double)(unsigned char)*c);
}

}  // namespace

namespace {

// the defining values of one entry, appended
void appendDefinition(const CmdReactCoord& rc, bool restraint, std::vector<double>* out)
{
    // Each list is preceded by its count, so atoms cannot shift from one group to the next without
    // changing the sequence.
    out->push_back((double)rc.m_itype);
    out->push_back((double)rc.m_groups.size());
    for (const CmdPSF_AtomGroup& g : rc.m_groups) {
        out->push_back((double)g.m_atoms.size());
        for (int a : g.m_atoms) out->push_back((double)a);
    }
    putText(rc.m_name, out);
    if (restraint) {
        const double v[] = {rc.m_kforce, rc.m_bRefSet ? 1.0 : 0.0, rc.m_refval, rc.m_upper, rc.m_bRefPos ? 1.0 : 0.0,
                            rc.m_P[0],   rc.m_P[1],              rc.m_P[2],   rc.m_Q[0],  rc.m_Q[1],
                            rc.m_Q[2]};
        out->insert(out->end(), v, v + sizeof v / sizeof v[0]);
        // A restraint is defined by the values so far; steering, report and save settings do not
        // take part in its comparison.
        return;
    }
    // a constant-velocity pull takes its start at its first step and keeps
    // its current spring force in the force: progress then, not settings
    const bool pull = rc.m_isteermode == 1;
    // Only the number of save points is added; their positions, tolerances and file names follow
    // from the start, step, tolerance and base that are included as well.
    const double v[] = {rc.m_bSteered ? 1.0 : 0.0,
                        (double)rc.m_isteermode,
                        pull ? 0.0 : rc.m_posstart,
                        rc.m_posend,
                        pull ? 0.0 : rc.m_steerforce,
                        rc.m_kforce,
                        rc.m_velocity,
                        rc.m_target,
                        (double)rc.m_dwellstride,
                        (double)rc.m_dwellequil,
                        (double)rc.m_dwellgather,
                        (double)rc.m_reportfrq,
                        (double)rc.m_reportfmt,
                        rc.m_savestart,
                        rc.m_saveend,
                        rc.m_savestep,
                        rc.m_savetol,
                        (double)rc.m_savestate.size()};
    out->insert(out->end(), v, v + sizeof v / sizeof v[0]);
    putText(rc.m_reportfile, out);
    putText(rc.m_pmffile, out);
    putText(rc.m_savebase, out);
}

}  // namespace

// Flattens a whole list into numbers, with its length first. The order of entries matters, so the
// same coordinates rearranged give another result.
void CmdReactCoord::DefinitionPrint(const std::vector<CmdReactCoord>& list, bool restraint, std::vector<double>* out)
{
    out->clear();
    out->push_back((double)list.size());
    for (const CmdReactCoord& rc : list) appendDefinition(rc, restraint, out);
}

bool CmdReactCoord::SameDefinition(const CmdReactCoord& other, bool restraint) const
{
    std::vector<double> a, b;
    appendDefinition(*this, restraint, &a);
    appendDefinition(other, restraint, &b);
    // Compares bits, not values: a NaN equals a NaN with the same bits, while 0.0 and -0.0 differ.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// ============================================================ save points

bool CmdReactCoord::InitSaveState(int expected, double start, double end, double step, double tol,
                                  const CmdString& base)
{
    // The settings are stored before the checks and so keep the new values after a false return,
    // whereas m_savestate is replaced only once every check has passed.
    m_savestart = start;
    m_saveend = end;
    m_savestep = step;
    m_savetol = tol;
    m_savebase = base;
    // Written as a negated >= so that a NaN is refused too. Absolute values allow a downward step.
    // With a step of 0.1, a tolerance of 0.05 passes and 0.06 does not.
    if (!(std::fabs(step / 2.0) >= std::fabs(tol))) {
        CsysUtility::logpfs("** saved states: tol_savestate %g is more than half of step_savestate %g, so one value "
                            "could be saved as two states\n",
                            tol, step);
        return false;
    }
    // Refuses a zero step before the division below.
    if (!(std::fabs(step) >= 1e-6)) {
        CsysUtility::logpfs("** saved states: step_savestate %g is below 1e-6\n", step);
        return false;
    }
    // The 1 counts the start itself: 7.4 to 7.6 by 0.1 gives about 3. A step pointing away from
    // the end gives a small or negative number, as 0 to 1 by -0.1 gives -9, which the test for at
    // least 2 states refuses.
    const double span = (end - start) / step + 1.0;
    if (!std::isfinite(span) || span > MAX_SAVE_POINTS) {
        CsysUtility::logpfs("** saved states: start_savestate %g to end_savestate %g by step_savestate %g makes %g "
                            "states, more than %d\n",
                            start, end, step, span, (int)MAX_SAVE_POINTS);
        return false;
    }
    // Truncated towards zero, with a millionth of the step to spare: an end
    // meant to be a point (7.4 to 7.6 by 0.1) stays one when the quotient
    // falls a rounding short of the whole number.
    int n = (int)(span + kSaveCountSlack);
    // a file written before the spare came in keeps its points
    if (expected > 0 && expected != n && expected == (int)span) n = expected;
    // An expected count of 0 or less means that there is none to check against, and the range
    // alone decides.
    if (expected > 0 && expected != n) {
        CsysUtility::logpfs("** saved states: the file lists %d states where start %g to end %g by step %g makes %d\n",
                            expected, start, end, step, n);
        return false;
    }
    if (n <= 1) {
        CsysUtility::logpfs("** saved states: start_savestate %g to end_savestate %g by step_savestate %g makes %d "
                            "state%s, at least 2 are needed (the step goes from the start towards the end)\n",
                            start, end, step, n < 0 ? 0 : n, n == 1 ? "" : "s");
        return false;
    }
    m_savestate.clear();
    m_savestate.reserve((size_t)n);
    for (int i = 0; i < n; ++i) {
        tmdrc_savestate_ s;
        // Computed from the index instead of adding the step repeatedly, so rounding errors do not
        // build up along the list.
        s.pos = start + i * step;
        s.best = s.pos + 1.1 * tol;
        s.tol = tol;
        // The name carries the index, not the position: with three points the files end in _0, _1
        // and _2, and a changed start gives the same names to other positions.
        s.filename.format("%s_%d", base.c_str(), i);
        s.nreach = 0;
        CsysUtility::logpf("state #%-4d pos=%-12g will be saved to file \"%s\"\n", i, s.pos,
                           s.filename.c_str());
        m_savestate.push_back(s);
    }
    CsysUtility::logpf("Total %d states for reactcoord %s will be scanned\n", n, m_name.c_str());
    return true;
}
