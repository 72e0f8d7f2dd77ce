// CmdPSF_Editor: built geometry mended and checked.
//
// A ring whose atoms were placed one after another (from internal
// coordinates that assume another backbone, or fitted atom by atom without
// any) may be left open.  RelaxAtoms moves chosen atoms to where the bonds
// and angles around them come nearest the force field's reference lengths
// and angles, the other atoms held: the least-squares energy
//   E = sum kb (b - b0)^2 + sum ktheta (theta - theta0)^2
// (kcal/mol, b in Angstrom, theta in radians) of the bond and angle terms
// that hold a moving atom, with a softer term for each overlap of a moving
// atom with an atom more than three bonds away, by steepest descent with
// an adaptive step.
// ReportBuiltBonds names the bonds of built atoms that stay far from b0.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/dazuro_records.h"
#include "molsys/mdbondgraph.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"

namespace {

// A built bond farther than this from its b0 is reported (Angstrom).
const double BAD_BOND = 0.3;
// The descent stops after this many steps, or when no atom feels more
// than FORCE_TOL (kcal/mol/A), or when the step falls below STEP_MIN (A).
const int RELAX_STEPS = 20000;
const double FORCE_TOL = 1e-4;
const double STEP_MIN = 1e-9;

struct RelaxBond {
    int i, j;
    double kb, b0;  // kcal/mol/A^2, A
};
struct RelaxAngle {
    int i, j, k;        // j the vertex
    double kt, theta0;  // kcal/mol/rad^2, rad
};
// two atoms that must not come nearer than rmin (A)
struct RelaxPair {
    int i, j;
    double rmin;
};
// the force constant of an overlap (kcal/mol/A^2): softer than a bond, so
// that the bonds and angles hold and the atoms give way
const double OVERLAP_K = 20.0;
// atoms this far from a moving one when the relaxation starts are never
// met by it (A)
const double OVERLAP_REACH = 8.0;

struct RelaxTerms {
    std::vector<RelaxBond> bonds;
    std::vector<RelaxAngle> angles;
    std::vector<RelaxPair> pairs;
};

// The energy of the terms at positions x (one per system atom) and, when
// g is given, its gradient (kcal/mol/A) added into g.
double relaxEnergy(const std::vector<CmdXYZCoord>& x, const RelaxTerms& terms, std::vector<CmdXYZCoord>* g)
{
    const std::vector<RelaxBond>& bonds = terms.bonds;
    const std::vector<RelaxAngle>& angles = terms.angles;
    double e = 0.0;
    for (const RelaxPair& p : terms.pairs) {
        const CmdXYZCoord d = x[(size_t)p.i] - x[(size_t)p.j];
        const double r = d.Length();
        if (!(r < p.rmin)) continue;
        const double dr = r - p.rmin;
        e += OVERLAP_K * dr * dr;
        if (!g || !(r > 1e-12)) continue;
        const double f = 2.0 * OVERLAP_K * dr / r;
        (*g)[(size_t)p.i] += CmdXYZCoord(f * d.x, f * d.y, f * d.z);
        (*g)[(size_t)p.j] -= CmdXYZCoord(f * d.x, f * d.y, f * d.z);
    }
    for (const RelaxBond& b : bonds) {
        const CmdXYZCoord d = x[(size_t)b.i] - x[(size_t)b.j];
        const double r = d.Length();
        const double dr = r - b.b0;
        e += b.kb * dr * dr;
        if (!g || !(r > 1e-12)) continue;
        const double f = 2.0 * b.kb * dr / r;
        (*g)[(size_t)b.i] += CmdXYZCoord(f * d.x, f * d.y, f * d.z);
        (*g)[(size_t)b.j] -= CmdXYZCoord(f * d.x, f * d.y, f * d.z);
    }
    for (const RelaxAngle& a : angles) {
        const CmdXYZCoord u = x[(size_t)a.i] - x[(size_t)a.j];
        const CmdXYZCoord v = x[(size_t)a.k] - x[(size_t)a.j];
        const double lu = u.Length(), lv = v.Length();
        if (!(lu > 1e-12) || !(lv > 1e-12)) continue;
        const double c = std::max(-1.0, std::min(1.0, u.Dot(v) / (lu * lv)));
        const double theta = std::acos(c);
        const double dt = theta - a.theta0;
        e += a.kt * dt * dt;
        if (!g) continue;
        // d theta / d cos = -1 / sin; held away from 0 at a straight angle
        const double s = std::max(std::sqrt(1.0 - c * c), 1e-6);
        const double f = -2.0 * a.kt * dt / s;
        // d cos / d u and d cos / d v
        const CmdXYZCoord du((v.x / lv - c * u.x / lu) / lu, (v.y / lv - c * u.y / lu) / lu,
                             (v.z / lv - c * u.z / lu) / lu);
        const CmdXYZCoord dv((u.x / lu - c * v.x / lv) / lv, (u.y / lu - c * v.y / lv) / lv,
                             (u.z / lu - c * v.z / lv) / lv);
        (*g)[(size_t)a.i] += CmdXYZCoord(f * du.x, f * du.y, f * du.z);
        (*g)[(size_t)a.k] += CmdXYZCoord(f * dv.x, f * dv.y, f * dv.z);
        (*g)[(size_t)a.j] -= CmdXYZCoord(f * (du.x + dv.x), f * (du.y + dv.y), f * (du.z + dv.z));
    }
    return e;
}

}  // namespace

