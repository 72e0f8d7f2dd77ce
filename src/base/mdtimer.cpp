// Wall-clock timers, the timer table and its reports.
#include "base/mdtimer.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <sys/time.h>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/predef.h"

namespace {
// Names printed by the report for the fixed timers, in the order of
// mdtimerlists, then the catch-all entry.
const char* const kFixedNames[tm_others + 1] = {
    "domd", "domin", "paralleldividing", "heuristicupdate", "_build_ImgAtoms", "_build_NBlist",
    "energy", "_ene_init", "_ene_bonds", "_ene_angls", "_ene_ureys", "_ene_dihes", "_ene_imprs",
    "_ene_cmaps", "_ene_ewexcl", "_ene_nbond14", "_ene_nbond", "_ene_nbondimg", "_ene_sumForces",
    "_ene_virI", "_ene_transimgf", "_ene_pme", "__pme_allocMem", "__pme_bbsm", "__pme_fillQ",
    "__pme_fft", "__pme_sumE", "__pme_rcfft", "__pme_gaForces", "__pme_selfpart", "__pme_virE",
    "propogation", "_nptcoupling", "_shake", "sendrecvShake", "sendrecvX", "sendrecvXpme",
    "sendrecvDx", "sendrecvDxpme", "mpisum", "mpisum1", "mpisum2", "mpisum3", "mpisum4",
    "mpisum5", "mpisum6", "mpisum7", "mpisum8", "mpisum9", "mpisync", "mpibcast", "mpisumene",
    "test1", "test2", "test3", "others"};

// Subtracts whole seconds and microseconds separately, as integers, before going to double, so the
// large epoch values cost no precision. The microsecond part may be negative: from 10 s 900000 us
// to 12 s 100000 us gives 2 - 0.8 = 1.2.
inline double Seconds(long s0, long us0, long s1, long us1)
{
    return (double)(s1 - s0) + 1e-6 * (double)(us1 - us0);
}
}

// ------------------------------------------------------------------ CmdTimer

CmdTimer::CmdTimer()
{
    // A timer runs from its construction, so a reading taken before any explicit Start measures
    // from there.
    Start();
}

CmdTimer::~CmdTimer() {}

void CmdTimer::ReadClock()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    m_lastsec = (long)tv.tv_sec;
    m_lastusec = (long)tv.tv_usec;
}

// One clock reading serves both starts, so GetTime and the first GetInterval measure from the same
// instant.
void CmdTimer::Start()
{
    ReadClock();
    m_startsec = m_intsec = m_lastsec;
    m_startusec = m_intusec = m_lastusec;
}

void CmdTimer::Restart()
{
    Start();
}

double CmdTimer::GetTime()
{
    ReadClock();
    return Seconds(m_startsec, m_startusec, m_lastsec, m_lastusec);
}

// The caller sets both accumulators before the first call, since this only adds. No carry is made
// between them: from 10.9 s to 12.1 s it adds 2 to sec and -800000 to usec, so the time is sec +
// 1e-6 * usec.
void CmdTimer::GetTime(double& sec, double& usec)
{
    ReadClock();
    sec += (double)(m_lastsec - m_startsec);
    usec += (double)(m_lastusec - m_startusec);
}

// The reading that closes one interval also opens the next, so successive intervals join without a
// gap. The start used by GetTime is not moved.
double CmdTimer::GetInterval()
{
    ReadClock();
    const double t = Seconds(m_intsec, m_intusec, m_lastsec, m_lastusec);
    m_intsec = m_lastsec;
    m_intusec = m_lastusec;
    return t;
}

CmdString CmdTimer::GetTimeString()
{
    return FormatTime(GetTime());
}

