// Restraints inside the engine's energy on a periodic water box (tip3p_box
// of the shared data, 855 TIP3P in a 30 A cell): a position restraint on one
// water and a distance restraint between it and its nearest neighbour are
// declared on the whole, unwrapped positions.  The restrained water is then
// moved by cell vectors (and wrapped by the engine as it likes); the
// restraint slots and the restraint part of the gradient must equal the
// values without a cell on the original positions.  Skipped without the
// shared data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdreactcoord.h"

using enginetest::LogCapture;

namespace {

const double BOX = 30.0;  // Angstrom

bool loadBox(CdaZuro* ff, CmdPSF* psf)
{
    const std::string data = tavirtest::sharedDataDir() + "/";
    const std::string d = data + "tip3p_box/";
    LogCapture log;
    if (!ff->ReadTopsCharmm((data + "ala3_solv/from-stream/toppar_water_ions.rtf").c_str(), false)) return false;
    if (!ff->ReadRaraCharmmPara((data + "ala3_solv/from-stream/toppar_water_ions.prm").c_str(), false)) return false;
    if (!CmdPSF_Reader(*psf).LoadCharmmPSF((d + "waterbox-3-site-tip3p.psf").c_str(), ff) || !psf->BuildPara(ff))
        return false;
    CmdPSF pdb;
    if (!CmdPSF_Reader(pdb).LoadPDBFile(CmdString((d + "waterbox-3-site.pdb").c_str()), false, 0) ||
        pdb.GetAtomCount() != psf->GetAtomCount())
        return false;
    for (int k = 0; k < pdb.GetAtomCount(); ++k) psf->m_atoms[(size_t)k].m_crd = pdb.m_atoms[(size_t)k].m_crd;
    const double c[6] = {BOX, BOX, BOX, 90, 90, 90};
    return psf->m_box.Init("orth", c);
}

void settings(CmdCtrlPara& cp)
{
    cp.itypeele = 0;
    cp.nfftx = cp.nffty = cp.nfftz = 32;
    cp.kapa = 0.34;
    cp.bsorder = 4;
    cp.nbcutoff = 10.0;
    cp.swcutoff = 8.0;
    cp.nblcutoff = 12.0;
    cp.rstfile = "";
    cp.nprint = 0;
}

CmdPSF_AtomGroup water(int w) { return CmdPSF_AtomGroup(std::vector<int>{3 * w, 3 * w + 1, 3 * w + 2}); }

struct Result {
    double ei = 0.0, ee = 0.0;
    std::vector<double> grad;  // restraint part, topology order
};

// The engine's restraint slots and the restraint part of its gradient with
// the water w moved by shift (Angstrom) before the engine takes the positions.
Result engineRestraints(const std::vector<CmdReactCoord>& rs, int w, const double shift[3])
{
    CdaZuro f;
    CmdPSF psf;
    Result r;
    EXPECT_TRUE(loadBox(&f, &psf));
    for (int a = 3 * w; a < 3 * w + 3; ++a) {
        psf.m_atoms[(size_t)a].m_crd.x += shift[0];
        psf.m_atoms[(size_t)a].m_crd.y += shift[1];
        psf.m_atoms[(size_t)a].m_crd.z += shift[2];
    }
    CmdCtrlPara cp;
    settings(cp);
    CmdCore core;
    {
        LogCapture log;
        EXPECT_TRUE(core.InitSystem(&psf, &f, cp) && core.BuildMDSystem(&psf, &f, cp)) << log.text();
        core.DoEnergy(cp, 0);
        const int n = psf.GetAtomCount();
        const std::vector<double> plain(core.m_grad, core.m_grad + 3 * n);
        core.m_restraints = rs;
        core.DoEnergy(cp, 0);
        r.ei = core.m_ene[ENE_RESTRAINTEI];
        r.ee = core.m_ene[ENE_RESTRAINTEE];
        r.grad.assign(3 * (size_t)n, 0.0);
        for (int a = 0; a < n; ++a)
            for (int d = 0; d < 3; ++d) {
                const size_t i = 3 * (size_t)core.m_listsO2N[(size_t)a] + (size_t)d;
                r.grad[3 * (size_t)a + (size_t)d] = core.m_grad[i] - plain[i];
            }
    }
    return r;
}

}  // namespace

TEST(RestraintPeriodicEngine, WaterMovedByCellVectorsKeepsItsRestraints)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    CdaZuro ff;
    CmdPSF psf;
    ASSERT_TRUE(loadBox(&ff, &psf));
    const int n = psf.GetAtomCount();
    std::vector<double> x(3 * (size_t)n), m((size_t)n);
    std::vector<int> map((size_t)n);
    psf.GetCoordinates(x.data());
    psf.GetMasses(m.data());
    for (int a = 0; a < n; ++a) map[(size_t)a] = a;

    // water 10 and the water whose oxygen is nearest its own
    const int w = 10;
    int near = -1;
    double best = 1e30;
    for (int v = 0; v < n / 3; ++v) {
        double d2 = 0.0;
        for (int d = 0; d < 3; ++d) d2 += std::pow(x[9 * (size_t)v + (size_t)d] - x[9 * (size_t)w + (size_t)d], 2);
        if (v != w && d2 < best) best = d2, near = v;
    }
    std::vector<CmdReactCoord> rs(2);
    rs[0].m_itype = CmdReactCoord::RC_POS;
    rs[0].m_groups = {water(w)};
    rs[0].m_kforce = 5.0;
    water(w).GetMassCenter(x.data(), m.data(), map.data(), rs[0].m_P);
    rs[0].m_P[0] += 0.4;
    rs[0].m_P[2] -= 0.3;
    rs[0].m_bRefPos = rs[0].m_bRefSet = true;
    rs[1].m_itype = CmdReactCoord::RC_DIST;
    rs[1].m_groups = {water(w), water(near)};
    rs[1].m_kforce = 7.0;
    rs[1].m_refval = 1.0;
    rs[1].m_bRefSet = true;

    // without a cell on the original, whole positions
    std::vector<double> g0(3 * (size_t)n, 0.0);
    double e0[2];
    for (int k = 0; k < 2; ++k) {
        CmdReactCoord c(rs[k]);
        e0[k] = c.DoRestrainForce(k + 1, 0, g0.data(), x.data(), m.data(), map.data(), nullptr, nullptr);
    }
    EXPECT_NEAR(e0[0], 0.5 * 5.0 * 0.25, 1e-10);

    const double shifts[][3] = {{0, 0, 0}, {BOX, 0, 0}, {-BOX, 2 * BOX, 0}, {0, -BOX, 3 * BOX}};
    for (const auto& s : shifts) {
        SCOPED_TRACE(testing::Message() << "shift " << s[0] << " " << s[1] << " " << s[2]);
        const Result r = engineRestraints(rs, w, s);
        EXPECT_NEAR(r.ee, e0[0], 1e-9);
        EXPECT_NEAR(r.ei, e0[1], 1e-9);
        for (size_t k = 0; k < g0.size(); ++k) ASSERT_NEAR(r.grad[k], g0[k], 1e-7) << k;
    }
}
