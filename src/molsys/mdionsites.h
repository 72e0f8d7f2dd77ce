// Ranking the points of the ion-accessible grid by electrostatic potential
// and choosing well-spaced ion sites from them.
//
// A ranking visits the points from the best potential on: the lowest first
// when ascending (sites for a positive ion), the highest first otherwise;
// of equal potentials the earlier point comes first.  A candidate becomes a
// site when no site is chosen yet or when its minimum-image distance to
// every chosen site is at least the minimum spacing; a rejected candidate
// is passed over for good.  The walk can be continued after any number of
// sites (the Monte-Carlo chain of ion placement takes its trial sites from
// where the best-site search stopped).
#ifndef TAVIR_MDIONSITES_H
#define TAVIR_MDIONSITES_H

#include <vector>

#include "numeric/mdxyzcoord.h"

class CmdCrystalUnit;

class CmdIonSiteSearch
{
public:
    // points and pot (kcal/mol/e, one per point) must outlive the search
    CmdIonSiteSearch(const std::vector<CmdXYZCoord>& points, const std::vector<double>& pot, bool ascending,
                     double minSpacing2);
    // The next candidate that keeps the spacing joins the chosen sites:
    // true; false when the points are used up.
    bool Next(const CmdCrystalUnit& cell);
    // chosen sites, as point indices in the order chosen
    const std::vector<int>& Sites() const { return m_sites; }
    int Count() const { return (int)m_sites.size(); }
    // candidates visited so far
    int Cursor() const { return m_cursor; }

private:
    const std::vector<CmdXYZCoord>& m_points;
    const std::vector<double>& m_pot;
    bool m_ascending;
    double m_minSpacing2;  // Angstrom^2
    std::vector<int> m_order;  // point indices, ranked lazily in blocks
    int m_ranked;              // m_order[0, m_ranked) is in final order
    int m_cursor;
    std::vector<int> m_sites;
    void rankMore();
};

// Minimum, maximum, mean and standard deviation (divisor n) of the values;
// all 0 for none.
struct tion_potstats_ {
    double vmin = 0.0, vmax = 0.0, vavg = 0.0, vsig = 0.0;
};
tion_potstats_ IonPotentialStats(const std::vector<double>& v);

#endif
