// Steered coordinates: the constant-force and constant-velocity forces, the
// pulling work, dwellings for the potential of mean force, and the target.
// The report and PMF files are written in mdrcsteer_report.cpp.
//
// Constant velocity pulls with a spring whose centre moves dx per pulling
// step (dx = timestep [ps] * velocity [value units/ns] * 0.001).  The
// spring force F = k (centre - value) acts on the coordinate (gradient -F
// dvalue/dx) and every step whose centre moved on adds dx * F, with the
// force at the new centre, to the work (kcal/mol for k in kcal/mol/A^2 and
// values in A): the work is the sum of dx * F over the steps, which is the
// sum of dReq * F over the report rows only when every step has one.  A
// dwelling stops the centre for nequil + ngather steps; the mean F of the
// gathering steps times the dwell stride (in value units) is one increment
// of the PMF.
#include <cerrno>
#include <climits>
#include <cmath>

#include "base/mdsysutility.h"
#include "molsys/mdreactcoord.h"

double CmdReactCoord::doSteerForce(long step, const tmdrc_steerrun_& run, double* grad, const double* x,
                                   const double* m, const int* map, const double* ref1, const double* ref2,
                                   const CmdCrystalUnit* cell)
{
    m_ipmfstatus = 0;
    m_ireportstatus = 0;
    if (!m_bSteered) return 0.0;
    if (m_isteermode == 1) return steerConstVelocity(step, run, grad, x, m, map, ref1, ref2, cell);
    const double v = m_value;
    if (v < m_posstart || v > m_posend) return 0.0;
    // the potential of the applied force: a positive F pushes the value up
    doForce(-m_steerforce, grad, x, m, map, ref1, ref2, cell);
    return -m_steerforce * (v - m_posstart);
}

double CmdReactCoord::steerConstVelocity(long step, const tmdrc_steerrun_& run, double* grad, const double* x,
                                         const double* m, const int* map, const double* ref1, const double* ref2,
                                         const CmdCrystalUnit* cell)
{
    const double dx = run.timestep * m_velocity * 0.001;
    const double v = m_value;
    if (!run.advance) {
        // the spring where the next dynamics step will have it (at the
        // coordinate itself before the pulling started), or where the last
        // one had it: that step moved the centre on unless it dwelt
        const int n = m_icurstepsteered - (run.again && m_dwellic <= 0 ? 1 : 0);
        const double centre = m_bsteered_started ? m_posstart + n * dx : v;
        const double f = m_kforce * (centre - v);
        m_evalforce = f;
        doForce(-f, grad, x, m, map, ref1, ref2, cell);
        return 0.5 * (centre - v) * f;
    }
    // The centre stands where the last step left it: one dx further on
    // unless that step dwelt (m_dwellic still holds its count) or none has
    // pulled yet.  The work of moving it is added at the step it moved to,
    // with that step's force.
    const bool moved = m_bsteered_started && m_dwellic <= 0;
    if (!m_bsteered_started) {
        m_posstart = v;
        m_istep_steered_started = (double)step;
        m_work = 0.0;
        m_steerforce = 0.0;
        m_dwellPMF = 0.0;
        m_dwellPMFc = 0.0;
        m_icurstepsteered = 0;
        m_dwellic = 0;
        CsysUtility::logpf("## Constant velocity SMD started at step %ld pos= %g\n", step, v);
    }
    if (m_dwellstride > 0) dwellingStep(step, dx, run);

    // the centre of this step serves the force, the energy and the report
    const double centre = m_posstart + m_icurstepsteered * dx;
    const double f = m_kforce * (centre - v);
    m_steerforce = f;
    if (moved) m_work += dx * f;
    if (m_dwellic > m_dwellgather) {
        m_dwellFsum2 += f;
        m_dwellF2.push_back(f);
    } else if (m_dwellic > 0) {
        m_dwellFsum += f;
        m_dwellF.push_back(f);
    }
    // a report interval of 0 or less writes no report (the record goes out
    // when the step is complete: WritePendingRecords)
    if (m_reportfrq > 0 && step % m_reportfrq == 0) {
        if (m_reportfmt == 0) Report(step, dx, run);
        else ReportInBinary(step, dx, run);
        m_ireportstatus = 1;
    }
    if (m_dwellic <= 0) m_icurstepsteered++;
    m_bsteered_started = true;
    m_evalforce = f;
    doForce(-f, grad, x, m, map, ref1, ref2, cell);
    return 0.5 * (centre - v) * f;
}

