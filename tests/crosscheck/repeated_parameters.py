#!/usr/bin/python3
"""Repeated parameter lines of every kind: what the energy uses.

The system is aa20_vac of the shared data (327 atoms, CHARMM36m with CMAP
and NBFIX).  One line (a block of three terms for the dihedral, a grid for
the CMAP) of each kind - bond, angle with Urey-Bradley, dihedral, improper,
CMAP, nonbonded, NBFIX - each acting on the system, is written again:

  identical adjacent   just below itself (the dihedral: its third term)
  identical apart      after the entry that follows it
  identical appended   in a second file loaded with append
  other adjacent       with other numbers, just below (left out for the
                       dihedral and the improper: a line below a block is
                       one more term of that block)
  other apart          with other numbers, after the entry that follows
  other appended       with other numbers, in a file loaded with append
                       (the dihedral: a one-line refit of the block)

The rule: an identical repeat is taken once; a line of other numbers
replaces the earlier entry, and a later dihedral block replaces the whole
earlier set of terms, told on a "*" line naming both places.  Each case's
energy (pottot, 12 digits) must equal that of the file the rule makes of it
(the base file with the earlier entry replaced or the repeat left out),
within 1e-10 relative: the same terms, summed in the same order.  Both
programs: tavir_mt -nt 2 and mpirun -np 2 tavir.

ParmEd (/usr/bin/python3 with parmed) reads the same files; where its rule
is this rule, its parameters of the kind must be those of the file the rule
makes: every identical case, and every case of other numbers but the
dihedral's, where ParmEd replaces only the term of the same multiplicity
and keeps the others (the table says "rule differs").

Exit status: 0 agree, 1 differ, 77 skipped (no shared data or program).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")
D = os.path.join(SHARED, "aa20_vac")
PRM = "par_all36m_prot.prm"

# kind: (the first line of the entry as the file has it, its line count,
# the changed line(s) of "other numbers", ParmEd's dict of the kind)
KINDS = {
    "bond": ("CT1  C     250.000     1.4900", 1, ["CT1  C     260.000     1.4900"], "bond_types"),
    "angle": ("HA3  CT3  HA3   35.500    108.40    5.40   1.80200", 1,
              ["HA3  CT3  HA3   35.500    108.40    7.40   1.80200"], "urey_bradley_types"),
    "dihedral": ("CT2  CT2  CT2  CT2      0.10    2   180.00", 3, ["CT2  CT2  CT2  CT2      0.25    4     0.00"],
                 "dihedral_types"),
    "improper": ("O    X    X    C     120.0000         0      0.0000", 1,
                 ["O    X    X    C     100.0000         0      0.0000"], "improper_types"),
    "cmap": ("C    NH1  CT1  C    NH1  CT1  C    NH1   24", None, None, "cmap_types"),
    "nonbonded": ("CT1      0.0       -0.0320    2.000 0.0 -0.01 1.9", 1,
                  ["CT1      0.0       -0.0420    2.000 0.0 -0.01 1.9"], "atom_types"),
    "nbfix": ("NC2    OC       -0.154919   3.637", 1, ["NC2    OC       -0.164919   3.637"], "nbfix_types"),
}
HEADS = {"bond": "BONDS", "angle": "ANGLES", "dihedral": "DIHEDRALS", "improper": "IMPROPER", "cmap": "CMAP",
         "nonbonded": "NONBONDED nbxmod 5 atom cdiel fshift vatom vdistance vfswitch", "nbfix": "NBFIX"}


def entry_span(lines, kind):
    """first index and count of the kind's entry"""
    first = next(k for k, l in enumerate(lines) if l.startswith(KINDS[kind][0]))
    if kind != "cmap":
        return first, KINDS[kind][1]
    # the grid: 576 values on the lines that follow, comments among them
    n, k = 0, first + 1
    while n < 576:
        n += len(lines[k].split("!")[0].split())
        k += 1
    return first, k - first


