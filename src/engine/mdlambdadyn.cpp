// Lambda dynamics: set-up, the lambda mapping, the Langevin coefficients,
// random and constraint forces, and printing.
#include "engine/mdlambdadyn.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kTwoPi;
// Holds the state of the lambda variables and everything around the integration step: set-up,
// mapping, coefficient table, forces and printing. Init sizes all arrays, after which masses and
// friction factors are set and InitGammas turns them into the table m_Gamma. For a step,
// InitForces loads m_Flambdas and doForces rewrites it in place, drawing random forces scaled by
// the table. A change of mass, friction, time step or the Langevin switch therefore calls for a
// new table. The choice between free and unit-sphere coordinates has to be made before
// InitLambdas, because it decides how lambdas are stored in X.
const double kPsPerAkma = 1.0 / mdconst::kAkmaPerPs;
const double kTwoBoltzmann = 2.0 * mdconst::kBoltzmann;

} // namespace

CmdLambdaDyn::CmdLambdaDyn()
    : m_nlambdas(0), m_prtfrq(1), m_tbath(-1.0), m_bLangevin(true), m_bUnconstrained(true), m_bPeriodic(false),
      m_bLeftBound(false), m_bRightBound(false), m_lambdaKind(2), m_bTempBath(true), m_bOldRstFmt(false),
      m_rstFileName("lambdyn.rst"), m_bEnabled(false)
{
}

CmdLambdaDyn::~CmdLambdaDyn()
{
    Destroy();
}

void CmdLambdaDyn::Destroy()
{
    std::vector<double>* arrays[] = {&m_RNORMXL,  &m_BVCRT,       &m_Xlambdas,    &m_Vlambdas,
                                     &m_Flambdas, &m_Mlambdas,    &m_Elambdas,    &m_Blambdas,
                                     &m_oldXlambdas, &m_preXlambdas, &m_fRands, &m_Gamma};
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    for (std::vector<double>* a : arrays) std::vector<double>().swap(*a);
}

void CmdLambdaDyn::Init(int n)
{
    Destroy();
    m_nlambdas = n;
    // With n <= 0 the arrays stay empty, and the loops up to m_nlambdas do nothing.
    if (n <= 0) return;
    struct {
        std::vector<double>* v;
        const char* name;
        size_t size;
    } arrays[] = {{&m_RNORMXL, "m_RNORMXL", 1},     {&m_BVCRT, "m_BVCRT", 1},
                  {&m_Blambdas, "m_Blambdas", 1},   {&m_Elambdas, "m_Elambdas", 1},
                  {&m_Flambdas, "m_Flambdas", 1},   {&m_fRands, "m_fRands", 1},
                  {&m_Mlambdas, "m_Mlambdas", 1},   {&m_oldXlambdas, "m_oldXlambdas", 1},
                  {&m_preXlambdas, "m_preXlambdas", 1}, {&m_Vlambdas, "m_Vlambdas", 1},
                  {&m_Xlambdas, "m_Xlambdas", 1},   {&m_Gamma, "m_Gamma", 4}};
    for (auto& a : arrays) {
        try {
            // Everything starts at 0, masses included, so SetMass has to come before the table is
            // filled, which divides by them. m_Gamma gets 4n values for its four rows.
            a.v->assign(a.size * (size_t)n, 0.0);
        } catch (const std::exception&) {
            CsysUtility::_runOutOfMemory(a.name);
        }
    }
}

void CmdLambdaDyn::SetMass(double m)
{
    // Before Init the array is empty and the value is lost, so the setters belong after it.
    for (double& x : m_Mlambdas) x = m;
}

void CmdLambdaDyn::SetMass(const double* m)
{
    for (size_t j = 0; j < m_Mlambdas.size(); j++) m_Mlambdas[j] = m[j];
}

void CmdLambdaDyn::SetFrictionFactor(double b)
{
    for (double& x : m_Blambdas) x = b;
}

void CmdLambdaDyn::SetFrictionFactor(const double* b)
{
    for (size_t j = 0; j < m_Blambdas.size(); j++) m_Blambdas[j] = b[j];
}

void CmdLambdaDyn::InitForces(const double* f)
{
    for (size_t j = 0; j < m_Flambdas.size(); j++) m_Flambdas[j] = f[j];
}

void CmdLambdaDyn::GetForces(double* f) const
{
    for (size_t j = 0; j < m_Flambdas.size(); j++) f[j] = m_Flambdas[j];
}

