#!/usr/bin/python3
"""Independent check of the path-sampling components and their restart files.

1. The numpy/scipy fixtures of tests/bias/data are what make_fixtures.py
   writes today (the unit tests compare the program with them: sine-series
   fits, arc lengths, projections, the Langevin table, files of the other
   byte order).
2. Knot samples drawn here go through the program (test_bias, test
   BiasFileExport); the Fourier-path and lambda-dynamics restart files it
   writes are parsed with struct by the layouts of this reader, every byte
   accounted for, and compared with
   - the knot counts, weights, forces and metrics of the sharing rule
     (h = 1/N, e = floor(lambda/h), r = lambda - e h, knot e gets 1 - r, e + 1 gets r),
   - the knot coordinates Q(i/N) of the sine series evaluated by numpy,
   - the Langevin table recomputed from the masses, frictions, time step and
     bath temperature in the file.
Exit status: 0 agree, 1 differ, 77 skipped (no numpy/scipy or no test binary).
"""
import os
import struct
import subprocess
import sys
import tempfile

SKIP = 77
try:
    import numpy as np
except ImportError:
    print("SKIP: numpy is not installed")
    sys.exit(SKIP)

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ.get("TAVIR_SRC", os.path.join(HERE, "..", ".."))
BIN = os.environ.get("TAVIR_BIN_DIR", os.path.join(SRC, "build"))
TEST = os.path.join(BIN, "tests", "test_bias")
DATA = os.path.join(SRC, "tests", "bias", "data")
BOLTZMANN = 0.001987191
AKMA_PER_PS = 20.454828284385908

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("DIFFER:", what)


def close(a, b, tol=1e-12):
    a, b = np.asarray(a, float), np.asarray(b, float)
    return a.shape == b.shape and np.all(np.abs(a - b) <= tol * np.maximum(np.abs(a), 1.0))


