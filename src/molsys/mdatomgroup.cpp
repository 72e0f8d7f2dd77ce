// CmdPSF_AtomGroup: the index list and the group geometry.  The text and
// binary forms are in mdatomgroup_io.cpp.
#include "molsys/mdatomgroup.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "base/mdsysutility.h"
#include "base/predef.h"
#include "molsys/mdpsf.h"
#include "numeric/nummatrixutility.h"
#include "base/mdconstants.h"

namespace {

// Principal axes of point masses: eigenvectors of the inertia tensor about
// the mass centre c, smallest moment first.
void principalAxes(int n, const double* xyz, const double* mass, const CmdXYZCoord& c,
                   CmdXYZCoord axes[3], double moments[3])
{
    double sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
    for (int k = 0; k < n; ++k) {
        const double m = mass[k];
        const double dx = xyz[3 * k] - c.x, dy = xyz[3 * k + 1] - c.y, dz = xyz[3 * k + 2] - c.z;
        sxx += m * dx * dx;
        syy += m * dy * dy;
        szz += m * dz * dz;
        sxy += m * dx * dy;
        sxz += m * dx * dz;
        syz += m * dy * dz;
    }
    // upper triangle by rows: Ixx, Ixy, Ixz, Iyy, Iyz, Izz
    double tensor[6] = {syy + szz, -sxy, -sxz, sxx + szz, -syz, sxx + syy};
    double vec[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double ev[3] = {0, 0, 0};
    CnumMatrixUtility mu;
    mu.diagq(3, 3, tensor, vec, ev, 0);
    for (int k = 0; k < 3; ++k) {
        axes[k].Set(vec[3 * k], vec[3 * k + 1], vec[3 * k + 2]);
        moments[k] = ev[k];
    }
}

// An axis of inertia is a line: the solver gives either direction, and
// which one can turn with the last bits of the coordinates (those of two
// thread counts).  The direction taken is the one along which the third
// moment of the masses about the centre c is positive, which such
// differences cannot turn; a group symmetric along the axis (a third moment
// that vanishes against the size of its terms) takes the direction whose
// component along the lab axis `toward` (else along the next lab axes in
// turn) is positive.
void signAxis(int n, const double* xyz, const double* mass, const CmdXYZCoord& c, int toward, CmdXYZCoord* a)
{
    double s3 = 0.0, size = 0.0;
    for (int k = 0; k < n; ++k) {
        const double p = (xyz[3 * k] - c.x) * a->x + (xyz[3 * k + 1] - c.y) * a->y + (xyz[3 * k + 2] - c.z) * a->z;
        s3 += mass[k] * p * p * p;
        size += mass[k] * std::fabs(p * p * p);
    }
    double sign = 0.0;
    if (std::fabs(s3) > 1e-6 * size) sign = s3;
    const double comp[3] = {a->x, a->y, a->z};
    for (int j = 0; j < 3 && sign == 0.0; ++j)
        if (std::fabs(comp[(toward + j) % 3]) > 1e-6) sign = comp[(toward + j) % 3];
    if (sign < 0.0) *a *= -1.0;
}

// The principal and secondary axes signed by signAxis (towards z and y
// when the group is symmetric along them, where the orientation puts
// them), and the tertiary axis principal x secondary: a right-handed frame.
void orientAxes(int n, const double* xyz, const double* mass, const CmdXYZCoord& c, CmdXYZCoord axes[3])
{
    signAxis(n, xyz, mass, c, 2, &axes[0]);
    signAxis(n, xyz, mass, c, 1, &axes[1]);
    axes[2] = axes[0];
    axes[2].Cross(axes[1]);
}

// Rodrigues rotation matrix for a right-handed turn by angle about the
// (normalised) axis k.
void rotationMatrix(const CmdXYZCoord& k, double angle, double r[9])
{
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    r[0] = k.x * k.x * t + c;
    r[1] = k.x * k.y * t - k.z * s;
    r[2] = k.x * k.z * t + k.y * s;
    r[3] = k.x * k.y * t + k.z * s;
    r[4] = k.y * k.y * t + c;
    r[5] = k.y * k.z * t - k.x * s;
    r[6] = k.x * k.z * t - k.y * s;
    r[7] = k.y * k.z * t + k.x * s;
    r[8] = k.z * k.z * t + c;
}

void logAxes(const char* title, const CmdXYZCoord axes[3], const double moments[3],
             const CmdXYZCoord& c, double mt)
{
    CsysUtility::logpf("%s", title);
    CsysUtility::logpf(" Eigen values: %g %g %g\n", moments[0], moments[1], moments[2]);
    CsysUtility::logpf(" Principal axis: %7.4f %7.4f %7.4f\n", axes[0].x, axes[0].y, axes[0].z);
    CsysUtility::logpf(" Secondary axis: %7.4f %7.4f %7.4f\n", axes[1].x, axes[1].y, axes[1].z);
    CsysUtility::logpf(" Tertiary  axis: %7.4f %7.4f %7.4f\n", axes[2].x, axes[2].y, axes[2].z);
    CsysUtility::logpf(" MassCenter: %g %g %g totmass=%g\n", c.x, c.y, c.z, mt);
}

// The sum of w * position over the atoms atomOf(e) of the list's entries,
// and the sum of the weights w (mass or charge) into wsum.
template <class List, class AtomOf>
CmdXYZCoord weightedSum(const List& list, AtomOf atomOf, double CmdPSF_Atom::*w, double& wsum)
{
    CmdXYZCoord c;
    wsum = 0.0;
    for (const auto& e : list) {
        const CmdPSF_Atom& a = atomOf(e);
        c.x += a.*w * a.m_crd.x;
        c.y += a.*w * a.m_crd.y;
        c.z += a.*w * a.m_crd.z;
        wsum += a.*w;
    }
    return c;
}

}  // namespace

// --------------------------------------------------------------- the list

CmdPSF_AtomGroup::CmdPSF_AtomGroup() {}

CmdPSF_AtomGroup::CmdPSF_AtomGroup(const std::vector<int>& atoms) : m_atoms(atoms) {}

CmdPSF_AtomGroup::CmdPSF_AtomGroup(const int* atoms, int n)
{
    if (atoms && n > 0) m_atoms.assign(atoms, atoms + n);
}

CmdPSF_AtomGroup::~CmdPSF_AtomGroup() {}

void CmdPSF_AtomGroup::Set(const int* a, int n)
{
    m_atoms.clear();
    if (a && n > 0) m_atoms.assign(a, a + n);
}

int CmdPSF_AtomGroup::SetAll(const CmdPSF* psf)
{
    const int n = psf->GetAtomCount();
    m_atoms.reserve(m_atoms.size() + (size_t)n);
    for (int k = 0; k < n; ++k) m_atoms.push_back(k);
    return n;
}

bool CmdPSF_AtomGroup::IsInGroup(int a) const
{
    for (int v : m_atoms)
        if (v == a) return true;
    return false;
}

void CmdPSF_AtomGroup::Remove(int a)
{
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        if (m_atoms[k] == a) {
            m_atoms.erase(m_atoms.begin() + (long)k);
            return;
        }
    }
}

