#!/usr/bin/python3
"""Writes the damaged files of damaged_files_table.sh and its table of cases.

Run in a folder that holds the good files the program wrote for the example
water box (216 TIP3P waters, 648 atoms; see the script): w.psf (CHARMM PSF),
w.crd (CHARMM CRD), w.pdb, w.msf (own topology), w.mds (setup file),
mid.rst (state file of step 5), w.ene (energy profile of steps 0 to 4),
w.trj (own trajectory of steps 0 to 4) and w.dcd (CHARMM DCD).  Each damaged
file is one of them with one edit; the cases go to the standard output, one
a line:

    reader|damage|file|status|text

The reader names the command that reads the file (the script knows them);
status is the exit status (2: the script fails; termpeek fails with 1), and
text the "**" line that names the place, as parts joined by " ... " that
stand in this order on one line ("" for a file that loads; for a file that
loads what it holds before the damage, status 0, the "*" line that says
where the damage ends what is read).  The reader "termpeek rows" prints
columns only: the listing reads no row.

Damages, one column each: the good file itself ("as written"), a count one
low, one high, negative or missing, a field partly a number (in a binary
file: a value that is no number), a section missing, the file cut at a
section boundary, and a line (a record) written twice.  Cells that make no
sense for a format are left out, with the reason beside the reader.
"""
import struct

N = 648  # atoms of the water box
CASES = []


def case(reader, damage, name, status, *parts):
    CASES.append("%s|%s|%s|%d|%s" % (reader, damage, name, status, " ... ".join(parts)))


# ------------------------------------------------------------ text files


def lines_of(name):
    with open(name) as f:
        return f.read().splitlines(True)


def write_lines(name, lines):
    with open(name, "w") as f:
        f.writelines(lines)


def index_of(lines, text):
    """0-based index of the first line that holds text."""
    for k, line in enumerate(lines):
        if text in line:
            return k
    raise SystemExit("no line holds %r" % text)


def end_of_block(lines, k):
    """Index of the first empty line after line k."""
    while lines[k].strip():
        k += 1
    return k


def with_line(lines, k, text):
    out = list(lines)
    out[k] = text + "\n"
    return out


def head_cells(reader, lines, k, whose, cells):
    """The count damages of the section head at line index k, each cell
    (damage, file-name part, the head as damaged, the message after whose %
    file); the files are named reader_part.reader."""
    for damage, part, text, message in cells:
        name = "%s_%s.%s" % (reader, part, reader)
        write_lines(name, with_line(lines, k, text))
        case(reader, damage, name, 2, whose % name, message)


def edited(line, old, new):
    assert old in line and len(old) == len(new), (line, old, new)
    return line.replace(old, new, 1)


def psf():
    """CHARMM PSF (loadpsf fmt=charmm): the bond section's count; atom 2's
    charge; the angle section; a bond line twice."""
    L = lines_of("w.psf")
    hb = index_of(L, "!NBOND")
    ht = index_of(L, "!NTHETA")
    a2 = index_of(L, "!NATOM") + 2
    head = hb + 1  # line numbers from 1
    q = 'Charmm PSF file "%s"'
    case("psf", "as written", "w.psf", 0)
    head_cells("psf", L, hb, q, [
        ("count low", "low", "       647 !NBOND: bonds",
         "holds more bonds than its count at line %d: the count is 647 (line %d)" % (head + 162, head)),
        ("count high", "high", "       649 !NBOND: bonds",
         "ends its bonds at line %d: expected 649 bonds (count in line %d), found 648" % (head + 163, head)),
        ("count negative", "neg", "        -1 !NBOND: bonds",
         'has a bad count of bonds at line %d: "-1" is not a count' % head),
        ("count missing", "nocount", "!NBOND: bonds", 'has a bad count of bonds at line %d: "" is not a count' % head),
    ])
    write_lines("psf_field.psf", with_line(L, a2, edited(L[a2].rstrip("\n"), " 0.417 ", " 0.4x7 ")))
    case("psf", "field partly a number", "psf_field.psf", 2,
         "Wrong Charmm PSF format @ ATOM", '0.4x7', '(line %d of "psf_field.psf")' % (a2 + 1))
    # the angles: head, entries and the empty line after them
    M = L[:ht] + L[end_of_block(L, ht) + 1:]
    write_lines("psf_nosection.psf", M)
    case("psf", "section missing", "psf_nosection.psf", 2,
         q % "psf_nosection.psf", "lacks its angles (no !NTHETA section; the file ends at line %d)" % len(M))
    write_lines("psf_cut.psf", L[:ht])
    case("psf", "cut at a section boundary", "psf_cut.psf", 2,
         q % "psf_cut.psf", "lacks its angles (no !NTHETA section; the file ends at line %d)" % ht)
    write_lines("psf_twice.psf", L[:hb + 2] + L[hb + 1:])
    case("psf", "line written twice", "psf_twice.psf", 2,
         q % "psf_twice.psf", "holds more bonds than its count at line %d: the count is 648 (line %d)"
         % (head + 163, head))


