// The steer set-up on the molecular system and the free-energy profile of
// repeated pulls (second-order cumulant of the work).
#include "bias/mdsteer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord.h"

namespace {

CmdReactCoord* findCoord(CmdPSF* psf, const CmdString& name)
{
    for (CmdReactCoord& rc : psf->m_reactcoords)
        if (rc.m_name.isSameNoCase(name)) return &rc;
    return nullptr;
}

// words of a data line (not empty, not a comment); false for other lines
bool dataWords(CmdString line, std::vector<CmdString>* words)
{
    line.trimleft();
    if (line.isEmpty() || line.c_str()[0] == '#') return false;
    line.splitIntoArgs(words);
    return true;
}

}  // namespace

bool CmdSteer::Setup(CmdPSF* psf, const tmdrc_steer_& o, double timestep)
{
    if (!psf || psf->GetAtomCount() < 1) {
        CsysUtility::logpfs("please load MD system first!!\n");
        return false;
    }
    CmdReactCoord* rc = findCoord(psf, o.name);
    if (!rc) {
        CsysUtility::logpfs("reactcoord %s is not declared yet\n", o.name.c_str());
        return false;
    }
    // a point the coordinate cannot reach under the minimum image in the
    // system's cell would turn the pull over at the cell's bound (a run
    // checks again in the cell it has then)
    const bool constforce = o.type.isOneOfNoCase("constf", "constforce", "constantf", "constantforce");
    const bool saves = std::fabs(o.saveend - o.savestart) > 1e-5;
    const CmdCrystalUnit* cell = psf->m_box.IsValid() ? &psf->m_box : nullptr;
    if ((constforce && !rc->PointInRange(cell, "steer", "start", o.start)) ||
        (o.target > -1e10 && !rc->PointInRange(cell, "steer", "target", o.target)) ||
        (saves && !rc->PointInRange(cell, "steer", "first save point", o.savestart)) ||
        (saves && !rc->PointInRange(cell, "steer", "last save point", o.saveend)))
        return false;
    rc->m_bSteered = true;
    rc->m_posstart = o.start;
    rc->m_posend = o.end;
    rc->m_steerforce = o.force;
    rc->m_kforce = o.kforce;
    rc->m_velocity = o.vel;
    rc->m_target = o.target;
    rc->m_reportfrq = o.frqreport;
    rc->m_reportfile = o.filereport.isEmpty() ? CmdString("report_rc.out") : o.filereport;
    rc->m_reportfmt = o.fmtreport.isOneOfNoCase("text", "txt", "formated") ? 0 : 1;
    rc->m_isteermode = constforce ? 0 : 1;
    if (constforce) {
        // a constant force has no spring, work or centre to report
        CsysUtility::logpf("constant force steering writes no report file: its energy is SteeredE of the energy "
                           "table\n");
    } else if (rc->m_reportfrq <= 0) {
        CsysUtility::logpf("SMD report interval %d: no report file is written\n", rc->m_reportfrq);
    } else if (rc->m_reportfmt == 0) {
        CsysUtility::logpf("SMD related work and force will be report to file \"%s\" in text file format\n",
                           rc->m_reportfile.c_str());
    } else {
        CsysUtility::logpf("SMD related work and force will be report to file \"%s\" in binary file format\n",
                           rc->m_reportfile.c_str());
        CsysUtility::logpf("Please use termpeek tool to check SMD profile in the file\n");
    }
    if (o.dwell) {
        const CmdString pmf = o.pmffile.isEmpty() ? CmdString("pmf_rc.out") : o.pmffile;
        if (!rc->SetupDwelling(o.dwellstride, o.dwellneq, o.dwellnga, pmf, timestep)) return false;
    }
    if (std::fabs(o.saveend - o.savestart) > 1e-5 &&
        !rc->InitSaveState(0, o.savestart, o.saveend, o.savestep, o.savetol, o.savebase))
        return false;  // the cause is logged
    return true;
}

