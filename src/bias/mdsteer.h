// Setting up steered coordinates on the molecular system and building a
// free-energy profile from steering reports: the work of the steer and
// buildpmf commands, which only read the words into these records.
#ifndef TAVIR_MDSTEER_H
#define TAVIR_MDSTEER_H

#include "base/mdstring.h"

class CmdPSF;

// One steer command.  Defaults are those of a command without the key.
struct tmdrc_steer_ {
    CmdString name;                  // the reaction coordinate
    CmdString type = "constforce";   // constant force ("constf", "constforce", ...) or velocity (any other)
    double force = 0.0;              // constant force, kcal/mol per value unit
    double kforce = 0.0;             // spring, kcal/mol per value unit squared
    double vel = 0.0;                // value units per ns
    double start = 0.0;              // active range of constant force (value units)
    double end = 0.0;
    double target = -1e10;           // ends the run when passed; -1e10: none
    int frqreport = 1;               // report interval, steps
    CmdString fmtreport;             // "text", "txt", "formated": text; anything else binary
    CmdString filereport;            // empty: "report_rc.out"
    bool dwell = false;              // the dwellstride key was given
    double dwellstride = 0.02;       // value units of pulling between dwellings
    int dwellneq = 1000;             // equilibration steps of a dwelling
    int dwellnga = 2000;             // force-gathering steps of a dwelling
    CmdString pmffile;               // empty: "pmf_rc.out"
    double savestart = 0.0;          // save points (value units)
    double saveend = 0.0;
    double savestep = 1.0;
    double savetol = 0.01;
    CmdString savebase = "rcstate.bin";
};

// One buildpmf command.
struct tmdrc_buildpmf_ {
    CmdString input;        // a text steering report of one pull or of repeated pulls
    CmdString type;         // "steered", "smd", "steer" or "steerw"
    CmdString format;       // "text", "txt" or "formated"
    CmdString output;       // the profile; empty or not writable: standard output
    int stride = 1;         // records per block
    double tref = 300.0;    // K
    double stepsize = 1.0;  // position increment of one record (value units)
};

class CmdSteer {
public:
    virtual ~CmdSteer() {}

    // Steers the named coordinate of the system's list; timestep (ps) sets
    // the dwelling stride in steps.  False, with a message, without a
    // system or a coordinate of that name, or a start, target or save point
    // beyond the values the coordinate takes under the minimum image in
    // the system's cell (nothing changes then), or when the dwelling or the
    // save points are refused (the settings made before stay).
    static bool Setup(CmdPSF* psf, const tmdrc_steer_& o, double timestep);

    // Per block of `stride` records after a pull's first (the first pull's
    // gives the start s, its second word), the mean W and the variance V
    // (divisor the block's records) of the work column (fourth word) give
    // the free energy W - V/(2 kB T) at s + (b - 1/2) stride stepsize,
    // b = 1, 2, ...: one line "%g %g %g" of position, free energy and mean
    // work per block that a pull completes.  Repeated pulls are their
    // reports joined whole, each beginning with its header line: block b
    // pools the records of every pull that completes it.  Only the process
    // that writes files writes.  False, with a message, for a bad type,
    // format or stride, an input that does not open, a record that is no
    // numbers, or steps that do not go forward within one pull.
    static bool BuildPMF(const tmdrc_buildpmf_& o, bool writer);
};

#endif
