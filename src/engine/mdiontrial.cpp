// CmdIonTrialEnergy: the electrostatic energy of a few moving atoms by their
// own terms (see the header).
#include "engine/mdiontrial.h"

#include <cmath>

#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdeneterms.h"
#include "force/mdnonbond.h"
#include "force/mdpme.h"

// Prices trial positions of a few moving atoms against surroundings that are prepared once. Setup
// splits the engine's atoms into the moving charges and the other charged atoms and, when the
// reciprocal sum is on, evaluates the others on a grid of its own. Energy then takes the moving
// atoms in turn, with CollectPairs refilling the shared scratch arrays for each, and adds the
// reciprocal part. Setup must have returned true before Energy is called, and must run again when
// the charges, cell, settings or other atoms' positions change.
CmdIonTrialEnergy::CmdIonTrialEnergy() : m_para(new tmdcore_nbpara_) {}

CmdIonTrialEnergy::~CmdIonTrialEnergy() = default;

namespace {

// The engine's pair form as its evaluation chooses it (CmdCore::NonbondedTerms).
bool pairTables(const CmdCtrlPara& cp)
{
    // An nbsoft of 0.001 or more turns the tables off even when btablook is set.
    return cp.btablook && (cp.itypeele == 0 || cp.itypeele == 1) && cp.nbsoft < 0.001;
}

// The reciprocal sum takes part in the evaluation.
bool reciprocal(const CmdCore& core, const CmdCtrlPara& cp)
{
    return cp.itypeele == 0 && core.m_cell.IsValid() && !cp.beneskip[ENESKIP_PME];
}

}  // namespace

CmdString CmdIonTrialEnergy::Unsuited(const CmdCore& core, const CmdCtrlPara& cp, const std::vector<int>& atoms)
{
    const int n = core.GetAtomCount();
    for (int a : atoms) {
        if (a < 0 || a >= n) return "an atom of the ion is not in the engine";
        // The range test above must come first, since a indexes m_listsO2N here.
        if (core.HasAtomFixed() && core.m_ifixed[(size_t)core.m_listsO2N[(size_t)a]] == 1)
            return "the ion has fixed atoms, whose pairs the lists leave out";
    }
    // the lists' image pairs are what the minimum image gives only with them
    if (cp.beneskip[ENESKIP_NBIMG]) return "the image pairs are left out of the energy";
    if (!core.m_cell.IsValid()) return "there is no periodic cell";
    if (reciprocal(core, cp) && core.m_pme.m_nfftx_plan < 1) return "the Ewald grid is not set up";
    return CmdString();
}

bool CmdIonTrialEnergy::Setup(CmdCore& core, const CmdCtrlPara& cp, const std::vector<int>& atoms,
                              const double* xyz)
{
    const int n = core.GetAtomCount();
    m_nb = &core.m_nonbondterms;
    *m_para = CmdCore::NbPara(cp);
    m_tables = pairTables(cp);
    // with the classes' tables the pairs' electrostatics go into the
    // nonbonded total, which the electrostatic energy does not count
    m_pairs = !cp.beneskip[ENESKIP_NB] && !(m_tables && cp.bnbopt);
    m_classes = false;
    m_cut2 = cp.nbcutoff * cp.nbcutoff;
    m_cell = core.m_cell;
    m_rect = m_cell.IsRectangularBox();

    std::vector<char> moving((size_t)n, 0);
    for (int a : atoms) moving[(size_t)a] = 1;
    std::vector<double> q((size_t)n);
    // m_listsO2N leads from a topology index to the engine's own, so q is in topology order, like
    // xyz.
    for (int j = 0; j < n; j++) q[(size_t)j] = core.m_charge[(size_t)core.m_listsO2N[(size_t)j]];
    m_qmove.clear();
    // Taken before the loop below sets these charges to zero in q.
    for (int a : atoms) m_qmove.push_back(q[(size_t)a]);
    m_x.clear();
    m_q.clear();
    double others = 0.0;
    for (int j = 0; j < n; j++) {
        if (moving[(size_t)j]) {
            // A moving atom stays in q with charge 0: the grid evaluation still sees n atoms, but
            // the potential it leaves is that of the others alone.
            q[(size_t)j] = 0.0;
            continue;
        }
        others += q[(size_t)j];
        // A zero charge adds nothing to a pair sum, so leaving the atom out just shortens the loop
        // of CollectPairs.
        if (q[(size_t)j] == 0.0) continue;
        for (int d = 0; d < 3; d++) m_x.push_back(xyz[3 * (size_t)j + d]);
        m_q.push_back(q[(size_t)j]);
    }

    // Energy takes a null m_pme to mean no reciprocal part, so a repeated Setup has to drop the
    // old grid before the early return.
    m_pme.reset();
    m_response.clear();
    if (!reciprocal(core, cp)) return true;
    // the engine's grid, held whole here on every process
    const CmdCore_PME& grid = core.m_pme;
    m_pme.reset(new CmdCore_PME);
    if (!m_pme->Setup(grid.m_nfftx, grid.m_nffty, grid.m_nfftz, cp.kapa, cp.bsorder, n, true, &m_cell) ||
        !m_pme->GridResponse(m_cell, &m_response))
        return false;
    // the engine's evaluations have told of the net charge already
    m_pme->m_bchargenoted = true;
    // The gradient is an output that nobody reads; the call is made for the potential it leaves in
    // m_pme, which InsertedEnergy uses.
    std::vector<double> grad(3 * (size_t)n, 0.0);
    return m_pme->do_pme_arrays(xyz, q.data(), n, m_cell, others, cp.eps, grad.data(), nullptr, 0, n);
}

