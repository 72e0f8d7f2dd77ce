#!/usr/bin/python3
"""What ParmEd reads from CHARMM structure and coordinate files.

Helper of the structure-reader tests (test_read_realdata.cpp), which run it
with /usr/bin/python3 and compare its numbers with what tavir's readers
load from the same files.

Usage: parmed_structure.py KIND:PATH ...   KIND is psf, crd or pdb
Prints one line per argument, in order:
  psf natom charge_sum mass_sum nbond nangle ndihedral nimproper ncmap
  crd natom x_sum y_sum z_sum first_name last_name last_resid
  pdb natom x_sum y_sum z_sum first_name last_name
(sums with 17 significant digits).  Exit status 77 when ParmEd is missing.
"""
import sys
import warnings

warnings.filterwarnings("ignore")
try:
    import parmed
except ImportError:
    print("parmed not available")
    sys.exit(77)


def fmt(x):
    return "%.17g" % x


def main():
    for arg in sys.argv[1:]:
        kind, path = arg.split(":", 1)
        if kind == "psf":
            p = parmed.charmm.CharmmPsfFile(path)
            print("psf", len(p.atoms), fmt(sum(a.charge for a in p.atoms)),
                  fmt(sum(a.mass for a in p.atoms)), len(p.bonds), len(p.angles),
                  len(p.dihedrals), len(p.impropers), len(p.cmaps))
        elif kind == "crd":
            c = parmed.charmm.CharmmCrdFile(path)
            xyz = c.coordinates.reshape(-1, 3)
            print("crd", len(xyz), fmt(xyz[:, 0].sum()), fmt(xyz[:, 1].sum()),
                  fmt(xyz[:, 2].sum()), c.atname[0], c.atname[-1], c.resno[-1])
        elif kind == "pdb":
            s = parmed.load_file(path)
            xyz = s.coordinates
            print("pdb", len(s.atoms), fmt(xyz[:, 0].sum()), fmt(xyz[:, 1].sum()),
                  fmt(xyz[:, 2].sum()), s.atoms[0].name, s.atoms[-1].name)
        else:
            print("bad kind", kind)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
