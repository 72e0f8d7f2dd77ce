// Restart files for the independent check of tests/crosscheck/bias_path_files.py.
//
// With TAVIR_BIAS_EXPORT naming a folder, the test reads the knot samples the
// check wrote there (knot_samples.txt: lambda, weight, 2 forces, 4 metric
// values per line), writes fopath.rst and lambdyn.rst with the values it put
// in (fopath_values.txt, lambdyn_values.txt), and the Python side parses the
// files with its own reader of the layouts and recomputes the knots and the
// Langevin table.  Without the variable it uses built-in samples in a scratch
// folder and checks that both files read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bias/mdfourierpath.h"
#include "engine/mdlambdadyn.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

void writeValues(const std::string& path, const std::vector<std::pair<std::string, std::vector<double>>>& rows)
{
    std::ofstream out(path);
    for (const auto& r : rows) {
        out << r.first;
        char buf[40];
        for (double v : r.second) {
            snprintf(buf, sizeof(buf), " %.17g", v);
            out << buf;
        }
        out << "\n";
    }
}

std::vector<std::vector<double>> readSamples(const std::string& path)
{
    std::vector<std::vector<double>> s;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ws(line);
        std::vector<double> v;
        double x;
        while (ws >> x) v.push_back(x);
        if (v.size() == 8) s.push_back(v);
    }
    return s;
}

TEST(BiasFileExport, WritesFilesForTheCrossCheck)
{
    ScratchDir scratch;
    const char* env = getenv("TAVIR_BIAS_EXPORT");
    const std::string dir = env && *env ? env : scratch.path();
    WriterGuard guard;
    LogCapture log;
    std::vector<std::vector<double>> samples = readSamples(dir + "/knot_samples.txt");
    if (samples.empty())
        samples = {{0.29, 1.0, 0.5, -0.5, 1, 0, 0, 1}, {0.5, 2.0, 1.0, 2.0, 2, 1, 1, 2}, {0.505, 0.5, -1, 0, 1, 0, 0, 1}};

    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(2, 3, 10, true));
    const double a[2] = {0.0, 1.0}, b[2] = {2.0, -1.0}, k[2] = {3.0, 4.0};
    p.SetStateAQ(a);
    p.SetStateBQ(b);
    p.SetKforce(k);
    const double coefs[6] = {0.1, -0.05, 0.02, 0.3, 0.0, -0.1};
    for (int i = 0; i < 6; i++) p.m_coefs[i] = coefs[i];
    p.m_bEndsFixed = false;
    p.InitKnotsCoordinates();
    for (const auto& s : samples) p.AddKnotsForce(&s[2], s[0], s[1], 0.0, true, &s[4]);
    p.m_rstFileName = dir + "/fopath.rst";
    Stdout([&] { ASSERT_TRUE(p.SaveRstFile(1234, true, false)); });
    writeValues(dir + "/fopath_values.txt", {{"A", p.m_qA}, {"B", p.m_qB}, {"kforce", p.m_kforce},
                                             {"coefs", p.m_coefs}, {"qlambda", p.m_qLambda},
                                             {"sizes", {2, 3, 10, 1234}}, {"smooth", {p.m_smoothFactor}}});

    CmdLambdaDyn ld;
    ld.Init(3);
    const double mass[3] = {10.0, 20.0, 30.0}, beta[3] = {5.0, 0.0, 50.0}, l[3] = {0.1, 0.4, 0.9};
    ld.SetMass(mass);
    ld.SetFrictionFactor(beta);
    ld.InitGammas(0.5, 300.0);
    ld.InitLambdas(l, 2);
    const double u[4] = {0.3, 0.6, 0.9, 0.1}, f[3] = {0.2, -0.1, 0.05};
    for (int s = 0; s < 5; s++) {
        ld.InitForces(f);
        ld.doForces(0, u);
        ld.doIntegrate(0.5, 0.0);
    }
    ld.m_rstFileName = dir + "/lambdyn.rst";
    ASSERT_TRUE(ld.SaveRstFile(77, false));
    writeValues(dir + "/lambdyn_values.txt",
                {{"sizes", {3, 77, (double)ld.m_prtfrq}}, {"run", {0.5, 300.0}}, {"RNORMXL", ld.m_RNORMXL},
                 {"BVCRT", ld.m_BVCRT}, {"X", ld.m_Xlambdas}, {"V", ld.m_Vlambdas}, {"F", ld.m_Flambdas},
                 {"M", ld.m_Mlambdas}, {"E", ld.m_Elambdas}, {"B", ld.m_Blambdas}, {"oldX", ld.m_oldXlambdas},
                 {"preX", ld.m_preXlambdas}, {"R", ld.m_fRands}, {"Gamma", ld.m_Gamma}});

    // both files read back into fresh objects
    CmdFourierPath q;
    ASSERT_TRUE(q.InitDimension(2, 3, 10, false));
    q.m_rstFileName = p.m_rstFileName;
    Stdout([&] { EXPECT_TRUE(q.LoadRstFile(1234, true)); });
    EXPECT_EQ(q.m_knotCounts, p.m_knotCounts);
    EXPECT_EQ(q.m_knotMetrics, p.m_knotMetrics);
    CmdLambdaDyn r;
    r.Init(3);
    r.m_rstFileName = ld.m_rstFileName;
    EXPECT_TRUE(r.LoadRstFile(77));
    EXPECT_EQ(r.m_Gamma, ld.m_Gamma);
    EXPECT_EQ(r.m_Xlambdas, ld.m_Xlambdas);
}

} // namespace
