// The parts of ion placement that drive the MD engine: the electrostatic
// energy with the ion at a point, the new engine for the system with the
// ion, and the random method's placements and Monte-Carlo chain.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_ion.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdiontrial.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

namespace cmdion {

// Moves the ion in psf itself, copies the coordinates into the engine, refreshes the neighbour
// data and then evaluates the whole system. The ion is not moved back, on success or failure, so a
// caller that walks over several points must set the final place itself, as placeAtBestSite does
// after its ranking. *e is written only on success.
bool IonEnergyAt(CmdCore* core, CmdPSF* psf, const CmdPSF_AtomGroup& ion, const CmdXYZCoord* p, double* e)
{
    if (p) ion.Translateto(psf, *p);
    if (!core->UpdateCoord(psf, false)) return false;
    bool failed = false;
    core->DoHeuristicUpdate(g_mdcp, 0.0, true, true, true, &failed);
    if (failed) {
        CsysUtility::logpfs("** the neighbour lists cannot be built with the ion in place\n");
        return false;
    }
    if (!core->CheckImageReach(g_mdcp, 0, true)) return false;
    core->DoEnergy(g_mdcp, 0.0);
    if (core->EnergyFailed()) {
        CsysUtility::logpfs("** the energy with the ion in place cannot be computed\n");
        return false;
    }
    *e = core->GetEnergyEle(false);
    return true;
}

// Goes from setup through the coordinate check to the build. The engine stays in a unique_ptr, so
// each early return frees the half-made one, and g_core is left alone: the caller swaps it in only
// once the ion has its place.
std::unique_ptr<CmdCore> NewIonEngine()
{
    std::unique_ptr<CmdCore> core(new CmdCore);
    if (!core->InitSystem(g_psf, g_ffPara, g_mdcp)) {
        CsysUtility::logpfs("** failed to initialise MD core\n");
        return nullptr;
    }
    const int missing = g_psf->GetUnassignedCoordsCount(nullptr);
    if (missing > 0) {
        CsysUtility::logpfs("** there are %d atoms missing coordinates\n", missing);
        return nullptr;
    }
    if (!core->BuildMDSystem(g_psf, g_ffPara, g_mdcp)) {
        CsysUtility::logpfs("** failed to build MD core\n");
        return nullptr;
    }
    return core;
}

// Splits the atoms into ion and others and bins the others where they stand now. The object is
// valid only as long as those atoms stay put; the ion may move freely, since it is left out of the
// bins.
CmdIonContacts::CmdIonContacts(const CmdPSF* psf, const CmdPSF_AtomGroup& ion, double clearance)
    : m_r2(clearance * clearance)
{
    const int n = psf->GetAtomCount();
    std::vector<char> member((size_t)n, 0);
    for (int a : ion.m_atoms)
        if (a >= 0 && a < n) member[(size_t)a] = 1;
    for (int j = 0; j < n; j++)
        if (!member[(size_t)j]) m_others.push_back(j);
    m_x.resize(3 * (size_t)n);
    // Positions are stored for all atoms, the ion's included, so that the atom numbers in m_others
    // index m_x directly. The length passed to the grid is twice the clearance but at least 2: a
    // clearance of 4.5 gives 9, one of 0.8 gives 2.
    psf->CopyXYZ2Array(m_x.data());
    // the cells of the system's search
    m_cells.BuildSearchGrid((int)m_others.size(), m_others.data(), m_x.data(), std::max(2.0 * std::fabs(clearance), 2.0));
}

bool CmdIonContacts::Free(const CmdPSF* psf, const CmdPSF_AtomGroup& ion) const
{
    const CmdPSF_Atom* atoms = psf->GetAtoms();
    const CmdCrystalUnit& cell = psf->m_box;
    // Without a valid cell there are no images: ntrans is 0, T is never read, and the ion's atoms
    // are tested only where they stand.
    const int ntrans = cell.IsValid() ? cell.GetNumImgTrans() : 0;
    const double* T = cell.GetImgTransMat();
    // The visitor gets e, a position in m_others and not an atom number, hence the double lookup.
    // Squared distances are compared, strictly, so an atom exactly at the clearance is no contact.
    auto near = [&](const CmdXYZCoord& y) {
        const double q[3] = {y.x, y.y, y.z};
        return m_cells.VisitNear(q, [&](int e) {
            return atoms[(size_t)m_others[(size_t)e]].m_crd.sDistanceWithPoint(y) < m_r2;
        });
    };
    for (int a : ion.m_atoms) {
        const CmdXYZCoord& pa = atoms[(size_t)a].m_crd;
        if (near(pa)) return false;
        // Shifting the ion's atom by each image translation, three numbers per image in T, finds
        // contacts across the cell faces without copying the other atoms.
        for (int m = 0; m < ntrans; ++m)
            if (near(CmdXYZCoord(pa.x + T[3 * m], pa.y + T[3 * m + 1], pa.z + T[3 * m + 2]))) return false;
    }
    return true;
}

// Tries places until one is free and leaves the ion there. On failure the ion stays at the last
// place tried, so the caller has to put the old coordinates back.
bool RandomFreePlace(CmdPSF* psf, CmdPSF_AtomGroup* ion, double clearance, int maxTries, const CmdString& name,
                     const CmdIonContacts* contacts)
{
    const CmdCrystalUnit& cell = psf->m_box;
    for (int t = 0; t < maxTries; ++t) {
        // Three separate statements fix the order of the draws; as arguments of one call their
        // order would be unspecified, and the same random sequence could give different places.
        const double u1 = CsysUtility::GetRandInRange(0.0, 1.0);
        const double u2 = CsysUtility::GetRandInRange(0.0, 1.0);
        const double u3 = CsysUtility::GetRandInRange(0.0, 1.0);
        // The draws scale the cell lengths along x, y and z: lengths 60, 60, 80 with draws 0.5,
        // 0.25, 0.75 give (30, 15, 60). Image2Cell then brings the ion into the cell.
        ion->Translateto(psf, CmdXYZCoord(cell.GetA() * u1, cell.GetB() * u2, cell.GetC() * u3));
        psf->Image2Cell(ion);
        if (contacts ? contacts->Free(psf, *ion)
                     : psf->GetCloseContactsFor(&ion->m_atoms, clearance, true, nullptr, false) == 0)
            return true;
    }
    TellNoRoom(CmdString().format("no random place for ion %s lay %g A (the largest atom radius plus the ion's) "
                                  "from every atom in %d tries",
                                  name.c_str(), clearance, maxTries));
    return false;
}

namespace {

// the ion's positions, 3 per atom in the group's order
void ionPositions(const CmdPSF* psf, const CmdPSF_AtomGroup& ion, std::vector<double>* xyz)
{
    xyz->resize(3 * (size_t)ion.size());
    for (int k = 0; k < ion.size(); k++) {
        const CmdXYZCoord& c = psf->m_atoms[(size_t)ion[(unsigned)k]].m_crd;
        (*xyz)[3 * (size_t)k] = c.x;
        (*xyz)[3 * (size_t)k + 1] = c.y;
        (*xyz)[3 * (size_t)k + 2] = c.z;
    }
}

}  // namespace

// Runs trials until mctry of them are accepted, so the number tried can be far larger. Throughout,
// e is the energy of the last accepted place, and psf holds that place at the top of each pass.
// The engine's coordinates may lag behind psf at the end, which is why addionRandom calls
// UpdateCoord afterwards.
bool RandomMonteCarlo(CmdCore* core, CmdPSF* psf, CmdPSF_AtomGroup* ion, double clearance, int mctry,
                      const CmdString& name, bool whole, tion_chain_* chain)
{
    tion_chain_ mine;
    tion_chain_& c = chain ? *chain : mine;
    // A caller's record is reset first, so counts from an earlier chain do not add up with this
    // one.
    c = tion_chain_();
    // a whole evaluation first: it checks the lists and the cell's reach
    // and sets up the engine's Ewald grid
    double e = 0.0;
    if (!IonEnergyAt(core, psf, *ion, nullptr, &e)) return false;
    if (mctry < 1) return true;

    // A move changes only the ion's own pair terms and its reciprocal
    // energy: where those give what a whole evaluation gives, a trial costs
    // the ion's pairs instead of an evaluation of the system.
    std::unique_ptr<CmdIonTrialEnergy> own;
    std::vector<double> xyz;
    if (!whole) {
        const CmdString why = CmdIonTrialEnergy::Unsuited(*core, g_mdcp, ion->m_atoms);
        if (why.isEmpty()) {
            const int n = psf->GetAtomCount();
            std::vector<double> all(3 * (size_t)n);
            for (int j = 0; j < n; j++) {
                const CmdXYZCoord& p = psf->m_atoms[(size_t)j].m_crd;
                all[3 * (size_t)j] = p.x;
                all[3 * (size_t)j + 1] = p.y;
                all[3 * (size_t)j + 2] = p.z;
            }
            own.reset(new CmdIonTrialEnergy);
            ionPositions(psf, *ion, &xyz);
            // This overwrites the whole-system energy in e with the ion's own terms at the
            // starting place. Both sides of the later difference e1 - e must come from the same
            // method, or the first trial would be judged on a meaningless gap.
            if (!own->Setup(*core, g_mdcp, ion->m_atoms, all.data()) || !own->Energy(xyz.data(), &e)) {
                CsysUtility::logpfs("** the trial energy of ion %s cannot be computed\n", name.c_str());
                return false;
            }
            c.own = true;
        } else {
            CsysUtility::logpf(" Monte Carlo moves of ion %s by whole energy evaluations: %s\n", name.c_str(),
                               why.c_str());
        }
    }

    // the other atoms stay put: their contacts with the ion binned once
    const CmdIonContacts contacts(psf, *ion, clearance);
    std::vector<CmdXYZCoord> saved((size_t)ion->size());
    // a long chain says how far it is, and at its end how it ended
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Seconds since the start, not a clock time. A chain that ends before the first mark prints no
    // progress, and told then also suppresses the closing line.
    double next = kProgressSeconds;
    bool told = false;
    auto progress = [&] {
        CsysUtility::logpf(" addion: ion %s, %d of %d moves accepted, %ld tried, %.0f s\n", name.c_str(), c.accepted,
                           mctry, c.tried, seconds());
        told = true;
    };
    // a place far better than any other would reject every move for ever
    int rejectedInRow = 0;
    while (c.accepted < mctry) {
        if (rejectedInRow >= kMaxPlaceTries) {
            CsysUtility::logpf(" Monte Carlo moves of ion %s stopped after %d rejections in a row\n", name.c_str(),
                               rejectedInRow);
            break;
        }
        if (cmdutil::StopAsked()) {
            c.stopped = true;
            CsysUtility::errorp("<< addion stopped on a signal after %d of %d accepted moves of ion %s (%ld tried): "
                                "the ion stays at its last accepted place\n",
                                c.accepted, mctry, name.c_str(), c.tried);
            break;
        }
        if (seconds() >= next) {
            progress();
            // Counted from now rather than from the old mark, so one slow trial of 12 s yields a
            // single line and not a backlog.
            next = seconds() + kProgressSeconds;
        }
        // Must come before the placement, which overwrites the ion's coordinates in psf.
        for (int k = 0; k < ion->size(); k++) saved[(size_t)k] = psf->m_atoms[(size_t)(*ion)[(unsigned)k]].m_crd;
        if (!RandomFreePlace(psf, ion, clearance, kMaxPlaceTries, name, &contacts)) return false;
        ++c.tried;
        double e1 = 0.0;
        if (own) {
            ionPositions(psf, *ion, &xyz);
            if (!own->Energy(xyz.data(), &e1)) {
                CsysUtility::logpfs("** the trial energy of ion %s cannot be computed\n", name.c_str());
                return false;
            }
        } else if (!IonEnergyAt(core, psf, *ion, nullptr, &e1)) {
            return false;
        }
        const double de = e1 - e;
        // A downhill or equal move is taken without drawing a random number. An uphill one is
        // taken with probability exp(-kBeta300 * de): if that is 0.2, a draw of 0.15 accepts and
        // 0.3 rejects. An energy that is not a number fails both tests and counts as a rejection.
        if (de <= 0.0 || CsysUtility::GetRandInRange(0.0, 1.0) < std::exp(-mdconst::kBeta300 * de)) {
            e = e1;
            ++c.accepted;
            rejectedInRow = 0;
        } else {
            for (int k = 0; k < ion->size(); k++) psf->m_atoms[(size_t)(*ion)[(unsigned)k]].m_crd = saved[(size_t)k];
            // The coordinates were written straight into the atoms, so the system has to be told
            // that they changed.
            psf->CoordsChanged();
            ++rejectedInRow;
        }
    }
    if (told) progress();
    return true;
}

}  // namespace cmdion
