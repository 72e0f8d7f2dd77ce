// Save points along a coordinate: is the current value at one of them?
// The points are made by CmdReactCoord::InitSaveState; the engine writes
// the state file a true answer names.
#include <cmath>

#include "base/mdsysutility.h"
#include "molsys/mdreactcoord.h"

bool CmdReactCoord::isReachSaveState(CmdString* file, double step, bool* first)
{
    const int n = (int)m_savestate.size();
    if (n == 0 || m_savestep == 0.0) return false;
    const double v = m_value;
    const double q = (v - m_savestart) / m_savestep;
    // truncated towards zero: a value just before the first point still
    // tests points 0 and 1
    if (!(q > -1.0 && q < (double)n)) return false;
    const int i = (int)q;
    for (int k = i; k <= i + 1 && k < n; k++) {
        tmdrc_savestate_& p = m_savestate[(size_t)k];
        const double d = std::fabs(v - p.pos);
        const bool reached = p.nreach == 0 ? d < p.tol : d < std::fabs(p.pos - p.best);
        if (!reached) continue;
        p.nreach++;
        p.best = v;
        if (file) *file = p.filename;
        if (first) *first = p.nreach == 1;
        CsysUtility::logpf(">>>> reactcoord %s state %d value=%g reached at %g step, current pos %g\n",
                           m_name.c_str(), k, p.pos, step, v);
        return true;
    }
    return false;
}
