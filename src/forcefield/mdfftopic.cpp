// Internal-coordinate entries of residue templates: the record, its reading
// from an "ic" line and the placement geometry.  Placing atoms of a
// molecular system from the entries is done by the molecular system
// (molsys/mdpsf_icplace.cpp).
#include "forcefield/mdfftopic.h"

#include <cmath>

#include "base/mdconstants.h"
#include "base/mdstring.h"
#include "forcefield/dazuro.h"
#include "numeric/mdxyzcoord.h"

namespace {

void readValue(const CmdString& w, double* v)
{
    double d;
    if (dazuroWordToReal(w, &d)) *v = d;
}

}  // namespace

// A value that is not given stays "not a number", which counts as missing.
CmdFFTopIC::CmdFFTopIC()
    : m_bond1(std::nan("")), m_bond2(std::nan("")), m_angl1(std::nan("")), m_angl2(std::nan("")),
      m_dihe(std::nan(""))
{
}

CmdFFTopIC::~CmdFFTopIC() {}

bool CmdFFTopIC::Set(const CmdString& i, const CmdString& j, const CmdString& k, const CmdString& l,
                     const CmdString& bond1, const CmdString& angl1, const CmdString& dihe,
                     const CmdString& angl2, const CmdString& bond2)
{
    m_nameI = i;
    m_nameJ = j;
    m_nameK = k;
    m_nameL = l;
    readValue(bond1, &m_bond1);
    readValue(angl1, &m_angl1);
    readValue(dihe, &m_dihe);
    readValue(angl2, &m_angl2);
    readValue(bond2, &m_bond2);
    return true;
}

bool CmdFFTopIC::IsValid() const
{
    return IsValidBond(m_bond1) && IsValidBond(m_bond2) && IsValidAngl(m_angl1) && IsValidAngl(m_angl2) &&
           IsValidDihe(m_dihe);
}

bool CmdFFTopIC::CalcP4(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3, CmdXYZCoord* p4,
                        double d, double theta, double phi)
{
    double u[3] = {p2.x - p3.x, p2.y - p3.y, p2.z - p3.z};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(lu >= 1e-10)) return false;
    for (int k = 0; k < 3; k++) u[k] /= lu;
    const double a[3] = {p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
    double n[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(ln >= 1e-6)) return false;
    for (int k = 0; k < 3; k++) n[k] /= ln;
    const double m[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
    const double th = theta * mdconst::kRadPerDeg, ph = phi * mdconst::kRadPerDeg;
    const double cu = d * std::cos(th);
    const double cm = d * std::sin(th) * std::cos(ph);
    const double cn = d * std::sin(th) * std::sin(ph);
    p4->x = p3.x + cu * u[0] + cm * m[0] + cn * n[0];
    p4->y = p3.y + cu * u[1] + cm * m[1] + cn * n[1];
    p4->z = p3.z + cu * u[2] + cm * m[2] + cn * n[2];
    return true;
}
