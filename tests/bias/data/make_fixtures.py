#!/usr/bin/python3
"""Writes the fixtures of the path-sampling unit tests (tests/bias) with
numpy and scipy, independently of the program's code.

  make_fixtures.py [DIR]          write the fixtures into DIR (default: here)
  make_fixtures.py --check DIR    write them into a temporary folder and
                                  compare with those in DIR (exit 1 on a
                                  difference)

Text fixtures hold one "name v1 v2 ..." line per quantity (%.17g).  The
restart fixtures are written big-endian with struct, so that a test on a
little-endian machine reads a file of the other byte order.
"""
import os
import struct
import sys
import tempfile

import numpy as np
from scipy import fft

BOLTZMANN = 0.001987191
AKMA_PER_PS = 20.454828284385908


def write_table(path, rows):
    with open(path, "w") as f:
        f.write("# written by make_fixtures.py (numpy %s)\n" % np.__version__)
        for name, values in rows:
            vals = np.atleast_1d(np.asarray(values, dtype=float)).ravel()
            f.write(name + " " + " ".join("%.17g" % v for v in vals) + "\n")


def read_table(path):
    out = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            w = line.split()
            out[w[0]] = np.array([float(x) for x in w[1:]])
    return out


# ---------------------------------------------------------------- fitting

def bin_deviations(lams, xj, aj, bj, n):
    """Binning, end conditions and gap filling of one dimension."""
    h = 1.0 / n
    w = np.zeros(n + 1)
    dev = np.zeros(n + 1)
    for lam, x in zip(lams, xj):
        fe = np.floor((1.0 / h) * lam)
        if not (0 <= fe < n):
            continue
        e = int(fe)
        f = (lam - e * h) / h
        d = x - (aj + (bj - aj) * lam)
        w[e] += 1 - f
        dev[e] += (1 - f) * d
        if e < n - 1:
            w[e + 1] += f
            dev[e + 1] += f * d
    filled = w[:n] > 0.5
    dev[:n][filled] /= w[:n][filled]
    dev[0] = dev[n] = 0.0
    w[0] = w[n] = 1.0
    have = [k for k in range(n + 1) if w[k] > 0.5]
    # linear interpolation between the bins that hold data
    empty = [k for k in range(1, n) if not w[k] > 0.5]
    dev[empty] = np.interp(empty, have, dev[have])
    return dev


def sine_coefficients(dev, n):
    m = np.arange(1, n + 1)[:, None]
    k = np.arange(n)[None, :]
    c = 2.0 * (np.sin(m * np.pi * k / n) @ dev[:n])
    return c / n


def arc_lambdas(samples, a, b, alldims):
    pts = np.vstack([a, samples, b])
    steps = np.diff(pts, axis=0)
    d = np.linalg.norm(steps, axis=1) if alldims else np.abs(steps[:, 0])
    s = np.concatenate([[0.0], np.cumsum(d)])
    return s[1:-1] / s[-1]


def fixture_dst(d):
    """Samples of x1 = sum a_k sin(k pi lambda) at lambda = m/n, x0 = lambda."""
    rng = np.random.default_rng(20250125)
    n = 16
    a = rng.normal(0.0, 0.3, n - 1)
    # DST-I: y_k = 2 sum_m a_m sin(pi (k+1) m / n), the curve at lambda = (k+1)/n
    x1 = fft.dst(a, type=1) / 2.0
    lam = np.arange(1, n) / n
    grid = np.linspace(0.0, 1.0, 41)
    curve = np.sin(np.outer(grid, np.arange(1, n)) * np.pi) @ a
    write_table(os.path.join(d, "fit_dst.txt"), [
        ("nterms", n), ("lambda", lam), ("x1", x1), ("coefs", np.append(a, 0.0)),
        ("grid", grid), ("curve", curve)])


def fixture_noisy(d):
    """Noisy ordered samples in two dimensions with a gap in the middle."""
    rng = np.random.default_rng(7)
    n = 12
    a = np.array([0.0, 0.0])
    b = np.array([3.0, 1.0])
    t = np.sort(np.concatenate([rng.uniform(0.02, 0.35, 20), rng.uniform(0.72, 0.98, 15)]))
    line = a + np.outer(t, b - a)
    bump = np.stack([0.3 * np.sin(2 * np.pi * t), 0.8 * np.sin(np.pi * t) + 0.1 * np.sin(3 * np.pi * t)], 1)
    samples = line + bump + rng.normal(0.0, 0.01, line.shape)
    lams = arc_lambdas(samples, a, b, True)
    coefs = [sine_coefficients(bin_deviations(lams, samples[:, j], a[j], b[j], n), n) for j in range(2)]
    write_table(os.path.join(d, "fit_noisy2d.txt"), [
        ("nterms", n), ("A", a), ("B", b), ("samples", samples), ("lambdas", lams),
        ("coefs0", coefs[0]), ("coefs1", coefs[1])])


