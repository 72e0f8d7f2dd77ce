// The per-atom loops of the engine over the thread team: the definitions of
// CmdCore::ForAtomRanges and CmdCore::SumOverAtomRanges (declared in
// mdcore.h).  Thread t of tavir_mt takes the internal atoms
// [m_iastarts[t], m_iaends[t]) fixed when the engine was built; tavir takes
// its process's range.  Include only from the engine's sources that run
// such loops (this header depends on the build).
#ifndef TAVIR_MDCORE_TEAM_H
#define TAVIR_MDCORE_TEAM_H

#include <vector>

#include "engine/mdcore.h"
#include "threads/omputility.h"

template <class F>
void CmdCore::ForAtomRanges(F&& body) const
{
    if constexpr (kThreadedBuild) {
        // ranges made for another team size (a test that resized the team
        // after building the engine): the same block rule, computed here
        const bool own = (int)m_iastarts.size() == 2 * CompUtility::m_nthrds;
        const int n = m_natoms;
        TeamRun([&](int t) {
            int first, end;
            if (own) {
                first = m_iastarts[(size_t)t];
                end = m_iaends[t];
            } else {
                CompUtility::GetIstartIend(n, &first, &end);
            }
            body(first, end);
        });
    } else {
        int first, end;
        ProcRange(&first, &end);
        body(first, end);
    }
}

template <int K, class F>
void CmdCore::SumOverAtomRanges(double* sum, F&& body) const
{
    const int T = CompUtility::m_nthrds;
    // one cache line apart, so that the threads' final stores do not share one
    const size_t stride = (K + 7) / 8 * 8;
    if (m_teamsums.size() < stride * (size_t)T) m_teamsums.resize(stride * (size_t)T);
    std::vector<double>& part = m_teamsums;
    std::fill(part.begin(), part.begin() + stride * (size_t)T, 0.0);
    if constexpr (kThreadedBuild) {
        ForAtomRanges([&](int first, int end) { body(first, end, &part[stride * (size_t)CompUtility::GetNodeID()]); });
    } else {
        int first, end;
        ProcRange(&first, &end);
        body(first, end, part.data());
    }
    for (int k = 0; k < K; k++) sum[k] = 0.0;
    for (int t = 0; t < T; t++)
        for (int k = 0; k < K; k++) sum[k] += part[stride * (size_t)t + (size_t)k];
}

#endif
