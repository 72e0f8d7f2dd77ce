// A dynamics step allocates no memory once the first neighbour update has
// sized the arrays: the neighbour updates (grids, image atoms, clusters,
// pair lists), the energy evaluation with and without energies, SHAKE and
// the leap-frog step with the Langevin thermostat reuse what they hold.
// The allocation functions of this test program are replaced by counting
// ones (every other test of the program allocates through them too, without
// counting).  tip3p_box of the shared data (855 TIP3P in a cubic 30 A
// cell; PME, rigid waters), on three threads; skipped without the shared
// data.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "threads/omputility.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* allocate(std::size_t n, std::size_t align)
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) n = 1;
    void* p = nullptr;
    if (align <= alignof(std::max_align_t))
        p = std::malloc(n);
    else if (posix_memalign(&p, align, n) != 0)
        p = nullptr;
    return p;
}

}  // namespace

void* operator new(std::size_t n)
{
    if (void* p = allocate(n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = allocate(n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = allocate(n, (std::size_t)a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    if (void* p = allocate(n, (std::size_t)a)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

TEST(StepMemory, StepsAfterTheFirstNeighbourUpdateAllocateNothing)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir() + "/";
    enginetest::GlobalsGuard guard;
    CompUtility::m_nthrds = 3;
    CompUtility::m_bInitiated = true;
    CdaZuro ff;
    CmdPSF psf, pdb;
    enginetest::LogCapture log;
    ASSERT_TRUE(ff.ReadTopsCharmm((data + "ala3_solv/from-stream/toppar_water_ions.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadRaraCharmmPara((data + "ala3_solv/from-stream/toppar_water_ions.prm").c_str(), false));
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((data + "tip3p_box/waterbox-3-site-tip3p.psf").c_str(), &ff) &&
                psf.BuildPara(&ff));
    ASSERT_TRUE(CmdPSF_Reader(pdb).LoadPDBFile(CmdString((data + "tip3p_box/waterbox-3-site.pdb").c_str()), false, 0));
    ASSERT_EQ(pdb.GetAtomCount(), psf.GetAtomCount());
    for (int k = 0; k < pdb.GetAtomCount(); ++k) psf.m_atoms[(size_t)k].m_crd = pdb.m_atoms[(size_t)k].m_crd;
    const double box[6] = {30, 30, 30, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init("cubic", box));
    CmdPSF_AtomGroup h;
    ASSERT_TRUE(h.Set(CmdString("hydrogen"), &psf));
    ASSERT_GT(psf.AddShakeInvolveBond(&h, &ff, true), 0);
    CmdCtrlPara cp;
    cp.itypeele = 0;
    cp.nbcutoff = 10.0;
    cp.swcutoff = 8.0;
    cp.nblcutoff = 12.0;
    cp.nfftx = cp.nffty = cp.nfftz = 30;
    cp.bsorder = 6;
    cp.kapa = 0.34;
    cp.timestep = 0.001;
    cp.iensembletype = 0;
    cp.itcouplingtype = 0;  // Langevin
    cp.tref = 300.0;
    CmdCore core;
    ASSERT_TRUE(core.InitSystem(&psf, &ff, cp) && core.BuildMDSystem(&psf, &ff, cp)) << log.text();
    for (int a = 0; a < psf.GetAtomCount(); a++) core.m_fric[(size_t)a] = 5.0;
    core.InitPropFactors(cp);
    core.InitVelocity(cp, 300.0);
    // the first step sizes everything
    core.DoHeuristicUpdate(cp, 0, true, true, false);
    core.DoEnergy(cp, 0, CmdCore::Eval::DynamicsStep);
    core.InitLeapFrog(cp, 0);
    g_allocations = 0;
    g_counting = true;
    for (int step = 1; step <= 24; step++) {
        // updates when the atoms moved far, and forced ones
        core.DoHeuristicUpdate(cp, step, true, step % 8 == 0, false);
        core.DoEnergy(cp, step, CmdCore::Eval::DynamicsStep, step % 3 == 0);
        core.DoLeapFrogProp(cp, step);
    }
    g_counting = false;
    const long n = g_allocations.load();
    EXPECT_EQ(n, 0) << "allocations in 24 steps with 3 forced neighbour updates";
    EXPECT_FALSE(core.EnergyFailed());
    CompUtility::m_nthrds = 1;
}
