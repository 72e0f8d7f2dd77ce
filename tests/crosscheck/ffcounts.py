#!/usr/bin/python3
"""Cross-check of the CHARMM force-field readers against ParmEd.

ParmEd's CharmmParameterSet reads the same CHARMM topology and parameter
files; the parameters tavir read are taken from its own parameter text
format (saveffprm).  Both sides are reduced to ParmEd's semantics (one entry
per type key, a later line replacing an earlier one; dihedral terms merged
per key by periodicity) and every count and value is compared: atom types,
bonds, angles, Urey-Bradley terms, dihedral terms, impropers, CMAP grids,
nonbonded types and NBFIX pairs.

Usage:
  ffcounts.py OWNFILE CHARMMFILE...   compare one saved parameter file with
                                      the CHARMM files it was read from
  ffcounts.py --top OWNTOP RTFFILE... compare the saved templates (savefftop)
                                      with ParmEd's residues and patches and
                                      the IC lines of the topology files
  ffcounts.py                         every system of the shared data, read
                                      and saved by tavir_mt ($TAVIR_MT)
Exit status: 0 agree, 1 differ, 77 skipped (no ParmEd, no shared data).
"""
import os
import subprocess
import sys
import tempfile
import warnings

SKIP = 77

# Systems of the shared data with their files in reading order: the
# topology reads (MASS records and templates), then the parameter reads.
# chl1 has no topology file with its MASS records: they stand in the ATOMS
# sections of its parameter files, which the topology reader takes as well.
SYSTEMS = [
    ("aa20_vac", ["top_all36_prot.rtf"], ["par_all36m_prot.prm"]),
    ("adk", ["top_all27_prot_na.rtf"], ["par_all27_prot_na.prm"]),
    ("ala2_vac", ["top_all36_prot.rtf"], ["par_all36m_prot.prm"]),
    ("ala3_solv", ["top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"],
     ["par_all36_prot.prm", "from-stream/toppar_water_ions.prm"]),
    ("ala_ala_ala", ["top_all22_prot.inp"], ["par_all22_prot.inp"]),
    ("chl1", ["par_all36_lipid.prm", "par_all36_cgenff.prm",
              "from-stream/toppar_all36_lipid_cholesterol.rtf"],
     ["par_all36_lipid.prm", "par_all36_cgenff.prm",
      "from-stream/toppar_all36_lipid_cholesterol.prm"]),
    ("dhfr_jac_charmm22/source", ["top_all22_prot.inp"], ["par_all22_prot.inp"]),
    ("ins_code_ext_psf", ["top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"],
     ["par_all36m_prot.prm", "from-stream/toppar_water_ions.prm"]),
]

TOL = 1e-6  # the own format writes 6 decimals


def close(a, b):
    return abs(a - b) <= TOL * max(abs(a), abs(b), 1.0)


def read_own(path):
    """Records of an own-format parameter file, continuation lines joined."""
    recs = []
    cur = None
    with open(path) as f:
        for raw in f:
            line = raw.split("#", 1)[0].split("!", 1)[0].rstrip()
            if cur is not None:
                cur += line
            else:
                cur = line
            if cur.endswith(" \\"):
                cur = cur[:-1]
                continue
            w = cur.split()
            cur = None
            if w:
                recs.append(w)
    return recs


