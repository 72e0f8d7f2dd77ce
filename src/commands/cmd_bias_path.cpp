// The path-sampling commands.
//
//   fourierpath [ndim=<n>] [nbead=<n>] [kforce=<k>[,<k>...]] [astate=<q>[,<q>...]]
//               [bstate=<q>[,<q>...]]
//   lambdyn [mass=<amu>] [beta=<1/ps>] [reft=<K>] [periodic[=on|off]]
//
// fourierpath sets up the global path g_fopath with ndim collective
// variables, nbead sine terms and 100 knot intervals; kforce, astate and
// bstate take one value for every dimension or ndim comma-separated values,
// and a key not given stands for 0.  A path that cannot be set up leaves
// g_fopath as it was.  lambdyn stores the lambda-dynamics settings in the
// run-control record; the engine sets up its two lambda variables when it is
// built.  No energy term depends on lambda, so no run moves them: the
// command says so.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mdnumtext.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "bias/mdfourierpath.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"

namespace {

const int kPathKnots = 100;

struct tfourierpath_opts_ {
    int ndim = 1;
    int nbead = 32;
    CmdString kforce, astate, bstate;   // comma-separated values; empty = not given
};

struct tlambdyn_opts_ {
    double mass;
    double beta;
    double reft;
    bool periodic;
};

const CmdKeyTable<tfourierpath_opts_> kFourierpathKeys(
    "fourierpath", {
                       {"ndim", &tfourierpath_opts_::ndim, "1", "dimensions of the path"},
                       {"nbead", &tfourierpath_opts_::nbead, "32", "beads of the path"},
                       {"kforce", &tfourierpath_opts_::kforce, "0",
                        "force constants: one value, or one per dimension (comma-separated)"},
                       {"astate", &tfourierpath_opts_::astate, "0", "state A: one value, or one per dimension"},
                       {"bstate", &tfourierpath_opts_::bstate, "0", "state B: one value, or one per dimension"},
                   });

const CmdKeyTable<tlambdyn_opts_> kLambdynKeys(
    "lambdyn", {
                   {"mass", &tlambdyn_opts_::mass, "1000", "mass of the lambda particle"},
                   {"beta", &tlambdyn_opts_::beta, "50", "friction of lambda dynamics"},
                   {"reft", &tlambdyn_opts_::reft, "300", "reference temperature of lambda dynamics, K"},
                   {"periodic", &tlambdyn_opts_::periodic, "off", "lambda is periodic"},
               });

// The ndim values of a key: none given stands for 0, one value fills every
// dimension, otherwise exactly ndim finite numbers.
bool expandValues(const char* key, const CmdString& text, int ndim, std::vector<double>* out)
{
    out->assign((size_t)ndim, 0.0);
    if (text.isEmpty()) return true;
    std::vector<double> vals;
    const std::string s = text.c_str();
    size_t at = 0;
    while (true) {
        const size_t comma = s.find(',', at);
        const std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // a number as the files write it: no "0x10", "1.5.2" or "nan"
        double v = 0.0;
        if (!RealWord(item.c_str(), &v)) {
            CsysUtility::logpfs("** fourierpath: bad value \"%s\" in %s=%s\n", item.c_str(), key, text.c_str());
            return false;
        }
        vals.push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (vals.size() == 1) {
        out->assign((size_t)ndim, vals[0]);
        return true;
    }
    if ((int)vals.size() != ndim) {
        CsysUtility::logpfs("** fourierpath: %s takes 1 or %d values, %d given\n", key, ndim, (int)vals.size());
        return false;
    }
    *out = vals;
    return true;
}

}  // namespace

bool CmdCmd::cmd_fourierpath()
{
    tfourierpath_opts_ o;
    kFourierpathKeys.Read(this, &o);

    // a trial path first: g_fopath changes only when the whole set-up can work
    {
        CmdFourierPath trial;
        if (!trial.InitDimension(o.ndim, o.nbead, kPathKnots, true)) {
            CsysUtility::logpfs("** fourierpath: cannot set up a path of ndim=%d and nbead=%d "
                                "(each must be at least 1 and the arrays must fit in memory)\n",
                                o.ndim, o.nbead);
            return false;
        }
    }
    std::vector<double> k, a, b;
    if (!expandValues("kforce", o.kforce, o.ndim, &k) || !expandValues("astate", o.astate, o.ndim, &a) ||
        !expandValues("bstate", o.bstate, o.ndim, &b))
        return false;
    if (!g_fopath.InitDimension(o.ndim, o.nbead, kPathKnots, true)) {
        CsysUtility::logpfs("** fourierpath: not enough memory for the path\n");
        return false;
    }
    g_fopath.m_bEnabled = true;
    g_fopath.SetStateAQ(a.data());
    g_fopath.SetStateBQ(b.data());
    g_fopath.SetKforce(k.data());
    return true;
}

bool CmdCmd::cmd_lambdyn()
{
    tlambdyn_opts_ o{g_mdcp.masslambda, g_mdcp.betalambda, g_mdcp.reftlambda, g_mdcp.bperiodiclambda};
    kLambdynKeys.Read(this, &o);

    // a zero mass or a negative friction or temperature would turn the
    // Langevin coefficients into infinities and NaNs in the next engine
    if (!(o.mass > 0.0) || !std::isfinite(o.mass) || !(o.beta >= 0.0) || !std::isfinite(o.beta) ||
        !(o.reft >= 0.0) || !std::isfinite(o.reft)) {
        CsysUtility::logpfs("** lambdyn: mass must be above 0, beta and reft at least 0 "
                            "(mass=%g beta=%g reft=%g)\n",
                            o.mass, o.beta, o.reft);
        return false;
    }
    g_mdcp.blambdyn = true;
    g_mdcp.masslambda = o.mass;
    g_mdcp.betalambda = o.beta;
    g_mdcp.reftlambda = o.reft;
    g_mdcp.bperiodiclambda = o.periodic;
    CsysUtility::logpf("lambda dynamics settings stored for the next engine built\n");
    CsysUtility::logpf("    mass: %g\n", g_mdcp.masslambda);
    CsysUtility::logpf("    beta: %g\n", g_mdcp.betalambda);
    CsysUtility::logpf("    reft: %g\n", g_mdcp.reftlambda);
    if (g_mdcp.bperiodiclambda) CsysUtility::logpf("    periodic is on\n");
    // the engine sets its lambda variables up, and nothing drives them
    CsysUtility::logpfs("* no energy term depends on lambda: runs do not move, print or save the lambda variables "
                        "(no lambdyn.rst)\n");
    CsysUtility::logpfs("* lambda dynamics needs an energy term coupled to lambda, and no command of this program "
                        "declares one\n");
    return true;
}
