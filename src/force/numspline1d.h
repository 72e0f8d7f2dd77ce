// CnumCubicSpline1D: a function of one variable tabulated on a uniform grid
// as piecewise cubics from its value and first derivative at every knot
// (cubic Hermite interpolation: value and derivative continuous at knots).
// The nonbonded tables are uniform in the squared distance s = r^2, so a
// kernel finds its interval without a square root.
//
// Normalized form (every table the kernels read): a table has one or more
// rows; a row is n+1 records of 4 reals; record k < n holds c3, c2, c1, c0 of
// f(t) = c3 t^3 + c2 t^2 + c1 t + c0 on interval k, t = s/h - k in [0, 1);
// record n is zero.  Row p starts at real p*GetNdatai().  h is in A^2, the
// grid spans s = 0 .. rc^2.  The value at s is f(t); the radial factor
// G = (dV/dr)/r = (2/h) df/dt.
//
// Slope form (BuildSlopes, for evaluations that need no energy): record k of
// row p holds 3 reals at 3(n+1)p + 3k, the coefficients of
// G(t) = (g2 t + g1) t + g0 with g2 = (3 K) c3, g1 = (2 K) c2, g0 = K c1 and
// K = 2 (1/h), each product rounded once, so that a kernel that forms the
// same products from the normalized record finds the same G to the last
// bit.  The records are three quarters the size of the normalized ones.
//
// Knot k lies at s_k = k h, r_k = sqrt(k/n) rc; knot 0 is evaluated at
// r = 2^-51 A.  Builders refuse (with a "** " message, leaving the table as
// it was) a cutoff that is not positive, a switching distance that is not
// below the cutoff, and fewer than 10 points per Angstrom.
#ifndef TAVIR_NUMSPLINE1D_H
#define TAVIR_NUMSPLINE1D_H

#include "base/mdalignedvector.h"
#include "numeric/mdcore_termrecords.h"

class CnumCubicSpline1D {
public:
    CnumCubicSpline1D();
    virtual ~CnumCubicSpline1D();

    int GetNdatai() const { return 4 * (m_nintervals + 1); }
    int GetIntervals() const { return m_nintervals; }
    int GetRows() const { return m_nrows; }
    double GetSpacing() const { return m_h; }
    double GetEnd() const { return m_xmax; }
    const double* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    // The slope form of the table (null before BuildSlopes); a row is
    // GetSlopeNdatai() reals.
    const double* GetSlopes() const { return m_slopes.empty() ? nullptr : m_slopes.data(); }
    int GetSlopeNdatai() const { return 3 * (m_nintervals + 1); }
    // the factors K, 2K, 3K of the slope form, K = 2/h in 1/A^2
    static void SlopeFactors(double h, double* k1, double* k2, double* k3)
    {
        *k1 = 2.0 * (1.0 / h);
        *k2 = 2.0 * *k1;
        *k3 = 3.0 * *k1;
    }

    // ------------------------------------------------------- builders
    // One row per pair record: the force-switched Lennard-Jones energy
    // (the records' a and b; A' and B' derived here from ron and roff).
    // report: say the table's size in the log.
    bool BuildLJTable3(int npairs, const tmdcore_type_vdwp_* pairs, double ron, double roff, int ppa,
                       bool report = true);
    // One row: the electrostatic factor without charges, erfc(kappa r)/r
    // (kind 0, Ewald real space) or (1/r)(1 - r/roff)^2 (kind 1).
    bool BuildElecTable3(double roff, int ppa, double kappa, int kind);
    // One row: erf(kappa r)/r up to rmax (the Ewald exclusion correction).
    bool BuildElecExTable3(double rmax, int ppa, double kappa);
    // One row per class pair: LJ of (A, B) plus QQ times the electrostatic
    // factor of the kind (1: shifted, else Ewald real space).
    bool BuildSolvTable(int npairs, const double* A, const double* B, const double* QQ, double ron, double roff,
                        int ppa, int kind, double kappa);

    // The slope form of the current table (the builders drop an old one).
    void BuildSlopes();
    // Zeroes the records of intervals 0 .. k-1 of every row, in both forms:
    // a lookup there gives value 0 and G = 0 (for a caller that evaluates
    // those intervals another way).
    void ClearIntervals(int k);

    // ------------------------------------------------------- evaluation
    // Value of row `row` at s (0 <= s < end) and G = (2/h) df/dt.
    double Eval(int row, double s, double* G) const
    {
        const double u = s * (1.0 / m_h);
        const int k = (int)u;
        const double t = u - k;
        const double* c = m_data.data() + (long)row * GetNdatai() + 4 * k;
        *G = (2.0 / m_h) * ((3.0 * c[0] * t + 2.0 * c[1]) * t + c[2]);
        return c[3] + t * (c[2] + t * c[1] + t * t * c[0]);
    }

private:
    // V(r) and dV/dr of row p at distance r
    typedef void (*RowFunc)(const void* ctx, int p, double r, double* V, double* dVdr);
    bool BuildRows(int nrows, double rc, int ppa, RowFunc f, const void* ctx, const char* what);

    double m_h;           // spacing, A^2
    double m_xmin;        // start (0)
    double m_xmax;        // end, rc^2
    int m_nintervals;     // n
    int m_nrows;          // rows of the table
    CmdAlignedVector<double> m_data;
    CmdAlignedVector<double> m_slopes;  // slope form; 4 reals past the last row (a kernel loads 4 at a time)

    CnumCubicSpline1D(const CnumCubicSpline1D&) = delete;
    CnumCubicSpline1D& operator=(const CnumCubicSpline1D&) = delete;
};

#endif
