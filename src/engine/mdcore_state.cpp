// State (restart) files of the engine.
//
// The state block, in the writer's byte order without padding (n atoms;
// per-atom arrays in topology order):
//     char[8] "TAVIRRST"; f64 2.0 (machine stamp); i32 n;
//     f64 current step (the step a continued run starts with); f64 start step;
//     i32 cell type; 6 x f64 a, b, c (A), alpha, beta, gamma (degrees);
//     6 x i32 flags: velocities, charges, weights present, division
//         present (below), the integrator whose velocities the block holds
//         (1 + its code: 1 leap-frog, 2 Verlet, 3 velocity Verlet; 0 in
//         files of earlier versions, which carry no record), list
//         reference present (below);
//     3n x f64 coordinates (A);
//     velocities only: i32 velocities-initiated flag, 3n x f64 velocities
//         (A per AKMA time: the half-step velocities of leap-frog once its
//         first step is done, else the on-step ones);
//     charges only: n x f64; weights only: n x f64;
//     random generator: i32 seed, i32 stream count (100), 4 x i32 per stream;
//     coupling: 9 x f64 (thermostat position, velocity, force; piston velocities);
//     i32 G, G x (4 x f64) Nose-Hoover group states;
//     i32 C, C reaction-coordinate state records;
//     the fourth flag 1 only: the division of a parallel run
//         (CmdDivisionState, mddivisionstate.h);
//     the sixth flag 1 only: the positions and cell of the last update of
//         the neighbour lists (CmdListReference, mdlistreference.h), in a
//         state written whole (with velocities) while the lists stand.
// A reader of the older layout (fourth flag 0) divides the atoms afresh; a
// state without the list reference renews the lists at its first step.
// A block without the integrator record loads into any engine, as before.
// A file of the other byte order is read with every number reversed.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"

