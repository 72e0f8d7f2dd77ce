// The command line of tavir and tavir_mt: options, positional files (told
// apart by their first bytes), name=value words that define script variables,
// the default log name, and the usage text.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <unistd.h>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"
#include "force/mdnbkernel.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdline_tables.h"
#include "interp/mdstartup.h"
#include "script/mdstringvarlist.h"

namespace {

// Default log name: the script's (or setup file's) name with ".log" in place
// of its extension.  Only a dot in the file-name part counts, and not one that
// begins it, so that "../run" gives "../run.log" and ".inp" gives ".inp.log".
CmdString defaultLogName(const CmdString& from)
{
    CmdString name = from.isNotEmpty() ? from : CmdString("tavir.log");
    const int slash = name.findlast('/');
    const int dot = name.findlast('.');
    if (dot > slash + 1) name = name.left((unsigned long)dot);
    name.Append(".log");
    return name;
}

// Why a file named on the command line cannot be a script (null when it
// can): a script is text, so an empty file or one with NUL bytes in its
// first block is some other (damaged) file.
const char* notAScript(const CmdString& path)
{
    // a FIFO is read as the script, and waited for, once the log is open
    // (its first bytes belong to the reader, and a stop ends the wait there)
    if (CsysUtility::IsSpecialFile(path.c_str())) return nullptr;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return "it cannot be read";
    char buf[4096];
    const size_t n = fread(buf, 1, sizeof(buf), fp);
    fclose(fp);
    if (n == 0) return "it is empty";
    if (memchr(buf, '\0', n)) return "it holds binary data under no marker this program knows";
    return nullptr;
}

// The first "=" of a word outside double quotes; -1 when none.
int firstEquals(const CmdString& w)
{
    bool quoted = false;
    for (int k = 0; k < w.len(); k++) {
        if (w[(unsigned long)k] == '"') quoted = !quoted;
        else if (w[(unsigned long)k] == '=' && !quoted) return k;
    }
    return -1;
}

} // namespace

tcmdline_tables_& CmdLineTables()
{
    static tcmdline_tables_ t;
    return t;
}