namespace {

// The blocks of the work column: block b of every pull pools the work of its
// records, b = 0, 1, ... from the record after the pull's first.
struct tpmf_blocks_ {
    double start = 0.0;                     // the first pull's start (its first RC(req))
    int pulls = 0;                          // pulls begun
    long inpull = -1;                       // records of the current pull after its first; -1 before its first
    std::vector<std::vector<double>> work;  // per block, the work of the pulls that complete it
    std::vector<double> open;               // the current pull's open block
    long unused = 0;                        // records after the last complete block of each pull
};

// the current pull's open block, complete or not, goes where it belongs
void closeBlock(tpmf_blocks_* b, int stride, bool endOfPull)
{
    if ((int)b->open.size() == stride) {
        const size_t k = (size_t)(b->inpull - 1) / (size_t)stride;
        if (b->work.size() <= k) b->work.resize(k + 1);
        b->work[k].insert(b->work[k].end(), b->open.begin(), b->open.end());
        b->open.clear();
    } else if (endOfPull) {
        b->unused += (long)b->open.size();
        b->open.clear();
    }
}

bool writeBlock(FILE* out, const tmdrc_buildpmf_& o, double start, size_t k, const std::vector<double>& work)
{
    const double n = (double)work.size();
    double mean = 0.0;
    for (double w : work) mean += w;
    mean /= n;
    double var = 0.0;
    for (double w : work) var += (w - mean) * (w - mean);
    var /= n;
    const double pos = start + ((double)k + 0.5) * o.stride * o.stepsize;
    // second-order cumulant W - V/(2 k T), with the sampling constant k
    const double kT = o.tref / (300.0 * mdconst::kBeta300);
    const double fe = mean - var / (2.0 * kT);
    return !out || fprintf(out, "%g %g %g\n", pos, fe, mean) > 0;
}

// the header line a steering report starts with (each pull's report)
bool isReportHeader(const CmdString& line)
{
    CmdString t(line);
    t.trimleft();
    return t.isNotEmpty() && t.c_str()[0] == '#' && strstr(t.c_str(), "MDstep") != nullptr;
}

bool checkBuildPMF(const tmdrc_buildpmf_& o)
{
    if (!o.type.isOneOfNoCase("steered", "smd", "steer", "steerw")) {
        CsysUtility::logpfs("** buildpmf: unknown input type \"%s\" (steered, smd, steer or steerw)\n",
                            o.type.c_str());
        return false;
    }
    CsysUtility::logp(" input profile: %s\n", o.type.c_str());
    if (!o.format.isOneOfNoCase("text", "txt", "formated")) {
        CsysUtility::logpfs("** buildpmf: unknown input format \"%s\" (text, txt or formated)\n", o.format.c_str());
        return false;
    }
    CsysUtility::logp(" input format: %s\n", o.format.c_str());
    if (o.stride < 1 || !(o.tref > 0.0) || !std::isfinite(o.stepsize)) {
        CsysUtility::logpfs("** buildpmf: stride (%d) must be 1 or more and tref (%g K) above 0\n", o.stride,
                            o.tref);
        return false;
    }
    return true;
}

}  // namespace