// Starts, counts down and ends a dwelling; the end writes the PMF record.
void CmdReactCoord::dwellingStep(long step, double dx, const tmdrc_steerrun_& run)
{
    if (m_dwellic <= 0 && m_icurstepsteered % m_dwellstride == 0) {
        m_dwellic = m_dwellequil + m_dwellgather + 1;
        m_dwellFsum = 0.0;
        m_dwellFsum2 = 0.0;
        m_dwellF.clear();
        m_dwellF2.clear();
        CsysUtility::logpf("### dwelling on at step %ld\n", step);
    }
    // between dwellings the count stays below 0 (floored, so that a long
    // pull never wraps it round)
    if (m_dwellic > INT_MIN + 1) m_dwellic--;
    if (m_dwellic != 0) return;
    CsysUtility::logpf("\n### dwelling off at step %ld\n", step);
    CsysUtility::logpf("# total %d equil force gathered\n", (int)m_dwellF2.size());
    CsysUtility::logpf("# total %d force gathered\n", (int)m_dwellF.size());
    // the record goes out when the step is complete (WritePendingRecords)
    ReportPMF(dx, run);
    m_ipmfstatus = 1;
}

bool CmdReactCoord::SetupDwelling(double stride, int nequil, int ngather, const CmdString& pmffile,
                                  double timestep)
{
    if (m_isteermode != 1) {
        CsysUtility::logpfs("* dwelling only supports constant velocity SMD\n");
        return false;
    }
    // truncated in doubles: 0.01 at 0.00002 per step gives 499 steps
    const double steps = stride / std::fabs(m_velocity * timestep * 0.001);
    if (!(steps >= 1.0) || steps >= (double)INT_MAX) {
        CsysUtility::logpfs("* bad dwelling stride or SMD velocity is invalid\n");
        CsysUtility::logpfs("* stride= %g  SMD_velocity= %g\n", stride, m_velocity);
        return false;
    }
    if (ngather <= 0 || nequil < 0) {
        CsysUtility::logpfs("* bad dwelling phases: %d steps equilibration (0 or more) and %d steps data "
                            "gathering (1 or more)\n",
                            nequil, ngather);
        return false;
    }
    m_dwellstride = (int)steps;
    m_dwellequil = nequil;
    m_dwellgather = ngather;
    m_pmffile = pmffile;
    CsysUtility::logpf("SMD will do a dwelling for every %d MD steps pulling\n", m_dwellstride);
    CsysUtility::logpf("  Dwelling for %d steps equilibration and %d steps data gathering\n", nequil, ngather);
    CsysUtility::logpf("  PMF will be saved to file \"%s\"\n", m_pmffile.c_str());
    return true;
}

bool CmdReactCoord::isReachTarget() const
{
    if (!m_bSteered || m_target <= -1e10) return false;
    if (m_isteermode == 1) return m_velocity < 0.0 ? m_value < m_target : m_value > m_target;
    return m_posend >= m_posstart ? m_value > m_target : m_value < m_target;
}

void CmdReactCoord::CloseReports()
{
    m_fpreport.Close();
    m_fppmf.Close();
}

bool CmdReactCoord::FlushReports()
{
    bool ok = true;
    // a file whose records cannot be written is given up, cut back to its
    // last whole record
    for (CmdReactCoordFile* f : {&m_fpreport, &m_fppmf}) {
        FILE* fp = f->Get();
        if (!fp) continue;
        errno = 0;
        const long long end = (long long)ftello(fp);
        if (fflush(fp) == 0) continue;
        const bool report = f == &m_fpreport;
        CsysUtility::errorp("** failed to write %s \"%s\"%s\n", report ? "steering report" : "PMF file",
                            (report ? m_reportfile : m_pmffile).c_str(),
                            CsysUtility::ErrorCause(CsysUtility::WriteErrno(fp)).c_str());
        if (report) giveUpReport(end);
        else f->GiveUp(end);
        ok = false;
    }
    return ok;
}
