#!/usr/bin/python3
"""Writes waterbox.pdb: 216 TIP3 waters on a 6 x 6 x 6 lattice filling a
cubic 18.6 A box (about 1 g/cm^3), each turned by a seeded random rotation.
The example's own fixture, made by this script once: rerun it only to change
the box (python3 make_waterbox.py > waterbox.pdb)."""
import math
import random

N, BOX = 6, 18.6
R, THETA = 0.9572, math.radians(104.52)  # TIP3P geometry, A and radians


def rotation(rng):
    # a uniform random rotation from a unit quaternion
    q = [rng.gauss(0, 1) for _ in range(4)]
    s = math.sqrt(sum(v * v for v in q))
    a, b, c, d = (v / s for v in q)
    return [[a*a + b*b - c*c - d*d, 2*(b*c - a*d), 2*(b*d + a*c)],
            [2*(b*c + a*d), a*a - b*b + c*c - d*d, 2*(c*d - a*b)],
            [2*(b*d - a*c), 2*(c*d + a*b), a*a - b*b - c*c + d*d]]


def main():
    rng = random.Random(2026)
    local = [(0.0, 0.0, 0.0),
             (R * math.sin(THETA / 2), 0.0, R * math.cos(THETA / 2)),
             (-R * math.sin(THETA / 2), 0.0, R * math.cos(THETA / 2))]
    names = ["OH2", "H1", "H2"]
    print("REMARK   216 TIP3P waters, made by make_waterbox.py")
    print("CRYST1%9.3f%9.3f%9.3f  90.00  90.00  90.00 P 1           1" % (BOX, BOX, BOX))
    serial, res, step = 1, 1, BOX / N
    for i in range(N):
        for j in range(N):
            for k in range(N):
                o = ((i + 0.5) * step - BOX / 2, (j + 0.5) * step - BOX / 2, (k + 0.5) * step - BOX / 2)
                m = rotation(rng)
                for name, p in zip(names, local):
                    x = [o[r] + sum(m[r][c] * p[c] for c in range(3)) for r in range(3)]
                    print("ATOM  %5d %-4s TIP3W%4d    %8.3f%8.3f%8.3f  1.00  0.00      WAT  %s" %
                          (serial, name if len(name) == 4 else " " + name, res, x[0], x[1], x[2], name[0]))
                    serial += 1
                res += 1
    print("END")


if __name__ == "__main__":
    main()
