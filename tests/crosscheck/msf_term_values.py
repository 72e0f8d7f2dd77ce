#!/usr/bin/python3
"""The force-field values on the term lines of our MSF file, against ParmEd.

A term line of the own MSF file holds the term's atom indices and, once the
term's force-field entry was assigned from the loaded force field (by
building an engine from the system, or by checkmsf), the values of that
entry.  On ala_ala_ala (CHARMM22 with CMAP) the values of every bond, angle
(with its Urey-Bradley part), dihedral and improper are compared with the
parameters ParmEd assigns to the same atoms from the same topology and
parameter files.  The roads where nothing was assigned write indices alone:
a system loaded with its force field but no engine built, and a system
loaded from an MSF file beside an engine that came from a setup file (with
and without a force field loaded).  Each road runs as separate scripts
through saved files, on tavir_mt with two threads and on tavir with two
processes (where mpirun is installed).

Exit status: 0 agree, 1 differ, 77 skipped (no shared data, program or ParmEd).
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

VAL_TOL = 6e-7   # the values are written with six decimals


def run(cmd, script, name, workdir):
    with open(os.path.join(workdir, name + ".inp"), "w") as f:
        f.write(script)
    r = subprocess.run(cmd + [name + ".inp"], cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=300)
    if r.returncode != 0:
        print(r.stdout.decode(errors="replace")[-3000:])
    return r.returncode == 0


def msf_terms(path):
    """section -> list of (atom indices, values) of the term lines"""
    width = {"BONDS": 2, "ANGLES": 3, "DIHEDRALS": 4, "IMPROPERS": 4}
    out, section, left = {}, None, 0
    for line in open(path):
        w = line.split()
        if line.startswith("["):
            name = line[1:line.index("]")]
            section, left = (name, int(w[1])) if name in width else (None, 0)
            if section:
                out[section] = []
            continue
        if section and left > 0:
            n = width[section]
            out[section].append((tuple(int(x) for x in w[:n]), [float(x) for x in w[n:]]))
            left -= 1
    return out


def near(a, b, triples=False):
    """the same values; with triples, the terms of a dihedral (k, n, phase)
    in any order"""
    if triples:
        a = [x for t in sorted(zip(*[iter(a)] * 3)) for x in t]
        b = [x for t in sorted(zip(*[iter(b)] * 3)) for x in t]
    return len(a) == len(b) and all(abs(x - y) <= VAL_TOL * max(abs(x), 1.0) for x, y in zip(a, b))


def expected(psf):
    """section -> {atom indices: values} as the MSF writer lays them out"""
    ub = {}
    for u in psf.urey_bradleys:
        ub[tuple(sorted((u.atom1.idx, u.atom2.idx)))] = [u.type.k, u.type.req]
    exp = {"BONDS": {}, "ANGLES": {}, "DIHEDRALS": {}, "IMPROPERS": {}}
    for b in psf.bonds:
        exp["BONDS"][(b.atom1.idx, b.atom2.idx)] = [b.type.k, b.type.req]
    for a in psf.angles:
        v = [a.type.k, a.type.theteq]
        u = ub.get(tuple(sorted((a.atom1.idx, a.atom3.idx))))
        if u and u[0] > 0:  # an entry without a Urey-Bradley part writes none
            v += u
        exp["ANGLES"][(a.atom1.idx, a.atom2.idx, a.atom3.idx)] = v
    for d in psf.dihedrals:
        key = (d.atom1.idx, d.atom2.idx, d.atom3.idx, d.atom4.idx)
        exp["DIHEDRALS"][key] = [x for t in d.type for x in (t.phi_k, t.per, t.phase)]
    for i in psf.impropers:
        exp["IMPROPERS"][(i.atom1.idx, i.atom2.idx, i.atom3.idx, i.atom4.idx)] = [i.type.psi_k, 0.0, i.type.psi_eq]
    return exp


def main():
    found = tm.program_and_shared("ala_ala_ala", tools=("parmed",))
    if not found:
        return tm.SKIP
    import parmed
    d = os.path.join(found[1], "data", "ala_ala_ala")
    mt, mpi = os.environ.get("TAVIR_MT"), os.environ.get("TAVIR")
    check = tm.Checks()

    psf = parmed.charmm.CharmmPsfFile(os.path.join(d, "ala_ala_ala.psf"))
    params = parmed.charmm.CharmmParameterSet(os.path.join(d, "top_all22_prot.inp"),
                                              os.path.join(d, "par_all22_prot.inp"))
    psf.load_parameters(params)
    exp = expected(psf)

    progs = [("mt", [mt, "-nt", "2"])] if mt else []
    if mpi and shutil.which("mpirun"):
        progs.append(("mpi", ["mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "2", mpi]))
    else:
        print("SKIP part: mpirun is not installed")

    ff = "loadrtf %s\nloadprm %s\n" % (os.path.join(d, "top_all22_prot.inp"), os.path.join(d, "par_all22_prot.inp"))
    load = ff + "loadpsf %s fmt=charmm\nloadcrd %s fmt=charmm\n" % (
        os.path.join(d, "ala_ala_ala.psf"), os.path.join(d, "ala_ala_ala.crd"))
    # road: scripts in order, the MSF written last, whether it holds values
    roads = [
        ("loaded with its force field", [load + "savemsf out.msf\n"], False),
        ("engine built", [load + "build core\nsavemsf out.msf\n"], True),
        ("checkmsf", [load + "checkmsf\nsavemsf out.msf\n"], True),
        ("engine from a setup file, then the MSF",
         [load + "build core\nsavesetup s.mds\nsavemsf a.msf\n", "loadsetup s.mds\nloadmsf a.msf\nsavemsf out.msf\n"],
         False),
        ("force field, engine from a setup file, then the MSF",
         [load + "build core\nsavesetup s.mds\nsavemsf a.msf\n",
          ff + "loadsetup s.mds\nloadmsf a.msf\nsavemsf out.msf\n"], False),
        ("the MSF with its force field, engine built",
         [load + "savemsf a.msf\n", ff + "loadmsf a.msf\nbuild core\nsavemsf out.msf\n"], True),
    ]
    for tag, cmd in progs:
        for road, scripts, values in roads:
            name = "%s %s" % (tag, road)
            with tempfile.TemporaryDirectory() as w:
                ran = all(run(cmd, s, "s%d" % k, w) for k, s in enumerate(scripts))
                check("%s: runs" % name, ran)
                if not ran:
                    continue
                got = msf_terms(os.path.join(w, "out.msf"))
                for section, want in exp.items():
                    lines = got.get(section, [])
                    check("%s: %s all written" % (name, section), sorted(a for a, _ in lines) == sorted(want))
                    if values:
                        bad = [(a, v, want.get(a)) for a, v in lines
                               if not near(v, want.get(a, []), section == "DIHEDRALS")]
                        check("%s: %s values equal ParmEd's" % (name, section), not bad,
                              "first: %s" % (bad[0],) if bad else "")
                    else:
                        bad = [(a, v) for a, v in lines if v]
                        check("%s: %s indices alone" % (name, section), not bad, "first: %s" % (bad[0],) if bad else "")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
