// CmdPSF_Editor: built branches turned out of the way of their surroundings.
//
// The internal coordinates of a template give every side chain one set of
// torsions.  Rebuilt in a packed protein (a residue mutated, a side chain
// missing from the file), a branch may then lie across its neighbours.
// Where a branch that this build placed lies nearer to other atoms than
// they touch, its torsions are turned, bond by bond, through the staggered
// angles (thirds of a turn about a bond between two tetrahedral atoms,
// half turns where one end is planar), and the branch takes the turns that
// leave the fewest such contacts, the nearest of them farthest away.
//
// Lengths in Angstrom, angles in radians.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/mdconstants.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "numeric/mdcubicgrids.h"

namespace {

// Two atoms nearer than CONTACT_SCALE times the sum of their radii touch
// (a hydrogen bonded to N, O or S counts as small, so that a hydrogen bond
// is no contact).
const double CONTACT_SCALE = CmdPSF_Editor::CONTACT_SCALE;
// More turn combinations than this in one residue are searched bond by bond.
const long MAX_COMBINATIONS = 4096;
// Atoms this many bonds apart or fewer are held by the bonded terms.
const int BONDED_REACH = 3;

// N, O and S by their masses (amu): the atoms a hydrogen bond reaches
bool acceptorMass(double m) { return (m > 13.5 && m < 16.5) || (m > 31.5 && m < 33.0); }

// the radius of a hydrogen on N, O or S facing one of those
const double DONOR_H_RADIUS = 0.6;

// One bond to turn: the atoms beyond its second atom, which move.
struct Rotor {
    int x = -1, y = -1;
    std::vector<int> moving;
    int turns = 1;  // staggered positions: 3 or 2
};

// The contacts of one placement: their number and the nearest of them, as
// a fraction of the distance at which its two atoms touch.  Better: the
// nearest contact farther away, then fewer contacts.
struct Score {
    int count = 0;
    double nearest = 1e30;
    bool better(const Score& o) const
    {
        if (std::fabs(nearest - o.nearest) > 1e-9) return nearest > o.nearest;
        return count < o.count;
    }
};

// The turning of the built branches of one system, residue by residue.
class BranchTurner
{
public:
    BranchTurner(CmdPSF& psf, const std::vector<int>& built)
        : m_psf(psf), m_n(psf.GetAtomCount()), m_built((size_t)m_n, 0), m_bonded((size_t)m_n),
          m_inRes((size_t)m_n, 0), m_isMoving((size_t)m_n, 0), m_isShifted((size_t)m_n, 0)
    {
        for (int a : built)
            if (a >= 0 && a < m_n) m_built[(size_t)a] = 1;
        for (const CmdPSF_Bond& b : psf.m_bonds) {
            if (b.m_i < 0 || b.m_j < 0 || b.m_i >= m_n || b.m_j >= m_n || b.m_i == b.m_j) continue;
            m_bonded[(size_t)b.m_i].push_back(b.m_j);
            m_bonded[(size_t)b.m_j].push_back(b.m_i);
        }
        m_radius.resize((size_t)m_n);
        m_acceptor.resize((size_t)m_n);
        m_donorH.resize((size_t)m_n);
        double largest = 0.0;
        for (int a = 0; a < m_n; ++a) {
            const CmdPSF_Atom& x = psf.m_atoms[(size_t)a];
            m_acceptor[(size_t)a] = !x.IsHydrogen() && acceptorMass(x.m_mass);
            m_radius[(size_t)a] = CmdPSF_Editor::ContactRadius(x);
            largest = std::max(largest, m_radius[(size_t)a]);
        }
        for (int a = 0; a < m_n; ++a)
            for (int p : m_bonded[(size_t)a])
                m_donorH[(size_t)a] = m_donorH[(size_t)a] || (psf.m_atoms[(size_t)a].IsHydrogen() && m_acceptor[(size_t)p]);
        m_reach = 2.0 * CONTACT_SCALE * largest;
    }

    // the residues of the built atoms (segment, number, insertion code), in
    // the order of their first built atom, each with all of its atoms
    std::vector<std::vector<int>> Residues(const std::vector<int>& built) const
    {
        auto keyOf = [&](int a) {
            const CmdPSF_Atom& x = m_psf.m_atoms[(size_t)a];
            return std::string(x.m_segname.c_str()) + "|" + std::to_string(x.m_resid) + "|" +
                   std::string(1, x.m_icode);
        };
        std::map<std::string, size_t> order;
        for (int a : built)
            if (a >= 0 && a < m_n && placed(a)) order.emplace(keyOf(a), order.size());
        std::vector<std::vector<int>> out(order.size());
        for (int a = 0; a < m_n && !order.empty(); ++a) {
            const auto r = order.find(keyOf(a));
            if (r != order.end()) out[r->second].push_back(a);
        }
        return out;
    }

