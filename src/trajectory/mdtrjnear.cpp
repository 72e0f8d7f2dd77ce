// Neighbour search over trajectories: which target residues come near each
// centre residue, and how long they stay associated.
//
// Per frame and centre: the targets whose mass centre lies within cutoffd
// (minimum image, strictly) are listed; an association begins when a near
// target is closer than cutoffa and ends at the first frame in which it is
// no longer near; one still open at the last frame taken is counted up to
// that frame and marked as open.  Targets are named by the residue number
// of their first atom, so two targets of one number share their
// bookkeeping.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdatomgroup.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"

namespace {

struct Near {
    int resid;
    double d2;
    int image;
};

struct Assoc {
    int resid;
    double start, end;
};

// what one centre keeps over the whole command
struct CentreState {
    std::vector<Near> nears;     // this frame
    std::vector<Assoc> current;  // in the order they began
    std::vector<Assoc> done;     // in the order they ended
};

bool hasResid(const std::vector<Near>& v, int r)
{
    for (const Near& n : v)
        if (n.resid == r) return true;
    return false;
}

bool hasResid(const std::vector<Assoc>& v, int r)
{
    for (const Assoc& a : v)
        if (a.resid == r) return true;
    return false;
}

void searchFrame(CentreState* st, const double* c, const std::vector<double>& tp, const std::vector<int>& tid,
                 const CmdCrystalUnit* cell, double t, double cd2, double ca2)
{
    const bool pbc = cell && cell->IsValid();
    st->nears.clear();
    for (size_t k = 0; k < tid.size(); k++) {
        const double* p = &tp[3 * k];
        int img = -1;
        double d2;
        if (pbc) {
            d2 = cell->ComputeClosedDistS(c, p, &img);
        } else {
            const double dx = c[0] - p[0], dy = c[1] - p[1], dz = c[2] - p[2];
            d2 = dx * dx + dy * dy + dz * dz;
        }
        if (d2 < cd2) st->nears.push_back({tid[k], d2, img});
    }
    std::vector<Assoc> keep;
    for (const Assoc& a : st->current) {
        if (hasResid(st->nears, a.resid)) {
            keep.push_back(a);
            continue;
        }
        st->done.push_back({a.resid, a.start, t});
    }
    st->current.swap(keep);
    for (const Near& n : st->nears)
        if (!hasResid(st->current, n.resid) && n.d2 < ca2) st->current.push_back({n.resid, t, t});
}

void writeFrame(CmdTrjResult* out, const CentreState& st, bool batch, int cid, double t, double cr2)
{
    int nr = 0;
    for (const Near& n : st.nears)
        if (n.d2 < cr2) nr++;
    if (batch) out->printf("%d ", cid);
    out->printf("%.3f %d %d ", t, nr, (int)st.nears.size());
    for (const Near& n : st.nears) out->printf(" %d %.2f %d", n.resid, std::sqrt(n.d2), n.image);
    out->printf("\n");
}

// Average, shortest and longest duration of the associations: the finished
// ones, and those still open at the last frame taken (tend) counted up to
// it; false when there is none.
bool durations(const CentreState& st, double tend, double* avg, double* shortest, double* longest)
{
    std::vector<double> d;
    for (const Assoc& a : st.done) d.push_back(a.end - a.start);
    for (const Assoc& a : st.current) d.push_back(tend - a.start);
    if (d.empty()) return false;
    *avg = 0.0;
    *shortest = d[0];
    *longest = d[0];
    for (double v : d) {
        *avg += v;
        *shortest = std::min(*shortest, v);
        *longest = std::max(*longest, v);
    }
    *avg /= (double)d.size();
    return true;
}

// A duration, or "none" when there is no association to measure.
void timeLine(CmdTrjResult* out, const char* pad, const char* what, bool any, double v)
{
    if (any)
        out->printf("%s%s time: %g\n", pad, what, v);
    else
        out->printf("%s%s time: none\n", pad, what);
}

void summarise(CmdTrjResult* out, const std::vector<CentreState>& states, const std::vector<int>& cid, bool batch,
               double tend)
{
    double sumAvg = 0.0, sumLongest = 0.0;
    int measured = 0;
    for (size_t c = 0; c < states.size(); c++) {
        const CentreState& st = states[c];
        const int total = (int)(st.done.size() + st.current.size());
        const char* pad = batch ? "  " : "";
        if (batch)
            out->printf("\nCgroup %d has total %d neighbors over the timespan in the trajectories\n", cid[c], total);
        else
            out->printf("\nTotal %d neighbors over the timespan in the trajectories\n", total);
        for (const Assoc& a : st.done)
            out->printf("%snears_ %6d %10g  from %10g to %10g\n", pad, a.resid, a.end - a.start, a.start, a.end);
        for (const Assoc& a : st.current)
            out->printf("%snears_ %6d %10g  from %10g to %10g  open: still associated at the last frame\n", pad,
                        a.resid, tend - a.start, a.start, tend);
        double avg = 0.0, shortest = 0.0, longest = 0.0;
        const bool any = durations(st, tend, &avg, &shortest, &longest);
        timeLine(out, pad, "Average associating ", any, avg);
        timeLine(out, pad, "Shortest associating", any, shortest);
        timeLine(out, pad, "Longest associating ", any, longest);
        if (any) {
            sumAvg += avg;
            sumLongest += longest;
            measured++;
        }
    }
    if (batch && !states.empty()) {
        // over the centres that had an association
        timeLine(out, "", "Overall average associating", measured > 0, sumAvg / (measured > 0 ? measured : 1));
        timeLine(out, "", "Overall average longest associating", measured > 0,
                 sumLongest / (measured > 0 ? measured : 1));
    }
}

}  // namespace