def crd():
    """CHARMM CRD, read by two readers: loadcrd fmt=charmm (crd) and the
    coordinates of loadmsf crdfile= crdfmt=chm (crdfile).  A CRD is a title
    and blocks of a count line and its atom lines: it has no section to
    leave out; it is cut at the boundary of its count line and its atoms."""
    L = lines_of("w.crd")
    hc = index_of(L, " EXT")
    head = hc + 1
    q = 'charmm crd file "%s"'
    write_lines("crd_low.crd", with_line(L, hc, "       647  EXT"))
    write_lines("crd_high.crd", with_line(L, hc, "       649  EXT"))
    write_lines("crd_neg.crd", with_line(L, hc, "        -1  EXT"))
    write_lines("crd_nocount.crd", L[:hc] + L[hc + 1:])
    # x of atom 5 in columns 41-60 of the extended layout
    a5 = L[hc + 5]
    write_lines("crd_field.crd", with_line(L, hc + 5, a5[:40] + "%20s" % "-7.75000x0000" + a5[60:].rstrip("\n")))
    write_lines("crd_cut.crd", L[:hc + 1])
    write_lines("crd_twice.crd", L[:hc + 6] + L[hc + 5:])
    for reader in ("crd", "crdfile"):
        case(reader, "as written", "w.crd", 0)
        if reader == "crd":
            case(reader, "count low", "crd_low.crd", 2,
                 q % "crd_low.crd", "holds more atoms than its count at line %d: the count is 647 (line %d)"
                 % (head + N, head))
            case(reader, "count high", "crd_high.crd", 2,
                 q % "crd_high.crd", "ends at line %d: expected 649 atoms (count in line %d), found 648"
                 % (head + N, head))
        else:
            # the structure's count is known: the block's count must be it
            for damage, name, n in (("count low", "crd_low.crd", 647), ("count high", "crd_high.crd", 649)):
                case(reader, damage, name, 2, "there are %d atoms in crd file, which does not match to the number "
                     '648 in PSF (line %d of "%s")' % (n, head, name))
        case(reader, "count negative", "crd_neg.crd", 2,
             q % "crd_neg.crd", "the atom count in line %d is -1, not a number of atoms" % head)
        case(reader, "count missing", "crd_nocount.crd", 2,
             q % "crd_nocount.crd", "has no count of atoms at line %d" % head)
        case(reader, "field partly a number", "crd_field.crd", 2,
             "Error, charmm crd file, on parsing", "-7.75000x0000", '(line %d of "crd_field.crd")' % (head + 5))
        case(reader, "cut at a section boundary", "crd_cut.crd", 2,
             q % "crd_cut.crd", "ends at line %d: expected 648 atoms (count in line %d), found 0" % (head, head))
        case(reader, "line written twice", "crd_twice.crd", 2,
             q % "crd_twice.crd", "holds more atoms than its count at line %d: the count is 648 (line %d)"
             % (head + N + 1, head))
    # a coordinate damaged inside its columns, in the extended layout the
    # program writes and in the standard one (written here from it, which
    # loads on its own: readers crdstd and crdfilestd)
    crd_coordinates(L, hc, "", 40, 20)
    S = crd_standard(L)
    write_lines("w_std.crd", S)
    for reader in ("crdstd", "crdfilestd"):
        case(reader, "as written", "w_std.crd", 0)
    crd_coordinates(S, hc, "std", 20, 10)


def crd_standard(L):
    """The extended CRD L in the standard layout (2I5,1X,A4,1X,A4,3F10.5,
    1X,A4,1X,A4,F10.5): the water box's names and numbers fit it."""
    out = []
    for line in L:
        w = line.split()
        if line.startswith("*") or not w:
            out.append(line)
        elif len(w) == 2 and w[1] == "EXT":
            out.append("%5d\n" % int(w[0]))
        else:
            out.append("%5d%5d %-4s %-4s%10.5f%10.5f%10.5f %-4s %-4s%10.5f\n"
                       % (int(w[0]), int(w[1]), w[2], w[3], float(w[4]), float(w[5]), float(w[6]), w[7], w[8],
                          float(w[9])))
    return out


def crd_coordinates(L, hc, layout, x0, width):
    """A byte lost and a byte added inside each coordinate of atom 5 (the
    fields after it shift by a column: a lost byte leaves a blank in the
    field's last column, an added one runs into the next field, or into the
    blank column after z), and its x without the decimal point, for both
    readers of the layout; L is the good file, hc the index of its count
    line.  Files crd<layout>_<axis><damage>.crd; the readers crd<layout>
    and crdfile<layout>."""
    head = hc + 1
    a = L[hc + 5].rstrip("\n")
    cells = []
    for k, axis in enumerate("xyz"):
        at = x0 + k * width
        point = a.index(".", at)
        assert at < point < at + width, a
        own = "the %s coordinate (columns %d-%d)" % (axis, at + 1, at + width)
        nxt = "the %s coordinate (columns %d-%d)" % ("xyz"[k + 1], at + width + 1, at + 2 * width) if k < 2 else own
        cells.append(("byte lost in " + axis, axis + "lost", a[:point + 1] + a[point + 2:], own,
                      "does not fill its columns as a number with a decimal point"))
        cells.append(("byte added in " + axis, axis + "added", a[:point + 1] + "7" + a[point + 1:], nxt,
                      "is not one" if k < 2 else "after it is not blank"))
    point = a.index(".", x0)
    cells.append(("decimal point lost in x", "xnopoint", a[:point] + a[point + 1:],
                  "the x coordinate (columns %d-%d)" % (x0 + 1, x0 + width),
                  "does not fill its columns as a number with a decimal point"))
    for damage, part, text, field, why in cells:
        name = "crd%s_%s.crd" % (layout, part)
        write_lines(name, with_line(L, hc + 5, text))
        for reader in ("crd" + layout, "crdfile" + layout):
            case(reader, damage, name, 2, "Error, charmm crd file, on parsing",
                 '(line %d of "%s")' % (head + 5, name), field, why)