void CmdLambdaDyn::SetRestartFileName(const char* name, unsigned long len)
{
    // strnlen stops at len, so name needs no terminating zero when it fills the whole buffer; a
    // null name gives an empty string.
    m_rstFileName = name ? std::string(name, strnlen(name, len)) : std::string();
    printf("\nrestart file name %s\n", m_rstFileName.c_str());
}

// --------------------------------------------------------------- mapping

void CmdLambdaDyn::InitLambdas(const double* lambdas, int kind)
{
    m_lambdaKind = kind;
    for (size_t j = 0; j < m_Xlambdas.size(); j++) {
        const double l = lambdas[j];
        double x = l;
        // Free coordinates take lambda itself, whatever the kind. On the sphere, kind 1 needs
        // lambda in [0, 1]: 0.25 gives X = 2 asin(0.5) = 1.047, and GetLambdas returns
        // sin^2(0.5236) = 0.25. The squared kind drops the sign, so -0.25 is stored as 0.5 and
        // read back as 0.25.
        if (!m_bUnconstrained) {
            if (kind == 1) x = 2.0 * asin(sqrt(l));
            else if (kind != 2) x = sqrt(fabs(l));
        }
        m_Xlambdas[j] = x;
        m_oldXlambdas[j] = x;
        m_preXlambdas[j] = x;
    }
    // Only m_Xlambdas is sent; the old and initial copies keep each rank's own input.
    Broadcast();
}

void CmdLambdaDyn::GetLambdas(double* lambdas) const
{
    for (size_t j = 0; j < m_Xlambdas.size(); j++) {
        const double x = m_Xlambdas[j];
        if (m_bUnconstrained || m_lambdaKind == 2) lambdas[j] = x;
        else if (m_lambdaKind == 1) lambdas[j] = sin(0.5 * x) * sin(0.5 * x);
        else lambdas[j] = x * x;
    }
}

void CmdLambdaDyn::Broadcast()
{
    // every rank continues from rank 0's coordinates
    if (CmpiUtility::IsParallel() && m_nlambdas > 0) CmpiUtility::MpiBcast(m_Xlambdas.data(), m_nlambdas, 0);
}

// -------------------------------------------------------------- Langevin

void CmdLambdaDyn::InitGammas(double dt, double tbath)
{
    // Stored first because the table's random amplitude reads m_tbath. Calling lambdalnggammald
    // directly with friction on needs an earlier InitGammas, as the starting value of -1 would put
    // a negative number under the root.
    m_tbath = tbath;
    lambdalnggammald(dt);
}

void CmdLambdaDyn::lambdalnggammald(double dt)
{
    const int N = m_nlambdas;
    for (int j = 0; j < N; j++) {
        // The values without friction: no random force, a plain leap-frog, and a first step whose
        // factor 2 dt G3 G2 is just dt. The negated test below also keeps them when beta is not a
        // number.
        m_Gamma[j] = 0.0;
        m_Gamma[N + j] = dt / m_Mlambdas[j];
        m_Gamma[2 * N + j] = 1.0;
        m_Gamma[3 * N + j] = 0.5;
        if (!m_bLangevin || !(fabs(m_Blambdas[j]) > 1e-10)) continue;
        // dt is in AKMA units and beta in 1/ps, hence the conversion: dt = 0.0409 is 0.002 ps, and
        // with beta = 5 c is 0.01. For c = 0.2, d = 1.1, G2 = 0.9 / 1.1 = 0.818 and G3 = 0.5
        // sqrt(1.1) = 0.524.
        const double c = dt * kPsPerAkma * m_Blambdas[j];   // gamma dt
        const double d = 1.0 + 0.5 * c;
        m_Gamma[j] = sqrt(m_tbath * kTwoBoltzmann * m_Mlambdas[j] * c) / dt;
        m_Gamma[N + j] = dt / (d * m_Mlambdas[j]);
        m_Gamma[2 * N + j] = (1.0 - 0.5 * c) / d;
        m_Gamma[3 * N + j] = 0.5 * sqrt(d);
    }
}

void CmdLambdaDyn::lngvRandomForces(const double* u)
{
    // Box-Muller in pairs; the second of a pair keeps the first's amplitude
    double r = 0.0, theta = 0.0;
    for (int j = 0; j < m_nlambdas; j++) {
        if (j % 2 == 0) {
            const int p = j / 2;
            // u[2p] must be above 0 for the logarithm. Three variables read u[0] to u[3], the last
            // one using just the cosine half of its pair.
            r = sqrt(-2.0 * log(u[2 * p])) * G(0, j);
            theta = kTwoPi * u[2 * p + 1];
            m_fRands[j] = r * cos(theta);
        } else {
            m_fRands[j] = r * sin(theta);
        }
    }
}

