// Cardinal B-spline weights of the Ewald grid, shared by the atoms' splines
// and the probe points (inline: they run per atom and axis).
#ifndef TAVIR_MDPME_SPLINE_H
#define TAVIR_MDPME_SPLINE_H

#include <cmath>
#include <type_traits>

namespace pmespline {

// 1/(m-1) for the raises of orders m = 2..NMAXBSPLINEORDER (a product,
// not a division, in the hot loops)
const double kInvOrder[9] = {0.0, 0.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7};

// Weights of order m-1 in A[0..m-2] become those of order m in A[0..m-1]:
// M_m(x) = x/(m-1) M_(m-1)(x) + (m-x)/(m-1) M_(m-1)(x-1), evaluated at the
// m arguments t + m - 1 - p.
inline void RaiseOrder(double t, int m, double* A)
{
    const double d = kInvOrder[m];
    A[m - 1] = t * A[m - 2] * d;
    for (int j = 1; j <= m - 2; j++) A[m - 1 - j] = ((t + j) * A[m - 2 - j] + (m - j - t) * A[m - 1 - j]) * d;
    A[0] = (1.0 - t) * A[0] * d;
}

// A[p] = M_N(t + N - 1 - p) and E[p] = dA[p]/dt, p = 0..N-1, 0 <= t <= 1,
// 2 <= N <= 8: the derivative comes from the weights of order N - 1, before
// the last raise.  A fixed N lets every loop unroll.
template <int N>
inline void WeightsT(double t, double* A, double* E)
{
    A[0] = 1.0;
    for (int p = 1; p < N; p++) A[p] = 0.0;
    for (int m = 2; m <= N - 1; m++) RaiseOrder(t, m, A);
    E[0] = -A[0];
    for (int p = 1; p < N; p++) E[p] = A[p - 1] - A[p];
    RaiseOrder(t, N, A);
}

// One raise of RaiseOrder to order M for W offsets at once, lane by lane
// (A[p W + w] belongs to t[w]); a fixed M lets the loops unroll.
template <int M, int W>
inline void RaiseLanesT(const double* t, double* A)
{
    const double d = kInvOrder[M];
    for (int w = 0; w < W; w++) A[(M - 1) * W + w] = t[w] * A[(M - 2) * W + w] * d;
    for (int j = 1; j <= M - 2; j++)
        for (int w = 0; w < W; w++)
            A[(M - 1 - j) * W + w] = ((t[w] + j) * A[(M - 2 - j) * W + w] + (M - j - t[w]) * A[(M - 1 - j) * W + w]) * d;
    for (int w = 0; w < W; w++) A[w] = (1.0 - t[w]) * A[w] * d;
}

// the raises to orders M..L
template <int M, int L, int W>
inline void RaiseLanesUpToT(const double* t, double* A)
{
    if constexpr (M <= L) {
        RaiseLanesT<M, W>(t, A);
        RaiseLanesUpToT<M + 1, L, W>(t, A);
    }
}

// WeightsT for W offsets at once, lane by lane: A[p W + w] and E[p W + w]
// are the weights of t[w] (the same operations on every lane, so that the
// loops run across the lanes).
template <int N, int W>
inline void WeightsLanesT(const double* t, double* A, double* E)
{
    for (int w = 0; w < W; w++) A[w] = 1.0;
    for (int k = W; k < N * W; k++) A[k] = 0.0;
    RaiseLanesUpToT<2, N - 1, W>(t, A);
    for (int w = 0; w < W; w++) E[w] = -A[w];
    for (int k = W; k < N * W; k++) E[k] = A[k - W] - A[k];
    RaiseLanesT<N, W>(t, A);
}

// Calls f(std::integral_constant<int, N>()) with N = n for the orders
// 2..8, so that the loops templated on the order unroll; nothing for
// another n.
template <class F>
inline void WithOrder(int n, F&& f)
{
    switch (n) {
        case 2: f(std::integral_constant<int, 2>()); break;
        case 3: f(std::integral_constant<int, 3>()); break;
        case 4: f(std::integral_constant<int, 4>()); break;
        case 5: f(std::integral_constant<int, 5>()); break;
        case 6: f(std::integral_constant<int, 6>()); break;
        case 7: f(std::integral_constant<int, 7>()); break;
        case 8: f(std::integral_constant<int, 8>()); break;
        default: break;
    }
}

inline void Weights(double t, int n, double* A, double* E)
{
    WithOrder(n, [&](auto o) { WeightsT<decltype(o)::value>(t, A, E); });
}

// Base index i (0..K) and offset t of a fractional coordinate on an axis
// of K points; u is wrapped into the cell as u - floor(u) (finite u only).
inline int BaseIndex(double u, int K, double* t)
{
    u -= std::floor(u);
    const double w = u * K;
    const int i = (int)w;
    *t = w - i;
    return i;
}

// Grid planes of the n weights of base index i (0..K): i + 1 - n/2 + p,
// wrapped once into [0, K) (K >= n).
inline void Planes(int i, int K, int n, int* g)
{
    for (int p = 0; p < n; p++) {
        int v = i + 1 - n / 2 + p;
        if (v < 0)
            v += K;
        else if (v >= K)
            v -= K;
        g[p] = v;
    }
}

}  // namespace pmespline

#endif
