#!/usr/bin/python3
"""Restraints and reaction coordinates through the files that carry them, on
a real vacuum protein (aa20_vac of the shared data, cutoff electrostatics).

One run declares a restraint of every kind (a dist without reference, which
takes it at its first evaluation; pos per residue, pos per atom, ranges,
blocks and walls that act, the dihedral past a full turn, rmsd and drmsd
against REF1 and REF2) and two reaction coordinates, says `energy`, and
saves the system file (savemsf), the setup file (savesetup) and, after ten
steps of dynamics, a state file (savestate) with its energy.  Then, each in
a new process:

  * loadmsf of the saved system file, then `energy`;
  * loadsetup of the setup file, then `energy`;
  * loadsetup of a copy with every number byte-reversed (the independent
    walker of setup_file.py, which reads the restraint and coordinate
    records), then `energy`;
  * the same declarations on the original coordinates, `energy`, loadstate
    of the state file, then `energy`.

Each must print the same energy table (every slot, RestraintEi and
RestraintEe among them, and the reaction-coordinate lines) to the last
printed digit, and the same $pottot (12 digits).  The first run's energies
must have both restraint slots and the restraint log line of the taken
reference.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data, program or
MDAnalysis).
"""
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import warnings
    warnings.simplefilter("ignore")
    import numpy as np
    import MDAnalysis as mda
except ImportError:
    print("SKIP: numpy or MDAnalysis is not installed")
    sys.exit(SKIP)

import setup_file  # noqa: E402 - the independent walker of setup files

SHARED = os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../shared"))
PROG = os.environ.get("TAVIR")
D = os.path.join(SHARED, "data", "aa20_vac")

HEAD = """loadrtf file={d}/top_all36_prot.rtf
loadprm file={d}/par_all36m_prot.prm
"""
SYSTEM = HEAD + """loadpsf file={d}/step1_pdbreader.psf fmt=charmm
loadcrd file={d}/step1_pdbreader.crd fmt=charmm seq
"""
NONBOND = "nonbond type=cutoff nbcutoff=12 swcutoff=10\n"
# REF1: the structure as read; REF2 after 40 steps of minimisation; the
# positions evaluated after 80 (the structure as read has close contacts),
# passed once through a system file, whose positions keep six decimals, so
# that a later load of one gives them exactly
PREPARE = """copycoord toref1
minimize sd nstep=40 nprint=20 hstep=0.01
copycoord tomsf
copycoord toref2
minimize sd nstep=40 nprint=20 hstep=0.01
copycoord tomsf
savemsf file=p.msf
loadmsf file=p.msf
build core
"""
# slots that are states of a run, not energies: present only where a run was
STATES = ("Temperature", "Kinetic")


def centres(u, resids):
    return {r: u.select_atoms("resid %d" % r).center_of_mass() for r in resids}


def declarations(u):
    """restrain and reactcoord lines whose restraints all act here."""
    c = centres(u, (2, 4, 7, 9, 12, 15, 18))
    z7 = float(c[7][2])
    o = c[9] + np.array([2.0, -1.0, 0.5])
    r7 = float(np.linalg.norm(c[7] - o))
    sel = lambda r: '"resid %d"' % r  # noqa: E731
    xyz = lambda v: "%.6f,%.6f,%.6f" % tuple(v)  # noqa: E731
    lines = [
        "restrain dist group1=%s group2=%s ref=20 k=5 name=d1" % (sel(2), sel(18)),
        "restrain dist group1=%s group2=%s k=5 init=off" % (sel(4), sel(15)),
        "restrain zcom group1=%s group2=%s ref=1 k=3" % (sel(4), sel(12)),
        "restrain ycom group1=%s group2=%s ref=-2 k=3" % (sel(2), sel(9)),
        "restrain xcom group1=%s group2=%s ref=0.5 k=3" % (sel(7), sel(15)),
        "restrain angle group1=%s group2=%s group3=%s ref=90 k=20" % (sel(2), sel(9), sel(18)),
        "restrain dihe group1=%s group2=%s group3=%s group4=%s ref=530 k=10" % (sel(2), sel(7), sel(12), sel(18)),
        'restrain rmsd fitgroup="not hydrogen" calcgroup="not hydrogen" ref=0.1 k=50',
        'restrain rmsd fitgroup="name CA" calcgroup="not hydrogen" ref=0.1 k=30',
        'restrain drmsd fitgroup="name CA" calcgroup="name CA" ref=0.3 k=20',
        "restrain zrange group1=%s pos=%.4f end=%.4f k=4" % (sel(7), z7 + 1.0, z7 + 3.0),
        "restrain zblock group1=%s pos=%.4f end=%.4f k=4" % (sel(7), z7 - 1.0, z7 + 4.0),
        "restrain zwall group1=%s pos=%.4f cutoff=4 swcutoff=2 k=1" % (sel(7), z7 - 2.5),
        "restrain rrange group1=%s origin=%s pos=%.4f end=%.4f k=4" % (sel(7), xyz(o), r7 + 0.5, r7 + 2.0),
        "restrain rblock group1=%s origin=%s pos=%.4f end=%.4f k=4" % (sel(7), xyz(o), r7 - 1.0, r7 + 3.0),
        "restrain rwall group1=%s origin=%s pos=%.4f cutoff=3 swcutoff=1.5 k=1" % (sel(7), xyz(o), r7 - 1.7),
        'restrain pos group1="resid 5:8" applyto=residue k=6',
        'restrain pos group1="resid 10 and not hydrogen" applyto=atom k=2',
        "restrain pos group1=%s k=8" % sel(12),
        "restrain dist2line group1=%s point=%s vec=0,3,4 ref=2 k=5" % (sel(15), xyz(c[2])),
        "restrain dist2plane group1=%s point=%s normal=1,2,2 ref=1.5 k=5" % (sel(18), xyz(c[4])),
        "reactcoord type=rgy name=rg group1=\"not hydrogen\"",
        "reactcoord type=dist name=d218 group1=%s group2=%s" % (sel(2), sel(18)),
    ]
    return "\n".join(lines) + "\n"