void CmdLambdaDyn::doForces_noConstrain(int, const double* u)
{
    if (m_bLangevin) lngvRandomForces(u);
    for (int j = 0; j < m_nlambdas; j++) {
        // Here m_Flambdas comes in as a force, whereas the constrained form in doForces takes it
        // as a gradient and turns its sign.
        m_Flambdas[j] -= m_Elambdas[j];
        if (m_bLangevin) m_Flambdas[j] += m_fRands[j];
    }
}

void CmdLambdaDyn::doForces(int i, const double* u)
{
    if (m_bUnconstrained) {
        doForces_noConstrain(i, u);
        return;
    }
    const int N = m_nlambdas;
    if (m_bLangevin) lngvRandomForces(u);
    for (int j = 0; j < N; j++) m_Flambdas[j] -= m_Elambdas[j];
    // the constraint force that keeps sum X^2 = 1, with its Langevin part
    double S = 0.0, A = 0.0, T = 0.0;
    for (int j = 0; j < N; j++) S += m_Xlambdas[j] * m_Xlambdas[j];
    for (int j = 0; j < N; j++) {
        const double x = m_Xlambdas[j], v = m_Vlambdas[j];
        // A is chosen so that sum X F = -sum M V^2, the pull that keeps the motion on the sphere.
        // With X = (0.6, 0.8), V = 0 and gradient (1, 0), A = 0.36 and F = (-0.768, 0.576), which
        // has no part along X. S divides, so the coordinates must not all be 0.
        A += (2.0 * x * x * m_Flambdas[j] - v * v * m_Mlambdas[j]) / (2.0 * S);
        if (m_bLangevin) T += (v * m_Blambdas[j] - m_fRands[j]) * x / (2.0 * S);
    }
    for (int j = 0; j < N; j++) {
        const double x = m_Xlambdas[j];
        // A has to be complete before this loop, which overwrites the gradients it was summed
        // from.
        m_Flambdas[j] = 2.0 * x * (A - m_Flambdas[j]);
        if (m_bLangevin) m_Flambdas[j] += m_fRands[j] + 2.0 * T * x;
    }
}

// ---------------------------------------------------------------- output

void CmdLambdaDyn::PrintSetup() const
{
    CsysUtility::logp(" %d Lambdas L-dynamics\n", m_nlambdas);
    if (m_bTempBath) CsysUtility::logp(" Langevine tempbath at %GT\n", m_tbath);
}

void CmdLambdaDyn::Print(int step, bool printX, bool printF, bool printV) const
{
    // SetPrtfrq keeps m_prtfrq at 1 or more, so the remainder is defined. A frequency of 10 prints
    // steps 0, 10, 20 and so on.
    if (step % m_prtfrq != 0) return;
    const int N = (int)m_Xlambdas.size();
    if (printX) {
        CsysUtility::logp("@@ %10d XLambdas \n", step);
        for (int j = 0; j < N; j++) CsysUtility::logp("%12.8f", m_Xlambdas[j]);
    }
    if (printV) {
        CsysUtility::logp("@@ %10d Vlambdas \n", step);
        for (int j = 0; j < N; j++) CsysUtility::logp("%12G", m_Vlambdas[j]);
    }
    if (printF) {
        CsysUtility::logp("@@ %10d Flambdas \n", step);
        for (int j = 0; j < N; j++) CsysUtility::logp("%12G", m_Flambdas[j]);
    }
    if (printX || printV || printF) CsysUtility::logp("\n");
}

void CmdLambdaDyn::PrintGammas(int step) const
{
    CsysUtility::logp("@@ GAMMAs for %d L-dynamics @ %d\n", m_nlambdas, step);
    const int N = (int)m_Xlambdas.size();
    // One block per table row, G0 to G3, with the variables across.
    for (int r = 0; r < 4; r++) {
        CsysUtility::logp("       \n");
        for (int j = 0; j < N; j++) CsysUtility::logp("%17.9G", G(r, j));
    }
    CsysUtility::logp("\n");
}

void CmdLambdaDyn::swap4_aligned(void* p, long n) { CsysUtility::swap4_aligned(p, n); }

void CmdLambdaDyn::swap8_aligned(void* p, long n) { CsysUtility::swap8_aligned(p, n); }
