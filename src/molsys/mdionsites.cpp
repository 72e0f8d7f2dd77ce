// Ranking of the ion-accessible grid and the choice of ion sites (see the
// header).
#include "molsys/mdionsites.h"

#include <algorithm>
#include <cmath>

#include "numeric/mdcrystalunit.h"

CmdIonSiteSearch::CmdIonSiteSearch(const std::vector<CmdXYZCoord>& points, const std::vector<double>& pot,
                                   bool ascending, double minSpacing2)
    : m_points(points), m_pot(pot), m_ascending(ascending), m_minSpacing2(minSpacing2), m_ranked(0), m_cursor(0)
{
    const size_t n = std::min(points.size(), pot.size());
    m_order.resize(n);
    for (size_t k = 0; k < n; ++k) m_order[k] = (int)k;
}

// A full sort of millions of points is wasted on the few dozen a search
// usually visits: the next block of the ranking is selected and sorted on
// demand, each block twice the last.
void CmdIonSiteSearch::rankMore()
{
    const int n = (int)m_order.size();
    const int block = std::max(256, m_ranked);
    const int end = std::min(n, m_ranked + block);
    const std::vector<double>& v = m_pot;
    const bool asc = m_ascending;
    auto better = [&v, asc](int a, int b) {
        const double va = v[(size_t)a], vb = v[(size_t)b];
        if (va != vb) return asc ? va < vb : va > vb;
        return a < b;
    };
    auto first = m_order.begin() + m_ranked, mid = m_order.begin() + end;
    if (end < n) std::nth_element(first, mid, m_order.end(), better);
    std::sort(first, mid, better);
    m_ranked = end;
}

bool CmdIonSiteSearch::Next(const CmdCrystalUnit& cell)
{
    const int n = (int)m_order.size();
    while (m_cursor < n) {
        if (m_cursor >= m_ranked) rankMore();
        const CmdXYZCoord& p = m_points[(size_t)m_order[(size_t)m_cursor]];
        bool spaced = true;
        for (size_t s = 0; s < m_sites.size() && spaced; ++s)
            spaced = cell.ComputeClosedDistS(p, m_points[(size_t)m_sites[s]]) >= m_minSpacing2;
        const int idx = m_order[(size_t)m_cursor++];
        if (!spaced) continue;
        m_sites.push_back(idx);
        return true;
    }
    return false;
}

tion_potstats_ IonPotentialStats(const std::vector<double>& v)
{
    tion_potstats_ s;
    if (v.empty()) return s;
    s.vmin = s.vmax = v[0];
    double sum = 0.0;
    for (double x : v) {
        s.vmin = std::min(s.vmin, x);
        s.vmax = std::max(s.vmax, x);
        sum += x;
    }
    const double n = (double)v.size();
    s.vavg = sum / n;
    double ss = 0.0;
    for (double x : v) ss += (x - s.vavg) * (x - s.vavg);
    s.vsig = std::sqrt(ss / n);
    return s;
}
