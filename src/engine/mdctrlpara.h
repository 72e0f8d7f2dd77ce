// Run-control parameters of a simulation.  One instance, g_mdcp, lives for
// the whole run; the command line, the script commands and the engine read
// and set its fields.
#ifndef TAVIR_MDCTRLPARA_H
#define TAVIR_MDCTRLPARA_H

#include <atomic>

class CmdCtrlPara {
public:
    CmdCtrlPara();
    virtual ~CmdCtrlPara();

    // The stop-request and MD-running flags are shared with the signal
    // handler, which may interrupt any statement: they are lock-free atomics
    // and are reached only through these accessors.
    bool IsStopRequested() const { return bstoprequest.load(); }
    void SetStopRequest(bool on) { bstoprequest.store(on); }
    bool IsMDRunning() const { return bmdrunning.load(); }
    void SetMDRunning(bool on) { bmdrunning.store(on); }

    bool btablook;          // tabulated spline kernels for the nonbonded terms
    bool bnbopt;            // nonbonded optimisation classes
    int nnbopt;             // number of atom-type classes of the nonbonded optimisation
    int itabnppan;          // interpolation control points per Angstrom of the kernel tables
    bool bdomaindecompose;  // parallel division by domain decomposition
    bool bfftdecompose;     // parallel division by PME slabs
    bool brestart;          // the run continues an earlier one: outputs are resumed, the log kept
    double nstep;           // step at which dynamics stops
    double timestep;        // time step, ps

private:
    std::atomic<bool> bstoprequest;  // a stop was requested by a signal
    std::atomic<bool> bmdrunning;    // dynamics or a minimisation is in progress

    static_assert(std::atomic<bool>::is_always_lock_free,
                  "the stop flags must be usable from a signal handler");
};

extern CmdCtrlPara g_mdcp;

#endif
