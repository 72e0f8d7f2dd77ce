// CmdFourierPath: a path in the space of m_ndim collective variables from an
// end state A to an end state B, parameterised by lambda in [0, 1]:
//
//   Q_j(lambda) = A_j + lambda (B_j - A_j) + sum_{k=1..nterms} a_{j,k} sin(k pi lambda)
//
// with a grid of knots Q(i/N), i = 0..N, that carry accumulated restraint
// forces, sample counts, weights and metric tensors.  Sampling code reports
// restrained samples to the knots, moves the knots by one of five update
// rules and refits the sine series to them; the whole state travels in the
// path's binary restart file (default "fopath.rst").
//
// Lengths and coordinates are in the units of the collective variables;
// force constants in kcal/mol per unit^n for the restraint order n.
//
// Arrays cross the interface as pointers to doubles sized by the object:
// ndim values for a point, ndim*ndim for a metric block, ndim*nterms for the
// coefficients.  Messages go to the standard output of the process.
#ifndef TAVIR_MDFOURIERPATH_H
#define TAVIR_MDFOURIERPATH_H

#include <string>
#include <vector>

class CmdRstCursor;

class CmdFourierPath {
public:
    CmdFourierPath();
    CmdFourierPath(CmdFourierPath&&) = default;
    CmdFourierPath& operator=(CmdFourierPath&&) = default;
    virtual ~CmdFourierPath();

    // ------------------------------------------------- life cycle, set-up
    // Releases every path array (the raw samples stay).
    void Destroy();
    // (Re)creates the arrays for ndim variables, nterms sine terms and nknots
    // knot intervals.  False, with no arrays, when any count is below 1 or the
    // arrays do not fit in memory ("\nRun out of memory").
    bool InitDimension(int ndim, int nterms, int nknots, bool allDims);
    void SetKforce(const double* k);
    void SetStateAQ(const double* q);   // A and its min/max
    void SetStateAQMin(const double* q);
    void SetStateAQMax(const double* q);
    void SetStateBQ(const double* q);   // B and its min/max
    void SetStateBQMin(const double* q);
    void SetStateBQMax(const double* q);
    void SetLeftBound() { m_bLeftBound = true; }
    void SetRightBound() { m_bRightBound = true; }
    void SetEndsFixed(bool fixed) { m_bEndsFixed = fixed; }
    void SetCurveSmoothingFactor(double f) { m_smoothFactor = f; }
    void SetOldApr092009RstFmt() { m_bOldRstFmt = true; }
    void SetRestraintOrder(int n);
    // Copies up to len characters of name (fewer at a terminating zero).
    void SetRestartFileName(const char* name, unsigned long len);

    // ------------------------------------------------ evaluation, geometry
    // Q, dQ/dlambda and d2Q/dlambda2 at lambda into m_qLambda, m_dqLambda,
    // m_d2qLambda; a bound clamps lambda and zeroes the derivatives there.
    void CalcQlambda(double lambda);
    void GetQLambda(double lambda, double* q);
    void GetQLambda(double lambda, double* q, double* dq);
    void GetdQdLambda(double lambda, double* dq) const;   // no clamping
    double GetLenght(const double* v) const;
    double GetLenght(const double* a, const double* b) const;
    void ProjectionAtLine(const double* p, const double* d, double* out) const;
    // lambda of the projection of q on the straight line A->B, never negative;
    // 0 when A = B.
    double Qt2Lambda(const double* q) const;
    // lambda of the nearest path point on a grid of 0.01.
    double GetLambda(const double* q);
    // Every dimension with B_j != A_j within frac of |B_j - A_j| of A (of B).
    bool IsReachStateA(int, const double* q, double frac) const;
    bool IsReachStateB(int, const double* q, double frac) const;
    double GetPathLength() const;

    // ------------------------------------------------------------- knots
    void InitKnotsCoordinates();
    void ResetKnotsForces();
    void ResetKnotForce(int i);
    void SmoothCurve(double* points, int count, double factor, double cutoff);

    // ------------------------------------------------- knot forces, updates
    // Shares one sample (force f, weight w, optional metric m) between the two
    // knots around lambda; a lambda outside [0, 1) is ignored with a warning.
    void AddKnotsForce(const double* f, double lambda, double w, double, bool withMetric, const double* m);
    // Restraint U = sum_j k_j (Q_j - q_j)^n at lambda and its derivatives;
    // returns dU/dlambda.
    double CalcdUdLambda(int, double lambda, double* U, const double* q, double* dUdq, double* dUdQ,
                         double* d2Udqdl, double* d2Udl2, double* d2Udq2);
    void MinimizePath(int step, double cutoff, double stepSize, double*);
    void MinimizePathv(int step, double cutoff, double stepSize, double*);
    void MinimizePathv20(int step, double cutoff, double stepSize, double, double*, bool useMetric);
    void MinimizePathv21(int step, double cutoff, double stepSize, double, double*, bool useMetric);
    void MinimizePathv22(int step, double cutoff, double stepSize, double, double*, bool useMetric);