def ours_reduced(recs):
    """The records reduced the way ParmEd keys them."""
    r = {"atoms": {}, "bonds": {}, "angles": {}, "ub": {}, "dihe": {}, "impr": {},
         "imprper": {}, "cmap": {}, "vdw": {}, "nbfix": {}}
    dlists = {}
    for w in recs:
        key = w[0].upper()
        if key == "ATOM_TYPE":
            r["atoms"][w[1].upper()] = float(w[2])
        elif key == "BOND_TYPE":
            t = tuple(x.upper() for x in w[1:3])
            r["bonds"][min(t, t[::-1])] = (float(w[3]), float(w[4]))
        elif key == "ANGL_TYPE":
            t = tuple(x.upper() for x in w[1:4])
            k = min(t, t[::-1])
            r["angles"][k] = (float(w[4]), float(w[5]))
            kub, s0 = float(w[6]), float(w[7])
            # an absent Urey-Bradley term is written as -1 -1; the force
            # constant itself may be negative (CHARMM27 P-ON2-P)
            r["ub"][k] = (kub, s0) if s0 >= 0 else None
        elif key == "DIHE_TYPE":
            t = tuple(x.upper() for x in w[1:5])
            term = (float(w[5]), float(w[6]), float(w[7]))
            if t in dlists:
                lst = dlists[t]
                for i, old in enumerate(lst):
                    if old[1] == term[1]:
                        lst[i] = term
                        break
                else:
                    lst.append(term)
            else:
                lst = [term]
                dlists[t] = lst
                dlists[t[::-1]] = lst
        elif key == "IMPR_TYPE":
            t = tuple(x.upper() for x in w[1:5])
            n = int(w[6])
            (r["impr"] if n == 0 else r["imprper"])[t] = (float(w[5]), n, float(w[7]))
        elif key == "CMAP_TYPE":
            t = tuple(x.upper() for x in w[1:9])
            n = int(w[9])
            r["cmap"][min(t, t[::-1])] = (n, [float(x) for x in w[10:10 + n * n]])
        elif key == "VDW_TYPE":
            eps, rm = float(w[2]), float(w[3])
            e14, r14 = (float(w[4]), float(w[5])) if len(w) >= 6 else (eps, rm)
            r["vdw"][w[1].upper()] = (abs(eps), rm, abs(e14), r14)
        elif key == "VDW_PAIR":
            a, b = w[1].upper(), w[2].upper()
            r["nbfix"][(min(a, b), max(a, b))] = (abs(float(w[3])), float(w[4]))
    seen = set()
    for t, lst in dlists.items():
        if id(lst) in seen:
            continue
        seen.add(id(lst))
        r["dihe"][t] = lst
    return r


def compare(ownfile, charmmfiles, label):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from parmed.charmm import CharmmParameterSet
            pe = CharmmParameterSet(*charmmfiles)
    except ImportError:
        print("ParmEd is not installed: cross-check skipped")
        return SKIP
    ours = ours_reduced(read_own(ownfile))
    bad = []

    def check(name, ok, detail=""):
        if not ok:
            bad.append("%s: %s %s" % (label, name, detail))

    def uniq(d):
        return {id(v): (k, v) for k, v in d.items()}.values()

    counts = {}
    # atom types: every name, and the mass of the type's first MASS line
    # (ParmEd keeps the last one; the water/ion stream files disagree with
    # themselves on the mass of OPER)
    check("atom types", set(ours["atoms"]) == set(pe.atom_types_str),
          "ours %d parmed %d" % (len(ours["atoms"]), len(pe.atom_types_str)))
    firstmass = {}
    tops = [f for f in charmmfiles if f.endswith((".rtf", ".top")) or
            (f.endswith(".inp") and "top" in os.path.basename(f))]
    for path in tops + [f for f in charmmfiles if f not in tops]:
        with open(path, errors="replace") as f:
            for line in f:
                w = line.split("!", 1)[0].split()
                if len(w) >= 4 and w[0].upper() == "MASS":
                    firstmass.setdefault(w[2].upper(), float(w[3]))
    for n, m in ours["atoms"].items():
        check("mass " + n, n in firstmass and close(m, firstmass[n]))
    counts["atoms"] = len(ours["atoms"])
    # bonds
    pb = list(uniq(pe.bond_types))
    check("bond count", len(pb) == len(ours["bonds"]), "ours %d parmed %d" % (len(ours["bonds"]), len(pb)))
    for k, (kb, b0) in ours["bonds"].items():
        t = pe.bond_types.get(k)
        check("bond %s" % (k,), t is not None and close(t.k, kb) and close(t.req, b0))
    counts["bonds"] = len(pb)
    # angles and Urey-Bradley terms
    pa = list(uniq(pe.angle_types))
    check("angle count", len(pa) == len(ours["angles"]), "ours %d parmed %d" % (len(ours["angles"]), len(pa)))
    for k, (ka, th) in ours["angles"].items():
        t = pe.angle_types.get(k)
        check("angle %s" % (k,), t is not None and close(t.k, ka) and close(t.theteq, th))
    from parmed.topologyobjects import NoUreyBradley
    pub = [v for _, v in uniq(pe.urey_bradley_types) if v is not NoUreyBradley]
    oub = [v for v in ours["ub"].values() if v is not None]
    check("Urey-Bradley count", len(pub) == len(oub), "ours %d parmed %d" % (len(oub), len(pub)))
    for k, v in ours["ub"].items():
        if v is None:
            continue
        t = pe.urey_bradley_types.get(k)
        check("Urey-Bradley %s" % (k,), t is not None and t is not NoUreyBradley and close(t.k, v[0])
              and close(t.req, v[1]))
    counts["ub"] = len(pub)
    # dihedral terms
    pd = list(uniq(pe.dihedral_types))
    nterms_pe = sum(len(v) for _, v in pd)
    nterms_us = sum(len(v) for v in ours["dihe"].values())
    check("dihedral term count", nterms_pe == nterms_us, "ours %d parmed %d" % (nterms_us, nterms_pe))
    for k, lst in ours["dihe"].items():
        t = pe.dihedral_types.get(k)
        ok = t is not None and len(t) == len(lst) and all(
            close(a.phi_k, b[0]) and close(a.per, b[1]) and close(a.phase, b[2]) for a, b in zip(t, lst))
        check("dihedral %s" % (k,), ok)
    counts["dihedral_terms"] = nterms_pe
    # impropers
    n_pe = len(pe.improper_types) + len(pe.improper_periodic_types)
    n_us = len(ours["impr"]) + len(ours["imprper"])
    check("improper count", n_pe == n_us, "ours %d parmed %d" % (n_us, n_pe))
    for k, (ki, n, psi) in ours["impr"].items():
        t = pe.improper_types.get(k)
        check("improper %s" % (k,), t is not None and close(t.psi_k, ki) and close(t.psi_eq, psi))
    for k, (ki, n, psi) in ours["imprper"].items():
        t = pe.improper_periodic_types.get(k)
        check("improper %s" % (k,), t is not None and close(t.phi_k, ki) and t.per == n and close(t.phase, psi))
    counts["impropers"] = n_pe
    # CMAP grids
    pc = list(uniq(pe.cmap_types))
    check("cmap count", len(pc) == len(ours["cmap"]), "ours %d parmed %d" % (len(ours["cmap"]), len(pc)))
    for k, (n, vals) in ours["cmap"].items():
        t = pe.cmap_types.get(k)
        ok = t is not None and t.resolution == n and len(vals) == n * n and all(
            abs(a - b) <= 1e-5 * max(1.0, abs(b)) for a, b in zip(vals, list(t.grid)))
        check("cmap %s" % (k,), ok)
    counts["cmaps"] = len(pc)
    # nonbonded types (ParmEd keeps them on the atom types)
    plj = {n: a for n, a in pe.atom_types_str.items() if a.epsilon is not None}
    check("nonbonded count", set(plj) == set(ours["vdw"]), "ours %d parmed %d" % (len(ours["vdw"]), len(plj)))
    for n, (e, rm, e14, r14) in ours["vdw"].items():
        a = plj.get(n)
        check("nonbonded " + n, a is not None and close(abs(a.epsilon), e) and close(a.rmin, rm)
              and close(abs(a.epsilon_14), e14) and close(a.rmin_14, r14))
    counts["nonbonded"] = len(plj)
    # NBFIX
    check("nbfix count", len(pe.nbfix_types) == len(ours["nbfix"]),
          "ours %d parmed %d" % (len(ours["nbfix"]), len(pe.nbfix_types)))
    for k, (e, rm) in ours["nbfix"].items():
        t = pe.nbfix_types.get(k)
        check("nbfix %s" % (k,), t is not None and close(abs(t[0]), e) and close(t[1], rm))
    counts["nbfix"] = len(pe.nbfix_types)

    for b in bad[:40]:
        print("MISMATCH " + b)
    print("%s: %s -> %s" % (label, " ".join(" %s %d" % kv for kv in counts.items()),
                            "agree" if not bad else "%d mismatches" % len(bad)))
    return 1 if bad else 0


