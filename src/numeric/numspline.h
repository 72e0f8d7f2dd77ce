// Cubic splines on a uniform grid and bicubic patches, used to smooth and
// interpolate the cross-term correction maps of the force field.
#ifndef TAVIR_NUMSPLINE_H
#define TAVIR_NUMSPLINE_H

// Natural cubic spline through n >= 2 values y_k at x_k = x0 + k*h.
class CnumCubicSpline {
public:
    CnumCubicSpline();
    virtual ~CnumCubicSpline();

    // Grow m_buf / m_buf2 to hold n values (never shrink). True.
    bool AllocateBuf(unsigned long n);
    bool AllocateBuf2(unsigned long n);
    // Second derivatives y2[0..n-1] of the natural spline (zero at both ends).
    void CalcSecondDerivative(double h, const double* y, int n, double* y2);
    // Spline value at x, and dy/dx when dydx is given. Outside the grid the end
    // interval's cubic is extended.
    double doInterpolate(double x0, double h, const double* y, const double* y2, int n, double x,
                         double* dydx = nullptr) const;
    // Value and first derivative of the spline at every knot (x0 = 0).
    void doFitting(double h, const double* y, int n, double* values, double* derivatives);

private:
    double* m_buf;          // scratch of the tridiagonal solve
    unsigned long m_nbuf;   // doubles allocated in m_buf
    double* m_buf2;         // second derivatives of doFitting
    unsigned long m_nbuf2;  // doubles allocated in m_buf2

    CnumCubicSpline(const CnumCubicSpline&) = delete;
    CnumCubicSpline& operator=(const CnumCubicSpline&) = delete;
};

// Bicubic patch p(t, u) = sum_{i,j=0..3} c[4i+j] t^i u^j on the unit cell,
// from values and derivatives at the corners (0,0), (1,0), (1,1), (0,1).
// Derivatives are per unit of the local coordinates t and u.
class CnumBiCubicInterpolation {
public:
    CnumBiCubicInterpolation();
    virtual ~CnumBiCubicInterpolation() {}

    // The 16 coefficients, kept in the object and copied to c when given.
    // Returns c.
    double* ComputeCMat(const double* y, const double* yt, const double* yu, const double* ytu, double* c = nullptr);
    // p(t, u) from the coefficients c, with dp/dt and dp/du when asked. Reads
    // only c, so one object can serve several threads.
    double DoInterpolate(const double* c, double t, double u, double* dpdt = nullptr, double* dpdu = nullptr) const
    {
        const double p =
            ((((c[15] * u + c[14]) * u + c[13]) * u + c[12]) * t + (((c[11] * u + c[10]) * u + c[9]) * u + c[8])) * t *
                t +
            ((((c[7] * u + c[6]) * u + c[5]) * u + c[4]) * t + (((c[3] * u + c[2]) * u + c[1]) * u + c[0]));
        if (dpdu) {
            double s = 0.0;
            for (int i = 3; i >= 0; i--) s = s * t + ((3.0 * c[4 * i + 3] * u + 2.0 * c[4 * i + 2]) * u + c[4 * i + 1]);
            *dpdu = s;
        }
        if (dpdt) {
            double s = 0.0;
            for (int j = 3; j >= 0; j--) s = s * u + ((3.0 * c[12 + j] * t + 2.0 * c[8 + j]) * t + c[4 + j]);
            *dpdt = s;
        }
        return p;
    }
    double DoInterpolate(const double* y, const double* yt, const double* yu, const double* ytu, double t, double u,
                         double* dpdt = nullptr, double* dpdu = nullptr)
    {
        ComputeCMat(y, yt, yu, ytu);
        return DoInterpolate(m_c, t, u, dpdt, dpdu);
    }
    const double* GetCoefficients() const { return m_c; }

private:
    double m_c[16];
};

#endif
