// Motion and friction commands: stoprt removes overall motion from the
// engine's velocities, lngfric sets Langevin frictions.
//
//   stoprt [<selection>] [select=<selection>] [print]
//
// Without a selection every atom forms the group; the group's centre-of-mass
// velocity and its rotation about its mass centre are taken out (fixed atoms
// left out).  "print" is accepted and changes nothing.
#include <numeric>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"

namespace {

// Filled in two passes: LeadingWord may store a bare first word as the selection, then the key
// table reads on from the index it returned. A selection still empty after both stands for the
// whole system.
struct tstoprt_opts_ {
    CmdString selection;
    bool print = false;
};

const CmdKeyTable<tstoprt_opts_> kStoprtKeys("stoprt",
                                             {
                                                 {"select|selection|expr", &tstoprt_opts_::selection, "all atoms",
                                                  "the atoms whose overall motion is removed (also as the first word)"},
                                                 {"print", &tstoprt_opts_::print, "off", "read and ignored"},
                                             });

}  // namespace

bool CmdCmd::cmd_stopRT()
{
    tstoprt_opts_ o;
    int from = cmdutil::LeadingWord(this, &o.selection);
    // A bare first word "print" has landed in the selection by now. It is moved to the flag here,
    // otherwise Select would be asked for atoms matching the expression "print".
    if (o.selection.isSameNoCase("print")) {
        o.selection = "";
        o.print = true;
    }
    kStoprtKeys.Read(this, &o, from);
    const CmdString& selection = o.selection;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!enginehook::HasAtoms()) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    if (enginehook::WarnIfStale(g_psf)) return false;
    // The indices gathered below come from the system but are applied to the engine, so both must
    // describe the same atoms. With 100 atoms in the engine and 120 in the PSF, index 119 would
    // have no partner.
    if (!enginehook::Matches(g_psf)) {
        CsysUtility::logpfs("# of atoms in MD core is %d, while PSF has %d atoms\n", enginehook::AtomCount(),
                            g_psf->GetAtomCount());
        return false;
    }
    std::vector<int> atoms;
    if (selection.isEmpty()) {
        atoms.resize((size_t)g_psf->GetAtomCount());
        // Fills in the indices from 0 upward: a system of 3 atoms gives the group 0, 1, 2.
        std::iota(atoms.begin(), atoms.end(), 0);
    } else if (!cmdutil::Select(g_psf, selection, &atoms)) {
        return false;
    }
    // Every refusal returns above this call, so a failed command leaves the velocities as they
    // were.
    g_core->RemoveGroupMotion(g_mdcp, atoms);
    return true;
}

// ================================================================= lngfric
//
//   lngfric [beta=<1/ps>] [select=<selection>]
//
// beta sets the default Langevin friction; the selected atoms receive the
// default now current.  The engine takes the new frictions when it is
// built again.

namespace {

struct tlngfric_opts_ {
    // This 0.0 is only a placeholder: it is copied to the run-control parameters solely when nbeta
    // shows that a value was given.
    double beta = 0.0;  // 1/ps
    int nbeta = 0, nselect = 0;
    CmdString selection;
};

// A setter rather than a plain member key, because the command must know whether beta was given at
// all: 0 is a legal friction, so the value alone could not tell. With "beta=5 beta=2" the last
// value, 2, stays.
void setFriction(tlngfric_opts_& o, const double& beta)
{
    o.beta = beta;
    ++o.nbeta;
}
void setSelection(tlngfric_opts_& o, const CmdString& sel)
{
    o.selection = sel;
    ++o.nselect;
}

const CmdKeyTable<tlngfric_opts_> kLngfricKeys("lngfric",
                                               {
                                                   {"beta", CmdKeyTo<tlngfric_opts_, double>{setFriction}, "10",
                                                    "the default Langevin friction, 1/ps"},
                                                   {"select", CmdKeyTo<tlngfric_opts_, CmdString>{setSelection}, "none",
                                                    "atoms that take the default friction now"},
                                               });

}  // namespace

bool CmdCmd::cmd_lngfric()
{
    tlngfric_opts_ o;
    kLngfricKeys.Read(this, &o);
    const double beta = o.beta;
    const int nbeta = o.nbeta, nselect = o.nselect;
    const CmdString& selection = o.selection;
    if (nbeta > 0) {
        // Written as a negated comparison so that NaN is refused too: NaN >= 0.0 is false, while a
        // test for beta < 0.0 would let it pass. Zero is accepted.
        if (!(beta >= 0.0)) {
            CsysUtility::logpfs("** Langevin friction coefficient must not be negative: %G\n", beta);
            return false;
        }
        CsysUtility::logpf(" set default langevin friction coefficient to %G\n", beta);
        // Must come before the loop over the atoms, which reads this parameter: "beta=5
        // select=..." gives the selected atoms 5, and "select=..." alone gives them the default
        // set earlier.
        g_mdcp.lngfric = beta;
    }
    if (nselect > 1)
        CsysUtility::logpfs(" multiple select expression specified, only the last one: %s will be take effect\n",
                            selection.c_str());
    // Stays empty without a selection, so the loop below then writes no atom's friction and the
    // reported count is 0.
    std::vector<int> atoms;
    if (selection.isNotEmpty()) {
        if (!cmdutil::HaveSystem(g_psf)) return false;
        if (!cmdutil::Select(g_psf, selection, &atoms)) return false;
    }
    CmdTimerUtility::start("setuplng");
    for (int a : atoms) g_psf->m_atoms[(size_t)a].m_friction = g_mdcp.lngfric;
    g_psf->SharedChanged();
    CmdTimerUtility::stop("setuplng");
    CsysUtility::logpf(" total %d atoms langevin friction coefficient changed\n", (int)atoms.size());
    return true;
}
