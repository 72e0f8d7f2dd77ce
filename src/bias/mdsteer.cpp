// The steer set-up on the molecular system and the free-energy profile of
// repeated pulls (second-order cumulant of the work).
#include "bias/mdsteer.h"

#include <cmath>
#include <cstdio>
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

// The blocks of the work column and their output lines.
struct tpmf_blocks_ {
    double start = 0.0;
    bool started = false;
    int blocks = 0;
    std::vector<double> work;  // the open block
};

bool writeBlock(FILE* out, const tmdrc_buildpmf_& o, tpmf_blocks_* b)
{
    const double n = (double)b->work.size();
    double mean = 0.0;
    for (double w : b->work) mean += w;
    mean /= n;
    double var = 0.0;
    for (double w : b->work) var += (w - mean) * (w - mean);
    var /= n;
    b->blocks++;
    const double pos = b->start + (b->blocks - 0.5) * o.stride * o.stepsize;
    // second-order cumulant W - V/(2 k T), with the sampling constant k
    const double kT = o.tref / (300.0 * mdconst::kBeta300);
    const double fe = mean - var / (2.0 * kT);
    b->work.clear();
    return !out || fprintf(out, "%g %g %g\n", pos, fe, mean) > 0;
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
    CmdString line;
    for (bool more = in.GetFirstLine(&line); more && ok; more = in.GetNextLine(&line)) {
        std::vector<CmdString> w;
        if (!dataWords(line, &w)) continue;
        double s = 0.0, work = 0.0;
        if (w.size() < 4) {
            CsysUtility::logp("line %d \"%s\" is invalid recorder\n", nrecords, line.c_str());
            continue;
        }
        // a record's words are numbers as the report writes them, or the
        // report is damaged: no free energy is made of a part of it
        const int bad = !RealWord(w[1].c_str(), &s) ? 1 : !RealWord(w[3].c_str(), &work) ? 3 : -1;
        if (bad >= 0) {
            CsysUtility::logpfs("** buildpmf: line %ld of \"%s\" is no record of a steering report: its %s \"%s\" "
                                "is not a number\n",
                                in.LineNumber(), o.input.c_str(), bad == 1 ? "RC(req)" : "work",
                                w[(size_t)bad].c_str());
            ok = false;
            break;
        }
        nrecords++;
        if (!b.started) {
            b.started = true;
            b.start = s;
            CsysUtility::logp("SMD start pos: %g\n", s);
            continue;
        }
        b.work.push_back(work);
        if ((int)b.work.size() == o.stride) ok = writeBlock(out, o, &b);
    }
    if (in.Failed()) {
        CsysUtility::logpfs("** buildpmf: a line of \"%s\" is too long to read\n", o.input.c_str());
        ok = false;
    }
    if (!b.work.empty())
        CsysUtility::logp(" %d records after the last complete block are not used\n", (int)b.work.size());
    CsysUtility::logp(" %d blocks of %d records\n", b.blocks, o.stride);
    if (out == file.fp() && out) {
        if (!ok) file.fail();
        ok = file.Commit() && ok;
    } else if (out) {
        fflush(out);
    }
    return ok;
}