def fixture_projection(d):
    rng = np.random.default_rng(11)
    a = np.array([0.5, -1.0, 2.0])
    b = np.array([2.5, 0.0, -1.0])
    pts = rng.normal(0.0, 2.0, (8, 3))
    u = (b - a) / np.linalg.norm(b - a)
    s = (pts - a) @ u
    proj = a + np.outer(s, u)
    lam = np.linalg.norm(proj - a, axis=1) / np.linalg.norm(b - a)
    write_table(os.path.join(d, "qt2lambda.txt"), [("A", a), ("B", b), ("points", pts), ("lambda", lam)])


def fixture_gamma(d):
    dt = 0.5            # AKMA time units
    tbath = 310.0
    mass = np.array([10.0, 50.0, 1000.0])
    beta = np.array([5.0, 0.0, 50.0])   # 1/ps; the second has no friction
    g0 = np.zeros(3)
    g1 = dt / mass
    g2 = np.ones(3)
    g3 = np.full(3, 0.5)
    on = np.abs(beta) > 1e-10
    c = dt * beta[on] / AKMA_PER_PS
    dd = 1 + 0.5 * c
    g0[on] = np.sqrt(tbath * 2 * BOLTZMANN * mass[on] * c) / dt
    g1[on] = dt / (dd * mass[on])
    g2[on] = (1 - 0.5 * c) / dd
    g3[on] = 0.5 * np.sqrt(dd)
    write_table(os.path.join(d, "gamma.txt"), [
        ("dt", dt), ("tbath", tbath), ("mass", mass), ("beta", beta),
        ("G0", g0), ("G1", g1), ("G2", g2), ("G3", g3)])


# ---------------------------------------------------------- restart files

def fixture_fopath_be(d):
    """A path restart file with knots, big-endian, and its values."""
    rng = np.random.default_rng(3)
    ndim, nterms, nknots, step = 2, 3, 4, 5000
    flags = [1, 0, 0, 1]
    vecs = rng.normal(0.0, 1.0, (10, ndim))
    coefs = rng.normal(0.0, 0.1, ndim * nterms)
    smooth = 0.25
    k = nknots + 1
    knots = [rng.normal(0.0, 1.0, k * ndim), rng.uniform(0.0, 5.0, k), rng.normal(0.0, 1.0, k * ndim),
             rng.uniform(0.0, 5.0, k), rng.normal(0.0, 1.0, k * ndim), rng.normal(0.0, 1.0, k * ndim * ndim)]
    be = b"fopath  " + struct.pack(">iii", 2, 1, step) + bytes(flags) + struct.pack(">i", ndim)
    be += struct.pack(">%dd" % vecs.size, *vecs.ravel())
    be += struct.pack(">i", nterms) + struct.pack(">%dd" % coefs.size, *coefs)
    be += struct.pack(">d", smooth) + struct.pack(">i", nknots)
    for arr in knots:
        be += struct.pack(">%dd" % arr.size, *arr)
    with open(os.path.join(d, "fopath_be.rst"), "wb") as f:
        f.write(be)
    write_table(os.path.join(d, "fopath_be.txt"), [
        ("sizes", [ndim, nterms, nknots, step]), ("flags", flags), ("vecs", vecs), ("coefs", coefs),
        ("smooth", smooth), ("knotForces", knots[0]), ("knotCounts", knots[1]), ("knots", knots[2]),
        ("knotWeights", knots[3]), ("knotAux", knots[4]), ("knotMetrics", knots[5])])


def fixture_lambdyn_be(d):
    rng = np.random.default_rng(5)
    n, step, prtfrq, tbath = 2, 100, 7, 312.5
    arrays = rng.normal(0.0, 1.0, 11 * n + 4 * n)
    be = b"ilambdyn" + struct.pack(">iii", 2, 1, step) + bytes([0]) + struct.pack(">iid", n, prtfrq, tbath)
    be += struct.pack(">%dd" % arrays.size, *arrays)
    with open(os.path.join(d, "lambdyn_be.rst"), "wb") as f:
        f.write(be)
    write_table(os.path.join(d, "lambdyn_be.txt"), [
        ("sizes", [n, step, prtfrq]), ("tbath", tbath), ("tempbath", 0), ("arrays", arrays)])


FIXTURES = [fixture_dst, fixture_noisy, fixture_projection, fixture_gamma, fixture_fopath_be, fixture_lambdyn_be]


def write_all(d):
    for fx in FIXTURES:
        fx(d)


def check(d):
    bad = 0
    with tempfile.TemporaryDirectory() as tmp:
        write_all(tmp)
        for name in sorted(os.listdir(tmp)):
            mine, theirs = os.path.join(tmp, name), os.path.join(d, name)
            if not os.path.exists(theirs):
                print("missing fixture", name)
                bad += 1
            elif name.endswith(".rst"):
                if open(mine, "rb").read() != open(theirs, "rb").read():
                    print("fixture differs:", name)
                    bad += 1
            else:
                a, b = read_table(mine), read_table(theirs)
                for key in a:
                    if key not in b or a[key].shape != b[key].shape or \
                            not np.allclose(a[key], b[key], rtol=1e-12, atol=1e-14):
                        print("fixture differs:", name, key)
                        bad += 1
    return bad


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        sys.exit(1 if check(sys.argv[2]) else 0)
    write_all(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
