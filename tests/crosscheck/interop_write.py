#!/usr/bin/python3
"""Our PSF, CRD and PDB files as other programs read them.

tavir loads real CHARMM systems of the shared data (topology, parameters,
PSF with its CRD) and saves them again as CHARMM PSF, CHARMM CRD and PDB.
The reference is ParmEd reading the ORIGINAL files; our files are read by
MDAnalysis, ParmEd and OpenMM, and each reader must give the same atom
names, residue numbers, segment names, charges, bonds (and term counts where
the reader keeps them) and coordinates to the precision of the format
(CRD: the 5 decimals of the source file; PDB: 3 decimals).

A second run loads the own MSF file without any force field and saves the
PSF again: the atoms then have type names but no MASS numbers, so the file
is written in the X-PLOR form, whose type names must equal the names the
topology file's MASS records give the original numeric types, and whose
charges and masses MDAnalysis (which cuts those columns by position) and
ParmEd must read back.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import os
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
CRD_TOL = 1.5e-5   # source CRD files carry 5 decimals
PDB_TOL = 5.1e-4   # PDB carries 3 decimals
Q_TOL = 1e-6       # charges are written with 6 significant digits

# folder, topology files, parameter files, PSF, CRD (in the order the
# folder's README gives)
SYSTEMS = [
    ("adk", ["top_all27_prot_na.rtf"], ["par_all27_prot_na.prm"], "adk.psf", "adk_open.crd"),
    ("ala_ala_ala", ["top_all22_prot.inp"], ["par_all22_prot.inp"], "ala_ala_ala.psf", "ala_ala_ala.crd"),
]

failures = []


def check(what, ok, detail=""):
    if ok:
        print("ok:", what)
    else:
        print("FAIL:", what, detail)
        failures.append(what)


def first_diff(a, b, close=None):
    """Index and values of the first differing element, or None."""
    if len(a) != len(b):
        return ("length", len(a), len(b))
    for i, (x, y) in enumerate(zip(a, b)):
        if (close(x, y) if close else x == y) is False:
            return (i, x, y)
    return None


def compare(what, ref, got, close=None):
    d = first_diff(ref, got, close)
    check(what, d is None, "first difference: %s" % (d,))


def near(tol):
    return lambda x, y: all(abs(p - q) <= tol * max(abs(p), 1.0) for p, q in zip(x, y))


def qnear(x, y):
    return abs(x - y) <= Q_TOL * max(abs(x), 1.0)


def pairs(bonds):
    return sorted(tuple(sorted(b)) for b in bonds)


def mass_names(rtf_paths):
    """MASS number -> type name from the topology files."""
    names = {}
    for p in rtf_paths:
        with open(p) as f:
            for line in f:
                w = line.split("!")[0].split()
                if len(w) >= 3 and w[0].upper() == "MASS":
                    names[int(w[1])] = w[2]
    return names


def run_tavir(prog, script, workdir):
    path = os.path.join(workdir, "run.inp")
    with open(path, "w") as f:
        f.write(script)
    team = ["-nt", "2"] if prog == os.environ.get("TAVIR_MT") else []
    r = subprocess.run([prog] + team + ["run.inp"], cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0 or not os.path.exists(os.path.join(workdir, "run.log")):
        print(r.stdout.decode(errors="replace")[-3000:])
        return False
    log = open(os.path.join(workdir, "run.log")).read()
    if "failed on line" in log:
        print(log[-3000:])
        return False
    return True


def main():
    shared = os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared"))
    prog = os.environ.get("TAVIR_MT") or os.environ.get("TAVIR")
    if not prog or not os.access(prog, os.X_OK):
        print("skipped: no tavir program ($TAVIR_MT / $TAVIR)")
        return SKIP
    if not os.path.isdir(os.path.join(shared, "data")):
        print("skipped: no shared data at", shared)
        return SKIP
    warnings.filterwarnings("ignore")
    try:
        import parmed
        import MDAnalysis as mda
        try:
            from openmm.app import CharmmPsfFile, PDBFile
        except ImportError:
            from simtk.openmm.app import CharmmPsfFile, PDBFile
    except ImportError as e:
        print("skipped: a reader is missing:", e)
        return SKIP

    for folder, tops, prms, psfname, crdname in SYSTEMS:
        d = os.path.join(shared, "data", folder)
        if not os.path.isdir(d):
            print("skipped system (absent):", folder)
            continue
        with tempfile.TemporaryDirectory() as w:
            script = "".join("loadrtf file=%s\n" % os.path.join(d, t) for t in tops)
            script += "".join("loadprm file=%s\n" % os.path.join(d, p) for p in prms)
            script += "loadpsf file=%s fmt=charmm crdfile=%s crdfmt=chm\n" % (
                os.path.join(d, psfname), os.path.join(d, crdname))
            script += "savepsf out.psf fmt=charmm\nsavecrd out.crd fmt=chm\nsavepdb out.pdb\nsavemsf out.msf\n"
            ran = run_tavir(prog, script, w)
            check("%s: tavir loads and saves" % folder, ran)
            if not ran:
                continue
            # the own file again, now without force field: X-PLOR type names
            os.rename(os.path.join(w, "run.log"), os.path.join(w, "first.log"))
            check("%s: tavir saves the X-PLOR form" % folder,
                  run_tavir(prog, "loadmsf out.msf\nsavepsf xplor.psf fmt=chm\n", w))
            out = lambda n: os.path.join(w, n)

            # reference: ParmEd on the original files
            ref = parmed.charmm.CharmmPsfFile(os.path.join(d, psfname))
            refcrd = parmed.charmm.CharmmCrdFile(os.path.join(d, crdname)).coordinates[0]
            names = [a.name for a in ref.atoms]
            resids = [a.residue.number for a in ref.atoms]
            segids = [a.residue.segid for a in ref.atoms]
            charges = [a.charge for a in ref.atoms]
            masses = [a.mass for a in ref.atoms]
            bonds = pairs((b.atom1.idx, b.atom2.idx) for b in ref.bonds)
            xyz = [tuple(p) for p in refcrd]
            counts = [len(ref.bonds), len(ref.angles), len(ref.dihedrals), len(ref.impropers), len(ref.cmaps)]
            tag = lambda s: "%s %s" % (folder, s)

            # PSF by ParmEd
            p = parmed.charmm.CharmmPsfFile(out("out.psf"))
            compare(tag("ParmEd PSF names"), names, [a.name for a in p.atoms])
            compare(tag("ParmEd PSF residue numbers"), resids, [a.residue.number for a in p.atoms])
            compare(tag("ParmEd PSF segments"), segids, [a.residue.segid for a in p.atoms])
            compare(tag("ParmEd PSF charges"), charges, [a.charge for a in p.atoms], qnear)
            compare(tag("ParmEd PSF masses"), masses, [a.mass for a in p.atoms], qnear)
            compare(tag("ParmEd PSF types"), [a.type for a in ref.atoms], [a.type for a in p.atoms])
            compare(tag("ParmEd PSF bonds"), bonds, pairs((b.atom1.idx, b.atom2.idx) for b in p.bonds))
            compare(tag("ParmEd PSF term counts"), counts,
                    [len(p.bonds), len(p.angles), len(p.dihedrals), len(p.impropers), len(p.cmaps)])
            compare(tag("ParmEd PSF dihedral atoms"),
                    [(t.atom1.idx, t.atom2.idx, t.atom3.idx, t.atom4.idx) for t in ref.dihedrals],
                    [(t.atom1.idx, t.atom2.idx, t.atom3.idx, t.atom4.idx) for t in p.dihedrals])

            # PSF + CRD by MDAnalysis
            u = mda.Universe(out("out.psf"), out("out.crd"), format="CRD")
            compare(tag("MDAnalysis PSF names"), names, list(u.atoms.names))
            compare(tag("MDAnalysis PSF residue numbers"), resids, [int(r) for r in u.atoms.resids])
            compare(tag("MDAnalysis PSF segments"), segids, list(u.atoms.segids))
            compare(tag("MDAnalysis PSF charges"), charges, [float(q) for q in u.atoms.charges],
                    lambda x, y: abs(x - y) <= 1e-6)  # single precision inside
            compare(tag("MDAnalysis PSF bonds"), bonds, pairs(tuple(b.indices) for b in u.bonds))
            compare(tag("MDAnalysis CRD coordinates"), xyz, [tuple(p) for p in u.atoms.positions], near(CRD_TOL))

            # CRD by ParmEd
            c = parmed.charmm.CharmmCrdFile(out("out.crd"))
            compare(tag("ParmEd CRD coordinates"), xyz, [tuple(p) for p in c.coordinates[0]], near(CRD_TOL))
            compare(tag("ParmEd CRD names"), names, [n.strip() for n in c.atname])
            compare(tag("ParmEd CRD segments"), segids, [s.strip() for s in c.segid])

            # PSF by OpenMM, which renames some atoms to its standard names:
            # its names for the original file are the reference
            oref = [a.name for a in CharmmPsfFile(os.path.join(d, psfname)).topology.atoms()]
            o = CharmmPsfFile(out("out.psf"))
            oatoms = list(o.topology.atoms())
            compare(tag("OpenMM PSF names"), oref, [a.name for a in oatoms])
            compare(tag("OpenMM PSF residue numbers"), resids, [int(a.residue.id) for a in oatoms])
            compare(tag("OpenMM PSF segments"), segids, [a.residue.chain.id for a in oatoms])
            compare(tag("OpenMM PSF charges"), charges, [a.charge for a in o.atom_list], qnear)
            compare(tag("OpenMM PSF bonds"), bonds, pairs((b[0].index, b[1].index) for b in o.topology.bonds()))

            # PDB by OpenMM and MDAnalysis
            pdb = PDBFile(out("out.pdb"))
            patoms = list(pdb.topology.atoms())
            compare(tag("OpenMM PDB names"), oref, [a.name for a in patoms])
            compare(tag("OpenMM PDB residue numbers"), resids, [int(a.residue.id) for a in patoms])
            compare(tag("OpenMM PDB coordinates"), xyz,
                    [(v.x * 10.0, v.y * 10.0, v.z * 10.0) for v in pdb.positions], near(PDB_TOL))
            v = mda.Universe(out("out.pdb"))
            compare(tag("MDAnalysis PDB names"), names, list(v.atoms.names))
            compare(tag("MDAnalysis PDB residue numbers"), resids, [int(r) for r in v.atoms.resids])
            compare(tag("MDAnalysis PDB segments"), segids, list(v.atoms.segids))
            compare(tag("MDAnalysis PDB coordinates"), xyz, [tuple(p) for p in v.atoms.positions], near(PDB_TOL))

            # the X-PLOR form: type names from the MASS records, the rest as before
            mnames = mass_names([os.path.join(d, t) for t in tops])
            x = parmed.charmm.CharmmPsfFile(out("xplor.psf"))
            compare(tag("ParmEd X-PLOR PSF type names"), [mnames[int(a.type)] for a in ref.atoms],
                    [a.type for a in x.atoms])
            compare(tag("ParmEd X-PLOR PSF charges"), charges, [a.charge for a in x.atoms], qnear)
            compare(tag("ParmEd X-PLOR PSF masses"), masses, [a.mass for a in x.atoms], qnear)
            compare(tag("ParmEd X-PLOR PSF bonds"), bonds, pairs((b.atom1.idx, b.atom2.idx) for b in x.bonds))
            ux = mda.Universe(out("xplor.psf"))
            compare(tag("MDAnalysis X-PLOR PSF types"), [mnames[int(a.type)] for a in ref.atoms],
                    list(ux.atoms.types))
            # readers that cut the charge and mass columns by position need
            # CHARMM's own layout of them
            compare(tag("MDAnalysis X-PLOR PSF charges"), charges, [float(q) for q in ux.atoms.charges],
                    lambda x, y: abs(x - y) <= 1e-6)  # single precision inside
            compare(tag("MDAnalysis X-PLOR PSF masses"), masses, [float(m) for m in ux.atoms.masses], qnear)
            ox = CharmmPsfFile(out("xplor.psf"))
            compare(tag("OpenMM X-PLOR PSF names"), oref, [a.name for a in ox.topology.atoms()])

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
