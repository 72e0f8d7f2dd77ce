#!/usr/bin/python3
"""Cross-check of the NONBONDED head of a parameter file written by ParmEd.

ParmEd rewrites the CHARMM22 parameters of shared/data/ala_ala_ala with the
1-4 electrostatics of its dihedral types scaled as an Amber force field does
(scee 1.2): its NONBONDED line then gives "e14fac 0.8333333333333334", as
the parameter files of Amber systems exported through it do.  The program
loads the file with a "*" line naming the scale, and its Ele14 is the
independent reference's 1-4 electrostatics (reference-energies.json, run
cutoff-fshift-vfswitch) times the scale ParmEd reads back from the file,
within the printed digits and 1e-6 relative (the tolerance of
nonbonded_energies.py); the van der Waals 1-4 energy stays the reference's.
The same file written with geometric combination (ParmEd's GEOM on that
line) is refused naming the word.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data, ParmEd or
program).
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")
SCEE = 1.2


def near(got, want, rel):
    return abs(got - want) <= 0.5e-5 + rel * abs(want)


def run(prog, work, name, par, d):
    inp = os.path.join(work, name + ".inp")
    with open(inp, "w") as f:
        f.write("loadrtf %s/top_all22_prot.inp\nloadprm %s\nloadpsf %s/ala_ala_ala.psf fmt=charmm\n"
                "loadcrd %s/ala_ala_ala.crd fmt=charmm\nnonbond type=cutoff nbcutoff=12 swcutoff=10\nenergy\n"
                % (d, par, d, d))
    team = ["-nt", "2"] if prog == os.environ.get("TAVIR_MT") else []
    p = subprocess.run([prog] + team + [inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    logf = os.path.join(work, name + ".log")
    return p.returncode, open(logf).read() if os.path.exists(logf) else p.stdout


def main():
    d = os.path.join(SHARED, "ala_ala_ala")
    if not os.path.exists(os.path.join(d, "reference-energies.json")):
        print("shared data not found at %s" % SHARED)
        return SKIP
    prog = os.environ.get("TAVIR_MT")
    if not prog or not os.access(prog, os.X_OK):
        print("no program: set TAVIR_MT")
        return SKIP
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import parmed
    except ImportError:
        print("ParmEd is not installed")
        return SKIP
    with open(os.path.join(d, "reference-energies.json")) as f:
        ref = next(r for r in json.load(f)["references"] if r["id"] == "cutoff-fshift-vfswitch")["energies"]
    bad = []
    with tempfile.TemporaryDirectory() as work:
        params = parmed.charmm.CharmmParameterSet(os.path.join(d, "top_all22_prot.inp"),
                                                  os.path.join(d, "par_all22_prot.inp"))
        for types in params.dihedral_types.values():
            for t in types:
                t.scee = SCEE
        amber = os.path.join(work, "amber.prm")
        params.write(par=amber)
        head = open(amber).read()
        m = re.search(r"e14fac (\S+)", head)
        if not m or m.group(1) != "0.8333333333333334":
            return print("ParmEd wrote no e14fac 0.8333333333333334: %s" % (m.group(0) if m else "none")) or 1
        back = parmed.charmm.CharmmParameterSet(os.path.join(d, "top_all22_prot.inp"), amber)
        scees = set(t.scee for types in back.dihedral_types.values() for t in types)
        if len(scees) != 1:
            return print("ParmEd reads back scee %s" % sorted(scees)) or 1
        scale = 1.0 / scees.pop()

        rc, log = run(prog, work, "amber", amber, d)
        if rc != 0:
            return print("the ParmEd-written file: exit status %d\n%s" % (rc, log[-3000:])) or 1
        if "* the 1-4 electrostatics are scaled by 0.8333333333, the e14fac of parameter file" not in log:
            bad.append("the scale is not said")
        table = log[log.rfind("## Potential:"):]
        t = dict((k, float(v)) for k, v in re.findall(r"(\w+)=\s*(-?[0-9.]+)", table))
        want = ref["elec_14"] * scale
        print("Ele14 %.5f, reference elec_14 %.10g x %.16g = %.10g" % (t["Ele14"], ref["elec_14"], scale, want))
        if not near(t["Ele14"], want, 1e-6):
            bad.append("Ele14 %.5f, want %.10g" % (t["Ele14"], want))
        if not near(t["VdW14"], ref["vdw_14"], 1e-6):
            bad.append("VdW14 %.5f, reference %.10g" % (t["VdW14"], ref["vdw_14"]))

        params.combining_rule = "geometric"
        geom = os.path.join(work, "geom.prm")
        params.write(par=geom)
        rc, log = run(prog, work, "geom", geom, d)
        if rc != 2 or not re.search(r"\*\* the NONBONDED line \(line \d+\) of parameter file \".*geom.prm\" gives "
                                    r"GEOM: geometric combination", log):
            bad.append("the file with GEOM: exit status %d\n%s" % (rc, log[-2000:]))
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
