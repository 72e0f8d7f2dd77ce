#!/usr/bin/python3
"""A PSF we write from a topology with automatic MASS numbers (MASS -1) is
usable with the same force-field files by another program.

aa20_vac's topology (top_all36_prot.rtf) numbers its atom types with
MASS -1, so the numbers we hold are our own. tavir loads the system and saves
it as CHARMM PSF; ParmEd reads that PSF (CharmmPsfFile), loads the ORIGINAL
topology and parameter files (CharmmParameterSet) into it and must find every
atom type and every term: the term counts of the shared data's reference
energies. A PSF with our numbers in the type column fails this ("Could not
find atom type for 43"); the X-PLOR form, with type names, passes.

ala_ala_ala (explicit MASS numbers) must keep the numeric form.

Exit status: 0 agree, 1 differ, 77 skipped (no program, ParmEd or shared data).
"""
import json
import os
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
failures = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(what)


def run_tavir(prog, script, workdir):
    with open(os.path.join(workdir, "run.inp"), "w") as f:
        f.write(script)
    team = ["-nt", "1"] if prog == os.environ.get("TAVIR_MT") else []  # tavir_mt: one thread
    r = subprocess.run([prog] + team + ["run.inp"], cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        print(r.stdout.decode(errors="replace")[-3000:])
        return False
    return True


def psf_header(path):
    with open(path) as f:
        return f.readline().split()


def main():
    shared = os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared"))
    prog = os.environ.get("TAVIR_MT") or os.environ.get("TAVIR")
    if not prog or not os.access(prog, os.X_OK):
        print("skipped: no tavir program ($TAVIR_MT / $TAVIR)")
        return SKIP
    aa20 = os.path.join(shared, "data", "aa20_vac")
    ala3 = os.path.join(shared, "data", "ala_ala_ala")
    if not os.path.isdir(aa20):
        print("skipped: no shared data at", shared)
        return SKIP
    warnings.filterwarnings("ignore")
    try:
        from parmed.charmm import CharmmParameterSet, CharmmPsfFile
    except ImportError as e:
        print("skipped: ParmEd is missing:", e)
        return SKIP

    rtf = os.path.join(aa20, "top_all36_prot.rtf")
    prm = os.path.join(aa20, "par_all36m_prot.prm")
    with open(os.path.join(aa20, "reference-energies.json")) as f:
        want = json.load(f)["references"][0]["topology"]

    with tempfile.TemporaryDirectory() as w:
        script = "loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\nsavepsf out.psf fmt=charmm\n" % (
            rtf, prm, os.path.join(aa20, "step1_pdbreader.psf"))
        if not run_tavir(prog, script, w):
            check("aa20_vac: tavir loads and saves the PSF", False)
            return 1
        out = os.path.join(w, "out.psf")
        check("aa20_vac: automatic MASS numbers give the X-PLOR form", "XPLOR" in psf_header(out),
              psf_header(out))
        params = CharmmParameterSet(rtf, prm)
        try:
            psf = CharmmPsfFile(out)
            psf.load_parameters(params)
        except Exception as e:  # any failure of the reader is the finding
            check("aa20_vac: ParmEd reads our PSF with the original files", False, repr(e))
            return 1
        check("aa20_vac: ParmEd reads our PSF with the original files", True)
        got = {
            "atoms": len(psf.atoms),
            "bonds": len(psf.bonds),
            "angles": len(psf.angles),
            "dihedrals": len(psf.dihedrals),
            "dihedral_terms": sum(len(d.type) for d in psf.dihedrals),
            "impropers": len(psf.impropers),
            "cmaps": len(psf.cmaps),
            "urey_bradley": len(psf.urey_bradleys),
        }
        for k, v in got.items():
            check("aa20_vac: %s %d (reference %d)" % (k, v, want[k]), v == want[k])
        check("aa20_vac: every atom typed by name",
              all(a.atom_type is not None and a.atom_type.name == a.type for a in psf.atoms))
        net = sum(a.charge for a in psf.atoms)
        check("aa20_vac: net charge %.6f" % net, abs(net - want["net_charge"]) < 1e-5)

    if os.path.isdir(ala3):
        with tempfile.TemporaryDirectory() as w:
            script = "loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\nsavepsf out.psf fmt=charmm\n" % (
                os.path.join(ala3, "top_all22_prot.inp"), os.path.join(ala3, "par_all22_prot.inp"),
                os.path.join(ala3, "ala_ala_ala.psf"))
            check("ala_ala_ala: tavir loads and saves the PSF", run_tavir(prog, script, w))
            check("ala_ala_ala: the file's own MASS numbers keep the numeric form",
                  "XPLOR" not in psf_header(os.path.join(w, "out.psf")))

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
