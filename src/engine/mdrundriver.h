// CmdRunDriver: a dynamics run of an engine.  The loop of the steps (the
// two calls of the integrator around the neighbour update and the force
// evaluation) and the run's outputs: step lines, trajectory and
// energy-profile frames, run-rate reports and restart files.  The driver
// lives for one run; what a later run continues from stays in the engine.
#ifndef TAVIR_MDRUNDRIVER_H
#define TAVIR_MDRUNDRIVER_H

class CmdCore;
class CmdCtrlPara;

class CmdRunDriver {
public:
    explicit CmdRunDriver(CmdCore& core) : m_core(core) {}
    CmdRunDriver(const CmdRunDriver&) = delete;
    CmdRunDriver& operator=(const CmdRunDriver&) = delete;
    // the run of CmdCore::DoMD (mdcore.h)
    bool Run(const CmdCtrlPara& cp, double last);

private:
    void LogRunHeader(const CmdCtrlPara& cp, double last) const;
    // The output of one step after its integration: step line, profile
    // frame, run-rate report and restart file.  False after a message when
    // a file cannot be written or the values to be written are not finite
    // numbers; *stepWhole when the step is whole all the same: its line in
    // the log failed (its other outputs written), or its profile frame went
    // into a pipe whose reader has gone.
    bool RunStepOutput(const CmdCtrlPara& cp, long step, long first, long last, double* nextReport, double done,
                       double remaining, bool* stepWhole);
    // Before a step runs: the room for its profile frame when one is due
    // (CmdCore::ReserveEneFrame) and its trajectory frame when one is due;
    // false when the step's positions are not finite (*writeFailed false)
    // or an output cannot be written (*writeFailed true), after a message.
    bool OutputsBeforeStep(const CmdCtrlPara& cp, long step, long first, bool* writeFailed);
    // Before a resumed run cuts any of its outputs back to its first step,
    // every one of them (energy profile, trajectory, steering reports) is
    // found to hold the record to continue after; false, agreed, after a
    // message naming the file.
    bool CheckContinuations(const CmdCtrlPara& cp, long first, long last);
    // the restart file of a run that fails before the forces of step: the
    // state the last whole step left, when the integrator has not begun the
    // step (whole), else a line that the last one written stays
    void WriteRestartBeforeStep(const CmdCtrlPara& cp, long step, bool whole);
    // After a restart file of the run could not be written: the file and
    // step the run continues from (the last one this run wrote), or that
    // none continues it.
    void TellRestartLeft(const CmdCtrlPara& cp) const;
    // Some process was asked to stop (a signal); every process gets the
    // same answer.
    bool StopAskedOfAny(const CmdCtrlPara& cp) const;

    CmdCore& m_core;
};

#endif
