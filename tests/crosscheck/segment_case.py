#!/usr/bin/python3
"""Segment names in residue= and segn= match without case, and the residue
keeps the name its segment has.

Every command that takes a residue designation or a segment name is given
the segment of a chain of segment PROA in another case ("proa", "Proa"):
residue mutate, residue patch of one residue and of two (residue2=), residue
add, append and insert, and segment patch. On aa20_vac (PSF and CRD of
CHARMM-GUI) and on a chain built here from a seed of three atoms, each case
runs its commands, checks the lines they print name the segment PROA, saves
the system as a CHARMM PSF and loads it back: ParmEd must read one segment,
PROA, holding every residue, each residue's atoms bonded to the chain (one
molecule), and the PSF loaded again must build anew (build msf). A segment
that no case spelling matches still fails the command. The cases run on
tavir_mt with two threads and tavir on two processes.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

SEED = """ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00      PROA
ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00  0.00      PROA
ATOM      3  C   ALA A   1       2.009   1.420   0.000  1.00  0.00      PROA
"""

# (what, system, commands, lines the log must hold, residues in the end)
CASES = [
    ("mutate", "aa20", ['residue mutate residue="proa 5" newresn=ALA'], [" Mutated PROA 5 PHE to ALA"], 20),
    ("patch", "aa20", ['residue patch residue="Proa 3" presn=ASPP'], [" patched residue PROA 3 ASP with ASPP"], 20),
    ("patch of two residues", "aa20",
     ['residue mutate residue="PROA 16" newresn=CYS',
      'residue patch residue="proa 2" residue2="pRoA 16" presn=DISU'],
     [" patched residues PROA 2 CYS, PROA 16 CYS with DISU"], 20),
    ("segment patch", "aa20", ["segment patch segn=proa first=NTER last=CTER"],
     ["* first residue PROA 1 ALA carries patch NTER already", "* last residue PROA 20 TYR carries patch CTER already"],
     20),
    ("add, append, insert", "seed",
     ['residue add residue="proa 2" newresn=GLY', 'residue append residue="Proa 3" newresn=SER',
      'residue insert residue="PROA 4" newresn=VAL'],
     [" residue PROA 2 (GLY) added successfully", " residue PROA 3 (SER) added successfully",
      " residue PROA 4 (VAL) added successfully"], 4),
    ("segment patch of a chain built", "seed",
     ['residue add residue="proa 2" newresn=GLY', "segment patch segn=proa first=NTER last=CTER"],
     ["<< patched first residue PROA 1 ALA using NTER", "<< patched last residue PROA 2 GLY using CTER"], 2),
]

# a segment that no spelling of PROA matches
REFUSED = [
    ('residue mutate residue="prob 5" newresn=ALA', "** no residue prob 5 found"),
    ("segment patch segn=prob first=NTER", "** no segment prob found"),
]


def main():
    check = tm.Checks()
    found = tm.program_and_shared("aa20_vac", tools=("parmed",))
    if not found:
        return tm.SKIP
    prog, shared = found
    import parmed
    d = os.path.join(shared, "data", "aa20_vac")
    ff = ["loadrtf %s/top_all36_prot.rtf" % d, "loadprm %s/par_all36m_prot.prm" % d]
    systems = {
        "aa20": ff + ["loadpsf %s/step1_pdbreader.psf fmt=charmm" % d,
                      "loadcrd %s/step1_pdbreader.crd fmt=charmm" % d],
        "seed": ff + ["loadmsf seed.pdb fmt=pdb build"],
    }
    for tag, command in tm.two_programs(prog):
        for what, system, lines, said, nres in CASES:
            name = "%s (%s)" % (what, tag)
            with tempfile.TemporaryDirectory() as w:
                with open(os.path.join(w, "seed.pdb"), "w") as f:
                    f.write(SEED)
                text = systems[system] + lines + ["savepsf out.psf fmt=charmm",
                                                   "loadpsf out.psf fmt=charmm", "build msf"]
                ok, log = tm.run_tavir(prog, "\n".join(text) + "\n", w, command=command)
                if not check(name + ": runs, and the PSF saved builds anew", ok):
                    continue
                for line in said:
                    check(name + ": says " + line, line in log)
                s = parmed.charmm.CharmmPsfFile(os.path.join(w, "out.psf"))
                segs = sorted({r.segid for r in s.residues})
                check(name + ": one segment PROA", segs == ["PROA"], segs)
                check(name + ": %d residues" % nres, len(s.residues) == nres, len(s.residues))
                # one molecule: every atom reached over the bonds from the first
                seen, todo = {0}, [s.atoms[0]]
                while todo:
                    for b in todo.pop().bond_partners:
                        if b.idx not in seen:
                            seen.add(b.idx)
                            todo.append(b)
                check(name + ": one chain", len(seen) == len(s.atoms), "%d of %d atoms" % (len(seen), len(s.atoms)))
        for line, message in REFUSED:
            with tempfile.TemporaryDirectory() as w:
                ok, log = tm.run_tavir(prog, "\n".join(systems["aa20"] + [line]) + "\n", w, command=command)
                check("%s (%s): fails saying %s" % (line, tag, message), not ok and message in log)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
