// Helpers of the nonbonded tests: a small force field written entry by
// entry, synthetic molecules (chains with a ring) at random positions that
// keep atoms apart, the engine arrays the nonbonded code works on, and
// brute-force pair sums written out apart from the code under test.
#ifndef TAVIR_TEST_FORCE_NONBOND_TESTUTIL_H
#define TAVIR_TEST_FORCE_NONBOND_TESTUTIL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "force/mdimageatoms.h"
#include "force/mdnbmath.h"
#include "force/mdnonbond.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"

namespace nbtest {

template <class T> bool addEntry(std::vector<T>& list, const std::string& line)
{
    T e;
    if (!e.set(CmdString(line.c_str()), CmdString())) return false;
    list.push_back(e);
    return true;
}

// Types of the test force field: CA and CB share their regular LJ values
// (they merge), CA has 1-4 values, OX and NB have an NBFIX entry (OX-NB),
// HA is light.  Type index = position in this list.
inline void smallForceField(CdaZuro* ff, bool nbfix = true)
{
    const char* names[] = {"CA", "CB", "HA", "OX", "NB"};
    for (const char* n : names) ff->AddParaType(n, 12.0, 0, 0, 0);
    addEntry(ff->m_vdws, "CA 0.0 -0.110 2.000 0.0 -0.010 1.900");
    addEntry(ff->m_vdws, "CB 0.0 -0.110 2.000");
    addEntry(ff->m_vdws, "HA 0.0 -0.022 1.320");
    addEntry(ff->m_vdws, "OX 0.0 -0.120 1.700");
    addEntry(ff->m_vdws, "NB 0.0 -0.200 1.850");
    if (nbfix) addEntry(ff->m_vdwpairs, "OX NB -0.300 3.300");
    ff->CheckAndBuild_para();
}

// Adds an atom of force-field type `type` (index into smallForceField).
inline int addAtom(CmdPSF* psf, int type, double q, double x, double y, double z)
{
    CmdPSF_Atom a;
    a.m_crd = CmdXYZCoord(x, y, z);
    a.m_name = "X";
    a.m_typename = "X";
    a.m_resname = "RES";
    a.m_segname = "A";
    a.m_resid = 1;
    a.m_mass = 12.0;
    a.m_charge = q;
    a.m_itype = type;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
    return a.m_index;
}

// A deterministic generator of uniform numbers in [0, 1).
struct Lcg {
    uint64_t s;
    explicit Lcg(uint64_t seed) : s(seed * 2654435761ULL + 1) {}
    double operator()()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(s >> 11) / 9007199254740992.0;
    }
};

// n atoms in a box of edge L (centred at the origin), at least dmin apart
// (periodic distance when periodic), as chains of 6 atoms (bonds, angles,
// dihedrals along each chain) whose last five atoms also close a ring.
// Types cycle through the five types; charges come with the type (as in
// real systems, where the optimisation classes find many atoms alike), or,
// with mixedCharges, are drawn from [-0.6, 0.6].
inline void randomSystem(CmdPSF* psf, int n, double L, double dmin, bool periodic, uint64_t seed,
                         bool mixedCharges = false)
{
    const double qtype[5] = {-0.27, 0.18, 0.09, -0.51, 0.42};
    Lcg u(seed);
    std::vector<double> x;
    for (int k = 0; k < n; k++) {
        for (int tries = 0; tries < 10000; tries++) {
            const double p[3] = {L * (u() - 0.5), L * (u() - 0.5), L * (u() - 0.5)};
            bool ok = true;
            for (int j = 0; j < k && ok; j++) {
                double d2 = 0.0;
                for (int c = 0; c < 3; c++) {
                    double d = p[c] - x[(size_t)(3 * j + c)];
                    if (periodic) d -= L * std::round(d / L);
                    d2 += d * d;
                }
                ok = d2 >= dmin * dmin;
            }
            if (ok) {
                x.insert(x.end(), p, p + 3);
                break;
            }
        }
        if ((int)x.size() < 3 * (k + 1)) x.insert(x.end(), {L * (u() - 0.5), L * (u() - 0.5), L * (u() - 0.5)});
        const double q = mixedCharges ? 1.2 * (u() - 0.5) : qtype[k % 5];
        addAtom(psf, k % 5, q, x[(size_t)(3 * k)], x[(size_t)(3 * k + 1)], x[(size_t)(3 * k + 2)]);
    }
    for (int c = 0; c + 6 <= n; c += 6) {
        for (int k = c; k < c + 5; k++) psf->m_bonds.emplace_back(k, k + 1);
        psf->m_bonds.emplace_back(c + 1, c + 5);  // ring c+1 .. c+5
        for (int k = c; k < c + 4; k++) psf->m_angls.emplace_back(k, k + 1, k + 2);
        psf->m_angls.emplace_back(c + 2, c + 1, c + 5);
        psf->m_angls.emplace_back(c + 1, c + 5, c + 4);
        for (int k = c; k < c + 3; k++) psf->m_dihes.emplace_back(k, k + 1, k + 2, k + 3);
        psf->m_dihes.emplace_back(c, c + 1, c + 5, c + 4);
        psf->m_dihes.emplace_back(c + 5, c + 1, c + 2, c + 3);
    }
}

// The engine arrays of a system (internal order = topology order).
struct Arrays {
    std::vector<double> x, grad, gradimg, q;
    std::vector<int> fixed;
    tmdcore_nbatoms_ at;
    void From(const CmdPSF& psf, const CmdCrystalUnit* cell, const CmdCore_ImageAtoms* images)
    {
        const int n = psf.GetAtomCount();
        x.resize((size_t)(3 * n));
        q.resize((size_t)n);
        for (int k = 0; k < n; k++) {
            const CmdXYZCoord& p = psf.m_atoms[(size_t)k].m_crd;
            x[(size_t)(3 * k)] = p.x;
            x[(size_t)(3 * k + 1)] = p.y;
            x[(size_t)(3 * k + 2)] = p.z;
            q[(size_t)k] = psf.m_atoms[(size_t)k].m_charge;
        }
        fixed.assign((size_t)n, 0);
        Zero();
        at.natoms = n;
        at.first = 0;
        at.end = n;
        at.cell = cell;
        at.images = images;
        Point();
    }
    void Point()
    {
        at.x = x.data();
        at.grad = grad.data();
        at.gradimg = gradimg.data();
        at.charge = q.data();
        at.ifixed = fixed.data();
    }
    void Zero()
    {
        grad.assign(x.size(), 0.0);
        gradimg.assign(x.size(), 0.0);
        Point();
    }
};

// Image atoms as the engine builds them: a grid of width rlist/3 over all
// atoms, half of the translations.
inline void buildImages(CmdCore_ImageAtoms* img, const CmdCrystalUnit& cell, const std::vector<double>& x,
                        double rlist)
{
    CmdCore_CubicGrids g;
    g.SetGridWidth(rlist / 3, rlist / 3, rlist / 3);
    g.BuildGrids((int)x.size() / 3, x.data(), true);
    img->BuildImageAtoms(true, &cell, &g, x.data(), (int)x.size() / 3, nullptr, nullptr);
}

}  // namespace nbtest

#endif