double CmdPSF_Editor::ContactRadius(const CmdPSF_Atom& a)
{
    if (a.IsHydrogen()) return 1.1;
    const double m = a.m_mass;
    if (m > 13.5 && m < 14.5) return 1.55;  // N
    if (m > 15.5 && m < 16.5) return 1.52;  // O
    if (m > 30.5 && m < 33.0) return 1.8;   // P, S
    return 1.7;
}

void CmdPSF_Editor::RelaxAtoms(const std::vector<int>& atoms, const CdaZuro* ff)
{
    const int n = m_psf.GetAtomCount();
    if (!ff || atoms.empty()) return;
    std::vector<char> moves((size_t)n, 0);
    for (int a : atoms)
        if (a >= 0 && a < n && m_psf.m_atoms[(size_t)a].IsCrdInitiated()) moves[(size_t)a] = 1;
    auto placed = [&](int k) { return k >= 0 && k < n && m_psf.m_atoms[(size_t)k].IsCrdInitiated(); };

    RelaxTerms terms;
    std::vector<RelaxBond>& bonds = terms.bonds;
    std::vector<RelaxAngle>& angles = terms.angles;
    const CmdBondGraph bonded(m_psf);
    for (const CmdPSF_Bond& b : m_psf.m_bonds) {
        if (!placed(b.m_i) || !placed(b.m_j) || !(moves[(size_t)b.m_i] || moves[(size_t)b.m_j])) continue;
        if (b.m_itype < 0 || b.m_itype >= (int)ff->m_bonds.size()) continue;
        const CdaZuro_Bond& p = ff->m_bonds[(size_t)b.m_itype];
        if (p.m_k > 0.0) bonds.push_back(RelaxBond{b.m_i, b.m_j, p.m_k, p.m_b0});
    }
    for (const CmdPSF_Angl& t : m_psf.m_angls) {
        if (!placed(t.m_i) || !placed(t.m_j) || !placed(t.m_k)) continue;
        if (!(moves[(size_t)t.m_i] || moves[(size_t)t.m_j] || moves[(size_t)t.m_k])) continue;
        if (t.m_itype < 0 || t.m_itype >= (int)ff->m_angls.size()) continue;
        const CdaZuro_Angl& p = ff->m_angls[(size_t)t.m_itype];
        if (p.m_k > 0.0) angles.push_back(RelaxAngle{t.m_i, t.m_j, t.m_k, p.m_k, p.m_theta0 * mdconst::kRadPerDeg});
    }
    if (bonds.empty() && angles.empty()) return;
    // the placed atoms more than three bonds from a moving atom and near
    // it, each pair once
    std::vector<int> mark((size_t)n, -1);
    for (int a = 0; a < n; ++a) {
        if (!moves[(size_t)a]) continue;
        std::vector<int> front{a};
        mark[(size_t)a] = a;
        for (int step = 0; step < 3; ++step) {
            std::vector<int> next;
            for (int f : front)
                for (int p : bonded.NeighboursOf(f))
                    if (mark[(size_t)p] != a) {
                        mark[(size_t)p] = a;
                        next.push_back(p);
                    }
            front.swap(next);
        }
        const CmdPSF_Atom& x = m_psf.m_atoms[(size_t)a];
        for (int b = 0; b < n; ++b) {
            if (mark[(size_t)b] == a || !placed(b) || (moves[(size_t)b] && b < a)) continue;
            const CmdPSF_Atom& y = m_psf.m_atoms[(size_t)b];
            if (!(x.m_crd.DistanceWithPoint(y.m_crd) < OVERLAP_REACH)) continue;
            terms.pairs.push_back(RelaxPair{a, b, CONTACT_SCALE * (ContactRadius(x) + ContactRadius(y))});
        }
    }

    std::vector<CmdXYZCoord> x((size_t)n);
    for (int k = 0; k < n; ++k) x[(size_t)k] = m_psf.m_atoms[(size_t)k].m_crd;
    std::vector<CmdXYZCoord> g((size_t)n), trial;
    double step = 0.01;  // A, for the atom that feels the largest force
    double e = relaxEnergy(x, terms, nullptr);
    for (int it = 0; it < RELAX_STEPS && step > STEP_MIN; ++it) {
        std::fill(g.begin(), g.end(), CmdXYZCoord(0, 0, 0));
        relaxEnergy(x, terms, &g);
        double gmax = 0.0;
        for (int k = 0; k < n; ++k)
            if (moves[(size_t)k]) gmax = std::max(gmax, g[(size_t)k].Length());
        if (!(gmax > FORCE_TOL)) break;
        trial = x;
        for (int k = 0; k < n; ++k)
            if (moves[(size_t)k]) {
                const double f = step / gmax;
                trial[(size_t)k] -= CmdXYZCoord(f * g[(size_t)k].x, f * g[(size_t)k].y, f * g[(size_t)k].z);
            }
        const double et = relaxEnergy(trial, terms, nullptr);
        if (et < e) {
            x.swap(trial);
            e = et;
            step *= 1.2;
        } else {
            step *= 0.5;
        }
    }
    for (int k = 0; k < n; ++k)
        if (moves[(size_t)k]) m_psf.m_atoms[(size_t)k].m_crd = x[(size_t)k];
}