long long CmdTrjIo::TrjSearchNearBatch(const tmdtrj_window_& window, const tmdtrj_target_& target,
                                       const std::vector<CmdPSF_AtomGroup>& centres, const std::vector<int>& cid,
                                       const std::vector<CmdPSF_AtomGroup>& targets, const std::vector<int>& tid,
                                       double cutoffd, double cutoffa, double cutoffr, CmdTrjResult* out,
                                       const CmdCtrlPara* stop)
{
    if (centres.empty() || targets.empty()) return 0;
    std::vector<int> identity;
    const int* map = target.o2n;
    if (!map) {
        identity.resize((size_t)target.natoms);
        for (int k = 0; k < target.natoms; k++) identity[(size_t)k] = k;
        map = identity.data();
    }
    const bool batch = centres.size() > 1;
    const double cd2 = cutoffd * cutoffd, ca2 = cutoffa * cutoffa, cr2 = cutoffr * cutoffr;
    std::vector<CentreState> states(centres.size());
    std::vector<double> cp(3 * centres.size()), tp(3 * targets.size());
    double tend = 0.0;  // time of the last frame taken
    tmdtrj_walk_ walk;
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        LoadFrame(fr, target);
        tend = fr.time;
        // every centre first, then every target
        for (size_t c = 0; c < centres.size(); c++) centres[c].GetMassCenter(target.x, target.mass, map, &cp[3 * c]);
        for (size_t k = 0; k < targets.size(); k++) targets[k].GetMassCenter(target.x, target.mass, map, &tp[3 * k]);
        const double t = fr.time;
        for (size_t c = 0; c < centres.size(); c++) {
            searchFrame(&states[c], &cp[3 * c], tp, tid, target.cell, t, cd2, ca2);
            writeFrame(out, states[c], batch, cid[c], t, cr2);
        }
        return (int)tmdtrj_walk_::GO;
    };
    walk.onfileend = [&](const CmdString&) { summarise(out, states, cid, batch, tend); };
    const tmdtrj_walkcount_ c = WalkFrames(window, target.natoms, target.whose, stop, walk);
    CsysUtility::logpf("Total %lld frames processed\n", c.taken);
    return c.taken;
}
