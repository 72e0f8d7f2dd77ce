// CmdReactCoord: restraint energies and the spreading of a restraint force
// onto the atoms of the groups.
#include <cmath>

#include "base/mdsysutility.h"
#include "molsys/mdreactcoord.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kPi;
// The wall distance never goes below this (Angstrom): at the wall position
// itself the 12-6 wall would divide by zero.
const double WALL_MIN_DISTANCE = 1e-6;

// v - r wrapped into (-pi, pi]
double wrapAngle(double d) { return d - 2.0 * kPi * std::ceil((d - kPi) / (2.0 * kPi)); }

// 12-6 wall in d, shifted to zero at the cutoff u and cut there; s the switch
// distance; *f = dE/dd.  No force at |d| >= u.
double wallEnergy(double k, double s, double u, double d, double* f, bool* force)
{
    if (!(std::fabs(d) < u)) return 0.0;
    if (std::fabs(d) < WALL_MIN_DISTANCE) d = std::copysign(WALL_MIN_DISTANCE, d);
    const double sd6 = std::pow(s / d, 6), su6 = std::pow(s / u, 6);
    *f = 4.0 * k * (-12.0 * sd6 * sd6 + 6.0 * sd6) / d;
    *force = true;
    return 4.0 * k * (sd6 * sd6 - sd6 - su6 * su6 + su6);
}

}  // namespace

// Energy of the kind at value v; *f = dE/dv and *force tell whether a force
// is spread.  The first-value rule may set the reference here.
double CmdReactCoord::restraintEnergy(int number, double v, double* f, bool* force)
{
    *f = 0.0;
    *force = false;
    const double k = m_kforce, r = m_refval, u = m_upper;
    double d = 0.0;
    switch (m_itype) {
    case RC_ZRGY: case RC_RGY: case RC_DIST: case RC_ZCOM: case RC_YCOM: case RC_XCOM: case RC_ANGLE:
    case RC_DIHE: case RC_RMSD: case RC_DRMSD: case RC_DIST2LINE: case RC_DIST2PLANE:
        if (!m_bRefSet) {
            m_refval = v;
            m_bRefSet = true;
            CsysUtility::logpf(".....set #%d restraint reference value to %g\n", number, v);
        }
        d = v - m_refval;
        if (m_itype == RC_DIHE) d = wrapAngle(d);
        // a radius of gyration restraint has an energy and no force
        *force = m_itype != RC_ZRGY && m_itype != RC_RGY;
        break;
    case RC_ZRANGE: case RC_RRANGE:
        if (v < r) d = v - r;
        else if (v > u) d = v - u;
        else return 0.0;
        *force = true;
        break;
    case RC_ZBLOCK:
        if (!(v > r && v < u)) return 0.0;
        d = (u - v >= v - r) ? v - r : v - u;
        *force = true;
        break;
    case RC_RBLOCK:
        if (!(v > r && v < u)) return 0.0;
        d = (r > 0.1 && v - r < u - v) ? v - r : v - u;
        *force = true;
        break;
    case RC_ZWALL: case RC_RWALL:
        return wallEnergy(k, m_P[0], u, v - r, f, force);
    case RC_POS:
        d = v;
        *force = true;
        break;
    default:
        return 0.0;
    }
    if (*force) *f = k * d;
    return 0.5 * k * d * d;
}

double CmdReactCoord::DoRestrainForce(int number, long, double* grad, const double* x, const double* m,
                                      const int* map, const double* ref1, const double* ref2,
                                      const CmdCrystalUnit* cell)
{
    const double v = CalcValue(x, m, map, ref1, ref2, cell);
    double f = 0.0;
    bool force = false;
    const double e = restraintEnergy(number, v, &f, &force);
    if (grad && force) doForce(f, grad, x, m, map, ref1, ref2, cell);
    return e;
}

void CmdReactCoord::doForce(double f, double* grad, const double* x, const double* m, const int* map,
                            const double* ref1, const double* ref2, const CmdCrystalUnit* cell)
{
    // the centre gradients need no cell: a cell vector moves no gradient
    if ((m_itype == RC_RMSD || m_itype == RC_DRMSD) && isPeriodic(cell)) {
        rmsdPeriodic(x, m, map, ref1, ref2, *cell, f, grad);
        return;
    }
    int ng = 0;
    switch (m_itype) {
    case RC_DIST: case RC_ZCOM: case RC_YCOM: case RC_XCOM:
        ng = 2;
        break;
    case RC_ANGLE:
        ng = 3;
        break;
    case RC_DIHE:
        ng = 4;
        break;
    case RC_ZRANGE: case RC_ZBLOCK: case RC_ZWALL: case RC_RRANGE: case RC_RBLOCK: case RC_RWALL: case RC_POS:
    case RC_DIST2LINE: case RC_DIST2PLANE:
        ng = 1;
        break;
    case RC_RMSD:
        if (m_groups.size() >= 2 && ref1)
            rigidrmsdlistforce(f, m_value, ref1, x, m_groups[0].GetDataBuffer(), m_groups[0].size(),
                               m_groups[1].GetDataBuffer(), m_groups[1].size(), map, m, &m_fit1, grad, false,
                               false, false);
        return;
    case RC_DRMSD:
        if (m_groups.size() >= 2 && ref1 && ref2) {
            const CmdPSF_AtomGroup& g0 = m_groups[0];
            const CmdPSF_AtomGroup& g1 = m_groups[1];
            rigidrmsdlistforce(-f, m_rmsd2, ref1, x, g0.GetDataBuffer(), g0.size(), g1.GetDataBuffer(), g1.size(),
                               map, m, &m_fit2, grad, false, false, false);
            rigidrmsdlistforce(f, m_rmsd1, ref2, x, g0.GetDataBuffer(), g0.size(), g1.GetDataBuffer(), g1.size(),
                               map, m, &m_fit1, grad, false, false, false);
        }
        return;
    default:
        return;
    }
    for (int k = 0; k < ng && k < (int)m_groups.size(); ++k) {
        const double v[3] = {f * m_grad[k][0], f * m_grad[k][1], f * m_grad[k][2]};
        m_groups[(size_t)k].ApplyForce(v, grad, m, map);
    }
}