def pdb():
    """PDB (loadcrd): its records carry no counts (count cells left out),
    and the atom records are its one section that is read.  A file cut
    after a whole residue is a file of fewer atoms, which loadcrd takes by
    residue and name as it takes a file of part of a system, with a "*"
    line counting the atoms left at their old places; a line written twice
    stands where an alternate location given atom by atom would, which the
    reader takes as the file gives it: that is no damage the reader can
    tell, and is left out."""
    L = lines_of("w.pdb")
    a5 = index_of(L, "ATOM      5 ")
    a1 = index_of(L, "ATOM      1 ")
    last = max(k for k, line in enumerate(L) if line.startswith("ATOM"))
    case("pdb", "as written", "w.pdb", 0)
    write_lines("pdb_field.pdb", with_line(L, a5, L[a5][:30] + "  -7.x50" + L[a5][38:].rstrip("\n")))
    case("pdb", "field partly a number", "pdb_field.pdb", 2,
         "1 atom lines of pdb file pdb_field.pdb cannot be read (the first, line %d:" % (a5 + 1), "-7.x50")
    # a byte lost or added inside each coordinate (columns 31-38, 39-46,
    # 47-54): the fields after it shift by a column, which would read as
    # numbers far from the atom (a lost byte leaves a blank in the field's
    # last column, an added one runs into the next field); the lost decimal
    # point makes -7.750 read -7750
    a = L[a5].rstrip("\n")
    for axis, at in (("x", 30), ("y", 38), ("z", 46)):
        mid = at + 4  # a digit before the decimal point, which stands at at + 4
        f = a[at:at + 8]
        assert f[4] == "." and f[7] != " ", f
        for damage, text, bad in (
                ("byte lost", a[:mid + 1] + a[mid + 2:], "the %s coordinate (columns %d-%d)" % (axis, at + 1, at + 8)),
                ("byte added", a[:mid + 1] + "7" + a[mid + 1:],
                 {"x": "the y coordinate", "y": "the z coordinate", "z": "the weight"}[axis])):
            name = "pdb_%s%s.pdb" % (axis, "lost" if damage == "byte lost" else "added")
            write_lines(name, with_line(L, a5, text))
            case("pdb", "%s in %s" % (damage, axis), name, 2,
                 "1 atom lines of pdb file %s cannot be read (the first, line %d:" % (name, a5 + 1), bad)
    write_lines("pdb_xnopoint.pdb", with_line(L, a5, a[:34] + a[35:]))
    case("pdb", "decimal point lost in x", "pdb_xnopoint.pdb", 2,
         "1 atom lines of pdb file pdb_xnopoint.pdb cannot be read (the first, line %d:" % (a5 + 1),
         "the x coordinate (columns 31-38)", "does not fill its columns as a number with a decimal point")
    M = L[:a1] + L[last + 1:]
    write_lines("pdb_nosection.pdb", M)
    case("pdb", "section missing", "pdb_nosection.pdb", 2,
         "no coordinate assigned from pdb_nosection.pdb read as format pdb", "the file holds no atom line")
    # cut after half its atoms (108 whole waters): loaded by residue and
    # name, the other half keeping the positions of the topology, as a "*"
    # line counts
    write_lines("pdb_half.pdb", L[:a1 + N // 2])
    case("pdb", "cut after half its atoms", "pdb_half.pdb", 0,
         "%d of the %d atoms of the system are not in pdb_half.pdb: %d of them keep the positions they had before it"
         % (N // 2, N, N // 2))
    write_lines("pdb_cut.pdb", L[:a1])
    case("pdb", "cut at a section boundary", "pdb_cut.pdb", 2,
         "no coordinate assigned from pdb_cut.pdb read as format pdb", "the file holds no atom line")


def msf():
    """Own topology (loadmsf) of the water box with every kind of section
    (wall.msf: cell, SHAKE, a cluster, the centre group, 216 image groups, a
    thermostat group, two restraints, a reaction coordinate, REF1, REF2, and
    the [END] line that counts them): the bond section's count; atom 2's
    charge; the angle section; the file cut before each of its section
    heads and inside its sections; lines swapped; lines written twice."""
    L = lines_of("wall.msf")
    hb = index_of(L, "[BONDS]")
    ha = index_of(L, "[ANGLES]")
    a2 = index_of(L, "[ATOMS]") + 2
    end = index_of(L, "[END]")
    head = hb + 1
    q = 'MSF file "%s"'
    case("msf", "as written", "wall.msf", 0)
    head_cells("msf", L, hb, q, [
        ("count low", "low", "[BONDS] 647",
         "holds more bonds than its count at line %d: the count is 647 (line %d)" % (head + N, head)),
        ("count high", "high", "[BONDS] 649",
         "ends its bonds at line %d: expected 649 bonds (count in line %d), found 648" % (head + N + 1, head)),
        ("count negative", "neg", "[BONDS] -1", 'has a bad count of bonds at line %d: "-1" is not a count' % head),
        ("count missing", "nocount", "[BONDS]", "has no count of bonds at line %d" % head),
    ])
    write_lines("msf_field.msf", with_line(L, a2, edited(L[a2].rstrip("\n"), " 0.417 ", " 0.4x7 ")))
    case("msf", "field partly a number", "msf_field.msf", 2, q % "msf_field.msf",
         "has a bad entry of its atoms at line %d (entry 1 of the [ATOMS] section): the charge \"0.4x7\"" % (a2 + 1))
    M = L[:ha] + L[end_of_block(L, ha) + 1:]
    write_lines("msf_nosection.msf", M)
    case("msf", "section missing", "msf_nosection.msf", 2,
         q % "msf_nosection.msf", "lacks its angles (no [ANGLES] section", "the file ends at line %d)" % len(M))
    write_lines("msf_cut.msf", L[:ha])
    case("msf", "cut at a section boundary", "msf_cut.msf", 2,
         q % "msf_cut.msf", "lacks its angles (no [ANGLES] section", "the file ends at line %d)" % ha)
    write_lines("msf_twice.msf", L[:a2 + 1] + L[a2:])
    case("msf", "line written twice", "msf_twice.msf", 2,
         q % "msf_twice.msf", "numbers atom 2 as 1 at line %d: atoms are numbered 0 to 647 in order" % (a2 + 2))

    # a cut before every section head: the sections the program always
    # writes up to the centre group, then the [END] line, are missing
    always = {"[BOX]": "atoms", "[ATOMS]": "atoms", "[BONDS]": "bonds", "[ANGLES]": "angles",
              "[DIHEDRALS]": "dihedrals", "[IMPROPERS]": "impropers", "[CMAPS]": "cross terms",
              "[HDONORS]": "donors", "[HACCEPTORS]": "acceptors", "[SHAKE]": "SHAKE pairs",
              "[SHAKEPAIRS]": "SHAKE pairs", "[CLUSTER]": "centre group", "[CEGROUP]": "centre group"}
    heads = [k for k, line in enumerate(L) if line.startswith("[")]
    kinds = []
    for k in heads:
        h = L[k][:L[k].index("]") + 1]
        if h in kinds and h == "[IMGROUP]":
            continue  # one cut among the 216 image groups is enough; one inside them follows
        kinds.append(h)
        name = "msf_cut%d.msf" % (k + 1)
        write_lines(name, L[:k])
        before = max(j for j in heads if j < k) if k > heads[0] else None
        if h in always:
            case("msf", "cut before " + h, name, 2, q % name, "lacks its %s (no " % always[h])
        else:
            case("msf", "cut before " + h, name, 2, q % name,
                 "ends at line %d without its [END] line" % k,
                 "the file was cut after the %s section of line %d"
                 % (L[before][:L[before].index("]") + 1], before + 1))
    # cuts inside sections
    img = [k for k in heads if L[k].startswith("[IMGROUP]")]
    rest = [k for k in heads if L[k].startswith("[RESTRAINT]")]
    ref1 = index_of(L, "[REF1]")
    write_lines("msf_inimg.msf", L[:img[108]])
    case("msf", "cut half-way through the image groups", "msf_inimg.msf", 2, q % "msf_inimg.msf",
         "ends at line %d without its [END] line" % img[108],
         "cut after the [IMGROUP] section of line %d" % (img[107] + 1))
    write_lines("msf_inrest.msf", L[:rest[0] + 5])
    case("msf", "cut inside a restraint", "msf_inrest.msf", 2,
         'bad atom group: "msf_inrest.msf" ends at line %d, where the group\'s count of atoms is due' % (rest[0] + 5))
    write_lines("msf_inref.msf", L[:ref1 + 300])
    case("msf", "cut inside REF1", "msf_inref.msf", 2, q % "msf_inref.msf",
         "ends its REF1 positions at line %d: expected 648 REF1 positions (count in line %d), found 299"
         % (ref1 + 300, ref1 + 1))
    write_lines("msf_inend.msf", L[:end] + [L[end][:30] + "\n"])
    case("msf", "cut inside the [END] line", "msf_inend.msf", 2, q % "msf_inend.msf",
         "has a bad [END] line at line %d" % (end + 1))

    # lines swapped: atoms refused by their indices; two bond lines, or two
    # image groups, give the same system
    write_lines("msf_swapatoms.msf", L[:a2] + [L[a2 + 1], L[a2]] + L[a2 + 2:])
    case("msf", "two atom lines swapped", "msf_swapatoms.msf", 2, q % "msf_swapatoms.msf",
         "numbers atom 1 as 2 at line %d: atoms are numbered 0 to 647 in order" % (a2 + 1))
    write_lines("msf_swapbonds.msf", L[:hb + 1] + [L[hb + 2], L[hb + 1]] + L[hb + 3:])
    case("msf", "two bond lines swapped", "msf_swapbonds.msf", 0)
    write_lines("msf_swapimg.msf", L[:img[0]] + L[img[1]:img[2]] + L[img[0]:img[1]] + L[img[2]:])
    case("msf", "two image groups swapped", "msf_swapimg.msf", 0)
    k = rest[0] + 1  # the restraint's kind and group-count lines
    write_lines("msf_swaprest.msf", L[:k] + [L[k + 1], L[k]] + L[k + 2:])
    case("msf", "two restraint lines swapped", "msf_swaprest.msf", 2, "** unknown kind 2 of a restraint record (line %d of" % (k + 1))

    # lines written twice
    write_lines("msf_twiceimg.msf", L[:img[3] + 3] + L[img[3] + 2:])
    case("msf", "an image group's line twice", "msf_twiceimg.msf", 2, q % "msf_twiceimg.msf",
         "holds more atoms in a [IMGROUP] group than its count at line %d: the count is 3 (line %d)"
         % (img[3] + 4, img[3] + 2))
    write_lines("msf_twiceref.msf", L[:ref1 + 2] + L[ref1 + 1:])
    case("msf", "a REF1 line twice", "msf_twiceref.msf", 2, q % "msf_twiceref.msf",
         "holds more REF1 positions than its count at line %d: the count is 648 (line %d)" % (ref1 + 650, ref1 + 1))
    write_lines("msf_twicerest.msf", L[:rest[1]] + L[rest[0]:rest[1]] + L[rest[1]:])
    case("msf", "a restraint twice", "msf_twicerest.msf", 2, q % "msf_twicerest.msf",
         "holds 3 restraints ([RESTRAINT]) where its [END] line (line %d) counts 2" % (end + 1 + rest[1] - rest[0]))
    write_lines("msf_twiceend.msf", L + [L[end]])
    case("msf", "the [END] line twice", "msf_twiceend.msf", 2, q % "msf_twiceend.msf",
         "has a line after its [END] line (line %d) at line %d" % (end + 1, len(L) + 1))


# ------------------------------------------- bytes outside ASCII (Latin-1)
# A Latin-1 byte where a text reader does not read (titles, comments, a
# section head's name) leaves the file loading with the same energy; where
# it reads, the file is refused naming the line.


def latin1():
    """PSF, CRD (loadcrd and crdfile=), PDB, MSF, CHARMM topology and
    parameters, and a script (include): one Latin-1 byte (a u with two dots,
    0xfc) in each place the reader does not read, and one in a field it
    reads."""
    def put(name, lines):
        with open(name, "wb") as f:
            f.write(b"".join(l.encode("latin-1") for l in lines))

    def refused(reader, name, lineno, what="outside ASCII (0xfc"):
        case(reader, "Latin-1 byte where it is read", name, 2,
             'line %d of file "%s" holds a byte %s' % (lineno, name, what), "where it is read")

    P = lines_of("w.psf")
    t = index_of(P, "!NTITLE") + 1
    hb = index_of(P, "!NBOND")
    a3 = index_of(P, "!NATOM") + 3
    put("l1_title.psf", P[:t] + ["* built by J. M\xfcller\n"] + P[t + 1:])
    put("l1_label.psf", P[:hb] + [P[hb].rstrip("\n") + " b\xfcnd list\n"] + P[hb + 1:])
    put("l1_read.psf", P[:a3] + [edited(P[a3].rstrip("\n"), "WAT", "W\xfcT") + "\n"] + P[a3 + 1:])
    case("psf", "Latin-1 byte in a title", "l1_title.psf", 0)
    case("psf", "Latin-1 byte after a section label", "l1_label.psf", 0)
    refused("psf", "l1_read.psf", a3 + 1)

    C = lines_of("w.crd")
    a3 = index_of(C, " EXT") + 3
    put("l1_title.crd", ["* built by J. M\xfcller\n"] + C[1:])
    put("l1_read.crd", C[:a3] + [edited(C[a3].rstrip("\n"), "TIP3", "TI\xfc3") + "\n"] + C[a3 + 1:])
    for reader in ("crd", "crdfile"):
        case(reader, "Latin-1 byte in a title", "l1_title.crd", 0)
        refused(reader, "l1_read.crd", a3 + 1)

    D = lines_of("w.pdb")
    put("l1_remark.pdb", ["REMARK   1 built by J. M\xfcller\n"] + D)
    case("pdb", "Latin-1 byte in a remark", "l1_remark.pdb", 0)

    M = lines_of("wall.msf")
    hb = index_of(M, "[BONDS]")
    a3 = index_of(M, "[ATOMS]") + 3
    put("l1_header.msf", M[:2] + ["# for J. M\xfcller\n"] + M[2:])
    put("l1_comment.msf", M[:hb] + ["# the bonds of J. M\xfcller's waters\n"] + M[hb:])
    put("l1_read.msf", M[:a3] + [edited(M[a3].rstrip("\n"), " TIP3 ", " TI\xfc3 ") + "\n"] + M[a3 + 1:])
    case("msf", "Latin-1 byte in the header", "l1_header.msf", 0)
    case("msf", "Latin-1 byte in a comment line", "l1_comment.msf", 0)
    refused("msf", "l1_read.msf", a3 + 1, "that is neither ASCII nor UTF-8 text (0xfc")

    R = lines_of("w.rtf")
    mass = index_of(R, "MASS     1")
    resi = index_of(R, "RESI TIP3")
    put("l1_title.rtf", ["* by J. M\xfcller\n"] + R)
    put("l1_comment.rtf", R[:mass] + [R[mass].rstrip("\n") + " (J. M\xfcller)\n"] + R[mass + 1:])
    put("l1_read.rtf", R[:resi + 2] + ["ATOM OH2  OT     -0.834 \xfc\n"] + R[resi + 3:])
    case("rtf", "as written", "w.rtf", 0)
    case("rtf", "Latin-1 byte in a title", "l1_title.rtf", 0)
    case("rtf", "Latin-1 byte in a comment", "l1_comment.rtf", 0)
    refused("rtf", "l1_read.rtf", resi + 3)

    F = lines_of("w.prm")
    bo = index_of(F, "OT   HT   450.0")
    put("l1_title.prm", ["* by J. M\xfcller\n"] + F)
    put("l1_comment.prm", F[:bo] + [F[bo].rstrip("\n") + " (J. M\xfcller)\n"] + F[bo + 1:])
    put("l1_read.prm", F[:bo] + ["OT   HT   450.\xfc   0.9572\n"] + F[bo + 1:])
    case("prm", "as written", "w.prm", 0)
    case("prm", "Latin-1 byte in a title", "l1_title.prm", 0)
    case("prm", "Latin-1 byte in a comment", "l1_comment.prm", 0)
    refused("prm", "l1_read.prm", bo + 1)

    put("w.inp", ["# the water box\n", "echo loaded\n"])
    put("l1_comment.inp", ["# the water box of J. M\xfcller\n", "echo loaded # J. M\xfcller\n"])
    put("l1_read.inp", ["# the water box\n", "echo caf\xe9\n"])
    case("script", "as written", "w.inp", 0)
    case("script", "Latin-1 byte in a comment", "l1_comment.inp", 0)
    refused("script", "l1_read.inp", 2, "that is neither ASCII nor UTF-8 text (0xe9")


# ------------------------------------------------------------ binary files
# Binary files hold numbers of fixed widths: the field damage is a value
# that is no number (NaN).


def read_bytes(name):
    with open(name, "rb") as f:
        return bytearray(f.read())


def write_bytes(name, b):
    with open(name, "wb") as f:
        f.write(bytes(b))


def with_i32(b, at, v):
    c = bytearray(b)
    struct.pack_into("<i", c, at, v)
    return c


def binary_cells(reader, cells):
    """Each cell (damage, file, its bytes, message parts): the file written
    and its case."""
    for damage, name, data, *parts in cells:
        write_bytes(name, data)
        case(reader, damage, name, 2, *parts)


def with_nan(b, at, fmt):
    c = bytearray(b)
    struct.pack_into(fmt, c, at, float("nan"))
    return c


def state():
    """State file (loadstate after loadsetup): magic, stamp, the atom count
    at 16, two steps, the cell, six flags at 88, the coordinates at 112, the
    velocities' flag and the velocities, the random generator, the piston,
    the Nose-Hoover group count and the reaction-coordinate count, then the
    reference of the neighbour lists (sixth flag): their update count, cell
    and positions."""
    b = read_bytes("mid.rst")
    coords = 112
    vel = coords + 24 * N
    rand = vel + 4 + 24 * N
    assert struct.unpack_from("<i", b, 88 + 20)[0] == 1
    lists = len(b) - (4 + 48 + 24 * N)
    nose = lists - 8
    rc = lists - 4
    assert struct.unpack_from("<i", b, 16)[0] == N and struct.unpack_from("<i", b, 88)[0] == 1
    assert struct.unpack_from("<i", b, rand + 4)[0] == 100 and struct.unpack_from("<ii", b, nose) == (0, 0)
    case("state", "as written", "mid.rst", 0)
    binary_cells("state", [
        ("count low", "rst_low.rst", with_i32(b, 16, N - 1), "# of atoms is 647 != 648 required"),
        ("count high", "rst_high.rst", with_i32(b[:lists], nose, 1),
         "bad number of Nose-Hoover groups 1 in the state file"),
        ("count negative", "rst_neg.rst", with_i32(b, rc, -1),
         "bad number of reaction coordinates -1 in the state file"),
        ("count missing", "rst_nocount.rst", b[:rc], "failed to load # of reaction coordinates"),
        ("value not a number", "rst_nan.rst", with_nan(b, coords + 8 * 7, "<d"),
         "the coordinates of the state file are not all numbers"),
        ("section missing", "rst_nosection.rst", b[:vel] + b[rand:lists], "failed on reading velocities"),
        ("cut at a section boundary", "rst_cut.rst", b[:vel],
         "failed on reading the velocity flag of the state file: the file ends at byte %d, 4 bytes short of it" % vel),
        ("record written twice", "rst_twice.rst", b[:vel] + b[coords:], "bad number of Nose-Hoover groups",
         "in the state file"),
        ("list reference cut", "rst_listcut.rst", b[:len(b) - 10],
         "the list reference block of the state file is cut short: the file ends inside the block of 648 atoms"),
        ("list position not a number", "rst_listnan.rst", with_nan(b, lists + 52 + 8 * 5, "<d"),
         "the list reference block of the state file is damaged: a count, a cell length or a position that is no "
         "number"),
    ])

def setup():
    """Setup file (loadsetup): magic, stamp, version, the run-control block
    (its size at 28), then the atom count, degrees of freedom, reference
    flags, cell, the restraint count, centre group, reaction coordinates,
    per-atom arrays (masses first), image groups, the bonded block (its 12
    counts first), nonbonded, SHAKE, Nose-Hoover groups and the closing
    state block."""
    b = read_bytes("w.mds")
    ctrl = 20
    natoms = ctrl + struct.unpack_from("<i", b, 28)[0]
    nrest = natoms + 20 + 48
    masses = nrest + 12
    img = masses + 36 * N
    ngroups, ndata = struct.unpack_from("<ii", b, img)
    bonded = img + 8 + 4 * (ngroups + ndata)
    assert struct.unpack_from("<i", b, natoms)[0] == N and struct.unpack_from("<i", b, bonded)[0] == 648
    assert struct.unpack_from("<d", b, masses)[0] > 15.9
    closing = b.find(b"TAVIRRST")
    case("setup", "as written", "w.mds", 0)
    binary_cells("setup", [
        ("count low", "mds_low.mds", with_i32(b, bonded, 647), "damaged bonded block of the setup file at angle data"),
        ("count high", "mds_high.mds", with_i32(b, nrest, 1), "bad restraint 1 of 1 in setup file"),
        ("count negative", "mds_neg.mds", with_i32(b, img, -1),
         "bad number of independent image operation groups in setup file: -1"),
        ("count missing", "mds_nocount.mds", b[:bonded],
         "bad number of atoms in setup file: 648 atoms need at least %d bytes after the count, the file holds %d"
         % (60 * N, bonded - natoms - 4)),
        ("value not a number", "mds_nan.mds", with_nan(b, masses + 8 * 5, "<d"),
         "bad masses in setup file: value 5 is not a number"),
        ("section missing", "mds_nosection.mds", b[:ctrl] + b[natoms:], "failed to locate ctrl para header"),
        ("cut at a section boundary", "mds_cut.mds", b[:closing], "setup file ends without its closing state block"),
        ("record written twice", "mds_twice.mds", b[:natoms] + b[ctrl:], "bad number of atoms in setup file"),
        ("cut inside the run-control block", "mds_inctrl.mds", b[:ctrl + 8 + 30],
         "the run-control block (TAVIRPAR) of the setup file ends before its", "the file is cut short or damaged"),
    ])

def profile():
    """Energy profile: magic, stamp, the column count at 12, the names
    (length and bytes), then rows of one float a column.  Read by termpeek
    (-l and columns) and by the continuation of a run (runmd ... restart).
    Rows carry no count: a row written twice is a row, and the values are
    what the run computed.  termpeek cannot tell a column count one off
    either: the names read whole, and the rows end in a part of a row, as
    a run stopped in the middle of a row leaves them."""
    b = read_bytes("w.ene")
    ncol = struct.unpack_from("<i", b, 12)[0]
    p = 16
    for _ in range(ncol):
        p += 4 + struct.unpack_from("<i", b, p)[0]
    names = p
    assert names + 5 * 4 * ncol == len(b)
    write_bytes("ene_low.ene", with_i32(b, 12, ncol - 1))
    write_bytes("ene_high.ene", with_i32(b, 12, ncol + 1))
    write_bytes("ene_neg.ene", with_i32(b, 12, -1))
    write_bytes("ene_nocount.ene", b[:12])
    write_bytes("ene_nosection.ene", b[:16] + b[names:])
    write_bytes("ene_cut.ene", b[:16])
    for reader in ("termpeek", "profile"):
        case(reader, "as written", "w.ene", 0)
    case("termpeek", "count negative", "ene_neg.ene", 1, "impossible number of terms -1 in ene_neg.ene")
    case("termpeek", "count missing", "ene_nocount.ene", 1, "failed to get number of terms of ene_nocount.ene")
    case("termpeek", "section missing", "ene_nosection.ene", 1, "failed to read the name of terms")
    case("termpeek", "cut at a section boundary", "ene_cut.ene", 1,
         "impossible number of terms %d in ene_cut.ene: its 16 bytes hold at most 0 names" % ncol)
    q = 'energy profile "%s"'
    case("profile", "count low", "ene_low.ene", 2, q % "ene_low.ene", "holds no frame of step 4")
    case("profile", "count high", "ene_high.ene", 2,
         q % "ene_high.ene", 'has the column "", which is neither a reaction coordinate nor an energy term')
    case("profile", "count negative", "ene_neg.ene", 2, q % "ene_neg.ene", "has a damaged header")
    case("profile", "count missing", "ene_nocount.ene", 2, '"ene_nocount.ene" is not an energy profile')
    case("profile", "section missing", "ene_nosection.ene", 2, q % "ene_nosection.ene", "has a damaged header")
    case("profile", "cut at a section boundary", "ene_cut.ene", 2, q % "ene_cut.ene", "has a damaged header")
    # Rows out of the layout: 4 bytes inserted into row 2 after its step,
    # 8 bytes of row 1 written twice, and a row of garbage appended whole
    # (its time 4.5e26).  The continuation looks for the row of step 4,
    # which the shifted rows no longer hold; behind it, the garbage row is
    # cut off with the rows of the abandoned run.
    row = 4 * ncol
    ins, twice = names + 2 * row + 4, names + row + 12
    write_bytes("ene_ins.ene", b[:ins] + b"\x5a\x5a\x5a\x5a" + b[ins:])
    write_bytes("ene_twice.ene", b[:twice] + b[twice - 8:twice] + b[twice:])
    write_bytes("ene_garbage.ene", b + struct.pack("<f", 4.5e26) + bytes((7 * k + 3) % 256 for k in range(row - 4)))
    layout = "breaks the row layout of an energy profile"
    case("termpeek rows", "bytes inserted", "ene_ins.ene", 1, "row 2 of ene_ins.ene " + layout)
    case("termpeek rows", "bytes written twice", "ene_twice.ene", 1, "row 1 of ene_twice.ene " + layout)
    case("termpeek rows", "garbage row", "ene_garbage.ene", 1, "row 5 of ene_garbage.ene " + layout,
         "reads 4.5e+26, beyond 2147483647 (the most steps a run counts)")
    for damage, name in (("bytes inserted", "ene_ins.ene"), ("bytes written twice", "ene_twice.ene")):
        case("profile", damage, name, 2, q % name, "holds no frame of step 4")
    case("profile", "garbage row", "ene_garbage.ene", 0)
    # Rows in the layout whose steps do not go forward: row 2 written again
    # after row 3, the last row written twice, and a row of zero bytes
    # appended (as a crash leaves a file's end).  termpeek prints the rows
    # before it and ends there with a "*" line; the continuation finds the
    # row of step 4 after the repeat and cuts off what follows it, as it
    # cuts the rows of an abandoned run, and refuses two rows of step 4.
    rows = [b[names + k * row:names + (k + 1) * row] for k in range(5)]
    write_bytes("ene_again.ene", b[:names] + b"".join(rows[:4] + [rows[2]] + rows[4:]))
    write_bytes("ene_last2.ene", b + rows[4])
    write_bytes("ene_zeros.ene", b + bytes(row))
    t = [struct.unpack_from("<f", r, 0)[0] for r in rows]
    for damage, name, k, step, before in (("row written again", "ene_again.ene", 4, t[2], t[3]),
                                          ("last row written twice", "ene_last2.ene", 5, t[4], t[4])):
        case("termpeek rows", damage, name, 0,
             "row %d of %s (at byte %d) has the step %g after %g of the row before it: the steps of a run go forward"
             % (k, name, names + k * row, step, before))
    case("profile", "row written again", "ene_again.ene", 0)
    case("profile", "last row written twice", "ene_last2.ene", 2,
         'the frames of energy profile "ene_last2.ene" near step 4 cannot be told apart: it cannot be continued')
    case("termpeek rows", "row of zero bytes appended", "ene_zeros.ene", 0,
         "row 5 of ene_zeros.ene (at byte %d) holds zero bytes only" % (names + 5 * row))
    case("profile", "row of zero bytes appended", "ene_zeros.ene", 0)


def trajectory():
    """Own trajectory: a 64-byte header (magic, version, the atom count at
    12), then frames of 12 bytes an atom and 52 more.  Read by trjin with
    trjreadnextframe (trjin), by loadcrd fmt=trj, which takes the last
    frame (trjcrd), and by the continuation of a run (trjcont), which reads
    only the steps of the frames.  Frames carry no count: a frame written
    twice is a frame, and a file cut after its header holds no frame, as a
    run whose first frame failed leaves it (trjin reports 0 frames)."""
    b = read_bytes("w.trj")
    frame = 12 * N + 52
    assert struct.unpack_from("<i", b, 12)[0] == N and (len(b) - 64) == 5 * frame
    write_bytes("trj_low.trj", with_i32(b, 12, N - 1))
    write_bytes("trj_high.trj", with_i32(b, 12, N + 1))
    write_bytes("trj_neg.trj", with_i32(b, 12, -1))
    write_bytes("trj_nocount.trj", b[:12])
    write_bytes("trj_nan1.trj", with_nan(b, 64 + 4 * 10, "<f"))
    write_bytes("trj_nan5.trj", with_nan(b, 64 + 4 * frame + 4 * 10, "<f"))
    write_bytes("trj_nosection.trj", b[64:])
    write_bytes("trj_cut.trj", b[:64])
    own = "is not a trajectory of the own format (tavir, magic QEXTRJFF), the only one read back: "
    for reader in ("trjin", "trjcrd", "trjcont"):
        case(reader, "as written", "w.trj", 0)
        whose = "the system" if reader == "trjcrd" else "the engine"
        end = "it cannot be continued" if reader == "trjcont" else "the file is skipped"
        for damage, name, n in (("count low", "trj_low.trj", N - 1), ("count high", "trj_high.trj", N + 1)):
            case(reader, damage, name, 2, "trajectory file %s holds %d atoms, %s 648: %s" % (name, n, whose, end))
        if reader == "trjcont":
            case(reader, "count negative", "trj_neg.trj", 2,
                 "trajectory file trj_neg.trj holds -1 atoms, the engine 648: it cannot be continued")
            for damage, name in (("count missing", "trj_nocount.trj"), ("section missing", "trj_nosection.trj")):
                case(reader, damage, name, 2, '"%s" is not a trajectory file of the own format' % name)
            case(reader, "cut at a section boundary", "trj_cut.trj", 2,
                 'trajectory file "trj_cut.trj" holds no frame of step 4: it cannot be continued')
            continue
        case(reader, "count negative", "trj_neg.trj", 2, "trj_neg.trj " + own + "its header gives -1 atoms")
        case(reader, "count missing", "trj_nocount.trj", 2,
             "trj_nocount.trj " + own + "it is shorter than the 64-byte header")
        nan, k = ("trj_nan1.trj", 1) if reader == "trjin" else ("trj_nan5.trj", 5)
        case(reader, "value not a number", nan, 2,
             "frame %d of trajectory file %s holds a value that is not a finite number" % (k, nan))
        case(reader, "section missing", "trj_nosection.trj", 2,
             "trj_nosection.trj " + own + "its first 8 bytes are not the magic QEXTRJFF (or KIVELTRJ)")
        if reader == "trjcrd":
            case(reader, "cut at a section boundary", "trj_cut.trj", 2, "no frame at time -1 ps")
    # Bytes inserted into frame 3 (3 bytes among its coordinates), and 8
    # bytes of frame 3 written twice: frame 3 and every frame after it lie
    # off the layout.  The readers take the two frames before it, with a
    # "*" line naming it and its byte; the continuation finds no frame of
    # step 4 among them.
    at = 64 + 2 * frame + 100
    write_bytes("trj_ins.trj", b[:at] + b"\x01\x02\x03" + b[at:])
    write_bytes("trj_twice.trj", b[:at] + b[at - 8:at] + b[at:])
    for damage, name in (("bytes inserted", "trj_ins.trj"), ("bytes written twice", "trj_twice.trj")):
        off = "frame 3 of trajectory file %s (at byte %d) does not read as a frame of 648 atoms" % (name, 64 + 2 * frame)
        case("trjin", damage, name, 0, off)
        case("trjcrd", damage, name, 0, off)
        case("trjcont", damage, name, 2, 'trajectory file "%s" holds no frame of step 4: it cannot be continued' % name)


def trajectory_steps():
    """Frames in the layout whose steps do not go forward: frame 3 (step 2)
    written again after frame 4, the last frame written twice, and a frame
    of zero bytes appended.  trjin and loadcrd fmt=trj read the frames
    before it, with a "*" line naming it (the zero frame's fixed words are
    not in place); the continuation of a run finds the frame of step 4 and
    goes on after it, cutting off what follows, and refuses two frames of
    step 4."""
    b = read_bytes("w.trj")
    frame = 12 * N + 52
    F = [b[64 + k * frame:64 + (k + 1) * frame] for k in range(5)]
    write_bytes("trj_again.trj", b[:64] + b"".join(F[:4] + [F[2]] + F[4:]))
    write_bytes("trj_last2.trj", b + F[4])
    write_bytes("trj_zeros.trj", b + bytes(frame))
    step = [struct.unpack_from("<f", f, 12 * N + 24)[0] for f in F]
    time = [struct.unpack_from("<f", f, 12 * N + 28)[0] for f in F]
    for damage, name, k, i, j in (("frame written again", "trj_again.trj", 5, 2, 3),
                                  ("last frame written twice", "trj_last2.trj", 6, 4, 4)):
        text = ("frame %d of trajectory file %s (at byte %d) has step %d (time %g ps) after step %d (time %g ps) "
                "of frame %d" % (k, name, 64 + (k - 1) * frame, step[i], time[i], step[j], time[j], k - 1))
        case("trjin", damage, name, 0, text)
        case("trjcrd", damage, name, 0, text)
    case("trjcont", "frame written again", "trj_again.trj", 0)
    case("trjcont", "last frame written twice", "trj_last2.trj", 2,
         'the frames of trajectory file "trj_last2.trj" near step 4 cannot be told apart: it cannot be continued')
    zero = ("frame 6 of trajectory file trj_zeros.trj (at byte %d) does not read as a frame of 648 atoms"
            % (64 + 5 * frame))
    case("trjin", "frame of zero bytes appended", "trj_zeros.trj", 0, zero)
    case("trjcrd", "frame of zero bytes appended", "trj_zeros.trj", 0, zero)
    case("trjcont", "frame of zero bytes appended", "trj_zeros.trj", 0)


def dcd():
    """CHARMM DCD is written only: whole or damaged, trjin and the
    continuation refuse it by its head."""
    b = read_bytes("w.dcd")
    write_bytes("dcd_cut.dcd", b[:len(b) // 2])
    own = "is not a trajectory of the own format (tavir, magic QEXTRJFF), the only one read back: "
    case("trjin", "CHARMM DCD", "w.dcd", 2, "w.dcd " + own + "it is a CHARMM DCD file")
    case("trjin", "CHARMM DCD cut", "dcd_cut.dcd", 2, "dcd_cut.dcd " + own + "it is a CHARMM DCD file")
    case("trjcont", "CHARMM DCD", "w.dcd", 2, '"w.dcd" is not a trajectory file of the own format')


for make in (psf, crd, pdb, msf, latin1, state, setup, profile, trajectory, trajectory_steps, dcd):
    make()
print("\n".join(CASES))
