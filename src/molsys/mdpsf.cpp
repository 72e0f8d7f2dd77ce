// CmdPSF: the container of the molecular system and its read-only access,
// and the operations it hands on to its readers, writers and editor.
#include "molsys/mdpsf.h"

#include <atomic>
#include <cmath>

#include "base/mdstring.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_files.h"

namespace {

// amu per cubic Angstrom to g/cm^3: 1 amu/A^3 = 1.66054 g/cm^3
const double AMUA3_PER_GCM3 = 0.602214199;

}  // namespace

// The zeros are placeholders: nextVersion never hands out 0, because it increments before
// returning. The two calls in the body replace them at once, so a fresh empty system already
// differs in version from every other system built this way, while the defaulted copy operations
// carry the numbers over unchanged.
CmdPSF::CmdPSF()
    : m_bRef1(false), m_bRef2(false), m_topoversion(0), m_crdversion(0), m_sharedversion(0), m_namesversion(0)
{
    TopologyChanged();
    EverythingChanged();
}

namespace {

// the next value of a version: one sequence for every version of every
// system of the process, so that no two changes anywhere give one value
unsigned long nextVersion()
{
    static std::atomic<unsigned long> s_last{0};
    // The atomic increment gives two threads that change different systems at the same moment
    // different numbers. The values show only equality or difference; how far apart two of them
    // lie says nothing about how often a system changed.
    return ++s_last;
}

}  // namespace

void CmdPSF::TopologyChanged() { m_topoversion = nextVersion(); }

void CmdPSF::CoordsChanged() { m_crdversion = nextVersion(); }

void CmdPSF::SharedChanged() { m_sharedversion = nextVersion(); }

void CmdPSF::NamesChanged() { m_namesversion = nextVersion(); }

void CmdPSF::ListsChanged() { m_listsversion = nextVersion(); }

// The topology version is left out on purpose of this group: an operation that reorders, inserts,
// deletes or retypes atoms must call TopologyChanged as well, as the constructor does.
void CmdPSF::EverythingChanged()
{
    CoordsChanged();
    SharedChanged();
    NamesChanged();
    ListsChanged();
}

// Members go in reverse order of declaration, each element's own destructor
// running, as the member-wise default does.
CmdPSF::~CmdPSF() {}

// ------------------------------------------------------- per-atom accessors

CmdString CmdPSF::GetAtomResn(int k) const { return CmdString(m_atoms[k].m_resname.c_str()); }

CmdString CmdPSF::GetAtomDesc(int k, bool withCoordinates) const
{
    return m_atoms[k].GetDesc(withCoordinates);
}

CmdString CmdPSF::GetAtomResidDesc(int k) const
{
    const CmdPSF_Atom& a = m_atoms[k];
    CmdString s;
    s.format("%s %s %s", a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str());
    return s;
}

bool CmdPSF::isInSameResidue(int a, int b) const
{
    return m_atoms[a].IsSameResidue(m_atoms[b]);
}

// ------------------------------------------------ residue and segment lookups

bool CmdPSF::isSegmentExist(const CmdPSF_TypeName& segname) const
{
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_segname == segname) return true;
    return false;
}

int CmdPSF::GetSegmentIresFirst(const CmdPSF_TypeName& segname) const
{
    // The start value lies above the residue numbers expected, so the first matching atom replaces
    // it. For a segment without atoms it comes back unchanged, and first is then greater than
    // last, which lets a caller detect the absence from the two results.
    int r = 9999999;
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_segname == segname && a.m_resid < r) r = a.m_resid;
    return r;
}

int CmdPSF::GetSegmentIresLast(const CmdPSF_TypeName& segname) const
{
    int r = -9999999;
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_segname == segname && a.m_resid > r) r = a.m_resid;
    return r;
}

// An empty result can also come from a residue whose atoms carry an empty residue name;
// isResidueExist tells the two cases apart.
CmdPSF_TypeName CmdPSF::GetResidueName(const CmdPSF_TypeName& segname, int resid, char icode) const
{
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_resid == resid && a.m_icode == icode && a.m_segname == segname) return a.m_resname;
    return CmdPSF_TypeName();
}