void CmdIonTrialEnergy::CollectPairs(const double* p)
{
    m_r2.clear();
    m_qj.clear();
    const size_t n = m_q.size();
    if (m_rect) {
        const double L[3] = {m_cell.GetA(), m_cell.GetB(), m_cell.GetC()};
        for (size_t j = 0; j < n; j++) {
            double r2 = 0.0;
            for (int d = 0; d < 3; d++) {
                double x = p[d] - m_x[3 * j + d];
                // Shifts by whole box lengths to the nearest image: with L = 30, x = 17 gives
                // nearbyint(0.567) = 1 and x = -13. Each atom therefore enters at most once.
                x -= L[d] * std::nearbyint(x / L[d]);
                r2 += x * x;
            }
            if (r2 <= m_cut2) {
                m_r2.push_back(r2);
                m_qj.push_back(m_q[j]);
            }
        }
        return;
    }
    // any other cell: the difference into the cell around 0 in fractional
    // coordinates, then it and its neighbouring images
    for (size_t j = 0; j < n; j++) {
        const double d0[3] = {p[0] - m_x[3 * j], p[1] - m_x[3 * j + 1], p[2] - m_x[3 * j + 2]};
        double s[3], d[3];
        m_cell.O2F(d0, s);
        for (double& v : s) v -= std::nearbyint(v);
        m_cell.F2O(s, d);
        // In a skewed cell the rounded fractional difference need not be the shortest one, so all
        // 27 shifts from -1 to 1 are tried. One atom can enter several times, once for each image
        // within the cutoff.
        for (int i = -1; i <= 1; i++)
            for (int k = -1; k <= 1; k++)
                for (int l = -1; l <= 1; l++) {
                    const int t[3] = {i, k, l};
                    double T[3];
                    m_cell.F2O(t, T);
                    const double e[3] = {d[0] + T[0], d[1] + T[1], d[2] + T[2]};
                    const double r2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                    if (r2 <= m_cut2) {
                        m_r2.push_back(r2);
                        m_qj.push_back(m_q[j]);
                    }
                }
    }
}

bool CmdIonTrialEnergy::Energy(const double* xyz, double* e)
{
    *e = 0.0;
    // Summed apart from *e, which stays 0 when a part fails.
    double sum = 0.0;
    const int n = (int)m_qmove.size();
    // Pairs among the moving atoms are not counted: m_x holds the other atoms alone, and such
    // pairs stay constant while the atoms move as a body.
    for (int a = 0; a < n && m_pairs; a++) {
        if (m_qmove[(size_t)a] == 0.0) continue;
        CollectPairs(xyz + 3 * a);
        double ea = 0.0;
        if (!m_nb->ElecPairSum(*m_para, m_tables, m_classes, m_qmove[(size_t)a], (int)m_r2.size(), m_qj.data(),
                               m_r2.data(), &ea))
            return false;
        sum += ea;
    }
    if (m_pme) {
        double er = 0.0;
        if (!m_pme->InsertedEnergy(n, xyz, m_qmove.data(), m_response, &er)) return false;
        sum += er;
    }
    *e = sum;
    return true;
}
