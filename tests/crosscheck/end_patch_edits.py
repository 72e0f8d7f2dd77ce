#!/usr/bin/python3
"""Every end patch of the shared topologies, kept through a mutation of the
residue it ends, through a save and a reload, and through build msf.

The protein topologies of ../shared/data (CHARMM36 of aa20_vac, the older
CHARMM36 of ala3_solv, CHARMM27 of adk, CHARMM22 of ala_ala_ala) with each
of their N-terminal patches (charged and neutral ends, the acetyl caps,
those for dipeptides too)
and C-terminal patches (charged, neutral, methyl ester, amide and
N-methylamide ends), the cap pairs on a one-residue dipeptide, and the
5' and 3' forms of the nucleic acids of CHARMM27 on RNA and DNA strands;
beside them the deoxy patches of one residue that retype the phosphate of
the residue after it (DEOS in an RNA strand, DEOR in a DNA strand, from
tests/scripts/data/builds/deoxy_one.rtf), which are no end patches.

Each case builds a chain by residue add from three seed atoms, patches it
(one residue patch command each, cap pairs in either order), then in one
run: saves it as PSF and MSF; builds it again (build msf); mutates the
patched residue; loads the MSF back and mutates; loads the PSF back (which
holds no record of its patches) and mutates, and builds it again.  Every
PSF written is read back by ParmEd and compared with the template model of
lib/topomodel.py (atoms keyed by segment, residue and name: types,
charges, masses; bonds, angles and dihedrals of the bond graph, impropers,
cross terms): the saved and rebuilt chains with the chain's patches, the
mutated ones with the mutated sequence patched as the table says (the same
patch, or the new kind's own where the old residue had its kind's own).
The cases run on tavir_mt with two threads, every eighth on tavir with two
processes as well.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

PROTEIN_SEED = {
    "ALA": ["N", "CA", "C"], "GLY": ["N", "CA", "C"], "PRO": ["N", "CA", "C"],
}
SEED_XYZ = [(0.000, 0.000, 0.000), (1.458, 0.000, 0.000), (2.009, 1.420, 0.000)]
NA_SEED = ["O5'", "C5'", "C4'"]
NA_XYZ = [(0.000, 0.000, 0.000), (1.440, 0.000, 0.000), (1.967, 1.411, 0.000)]
# every case runs on tavir_mt with two threads; every this many-th on tavir
# with two processes as well (each such run takes a few times longer)
ON_PROCESSES = 8

# topology key -> (folder, rtf, prm, extra rtf appended)
TOPOLOGIES = {
    "c36": ("aa20_vac", "top_all36_prot.rtf", "par_all36m_prot.prm", None),
    "c36old": ("ala3_solv", "top_all36_prot.rtf", "par_all36_prot.prm", None),
    "c27": ("adk", "top_all27_prot_na.rtf", "par_all27_prot_na.prm", None),
    "c22": ("ala_ala_ala", "top_all22_prot.inp", "par_all22_prot.inp", None),
    "na": ("adk", "top_all27_prot_na.rtf", "par_all27_prot_na.prm", "deoxy_one.rtf"),
}


def protein_first(topo, names):
    """N-terminal cases: (patch at 1 (+ CTER at 3), old kind, new kind,
    patch wanted after the mutation)"""
    out = []
    for patch, old, new, want in names:
        out.append((topo, [old, "ALA", "ALA"], [(patch, [1]), ("CTER", [3])], (1, new),
                    [(want, [1]), ("CTER", [3])]))
    return out


def protein_last(topo, names):
    out = []
    for patch, new in names:
        out.append((topo, ["ALA", "ALA", "ALA"], [("NTER", [1]), (patch, [3])], (3, new),
                    [("NTER", [1]), (patch, [3])]))
    return out


def cases():
    c = []
    # N-terminal patches: the kind's own (NTER, GLYP, PROP) gives way to
    # the new kind's own; every other stays as it is
    first36 = [("NTER", "ALA", "VAL", "NTER"), ("NTER", "ALA", "GLY", "GLYP"), ("GLYP", "GLY", "ALA", "NTER"),
               ("PROP", "PRO", "ALA", "NTER"), ("ACE", "ALA", "VAL", "ACE"), ("ACP", "PRO", "PRO", "ACP"),
               ("NNEU", "ALA", "VAL", "NNEU")]
    # the dipeptide caps on a chain: their map names the NT of CT3, which a
    # chain ending in CTER lacks, so the chain has no map at its first
    # residue; read back from a PSF they are told from ACE and ACP, whose
    # map to the next residue it lacks
    capsOnChain = [("ACED", "ALA", "VAL", "ACED"), ("ACPD", "PRO", "PRO", "ACPD")]
    c += protein_first("c36", first36 + capsOnChain + [("NGNE", "GLY", "GLY", "NGNE")])
    c += protein_first("c36old", first36 + capsOnChain)
    c += protein_first("c27", first36[:6])
    c += protein_first("c22", first36 + capsOnChain)
    last = [("CTER", "VAL"), ("CT1", "VAL"), ("CT2", "VAL"), ("CT3", "VAL")]
    c += protein_last("c36", last + [("CNEU", "ARG"), ("PCTE", "VAL")])
    c += protein_last("c36old", last + [("CNEU", "ARG"), ("CTP", "VAL")])
    c += protein_last("c27", last)
    c += protein_last("c22", last + [("CNEU", "ARG")])
    # the dipeptide caps on one residue, applied in either order
    for topo in ("c36", "c36old", "c22"):
        for caps in (("ACED", "CT3"), ("CT3", "ACED")):
            c.append((topo, ["ALA"], [(caps[0], [1]), (caps[1], [1])], (1, "VAL"), [(caps[0], [1]), (caps[1], [1])]))
        c.append((topo, ["PRO"], [("ACPD", [1]), ("CT3", [1])], (1, "PRO"), [("ACPD", [1]), ("CT3", [1])]))
    # nucleic acids: the 5' and 3' forms on an RNA strand, and with the
    # deoxy patches on a DNA strand
    rna = ["GUA", "CYT", "ADE"]
    for p in ("5TER", "5MET", "5PHO", "5POM"):
        c.append(("na", rna, [(p, [1]), ("3TER", [3])], (1, "ADE"), [(p, [1]), ("3TER", [3])]))
    for p in ("3TER", "3PHO", "3POM", "3PO3"):
        c.append(("na", rna, [("5TER", [1]), (p, [3])], (3, "URA"), [("5TER", [1]), (p, [3])]))
    dna = [("5TER", [1]), ("3TER", [3]), ("DEO2", [1]), ("DEO1", [2]), ("DEO2", [3])]
    c.append(("na", rna, dna, (1, "ADE"), dna))
    c.append(("na", rna, dna, (3, "THY"), dna[:4] + [("DEO1", [3])]))
    # one deoxy residue in an RNA strand and one ribose in a DNA strand:
    # patched in the middle of the chain, mutated, and the residue after
    # them (whose phosphate they retype) mutated
    rna4 = ["ADE", "URA", "GUA", "CYT"]
    c.append(("na", rna4, [("DEOS", [2])], (2, "CYT"), [("DEOS", [2])]))
    c.append(("na", rna4, [("DEOS", [2])], (3, "ADE"), [("DEOS", [2])]))
    dna4 = [("5TER", [1]), ("3TER", [4]), ("DEO2", [1]), ("DEO1", [2]), ("DEOR", [3]), ("DEO1", [4])]
    c.append(("na", ["GUA", "CYT", "ADE", "CYT"], dna4, (3, "GUA"), dna4))
    c.append(("na", ["GUA", "CYT", "ADE", "CYT"], dna4, (4, "THY"), dna4))
    return c


def model(T, seg, kinds, patches):
    m = tm.Model()
    tm.build_segment(m, T, seg, list(enumerate(kinds, 1)))
    for name, at in patches:
        tm.apply_patch(m, T, name, [(seg, r) for r in at])
    # a cap's map that names the other cap's atoms
    for name, at in patches:
        if len(at) == 1:
            tm.patch_terms_again(m, T, name, [(seg, at[0])])
    return m


def script(files, seg, kinds, patches, mutation, na):
    names, xyz = (NA_SEED, NA_XYZ) if na else (PROTEIN_SEED[kinds[0]], SEED_XYZ)
    seed = "".join("ATOM  %5d  %-3s %-4sA   1    %8.3f%8.3f%8.3f  1.00  0.00      %-4s\n" % (
        k + 1, n, kinds[0], x, y, z, seg) for k, (n, (x, y, z)) in enumerate(zip(names, xyz)))
    lines = files + ["loadmsf seed.pdb fmt=pdb build"]
    lines += ['residue add residue="%s %d" newresn=%s' % (seg, r, k) for r, k in enumerate(kinds[1:], 2)]
    lines += ['residue patch residue="%s %d" presn=%s' % (seg, r, p) for p, at in patches for r in at]
    r, kind = mutation
    mutate = 'residue mutate residue="%s %d" newresn=%s' % (seg, r, kind)
    lines += ["savepsf saved.psf fmt=charmm", "savemsf saved.msf fmt=tavir",
              "build msf", "savepsf rebuilt.psf fmt=charmm",
              mutate, "savepsf mutated.psf fmt=charmm",
              "loadmsf saved.msf fmt=tavir", mutate, "savepsf msf_mutated.psf fmt=charmm",
              "loadmsf saved.psf fmt=charmm", mutate, "savepsf psf_mutated.psf fmt=charmm",
              "loadmsf saved.psf fmt=charmm", "build msf", "savepsf psf_rebuilt.psf fmt=charmm"]
    return seed, "\n".join(lines) + "\n"


def main():
    check = tm.Checks()
    found = tm.program_and_shared(*sorted({t[0] for t in TOPOLOGIES.values()}), tools=("parmed",))
    if not found:
        return tm.SKIP
    prog, shared = found
    builds = os.path.join(os.environ.get("TAVIR_SRC", os.path.join(os.path.dirname(__file__), "..", "..")),
                          "tests", "scripts", "data", "builds")
    templates = {}
    programs = tm.two_programs(prog)
    for k, (topo, kinds, patches, mutation, wanted) in enumerate(cases()):
        folder, rtf, prm, extra = TOPOLOGIES[topo]
        rtf, prm = os.path.join(shared, "data", folder, rtf), os.path.join(shared, "data", folder, prm)
        rtfs = [rtf] + ([os.path.join(builds, extra)] if extra else [])
        if topo not in templates:
            templates[topo] = (tm.Templates(rtfs, [prm]), tm.mass_names(rtfs))
        T, masses = templates[topo]
        na = topo == "na"
        seg = "NUCA" if na else "PROA"
        files = ["loadrtf %s" % rtf] + ["loadrtf %s append" % r for r in rtfs[1:]] + ["loadprm %s" % prm]
        seed, text = script(files, seg, kinds, patches, mutation, na)
        what = "%s %s %s, %s %d made %s" % (topo, "-".join(kinds), " ".join(
            "%s(%s)" % (p, ",".join(map(str, at))) for p, at in patches), seg, mutation[0], mutation[1])
        new = list(kinds)
        new[mutation[0] - 1] = mutation[1]
        before, after = model(T, seg, kinds, patches), model(T, seg, new, wanted)
        for tag, command in programs if k % ON_PROCESSES == 0 else programs[:1]:
            with tempfile.TemporaryDirectory() as w:
                with open(os.path.join(w, "seed.pdb"), "w") as f:
                    f.write(seed)
                ok, log = tm.run_tavir(prog, text, w, command=command)
                if not check("%s (%s): runs" % (what, tag), ok):
                    continue
                for out, ref in (("saved", before), ("rebuilt", before), ("psf_rebuilt", before),
                                 ("mutated", after), ("msf_mutated", after), ("psf_mutated", after)):
                    got = tm.psf_model(os.path.join(w, out + ".psf"), masses)
                    tm.compare(check, "%s (%s): %s" % (what, tag, out), ref, got, built_terms=True)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