int CmdPSF_Editor::ReportBuiltBonds(const std::vector<char>& built, const CdaZuro* ff)
{
    const int n = m_psf.GetAtomCount();
    if (!ff || (int)built.size() != n) return 0;
    int count = 0;
    for (const CmdPSF_Bond& b : m_psf.m_bonds) {
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n) continue;
        if (!built[(size_t)b.m_i] && !built[(size_t)b.m_j]) continue;
        const CmdPSF_Atom& ai = m_psf.m_atoms[(size_t)b.m_i];
        const CmdPSF_Atom& aj = m_psf.m_atoms[(size_t)b.m_j];
        if (!ai.IsCrdInitiated() || !aj.IsCrdInitiated()) continue;
        if (b.m_itype < 0 || b.m_itype >= (int)ff->m_bonds.size()) continue;
        const double b0 = ff->m_bonds[(size_t)b.m_itype].m_b0;
        const double r = ai.m_crd.DistanceWithPoint(aj.m_crd);
        if (std::fabs(r - b0) <= BAD_BOND) continue;
        ++count;
        CsysUtility::logpfs("* built bond %s %s %s %s -- %s %s %s %s is %.3f A long, its length is %g A: the "
                            "atoms placed around it leave it no nearer place; check their coordinates, or "
                            "minimize\n",
                            ai.m_segname.c_str(), ai.GetResidText().c_str(), ai.m_resname.c_str(), ai.m_name.c_str(),
                            aj.m_segname.c_str(), aj.GetResidText().c_str(), aj.m_resname.c_str(), aj.m_name.c_str(),
                            r, b0);
    }
    return count;
}