bool CmdSteer::BuildPMF(const tmdrc_buildpmf_& o, bool writer)
{
    if (!checkBuildPMF(o)) return false;
    CmdTxtFile in;
    if (!in.Open(o.input)) {
        CsysUtility::logpfs("* failed to open SMD output file \"%s\" for read\n", o.input.c_str());
        return false;
    }
    CsysOutFile file;
    FILE* out = nullptr;
    if (writer) {
        if (file.Open(o.output.c_str(), CsysUtility::m_mainargv.backup)) {
            out = file.fp();
        } else {
            CsysUtility::logpfs("* failed to open file \"%s\" for writting\n", o.output.c_str());
            CsysUtility::logpfs("   result will be print to stdout\n");
            out = stdout;
        }
    }
    CsysUtility::logp(" parsing file \"%s\"\n", o.input.c_str());
    tpmf_blocks_ b;
    int nrecords = 0;
    bool ok = true;
    bool header = false;    // a report's header line since the last record
    double laststep = 0.0;  // MDstep of the last record
    long lastline = 0;
    CmdString line;
    for (bool more = in.GetFirstLine(&line); more && ok; more = in.GetNextLine(&line)) {
        if (isReportHeader(line)) header = true;
        std::vector<CmdString> w;
        if (!dataWords(line, &w)) continue;
        double s = 0.0, work = 0.0, step = 0.0;
        if (w.size() < 4) {
            CsysUtility::logp("line %d \"%s\" is invalid recorder\n", nrecords, line.c_str());
            continue;
        }
        // a record's words are numbers as the report writes them, or the
        // report is damaged: no free energy is made of a part of it
        const int bad = !RealWord(w[0].c_str(), &step)   ? 0
                        : !RealWord(w[1].c_str(), &s)    ? 1
                        : !RealWord(w[3].c_str(), &work) ? 3
                                                         : -1;
        if (bad >= 0) {
            CsysUtility::logpfs(
                "** buildpmf: line %ld of \"%s\" is no record of a steering report: its %s \"%s\" "
                "is not a number\n",
                in.LineNumber(), o.input.c_str(),
                bad == 0   ? "MDstep"
                : bad == 1 ? "RC(req)"
                           : "work",
                w[(size_t)bad].c_str());
            ok = false;
            break;
        }
        // One pull's steps go forward.  A report of repeated pulls joins the
        // pulls' reports whole, each beginning with its header line: a
        // header begins the next pull.  Steps that go back or stand
        // without one are a report joined to another or a record written
        // again: no profile is made of them.
        const bool newPull = b.inpull < 0 || (header && nrecords > 0);
        if (!newPull && !(step > laststep)) {
            CsysUtility::logpfs(
                "** buildpmf: line %ld of \"%s\" has MDstep %s after %g of line %ld: the steps of "
                "one pull go forward; a report of repeated pulls joins the reports of the pulls "
                "whole, each beginning with its header line (\"#   MDstep ...\")\n",
                in.LineNumber(), o.input.c_str(), w[0].c_str(), laststep, lastline);
            ok = false;
            break;
        }
        header = false;
        laststep = step;
        lastline = in.LineNumber();
        nrecords++;
        if (newPull) {
            if (b.pulls > 0) closeBlock(&b, o.stride, true);
            b.pulls++;
            b.inpull = 0;
            if (b.pulls == 1) {
                b.start = s;
                CsysUtility::logp("SMD start pos: %g\n", s);
            } else {
                CsysUtility::logp("SMD pull %d start pos: %g (line %ld)\n", b.pulls, s, in.LineNumber());
            }
            continue;
        }
        b.open.push_back(work);
        b.inpull++;
        closeBlock(&b, o.stride, false);
    }
    if (in.Failed()) {
        CsysUtility::logpfs("** buildpmf: a line of \"%s\" is too long to read\n", o.input.c_str());
        ok = false;
    }
    if (ok) {
        closeBlock(&b, o.stride, true);
        int nblocks = 0;
        for (size_t k = 0; k < b.work.size() && ok; k++) {
            if (b.work[k].empty()) continue;
            ok = writeBlock(out, o, b.start, k, b.work[k]);
            nblocks++;
        }
        if (b.unused > 0) CsysUtility::logp(" %ld records after the last complete block are not used\n", b.unused);
        if (b.pulls > 1) CsysUtility::logp(" %d pulls\n", b.pulls);
        CsysUtility::logp(" %d blocks of %d records\n", nblocks, o.stride);
    }
    if (out == file.fp() && out) {
        if (!ok) file.fail();
        ok = file.Commit() && ok;
    } else if (out) {
        fflush(out);
    }
    return ok;
}