def next_entry_end(lines, after, kind):
    """index after the entry that follows the one ending before `after`"""
    k = after
    while not lines[k].split("!")[0].strip():
        k += 1
    if kind == "cmap":
        first = k
        n, k = 0, first + 1
        while n < 576:
            n += len(lines[k].split("!")[0].split())
            k += 1
        return k
    if kind == "dihedral":  # the next block: the lines of its four types
        key = lines[k].split()[:4]
        while lines[k].split()[:4] == key:
            k += 1
        return k
    return k + 1


def changed(lines, kind, first, count):
    """the entry with other numbers"""
    if kind == "cmap":
        out = [lines[first]]
        for l in lines[first + 1:first + count]:
            body = l.split("!")[0]
            out.append(" ".join("%.2f" % (float(v) + 0.5) for v in body.split()) if body.strip() else l)
        return out
    return KINDS[kind][2]


def cases(full):
    """(name, kind, the files to load, the file the rule makes of them, ParmEd agrees)"""
    out = []
    for kind in KINDS:
        base = full
        if kind == "nbfix":
            # the file's one NBFIX line of the system: a pair of other types
            # after it, for the case apart
            k = entry_span(full, kind)[0] + 1
            base = full[:k] + ["SM     SM       -0.200000   4.000"] + full[k:]
        first, count = entry_span(base, kind)
        entry = base[first:first + count]
        other = changed(base, kind, first, count)
        after = first + count
        apart = next_entry_end(base, after, kind)
        head = [HEADS[kind]]
        if kind in ("dihedral", "improper"):
            # a line just below a block of terms is one more term of it
            again = [entry[-1]]  # the last term, written again
            refit = base[:first] + other + base[after:]  # the block replaced by the one line
            out.append(("identical adjacent", kind, [base[:after] + again + base[after:]], base, True))
        else:
            again = entry
            refit = base[:first] + other + base[after:]
            out.append(("identical adjacent", kind, [base[:after] + again + base[after:]], base, True))
            out.append(("other adjacent", kind, [base[:after] + other + base[after:]], refit, True))
        out.append(("identical apart", kind, [base[:apart] + again + base[apart:]], base, True))
        out.append(("other apart", kind, [base[:apart] + other + base[apart:]],
                    base[:first] + base[after:apart] + other + base[apart:], kind != "dihedral"))
        out.append(("identical appended", kind, [base, head + again + ["END"]], base, True))
        out.append(("other appended", kind, [base, head + other + ["END"]], refit, kind != "dihedral"))
    return out


CACHE = {}


def energy(prog, work, tag, files):
    key = (tuple(prog), tuple("\n".join(f) for f in files))
    if key in CACHE:
        return CACHE[key]
    CACHE[key] = energy_run(prog, work, tag, files)
    return CACHE[key]