def read_own_top(path):
    """Templates of an own-format topology file: name -> dict."""
    tpl = {}
    cur = None
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] in ("[residue]", "[presidue]"):
                cur = {"patch": w[0] == "[presidue]", "atoms": [], "bonds": [], "ics": 0,
                       "first": None, "last": None}
                tpl.setdefault((w[0], w[1].upper()), cur)  # the first one read wins
            elif w[0] == "atom":
                cur["atoms"].append((w[1].upper(), w[2].upper(), float(w[3])))
            elif w[0] in ("bond", "doublebond", "triplebond", "aromatic"):
                cur["bonds"].append((w[1].upper(), w[2].upper()))
            elif w[0] == "ic":
                cur["ics"] += 1
            elif w[0] == "patch":
                cur["first"], cur["last"] = w[2].upper(), w[4].upper()
    return tpl


def count_ics(files):
    """IC (or BILD) lines per RESI/PRES block of CHARMM topology files, counted directly."""
    n = {}
    for path in files:
        key = None
        with open(path, errors="replace") as f:
            for line in f:
                w = line.split("!", 1)[0].split()
                if not w:
                    continue
                head = w[0].upper()
                if head.startswith("RESI") or head.startswith("PRES"):
                    key = ("[residue]" if head.startswith("RESI") else "[presidue]", w[1].upper())
                    n.setdefault(key, 0)
                elif head.startswith(("IC", "BILD")) and key is not None and len(w) == 10:
                    n[key] += 1
    return n


