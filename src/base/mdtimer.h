// Wall-clock timers, the timer table of the engine stages and the timing and
// run-rate reports.
//
// The engine brackets each stage with CmdTimerUtility::Start(id) and
// Stop(id), ids from mdtimerlists (cheap: a direct index and one clock
// reading); commands bracket their work with start(name) and stop(name).
// Shut-down prints the table with Print; runs print their rate with
// ReportTimerate.  All times are seconds of wall-clock time.
#ifndef TAVIR_MDTIMER_H
#define TAVIR_MDTIMER_H

#include <cstdio>
#include <deque>

#include "base/mdstring.h"

// Fixed timers of the table; the value is the index in the table and the
// name printed by the report is given beside each.
enum mdtimerlists {
    tm_domd = 0,              // "domd": a whole MD run
    tm_domin,                 // "domin": a whole minimisation
    tm_paralleldividing,      // "paralleldividing": division of atoms among processes
    tm_heuristicupdate,       // "heuristicupdate": periodic image and pair-list update
    tm_build_ImgAtoms,        // "_build_ImgAtoms"
    tm_build_NBlist,          // "_build_NBlist"
    tm_energy,                // "energy": one energy and force evaluation
    tm_ene_init,              // "_ene_init"
    tm_ene_bonds,             // "_ene_bonds"
    tm_ene_angls,             // "_ene_angls"
    tm_ene_ureys,             // "_ene_ureys"
    tm_ene_dihes,             // "_ene_dihes"
    tm_ene_imprs,             // "_ene_imprs"
    tm_ene_cmaps,             // "_ene_cmaps"
    tm_ene_ewexcl,            // "_ene_ewexcl"
    tm_ene_nbond14,           // "_ene_nbond14"
    tm_ene_nbond,             // "_ene_nbond"
    tm_ene_nbondimg,          // "_ene_nbondimg"
    tm_ene_sumForces,         // "_ene_sumForces"
    tm_ene_virI,              // "_ene_virI"
    tm_ene_transimgf,         // "_ene_transimgf"
    tm_ene_pme,               // "_ene_pme"
    tm_pme_allocMem,          // "__pme_allocMem"
    tm_pme_bbsm,              // "__pme_bbsm"
    tm_pme_fillQ,             // "__pme_fillQ"
    tm_pme_fft,               // "__pme_fft"
    tm_pme_sumE,              // "__pme_sumE"
    tm_pme_rcfft,             // "__pme_rcfft"
    tm_pme_gaForces,          // "__pme_gaForces"
    tm_pme_selfpart,          // "__pme_selfpart"
    tm_pme_virE,              // "__pme_virE"
    tm_propogation,           // "propogation": one integration step
    tm_nptcoupling,           // "_nptcoupling"
    tm_shake,                 // "_shake"
    tm_sendrecvShake,         // "sendrecvShake"
    tm_sendrecvX,             // "sendrecvX"
    tm_sendrecvXpme,          // "sendrecvXpme"
    tm_sendrecvDx,            // "sendrecvDx"
    tm_sendrecvDxpme,         // "sendrecvDxpme"
    tm_mpisum,                // "mpisum"
    tm_mpisum1,               // "mpisum1"
    tm_mpisum2,               // "mpisum2"
    tm_mpisum3,               // "mpisum3"
    tm_mpisum4,               // "mpisum4"
    tm_mpisum5,               // "mpisum5"
    tm_mpisum6,               // "mpisum6"
    tm_mpisum7,               // "mpisum7"
    tm_mpisum8,               // "mpisum8"
    tm_mpisum9,               // "mpisum9"
    tm_mpisync,               // "mpisync"
    tm_mpibcast,              // "mpibcast"
    tm_mpisumene,             // "mpisumene"
    tm_test1,                 // "test1"
    tm_test2,                 // "test2"
    tm_test3,                 // "test3"
    tm_others,                // 55: "others"; named timers follow it in the table
    tm_nfixed = tm_others     // number of fixed timers that Start/Stop accept (0..54)
};

// A wall-clock timer: start time, last reading and the start of the current
// interval, each as whole seconds and microseconds of gettimeofday.
class CmdTimer
{
public:
    CmdTimer();               // started now
    virtual ~CmdTimer();

    void Start();             // start = interval start = now
    void Restart();           // the same
    // Seconds since the start (a reading).
    double GetTime();
    // A reading; adds the whole-second and the microsecond differences since
    // the start to the two accumulators.
    void GetTime(double& sec, double& usec);
    // Seconds since the interval start; the interval start becomes now.
    double GetInterval();
    // Time since the start as "1d:1h0m:0s", "1h2m:5s", "2m:5s" or "59.5s".
    CmdString GetTimeString();
    // The text GetTimeString gives for t seconds.
    static CmdString FormatTime(double t);

protected:
    long m_startsec, m_startusec;     // start time
    long m_lastsec, m_lastusec;       // last reading
    long m_intsec, m_intusec;         // interval start

    void ReadClock();                 // last reading = now
};

// One entry of the timer table.
class CmdTimerEx : public CmdTimer
{
public:
    static const int NAMELEN = 128;   // name buffer; longer names are cut to 127 characters

    CmdTimerEx();                     // named "unknown"
    explicit CmdTimerEx(const char* name);
    virtual ~CmdTimerEx();

    // Ends an interval: count + 1, last = seconds since the last start,
    // total += last, longest = max(longest, last).
    void count();
    // Statistics are kept for the life of the process: nothing to reset.
    void reset();

    char m_name[NAMELEN];
    double m_total;        // seconds over all completed intervals
    double m_count;        // completed intervals
    double m_last;         // seconds of the last interval
    double m_longest;      // seconds of the longest interval; -1 before the first

private:
    void SetName(const char* name);
};

// The process-wide timer table and the reports.
class CmdTimerUtility
{
public:
    virtual ~CmdTimerUtility();

    // Entries 0-54: the fixed timers in the order of mdtimerlists; 55
    // "others"; from 56 on the named timers in the order of their first use.
    // A deque, so that pointers from Gettimer stay valid as names are added.
    static std::deque<CmdTimerEx> ctimes;
    static CmdTimer gt;    // the job timer
    static CmdTimer ct;    // the run timer: the rate report measures from it

    // Empties the table, restarts gt and ct, makes the fixed timers and "others".
    static void Init();
    // Fixed timers; ids outside 0-54 are ignored.
    static void Start(int id);
    static void Stop(int id);
    // The named timer (searched from entry 55 on, appended when missing);
    // null for a null name.
    static CmdTimerEx* Gettimer(const char* name);
    static void start(const char* name);
    static void stop(const char* name);
    // Total seconds of the named timer; 0 when there is none.
    static double Gettime(const char* name);
    // Calls reset on every timer when flag is set; restarts gt and ct.
    static void ResetAll(bool flag);
    // The timing report; percentages refer to the larger of the largest fixed
    // total and reftotal (seconds).
    static void Print(FILE* fp, double reftotal);
    // Rate report: steps done since ct started, time step in ps (0 for a
    // minimisation), steps still to go.
    static void ReportTimerate(double nsteps, double dt, double nstepsleft);
    // The same report for a given elapsed time in seconds.
    static void ReportTimerateElapsed(double elapsed, double nsteps, double dt, double nstepsleft);
    // Logs the seconds since gt started, with the rank and a tag.
    static void PrintTotalTimeEscaped(const char* tag);

private:
    static void FillFixedTimers();
};

// Plain-function forms for code outside the class.
void tavirTimerStart(int id);
void tavirTimerStop(int id);
void tavirTimerstart(const char* name);
void tavirTimerstop(const char* name);

#endif
