// Time of one RMSD restraint evaluation (value with its fit, energy and
// gradient) per call, and of one position restraint per residue, on atoms
// read from a text file:
//     n
//     mass x y z rx ry rz resid      (n lines; Angstrom, the reference after)
// usage: bench_rmsd_speed <file> [calls]
// Prints microseconds per call for the RMSD value alone, the RMSD value with
// its gradient, and all the position restraints with their gradients.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "molsys/mdreactcoord.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file> [calls]\n", argv[0]);
        return 2;
    }
    const int calls = argc > 2 ? std::atoi(argv[2]) : 2000;
    FILE* fp = std::fopen(argv[1], "r");
    int n = 0;
    if (!fp || std::fscanf(fp, "%d", &n) != 1 || n < 2) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<double> x(3 * (size_t)n), ref(3 * (size_t)n), m((size_t)n), grad(3 * (size_t)n);
    std::vector<int> map((size_t)n);
    CmdPSF_AtomGroup all;
    std::vector<CmdPSF_AtomGroup> residues;
    int lastResid = 0;
    for (int i = 0; i < n; ++i) {
        double* p = &x[3 * (size_t)i];
        double* r = &ref[3 * (size_t)i];
        int resid = 0;
        if (std::fscanf(fp, "%lf %lf %lf %lf %lf %lf %lf %d", &m[(size_t)i], p, p + 1, p + 2, r, r + 1, r + 2,
                        &resid) != 8) {
            std::fprintf(stderr, "short file %s\n", argv[1]);
            return 1;
        }
        map[(size_t)i] = i;
        all.Add(i);
        if (i == 0 || resid != lastResid) residues.emplace_back();
        residues.back().Add(i);
        lastResid = resid;
    }
    std::fclose(fp);

    CmdReactCoord rc;
    rc.m_itype = CmdReactCoord::RC_RMSD;
    rc.m_groups = {all, all};
    rc.m_kforce = 10.0;
    rc.m_refval = 0.0;
    rc.m_bRefSet = true;
    using clock = std::chrono::steady_clock;
    double value = 0.0, energy = 0.0;
    auto t0 = clock::now();
    for (int k = 0; k < calls; ++k) value += rc.CalcValue(x.data(), m.data(), map.data(), ref.data(), nullptr);
    auto t1 = clock::now();
    for (int k = 0; k < calls; ++k)
        energy += rc.DoRestrainForce(1, 0, grad.data(), x.data(), m.data(), map.data(), ref.data(), nullptr);
    auto t2 = clock::now();

    // one position restraint per residue, reference on the reference set
    std::vector<CmdReactCoord> pos(residues.size());
    for (size_t k = 0; k < residues.size(); ++k) {
        pos[k].m_itype = CmdReactCoord::RC_POS;
        pos[k].m_groups = {residues[k]};
        pos[k].m_kforce = 5.0;
        pos[k].CalcValue(ref.data(), m.data(), map.data(), nullptr, nullptr);
    }
    double epos = 0.0;
    auto t3 = clock::now();
    for (int k = 0; k < calls; ++k)
        for (CmdReactCoord& p : pos)
            epos += p.DoRestrainForce(1, 0, grad.data(), x.data(), m.data(), map.data(), nullptr, nullptr);
    auto t4 = clock::now();
    const double us = 1e6 / calls;
    auto per = [us](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count() * us; };
    std::printf("atoms %d  rmsd %.10f  energy %.10f  position energy %.6f\n", n, value / calls, energy / calls,
                epos / calls);
    std::printf("value %.3f us/call  value+gradient %.3f us/call  %d position restraints %.3f us/call\n", per(t0, t1),
                per(t1, t2), (int)pos.size(), per(t3, t4));
    return 0;
}
