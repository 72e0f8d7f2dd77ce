// The system setup file: a built engine saved whole, so that a later run
// needs neither the molecular system nor the force field.
//
// Layout, in the writer's byte order without padding (n atoms; per-atom
// arrays in topology order):
//     char[8] "TAVIRMDS"; f64 2.0 (machine stamp); i32 version 20120202;
//     run-control block "TAVIRPAR" (10240 bytes, CmdCtrlPara::SaveSetup);
//     i32 n; i32 degrees of freedom; i32 reference set 1 present;
//     i32 reference set 2 present; i32 cell type; 6 x f64 a, b, c (A),
//     alpha, beta, gamma (degrees);
//     i32 restraints R; R restraint records (CmdReactCoord::SaveSetup,
//     restraint form, named since version 20120202); centre group
//     (atom-group record); i32 reaction
//     coordinates C; C coordinate records;
//     3n x f64 reference set 1 (when present); 3n x f64 reference set 2;
//     n x f64 masses (amu); n x f64 charges (e); n x f64 weights;
//     n x f64 Langevin friction (1/ps); n x i32 fixed flags;
//     i32 image groups G; i32 index data D; D x i32 indices (when D >= 1);
//     G x i32 group sizes;
//     bonded block; nonbonded block; SHAKE block;
//     i32 Nose-Hoover groups H; H group setup records;
//     the state block "TAVIRRST" (CmdCore::SaveState).
// A reader of the other byte order reverses every number on its own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"
#include "molsys/mdpsf.h"