namespace {

const char kRstMagic[8] = {'T', 'A', 'V', 'I', 'R', 'R', 'S', 'T'};

bool writeI32(FILE* fp, int v, const char* label) { return CsysUtility::fwrite(&v, 4, 1, fp, label); }

// The integrator record of the content flags: 1 + the integrator's code.
int integratorRecord(int kind) { return 1 + kind; }

const char* integratorName(int kind)
{
    switch (kind) {
        case INTEG_LEAPFROG: return "leap-frog";
        case INTEG_VERLET: return "Verlet";
        case INTEG_VVERLET: return "velocity Verlet";
        default: return "an unknown integrator";
    }
}

bool allFinite(const std::vector<double>& v)
{
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Everything a state block holds, read before any of it is installed.
struct tstate_block_ {
    tmdstatehead_ head;
    CmdCrystalUnit cell;
    int flags[6] = {0, 0, 0, 0, 0, 0};
    std::vector<double> x;       // topology order
    int initiated = 0;
    std::vector<double> v;       // topology order, empty when skipped or absent
    std::vector<double> charge, weight;
    // the other parts, loaded into copies of the engine's objects
    std::unique_ptr<CmdRandomMach> random;
    CmdCoupling coupling;
    std::vector<CmdCouplingNose> nose;
    std::vector<CmdReactCoord> rcs;
    bool rcloaded = false;
    CmdDivisionState division;  // empty when the file carries none
    CmdListReference lists;     // not held when the file carries none
};

}  // namespace

// ------------------------------------------------------------------ writing

bool CmdCore::SaveState(const CmdCtrlPara& cp, double step, FILE* fp, bool velocities, bool charges, bool weights,
                        bool log) const
{
    if (!CsysUtility::isFullFunction()) return true;
    if (!fp) return false;
    if (!WriteFileMagicAndStamp(fp, kRstMagic)) return false;
    const int n = m_natoms;
    if (!writeI32(fp, n, "natoms") || !CsysUtility::fwrite(&step, sizeof(double), 1, fp, "current step") ||
        !CsysUtility::fwrite(&m_stepstart, sizeof(double), 1, fp, "start step"))
        return false;
    if (log) CsysUtility::logpf("<< Saving restart point/state at %g step\n", step);
    double cell[6];
    m_cell.GetXCell(cell);
    CmdDivisionState division;
    const bool divided = DivisionToCarry(&division);
    CmdListReference lists;
    const bool listed = velocities && ListReferenceToCarry(&lists);
    const int flags[6] = {velocities ? 1 : 0, charges ? 1 : 0, weights ? 1 : 0, divided ? 1 : 0,
                          integratorRecord(cp.iintegrationtype), listed ? 1 : 0};
    if (!writeI32(fp, m_cell.m_type, "type of PBC unit cell") ||
        !CsysUtility::fwrite(cell, sizeof(double), 6, fp, "cell parameter") ||
        !CsysUtility::fwrite(flags, 4, 6, fp, "iv"))
        return false;

    // per-atom arrays in topology order: topology atom t sits at m_listsO2N[t]
    std::vector<double> buf(3 * (size_t)n);
    auto put3 = [&](const double* a, const char* label) {
        for (int t = 0; t < n; t++)
            for (int d = 0; d < 3; d++) buf[3 * (size_t)t + d] = a[3 * (size_t)m_listsO2N[(size_t)t] + d];
        return CsysUtility::fwrite(buf.data(), sizeof(double), 3 * (size_t)n, fp, label);
    };
    auto put1 = [&](const std::vector<double>& a, const char* label) {
        for (int t = 0; t < n; t++) buf[(size_t)t] = a[(size_t)m_listsO2N[(size_t)t]];
        return CsysUtility::fwrite(buf.data(), sizeof(double), (size_t)n, fp, label);
    };
    if (!put3(m_x.data(), "coordinates")) return false;
    if (velocities) {
        // leap-frog carries its half-step velocities once its first step is done
        const bool vv = cp.iintegrationtype == INTEG_VVERLET;
        const bool onStep = vv || (step < 0.5 && !m_bvelnew_initiated);
        // velocity Verlet past its step 0 says, as a state loaded at a step
        // past 0 does, that the velocities have been through a step, so that
        // a run continued from its files writes the straight run's bytes
        const bool initiated = m_bvelnew_initiated || (vv && step > 1.5);
        if (!writeI32(fp, initiated ? 1 : 0, "ivelnew_initiated") ||
            !put3(onStep ? m_vx.data() : m_vx_new.data(), "velocities"))
            return false;
    }
    if (charges && !put1(m_charge, "charges")) return false;
    if (weights && !put1(m_weight, "weights")) return false;
    if (!m_random.SaveState(fp) || !m_coupling.SaveState(fp)) return false;
    if (!writeI32(fp, (int)m_nosegroups.size(), "Number of Nose groups")) return false;
    for (const CmdCouplingNose& g : m_nosegroups)
        if (!g.SaveState(fp)) return false;
    if (!writeI32(fp, (int)m_reactcoords.size(), "nrc")) return false;
    for (const CmdReactCoord& rc : m_reactcoords)
        if (!rc.SaveState(fp)) return false;
    if (divided && !division.Write(fp)) return false;
    if (listed && !lists.Write(fp)) return false;
    errno = 0;
    if (fflush(fp) != 0) {
        const int err = CsysUtility::WriteErrno(fp);
        CsysUtility::errorp("** failed on writing the state block%s\n", CsysUtility::ErrorCause(err).c_str());
        return false;
    }
    return true;
}

bool CmdCore::WriteRestart(const CmdCtrlPara& cp, long step, bool log)
{
    if (cp.rstfile.isEmpty()) return true;
    // a parallel run: the whole state on the writing process first, and its
    // outcome on every process
    GatherToWriter(true);
    const bool ok = AgreedResult(WriteRestartFile(cp, step, log));
    if (ok) m_restartstep = step;
    return ok;
}

bool CmdCore::WriteRestartFile(const CmdCtrlPara& cp, long step, bool log)
{
    if (!CsysUtility::isFullFunction()) return true;
    const CmdString name = cp.rstfile;
    const CmdString prev = name + ".prev";
    // The new file is complete under name.tmp before it replaces anything,
    // so a failed write never costs the last good restart file.  The first
    // write of a run moves the old file and its .prev aside when backups are
    // on (and otherwise overwrites it); every later one keeps the file it
    // replaces as .prev.  A device named as the restart file is written in
    // place.
    const bool first = m_nrestartwrites == 0;
    const bool backup = first && CsysUtility::m_mainargv.backup;
    CsysOutFile out;
    if (!out.Open(name.c_str(), backup, true, (name + ".tmp").c_str())) return false;
    if (!first || backup) out.KeepPrevious(prev.c_str());
    if (!SaveState(cp, (double)step, out.fp(), true, false, false, log)) out.fail();
    if (!out.Commit()) {
        CsysUtility::errorp("** failed on writing file \"%s\"%s\n", name.c_str(),
                            CsysUtility::ErrorCause(out.error()).c_str());
        return false;
    }
    m_nrestartwrites++;
    return true;
}

// ------------------------------------------------------------------ reading

namespace {

bool readI32(FILE* fp, bool swap, int* v, const char* label) { return CsysUtility::fread(v, 1, fp, swap, label); }

// n doubles that must all be finite numbers
bool readReals(FILE* fp, bool swap, size_t n, std::vector<double>* v, const char* label)
{
    v->assign(n, 0.0);
    if (n > 0 && !CsysUtility::fread(v->data(), n, fp, swap, label)) return false;
    if (!allFinite(*v)) {
        CsysUtility::logpfs("** the %s of the state file are not all numbers\n", label);
        return false;
    }
    return true;
}

bool readCell(FILE* fp, bool swap, CmdCrystalUnit* cell)
{
    int type = -1;
    double p[6];
    if (!readI32(fp, swap, &type, "type of PBC unit cell") || !CsysUtility::fread(p, 6, fp, swap, "cell parameter"))
        return false;
    if (type == -1) return true;  // a system without a periodic cell
    if (!cell->Init(type, p)) {
        CsysUtility::logpfs("** the periodic cell of the state file (type %d) cannot be set up\n", type);
        return false;
    }
    return true;
}

const char* const kNotThisEngines = "the state is not this engine's, nothing was loaded (loadstate ... noothers "
                                     "takes its coordinates and velocities alone)";

// A block of the state whose records do not fit the engine's objects.
bool refuseBlock(const char* block, int records, int objects, const char* what)
{
    CsysUtility::logpfs("** the %s block of the state holds %d record%s, the MD engine has %d %s: %s\n", block, records,
                        records == 1 ? "" : "s", objects, what, kNotThisEngines);
    return false;
}

// The generator, coupling, Nose-Hoover and reaction-coordinate states, read
// into copies of the engine's objects; a count of group or coordinate
// states other than the engine's is refused.
bool loadOthers(const CmdCore& core, FILE* fp, bool swap, tstate_block_* b)
{
    b->random.reset(new CmdRandomMach(core.m_random));
    b->coupling = core.m_coupling;
    if (!b->random->LoadState(fp, swap) || !b->coupling.LoadState(fp, swap)) return false;
    int ng = 0;
    if (!readI32(fp, swap, &ng, "Number of Nose group")) return false;
    // each group state is 4 doubles; a count the file cannot hold is damage
    const long long left = CsysUtility::BytesLeft(fp);
    if (ng < 0 || (left >= 0 && 32.0 * ng > (double)left)) {
        CsysUtility::logpfs("** bad number of Nose-Hoover groups %d in the state file\n", ng);
        return false;
    }
    // a state of another engine would leave groups or coordinates of this
    // one with their own progress, or drop what the file holds
    if (ng != (int)core.m_nosegroups.size()) return refuseBlock("Nose-Hoover group", ng, (int)core.m_nosegroups.size(), "groups");
    b->nose = core.m_nosegroups;
    for (CmdCouplingNose& g : b->nose)
        if (!g.LoadState(fp, swap)) return false;
    int nrc = 0;
    if (!CsysUtility::fread(&nrc, 1, fp, swap, nullptr)) {
        CsysUtility::logpfs("** failed to load # of reaction coordinates\n");
        return false;
    }
    if (nrc < 0) {
        CsysUtility::logpfs("** bad number of reaction coordinates %d in the state file\n", nrc);
        return false;
    }
    const int have = (int)core.m_reactcoords.size();
    if (nrc != have) return refuseBlock("reaction-coordinate", nrc, have, "reaction coordinates");
    b->rcs = core.m_reactcoords;
    for (CmdReactCoord& rc : b->rcs)
        if (!rc.LoadState(fp, swap)) return false;
    b->rcloaded = nrc > 0;
    if (b->flags[3] == 1 && !b->division.Read(fp, swap, core.m_natoms)) return false;
    return b->flags[5] != 1 || b->lists.Read(fp, swap, core.m_natoms, b->cell.m_type);
}

// Everything read goes into the engine at once.  sameIntegrator: the
// block records the engine's integrator, or none.
void installState(CmdCore* core, const tstate_block_& b, bool velocities, bool others, bool sameIntegrator)
{
    const int n = core->m_natoms;
    core->m_stepstart = b.head.stepstart;
    core->m_cell = b.cell;
    for (int t = 0; t < n; t++) {
        const size_t i = (size_t)core->m_listsO2N[(size_t)t];
        for (int d = 0; d < 3; d++) core->m_x[3 * i + d] = b.x[3 * (size_t)t + d];
    }
    // the flag says when the velocities are taken: those of another
    // integrator are not (the engine keeps its own and their flag)
    if (b.flags[0] == 1 && sameIntegrator) core->m_bvelnew_initiated = b.initiated != 0;
    if (b.flags[0] == 1 && velocities) {
        for (int t = 0; t < n; t++) {
            const size_t i = (size_t)core->m_listsO2N[(size_t)t];
            for (int d = 0; d < 3; d++) core->m_vx_new[3 * i + d] = core->m_vx[3 * i + d] = b.v[3 * (size_t)t + d];
        }
        // Past step 0 leap-frog's velocities are half-step ones.  A block
        // that records velocity Verlet gives the flag as its run left it
        // (not yet set after step 0, whose state continues at step 1 with
        // the thermostat's start, as the straight run has it).
        if (b.flags[4] != integratorRecord(INTEG_VVERLET) && b.head.curstep > 0.001)
            core->m_bvelnew_initiated = true;
    }
    // in topology order, with what depends on them (the charge classes of
    // the pair tables)
    if (b.flags[1] == 1) core->SetShared(SHARED_CHARGE, b.charge);
    if (b.flags[2] == 1) core->SetShared(SHARED_WEIGHT, b.weight);
    // taken at the next division when the process count is the same (none
    // read without the other parts)
    core->m_carrieddivision = b.division;
    // the lists are built again from the reference the state carries with
    // its positions and cell, else renewed
    core->m_carriedlistref = b.lists;
    core->m_bneedupdate = !b.lists.IsHeld();
    if (!others) return;
    core->m_curstep = b.head.curstep;
    core->m_random = *b.random;
    core->m_coupling = b.coupling;
    core->m_nosegroups = b.nose;
    if (b.rcloaded) core->m_reactcoords = b.rcs;
}

}  // namespace

bool CmdCore::LoadState(FILE* fp, bool velocities, bool others, bool stepOnly, double* stepOut, int integrator,
                        const char* file)
{
    // counted on every process, also where the read fails
    if (!stepOnly) CoordsChanged();
    tstate_block_ b;
    // A reaction-coordinate record carries no mark of its kind: a state whose
    // records end the block only when read as other kinds than the engine's
    // (steered at constant velocity or not) is another engine's.  Told
    // before anything is read, from the block's start.
    if (others && !stepOnly && !m_reactcoords.empty() && StateRecordsOfOtherKinds(fp, this)) {
        CsysUtility::logpfs("** the reaction-coordinate records of the state are of other kinds than the MD engine's "
                            "(steered at constant velocity or not): %s\n",
                            kNotThisEngines);
        return false;
    }
    if (!ReadStateHead(fp, &b.head)) return false;
    if (stepOnly) {
        if (stepOut) *stepOut = b.head.curstep;
        return true;
    }
    m_bdividing = true;
    if (b.head.natoms != m_natoms) {
        CsysUtility::logpfs("** # of atoms is %d != %d required\n", b.head.natoms, m_natoms);
        return false;
    }
    CsysUtility::logpf("<< Loading restart point/state at step=%.0f\n", b.head.curstep);
    const bool swap = b.head.swap;
    const size_t n = (size_t)m_natoms;
    if (!readCell(fp, swap, &b.cell) ||
        !CsysUtility::fread(b.flags, 6, fp, swap, "the content flags of the state file"))
        return false;
    for (int k : {0, 1, 2, 3, 5})
        if (b.flags[k] != 0 && b.flags[k] != 1) {
            CsysUtility::logpfs("** bad content flags in the state file\n");
            return false;
        }
    if (b.flags[4] < 0 || b.flags[4] > integratorRecord(INTEG_VVERLET)) {
        CsysUtility::logpfs("** bad integrator record %d in the state file\n", b.flags[4]);
        return false;
    }
    // Leap-frog keeps its velocities half a step before the positions,
    // velocity Verlet on the step: the velocities of one would start the
    // other off by half a step's forces.
    const bool recorded = b.flags[4] != 0;
    const bool sameIntegrator = !recorded || b.flags[4] == integratorRecord(integrator);
    if (!sameIntegrator && b.flags[0] == 1 && velocities) {
        const int kind = b.flags[4] - 1;
        CsysUtility::logpfs("** the state holds the velocities of the %s integrator, the MD engine integrates with %s "
                            "(their velocities belong to other times of a step): nothing was loaded; build the engine "
                            "with integrator=%s for it, or take its coordinates alone (loadstate ... coordonly)\n",
                            integratorName(kind), integratorName(integrator),
                            kind == INTEG_VVERLET ? "vverlet" : kind == INTEG_VERLET ? "verlet" : "leapfrog");
        return false;
    }
    if (!readReals(fp, swap, 3 * n, &b.x, "coordinates")) return false;
    if (b.flags[0] == 1) {
        if (!readI32(fp, swap, &b.initiated, "the velocity flag of the state file")) return false;
        if (velocities) {
            if (!readReals(fp, swap, 3 * n, &b.v, "velocities")) return false;
        } else {
            CsysUtility::logpf("<< skip velocity.....................\n");
            if (fseeko(fp, (off_t)(24 * n), SEEK_CUR) != 0) {
                CsysUtility::logpfs("** failed to seek over velocity block\n");
                return false;
            }
        }
    }
    if (b.flags[1] == 1 && !readReals(fp, swap, n, &b.charge, "charges")) return false;
    if (b.flags[2] == 1 && !readReals(fp, swap, n, &b.weight, "weights")) return false;
    if (others && !loadOthers(*this, fp, swap, &b)) return false;
    // every process reads the whole block: all refuse it alike
    if (!b.lists.NearPositions(b.x, file)) return false;
    // a state without a cell (saved from a system in vacuum) does not take
    // the cell away from an engine whose Ewald sum needs one
    if (!b.cell.IsValid() && m_cell.IsValid() && !m_pmekey.empty()) {
        double p[6];
        m_cell.GetXCell(p);
        CsysUtility::logpfs("* the state file has no periodic cell: the engine keeps its cell (%g x %g x %g A), which "
                            "its particle-mesh Ewald sum needs\n",
                            p[0], p[1], p[2]);
        b.cell = m_cell;
        // the lists of the state's positions were built without images
        b.lists.Clear();
    }
    installState(this, b, velocities, others, sameIntegrator);
    return true;
}