def compare_top(ownfile, charmmfiles, label):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from parmed.charmm import CharmmParameterSet
            pe = CharmmParameterSet(*charmmfiles)
    except ImportError:
        print("ParmEd is not installed: cross-check skipped")
        return SKIP
    ours = read_own_top(ownfile)
    ics = count_ics([f for f in charmmfiles if f.endswith((".rtf", ".inp", ".str"))])
    bad = []
    pres = {("[residue]", k): v for k, v in pe.residues.items()}
    pres.update({("[presidue]", k): v for k, v in pe.patches.items()})
    if set(pres) != set(ours):
        bad.append("template names differ: only ours %s, only parmed %s"
                   % (sorted(set(ours) - set(pres))[:10], sorted(set(pres) - set(ours))[:10]))
    nic = 0
    for key, t in ours.items():
        r = pres.get(key)
        if r is None:
            continue
        theirs = [(a.name, a.type, a.charge) for a in r.atoms]
        if len(theirs) != len(t["atoms"]) or any(
                a[0] != b[0] or a[1] != b[1] or abs(a[2] - b[2]) > 1e-4 for a, b in zip(theirs, t["atoms"])):
            bad.append("%s %s: atoms differ" % key)
        if t["ics"] != ics.get(key, 0):
            bad.append("%s %s: %d internal coordinates, %d in the file" % (key + (t["ics"], ics.get(key, 0))))
        nic += t["ics"]
        if not t["patch"]:
            # bonds inside the residue (ParmEd keeps no bond to a neighbour)
            inner = [b for b in t["bonds"] if b[0][0] not in "+-" and b[1][0] not in "+-"]
            if len(inner) != len(r.bonds):
                bad.append("%s %s: %d bonds, parmed %d" % (key + (len(inner), len(r.bonds))))
            for mine, fp in ((t["first"], r.first_patch), (t["last"], r.last_patch)):
                if fp is not None and mine != fp.name.upper():
                    bad.append("%s %s: default patch %s, parmed %s" % (key + (mine, fp.name)))
    for b in bad[:40]:
        print("MISMATCH %s: %s" % (label, b))
    nres = sum(1 for k in ours if k[0] == "[residue]")
    print("%s: residues %d patches %d internal coordinates %d -> %s"
          % (label, nres, len(ours) - nres, nic, "agree" if not bad else "%d mismatches" % len(bad)))
    return 1 if bad else 0


def run_all():
    shared = os.environ.get("TAVIR_SHARED", "")
    tavir = os.environ.get("TAVIR_MT", "")
    if not shared or not os.path.isdir(os.path.join(shared, "data")):
        print("shared data not found: cross-check skipped")
        return SKIP
    if not tavir or not os.path.exists(tavir):
        print("tavir_mt not built: cross-check skipped")
        return SKIP
    try:
        import parmed  # noqa: F401
    except ImportError:
        print("ParmEd is not installed: cross-check skipped")
        return SKIP
    status = 0
    with tempfile.TemporaryDirectory() as tmp:
        for folder, tops, pars in SYSTEMS:
            d = os.path.join(shared, "data", folder)
            lines = []
            for i, t in enumerate(tops):
                lines.append("loadfftop file=%s%s" % (os.path.join(d, t), " append" if i else ""))
            for i, p in enumerate(pars):
                lines.append("loadffprm file=%s%s" % (os.path.join(d, p), " append" if i else ""))
            own = os.path.join(tmp, folder.replace("/", "_") + ".ffp")
            lines.append("saveffprm file=%s" % own)
            inp = os.path.join(tmp, "load.inp")
            with open(inp, "w") as f:
                f.write("\n".join(lines) + "\n")
            r = subprocess.run([tavir, "-nt", "1", inp], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if r.returncode != 0 or not os.path.exists(own):
                print("%s: tavir_mt failed to load the force field (status %d)" % (folder, r.returncode))
                print(r.stdout.decode(errors="replace")[-3000:])
                status = 1
                continue
            charmm = [os.path.join(d, f) for f in pars + [t for t in tops if t.endswith((".rtf", ".inp"))]]
            rc = compare(own, charmm, folder)
            if rc == SKIP:
                return SKIP
            status = status or rc
    return status


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--top":
        sys.exit(compare_top(sys.argv[2], sys.argv[3:], os.path.basename(sys.argv[2])))
    if len(sys.argv) >= 3:
        sys.exit(compare(sys.argv[1], sys.argv[2:], os.path.basename(sys.argv[1])))
    sys.exit(run_all())
