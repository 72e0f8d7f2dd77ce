// The continuation point of a resumed run in a file whose records carry
// their step only as a rounded 32-bit float (the step itself, or step times
// the time step): the energy profile, the own trajectory format and the
// binary steering report.  The layouts are read by other tools and stay as
// they are; the step of a record is found exactly instead.
//
// The writer stores key(step) for a record of a step; key is monotone in the
// step.  A record holds step s exactly when its stored value equals key(s)
// bit for bit.  Where records of several steps round to one value (long
// runs), the records written every `every` steps tell them apart: the file
// holds the steps s0, s0 + every, s0 + 2 every, ... for one multiple s0 of
// every, and every record narrows the s0 that fit.
#ifndef TAVIR_MDSTEPSEEK_H
#define TAVIR_MDSTEPSEEK_H

#include <functional>
#include <vector>

// The stored value of a step's record, computed as the writer computes it.
typedef std::function<float(long step)> tstep_key_;

enum {
    STEPSEEK_NONE = -1,      // no record holds the step
    STEPSEEK_AMBIGUOUS = -2  // records of several steps hold its value, and their spacing does not decide
};

// The index of the record of step `want` among the stored values `rows`
// (in file order), written every `every` steps (every >= 1); or STEPSEEK_NONE
// or STEPSEEK_AMBIGUOUS.  Steps run from 0 to maxStep.
long FindStepRecord(const std::vector<float>& rows, long want, long every, long maxStep, const tstep_key_& key);

#endif
