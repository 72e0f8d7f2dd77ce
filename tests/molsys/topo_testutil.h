// Helpers of the term-list, SHAKE, coordinate-building and contact tests: a
// small force field written entry by entry, atoms with names and types, and
// the real systems of the shared data with the topology files their PSFs
// need.
#ifndef TAVIR_TEST_MOLSYS_TOPO_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_TOPO_TESTUTIL_H

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "read_testutil.h"

namespace topotest {

// Adds one parameter entry from the words of a CHARMM parameter line.
template <class T> bool addEntry(std::vector<T>& list, const char* line)
{
    T e;
    if (!e.set(CmdString(line), CmdString())) return false;
    list.push_back(e);
    return true;
}

// Atom types with a van der Waals entry each, so that parameter
// assignment gets past the atoms.
inline void addTypes(CdaZuro* ff, const std::vector<const char*>& names)
{
    for (const char* n : names) {
        ff->AddParaType(n, 12.0, 0, 0, 0);
        addEntry(ff->m_vdws, (std::string(n) + " 0.0 -0.1 1.5").c_str());
    }
}

// An atom at (x, y, z) with a name, a type name and a mass (amu); segment
// "A", residue number resid, residue name resname.
inline int addAtom(CmdPSF* psf, const char* name, const char* type, double x, double y, double z,
                   int resid = 1, const char* resname = "RES", double mass = 12.0)
{
    CmdPSF_Atom a;
    a.m_crd = CmdXYZCoord(x, y, z);
    a.m_name = name;
    a.m_typename = type;
    a.m_resname = resname;
    a.m_segname = "A";
    a.m_resid = resid;
    a.m_mass = mass;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
    return a.m_index;
}

// An atom without coordinates.
inline int addUnset(CmdPSF* psf, const char* name, const char* type, int resid = 1, const char* resname = "RES")
{
    const int k = addAtom(psf, name, type, 0, 0, 0, resid, resname);
    psf->m_atoms[(size_t)k].ResetCoordinates();
    return k;
}

const double DEG = 57.29577951308232;  // degrees per radian

// Geometry written out here, apart from the vector class under test.
inline double dist(const CmdXYZCoord& a, const CmdXYZCoord& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
// angle a-b-c at b, degrees
inline double angle(const CmdXYZCoord& a, const CmdXYZCoord& b, const CmdXYZCoord& c)
{
    const double u[3] = {a.x - b.x, a.y - b.y, a.z - b.z}, v[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
    const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double cr[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::atan2(std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]), d) * DEG;
}
// dihedral a-b-c-d, degrees, IUPAC sign (atan2 form)
inline double dihedral(const CmdXYZCoord& a, const CmdXYZCoord& b, const CmdXYZCoord& c, const CmdXYZCoord& d)
{
    auto sub = [](const CmdXYZCoord& p, const CmdXYZCoord& q) { return CmdXYZCoord(p.x - q.x, p.y - q.y, p.z - q.z); };
    auto cross = [](const CmdXYZCoord& p, const CmdXYZCoord& q) {
        return CmdXYZCoord(p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x);
    };
    auto dot = [](const CmdXYZCoord& p, const CmdXYZCoord& q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
    const CmdXYZCoord b1 = sub(b, a), b2 = sub(c, b), b3 = sub(d, c);
    const CmdXYZCoord n1 = cross(b1, b2), n2 = cross(b2, b3);
    const double l2 = std::sqrt(dot(b2, b2));
    const double y = l2 * dot(b1, n2), x = dot(n1, n2);
    return std::atan2(y, x) * DEG;
}
// difference of two angles in degrees, folded into [0, 180]
inline double angleDiff(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// ------------------------------------------------------------- shared data

using tavirtest::sharedDataDir;

// A PSF of the shared data and the topology files whose MASS lines its
// type names or codes refer to (read in this order).
struct RealPsf {
    const char* dir;    // system folder
    const char* psf;    // relative to the folder
    std::vector<const char*> tops;  // relative to the shared data
    std::vector<const char*> extra; // types added by hand
};

inline bool loadRealPsf(const RealPsf& r, CdaZuro* ff, CmdPSF* psf)
{
    const std::string data = sharedDataDir();
    bool append = false;
    for (const char* t : r.tops) {
        ff->ReadTopsCharmm((data + "/" + t).c_str(), append);
        append = true;
    }
    for (const char* t : r.extra) readtest::addType(ff, t, CdaZuro_AtomType::DAZURO_NOCHARMMID, 1.008);
    return CmdPSF_Reader(*psf).LoadCharmmPSF((data + "/" + r.dir + "/" + r.psf).c_str(), ff);
}

// The PSFs of the shared data with the topology files their types need.
inline const char* const PROT36 = "aa20_vac/top_all36_prot.rtf";
inline const char* const WATER36 = "ala3_solv/from-stream/toppar_water_ions.rtf";
inline const char* const PROT22 = "ala_ala_ala/top_all22_prot.inp";

inline const std::vector<RealPsf>& realPsfSystems()
{
    static const std::vector<RealPsf> s = {
        {"aa20_vac", "step1_pdbreader.psf", {PROT36}, {}},
        {"adk", "adk.psf", {"adk/top_all27_prot_na.rtf"}, {}},
        {"ala2_vac", "step1_pdbreader.psf", {PROT36}, {}},
        {"ala3_solv", "ala3_solv.psf", {"ala3_solv/top_all36_prot.rtf", WATER36}, {}},
        {"ala_ala_ala", "ala_ala_ala.psf", {PROT22}, {}},
        {"chl1",
         "chl1.psf",
         {"chl1/par_all36_lipid.prm", "chl1/from-stream/toppar_all36_lipid_cholesterol.rtf"},
         {"HGA1", "HGA2"}},
        {"dhfr_jac_charmm22", "source/5dhfr_cube.psf", {"dhfr_jac_charmm22/source/top_all22_prot.inp"}, {}},
        {"ins_code_ext_psf", "1a2c_ins_code.psf", {"ins_code_ext_psf/top_all36_prot.rtf", WATER36}, {}},
        {"tip3p_box", "waterbox-3-site-tip3p.psf", {WATER36}, {}},
    };
    return s;
}


}  // namespace topotest

#endif