    // true when the residue's branches were turned; *any: it has branches
    // this build placed
    bool Turn(const std::vector<int>& res, bool* any)
    {
        for (int a : res) m_inRes[(size_t)a] = 1;
        const bool turned = turn(res, any);
        for (int a : res) m_inRes[(size_t)a] = 0;
        return turned;
    }

private:
    // the radius of atom a as it faces atom b
    double radius(int a, int b) const
    {
        return m_donorH[(size_t)a] && m_acceptor[(size_t)b] ? DONOR_H_RADIUS : m_radius[(size_t)a];
    }
    bool placed(int a) const { return m_psf.m_atoms[(size_t)a].IsCrdInitiated(); }
    bool hydrogen(int a) const { return m_psf.m_atoms[(size_t)a].IsHydrogen(); }

    // The far side of bond x-y from x: every atom reached from y without
    // x.  Empty when it closes a ring, leaves the residue, or holds an atom
    // this build did not place.
    std::vector<int> farSide(int x, int y) const
    {
        std::vector<int> side, front(1, y);
        while (!front.empty()) {
            std::vector<int> next;
            for (int f : front)
                for (int p : m_bonded[(size_t)f]) {
                    if (p == y || (p == x && f == y)) continue;
                    if (p == x || !m_inRes[(size_t)p] || !m_built[(size_t)p] || !placed(p))
                        return std::vector<int>();
                    if (std::find(side.begin(), side.end(), p) != side.end()) continue;
                    side.push_back(p);
                    next.push_back(p);
                }
            front.swap(next);
        }
        return side;
    }

    // the bonds between two heavy atoms of the residue whose far side holds
    // a heavy atom or a lone hydrogen (a hydroxyl: a methyl turned by a
    // third is itself), each bond once, on its smaller side; inner first
    std::vector<Rotor> rotors(const std::vector<int>& res) const
    {
        std::vector<Rotor> out;
        for (int x : res) {
            if (hydrogen(x) || !placed(x)) continue;
            for (int y : m_bonded[(size_t)x]) {
                if (!m_inRes[(size_t)y] || hydrogen(y) || !placed(y)) continue;
                Rotor r;
                r.x = x;
                r.y = y;
                r.moving = farSide(x, y);
                if (r.moving.empty()) continue;
                int heavy = 0;
                for (int m : r.moving) heavy += !hydrogen(m);
                if (heavy == 0 && r.moving.size() != 1) continue;
                const size_t nx = m_bonded[(size_t)x].size(), ny = m_bonded[(size_t)y].size();
                r.turns = (nx == 3 || ny == 3) ? 2 : 3;
                bool twin = false;
                for (Rotor& o : out)
                    if (o.x == y && o.y == x) {
                        twin = true;
                        if (r.moving.size() < o.moving.size()) o = r;
                    }
                if (!twin) out.push_back(r);
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Rotor& a, const Rotor& b) { return a.moving.size() > b.moving.size(); });
        return out;
    }