bool CmdCmd::ParseMainArgv(int argc, char** argv)
{
    CmdString progname = argc > 0 && argv[0] ? argv[0] : "tavir";
    CmdString cmdline;
    for (int i = 0; i < argc; i++) {
        cmdline.Append(argv[i] ? argv[i] : "");
        cmdline.Append(" ");
    }
    CsysUtility::m_mainargv.cmdline = cmdline;
    g_varl.AddVerbose(CmdString("scmdline"), cmdline, 0, false);

    if (argc < 2) {
        printTavirHelp(progname);
        return false;
    }
    for (int i = 1; i < argc; i++) {
        const CmdString w = argv[i];
        if (w.isSameNoCase("-version") || w.isSameNoCase("-v") || w.isSameNoCase("--version")) {
            printTavirVersion();
            return false;
        }
    }
    for (int i = 1; i < argc; i++) {
        const CmdString w = argv[i];
        if (w.isSameNoCase("--help") || w.isSameNoCase("-h") || w == "/?") {
            printTavirHelp(progname);
            return false;
        }
    }

    int verbose = 0, nthreads = 0, repm = 0, flush = 0;
    int tabnp = g_mdcp.itabnppan, nnbopt = g_mdcp.nnbopt;
    bool cuda = true, restart = g_mdcp.brestart, screen = false, shm = false;
    bool nonbopt = false, nobackup = false, nohts = false, notab = false;
    bool domain = true, fftdiv = false, spatial = false;
    // not a number until given
    double nstep = std::nan(""), nstepmore = std::nan("");
    CmdString inputfile, logfile, dumpfile, mdsfile, rstfile;

    std::vector<bool> used((size_t)argc, false);
    used[0] = true;
    tcmdline_tables_ tablesGiven;
    m_badoptvalues.clear();
    for (int i = 1; i < argc; i++) {
        if (used[(size_t)i]) continue;
        const CmdString w = argv[i];
        const CmdString n = i + 1 < argc ? CmdString(argv[i + 1]) : CmdString();
        bool u[2] = {false, false};
        GetWordValue(w, n, u, &verbose, {"-vl"}) ||
            GetWordValue(w, n, u, &nthreads, {"-nt", "--nthreads"}) ||
            GetWordValue(w, n, u, &nthreads, {"-np"}) ||
            GetWordValue(w, n, u, &cuda, {"-cuda"}) ||
            GetWordValue(w, n, u, &restart, {"-restart"}) ||
            GetWordValue(w, n, u, &inputfile, {"-inp"}) ||
            GetWordValue(w, n, u, &inputfile, {"-if"}) ||
            GetWordValue(w, n, u, &inputfile, {"-i"}) ||
            GetWordValue(w, n, u, &logfile, {"-out"}) ||
            GetWordValue(w, n, u, &logfile, {"-of"}) ||
            GetWordValue(w, n, u, &logfile, {"-o"}) ||
            GetWordValue(w, n, u, &screen, {"-s"}) ||
            GetWordValue(w, n, u, &repm, {"-repm"}) ||
            GetWordValue(w, n, u, &flush, {"-flush"}) ||
            GetWordValue(w, n, u, &dumpfile, {"-debugdump"}) ||
            GetWordValue(w, n, u, &shm, {"-shm"}) ||
            GetWordValue(w, n, u, &tabnp, {"-tabnp"}) ||
            GetWordValue(w, n, u, &tabnp, {"-tabscale"}) ||
            GetWordValue(w, n, u, &nonbopt, {"-nonbopt"}) ||
            GetWordValue(w, n, u, &nnbopt, {"-nnbopt"}) ||
            GetWordValue(w, n, u, &nobackup, {"-nobk", "-nobak"}) ||
            GetWordValue(w, n, u, &nobackup, {"--disablebackup"}) ||
            GetWordValue(w, n, u, &nohts, {"-nohts"}) ||
            GetWordValue(w, n, u, &mdsfile, {"-mds"}) ||
            GetWordValue(w, n, u, &rstfile, {"-rst"}) ||
            GetWordValue(w, n, u, &nstep, {"-nstep"}) ||
            GetWordValue(w, n, u, &nstepmore, {"-nstepmore"}) ||
            GetWordValue(w, n, u, &domain, {"-domaindecompose", "-dd"}) ||
            GetWordValue(w, n, u, &fftdiv, {"-pmedecompose", "-pmed", "-fftd"}) ||
            GetWordValue(w, n, u, &spatial, {"-spacialdecompose", "-spcd"}) ||
            GetWordValue(w, n, u, &notab, {"-notab"});
        if (u[0]) used[(size_t)i] = true;
        if (u[1] && i + 1 < argc) used[(size_t)i + 1] = true;
        // (the option also as -tabnp=200)
        const CmdString opt = w.find('=') > 0 ? w.left((unsigned long)w.find('=')) : w;
        if (u[0] && (opt.isSameNoCase("-tabnp") || opt.isSameNoCase("-tabscale"))) tablesGiven.tabnp = true;
        if (u[0] && opt.isSameNoCase("-nnbopt")) tablesGiven.nnbopt = true;
    }
    // a step count that runs nothing (0, -5) or is no whole number of steps
    // is refused, not taken as not given
    for (const auto& o : {std::make_pair("option -nstep", &nstep), std::make_pair("option -nstepmore", &nstepmore)}) {
        CmdString why;
        if (!std::isnan(*o.second) && !StepCount(CmdString().format("%.17g", *o.second), o.second, o.first, &why))
            m_badoptvalues.push_back(why);
    }
    // a numeric option whose value is no number (-nt abc) is refused, as
    // one out of range is: running with the default would hide the mistake
    if (!m_badoptvalues.empty()) {
        for (const CmdString& l : m_badoptvalues) CsysUtility::errorp("** %s\n", l.c_str());
        return false;
    }
    // the kernel form that tests and benchmarks may force (TAVIR_KERNELS): a
    // form this processor lacks ends the run here
    char why[240];
    if (!nbk_choose_form_from_environment(why, (int)sizeof why)) {
        CsysUtility::errorp("** %s\n", why);
        return false;
    }
    g_mdcp.brestart = restart;

    // how atoms are divided among processes; the threaded build has one process
    if (!tavirThreadedBuild() && CmpiUtility::GetNumNodes() > 1) {
        g_mdcp.bdomaindecompose = domain;
        g_mdcp.bfftdecompose = fftdiv;
        if (spatial) {
            g_mdcp.bdomaindecompose = false;
            g_mdcp.bfftdecompose = false;
        }
        const char* fftline = "<< paralel dividing will be base on FFT dividing\n";
        const char* spcline = "<< spacial decomposing will be used for parallel dividing\n";
        if (fftdiv) {
            g_mdcp.bdomaindecompose = false;
            CsysUtility::logpf("%s", g_mdcp.bfftdecompose ? fftline : spcline);
        } else if (g_mdcp.bdomaindecompose) {
            CsysUtility::logpf("<< domain decomposing will be used for parallel dividing\n");
        } else {
            CsysUtility::logpf("%s", g_mdcp.bfftdecompose ? fftline : spcline);
        }
    }
    // -nobak holds for a continued run too (its restart file is rewritten
    // in place instead of being moved aside at its first write); the log
    // of a continued run is kept all the same (InitLogFile), and the files
    // it continues are appended to, never moved aside

    std::vector<CmdString> files;
    for (int i = 1; i < argc; i++) {
        if (used[(size_t)i]) continue;
        CmdString f = argv[i];
        f.tackoffquote();
        if (CsysUtility::IsFileExist(f.c_str())) {
            files.push_back(f);
            used[(size_t)i] = true;
        }
    }
    CmdString unknown;
    for (int i = 1; i < argc; i++) {
        if (used[(size_t)i]) continue;
        const CmdString w = argv[i];
        // name=value: the value is all after the first "=" outside quotes,
        // "=" and all (t=time=0.012), as a script's assignment keeps it
        const int eq = firstEquals(w);
        if (eq >= 0) {
            CmdString name = w.left((unsigned long)eq), value = w.mid((unsigned long)eq + 1, (unsigned long)w.len());
            name.trim();
            CmdString bare;
            int idx = 0;
            CmdStringVarList::SplitNameIndex(name, &bare, &idx);
            if (!bare.isValidVarName()) {
                // "=5" or "1x=5" would define a variable no script can name
                CsysUtility::logpf("** %s: a name=value word defines a script variable, and %s is no variable "
                                   "name (a letter, then letters, digits, _ or -)\n",
                                   w.c_str(), name.isEmpty() ? "the empty name" : name.c_str());
                return false;
            }
            g_varl.AddVerbose(bare, value, idx, false);
            used[(size_t)i] = true;
        } else {
            unknown.Append(w);
            unknown.Append(" ");
        }
    }
    // a state file that a stopped restart write left under its temporary name
    if (unknown.isNotEmpty()) {
        std::vector<CmdString> words;
        unknown.splitIntoArgs(&words);
        for (const CmdString& w : words)
            if (TellRestartTmp(w, nullptr)) return false;
    }
    // a lone word that is neither an option nor name=value was meant as the
    // input script: say it does not exist instead of printing the usage
    if (unknown.isNotEmpty() && files.empty() && inputfile.isEmpty() && mdsfile.isEmpty()) {
        std::vector<CmdString> words;
        unknown.splitIntoArgs(&words);
        if (words.size() == 1 && !words[0].isHead("-")) {
            const CmdString why = CsysUtility::MissingFileCause(words[0].c_str());
            if (why.isEmpty())
                CsysUtility::logpf("** input file %s does not exist\n", words[0].c_str());
            else
                CsysUtility::logpf("** input file %s cannot be read%s\n", words[0].c_str(), why.c_str());
            return false;
        }
    }
    if (unknown.isNotEmpty()) {
        CsysUtility::logpf("** unknown arguments: %s\n", unknown.c_str());
        printTavirHelp(progname);
        return false;
    }
    CmdString positional;   // the script named by position
    for (const CmdString& f : files) {
        if (mdsfile.isEmpty() && CsysUtility::isTavirMDSfile(f)) mdsfile = f;
        else if (rstfile.isEmpty() && CsysUtility::isTavirRSTfile(f)) rstfile = f;
        else if (inputfile.isEmpty()) inputfile = positional = f;
    }
    // A file told apart by its first bytes as the script must be one: a
    // damaged setup or state file is not run as a script, nor does the
    // restart road, which runs no script, go on without it.
    if (positional.isNotEmpty()) {
        const char* why = notAScript(positional);
        if (why) {
            CsysUtility::logpf("** %s is neither a setup file, a state file nor a script: %s\n", positional.c_str(),
                               why);
            return false;
        }
        if (mdsfile.isNotEmpty()) {
            CsysUtility::logpf("** %s is neither a setup file nor a state file: the restart road of %s runs no "
                               "script\n",
                               positional.c_str(), mdsfile.c_str());
            return false;
        }
    }
    if (inputfile.isNotEmpty())
        CsysUtility::logpf("Process ID: %d\nInput file: %s\n", (int)getpid(), inputfile.c_str());
    bool backup = true;
    if (nobackup) {
        CsysUtility::logpf("<< *file backup function is disabled\n");
        backup = false;
    }
    if (verbose != 0) CsysUtility::logpf("<< verbose level is %d\n", verbose);
    inputfile.tackoffquote();
    logfile.tackoffquote();

    tmain_argv_& a = CsysUtility::m_mainargv;
    a.nthreads = nthreads;
    a.cuda = cuda;
    if (tavirThreadedBuild()) {
        if (nthreads < 0) {
            fprintf(stderr, "oops, bad number of threads: %d\n", nthreads);
            return false;
        }
        // a team far beyond the processors only slows the run, and beyond the
        // runtime's limit it cannot start at all
        const int most = tavirMaxTeam();
        if (nthreads > most) {
            fprintf(stderr, "oops, bad number of threads: %d, at most %d here (four per processor)\n", nthreads,
                    most);
            return false;
        }
    } else if (nthreads != 0) {
        fprintf(stderr, "oops, this binary is not a multi-threads version Tavir\n");
        return false;
    }
    if (!screen && logfile.isEmpty())
        logfile = defaultLogName(inputfile.isNotEmpty() ? inputfile : mdsfile);
    if (dumpfile.isEmpty()) dumpfile = "debugdump.txt";

    a.verbose = verbose;
    a.backup = backup;
    a.inputfile = inputfile;
    a.logfile = logfile;
    a.mdsfile = mdsfile;
    a.rstfile = rstfile;
    a.repm = repm;
    a.flush = flush;
    a.shm = shm;
    a.nohts = nohts;
    a.nstep = std::isnan(nstep) ? -1.0 : nstep;
    a.nstepmore = std::isnan(nstepmore) ? -1.0 : nstepmore;
    a.dumpfile = dumpfile;

    // a state file is continued from beside its setup file only: alone, or
    // beside a script, it would be passed over
    if (rstfile.isNotEmpty() && mdsfile.isEmpty()) {
        CsysUtility::logpf("** state file %s is continued only together with its setup file (run.mds %s "
                           "-nstepmore N); a script loads it with loadstate\n",
                           rstfile.c_str(), rstfile.c_str());
        return false;
    }
    // nothing to run: the usage, as for the other requests that run nothing
    if (inputfile.isEmpty() && mdsfile.isEmpty()) {
        printTavirHelp(progname);
        return false;
    }
    if (inputfile.isNotEmpty() && !CsysUtility::IsFileExist(inputfile.c_str())) {
        CsysUtility::logpf("**Tavir input file: %s is not found\n", inputfile.c_str());
        return false;
    }
    if (notab) g_mdcp.btablook = false;
    if (nonbopt) {
        g_mdcp.bnbopt = false;
    } else if (g_mdcp.bnbopt) {
        if (nnbopt < 1 || nnbopt > 100) {
            CsysUtility::logpf("* %d atom types for nonbonded optimization is out of range 1 to "
                               "100, the default 5 is used\n",
                               nnbopt);
            nnbopt = 5;
        }
        g_mdcp.nnbopt = nnbopt;
    }
    if (tabnp < 10) {
        CsysUtility::logpf("## too few interpolation control points: %d, change it to minimal "
                           "value 10\n",
                           tabnp);
        tabnp = 10;
    } else if (tabnp > 500) {
        CsysUtility::logpf("## too many interpolation control points: %d, change it to maximal "
                           "value 500\n",
                           tabnp);
        tabnp = 500;
    }
    g_mdcp.itabnppan = tabnp;
    tablesGiven.notab = notab;
    tablesGiven.nonbopt = nonbopt;
    tablesGiven.nnbopt = tablesGiven.nnbopt && g_mdcp.bnbopt;
    CmdLineTables() = tablesGiven;
    return true;
}