bool CmdPSF::isResidueExist(const CmdPSF_TypeName& segname, int resid, char icode) const
{
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_resid == resid && a.m_icode == icode && a.m_segname == segname) return true;
    return false;
}

int CmdPSF::GetIResRange(int& first, int& last) const
{
    // Both outputs are set even for an empty system, so a range of 0 to 0 is ambiguous by itself;
    // the returned count of 0 marks the empty case.
    first = last = 0;
    if (m_atoms.empty()) return 0;
    first = last = m_atoms[0].m_resid;
    for (const CmdPSF_Atom& a : m_atoms) {
        if (a.m_resid < first) first = a.m_resid;
        if (a.m_resid > last) last = a.m_resid;
    }
    return GetAtomCount();
}

// The result is the atom's index in the system, not its position in the list. The listed indices
// are used unchecked, so each must be below the atom count.
int CmdPSF::GetAtomIn(const std::vector<int>& list, const CmdPSF_TypeName& name) const
{
    for (int k : list)
        if (m_atoms[k].m_name == name) return k;
    return -1;
}

// -------------------------------------------------------------- bulk changes

int CmdPSF::SetAllIRes(int resid)
{
    // Insertion codes stay as they are, so atoms of one segment fall into one residue only where
    // their codes also agree.
    for (CmdPSF_Atom& a : m_atoms) a.m_resid = resid;
    NamesChanged();
    return GetAtomCount();
}

int CmdPSF::SetAllResname(const CmdPSF_TypeName& name)
{
    for (CmdPSF_Atom& a : m_atoms) a.m_resname = name;
    NamesChanged();
    return GetAtomCount();
}

int CmdPSF::SetAllSegname(const CmdPSF_TypeName& name)
{
    for (CmdPSF_Atom& a : m_atoms) a.m_segname = name;
    NamesChanged();
    return GetAtomCount();
}

// A uniform shift keeps distinct residues distinct: with n = -10, residues 11 and 12 become 1 and
// 2. No lower limit is applied, so numbers may become zero or negative.
int CmdPSF::AllAtomIncreaseSeq(int n)
{
    for (CmdPSF_Atom& a : m_atoms) a.m_resid += n;
    NamesChanged();
    return GetAtomCount();
}

// -------------------------------------------------------- whole-system totals

double CmdPSF::GetTotalCharge() const
{
    double q = 0.0;
    for (const CmdPSF_Atom& a : m_atoms) q += a.m_charge;
    return q;
}

double CmdPSF::GetTotalMass() const
{
    double m = 0.0;
    for (const CmdPSF_Atom& a : m_atoms) m += a.m_mass;
    return m;
}

void CmdPSF::GetMassCenter(double c[3]) const
{
    c[0] = c[1] = c[2] = 0.0;
    double mt = 0.0;
    for (const CmdPSF_Atom& a : m_atoms) {
        c[0] += a.m_mass * a.m_crd.x;
        c[1] += a.m_mass * a.m_crd.y;
        c[2] += a.m_mass * a.m_crd.z;
        mt += a.m_mass;
    }
    // The test avoids a division by zero when no masses are set. With masses 12 at x = 0 and 1 at
    // x = 13, the sum 13 is divided by 13 and gives x = 1.
    if (mt > 1e-10) {
        c[0] /= mt;
        c[1] /= mt;
        c[2] /= mt;
    }
}

CmdXYZCoord CmdPSF::GetMassCenter() const
{
    double c[3];
    GetMassCenter(c);
    return CmdXYZCoord(c);
}