int CmdPSF_AtomGroup::GetFirstAtomIres(const CmdPSF* psf) const
{
    return m_atoms.empty() ? -1 : psf->m_atoms[m_atoms[0]].m_resid;
}

CmdPSF_TypeName CmdPSF_AtomGroup::GetFirstAtomSegn(const CmdPSF* psf) const
{
    return m_atoms.empty() ? CmdPSF_TypeName() : psf->m_atoms[m_atoms[0]].m_segname;
}

void CmdPSF_AtomGroup::AssignIresFromFirstAtom(CmdPSF*) {}

bool CmdPSF_AtomGroup::ReduceMod(const int* map, int n)
{
    size_t out = 0;
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        const int a = m_atoms[k];
        if (a < 0 || a >= n) {
            CsysUtility::logpfs("**overflowed on mode atoms group\n");
            // keep the entries not yet handled after the renumbered ones
            m_atoms.erase(m_atoms.begin() + (long)out, m_atoms.begin() + (long)k);
            return false;
        }
        if (map[a] >= 0) m_atoms[out++] = map[a];
    }
    m_atoms.resize(out);
    return true;
}

std::vector<CmdPSF_Atom> CmdPSF_AtomGroup::GetAtoms(const CmdPSF* psf) const
{
    std::vector<CmdPSF_Atom> v;
    v.reserve(m_atoms.size());
    for (int a : m_atoms) v.push_back(psf->m_atoms[a]);
    return v;
}

