#!/usr/bin/python3
"""CHARMM PSF files as ParmEd writes them load as the files they were made
from, with the same energy.

ParmEd writes the atom lines in its own columns: MASS numbers six wide in
the extended layout, the columns after the mass (move flag, CHEQ reals)
joined by three blanks, and, for a system whose atoms carry type names and
nothing after the mass, the X-PLOR form without the move column.  From the
shared data, ParmEd (CharmmPsfFile, write_psf) writes:

  - ala3_solv (2776 atoms, extended, MASS numbers, CHEQ) as ParmEd keeps it;
  - ala_ala_ala (33 atoms, standard, MASS numbers, CHEQ) as ParmEd keeps it;
  - ala_ala_ala with type names and nothing after the mass, standard and
    extended (X-PLOR without the move column).

tavir_mt loads each with the system's CRD and force field and prints
its energy, which must equal (1e-10 relative) that of the original PSF.
A blank put into one mass of the X-PLOR file without the move column
("14. 1") is refused naming the line: the file's other atom lines have
three fields from the type on.

Exit status: 0 agree, 1 differ, 77 skipped (no program, ParmEd or shared data).
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402


def energy(prog, workdir, lines):
    """The script's status, its energy (None when it printed none) and its log."""
    with open(os.path.join(workdir, "run.inp"), "w") as f:
        f.write("\n".join(lines) + "\nenergy\necho ENERGY $pottot\n")
    log = os.path.join(workdir, "run.log")
    if os.path.exists(log):
        os.remove(log)
    r = subprocess.run(["timeout", "300"] + tm.tavir_command(prog) + ["run.inp"], cwd=workdir,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = open(log, errors="replace").read() if os.path.exists(log) else r.stdout.decode(errors="replace")
    e = tm.echoed(text, "ENERGY ")
    return r.returncode, (float(e[0]) if e else None), text


def main():
    found = tm.program_and_shared("ala_ala_ala", "ala3_solv", tools=("parmed",))
    if not found:
        return tm.SKIP
    prog, shared = found
    from parmed.charmm import CharmmParameterSet, CharmmPsfFile
    check = tm.Checks()
    ala3 = os.path.join(shared, "data", "ala_ala_ala")
    solv = os.path.join(shared, "data", "ala3_solv")
    nonbond = "nonbond type=cutoff nbcutoff=12 swcutoff=10"
    fs = os.path.join(solv, "from-stream")
    # per system: the force-field lines, the PSF, the CRD
    systems = {
        "ala3_solv": (["loadrtf file=%s" % os.path.join(solv, "top_all36_prot.rtf"),
                       "loadrtf file=%s append" % os.path.join(fs, "toppar_water_ions.rtf"),
                       "loadprm file=%s" % os.path.join(solv, "par_all36_prot.prm"),
                       "loadprm file=%s append" % os.path.join(fs, "toppar_water_ions.prm")],
                      os.path.join(solv, "ala3_solv.psf"), os.path.join(solv, "ala3_solv.crd")),
        "ala_ala_ala": (["loadrtf file=%s" % os.path.join(ala3, "top_all22_prot.inp"),
                         "loadprm file=%s" % os.path.join(ala3, "par_all22_prot.inp")],
                        os.path.join(ala3, "ala_ala_ala.psf"), os.path.join(ala3, "ala_ala_ala.crd")),
    }

    def loads(ff, psf, crd):
        return ff + ["loadpsf %s fmt=charmm crdfile=%s crdfmt=chm" % (psf, crd), nonbond]

    with tempfile.TemporaryDirectory() as w:
        # the files ParmEd writes
        made = {}
        for name, (ff, psf, crd) in systems.items():
            p = CharmmPsfFile(psf)
            out = os.path.join(w, name + "_parmed.psf")
            p.write_psf(out)
            made[name] = [("as ParmEd keeps it", out)]
        # type names, nothing after the mass: the X-PLOR form without the
        # move column, in both layouts
        ff, psf, crd = systems["ala_ala_ala"]
        params = CharmmParameterSet(os.path.join(ala3, "top_all22_prot.inp"), os.path.join(ala3, "par_all22_prot.inp"))
        for layout in ("standard", "extended"):
            p = CharmmPsfFile(psf)
            p.load_parameters(params)
            for a in p.atoms:
                if hasattr(a, "props"):
                    del a.props
            p.flags = ["CMAP", "XPLOR"] + (["EXT"] if layout == "extended" else [])
            out = os.path.join(w, "ala_ala_ala_names_%s.psf" % layout)
            p.write_psf(out)
            made["ala_ala_ala"].append(("type names, no move column, " + layout, out))
        with open(made["ala_ala_ala"][1][1]) as f:
            text = f.read()
        head = text.splitlines()
        check("ParmEd wrote type names without the move column",
              any(re.match(r"^\s+1 AAL\s+1\s+ALA\s+N\s+NH3\s+-0\.300000\s+14\.0070\s*$", l) for l in head), head[7:9])
        with open(made["ala_ala_ala"][0][1]) as f:
            first = [l for l in f.read().splitlines() if re.match(r"^\s+1 AAL", l)]
        check("ParmEd wrote MASS numbers and its props", first and first[0].split()[5] == "56", first)

        for name, (ff, psf, crd) in systems.items():
            rc, e0, log = energy(prog, w, loads(ff, psf, crd))
            check("%s: the original PSF loads (status %d, energy %s)" % (name, rc, e0), rc == 0 and e0 is not None,
                  log[-2000:])
            for what, path in made[name]:
                rc, e, log = energy(prog, w, loads(ff, path, crd))
                check("%s, %s: loads with the original's energy (%s, got %s, status %d)" % (name, what, e0, e, rc),
                      rc == 0 and e is not None and e0 is not None and abs(e - e0) <= 1e-10 * abs(e0),
                      log[-2000:])

        # one blank inside a mass of the file without the move column
        ff, psf, crd = systems["ala_ala_ala"]
        bad = os.path.join(w, "blank_in_mass.psf")
        lines = text.splitlines(True)
        k = next(i for i, l in enumerate(lines) if re.match(r"^\s+1 AAL", l))
        assert "14.0070" in lines[k]
        lines[k] = lines[k].replace(" 14.0070", " 14. 1  ", 1)
        with open(bad, "w") as f:
            f.writelines(lines)
        rc, e, log = energy(prog, w, loads(ff, bad, crd))
        check("a blank inside a mass (14. 1) is refused (status %d)" % rc, rc == 2 and e is None)
        check("... naming the line and the fields",
              '** Wrong Charmm PSF format @ ATOM' in log and '(line %d of "%s"): it holds 4 fields from the atom '
              "type on, where the file's atom lines hold 3" % (k + 1, bad) in log, log[-2000:])

    return check.status()


if __name__ == "__main__":
    sys.exit(main())