def values(path):
    out = {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if w:
                out[w[0]] = np.array([float(x) for x in w[1:]])
    return out


class Reader:
    def __init__(self, data):
        self.data, self.pos, self.end = data, 0, "<"

    def take(self, fmt):
        fmt = self.end + fmt
        n = struct.calcsize(fmt)
        if self.pos + n > len(self.data):
            raise ValueError("file ends at %d, %d more bytes wanted" % (len(self.data), n))
        v = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += n
        return v

    def doubles(self, n):
        return np.array(self.take("%dd" % n)) if n else np.zeros(0)

    def header(self, magic):
        check(self.data[:8] == magic, "magic %r" % self.data[:8])
        self.pos = 8
        stamp = struct.unpack_from("<i", self.data, 8)[0]
        self.end = "<" if stamp == 2 else ">"
        stamp, version, step = self.take("iii")
        check(stamp == 2 and version == 1, "stamp %d version %d" % (stamp, version))
        return step


def check_fixtures():
    try:
        import scipy  # noqa: F401
    except ImportError:
        print("scipy missing: the fixtures are not regenerated")
        return
    r = subprocess.run([sys.executable, os.path.join(DATA, "make_fixtures.py"), "--check", DATA])
    check(r.returncode == 0, "fixtures of tests/bias/data differ from make_fixtures.py")


def knot_samples(rng, n):
    lam = np.concatenate([[0.29, 0.5, 0.505, 0.0], rng.uniform(0.0, 1.0, n)])
    w = rng.uniform(0.2, 3.0, lam.size)
    f = rng.normal(0.0, 2.0, (lam.size, 2))
    m = rng.normal(0.0, 1.0, (lam.size, 4))
    return lam, w, f, m


def check_fopath(d, lam, w, f, m):
    v = values(os.path.join(d, "fopath_values.txt"))
    ndim, nterms, nknots, step = [int(x) for x in v["sizes"]]
    rd = Reader(open(os.path.join(d, "fopath.rst"), "rb").read())
    check(rd.header(b"fopath  ") == step, "fopath step")
    flags = rd.take("4B")
    check(flags == (0, 0, 0, 1), "fopath flags %s" % (flags,))
    check(rd.take("i")[0] == ndim, "fopath ndim")
    vecs = rd.doubles(10 * ndim).reshape(10, ndim)
    check(close(vecs[0], v["A"]) and close(vecs[1], v["B"]) and close(vecs[9], v["kforce"]), "fopath A, B, kforce")
    check(close(vecs[2], v["A"]) and close(vecs[5], v["B"]), "fopath min/max of the end states")
    check(rd.take("i")[0] == nterms, "fopath nterms")
    coefs = rd.doubles(ndim * nterms).reshape(ndim, nterms)
    check(close(coefs.ravel(), v["coefs"]), "fopath coefficients")
    smooth, n = rd.take("d")[0], rd.take("i")[0]
    check(smooth == v["smooth"][0] and n == nknots, "fopath smoothing factor and knot count")
    k = n + 1
    forces = rd.doubles(k * ndim).reshape(k, ndim)
    counts = rd.doubles(k)
    knots = rd.doubles(k * ndim).reshape(k, ndim)
    weights = rd.doubles(k)
    rd.doubles(k * ndim)
    metrics = rd.doubles(k * ndim * ndim).reshape(k, ndim * ndim)
    check(rd.pos == len(rd.data), "fopath: %d bytes left over" % (len(rd.data) - rd.pos))
    # the sharing rule
    ec, ew = np.zeros(k), np.zeros(k)
    ef, em = np.zeros((k, ndim)), np.zeros((k, ndim * ndim))
    h = 1.0 / n
    for l, wi, fi, mi in zip(lam, w, f, m):
        e = int(np.floor(l / h))
        r = l - e * h
        ec[e] += 1 - r
        ec[e + 1] += r
        ew[e] += wi * (1 - r)
        ew[e + 1] += wi * r
        ef[e] += wi * (1 - r) * fi
        ef[e + 1] += wi * r * fi
        em[e] += (1 - r) * mi
        em[e + 1] += r * mi
    check(close(counts, ec), "knot counts")
    check(close(weights, ew), "knot weights")
    check(close(forces, ef), "knot forces")
    check(close(metrics, em), "knot metrics")
    # the knots lie on Q(i/N) = A + lambda (B - A) + sum a_k sin(k pi lambda)
    li = np.arange(k) / n
    q = vecs[0] + np.outer(li, vecs[1] - vecs[0]) + np.sin(np.outer(li, np.arange(1, nterms + 1)) * np.pi) @ coefs.T
    check(close(knots, q), "knot coordinates against numpy's series")


def check_lambdyn(d):
    v = values(os.path.join(d, "lambdyn_values.txt"))
    n, step, prtfrq = [int(x) for x in v["sizes"]]
    dt, tbath = v["run"]
    rd = Reader(open(os.path.join(d, "lambdyn.rst"), "rb").read())
    check(rd.header(b"ilambdyn") == step, "lambdyn step")
    tempbath = rd.take("B")[0]
    nn, pf, tb = rd.take("iid")
    check(rd.pos == 37, "lambdyn header is 37 bytes")
    check(tempbath == 1 and nn == n and pf == prtfrq and tb == tbath, "lambdyn header fields")
    names = ["RNORMXL", "BVCRT", "X", "V", "F", "M", "E", "B", "oldX", "preX", "R"]
    arrays = {name: rd.doubles(n) for name in names}
    gamma = rd.doubles(4 * n).reshape(4, n)
    check(rd.pos == len(rd.data), "lambdyn: %d bytes left over" % (len(rd.data) - rd.pos))
    for name in names:
        check(close(arrays[name], v[name], 0.0), "lambdyn " + name)
    mass, beta = arrays["M"], arrays["B"]
    g = np.array([np.zeros(n), dt / mass, np.ones(n), np.full(n, 0.5)])
    on = np.abs(beta) > 1e-10
    c = dt * beta[on] / AKMA_PER_PS
    dd = 1 + 0.5 * c
    g[0, on] = np.sqrt(tbath * 2 * BOLTZMANN * mass[on] * c) / dt
    g[1, on] = dt / (dd * mass[on])
    g[2, on] = (1 - 0.5 * c) / dd
    g[3, on] = 0.5 * np.sqrt(dd)
    check(close(gamma, g, 1e-9), "Langevin table against its formulas")


def main():
    if not os.access(TEST, os.X_OK):
        print("SKIP: no test program", TEST)
        return SKIP
    check_fixtures()
    rng = np.random.default_rng(4242)
    lam, w, f, m = knot_samples(rng, 60)
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "knot_samples.txt"), "w") as out:
            for row in zip(lam, w, f, m):
                out.write(" ".join("%.17g" % x for x in np.concatenate([[row[0], row[1]], row[2], row[3]])) + "\n")
        env = dict(os.environ, TAVIR_BIAS_EXPORT=d)
        r = subprocess.run([TEST, "--gtest_filter=BiasFileExport.*"], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout[-3000:], r.stderr[-3000:])
            check(False, "test_bias export run")
            return 1
        check_fopath(d, lam, w, f, m)
        check_lambdyn(d)
    if failures:
        print("%d differences" % len(failures))
        return 1
    print("restart layouts, knot sharing, knot coordinates, Langevin table and fixtures agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