CmdString CmdTimer::FormatTime(double t)
{
    CmdString s;
    if (t > 86400) {
        const int d = (int)(t / 86400);
        const int h = (int)((t - 86400.0 * d) / 3600);
        const int m = (int)((t - 86400.0 * d - 3600.0 * h) / 60);
        const int sec = (int)(t - 86400.0 * d - 3600.0 * h - 60.0 * m);
        s.format("%dd:%dh%dm:%ds", d, h, m, sec);
    } else if (t > 3600) {
        const int h = (int)(t / 3600);
        const int m = (int)((t - 3600.0 * h) / 60);
        const int sec = (int)(t - 3600.0 * h - 60.0 * m);
        s.format("%dh%dm:%ds", h, m, sec);
    } else if (t > 60) {
        const int m = ((int)t) / 60;
        const int sec = (int)(t - 60.0 * m);
        s.format("%dm:%ds", m, sec);
    } else {
        s.format("%gs", t);
    }
    return s;
}

// ---------------------------------------------------------------- CmdTimerEx

CmdTimerEx::CmdTimerEx() : m_total(0), m_count(0), m_last(0), m_longest(-1)
{
    SetName("unknown");
}

CmdTimerEx::CmdTimerEx(const char* name) : m_total(0), m_count(0), m_last(0), m_longest(-1)
{
    SetName(name);
}

CmdTimerEx::~CmdTimerEx() {}

void CmdTimerEx::SetName(const char* name)
{
    // A null name is stored as an empty one, since strlen needs a string.
    if (!name) name = "";
    size_t n = strlen(name);
    if (n > (size_t)NAMELEN - 1) n = NAMELEN - 1;
    memcpy(m_name, name, n);
    m_name[n] = 0;
}

// Measures from the last Start and does not move it, so each count needs its own Start: one Start
// at 0 followed by counts at 2 s and 5 s would add 2 + 5 = 7 s to the total.
void CmdTimerEx::count()
{
    const double t = GetTime();
    m_count += 1;
    m_last = t;
    m_total += t;
    // The initial -1 lets even a first interval of 0 s become the longest.
    if (t > m_longest) m_longest = t;
}

void CmdTimerEx::reset() {}

// ----------------------------------------------------------- CmdTimerUtility

std::deque<CmdTimerEx> CmdTimerUtility::ctimes;
CmdTimer CmdTimerUtility::gt;
CmdTimer CmdTimerUtility::ct;

CmdTimerUtility::~CmdTimerUtility() {}

// Appends without clearing, so the callers empty the table first; otherwise the ids of
// mdtimerlists would not match the indices.
void CmdTimerUtility::FillFixedTimers()
{
    for (int i = 0; i <= tm_others; ++i) ctimes.emplace_back(kFixedNames[i]);
}

// Named timers are dropped too, so a pointer obtained earlier from Gettimer must not be used after
// this.
void CmdTimerUtility::Init()
{
    ctimes.clear();
    gt.Restart();
    ct.Restart();
    FillFixedTimers();
}

void CmdTimerUtility::Start(int id)
{
    // The size test covers a call made before the table is filled, which is ignored. Entry 55,
    // "others", is refused here, as tm_nfixed equals tm_others; it is reached by name.
    if (id < 0 || id >= tm_nfixed || (size_t)id >= ctimes.size()) return;
    ctimes[id].Start();
}

void CmdTimerUtility::Stop(int id)
{
    if (id < 0 || id >= tm_nfixed || (size_t)id >= ctimes.size()) return;
    ctimes[id].count();
}

CmdTimerEx* CmdTimerUtility::Gettimer(const char* name)
{
    if (!name) return nullptr;
    // a name used before the table was made must not take a fixed slot
    if (ctimes.size() <= (size_t)tm_others) {
        ctimes.clear();
        FillFixedTimers();
    }
    // The search skips the fixed timers, so start("energy") makes a named entry of its own and
    // leaves the one at tm_energy alone.
    for (size_t i = tm_others; i < ctimes.size(); ++i)
        if (strcmp(ctimes[i].m_name, name) == 0) return &ctimes[i];
    ctimes.emplace_back(name);
    return &ctimes.back();
}

void CmdTimerUtility::start(const char* name)
{
    CmdTimerEx* t = Gettimer(name);
    if (t) t->Start();
}

