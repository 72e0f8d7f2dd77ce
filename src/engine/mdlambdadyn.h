// CmdLambdaDyn: N lambda variables that move by their own (Langevin)
// dynamics next to the atoms.  Each has a coordinate X, a velocity V, a force
// F, a mass M and a friction factor beta; the class gives the Langevin
// leap-frog coefficients, the random forces, the forces of the optional
// unit-sphere constraint (sum X^2 = 1), the mapping between X and lambda,
// the integrators, printing and its binary restart file (default
// "lambdyn.rst").
//
// Units (AKMA): X is dimensionless, M in amu (kcal/mol AKMA-time^2), F in
// kcal/mol, V in 1/AKMA-time, beta in 1/ps, temperatures in K, and every
// time step dt in AKMA time units (1 ps = 20.454828284385908): the Langevin
// coefficients take gamma*dt = dt * beta / 20.454828284385908.
//
// Mapping kinds (m_lambdaKind): 1 angle, lambda = sin^2(X/2); 2 direct,
// lambda = X; any other value squared, lambda = X^2.
//
// Arrays cross the interface as pointers to N doubles.  The class depends on
// the foundation only.
#ifndef TAVIR_MDLAMBDADYN_H
#define TAVIR_MDLAMBDADYN_H

#include <string>
#include <vector>

class CmdRstCursor;

class CmdLambdaDyn {
public:
    CmdLambdaDyn();
    virtual ~CmdLambdaDyn();

    // ------------------------------------------------------------ set-up
    void Destroy();
    // (Re)creates the arrays for n variables; n <= 0 leaves none.
    void Init(int n);
    void SetMass(double m);
    void SetMass(const double* m);
    void SetFrictionFactor(double b);
    void SetFrictionFactor(const double* b);
    void InitForces(const double* f);
    void GetForces(double* f) const;
    void SetPrtfrq(int n) { m_prtfrq = n > 0 ? n : 1; }
    void SetNoConstraint() { m_bUnconstrained = true; }
    // The coordinates lie on the unit sphere from now on (the constrained
    // forms of doForces, doIntegrate and the lambda mapping).
    void SetUnitSphere() { m_bUnconstrained = false; }
    // Langevin friction and random forces on or off (on by default).
    void SetLangevin(bool on) { m_bLangevin = on; }
    void SetPeriodic() { m_bPeriodic = true; }
    void SetLeftBound() { m_bLeftBound = true; }
    void SetRightBound() { m_bRightBound = true; }
    void SetOldApr092009RstFmt() { m_bOldRstFmt = true; }
    // Copies up to len characters of name (fewer at a terminating zero).
    void SetRestartFileName(const char* name, unsigned long len);
    void InitLambdas(const double* lambdas, int kind);
    void GetLambdas(double* lambdas) const;

    // ------------------------------------------------ Langevin and forces
    // Stores the bath temperature tbath (K) and fills the table for dt.
    void InitGammas(double dt, double tbath);
    void lambdalnggammald(double dt);
    // Random forces from 2*ceil(N/2) uniform numbers in (0, 1].
    void lngvRandomForces(const double* u);
    void doForces_noConstrain(int, const double* u);
    void doForces(int, const double* u);

    // ------------------------------------------------------- integrators
    void doIntegrate_noConstrain(double dt, double);
    void doIntegrate(double dt, double);
    void doIntegrateFirstStep_noConstrain(double dt, double b);
    void doIntegrateFirstStep(double dt, double b);
    // One step from the caller's dU/dlambda (fin, N values) and uniform
    // numbers u; dispatches on the mapping kind.
    void LeapFrogGo(int, const double* fin, const double* u, double dt, double b, bool first);
    void LeapFrogGo2(int, const double* fin, const double* u, double dt, double b, bool first);
    void LeapFrogGo3(int, const double* fin, const double* u, double dt, double b, bool first);

    // ------------------------------------------------------------ output
    void PrintSetup() const;
    void Print(int step, bool printX, bool printF, bool printV) const;
    void PrintGammas(int step) const;
    static void swap4_aligned(void* p, long n);
    static void swap8_aligned(void* p, long n);

    // ------------------------------------------------------ restart file
    bool SaveRstFile(int step, bool keepCopy);
    bool LoadRstFile(int step);
    bool IsHasRestartFile() const;

    // -------------------------------------------------------------- state
    int m_nlambdas;                     // number N of lambda variables
    int m_prtfrq;                       // Print prints every m_prtfrq steps
    double m_tbath;                     // bath temperature, K (-1 until InitGammas)
    std::vector<double> m_RNORMXL;      // coordinates before the last sphere normalisation
    std::vector<double> m_BVCRT;        // velocities before the last step
    std::vector<double> m_Xlambdas;     // coordinates X
    std::vector<double> m_Vlambdas;     // velocities V
    std::vector<double> m_Flambdas;     // forces F
    std::vector<double> m_Mlambdas;     // masses M
    std::vector<double> m_Elambdas;     // subtracted from every force before use
    std::vector<double> m_Blambdas;     // friction factors beta, 1/ps
    std::vector<double> m_oldXlambdas;  // coordinates before the last step
    std::vector<double> m_preXlambdas;  // coordinates set by InitLambdas
    std::vector<double> m_fRands;       // Langevin random forces R
    std::vector<double> m_Gamma;        // rows G0 (random amplitude), G1 (force), G2 (velocity), G3 (first step), N each
    bool m_bLangevin;                   // friction and random forces
    bool m_bUnconstrained;              // free coordinates; else on the unit sphere
    bool m_bPeriodic;                   // periodic lambda in [0, 1] (LeapFrogGo3)
    bool m_bLeftBound, m_bRightBound;   // lambda clamped at 0 / at 1 (LeapFrogGo3)
    int m_lambdaKind;                   // 1 angle, 2 direct, other squared
    bool m_bTempBath;                   // PrintSetup reports the bath temperature
    bool m_bOldRstFmt;                  // read the restart file in the old layout
    std::string m_rstFileName;          // restart file
    bool m_bEnabled;                    // set by the engine when lambda dynamics is on

private:
    double G(int row, int j) const { return m_Gamma[(size_t)row * m_nlambdas + j]; }
    void Broadcast();
    void Normalise();
    // the shared force preparation of the LeapFrogGo forms
    void PrepareForces(const double* fin, const double* u);
    void StepVariable0(double dt, double b, bool first);
    void LeapFrogSphere(const double* fin, const double* u, double dt, double b, bool first);
    // the arrays in the order of the restart file
    std::vector<std::vector<double>*> RstArrays();
    bool ReadRstHeader(CmdRstCursor& c, int step) const;
};

#endif
