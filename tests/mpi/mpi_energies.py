#!/usr/bin/python3
"""Step-0 energies of a real system of the shared data on several processes
against one process: `mpirun -np N tavir` must print the energies of one
process.  pottot and potele (12 digits) agree within 1e-10 relative and
every slot of the printed table within its printed precision (5
decimals).  The one-process total beside the independent reference total
(reference-energies.json) is printed only: the cross-check of the
nonbonded energies holds its tolerances.

Arguments: the system (adk: no cell, cutoff 12 A; ala3_solv and
dhfr_jac_charmm22: PME), optionally the process counts (default 2,3,4,8)
and options of the runs on several processes (-fftd, -spcd, -shm).  With
the option --steps (not passed on), both runs make two dynamics steps
before the energy, so that the energy follows a real division of the
atoms by the chosen method.  --planes=N (not passed on either) sets the
PME grid's planes along x, fewer than processes when N is small: ranks
without a slab, and with -fftd without atoms.  Exit status 0 agree, 1
differ, 77 skipped.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SYSTEMS = {
    "adk": (["top_all27_prot_na.rtf"], ["par_all27_prot_na.prm"], "adk.psf", "adk_open.crd",
            "cutoff-fshift-vfswitch-crd", None),
    "ala3_solv": (["top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"],
                  ["par_all36_prot.prm", "from-stream/toppar_water_ions.prm"], "ala3_solv.psf", "ala3_solv.crd",
                  "pme", "cell type=orth a=32.71195 b=32.99596 c=33.00715"),
    "dhfr_jac_charmm22": (["source/top_all22_prot.inp"], ["source/par_all22_prot.inp"],
                          "derived/dhfr_jac_cmap.psf", "derived/dhfr_jac.crd", "pme-cmap",
                          "cell type=cubic a=62.23"),
}
RANKS = [2, 3, 4, 8]


def script(d, system, setting, steps, planes=None):
    tops, pars, psf, crd, _, cell = system
    lines = ["loadrtf file=%s/%s%s" % (d, t, " append" if k else "") for k, t in enumerate(tops)]
    lines += ["loadprm file=%s/%s%s" % (d, p, " append" if k else "") for k, p in enumerate(pars)]
    lines.append("loadpsf file=%s/%s fmt=charmm" % (d, psf))
    lines.append("loadcrd file=%s/%s fmt=charmm seq" % (d, crd))
    if cell:
        g = list(setting["grid"])
        if planes:
            g[0] = planes
        lines += [cell, "nonbond type=pme nbcutoff=%g swcutoff=%g kappa=%g bsorder=%d ftx=%d fty=%d ftz=%d" %
                  (setting["cutoff"], setting["switch"], setting["alpha_per_angstrom"], setting["pme_spline_order"],
                   g[0], g[1], g[2])]
    else:
        lines.append("nonbond type=cutoff nbcutoff=%g swcutoff=%g" % (setting["cutoff"], setting["switch"]))
    if steps:
        lines += ["build core integrator=leapfrog timestep=0.001", "runmd nstep=2"]
    lines += ["energy", "echo pottot= $pottot potele= $potele"]
    return "\n".join(lines) + "\n"


def run(cmd, work, tag, inp):
    p = subprocess.run(cmd + [inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=300)
    logf = os.path.join(work, tag + ".log")
    log = open(logf).read() if os.path.exists(logf) else ""
    if p.returncode != 0:
        return None, "%s: exit status %d\n%s\n%s" % (tag, p.returncode, log[-2000:], p.stdout[-2000:])
    m = re.search(r"^pottot= (\S+) potele= (\S+)$", log, re.M)
    if not m:
        return None, "%s: pottot not echoed" % tag
    table = log[log.rfind("## Potential:"):]
    slots = dict((k, float(v)) for k, v in re.findall(r"(\w+)=\s*(-?[0-9.]+(?:e[+-][0-9]+)?)", table))
    return (float(m.group(1)), float(m.group(2)), slots), None


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "adk"
    ranks = [int(v) for v in sys.argv[2].split(",")] if len(sys.argv) > 2 else RANKS
    steps = "--steps" in sys.argv[3:]
    planes = [int(o.split("=")[1]) for o in sys.argv[3:] if o.startswith("--planes=")]
    planes = planes[0] if planes else None
    options = [o for o in sys.argv[3:] if o != "--steps" and not o.startswith("--planes=")]
    d = os.path.join(SHARED, name)
    prog = os.environ.get("TAVIR")
    mpirun = shutil.which("mpirun")
    if not os.path.exists(os.path.join(d, "reference-energies.json")):
        print("shared data not found at %s" % d)
        return SKIP
    if not prog or not os.access(prog, os.X_OK) or not mpirun:
        print("no tavir or no mpirun")
        return SKIP
    system = SYSTEMS[name]
    with open(os.path.join(d, "reference-energies.json")) as f:
        ref = next(r for r in json.load(f)["references"] if r["id"] == system[4])
    bad = []
    with tempfile.TemporaryDirectory() as work:
        results = {}
        for n in [1] + ranks:
            tag = "%s-np%d" % (name, n)
            inp = os.path.join(work, tag + ".inp")
            with open(inp, "w") as f:
                f.write(script(d, system, ref["setting"], steps, planes))
            cmd = [mpirun, "--allow-run-as-root", "--oversubscribe", "-np", str(n), prog] + (options if n > 1 else [])
            r, err = run(cmd, work, tag, inp)
            if err:
                bad.append(err)
                continue
            results[n] = r
        if 1 not in results:
            bad.append("no one-process result")
        else:
            pot1, ele1, slots1 = results[1]
            total = ref["energies"]["total"]
            if not steps:
                print("%s one process: pottot %.12g (reference %.10g, %.1e relative)" %
                      (name, pot1, total, (pot1 - total) / total))
            for n in ranks:
                if n not in results:
                    continue
                pot, ele, slots = results[n]
                rel = abs(pot - pot1) / abs(pot1)
                rele = abs(ele - ele1) / max(abs(ele1), 1e-300)
                print("%s np %d %s: pottot %.12g (%.1e), potele %.12g (%.1e)" % (name, n, " ".join(options), pot, rel, ele, rele))
                if rel > 1e-10 or rele > 1e-10:
                    bad.append("np %d: pottot %.12g potele %.12g vs %.12g %.12g" % (n, pot, ele, pot1, ele1))
                if set(slots) != set(slots1):
                    bad.append("np %d: slots %s vs %s" % (n, sorted(slots), sorted(slots1)))
                for k, v in slots1.items():
                    if k in slots and abs(slots[k] - v) > 1.5e-5 + 1e-12 * abs(v):
                        bad.append("np %d: %s %.6f vs %.6f" % (n, k, slots[k], v))
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")

if __name__ == "__main__":
    sys.exit(main())