// ---------------------------------------------------- geometry on the system

CmdXYZCoord CmdPSF_AtomGroup::GetMassCenter(const CmdPSF* psf) const
{
    return GetMassCenterPSF(psf, nullptr);
}

void CmdPSF_AtomGroup::GetMassCenter(const CmdPSF* psf, double* out) const
{
    GetMassCenterPSF(psf, nullptr).Copyto(out);
}

CmdXYZCoord CmdPSF_AtomGroup::GetMassCenter(const std::vector<CmdPSF_Atom*>& atoms, double* totalMass)
{
    double mt;
    CmdXYZCoord c = weightedSum(
        atoms, [](const CmdPSF_Atom* a) -> const CmdPSF_Atom& { return *a; }, &CmdPSF_Atom::m_mass, mt);
    // massless atoms leave the undivided sum, the zero vector
    if (mt > MACEPSILONd) c *= 1.0 / mt;
    if (totalMass) *totalMass = mt;
    return c;
}

CmdXYZCoord CmdPSF_AtomGroup::GetMassCenterPSF(const CmdPSF* psf, double* totalMass) const
{
    double mt;
    CmdXYZCoord c = weightedSum(
        m_atoms, [psf](int k) -> const CmdPSF_Atom& { return psf->m_atoms[k]; }, &CmdPSF_Atom::m_mass, mt);
    if (mt > MACEPSILONd) c *= 1.0 / mt;
    if (totalMass) *totalMass = mt;
    return c;
}

CmdXYZCoord CmdPSF_AtomGroup::GetChargeCenter(const CmdPSF* psf, double* netCharge) const
{
    double q;
    CmdXYZCoord c = weightedSum(
        m_atoms, [psf](int k) -> const CmdPSF_Atom& { return psf->m_atoms[k]; }, &CmdPSF_Atom::m_charge, q);
    // a neutral group gives the undivided sum (its dipole-like first moment)
    if (std::fabs(q) > MACEPSILONd) c *= 1.0 / q;
    if (netCharge) *netCharge = q;
    return c;
}

double CmdPSF_AtomGroup::GetNetCharge(const CmdPSF* psf) const
{
    double q = 0.0;
    for (int k : m_atoms) q += psf->m_atoms[k].m_charge;
    return q;
}

double CmdPSF_AtomGroup::GetTotalMass(const CmdPSF* psf) const
{
    double m = 0.0;
    for (int k : m_atoms) m += psf->m_atoms[k].m_mass;
    return m;
}

int CmdPSF_AtomGroup::GetExtension(CmdXYZCoord* low, CmdXYZCoord* high, const CmdPSF* psf) const
{
    if (m_atoms.empty()) return 0;
    CmdXYZCoord lo = psf->m_atoms[m_atoms[0]].m_crd, hi = lo;
    for (int k : m_atoms) {
        const CmdXYZCoord& p = psf->m_atoms[k].m_crd;
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.z < lo.z) lo.z = p.z;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
        if (p.z > hi.z) hi.z = p.z;
    }
    *low = lo;
    *high = hi;
    return GetAtomCount();
}

std::vector<tmdcore_atomgroup_> CmdPSF_AtomGroup::Views(const std::vector<CmdPSF_AtomGroup>& groups)
{
    std::vector<tmdcore_atomgroup_> v;
    v.reserve(groups.size());
    for (const CmdPSF_AtomGroup& g : groups) v.push_back({g.size(), const_cast<int*>(g.GetDataBuffer())});
    return v;
}

