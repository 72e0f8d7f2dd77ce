// State blocks of the engine (the block that closes a system setup file).
//
//     char[8] "TAVIRRST"; f64 2.0 (machine stamp); i32 n;
//     f64 current step; f64 start step;
//     i32 cell type; 6 x f64 a, b, c (A), alpha, beta, gamma (degrees);
//     6 x i32 flags: velocities, charges, weights present, then 0, 0, 0;
//     3n x f64 coordinates (A), topology order;
//     velocities only: i32 velocities-initiated flag, 3n x f64 velocities;
//     charges only: n x f64; weights only: n x f64;
//     random generator: i32 seed, i32 stream count (100), 4 x i32 per stream;
//     coupling: 9 x f64 (thermostat position, velocity, force; piston velocities);
//     i32 G, G x (4 x f64) Nose-Hoover group states;
//     i32 C, C reaction-coordinate state records.
//
// This form carries the block for the setup file until the engine's
// dynamics bring their own restart files: the coupling record is written as
// zeros and skipped on reading.
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"

namespace {

const char kRstMagic[8] = {'T', 'A', 'V', 'I', 'R', 'R', 'S', 'T'};

bool writeI32(FILE* fp, int v, const char* label) { return CsysUtility::fwrite(&v, 4, 1, fp, label); }

// internal order -> topology order, 3 values per atom
std::vector<double> toTopology(const double* v, int n, const std::vector<int>& n2o, int width)
{
    std::vector<double> out((size_t)n * (size_t)width);
    for (int k = 0; k < n; k++)
        for (int d = 0; d < width; d++) out[(size_t)n2o[(size_t)k] * width + d] = v[(size_t)k * width + d];
    return out;
}

}  // namespace

bool CmdCore::SaveState(const CmdCtrlPara& cp, double step, FILE* fp, bool velocities, bool charges, bool weights,
                        bool log) const
{
    if (!CsysUtility::isFullFunction()) return true;
    if (!fp) return false;
    if (std::fwrite(kRstMagic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("* failed to write TAVIR restart file marker!!\n");
        return false;
    }
    const double stamp = 2.0;
    if (std::fwrite(&stamp, sizeof(double), 1, fp) != 1) {
        CsysUtility::logpfs("* failed to write machine marker!!\n");
        return false;
    }
    const int n = m_natoms;
    if (!writeI32(fp, n, "natoms") || !CsysUtility::fwrite(&step, 8, 1, fp, "current step") ||
        !CsysUtility::fwrite(&m_stepstart, 8, 1, fp, "start step"))
        return false;
    if (log) CsysUtility::logpf("<< Saving restart point/state at %g step\n", step);
    double cell[6];
    m_cell.GetXCell(cell);
    const int flags[6] = {velocities ? 1 : 0, charges ? 1 : 0, weights ? 1 : 0, 0, 0, 0};
    if (!writeI32(fp, m_cell.m_type, "type of PBC unit cell") || !CsysUtility::fwrite(cell, 8, 6, fp, "cell parameter") ||
        !CsysUtility::fwrite(flags, 4, 6, fp, "iv"))
        return false;
    std::vector<double> t = toTopology(m_x.data(), n, m_listsN2O, 3);
    if (!CsysUtility::fwrite(t.data(), 8, t.size(), fp, "coordinates")) return false;
    if (velocities) {
        const bool onStep = cp.iintegrationtype == 2 || (step < 0.5 && !m_bvelnew_initiated);
        t = toTopology(onStep ? m_vx.data() : m_vx_new.data(), n, m_listsN2O, 3);
        if (!writeI32(fp, m_bvelnew_initiated ? 1 : 0, "ivelnew_initiated") ||
            !CsysUtility::fwrite(t.data(), 8, t.size(), fp, "velocities"))
            return false;
    }
    if (charges && !CsysUtility::fwrite(toTopology(m_charge.data(), n, m_listsN2O, 1).data(), 8, (size_t)n, fp,
                                        "charges"))
        return false;
    if (weights && !CsysUtility::fwrite(toTopology(m_weight.data(), n, m_listsN2O, 1).data(), 8, (size_t)n, fp,
                                        "weights"))
        return false;
    const double coupling[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!m_random.SaveState(fp) || !CsysUtility::fwrite(coupling, 8, 9, fp, "coupling state")) return false;
    if (!writeI32(fp, (int)m_nosegroups.size(), "Number of Nose groups")) return false;
    for (const CmdCouplingNose& g : m_nosegroups)
        for (int k : {0, 3, 2, 1})
            if (!CsysUtility::fwrite(&g.m_state[k], 8, 1, fp, "Nose group state")) return false;
    if (!writeI32(fp, (int)m_reactcoords.size(), "nrc")) return false;
    for (const CmdReactCoord& rc : m_reactcoords)
        if (!rc.SaveState(fp)) return false;
    return std::fflush(fp) == 0;
}

namespace {

bool fitsLeft(FILE* fp, double bytes)
{
    const long here = std::ftell(fp);
    if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0) return true;
    const long end = std::ftell(fp);
    std::fseek(fp, here, SEEK_SET);
    return bytes <= (double)(end - here);
}

}  // namespace