void CmdTimerUtility::stop(const char* name)
{
    CmdTimerEx* t = Gettimer(name);
    if (t) t->count();
}

// Looks up without adding an entry. An interval still running is not in the result until its stop,
// and a fixed timer's name is not found among the fixed entries.
double CmdTimerUtility::Gettime(const char* name)
{
    if (!name) return 0;
    for (size_t i = tm_others; i < ctimes.size(); ++i)
        if (strcmp(ctimes[i].m_name, name) == 0) return ctimes[i].m_total;
    return 0;
}

// Accumulated totals survive with either flag, as the entries' reset keeps them. Restarting gt and
// ct moves the origin of PrintTotalTimeEscaped and ReportTimerate.
void CmdTimerUtility::ResetAll(bool flag)
{
    if (flag)
        for (size_t i = 0; i < ctimes.size(); ++i) ctimes[i].reset();
    gt.Restart();
    ct.Restart();
}

void CmdTimerUtility::Print(FILE* fp, double reftotal)
{
    if (!fp || !CmpiUtility::IsOutputEnable()) return;
    const size_t nfixed = ctimes.size() < (size_t)tm_nfixed ? ctimes.size() : (size_t)tm_nfixed;

    double maxt = 0;
    for (size_t i = 0; i < nfixed; ++i)
        if (ctimes[i].m_total > maxt) maxt = ctimes[i].m_total;

    // The largest fixed total picks one unit for the whole Tot_Time column, named timers included:
    // with 7200 s the unit is minutes and that total prints as 120. The longest interval stays in
    // seconds.
    double unit = 1;
    char unitc = 's';
    if (maxt > 172800) {
        unit = 86400;
        unitc = 'd';
    } else if (maxt > 30000) {
        unit = 3600;
        unitc = 'h';
    } else if (maxt > 3000) {
        unit = 60;
        unitc = 'm';
    }

    // Taking the larger value keeps each fixed share at or below 100 %, and the fallback of 1
    // avoids dividing by zero when nothing was timed. Nested stages are not subtracted from each
    // other, so the shares may add up to more than 100.
    double ref = maxt > reftotal ? maxt : reftotal;
    if (ref < 1e-10) ref = 1;

    fprintf(fp, "# timers: %d\n", (int)ctimes.size());
    fprintf(fp, "%9s(%c) %12s %12s      (%%)  TaskName\n", "Tot_Time", unitc, "MaxT_Ite(s)", "#Iters");
    // Named timers and "others" come first, with a dash for the percentage, as they took no part
    // in finding the reference.
    for (size_t i = tm_others; i < ctimes.size(); ++i) {
        const CmdTimerEx& t = ctimes[i];
        if (t.m_count >= 1)
            fprintf(fp, "%12.6f %12.6f %12G %8s  %s\n", t.m_total / unit, t.m_longest, t.m_count, "-",
                    t.m_name);
    }
    for (size_t i = 0; i < nfixed; ++i) {
        const CmdTimerEx& t = ctimes[i];
        if (t.m_count >= 1)
            fprintf(fp, "%12.6f %12.6f %12G %8.2f  %s\n", t.m_total / unit, t.m_longest, t.m_count,
                    100.0 * t.m_total / ref, t.m_name);
    }

    // Sums go by name prefix over the whole table: "_ene_pme" counts under _ene, "__pme_fft" under
    // __pme. Both print in seconds, whatever unit the column uses.
    double sumpme = 0, sumene = 0;
    for (size_t i = 0; i < ctimes.size(); ++i) {
        const char* name = ctimes[i].m_name;
        if (strncmp(name, "___", 3) == 0) continue;
        if (strncmp(name, "__pme", 5) == 0) sumpme += ctimes[i].m_total;
        if (strncmp(name, "_ene", 4) == 0) sumene += ctimes[i].m_total;
    }
    if (fabs(sumene) > 0.001) fprintf(fp, "total _ene  time: %12.6f\n", sumene);
    if (fabs(sumpme) > 0.001) fprintf(fp, "total __pme time: %12.6f\n", sumpme);
    fflush(fp);
}