namespace {

const char kMdsMagic[8] = {'T', 'A', 'V', 'I', 'R', 'M', 'D', 'S'};
// version 20120202 ends each restraint record with the restraint's name;
// files of the version before load as they did
const int kMdsVersion = 20120202;
const int kMdsVersionNamedRestraints = 20120202;

bool writeI32(FILE* fp, int v, const char* label) { return CsysUtility::fwrite(&v, 4, 1, fp, label); }

// internal order -> topology order, width values per atom
template <class T> std::vector<T> toTopology(const T* v, int n, const std::vector<int>& n2o, int width)
{
    std::vector<T> out((size_t)n * (size_t)width);
    for (int k = 0; k < n; k++)
        for (int d = 0; d < width; d++) out[(size_t)n2o[(size_t)k] * width + d] = v[(size_t)k * width + d];
    return out;
}

bool refuse(const char* field, long value)
{
    CsysUtility::logpfs("** bad %s in setup file: %ld\n", field, value);
    return false;
}

bool readI32(FILE* fp, bool swap, int* v, const char* label) { return CsysUtility::fread(v, 1, fp, swap, label); }

// A file too short for the arrays of its n atoms (need bytes at the least;
// left: what it holds after the atom count) was cut short, or its count is
// damaged.
bool refuseShort(int n, double need, long left)
{
    CsysUtility::logpfs("** bad number of atoms in setup file: %d atoms need at least %.0f bytes after the count, the "
                        "file holds %ld (it is cut short, or the count is damaged)\n",
                        n, need, left);
    return false;
}

// n doubles that must all be finite
bool readReals(FILE* fp, bool swap, double* v, long n, const char* label)
{
    if (n > 0 && !CsysUtility::fread(v, (unsigned long)n, fp, swap, label)) return false;
    for (long k = 0; k < n; k++)
        if (!std::isfinite(v[k])) {
            CsysUtility::logpfs("** bad %s in setup file: value %ld is not a number\n", label, k);
            return false;
        }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ writing

bool CmdCore::SaveSetup(const CmdCtrlPara& cp, FILE* fp) const
{
    if (!fp) return false;
    if (!WriteFileMagicAndStamp(fp, kMdsMagic)) return false;
    if (!writeI32(fp, kMdsVersion, "version of TAVIR restart file") || !cp.SaveSetup(fp)) return false;
    const int n = m_natoms;
    double cell[6];
    m_cell.GetXCell(cell);
    bool ok = writeI32(fp, n, "number of atoms") && writeI32(fp, m_ndegf, "number of degree of freedom") &&
              writeI32(fp, m_bref1 ? 1 : 0, "bref1") && writeI32(fp, m_bref2 ? 1 : 0, "bref2") &&
              writeI32(fp, m_cell.m_type, "type of PBC unit cell") &&
              CsysUtility::fwrite(cell, 8, 6, fp, "cell parameter") &&
              writeI32(fp, (int)m_restraints.size(), "number of restraints");
    for (size_t k = 0; ok && k < m_restraints.size(); k++) ok = m_restraints[k].SaveSetup(fp, "restraint", true, true);
    ok = ok && m_centergroup.SaveSetup(fp, "centergroup") &&
         writeI32(fp, (int)m_reactcoords.size(), "number of reactcoord");
    for (size_t k = 0; ok && k < m_reactcoords.size(); k++) ok = m_reactcoords[k].SaveSetup(fp, "reactcoord", false);
    if (ok && m_bref1) ok = CsysUtility::fwrite(toTopology(m_xref1.data(), n, m_listsN2O, 3).data(), 8, 3L * n, fp, "ref1");
    if (ok && m_bref2) ok = CsysUtility::fwrite(toTopology(m_xref2.data(), n, m_listsN2O, 3).data(), 8, 3L * n, fp, "ref2");
    ok = ok && CsysUtility::fwrite(toTopology(m_mass.data(), n, m_listsN2O, 1).data(), 8, n, fp, "masses") &&
         CsysUtility::fwrite(toTopology(m_charge.data(), n, m_listsN2O, 1).data(), 8, n, fp, "charges") &&
         CsysUtility::fwrite(toTopology(m_weight.data(), n, m_listsN2O, 1).data(), 8, n, fp, "weights") &&
         CsysUtility::fwrite(m_fric.data(), 8, n, fp, "friction factor") &&
         CsysUtility::fwrite(toTopology(m_ifixed.data(), n, m_listsN2O, 1).data(), 4, n, fp, "mobile property");
    ok = ok && writeI32(fp, m_nImgGroups, "number of independent image operation groups") &&
         writeI32(fp, m_nImgGroupsData, "data size of ImgGroupsData");
    if (ok && m_nImgGroupsData >= 1)
        ok = CsysUtility::fwrite(m_ImgGroupsData.data(), 4, m_nImgGroupsData, fp, "ImgGroupsData");
    for (int g = 0; ok && g < m_nImgGroups; g++) ok = writeI32(fp, m_ImgGroups[(size_t)g].count, "ImgGroups");
    if (!ok || !m_bondterms.SaveSetup(fp)) return false;
    std::vector<int> work((size_t)std::max(n, 1));
    if (!m_nonbondterms.SaveSetup(fp, n, work.data(), m_listsN2O.data()) || !m_shake.SaveSetup(fp, n, m_listsN2O.data()))
        return false;
    if (!writeI32(fp, (int)m_nosegroups.size(), "number of Nose group")) return false;
    for (const CmdCouplingNose& g : m_nosegroups)
        if (!g.savesetup(fp, "Nose group")) return false;
    return SaveState(cp, m_curstep, fp, true, false, false, false);
}

// ------------------------------------------------------------------ reading

// Marker, stamp, version and the run-control block.
bool CmdCore::LoadSetupHead(FILE* fp, CmdCtrlPara* cp, bool* swap, int* version)
{
    char magic[9] = {0};
    if (std::fread(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("** failed to locate TAVIR setup file marker!!\n");
        return false;
    }
    if (strncasecmp(magic, "TAVIRMDS", 8) != 0) {
        CsysUtility::logpfs("** This file is not a valid TAVIR setup file \"%s\"!!\n", magic);
        return false;
    }
    CsysUtility::TellMarkerCase(magic, "TAVIRMDS", "the setup file");
    double stamp = 0.0;
    if (std::fread(&stamp, sizeof(double), 1, fp) != 1) {
        CsysUtility::logpfs("** failed to read machine marker!!\n");
        return false;
    }
    *swap = false;
    if (!(std::fabs(stamp - 2.0) < 0.001)) {
        CsysUtility::swap8_aligned(&stamp, 1);
        *swap = true;
        if (!(std::fabs(stamp - 2.0) < 0.001)) {
            CsysUtility::logpfs("** something went wrong, no proper machine stamp found!!\n");
            return false;
        }
    }
    if (!readI32(fp, *swap, version, "version of TAVIR system setup file")) return false;
    CsysUtility::logpf("reading TAVIR system setup file, version: %d\n", *version);
    if (!cp->LoadSetup(fp, *swap)) return false;
    m_shake.SetControl(cp->shaketol, cp->shakemaxite, cp->shakescale);
    return true;
}

// Fields 5 to 22: counts, cell, groups and the per-atom arrays.
bool CmdCore::LoadSetupAtoms(FILE* fp, bool swap, int version)
{
    int n = 0, ndegf = 0, r1 = 0, r2 = 0, type = -1, nrest = 0, nrc = 0;
    if (!readI32(fp, swap, &n, "number of atoms")) return false;
    // masses, charges, weights, friction, fixed flags and the coordinates of
    // the closing state block: 60 bytes per atom at the least
    const long left = CsysUtility::BytesLeft(fp);
    if (n < 1) return refuse("number of atoms", n);
    if (left >= 0 && (double)n * 60.0 > (double)left) return refuseShort(n, (double)n * 60.0, left);
    CsysUtility::logpf(" #atoms: %d\n", n);
    double cellp[6];
    if (!readI32(fp, swap, &ndegf, "number od degree freedom") || !readI32(fp, swap, &r1, "ref1") ||
        !readI32(fp, swap, &r2, "ref2") || !readI32(fp, swap, &type, "type of PBC unit cell") ||
        !CsysUtility::fread(cellp, 6, fp, swap, "cell parameter"))
        return false;
    if (ndegf < 0 || ndegf > 3 * n) return refuse("number of degree of freedom", ndegf);
    if (left >= 0 && (double)n * (60.0 + 24.0 * ((r1 > 0) + (r2 > 0))) > (double)left)
        return refuseShort(n, (double)n * (60.0 + 24.0 * ((r1 > 0) + (r2 > 0))), left);
    CmdCrystalUnit cell;
    // Init refuses every type it cannot shape (with its message); a type it
    // took would otherwise stop the program later
    if (type != -1 && !cell.Init(type, cellp)) return refuse("type of PBC unit cell", type);
    std::vector<CmdReactCoord> restraints, coords;
    CmdPSF_AtomGroup center;
    const bool named = version >= kMdsVersionNamedRestraints;
    if (!readI32(fp, swap, &nrest, "number of restraints") ||
        !LoadSetupCoords(fp, swap, n, nrest, true, named, &restraints) ||
        !center.LoadSetup(fp, "centergroup", swap, n) || !readI32(fp, swap, &nrc, "number of reactcoord") ||
        !LoadSetupCoords(fp, swap, n, nrc, false, false, &coords))
        return false;
    Release();
    m_bneedupdate = true;
    m_natoms = n;
    m_ndegf = ndegf;
    m_bref1 = r1 > 0;
    m_bref2 = r2 > 0;
    if (type == -1) m_cell = CmdCrystalUnit(); else m_cell.Init(&cell);
    m_centergroup = center;
    m_restraints.swap(restraints);
    m_reactcoords.swap(coords);
    if (!AllocateMemBasic(n)) {
        CsysUtility::logpfs("No enough memory for mdCore\n");
        return false;
    }
    bool ok = (!m_bref1 || readReals(fp, swap, m_xref1.data(), 3L * n, "ref1")) &&
              (!m_bref2 || readReals(fp, swap, m_xref2.data(), 3L * n, "ref2")) &&
              readReals(fp, swap, m_mass.data(), n, "masses") && readReals(fp, swap, m_charge.data(), n, "charges") &&
              readReals(fp, swap, m_weight.data(), n, "weights") &&
              readReals(fp, swap, m_fric.data(), n, "friction factor") &&
              CsysUtility::fread(m_ifixed.data(), (unsigned long)n, fp, swap, "mobile property");
    if (!ok) return false;
    for (int i = 0; i < n; i++)
        if (m_ifixed[(size_t)i] != 0 && m_ifixed[(size_t)i] != 1) return refuse("mobile property", m_ifixed[(size_t)i]);
    return true;
}

// Fields 12 and 15: count records, each at least 20 bytes long (group
// count, keyword length, force constant, flag), every atom below natoms.
bool CmdCore::LoadSetupCoords(FILE* fp, bool swap, int natoms, int count, bool restraint, bool named,
                              std::vector<CmdReactCoord>* out)
{
    const char* what = restraint ? "number of restraints" : "number of reactcoord";
    const long left = CsysUtility::BytesLeft(fp);
    if (count < 0 || (left >= 0 && 20.0 * count > (double)left)) return refuse(what, count);
    out->assign((size_t)count, CmdReactCoord());
    for (int k = 0; k < count; k++)
        if (!(*out)[(size_t)k].LoadSetup(fp, restraint ? "restraint" : "reactcoord", swap, restraint, natoms, named)) {
            CsysUtility::logpfs("** bad %s %d of %d in setup file\n",
                                restraint ? "restraint" : "reaction coordinate", k + 1, count);
            return false;
        }
    return true;
}

// Fields 23 to 26: sizes non-negative and summing to D, indices below n.
bool CmdCore::LoadSetupImgGroups(FILE* fp, bool swap)
{
    int G = 0, D = 0;
    if (!readI32(fp, swap, &G, "number of independent image operation groups") ||
        !readI32(fp, swap, &D, "data size of ImgGroupsData"))
        return false;
    CsysUtility::logpf(" #img groups: %d\n", G);
    const long left = CsysUtility::BytesLeft(fp);
    if (G < 0 || (left >= 0 && 4.0 * G > (double)left)) return refuse("number of independent image operation groups", G);
    if (D < 0 || (left >= 0 && 4.0 * ((double)D + G) > (double)left)) return refuse("data size of ImgGroupsData", D);
    std::vector<int> data((size_t)D), sizes((size_t)G);
    if ((D >= 1 && !CsysUtility::fread(data.data(), (unsigned long)D, fp, swap, "ImgGroupsData")) ||
        (G >= 1 && !CsysUtility::fread(sizes.data(), (unsigned long)G, fp, swap, "ImgGroups")))
        return false;
    for (int a : data)
        if (a < 0 || a >= m_natoms) return refuse("atom index in ImgGroupsData", a);
    long total = 0;
    for (int s : sizes) {
        if (s < 0) return refuse("ImgGroups", s);
        total += s;
    }
    if (total != D) return refuse("sum of ImgGroups", total);
    m_ImgGroupsData.swap(data);
    m_nImgGroups = G;
    m_wrapunits.Forget();
    m_nImgGroupsData = D;
    m_ImgGroups.assign((size_t)G, tmdcore_atomgroup_{0, nullptr});
    long at = 0;
    for (int g = 0; g < G; g++) {
        m_ImgGroups[(size_t)g] = {sizes[(size_t)g], m_ImgGroupsData.data() + at};
        at += sizes[(size_t)g];
    }
    return true;
}

void CmdCore::CompleteLoadedImgGroups()
{
    // the loaded groups and bonds as a topology of bonds alone, completed
    // as a system's groups are
    CmdPSF bonded;
    bonded.m_atoms.resize((size_t)m_natoms);
    const std::vector<tbonded_bond_>& bonds = m_bondterms.m_bonds;
    for (int b = 0; b < m_bondterms.m_nbonds && b < (int)bonds.size(); b++)
        bonded.m_bonds.emplace_back(bonds[(size_t)b].i, bonds[(size_t)b].j);
    std::vector<CmdPSF_AtomGroup> groups((size_t)m_nImgGroups);
    for (int g = 0; g < m_nImgGroups; g++)
        groups[(size_t)g].Set(m_ImgGroups[(size_t)g].atoms, m_ImgGroups[(size_t)g].count);
    int loose = 0;
    bonded.CompleteImgGroups(&groups, true, &loose);
    if (loose > 0) SetImgGroups(groups);
}

// Fields 30 and 31: each group record holds at least 20 bytes.
bool CmdCore::LoadSetupNose(FILE* fp, bool swap)
{
    int H = 0;
    if (!readI32(fp, swap, &H, "number of Nose group")) return false;
    const long left = CsysUtility::BytesLeft(fp);
    if (H < 0 || (left >= 0 && 20.0 * H > (double)left)) return refuse("number of Nose group", H);
    std::vector<CmdCouplingNose> groups((size_t)H);
    for (CmdCouplingNose& g : groups)
        if (!g.loadsetup(fp, "Nose group", swap, m_natoms)) return false;
    m_nosegroups.swap(groups);
    return true;
}

bool CmdCore::LoadSetup(FILE* fp, CmdCtrlPara* cp)
{
    // Every process of a shared run reads its own file; they prepare the
    // engine together (collectives) only when every one could read it.
    const bool read = fp && cp && ReadSetup(fp, cp);
    if (!CmpiUtility::AgreeSucceeded(read)) return false;
    if (CsysUtility::m_mainargv.shm) CmpiUtility::CreateShareMem(6 * m_natoms);
    return FinishLoadedSetup(*cp);
}

bool CmdCore::ReadSetup(FILE* fp, CmdCtrlPara* cp)
{
    m_bdividing = true;
    for (bool& b : m_bene) b = false;
    bool swap = false;
    int version = 0;
    if (!LoadSetupHead(fp, cp, &swap, &version)) return false;
    // the file's own seed (its closing state block then gives the
    // generator the state the saved engine had)
    m_random.m_bminstd = cp->irandtype != 1;
    InitRandomSeed(cp->irandseed);
    if (!LoadSetupAtoms(fp, swap, version)) return false;
    const int n = m_natoms;
    GenDefaultAtomIndexTransformList();
    for (int i = 0; i < n; i++) m_listsR[(size_t)i] = i;
    CalcAMass();
    CountFixed();
    m_totmass = GetTotalMass();
    m_netcharge = GetTotalCharge();
    CsysUtility::logpf(" #total mass: %g\n #net charge: %g\n", m_totmass, m_netcharge);
    CsysUtility::logpf(" #reference temperature: %g K\n #Bath temperature: %g K\n", cp->tref, cp->tbath);
    if (!LoadSetupImgGroups(fp, swap) || !m_bondterms.LoadSetup(fp, swap, n) ||
        !m_nonbondterms.LoadSetup(fp, n, m_charge.data(), m_ichargec.data(), swap, NbPara(*cp)) ||
        !m_shake.LoadSetup(fp, n, swap) || !LoadSetupNose(fp, swap))
        return false;
    m_termprint = TermPrint();
    m_atomids.clear();
    m_psfversion = 0;
    NewSerial();
    CompleteLoadedImgGroups();
    BuildBondGraph();
    if (CsysUtility::BytesLeft(fp) == 0 || std::feof(fp)) {
        CsysUtility::logpfs("** setup file ends without its closing state block\n");
        return false;
    }
    if (!StateNoseCountFits(fp, n, (int)m_nosegroups.size())) return false;
    // the coupling starts at rest here and takes its state from the block
    InitCoupling(*cp);
    InitPropFactors(*cp);
    // nothing follows the closing block in a file a write leaves
    if (TellTrailingBytes(fp, this, "setup", nullptr)) return false;
    return LoadState(fp, true, true, false, nullptr, cp->iintegrationtype);
}

// The Nose-Hoover count of the closing state block, found from its layout
// without reading it: more group states than the file's groups is refused.
bool CmdCore::StateNoseCountFits(FILE* fp, int natoms, int ngroups)
{
    const long start = std::ftell(fp);
    char head[16];
    double stamp = 0.0;
    int flags[6] = {0, 0, 0, 0, 0, 0}, nstreams = 0, G = 0;
    bool ok = start >= 0 && std::fread(head, 1, 16, fp) == 16;
    if (ok) {
        memcpy(&stamp, head + 8, 8);
        const bool swap = !(std::fabs(stamp - 2.0) < 0.001);
        const long n = natoms;
        // n, two steps, cell type and parameters, then the flags
        ok = std::fseek(fp, 4 + 16 + 4 + 48, SEEK_CUR) == 0 && CsysUtility::fread(flags, 6, fp, swap, nullptr);
        const long skip = 24 * n + (flags[0] == 1 ? 4 + 24 * n : 0) + (flags[1] == 1 ? 8 * n : 0) +
                          (flags[2] == 1 ? 8 * n : 0) + 4;
        ok = ok && std::fseek(fp, skip, SEEK_CUR) == 0 && CsysUtility::fread(&nstreams, 1, fp, swap, nullptr) &&
             nstreams >= 0 && nstreams <= 1000 && std::fseek(fp, 16L * nstreams + 72, SEEK_CUR) == 0 &&
             CsysUtility::fread(&G, 1, fp, swap, nullptr);
    }
    std::fseek(fp, start, SEEK_SET);
    // a block too damaged to be walked here is refused by its own reader
    if (!ok || G <= ngroups) return true;
    CsysUtility::logpfs("** the state block of the setup file holds %d Nose-Hoover group states for %d groups\n", G,
                        ngroups);
    return false;
}

// What building an engine prepares, without touching the loaded state.
bool CmdCore::FinishLoadedSetup(const CmdCtrlPara& cp)
{
    LogKernelForm();
    const int n = m_natoms;
    GenDefaultAtomIndexTransformList();
    for (int i = 0; i < n; i++) m_listsR[(size_t)i] = i;
    if (CmpiUtility::IsParallel()) {
        // every process makes the same permutation from the same seed
        CmdRandomMach r;
        r.Init(31415926);
        for (int pass = 0; pass < 10; pass++)
            for (int j = 0; j < n; j++) {
                int k = (int)(n * r.GenRanNum(cp.irandgs));
                if (k >= n) k = n - 1;
                std::swap(m_listsR[(size_t)j], m_listsR[(size_t)k]);
            }
    }
    m_nonbondterms.MarkVdwmemoptNeedRebuild();
    if (!SetupNonbondCtrlPara(cp) || MakeMoleculesWhole(nullptr) < 0) return false;
    std::copy(m_x.begin(), m_x.begin() + 3L * n, m_xc.begin());
    // a parallel run: the current blocks now, the real division at the
    // first step
    if (CmpiUtility::IsParallel() && n > 0) {
        // (the lists of the file's state are still built from the
        // reference it carries)
        const bool needed = m_bneedupdate;
        if (!MpiMakeDividing(cp, true, true)) return false;
        m_bdividing = true;
        if (m_carriedlistref.IsHeld()) m_bneedupdate = needed;
    }
    m_bbuilt = true;
    CmpiUtility::MpiBarrier();
    return true;
}
