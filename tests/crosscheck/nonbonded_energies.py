#!/usr/bin/python3
"""Cross-check of the nonbonded energy terms on the real systems of the shared
data, through the energy command.

Cutoff runs ("elec": "fshift", "vdw": "vfswitch", cutoff 12 A, switch from
10 A, no cell; `nonbond type=cutoff nbcutoff=12 swcutoff=10`) of ala_ala_ala,
ala2_vac, aa20_vac, chl1 (NBFIX acting on 1-4 pairs) and adk, and the PME
runs (kappa 0.34 /A, spline order 5, the reference's grid and cell) of
tip3p_box, ala3_solv and DHFR (run pme-cmap).  The reference is an
independent engine (reference-energies.json of each folder).  Under PME the
reference's elec_14 is the whole Coulomb energy of the 1-4 pairs, while
Ele14 holds their real-space part (the rest is in the reciprocal sum): only
the electrostatic total is compared there.

Three paths of the program: analytic (-notab), tables (-nonbopt: the LJ and
electrostatic tables, VdW and Ele apart) and the default (tables with the
optimisation classes, whose pairs fill NBtot).  From the printed table (5
decimals), with e = 0.5e-5 per printed value summed:

  analytic   VdW + VdW14 = vdw, VdW14 = vdw_14, Ele14 = elec_14 within
             e + 1e-6 of the value; cutoff runs: Ele + Ele14 = elec and the
             total likewise (plus 1e-3 kcal/mol for CMAP, interpolated
             differently by engines); PME runs: the electrostatics (with
             EwExcl, EwKsum and EwSelf) and the total within 1e-5 relative.
  tables     the same terms within the tables' interpolation error, measured
             against the analytic path: van der Waals 2e-4 relative (the
             unminimised aa20_vac with close contacts; the others below
             5e-6), electrostatics 1e-6 (PME runs: 1e-5 as above).

Exit status: 0 agree, 1 differ, 77 skipped (no shared data or program).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77

PROT36 = ["top_all36_prot.rtf"]
WATER = ["../ala3_solv/from-stream/toppar_water_ions.rtf"]
# folder, topology files (MASS lines), parameter files, PSF, coordinates,
# reference run, cell command (PME runs)
SYSTEMS = [
    ("ala_ala_ala", ["top_all22_prot.inp"], ["par_all22_prot.inp"], "ala_ala_ala.psf", "ala_ala_ala.crd",
     "cutoff-fshift-vfswitch", None),
    ("ala2_vac", PROT36, ["par_all36m_prot.prm"], "step1_pdbreader.psf", "step1_pdbreader.crd", "charmm-cutoff",
     None),
    ("aa20_vac", PROT36, ["par_all36m_prot.prm"], "step1_pdbreader.psf", "step1_pdbreader.crd", "charmm-cutoff",
     None),
    ("chl1", ["par_all36_lipid.prm", "par_all36_cgenff.prm", "from-stream/toppar_all36_lipid_cholesterol.rtf"],
     ["par_all36_lipid.prm", "par_all36_cgenff.prm", "from-stream/toppar_all36_lipid_cholesterol.prm"],
     "chl1.psf", "chl1.crd", "cutoff-fshift-vfswitch", None),
    ("adk", ["top_all27_prot_na.rtf"], ["par_all27_prot_na.prm"], "adk.psf", "adk_open.crd",
     "cutoff-fshift-vfswitch-crd", None),
    ("tip3p_box", WATER, ["../ala3_solv/from-stream/toppar_water_ions.prm"], "waterbox-3-site-tip3p.psf",
     "waterbox-3-site.pdb", "pme", "cell type=cubic a=30"),
    ("ala3_solv", ["top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"],
     ["par_all36_prot.prm", "from-stream/toppar_water_ions.prm"], "ala3_solv.psf", "ala3_solv.crd", "pme",
     "cell type=orth a=32.71195 b=32.99596 c=33.00715"),
    ("dhfr_jac_charmm22", ["source/top_all22_prot.inp"], ["source/par_all22_prot.inp"], "derived/dhfr_jac_cmap.psf",
     "derived/dhfr_jac.crd", "pme-cmap", "cell type=cubic a=62.23"),
]

PATHS = [("analytic", ["-notab"]), ("tables", ["-nonbopt"]), ("classes", [])]
BONDED = ["bond", "angle", "urey_bradley", "dihedral", "improper", "cmap"]


def script(d, system, setting):
    folder, tops, pars, psf, crd, run_id, cell = system
    lines = ["loadrtf file=%s/%s%s" % (d, t, " append" if k else "") for k, t in enumerate(tops)]
    lines += ["loadprm file=%s/%s%s" % (d, p, " append" if k else "") for k, p in enumerate(pars)]
    lines.append("loadpsf file=%s/%s fmt=charmm" % (d, psf))
    lines.append("loadcrd file=%s/%s fmt=%s seq" % (d, crd, "pdb" if crd.endswith(".pdb") else "charmm"))
    if cell:
        g = setting["grid"]
        lines += [cell, "nonbond type=pme nbcutoff=%g swcutoff=%g kappa=%g bsorder=%d ftx=%d fty=%d ftz=%d" %
                  (setting["cutoff"], setting["switch"], setting["alpha_per_angstrom"], setting["pme_spline_order"],
                   g[0], g[1], g[2])]
    else:
        lines.append("nonbond type=cutoff nbcutoff=%g swcutoff=%g" % (setting["cutoff"], setting["switch"]))
    lines += ["energy", "echo pottot= $pottot"]
    return "\n".join(lines) + "\n"


def near(got, want, rel, nprinted=1):
    return abs(got - want) <= 0.5e-5 * nprinted + rel * abs(want)


def run_one(prog, work, system, path):
    folder, tops, pars, psf, crd, run_id, cell = system
    name, options = path
    d = os.path.join(SHARED, folder)
    with open(os.path.join(d, "reference-energies.json")) as f:
        run = next(r for r in json.load(f)["references"] if r["id"] == run_id)
    ref, setting = run["energies"], run["setting"]
    tag = "%s-%s" % (folder, name)
    inp = os.path.join(work, tag + ".inp")
    with open(inp, "w") as f:
        f.write(script(d, system, setting))
    team = ["-nt", "1"] if prog == os.environ.get("TAVIR_MT") else []  # tavir_mt: one thread
    p = subprocess.run([prog] + team + options + [inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True)
    logf = os.path.join(work, tag + ".log")
    log = open(logf).read() if os.path.exists(logf) else p.stdout
    if p.returncode != 0:
        return ["%s: exit status %d\n%s" % (tag, p.returncode, log[-3000:])], None
    table = log[log.rfind("## Potential:"):]
    t = dict((m.group(1), float(m.group(2)))
             for m in re.finditer(r"(\w+)=\s*(-?[0-9.]+(?:e[+-][0-9]+)?)", table))
    m = re.search(r"^pottot= (\S+)$", log, re.M)
    if not m:
        return ["%s: pottot not echoed" % tag], None
    pot = float(m.group(1))
    pme = cell is not None
    tab = name != "analytic"
    rvdw = 2e-4 if tab else 1e-6
    relec = 1e-5 if pme else 1e-6
    bad, figures = [], []

    def check(label, got, want, rel, nprinted=1):
        ok = near(got, want, rel, nprinted)
        if not ok:
            bad.append("%s %s: %.6f, reference %.10g (tolerance %.0e relative)" % (tag, label, got, want, rel))
        figures.append("%s %.1e" % (label, (got - want) / want if want else got))

    ele = t.get("Ele", 0.0) + t.get("Ele14", 0.0) + t.get("EwExcl", 0.0) + t.get("EwKsum", 0.0) + \
        t.get("EwSelf", 0.0)
    vdw = t.get("VdW", 0.0) + t.get("VdW14", 0.0)
    check("VdW14", t.get("VdW14", 0.0), ref["vdw_14"], 1e-6)
    if not pme:
        check("Ele14", t.get("Ele14", 0.0), ref["elec_14"], 1e-6)
    if "NBtot" in t:
        check("NB", vdw + ele + t["NBtot"], ref["vdw"] + ref["elec"],
              (rvdw * abs(ref["vdw"]) + relec * abs(ref["elec"])) / abs(ref["vdw"] + ref["elec"]), 6)
    else:
        check("VdW", vdw, ref["vdw"], rvdw, 2)
        check("Ele", ele, ref["elec"], relec, 5)
    bonded = sum(ref[k] for k in BONDED)
    nbtol = rvdw * abs(ref["vdw"]) + relec * abs(ref["elec"])
    if abs(pot - ref["total"]) > 1e-3 + 1e-6 * abs(bonded) + nbtol:
        bad.append("%s: pottot %.10g, reference total %.10g" % (tag, pot, ref["total"]))
    figures.append("total %.1e" % ((pot - ref["total"]) / ref["total"]))
    return bad, "%-18s %-8s %s" % (folder, name, ", ".join(figures))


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
            for path in PATHS:
                b, line = run_one(progs[0], work, system, path)
                bad += b
                if line:
                    print(line)
        for prog in progs[1:]:
            b, line = run_one(prog, work, SYSTEMS[0], PATHS[0])
            bad += b
            if line:
                print(line + " (" + os.path.basename(prog) + ")")
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")

if __name__ == "__main__":
    sys.exit(main())