def run(work, name, text):
    inp = os.path.join(work, name + ".inp")
    with open(inp, "w") as fh:
        fh.write(text)
    p = subprocess.run([PROG, inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors="replace", timeout=600)
    logf = os.path.join(work, name + ".log")
    log = open(logf, errors="replace").read() if os.path.exists(logf) else p.stdout
    return p.returncode, log


def entries(table):
    """The energy slots of a printed table (name -> printed value) and its
    reaction-coordinate lines."""
    slots, coords = {}, []
    for line in table.splitlines():
        if re.match(r"^ \S+= \S+$", line) and line.count("=") == 1:
            coords.append(line)
        else:
            slots.update((k, v) for k, v in re.findall(r"(\S+)=\s*(\S+)", line) if k not in STATES)
    return slots, coords


def tables(log):
    """Every printed energy table with its coordinate lines, and the pottot echoes."""
    out, lines = [], log.splitlines()
    for k, line in enumerate(lines):
        if line.startswith("## Potential:"):
            block = []
            for more in lines[k + 1:]:
                if not re.match(r"^\s*\S+=\s*\S", more) or more.startswith("pottot="):
                    break
                block.append(more.rstrip())
            out.append("\n".join(block))
    return out, re.findall(r"^pottot= (\S+)$", log, re.M)


def main():
    if not os.path.isdir(D):
        print("SKIP: no shared data at " + D)
        return SKIP
    if not PROG or not os.access(PROG, os.X_OK):
        print("SKIP: no program")
        return SKIP
    d = dict(d=D)
    u = mda.Universe(os.path.join(D, "step1_pdbreader.psf"), os.path.join(D, "step1_pdbreader.crd"))
    decl = declarations(u)
    bad = []
    with tempfile.TemporaryDirectory() as work:
        first = (SYSTEM + NONBOND).format(**d) + PREPARE + decl + """energy
echo pottot= $pottot
savemsf file=a.msf
savesetup file=a.mds
energy
echo pottot= $pottot
build core integrator=leapfrog timestep=0.001 randseed=7
atom fric select=all value=5
ensemble nvt tcoupling=langevin tref=300 tinit=300
runmd nstep=10 nprint=5
savestate file=a.rst
energy
echo pottot= $pottot
"""
        rc, log = run(work, "first", first)
        if rc != 0:
            print(log[-4000:])
            print("DIFFERS: the first run failed with status %d" % rc)
            return 1
        t, pot = tables(log)
        if len(t) < 3 or len(pot) != 3:
            print(log[-4000:])
            print("DIFFERS: the first run printed %d tables and %d pottot lines" % (len(t), len(pot)))
            return 1
        e0, e1 = t[-3], t[-1]
        for slot in ("RestraintEi=", "RestraintEe=", " rg=", " d218="):
            if slot not in e0:
                bad.append("no %s in the table:\n%s" % (slot.strip(), e0))
        if entries(t[-2]) != entries(e0):
            bad.append("a second energy differs from the first:\n%s\n%s" % (e0, t[-2]))
        if not re.search(r"\.\.\.\.\.set #2 restraint reference value to \S+", log):
            bad.append("no log line of the reference taken by restraint #2")
        print("declared and evaluated; energy table:\n" + e0)

        def same(what, text, want_table, want_pot):
            rc, log = run(work, what.replace(" ", "_"), text)
            t, p = tables(log)
            if rc != 0 or not t or entries(t[-1]) != entries(want_table) or not p or p[-1] != want_pot:
                bad.append("%s: status %d, table\n%s\nwanted\n%s\n(pottot %s, wanted %s)\n%s" %
                           (what, rc, t[-1] if t else "-", want_table, p[-1] if p else "-", want_pot, log[-2500:]))
            else:
                print("ok   %s: the same table and pottot %s" % (what, want_pot))

        same("loadmsf", HEAD.format(**d) + "loadmsf file=a.msf\n" + NONBOND + "energy\necho pottot= $pottot\n", e0,
             pot[0])
        same("loadsetup", "loadsetup file=a.mds\nenergy\necho pottot= $pottot\n", e0, pot[0])
        data = open(os.path.join(work, "a.mds"), "rb").read()
        try:
            f = setup_file.read_setup(data)
        except (ValueError, AssertionError) as e:
            bad.append("the independent walker cannot read the setup file: %s" % e)
            f = None
        if f is not None:
            if len(f["restraints"]) < 21:
                bad.append("the setup file holds %d restraints" % len(f["restraints"]))
            with open(os.path.join(work, "swapped.mds"), "wb") as fh:
                fh.write(setup_file.byte_reversed(data, f["walker"]))
            same("byte-reversed setup", "loadsetup file=swapped.mds\nenergy\necho pottot= $pottot\n", e0, pot[0])
        state = (SYSTEM + NONBOND).format(**d) + PREPARE + decl + "energy\nbuild core integrator=leapfrog timestep=0.001 randseed=7\n" + \
            "ensemble nvt tcoupling=langevin tref=300 tinit=300\nloadstate file=a.rst\nenergy\necho pottot= $pottot\n"
        same("loadstate", state, e1, pot[2])
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