    // -------------------------------------------------------- path fitting
    void AddRawPathData(const double* q);
    void ClearRawRestrainData() { m_rawData.clear(); }
    // Fits the coefficients to an ordered list of count samples (A and B
    // close it), then sets the knots.  Nothing changes when count < 1 or the
    // samples have no arc length.
    void CalculateFourierPath(const double* samples, int count);
    void CalcFourierPath();
    void CalcFourierSinSeries();
    // out[m-1] = 2 sum_{k<n} in[k] sin(m pi k / n), m = 1..n.
    static void FFTSine(const double* in, double* out, int n);
    // The lambda of every sample of an ordered list: its arc length from A,
    // divided by the length from A through all samples to B.  False (lambdas
    // untouched) when that length is 0.
    bool GetArcLengthLambdas(const double* samples, int count, double* lambdas) const;

    // ------------------------------------------------------- restart file
    bool SaveRstFile(int step, bool withKnots, bool keepCopy);
    bool LoadRstFile(int step, bool withKnots);
    bool IsHasRestartFile() const;

    // ------------------------------------------------------------ output
    void PrintGridPath(int step, const double* scale, bool withTangent);
    static void swap4_aligned(void* p, long n);
    static void swap8_aligned(void* p, long n);

    // -------------------------------------------------------------- state
    bool m_bEnabled;              // set by the fourierpath command
    int m_ndim;                   // number of collective variables
    int m_restraintOrder;         // exponent n of the restraint k (Q - q)^n
    std::vector<double> m_qA, m_qB;          // end states (lambda 0 and 1)
    std::vector<double> m_qAMin, m_qAMax;    // kept with A; saved, read by no computation
    std::vector<double> m_qBMin, m_qBMax;    // kept with B
    std::vector<double> m_qLambda;           // Q at the last evaluated lambda
    std::vector<double> m_dqLambda;          // dQ/dlambda there
    std::vector<double> m_d2qLambda;         // d2Q/dlambda2 there
    std::vector<double> m_kforce;            // restraint force constant per dimension
    int m_nterms;                            // number of sine terms
    std::vector<double> m_coefs;             // [ndim][nterms]: a_{j,1..nterms}
    bool m_bLeftBound, m_bRightBound;        // lambda clamped at 0 / at 1
    double m_smoothFactor;                   // knot smoothing of the path updates
    int m_nknots;                            // knot intervals N; knots 0..N
    std::vector<double> m_knotForces;        // [N+1][ndim] weighted restraint forces
    std::vector<double> m_knotCounts;        // [N+1] sample counts
    std::vector<double> m_knots;             // [N+1][ndim] knot coordinates
    std::vector<double> m_knotWeights;       // [N+1] weights
    std::vector<double> m_knotAux;           // [N+1][ndim] saved and restored only
    std::vector<double> m_knotMetrics;       // [N+1][ndim][ndim] metric tensors
    std::vector<double> m_rawData;           // raw samples, ndim values each
    bool m_bRstFlag1;                        // saved and restored only
    bool m_bEndsFixed;                       // knots 0 and N stay in place
    bool m_bRstFlag2;                        // saved and restored only
    bool m_bAllDims;                         // distances over all dimensions, else the first
    bool m_bOldRstFmt;                       // read the restart file in the old layout
    std::string m_rstFileName;               // restart file

private:
    // tangent of the path at knot i (dQ/dlambda at i/N, unclamped)
    void KnotTangent(int i, double* t) const;
    // the perpendicular part of v with respect to t; false when t is zero
    bool Perpendicular(const double* v, const double* t, double* p) const;
    // mean displacement of knot i per dimension, forces / (2 weight k);
    // false when the weight or a force constant is zero
    bool KnotDisplacement(int i, double* d) const;
    void PrintKnots(const char* tag, int step) const;
    // whether update rule 20, 21 or 22 goes on at all
    bool UpdateGate(int rule, double cutoff) const;
    // the largest perpendicular mean displacement of the interior knots
    double MaxPerpendicularDisplacement(double cutoff, bool useMetric) const;
    // the shared steps of the three displacement updates; rule 20, 21 or 22
    void MinimizePathDisplacement(int rule, int step, double cutoff, double stepSize, bool useMetric);
    // bins the deviations of dimension j from the straight line by lambda and
    // fills the gaps; w (the bins' weights) and dev hold nterms + 1 values,
    // both cleared first
    void BinDeviations(int j, const double* samples, const double* lambdas, int count,
                       std::vector<double>* w, std::vector<double>* dev) const;
    void SetCoefsFromDeviations(int j, const std::vector<double>& dev);
    bool ReadRstHeader(CmdRstCursor& c, int step) const;
    bool ReadRstBody(const std::vector<unsigned char>& data, int step, bool withKnots);

    bool m_bWarnedLambdaRange;   // a lambda outside [0, 1) was reported once
};

#endif
