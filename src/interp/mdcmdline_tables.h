// The nonbonded table options the command line gave (-notab, -nonbopt,
// -tabnp, -nnbopt).  They set the run-control settings at start-up; a
// setup file read later brings its own settings, over which these hold
// (cmdutil::LoadSetupFile), so that `tavir_mt -notab run.mds ...` computes
// its pairs exactly as it says.
#ifndef TAVIR_MDCMDLINE_TABLES_H
#define TAVIR_MDCMDLINE_TABLES_H

struct tcmdline_tables_ {
    bool notab = false;    // -notab given: btablook off
    bool nonbopt = false;  // -nonbopt given: bnbopt off
    bool tabnp = false;    // -tabnp (-tabscale) given: itabnppan
    bool nnbopt = false;   // -nnbopt given: nnbopt (with the classes on)
};

// the record of this run's command line (filled by CmdCmd::ParseMainArgv)
tcmdline_tables_& CmdLineTables();

#endif