    // the atoms within BONDED_REACH bonds of a, sorted
    std::vector<int> nearInBonds(int a) const
    {
        std::vector<int> out(1, a), front(1, a);
        for (int step = 0; step < BONDED_REACH; ++step) {
            std::vector<int> next;
            for (int f : front)
                for (int p : m_bonded[(size_t)f])
                    if (std::find(out.begin(), out.end(), p) == out.end()) {
                        out.push_back(p);
                        next.push_back(p);
                    }
            front.swap(next);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void makeGrid()
    {
        if (m_gridMade) return;
        m_xyz.resize((size_t)(3 * m_n));
        m_psf.CopyXYZ2Array(m_xyz.data());
        for (int a = 0; a < m_n; ++a)
            if (placed(a)) m_all.push_back(a);
        m_cells.BuildSearchGrid((int)m_all.size(), m_all.data(), m_xyz.data(), m_reach);
        m_gridMade = true;
    }

    bool turn(const std::vector<int>& res, bool* any);

    CmdPSF& m_psf;
    int m_n;
    std::vector<char> m_built;
    std::vector<std::vector<int>> m_bonded;
    std::vector<double> m_radius;
    std::vector<char> m_acceptor, m_donorH;
    double m_reach = 0.0;
    std::vector<char> m_inRes, m_isMoving, m_isShifted;
    // atoms turned after the grid was made: looked at one by one
    std::vector<int> m_shifted;
    std::vector<double> m_xyz;
    std::vector<int> m_all;
    CmdCore_CubicGrids m_cells;
    bool m_gridMade = false;
};

bool BranchTurner::turn(const std::vector<int>& res, bool* any)
{
    const std::vector<Rotor> rot = rotors(res);
    *any = !rot.empty();
    if (rot.empty()) return false;
    std::vector<int> moving;
    for (const Rotor& r : rot)
        for (int m : r.moving)
            if (std::find(moving.begin(), moving.end(), m) == moving.end()) moving.push_back(m);
    std::vector<std::vector<int>> near(moving.size());
    for (size_t k = 0; k < moving.size(); ++k) near[k] = nearInBonds(moving[k]);
    makeGrid();
    for (int m : moving) m_isMoving[(size_t)m] = 1;

    // the moving atoms' positions, in the order of `moving`
    using Places = std::vector<CmdXYZCoord>;
    Places base;
    for (int m : moving) base.push_back(m_psf.m_atoms[(size_t)m].m_crd);
    auto slot = [&](int a) { return (size_t)(std::find(moving.begin(), moving.end(), a) - moving.begin()); };

    // contacts of the moving atoms at the places pos
    auto score = [&](const Places& pos) {
        Score s;
        for (size_t k = 0; k < moving.size(); ++k) {
            const int a = moving[k];
            const CmdXYZCoord& pa = pos[k];
            auto touch = [&](int b, const CmdXYZCoord& pb) {
                if (std::binary_search(near[k].begin(), near[k].end(), b)) return;
                const double lim = CONTACT_SCALE * (radius(a, b) + radius(b, a));
                const double d2 = pa.sDistanceWithPoint(pb);
                if (d2 >= lim * lim) return;
                s.count++;
                s.nearest = std::min(s.nearest, std::sqrt(d2) / lim);
            };
            const double q[3] = {pa.x, pa.y, pa.z};
            m_cells.VisitNear(q, [&](int e) {
                const int b = m_all[(size_t)e];
                if (!m_isMoving[(size_t)b] && !m_isShifted[(size_t)b]) touch(b, m_psf.m_atoms[(size_t)b].m_crd);
                return false;
            });
            for (int b : m_shifted)
                if (!m_isMoving[(size_t)b]) touch(b, m_psf.m_atoms[(size_t)b].m_crd);
            // the moving atoms among themselves, each pair once
            for (size_t j = k + 1; j < moving.size(); ++j) touch(moving[j], pos[j]);
        }
        return s;
    };
    // the places of one combination of turns (turn[i] thirds or halves)
    auto turnedBy = [&](const std::vector<int>& turn) {
        Places pos = base;
        for (size_t i = 0; i < rot.size(); ++i) {
            if (turn[i] == 0) continue;
            const Rotor& r = rot[i];
            auto at = [&](int a) {
                const size_t k = slot(a);
                return k < moving.size() ? pos[k] : m_psf.m_atoms[(size_t)a].m_crd;
            };
            const CmdXYZCoord px = at(r.x), py = at(r.y);
            const double angle = turn[i] * mdconst::kTwoPi / r.turns;
            for (int m : r.moving) {
                CmdXYZCoord axis = py - px;
                pos[slot(m)].RotateAtAxis_InRad(py, axis, angle);
            }
        }
        return pos;
    };

    std::vector<int> turn(rot.size(), 0), best = turn;
    Score bestScore = score(base);
    if (bestScore.count > 0) {
        long combinations = 1;
        for (const Rotor& r : rot) combinations = std::min(combinations * r.turns, MAX_COMBINATIONS + 1);
        if (combinations <= MAX_COMBINATIONS) {
            // every combination, the first (as built) winning ties
            for (long c = 1; c < combinations; ++c) {
                long rest = c;
                for (size_t i = 0; i < rot.size(); ++i) {
                    turn[i] = (int)(rest % rot[i].turns);
                    rest /= rot[i].turns;
                }
                const Score s = score(turnedBy(turn));
                if (s.better(bestScore)) {
                    bestScore = s;
                    best = turn;
                }
            }
        } else {
            // bond by bond, inner first, twice over
            for (int sweep = 0; sweep < 2; ++sweep)
                for (size_t i = 0; i < rot.size(); ++i) {
                    turn = best;
                    for (int t = 1; t < rot[i].turns; ++t) {
                        turn[i] = (best[i] + t) % rot[i].turns;
                        const Score s = score(turnedBy(turn));
                        if (s.better(bestScore)) {
                            bestScore = s;
                            best = turn;
                        }
                    }
                }
        }
    }
    for (int m : moving) m_isMoving[(size_t)m] = 0;
    if (std::all_of(best.begin(), best.end(), [](int t) { return t == 0; })) return false;
    const Places pos = turnedBy(best);
    for (size_t k = 0; k < moving.size(); ++k) {
        m_psf.m_atoms[(size_t)moving[k]].m_crd = pos[k];
        if (!m_isShifted[(size_t)moving[k]]) m_shifted.push_back(moving[k]);
        m_isShifted[(size_t)moving[k]] = 1;
    }
    return true;
}

}  // namespace

int CmdPSF_Editor::turnBuiltBranches_(const std::vector<int>& built, int* branched)
{
    BranchTurner turner(m_psf, built);
    int turned = 0;
    *branched = 0;
    for (const std::vector<int>& res : turner.Residues(built)) {
        bool any = false;
        turned += turner.Turn(res, &any);
        *branched += any;
    }
    return turned;
}