// Everything is read and checked first and installed only when sound.
bool CmdCore::LoadState(FILE* fp, bool velocities, bool others, bool stepOnly, double* stepOut)
{
    m_bdividing = true;
    char magic[9] = {0};
    if (!fp || std::fread(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("* failed to locate TAVIR restart file marker!!\n");
        return false;
    }
    if (strncasecmp(magic, "TAVIRRST", 8) != 0) {
        CsysUtility::logpfs("This file is not a valid TAVIR restart file \"%s\"!!\n", magic);
        return false;
    }
    double stamp = 0;
    if (std::fread(&stamp, 8, 1, fp) != 1) {
        CsysUtility::logpfs("* failed to read machine marker on loading state!!\n");
        return false;
    }
    bool swap = false;
    if (!(std::fabs(stamp - 2.0) < 0.001)) {
        CsysUtility::swap8_aligned(&stamp, 1);
        swap = true;
        if (!(std::fabs(stamp - 2.0) < 0.001)) {
            CsysUtility::logpfs("something went wrong, no proper machine stamp found!!\n");
            return false;
        }
    }
    int n = 0;
    if (!CsysUtility::fread(&n, 1, fp, swap, "natoms")) return false;
    if (n != m_natoms) {
        CsysUtility::logpfs("# of atoms is %d != %d required\n", n, m_natoms);
        return false;
    }
    double step = 0, start = 0;
    if (!CsysUtility::fread(&step, 1, fp, swap, "curstep") || !CsysUtility::fread(&start, 1, fp, swap, "stepstart"))
        return false;
    if (stepOnly) {
        if (stepOut) *stepOut = step;
        return true;
    }
    int type = -1, flags[6];
    double cellp[6];
    if (!CsysUtility::fread(&type, 1, fp, swap, "type of PBC unit cell") ||
        !CsysUtility::fread(cellp, 6, fp, swap, "cell parameter") || !CsysUtility::fread(flags, 6, fp, swap, "maker"))
        return false;
    CmdCrystalUnit cell;
    if (type != -1 && !cell.Init(type, cellp)) {
        CsysUtility::logpfs("** bad type of PBC unit cell %d in state block\n", type);
        return false;
    }
    const double need = 24.0 * n * (1 + (flags[0] == 1)) + 8.0 * n * ((flags[1] == 1) + (flags[2] == 1));
    if (!fitsLeft(fp, need)) {
        CsysUtility::logpfs("** state block too short for %d atoms\n", n);
        return false;
    }
    std::vector<double> x((size_t)3 * n), v, q, w;
    int initiated = 0;
    if (!CsysUtility::fread(x.data(), x.size(), fp, swap, "coordinates")) return false;
    if (flags[0] == 1) {
        v.resize((size_t)3 * n);
        if (!CsysUtility::fread(&initiated, 1, fp, swap, "ivelnew_initiated") ||
            !CsysUtility::fread(v.data(), v.size(), fp, swap, "velocities"))
            return false;
    }
    if (flags[1] == 1 && !CsysUtility::fread((q = std::vector<double>((size_t)n)).data(), (size_t)n, fp, swap, "charges"))
        return false;
    if (flags[2] == 1 && !CsysUtility::fread((w = std::vector<double>((size_t)n)).data(), (size_t)n, fp, swap, "weights"))
        return false;
    std::unique_ptr<CmdRandomMach> random(new CmdRandomMach(m_random));
    std::vector<CmdCouplingNose> nose = m_nosegroups;
    if (others) {
        double coupling[9];
        int G = 0, C = 0;
        if (!random->LoadState(fp, swap) || !CsysUtility::fread(coupling, 9, fp, swap, "coupling state") ||
            !CsysUtility::fread(&G, 1, fp, swap, "Number of Nose group"))
            return false;
        if (G < 0 || G > (int)nose.size()) {
            CsysUtility::logpfs("** state block holds %d Nose-Hoover groups, the engine %d\n", G, (int)nose.size());
            return false;
        }
        for (int g = 0; g < G; g++) {
            double s[4];
            if (!CsysUtility::fread(s, 4, fp, swap, "Nose group state")) return false;
            nose[(size_t)g].m_state[0] = s[0], nose[(size_t)g].m_state[3] = s[1];
            nose[(size_t)g].m_state[2] = s[2], nose[(size_t)g].m_state[1] = s[3];
        }
        if (!CsysUtility::fread(&C, 1, fp, swap, "nrc")) return false;
        if (C != 0) {
            CsysUtility::logpfs("** reaction-coordinate states are not supported in this state block\n");
            return false;
        }
    }
    CsysUtility::logpf("<< Loading restart point/state at step=%g\n", step);
    m_stepstart = start;
    if (others) m_curstep = step;
    if (type == -1) m_cell = CmdCrystalUnit(); else m_cell.Init(&cell);
    for (int i = 0; i < n; i++)
        for (int d = 0; d < 3; d++) m_x[3 * (size_t)m_listsO2N[(size_t)i] + d] = x[3 * (size_t)i + d];
    if (flags[0] == 1) {
        m_bvelnew_initiated = initiated != 0;
        if (velocities) {
            for (int i = 0; i < n; i++)
                for (int d = 0; d < 3; d++)
                    m_vx_new[3 * (size_t)m_listsO2N[(size_t)i] + d] = v[3 * (size_t)i + d];
            m_vx = m_vx_new;
            if (step > 0.001) m_bvelnew_initiated = true;
        }
    }
    for (int i = 0; i < n && !q.empty(); i++) m_charge[(size_t)m_listsO2N[(size_t)i]] = q[(size_t)i];
    for (int i = 0; i < n && !w.empty(); i++) m_weight[(size_t)m_listsO2N[(size_t)i]] = w[(size_t)i];
    if (others) {
        m_random = *random;
        m_nosegroups = nose;
    }
    return true;
}