CmdXYZCoord CmdPSF_AtomGroup::GetCenter(const CmdPSF* psf) const
{
    CmdXYZCoord lo, hi;
    if (GetExtension(&lo, &hi, psf) == 0) return CmdXYZCoord();
    return CmdXYZCoord((lo.x + hi.x) * 0.5, (lo.y + hi.y) * 0.5, (lo.z + hi.z) * 0.5);
}

void CmdPSF_AtomGroup::GetPrincipalAxes(const CmdPSF* psf, CmdXYZCoord* first, CmdXYZCoord* second,
                                        CmdXYZCoord* third, double* moments) const
{
    const int n = GetAtomCount();
    std::vector<double> xyz((size_t)3 * (size_t)n), mass((size_t)n);
    for (int k = 0; k < n; ++k) {
        const CmdPSF_Atom& a = psf->m_atoms[m_atoms[k]];
        a.m_crd.Copyto(&xyz[3 * (size_t)k]);
        mass[(size_t)k] = a.m_mass;
    }
    CmdXYZCoord axes[3];
    double ev[3];
    const CmdXYZCoord c = GetMassCenterPSF(psf, nullptr);
    principalAxes(n, xyz.data(), mass.data(), c, axes, ev);
    orientAxes(n, xyz.data(), mass.data(), c, axes);
    if (first) *first = axes[0];
    if (second) *second = axes[1];
    if (third) *third = axes[2];
    if (moments)
        for (int k = 0; k < 3; ++k) moments[k] = ev[k];
}

void CmdPSF_AtomGroup::PrintPrincipalAxesPSF(const CmdPSF* psf, CmdXYZCoord* axesOut, double* momentsOut) const
{
    CmdXYZCoord axes[3];
    double ev[3];
    GetPrincipalAxes(psf, &axes[0], &axes[1], &axes[2], ev);
    double mt = 0.0;
    const CmdXYZCoord c = GetMassCenterPSF(psf, &mt);
    logAxes("Principal monments of inertia, in amu*A^2\n", axes, ev, c, mt);
    for (int k = 0; k < 3; ++k) {
        if (axesOut) axesOut[k] = axes[k];
        if (momentsOut) momentsOut[k] = ev[k];
    }
}