def energy_run(prog, work, tag, files):
    names = []
    for k, lines in enumerate(files):
        name = "%s_%d.prm" % (tag, k)
        with open(os.path.join(work, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        names.append(name)
    script = ["loadrtf file=%s/top_all36_prot.rtf" % D]
    script += ["loadprm file=%s%s" % (n, " append" if k else "") for k, n in enumerate(names)]
    script += ["loadpsf file=%s/step1_pdbreader.psf fmt=charmm crdfile=%s/step1_pdbreader.crd crdfmt=chm" % (D, D),
               "nonbond type=cutoff nbcutoff=12 swcutoff=10", "energy", "echo pottot= $pottot"]
    inp = os.path.join(work, tag + ".inp")
    with open(inp, "w") as f:
        f.write("\n".join(script) + "\n")
    p = subprocess.run(["timeout", "300"] + prog + [inp], cwd=work, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    logf = os.path.join(work, tag + ".log")
    log = open(logf).read() if os.path.exists(logf) else p.stdout
    m = re.search(r"^pottot= (\S+)$", log, re.M)
    return (float(m.group(1)) if p.returncode == 0 and m else None), log, names


def parmed_kind(work, names, attr):
    """ParmEd's parameters of one kind after reading the files in order"""
    code = r"""
import sys, warnings
warnings.simplefilter("ignore")
import parmed
ps = parmed.charmm.CharmmParameterSet(*sys.argv[2:])
d = getattr(ps, sys.argv[1])
out = []
for k in sorted(d, key=str):
    v = d[k]
    if sys.argv[1] == "atom_types":
        v = (v.epsilon, v.rmin, v.epsilon_14, v.rmin_14)
    elif sys.argv[1] == "cmap_types":
        v = list(v.grid)
    elif sys.argv[1] == "dihedral_types":
        v = sorted((t.phi_k, t.per, t.phase) for t in v)
    print(k, v)
"""
    p = subprocess.run(["/usr/bin/python3", "-c", code, attr, os.path.join(D, "top_all36_prot.rtf")] + names,
                       cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return p.stdout if p.returncode == 0 else None


def main():
    if not os.path.exists(os.path.join(D, PRM)):
        print("shared data not found at %s" % D)
        return SKIP
    runs = []
    if os.environ.get("TAVIR_MT") and os.access(os.environ["TAVIR_MT"], os.X_OK):
        runs.append(("tavir_mt", [os.environ["TAVIR_MT"], "-nt", "2"]))
    if os.environ.get("TAVIR") and os.access(os.environ["TAVIR"], os.X_OK) and shutil.which("mpirun"):
        runs.append(("tavir", ["mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "2", os.environ["TAVIR"]]))
    if not runs:
        print("no program: set TAVIR_MT (and TAVIR)")
        return SKIP
    os.environ.setdefault("OMPI_ALLOW_RUN_AS_ROOT", "1")
    os.environ.setdefault("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1")
    have_parmed = subprocess.run(["/usr/bin/python3", "-c", "import parmed"], stderr=subprocess.DEVNULL).returncode == 0
    if not have_parmed:
        print("* ParmEd not found: its column is skipped")
    with open(os.path.join(D, PRM)) as f:
        base = f.read().splitlines()
    bad = []
    with tempfile.TemporaryDirectory() as work:
        print("%-10s %-20s %-9s %18s %18s  %s" % ("kind", "case", "program", "energy", "rule's file", "ParmEd"))
        for prog, cmd in runs:
            for k, (name, kind, files, rule, agrees) in enumerate(cases(base)):
                tag = "%s_%d" % (prog, k)
                got, log, names = energy(cmd, work, tag, files)
                want, _, rule_names = energy(cmd, work, tag + "_rule", [rule])
                what = "%s %s %s" % (prog, kind, name)
                if got is None or want is None:
                    bad.append("%s: no energy\n%s" % (what, log[-2000:]))
                    continue
                if abs(got - want) > 1e-10 * max(abs(want), 1.0):
                    bad.append("%s: energy %.12g, the rule's file %.12g" % (what, got, want))
                if name.startswith("other") and not re.search(r"^\* %s .* at line \d+ of \"%s\" replaces .* at line \d+ "
                                                               r"of \"%s\"" % (kind if kind not in ("nonbonded", "nbfix", "cmap")
                                                                                else {"nonbonded": "nonbonded type",
                                                                                      "nbfix": "NBFIX pair",
                                                                                      "cmap": "CMAP"}[kind],
                                                                                names[-1], names[0]), log, re.M):
                    bad.append("%s: no \"*\" line naming both places" % what)
                if name.startswith("identical") and " repeat an earlier entry of the same atom types exactly" not in log:
                    bad.append("%s: the repeat is not told" % what)
                pm = "-"
                if have_parmed and prog == runs[0][0]:
                    a = parmed_kind(work, names, KINDS[kind][3])
                    b = parmed_kind(work, rule_names, KINDS[kind][3])
                    if a is None or b is None:
                        pm = "unread"
                        bad.append("%s: ParmEd does not read the files" % what)
                    elif agrees:
                        pm = "agrees" if a == b else "DIFFERS"
                        if a != b:
                            bad.append("%s: ParmEd reads other parameters than the rule's file" % what)
                    else:
                        pm = "rule differs"
                print("%-10s %-20s %-9s %18.10f %18.10f  %s" % (kind, name, prog, got, want, pm))
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
