// External electric field: record, regions along the axis, energy and
// gradient of the charges.
#include "engine/mdelectronicfield.h"

#include <cmath>

#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"

namespace {

const double kTiny = 1e-10;  // Angstrom, V: no buffer, no axis, no voltage below it

enum Region { BEFORE, START_BUFFER, MIDDLE, END_BUFFER, BEYOND };

// What every point of one evaluation shares: the axis, the deciding
// coordinate and the region borders along it.
struct Axis {
    double o[3] = {0.0, 0.0, 0.0};  // start point, Angstrom
    double u[3] = {0.0, 0.0, 0.0};  // unit vector from start to end
    double L = 0.0;                 // Angstrom
    double b = 0.0;                 // buffer length, 0 without buffers
    double f = 0.0;                 // b / L
    int k = -1;                     // deciding coordinate (0 x, 1 y, 2 z); -1: every point is middle
    double dir = 1.0;               // +1 when end lies above start along k, else -1
    double s0 = 0.0, s1 = 0.0, sb0 = 0.0, sb1 = 0.0;  // start, end, buffer points along k

    explicit Axis(const CmdElectronicField& fd)
    {
        fd.m_pos_start.Copyto(o);
        double d[3];
        (fd.m_pos_end - fd.m_pos_start).Copyto(d);
        L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(L > 0.0)) return;
        for (int c = 0; c < 3; ++c) u[c] = d[c] / L;
        // Without a buffer the potential starts from 0 at the start point;
        // a negative or vanishing length must not shift it.
        if (fd.m_len_buff > kTiny) {
            b = fd.m_len_buff;
            f = b / L;
        }
        for (int c = 0; c < 3 && k < 0; ++c)
            if (std::fabs(d[c]) > kTiny) {
                k = c;
                dir = d[c] > 0.0 ? 1.0 : -1.0;
            }
        if (k < 0) return;
        s0 = o[k];
        s1 = o[k] + d[k];
        sb0 = s0 + b * u[k];
        sb1 = s1 - b * u[k];
    }

    Region regionOf(double c) const
    {
        if (k < 0) return MIDDLE;
        if (dir * (c - s0) < 0.0) return BEFORE;
        if (dir * (c - s1) > 0.0) return BEYOND;
        if (b <= 0.0) return MIDDLE;
        if (dir * (c - sb0) < 0.0) return START_BUFFER;
        if (dir * (c - sb1) > 0.0) return END_BUFFER;
        return MIDDLE;
    }

    // Energy of a charge of F (kcal/mol) at p; dE/ds along u into *dEds.
    double energy(const double* p, double F, double* dEds) const
    {
        const double t = (p[0] - o[0]) * u[0] + (p[1] - o[1]) * u[1] + (p[2] - o[2]) * u[2];
        const double s = std::fabs(t);
        // the region is that of the projection of p onto the axis
        switch (regionOf(k < 0 ? 0.0 : o[k] + t * u[k])) {
        case BEFORE:
            *dEds = 0.0;
            return F * f * 0.5;
        case START_BUFFER:
            *dEds = F * f * s / (b * b);
            return F * f * 0.5 * (1.0 + (s / b) * (s / b));
        case END_BUFFER: {
            const double r = (L - s) / b;
            *dEds = F * f * (L - s) / (b * b);
            return F * (1.0 - f * 0.5 * (1.0 + r * r));
        }
        case BEYOND:
            *dEds = 0.0;
            return F * (1.0 - f * 0.5);
        default:
            *dEds = F / L;
            return F * s / L;
        }
    }
};

}  // namespace

CmdElectronicField::CmdElectronicField() : m_len_buff(1.0), m_voltage(0.0) {}

CmdElectronicField::~CmdElectronicField() {}

void CmdElectronicField::Init(const CmdXYZCoord& start, const CmdXYZCoord& end, double lenbuff,
                              double voltage)
{
    m_pos_start = start;
    m_pos_end = end;
    m_len_buff = lenbuff;
    m_voltage = voltage;
    if (lenbuff > kTiny) {
        CmdXYZCoord u = end - start;
        const double len = std::sqrt(u.Dot(u));
        // a field of zero length has no axis; its buffer points are moot
        if (len > 0.0) u *= 1.0 / len;
        CmdXYZCoord b = u;
        b *= lenbuff;
        m_pos_bufstart = start + b;
        m_pos_bufend = end - b;
    }
}

bool CmdElectronicField::IsOk() const { return std::fabs(m_voltage) > kTiny; }

void CmdElectronicField::Print() const
{
    CsysUtility::logp("External electronic field: %gV\n", m_voltage);
    CsysUtility::logp("  start from (%g,%g,%g) to (%g,%g,%g) with %g buffer at terminals\n",
                      m_pos_start.x, m_pos_start.y, m_pos_start.z, m_pos_end.x, m_pos_end.y,
                      m_pos_end.z, m_len_buff);
}

int CmdElectronicField::GetPosition(const CmdXYZCoord& p) const
{
    const Axis a(*this);
    if (!(a.L > 0.0)) return 0;
    const double c[3] = {p.x, p.y, p.z};
    switch (a.regionOf(a.k < 0 ? 0.0 : c[a.k])) {
    case BEFORE:
        return 1;
    case START_BUFFER:
        return 3;
    case END_BUFFER:
    case BEYOND:
        return 4;
    default:
        return 0;
    }
}

double CmdElectronicField::PotentialAt(const CmdXYZCoord& p, double eps, CmdXYZCoord* grad) const
{
    const Axis a(*this);
    double dEds = 0.0, e = 0.0;
    const double c[3] = {p.x, p.y, p.z};
    if (a.L > 0.0) e = a.energy(c, kKcalPerVolt * m_voltage / eps, &dEds);
    if (grad) grad->Set(a.u[0] * dEds, a.u[1] * dEds, a.u[2] * dEds);
    return e;
}

double CmdElectronicField::doForce(const double* x, const double* q, double* grad, int begin, int end,
                                   double eps) const
{
    const Axis a(*this);
    if (!(a.L > 0.0)) return 0.0;
    const double F = kKcalPerVolt * m_voltage / eps;
    double etot = 0.0;
    for (int i = begin; i < end; ++i) {
        double dEds = 0.0;
        etot += a.energy(x + 3 * i, F * q[i], &dEds);
        grad[3 * i] += dEds * a.u[0];
        grad[3 * i + 1] += dEds * a.u[1];
        grad[3 * i + 2] += dEds * a.u[2];
    }
    return etot;
}

double DoExternalFields(const CmdCtrlPara& cp, const double* x, const double* q, double* grad, int begin,
                        int end, bool* present)
{
    const CmdElectronicField* fields[3] = {&cp.exelectronicfield0, &cp.exelectronicfield1,
                                           &cp.exelectronicfield2};
    double e = 0.0;
    for (const CmdElectronicField* fd : fields) {
        if (!fd->IsOk()) continue;
        *present = true;
        e += fd->doForce(x, q, grad, begin, end, cp.eps);
    }
    return e;
}
