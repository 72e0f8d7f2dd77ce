// DHFR (JAC, 23,558 atoms) as the PME benchmarks see it: the equilibrated
// coordinates (A) and the CHARMM22 charges (e) read from the shared data,
// and their sum.  Header-only: every bench program is a single source file.
#ifndef TAVIR_BENCH_DHFR_CHARGES_H
#define TAVIR_BENCH_DHFR_CHARGES_H

#include <string>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

namespace dhfr_bench {

struct Sys {
    std::vector<double> x, q;  // x: A, three per atom; q: e
    double net = 0.0;          // e
};

// dir: the dhfr_jac_charmm22 folder of the shared data.  False when a file
// cannot be read.
inline bool load(const std::string& dir, Sys* s)
{
    CdaZuro ff;
    if (!ff.ReadTopsCharmm((dir + "/source/top_all22_prot.inp").c_str(), false)) return false;
    CmdPSF psf;
    if (!CmdPSF_Reader(psf).LoadCharmmPSF((dir + "/derived/dhfr_jac_cmap.psf").c_str(), &ff)) return false;
    if (!CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt((dir + "/derived/dhfr_jac_equil.crd").c_str())) return false;
    for (const CmdPSF_Atom& a : psf.m_atoms) {
        s->q.push_back(a.m_charge);
        s->x.insert(s->x.end(), {a.m_crd.x, a.m_crd.y, a.m_crd.z});
        s->net += a.m_charge;
    }
    return true;
}

}  // namespace dhfr_bench

#endif