void CmdCmd::printTavirHelp(const CmdString& progname)
{
    const char* p = progname.c_str();
    CsysUtility::logpf("Usage  : %s [options] [tavir_inputfile.inp] [-o <output/log file>]\n", p);
    CsysUtility::logpf("Example: %s run.inp -o run.log\n", p);
    CsysUtility::logpf("Example: %s -restart -mds run.mds -rst run.rst -nstepmore 10000000 -o "
                       "run_more_1.log\n",
                       p);
    static const char* const kLines1[] = {
        " Options (optional keys):\n",
        "     -vl <number> for declare verbose level\n",
        "          default value is 0, bigger means louder\n",
    };
    static const char* const kThreadLines[] = {
        "     -np for declare the # of threads for OpenMP \n",
        "          Tavir can detect # of cores available automatically\n",
        "          So you don't need to set this opt if you have no idea\n",
    };
    static const char* const kLines2[] = {
        "     -cuda [on/off] to enable/disable CUDA GPU speedup\n",
        "     -o <output/log file>\n",
        "           to tell the log file name\n",
        "           by default, \n",
        "             Tavir will create a log file using the same filename of input\n",
        "     -s      to print log message to screen rather than the default log file\n",
        "     -flush  to enable instant flushing for output/log file\n",
        "     -debugdumb to tell debug dumping file path, for debug only\n",
        "     -repm   to enable Replica Exchange Simulation rather than parallel\n",
        "     -shm    to enable share memory for MPI communication\n",
        "     -dd     to enable domain decomposing method for parallel dividing\n",
        "             this is the default parallel dividing method used in TaViR\n",
        "     -fftd   to use FFT decomposing method parallel dividing\n",
        "     -spcd   to enable spacial decomposing method for parallel dividing\n",
        "     -tabnp <number> or -tabscale <number> \n",
        "          to set # of control points per angstrom for spline interpolation\n",
        "          default value is 100, which is good enough for approximation\n",
        "     -notab  to disable lookup table for all case\n",
        "          by default lookup table is alway on for Ewald terms for CPU base\n",
        "          while for GPU base, the default value is false\n",
        "          it also turns nonbonded optimization off\n",
        "     -nonbopt to disable nonbonded optimization\n",
        "     -nnbopt <number> to set total # of atomtype for nonbonded optimization\n",
        "          default value is 5, which is enough for most MD system\n",
        "     -nobak to disable file backup\n",
        "          TAVIR backups all files existed by default\n",
        "          also for a restart run (its log is kept all the same)\n",
        "     -nohts to disable termination signal handling policy\n",
        "          TAVIR handles termination signals internal by default\n",
        "          use this flag to turn off the handling policy\n",
        " Continue/Restarting MD run related options:\n",
        "     -restart to enable continuously restarting write out,\n",
        "              rather than to create new files\n",
        "              see following -mds -rst -nstep -nstepmore \n",
        "              for more detail about to do a restart MD run\n",
        "     -mds <mds file> the Tavir .mds file\n",
        "                     i.e. the whole MD system setup packed in a binary file\n",
        "     -rst <rst file> the Tavir restarting state in a binary file\n",
        "     -nstep <number> the total step MD will run\n",
        "     -nstepmore <number> the number of step MD will be continued\n",
        " Setup (.mds) and state (.rst) files given without -mds/-rst are told\n",
        " apart by their first bytes; the script's load commands take fmt=,\n",
        " for instance, to launch a 1ns more restart run simply by command:\n",
        "     ./tavir -restart run.mds run.rst -nstepmore 1000000 -o run_more_1.log\n",
    };
    for (const char* l : kLines1) CsysUtility::logpf("%s", l);
    if (tavirThreadedBuild())
        for (const char* l : kThreadLines) CsysUtility::logpf("%s", l);
    for (const char* l : kLines2) CsysUtility::logpf("%s", l);
}

void CmdCmd::printTavirVersion() { CsysUtility::_printTavirVersion(); }