int CmdPSF::GetXYZMinMax(double vmin[3], double vmax[3]) const
{
    for (int d = 0; d < 3; ++d) vmin[d] = vmax[d] = 0.0;
    if (m_atoms.empty()) return 0;
    // Starting both corners at the first atom, not at zero, keeps the origin out of the box when
    // all atoms lie away from it.
    m_atoms[0].m_crd.Copyto(vmin);
    m_atoms[0].m_crd.Copyto(vmax);
    for (const CmdPSF_Atom& a : m_atoms) {
        const double p[3] = {a.m_crd.x, a.m_crd.y, a.m_crd.z};
        for (int d = 0; d < 3; ++d) {
            // The else is sound because vmin never exceeds vmax: a value below the minimum cannot
            // also be above the maximum.
            if (p[d] < vmin[d])
                vmin[d] = p[d];
            else if (p[d] > vmax[d])
                vmax[d] = p[d];
        }
    }
    return GetAtomCount();
}

int CmdPSF::GetExtension(CmdXYZCoord* vmin, CmdXYZCoord* vmax) const
{
    // Returning here keeps the zeros GetXYZMinMax gives for an empty system from overwriting the
    // caller's corners. Both pointers must be valid otherwise.
    if (m_atoms.empty()) return 0;
    double lo[3], hi[3];
    GetXYZMinMax(lo, hi);
    vmin->Set(lo);
    vmax->Set(hi);
    return GetAtomCount();
}

double CmdPSF::GetMaxVdWRadius() const
{
    if (m_atoms.empty()) return 0.0;
    double r = m_atoms[0].m_radius;
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_radius > r) r = a.m_radius;
    return r;
}

double CmdPSF::GetMolVdWRadii() const
{
    if (m_atoms.empty()) return 0.0;
    const CmdXYZCoord c = GetMassCenter();
    double r = m_atoms[0].m_crd.DistanceWithPoint(c) + m_atoms[0].m_radius;
    for (const CmdPSF_Atom& a : m_atoms) {
        // The radius is added before comparing, so the farthest atom centre need not decide. An
        // atom at 5.0 with radius 1.0 reaches 6.0, while one at 4.5 with radius 2.0 reaches 6.5
        // and wins.
        const double d = a.m_crd.DistanceWithPoint(c) + a.m_radius;
        if (d > r) r = d;
    }
    return r;
}

double CmdPSF::GetDensity(double* volumeOut) const
{
    const double mt = GetTotalMass();
    double v;
    if (m_box.IsValid()) {
        v = m_box.GetVolume();
    } else {
        // Without a valid cell the volume is measured from a temporary group holding every atom,
        // so the result describes the molecules themselves and not a box around them.
        CmdPSF_AtomGroup all;
        all.SetAll(this);
        v = all.GetVolume(this, 0.5, 1.4);
    }
    // The volume is handed out before it is tested, so the caller can see the value that led to a
    // result of -1.
    if (volumeOut) *volumeOut = v;
    // Written as a negated comparison so that a NaN volume, for which every comparison is false,
    // is refused too.
    if (!(v >= 1e-10)) return -1.0;
    // For example, 18000 amu in 30000 cubic Angstrom gives 18000 / (30000 * 0.602214), about 0.996
    // g/cm^3.
    return mt / (v * AMUA3_PER_GCM3);
}

// ------------------------------------------------ emptying, thermostat groups

void CmdPSF::ClearAtomsAndTerms()
{
    // Terms name their atoms by index, so they are emptied together with the atoms; a term left
    // behind would point past the end of the list or at an unrelated atom read later.
    m_atoms.clear();
    TopologyChanged();
    m_bonds.clear();
    m_angls.clear();
    m_dihes.clear();
    m_imprs.clear();
    m_cmaps.clear();
    m_spareatoms.clear();
    m_patches.clear();
}

void CmdPSF::Clear()
{
    ClearAtomsAndTerms();
    m_cegroup.clear();
    m_csgroups.clear();
    m_imggroups.clear();
    m_restraints.clear();
    m_reactcoords.clear();
    ListsChanged();
}

// Each call appends an entry without comparing it with those present, so passing the same group
// twice leaves two thermostat groups on the same atoms.
void CmdPSF::AddNoseGroup(const CmdPSF_AtomGroup& group, double mass, double tref)
{
    CmdCouplingNose nose;
    nose.m_qmass = mass;
    nose.m_tref = tref;
    nose.m_group = group;
    m_nosegroups.push_back(nose);
}