double CmdPSF_AtomGroup::GetVolume(const CmdPSF* psf, double spacing, double probe) const
{
    // The grid holds one bit per cell; its size is capped so that a group
    // with far-flung (for example unset) coordinates is refused instead of
    // exhausting memory.
    const int64_t MAXCELLS = (int64_t)1 << 31;
    const double MAXPERAXIS = 100000.0;
    const double h = spacing > 0.1 ? spacing : 0.1;

    CmdXYZCoord lo, hi;
    GetExtension(&lo, &hi, psf);
    const double olo[3] = {lo.x - 5.0, lo.y - 5.0, lo.z - 5.0};
    const double ext[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    int64_t n[3];
    bool toolarge = false;
    for (int d = 0; d < 3; ++d) {
        const double cells = (ext[d] + 10.0) / h + 1.0;
        if (!(cells <= MAXPERAXIS)) {  // also catches coordinates that are not numbers
            toolarge = true;
            break;
        }
        n[d] = (int64_t)cells;
    }
    if (!toolarge && n[0] * n[1] * n[2] > MAXCELLS) toolarge = true;
    // at most MAXCELLS / 64 words: the count fits an int
    const int nwords = toolarge ? 0 : (int)((n[0] * n[1] * n[2] + 63) / 64);
    std::unique_ptr<uint64_t[]> bits;
    if (!toolarge) {
        bits.reset(new (std::nothrow) uint64_t[(size_t)nwords]);
        toolarge = !bits;
    }
    if (toolarge) {
        CsysUtility::logpfs("** molecule size is too large or some coordinates might be missing\n");
        return -1.0;
    }
    SetZero(bits.get(), nwords);

    int64_t nflagged = 0;
    for (int k : m_atoms) {
        const CmdPSF_Atom& a = psf->m_atoms[k];
        const double r = probe + a.m_radius;
        if (!(r > 0.0)) continue;  // a sphere without radius covers no cell
        const double p[3] = {a.m_crd.x, a.m_crd.y, a.m_crd.z};
        int64_t i0[3], i1[3];
        for (int d = 0; d < 3; ++d) {
            double f0 = std::floor((p[d] - olo[d] - r) / h);
            double f1 = std::floor((p[d] - olo[d] + r) / h + 1.0);
            if (f0 < 0.0) f0 = 0.0;
            if (f1 > (double)(n[d] - 1)) f1 = (double)(n[d] - 1);
            i0[d] = (int64_t)f0;
            i1[d] = (int64_t)f1;
        }
        const double r2 = r * r;
        for (int64_t ix = i0[0]; ix <= i1[0]; ++ix) {
            const double dx = olo[0] + h * (double)ix - p[0];
            for (int64_t iy = i0[1]; iy <= i1[1]; ++iy) {
                const double dy = olo[1] + h * (double)iy - p[1];
                const double dxy2 = dx * dx + dy * dy;
                if (dxy2 >= r2) continue;
                for (int64_t iz = i0[2]; iz <= i1[2]; ++iz) {
                    const double dz = olo[2] + h * (double)iz - p[2];
                    if (dxy2 + dz * dz >= r2) continue;
                    const int64_t cell = (ix * n[1] + iy) * n[2] + iz;
                    uint64_t& w = bits[(size_t)(cell >> 6)];
                    const uint64_t bit = (uint64_t)1 << (cell & 63);
                    if (!(w & bit)) {
                        w |= bit;
                        ++nflagged;
                    }
                }
            }
        }
    }
    return h * h * h * (double)nflagged;
}

void CmdPSF_AtomGroup::Translate(CmdPSF* psf, const CmdXYZCoord& v) const
{
    for (int k : m_atoms) psf->m_atoms[k].m_crd += v;
    psf->CoordsChanged();
}

void CmdPSF_AtomGroup::Translateto(CmdPSF* psf, const CmdXYZCoord& p) const
{
    Translate(psf, p - GetMassCenterPSF(psf, nullptr));
}

void CmdPSF_AtomGroup::Rotate(CmdPSF* psf, const double m[3][3]) const
{
    const double r[9] = {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
    for (int k : m_atoms) psf->m_atoms[k].m_crd.Rotate(r);
    psf->CoordsChanged();
}

void CmdPSF_AtomGroup::Rotate_InRad(CmdPSF* psf, CmdXYZCoord axis, double angle) const
{
    if (!axis.Normalize()) return;  // no direction: nothing to turn about
    double r[9];
    rotationMatrix(axis, angle, r);
    for (int k : m_atoms) psf->m_atoms[k].m_crd.Rotate(r);
    psf->CoordsChanged();
}

void CmdPSF_AtomGroup::Rotate_InRad(CmdPSF* psf, const CmdXYZCoord& point, CmdXYZCoord axis,
                                    double angle) const
{
    if (!axis.Normalize()) return;
    double r[9];
    rotationMatrix(axis, angle, r);
    for (int k : m_atoms) {
        CmdXYZCoord& p = psf->m_atoms[k].m_crd;
        p -= point;
        p.Rotate(r);
        p += point;
    }
    psf->CoordsChanged();
}

void CmdPSF_AtomGroup::ReOrient(CmdPSF* psf, bool keepAtOrigin, bool alignFirst, bool alignSecond) const
{
    using mdconst::kPi;
    const CmdXYZCoord c = GetMassCenterPSF(psf, nullptr);
    Translate(psf, CmdXYZCoord(-c.x, -c.y, -c.z));
    CmdXYZCoord a[3];
    if (alignFirst || alignSecond) GetPrincipalAxes(psf, &a[0], &a[1], &a[2]);
    if (alignFirst && alignSecond) {
        // the signed axes onto z and y in one proper turn, which puts the
        // tertiary axis (principal x secondary) on -x: the rows of the
        // rotation are minus the tertiary, the secondary and the principal
        const double r[3][3] = {
            {-a[2].x, -a[2].y, -a[2].z}, {a[1].x, a[1].y, a[1].z}, {a[0].x, a[0].y, a[0].z}};
        Rotate(psf, r);
    } else if (alignFirst || alignSecond) {
        // the one signed axis onto its lab axis (z, or y) by the shortest
        // turn; the other signed axis, across it, turns it over
        const CmdXYZCoord& u = alignFirst ? a[0] : a[1];
        const CmdXYZCoord e = alignFirst ? CmdXYZCoord(0.0, 0.0, 1.0) : CmdXYZCoord(0.0, 1.0, 0.0);
        const double theta = u.AngleWithVector(e);
        CmdXYZCoord k = u;
        k.Cross(e);
        if (std::fabs(theta - kPi) <= 1e-10)
            Rotate_InRad(psf, alignFirst ? a[1] : a[0], kPi);
        else if (std::fabs(theta) > 1e-10)
            Rotate_InRad(psf, k, theta);
    }
    if (!keepAtOrigin) Translate(psf, c);
}

// --------------------------------------------------- geometry on flat arrays

void CmdPSF_AtomGroup::GetMassCenter(const double* xyz, const double* mass, const int* map,
                                     double* out) const
{
    GetMassCenter(xyz, mass, map).Copyto(out);
}

CmdXYZCoord CmdPSF_AtomGroup::GetMassCenter(const double* xyz, const double* mass, const int* map) const
{
    CmdXYZCoord c;
    double mt = 0.0;
    for (int a : m_atoms) {
        const int i = map[a];
        c.x += mass[i] * xyz[3 * i];
        c.y += mass[i] * xyz[3 * i + 1];
        c.z += mass[i] * xyz[3 * i + 2];
        mt += mass[i];
    }
    if (mt > MACEPSILONd) c *= 1.0 / mt;
    return c;
}

CmdXYZCoord CmdPSF_AtomGroup::GetPrincipalAxes(const double* xyz, const double* mass, const int* map) const
{
    const int n = GetAtomCount();
    std::vector<double> p((size_t)3 * (size_t)n), m((size_t)n);
    for (int k = 0; k < n; ++k) {
        const int i = map[m_atoms[k]];
        for (int d = 0; d < 3; ++d) p[3 * (size_t)k + d] = xyz[3 * i + d];
        m[(size_t)k] = mass[i];
    }
    CmdXYZCoord axes[3];
    double ev[3];
    principalAxes(n, p.data(), m.data(), GetMassCenter(xyz, mass, map), axes, ev);
    return axes[0];
}

void CmdPSF_AtomGroup::PrintPrincipalAxes(const double* xyz, const double* mass, const int* map) const
{
    const int n = GetAtomCount();
    std::vector<double> p((size_t)3 * (size_t)n), m((size_t)n);
    double mt = 0.0;
    for (int k = 0; k < n; ++k) {
        const int i = map[m_atoms[k]];
        for (int d = 0; d < 3; ++d) p[3 * (size_t)k + d] = xyz[3 * i + d];
        m[(size_t)k] = mass[i];
        mt += mass[i];
    }
    CmdXYZCoord axes[3];
    double ev[3];
    const CmdXYZCoord c = GetMassCenter(xyz, mass, map);
    principalAxes(n, p.data(), m.data(), c, axes, ev);
    logAxes("#Principal monments of inertia, in amu*A^2\n", axes, ev, c, mt);
}

void CmdPSF_AtomGroup::ApplyForce(const double* force3, double* f, const double* mass, const int* map) const
{
    double mt = 0.0;
    for (int a : m_atoms) mt += mass[map[a]];
    // a group without mass has nothing to share the force by
    if (!(mt > MACEPSILONd)) return;
    for (int a : m_atoms) {
        const int i = map[a];
        const double w = mass[i] / mt;
        f[3 * i] += w * force3[0];
        f[3 * i + 1] += w * force3[1];
        f[3 * i + 2] += w * force3[2];
    }
}
