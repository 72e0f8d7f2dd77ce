#!/usr/bin/python3
"""Cross-check of the energy command on the real systems of the shared data.

For each system the program (tavir_mt, $TAVIR_MT; and tavir, $TAVIR, on the
smallest) loads the CHARMM topology, parameters, PSF and coordinates of one
run of the folder's reference-energies.json, says `energy` and prints pottot.
Every bonded term of the printed table (5 decimals) must equal the
independent reference within half a unit of the last digit plus 1e-6 of its
value; pottot (12 significant digits) must equal the sum of the reference's
bonded terms within 1e-6 relative, plus 1e-3 kcal/mol for CMAP, whose grids
engines may interpolate differently.  The nonbonded terms are skipped
(skipene), so that the potential is the bonded sum; nonbonded_energies.py
checks them.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data or program).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77

# folder, topology files, parameter files, PSF, coordinates, reference run
SYSTEMS = [
    ("ala_ala_ala", ["top_all22_prot.inp"], ["par_all22_prot.inp"], "ala_ala_ala.psf", "ala_ala_ala.crd",
     "vacuum"),
    ("ala2_vac", ["top_all36_prot.rtf"], ["par_all36m_prot.prm"], "step1_pdbreader.psf", "step1_pdbreader.crd",
     "vacuum"),
    ("aa20_vac", ["top_all36_prot.rtf"], ["par_all36m_prot.prm"], "step1_pdbreader.psf", "step1_pdbreader.crd",
     "vacuum"),
    ("adk", ["top_all27_prot_na.rtf"], ["par_all27_prot_na.prm"], "adk.psf", "adk_open.crd", "vacuum-crd"),
    ("dhfr_jac_charmm22", ["source/top_all22_prot.inp"], ["source/par_all22_prot.inp"],
     "derived/dhfr_jac_cmap.psf", "derived/dhfr_jac_equil.crd", "pme-cmap-equil"),
]

# printed slot name -> reference key
TERMS = {"Bond": "bond", "Angle": "angle", "Urey": "urey_bradley", "Dihedral": "dihedral",
         "ImprDihe": "improper", "Cmap": "cmap"}


def script(d, tops, pars, psf, crd):
    lines = ["loadrtf file=%s/%s%s" % (d, t, " append" if k else "") for k, t in enumerate(tops)]
    lines += ["loadprm file=%s/%s%s" % (d, p, " append" if k else "") for k, p in enumerate(pars)]
    lines += ["loadpsf file=%s/%s fmt=charmm crdfile=%s/%s crdfmt=chm" % (d, psf, d, crd),
              "skipene nb nb14 ewex pme", "energy", "echo pottot= $pottot"]
    return "\n".join(lines) + "\n"


def run_one(prog, work, system):
    folder, tops, pars, psf, crd, run_id = system
    d = os.path.join(SHARED, folder)
    with open(os.path.join(d, "reference-energies.json")) as f:
        ref = next(r for r in json.load(f)["references"] if r["id"] == run_id)["energies"]
    inp = os.path.join(work, folder + ".inp")
    with open(inp, "w") as f:
        f.write(script(d, tops, pars, psf, crd))
    team = ["-nt", "1"] if prog == os.environ.get("TAVIR_MT") else []  # tavir_mt: one thread
    p = subprocess.run([prog] + team + [inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = open(os.path.join(work, folder + ".log")).read() if os.path.exists(os.path.join(work, folder + ".log")) \
        else p.stdout
    bad = []
    if p.returncode != 0:
        return ["%s: exit status %d\n%s" % (folder, p.returncode, log[-3000:])]
    table = log[log.rfind("## Potential:"):]
    printed = dict((m.group(1), float(m.group(2))) for m in re.finditer(r"(\w+)=\s*(-?[0-9.]+(?:e[+-][0-9]+)?)", table))
    figures = []
    for name, key in TERMS.items():
        want = ref[key]
        if name not in printed:
            if want != 0.0:
                bad.append("%s: no %s in the table" % (folder, name))
            continue
        got = printed[name]
        if abs(got - want) > 0.5e-5 + 1e-6 * abs(want):
            bad.append("%s %s: printed %.5f, reference %.10g" % (folder, name, got, want))
        figures.append("%s %.5f" % (name, got))
    m = re.search(r"^pottot= (\S+)$", log, re.M)
    total = sum(ref[k] for k in TERMS.values())
    if not m:
        bad.append("%s: pottot not echoed" % folder)
    elif abs(float(m.group(1)) - total) > 1e-6 * abs(total) + 1e-3:
        bad.append("%s: pottot %s, reference bonded sum %.10g" % (folder, m.group(1), total))
    else:
        figures.append("pottot %s vs %.10g (difference %.1e)" % (m.group(1), total, float(m.group(1)) - total))
    print("%-18s %s: %s" % (folder, os.path.basename(prog), ", ".join(figures)))
    return bad


def main():
    if not os.path.exists(os.path.join(SHARED, "README.md")):
        print("shared data not found at %s" % SHARED)
        return SKIP
    progs = [p for p in (os.environ.get("TAVIR_MT"), os.environ.get("TAVIR")) if p and os.access(p, os.X_OK)]
    if not progs:
        print("no program: set TAVIR_MT (and TAVIR)")
        return SKIP
    bad = []
    with tempfile.TemporaryDirectory() as work:
        for system in SYSTEMS:
            bad += run_one(progs[0], work, system)
        for prog in progs[1:]:
            bad += run_one(prog, work, SYSTEMS[0])
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")

if __name__ == "__main__":
    sys.exit(main())