void CmdTimerUtility::ReportTimerate(double nsteps, double dt, double nstepsleft)
{
    ReportTimerateElapsed(ct.GetTime(), nsteps, dt, nstepsleft);
}

void CmdTimerUtility::ReportTimerateElapsed(double elapsed, double nsteps, double dt, double nstepsleft)
{
    // For example, 1000 steps in 50 s give 1728000 steps/day; with dt = 0.002 ps that is 3.456
    // ns/day, and 5000 steps left take 250 s, reported as 4 minutes and 10 seconds.
    const double rate = 86400.0 / elapsed * nsteps;   // steps per day

    CmdString est;
    if (nstepsleft > 0) {
        // a rate of 0 (nothing done yet) or an unusable clock gives an
        // estimate without bound: keep it inside int
        const double left = nstepsleft / rate * 86400.0;
        // The range is tested before the cast because converting an infinite, NaN or too large
        // double to int is undefined.
        const int secleft = (std::isfinite(left) && left < (double)INT_MAX) ? (int)left : INT_MAX;
        if (secleft > 86400) {
            // The remainder is given in decimal hours: 100000 s reads as 1 days and 3.8 hours.
            const int days = secleft / 86400;
            est.format("Job will be done at %s, %d days and %.1f hours later",
                       CsysUtility::GetDateTimeString(true, secleft).c_str(), days,
                       (secleft - 86400.0 * days) / 3600.0);
        } else if (secleft > 3600) {
            const int hours = secleft / 3600;
            est.format("Job will be done at %s, %d hours and %d minutes later",
                       CsysUtility::GetDateTimeString(false, secleft).c_str(), hours,
                       (secleft - 3600 * hours) / 60);
        } else if (secleft <= 60) {
            est.format("Job will be done in %d seconds later", secleft);
        } else {
            const int minutes = secleft / 60;
            est.format("Job will be done at %s, %d minutes and %d seconds later",
                       CsysUtility::GetDateTimeString(false, secleft).c_str(), minutes,
                       secleft - 60 * minutes);
        }
    }

    // Without a time step there is no simulated time to rate, so the other branch leaves out
    // ns/day. The factor 0.001 turns ps into ns.
    if (dt > MACEPSILONd) {
        CsysUtility::logpfs("<<\n<< Time escaped: %gs for %g steps \n<< MD rate: %g steps/day, %g ns/day <========\n",
                            elapsed, nsteps, rate, rate * dt * 0.001);
        if (nstepsleft > 0) CsysUtility::logpfs("<< %s\n", est.c_str());
    } else {
        CsysUtility::logpfs("<<\n<< Time escaped: %gs for %g steps \n<<  MD rate: %g steps/day <========\n<< %s\n",
                            elapsed, nsteps, rate, est.c_str());
    }
}

void CmdTimerUtility::PrintTotalTimeEscaped(const char* tag)
{
    if (!CmpiUtility::IsMessagePassingBuild()) {
        // one process: no rank to name
        CsysUtility::logpf("<<\n<< Escaped @%s time: %gs\n", tag ? tag : "", gt.GetTime());
        return;
    }
    // In a message-passing build IsFullFunc decides whether this process logs its line.
    if (!CmpiUtility::IsFullFunc()) return;
    CsysUtility::logpf("<<\n<< %3d node @%s Time escaped: %gs\n", CmpiUtility::GetNodeID(),
                       tag ? tag : "", gt.GetTime());
}

// ------------------------------------------------------------ plain functions

void tavirTimerStart(int id)
{
    CmdTimerUtility::Start(id);
}

void tavirTimerStop(int id)
{
    CmdTimerUtility::Stop(id);
}

void tavirTimerstart(const char* name)
{
    // Case tells the two pairs apart: the capital S forms take a fixed id, these take a name and
    // add the timer at its first use.
    CmdTimerUtility::start(name);
}

void tavirTimerstop(const char* name)
{
    CmdTimerUtility::stop(name);
}
