#!/bin/bash
# build unknowncrd on molecules built the way users build them, each shape
# measured on the PDB file saved (geometry written out here, in Python):
#   - ala_ala_ala's PDB without HT1-HT3, patched NTER: method=iconly places
#     the three from the internal coordinates of NTER (HT1-N-CA-C 180,
#     HT2-CA-N-HT1 and HT3-CA-N-HT2 120), and so does the default, and so
#     does iconly after the segment was renamed;
#   - two sugars of data/builds/sugars.rtf (written by hand): three seed
#     atoms, residue add, the 1-4 linkage patch LK14: one command places all
#     42 atoms, the link's angle and torsions are those of LK14's internal
#     coordinates, and ParmEd, reading the PSF saved with the fixture's
#     force field, finds every bond and angle near its b0 and theta0;
#   - one sugar patched BANO (beta): O1 turned equatorial, the signed volume
#     at C1 of the other sign than without the patch;
#   - an N-acetyl amino sugar (data/builds/derived_first.rtf) from three
#     seed atoms: the acetyl's bonds at their lengths, also where its
#     internal coordinates give them as 1.000 A (edited here), and then
#     those lengths named;
#   - two sugars linked, read back from a PSF with a topology without the
#     link patch, the first mutated at its linking O4: the second turned
#     with it whole, every centre of the second keeping its hand;
#   - a ligand stream without internal coordinates (data/builds/cpm.str, a
#     five-membered ring): its 16 atoms placed from three in one command,
#     the ring closed; with a second copy that has no atom to start from,
#     its 19 atoms are named and the command fails, and checkmsf no longer
#     sends the user back to it; with a file atom of the ring 4 A out of
#     place, the bond left long is named;
#   - adk's GLY 7 (phi +163) made PRO: the ring closed with the backbone
#     kept, and an energy of a usable structure (1e7 kcal/mol before).
# tavir_mt with a team, tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
K="$TAVIR_SHARED/data/adk"
F="$DATA/builds"
[ -f "$A/ala_ala_ala.pdb" ] && [ -f "$K/adk.psf" ] || {
    echo "SKIP: the shared data these systems come from is absent ($TAVIR_SHARED/data)"
    exit 77
}
"$PYTHON" -c "import numpy" 2> /dev/null || {
    echo "SKIP: the geometry is measured with numpy, absent for $PYTHON"
    exit 77
}

# measure PDB WHAT...: one value per WHAT, on one line; WHAT is
# d:a,b (distance, A), a:a,b,c (angle, deg), t:a,b,c,d (torsion, deg) or
# v:c,a,b,d (signed volume (a-c).((b-c)x(d-c)), A^3), each atom SEG/RES/NAME
measure() {
    "$PYTHON" - "$@" <<'EOF2'
import sys
import numpy as np
x = {}
for l in open(sys.argv[1]):
    if l.startswith(("ATOM", "HETATM")):
        x["%s/%d/%s" % (l[72:76].strip(), int(l[22:26]), l[12:16].strip())] = np.array(
            [float(l[30:38]), float(l[38:46]), float(l[46:54])])
def ang(a, b, c):
    u, v = a - b, c - b
    return np.degrees(np.arccos(np.dot(u, v) / np.linalg.norm(u) / np.linalg.norm(v)))
def tor(a, b, c, d):
    b1 = (c - b) / np.linalg.norm(c - b)
    v, w = a - b - np.dot(a - b, b1) * b1, d - c - np.dot(d - c, b1) * b1
    return np.degrees(np.arctan2(np.dot(np.cross(b1, v), w), np.dot(v, w)))
out = []
for w in sys.argv[2:]:
    kind, names = w.split(":")
    p = [x[n] for n in names.split(",")]
    f = {"d": lambda a, b: np.linalg.norm(a - b), "a": ang, "t": tor,
         "v": lambda c, a, b, d: np.dot(a - c, np.cross(b - c, d - c))}[kind]
    out.append("%.4f" % f(*p))
print(" ".join(out))
EOF2
}
# near VALUE WANT TOL: |VALUE - WANT| <= TOL (torsions compared on the circle)
near() { "$PYTHON" -c "import sys; d = abs(($1) - ($2)) % 360; sys.exit(0 if min(d, 360 - d) <= $3 else 1)"; }
# var LOG NAME: the last value the log gave the script variable
var() { grep -E "var\\$: $2 <-- " "$1" | tail -1 | awk '{print $NF}'; }
# all_built WHAT LOG N: the run of LOG placed all its N atoms in one
# command, and checkmsf found no bad bond, angle or contact
all_built() {
    check "$1: every atom in one command" has "$2" " total $3 atoms of $3 unknown coordinates built"
    for v in nbadbonds nbadangles nbadcontacts; do check "$1: $v 0" [ "$(var "$2" $v)" = 0 ]; done
}

sugars="loadrtf $F/sugars.rtf
loadprm $F/sugars.prm"
ligand="loadrtf $F/cpm.str
loadprm $F/cpm.str"
cp "$F/sugar_seed.pdb" seed.pdb
cp "$F/cpm_seed.pdb" lseed.pdb
# C5 of the ring 4 A from C1 (a file atom out of place)
sed 's/^ATOM      3.*/&\nATOM      4  C5  CPM     1      -4.000   0.000   0.000  1.00  0.00      LIG/' lseed.pdb > lfar.pdb
grep -v " HT[123] " "$A/ala_ala_ala.pdb" > noht.pdb

progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "note: mpirun is not installed; tavir is not run"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    mkdir -p "$WORK/$name" && cd "$WORK/$name" || exit 1
    cp ../seed.pdb ../lseed.pdb ../lfar.pdb ../noht.pdb .
    run() {  # SCRIPT: its exit status
        if [ "$prog" = "$TAVIR" ]; then
            timeout 600 mpirun --allow-run-as-root --oversubscribe -np 2 "$prog" "$1" > "${1%.inp}.txt" 2>&1
        else
            timeout 600 "$prog" -nt 2 "$1" > "${1%.inp}.txt" 2>&1
        fi
    }

    # ----------------------------------------- NTER's internal coordinates
    # (renamed: the segment renamed after the patch, which the patch follows)
    for method in iconly auto renamed; do
        seg=AAL
        printf 'loadrtf %s\nloadprm %s\nloadmsf noht.pdb fmt=pdb build\nsegment patch segn=AAL first=NTER last=CTER\n' \
            "$A/top_all22_prot.inp" "$A/par_all22_prot.inp" > nter_$method.inp
        if [ $method = renamed ]; then
            seg=AAB
            echo 'atom segn name=AAB select="segid AAL"' >> nter_$method.inp
        fi
        printf 'build unknowncrd method=%s\nsavepdb nter_%s.pdb\n' ${method/renamed/iconly} $method >> nter_$method.inp
        run nter_$method.inp
        check "$name NTER $method: runs" [ $? -eq 0 ]
        check "$name NTER $method: the three placed" has nter_$method.log " total 3 atoms of 3 unknown coordinates built"
        read -r t1 t2 t3 <<< "$(measure nter_$method.pdb t:$seg/1/HT1,$seg/1/N,$seg/1/CA,$seg/1/C \
            t:$seg/1/HT2,$seg/1/CA,$seg/1/N,$seg/1/HT1 t:$seg/1/HT3,$seg/1/CA,$seg/1/N,$seg/1/HT2)"
        check "$name NTER $method: HT1-N-CA-C 180 ($t1)" near "$t1" 180 0.2
        check "$name NTER $method: HT2 and HT3 120 about N ($t2 $t3)" bash -c "$(declare -f near); near $t2 120 0.2 && near $t3 120 0.2"
    done

    # ----------------------------------------------- two sugars, one link
    printf '%s\nloadmsf seed.pdb fmt=pdb build\nresidue add residue="SUG 2" newresn=GLCA\n%s\nbuild unknowncrd\ncheckmsf\nsavepdb sug.pdb\nsavepsf sug.psf fmt=charmm\nenergy\n' \
        "$sugars" 'residue patch residue="SUG 1" residue2="SUG 2" presn=LK14' > sug.inp
    run sug.inp
    check "$name sugars: runs" [ $? -eq 0 ]
    all_built "$name sugars" sug.log 42
    # the entries of LK14: C4-O4-C1' 117, C3-C4-O4-C1' -130, C4-O4-C1'-O5'
    # -130, O4-C1'-O5'-C5' -58.1478
    read -r a1 p1 p2 p3 <<< "$(measure sug.pdb a:SUG/1/C4,SUG/1/O4,SUG/2/C1 t:SUG/1/C3,SUG/1/C4,SUG/1/O4,SUG/2/C1 \
        t:SUG/1/C4,SUG/1/O4,SUG/2/C1,SUG/2/O5 t:SUG/1/O4,SUG/2/C1,SUG/2/O5,SUG/2/C5)"
    check "$name sugars: the link angle of LK14 ($a1)" near "$a1" 117 0.2
    check "$name sugars: the link torsions of LK14 ($p1 $p2 $p3)" \
        bash -c "$(declare -f near); near $p1 -130 0.2 && near $p2 -130 0.2 && near $p3 -58.1478 0.2"
    "$PYTHON" - "$F" <<'EOF2' > parmed.txt 2> parmed.err
import sys, warnings
warnings.filterwarnings("ignore")
import numpy as np
import parmed
ps = parmed.charmm.CharmmParameterSet(sys.argv[1] + "/sugars.rtf", sys.argv[1] + "/sugars.prm")
s = parmed.charmm.CharmmPsfFile("sug.psf")
s.load_parameters(ps)
x = np.array([[a.xx, a.xy, a.xz] for a in parmed.load_file("sug.pdb").atoms])
def ang(a, b, c):
    u, v = x[a.idx] - x[b.idx], x[c.idx] - x[b.idx]
    return np.degrees(np.arccos(np.dot(u, v) / np.linalg.norm(u) / np.linalg.norm(v)))
bonds = max(abs(np.linalg.norm(x[b.atom1.idx] - x[b.atom2.idx]) - b.type.req) for b in s.bonds)
angles = max(abs(ang(a.atom1, a.atom2, a.atom3) - a.type.theteq) for a in s.angles)
print(len(s.atoms), len(s.bonds), "%.3f %.2f" % (bonds, angles))
EOF2
    if grep -q "No module named 'parmed'" parmed.err; then
        echo "note: ParmEd is not installed; the sugars' PSF is not read back"
    else
        read -r natoms nbonds bmiss amiss < parmed.txt
        check "$name sugars: ParmEd reads 45 atoms and 46 bonds ($natoms $nbonds)" [ "$natoms $nbonds" = "45 46" ]
        check "$name sugars: every bond within 0.05 A of b0 ($bmiss)" near "$bmiss" 0 0.05
        check "$name sugars: every angle within 6 degrees of theta0 ($amiss)" near "$amiss" 0 6
    fi

    # ------------------------------------------- the anomer a patch makes
    for patch in none BANO; do
        printf '%s\nloadmsf seed.pdb fmt=pdb build\n' "$sugars" > ano_$patch.inp
        [ $patch = BANO ] && echo 'residue patch residue="SUG 1" presn=BANO' >> ano_$patch.inp
        printf 'build unknowncrd\nsavepdb ano_%s.pdb\n' $patch >> ano_$patch.inp
        run ano_$patch.inp
        check "$name anomer $patch: runs" [ $? -eq 0 ]
    done
    read -r va ta <<< "$(measure ano_none.pdb v:SUG/1/C1,SUG/1/O5,SUG/1/C2,SUG/1/O1 t:SUG/1/O1,SUG/1/C1,SUG/1/O5,SUG/1/C5)"
    read -r vb tb <<< "$(measure ano_BANO.pdb v:SUG/1/C1,SUG/1/O5,SUG/1/C2,SUG/1/O1 t:SUG/1/O1,SUG/1/C1,SUG/1/O5,SUG/1/C5)"
    check "$name anomer: alpha without the patch (O1-C1-O5-C5 $ta, volume $va)" \
        bash -c "$(declare -f near); near $ta -58.1 2 && near $va 2.45 0.05"
    check "$name anomer: beta with BANO (O1-C1-O5-C5 $tb, volume $vb)" \
        bash -c "$(declare -f near); near $tb -178.5 2 && near $vb -2.45 0.05"

    # ------------------------- an amino sugar, its acetyl's lengths slipped
    # ANAG of data/builds/derived_first.rtf (make_sugars.py derived) from
    # three seed atoms, as written and with the acetyl's internal
    # coordinates giving every bond length as 1.000 A (edited here): the
    # acetyl's bonds at the force field's lengths either way, and the
    # slipped lengths named
    "$PYTHON" - "$F/derived_first.rtf" <<'EOF2'
import sys
acetyl = {"C", "O", "CT", "HT1", "HT2", "HT3"}
out = []
for line in open(sys.argv[1]):
    w = line.split()
    if w[:1] == ["IC"]:
        # the first length ends at I, the second at L
        if w[1] in acetyl:
            w[5] = "1.0000"
        if w[4] in acetyl:
            w[9] = "1.0000"
        line = "IC " + " ".join(w[1:]) + "\n"
    out.append(line)
open("nag_slip.rtf", "w").write("".join(out))
EOF2
    sed 's/GLCA/ANAG/' seed.pdb > nag.pdb
    for top in derived nag_slip; do
        [ $top = derived ] && rtf="$F/derived_first.rtf" || rtf=nag_slip.rtf
        printf 'loadrtf %s\nloadprm %s/sugars.prm\nloadprm %s/derived.prm append\n' "$rtf" "$F" "$F" > $top.inp
        printf 'loadmsf nag.pdb fmt=pdb build\nbuild unknowncrd\ncheckmsf\nsavepdb %s.pdb\n' $top >> $top.inp
        run $top.inp
        check "$name amino sugar ($top): runs" [ $? -eq 0 ]
        all_built "$name amino sugar ($top)" $top.log 27
        read -r cn co cc ch nh <<< "$(measure $top.pdb d:SUG/1/N,SUG/1/C d:SUG/1/C,SUG/1/O d:SUG/1/C,SUG/1/CT \
            d:SUG/1/CT,SUG/1/HT2 d:SUG/1/N,SUG/1/HN)"
        check "$name amino sugar ($top): the acetyl's bonds at their lengths ($cn $co $cc $ch $nh)" bash -c \
            "$(declare -f near); near $cn 1.345 0.005 && near $co 1.23 0.005 && near $cc 1.49 0.005 && near $ch 1.111 0.005 && near $nh 0.997 0.005"
    done
    check "$name amino sugar: no line for the lengths as written" bash -c "! grep -q 'far from their lengths' derived.log"
    check "$name amino sugar: the slipped lengths named" has nag_slip.log \
        "* the internal coordinates of ANAG give bonds far from their lengths in the force field, at which their atoms were built instead (A; the force field's in brackets): N-C 1.000 (1.345) C-CT 1.000 (1.490) C-O 1.000 (1.230) CT-HT1 1.000 (1.111) CT-HT2 1.000 (1.111) CT-HT3 1.000 (1.111)"

    # ------------- a sugar turned at a link that no patch of the topology made
    # AGLC 14ab AGLC (data/builds/pyranoses_first.rtf) saved as PSF and
    # CRD, read back with a topology without the link patches, SUG 1 made
    # AGAL: O4 turns over with SUG 2 whole, every centre of SUG 2 keeps
    # its hand (signed volumes), and C4 of SUG 1 takes AGAL's
    awk '/^PRES/ {skip = 1} /^END/ {skip = 0} !skip' "$F/pyranoses_first.rtf" > nolink.rtf
    sed 's/GLCA/AGLC/' seed.pdb > aglc.pdb
    printf 'loadrtf %s/pyranoses_first.rtf\nloadprm %s/sugars.prm\nloadmsf aglc.pdb fmt=pdb build\n' "$F" "$F" > lk.inp
    printf 'residue add residue="SUG 2" newresn=AGLC\nresidue patch residue="SUG 1" residue2="SUG 2" presn=14ab\n' >> lk.inp
    printf 'build unknowncrd\nsavepdb lk.pdb\nsavepsf lk.psf fmt=charmm\nsavecrd lk.crd fmt=chm\n' >> lk.inp
    printf 'loadrtf nolink.rtf\nloadprm %s/sugars.prm\nloadmsf lk.psf fmt=charmm\nloadcrd lk.crd fmt=chm\n' "$F" > nl.inp
    printf 'residue mutate residue="SUG 1" newresn=AGAL\nbuild unknowncrd\nsavepdb nl.pdb\n' >> nl.inp
    run lk.inp && run nl.inp
    check "$name unrecorded link: runs" [ $? -eq 0 ]
    check "$name unrecorded link: O4 turned with the residue beyond it" has nl.log \
        "* SUG 1 AGAL: atoms on the other side of their centre than the internal coordinates of AGAL put them are turned over with the residues linked beyond them, which keep their own centres (no patch of the system's record builds that link again): O4 H4, and 22 atoms beyond"
    vols="v:SUG/2/C1,SUG/2/O5,SUG/2/C2,SUG/1/O4 v:SUG/2/C2,SUG/2/C1,SUG/2/C3,SUG/2/O2 v:SUG/2/C3,SUG/2/C2,SUG/2/C4,SUG/2/O3"
    vols="$vols v:SUG/2/C4,SUG/2/C3,SUG/2/C5,SUG/2/O4 v:SUG/2/C5,SUG/2/C4,SUG/2/O5,SUG/2/C6"
    sign() { "$PYTHON" -c "import sys; print(' '.join('+' if float(v) > 0 else '-' for v in sys.argv[1:]))" $*; }
    before=$(sign $(measure lk.pdb $vols)) after=$(sign $(measure nl.pdb $vols))
    check "$name unrecorded link: every centre of SUG 2 keeps its hand ($before / $after)" [ "$before" = "$after" ]
    c4a=$(sign $(measure lk.pdb v:SUG/1/C4,SUG/1/C3,SUG/1/C5,SUG/1/O4)) c4b=$(sign $(measure nl.pdb v:SUG/1/C4,SUG/1/C3,SUG/1/C5,SUG/1/O4))
    check "$name unrecorded link: C4 of SUG 1 turned over ($c4a / $c4b)" [ "$c4a" != "$c4b" ]

    # ------------------------------------- a ligand without internal coordinates
    printf '%s\nloadmsf lseed.pdb fmt=pdb build\nbuild unknowncrd\ncheckmsf\nsavepdb lig.pdb\n' "$ligand" > lig.inp
    run lig.inp
    check "$name ligand: runs" [ $? -eq 0 ]
    all_built "$name ligand" lig.log 16
    read -r r1 r2 r3 <<< "$(measure lig.pdb d:LIG/1/C3,LIG/1/C4 d:LIG/1/C4,LIG/1/C5 d:LIG/1/C5,LIG/1/C1)"
    check "$name ligand: the ring closed at 1.53 A ($r1 $r2 $r3)" \
        bash -c "$(declare -f near); near $r1 1.53 0.05 && near $r2 1.53 0.05 && near $r3 1.53 0.05"

    printf '%s\nloadmsf lseed.pdb fmt=pdb build\nresidue add residue="LIG 2" newresn=CPM\nbuild unknowncrd\n' \
        "$ligand" > lig2.inp
    run lig2.inp
    check "$name ligand without a start: fails" [ $? -eq 2 ]
    check "$name ligand without a start: the atoms named" has lig2.log \
        "* 19 atoms stay without coordinates: LIG 2 CPM C1, LIG 2 CPM H1, LIG 2 CPM C2,"
    check "$name ligand without a start: the cause and the way out" has lig2.log \
        "** build unknowncrd: 19 atoms cannot be placed: neither the internal coordinates of their templates and patches nor a placed bond partner reach them; give them coordinates (loadcrd)"
    check "$name ligand without a start: the first is placed all the same" has lig2.log \
        " total 16 atoms of 35 unknown coordinates built"
    sed 's/^build unknowncrd$/build unknowncrd method=iconly\ncheckmsf/' lig2.inp > lig3.inp
    run lig3.inp
    check "$name ligand, internal coordinates only: runs" [ $? -eq 0 ]
    check "$name ligand, internal coordinates only: what is left is named" has lig3.log \
        "* 35 atoms stay without coordinates: "
    check "$name ligand: checkmsf sends the user on" has lig3.log \
        " build unknowncrd places the atoms that internal coordinates or placed bond partners reach; the atoms it leaves (it names them) need coordinates from a file (loadcrd)"

    printf '%s\nloadmsf lfar.pdb fmt=pdb build\nbuild unknowncrd\n' "$ligand" > lfar.inp
    run lfar.inp
    check "$name ligand with a file atom out of place: runs" [ $? -eq 0 ]
    check "$name ligand with a file atom out of place: the long bond named" bash -c \
        "grep -qE '^\* built bond LIG 1 CPM C(4|5) -- LIG 1 CPM C(4|5) is [0-9.]+ A long, its length is 1.53 A' lfar.log"

    # ------------------------------------------------- a proline at phi +163
    printf 'loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\nloadcrd %s fmt=charmm\n%s\nbuild unknowncrd\ncheckmsf\nsavepdb pro.pdb\nenergy\n' \
        "$K/top_all27_prot_na.rtf" "$K/par_all27_prot_na.prm" "$K/adk.psf" "$K/adk_open.crd" \
        'residue mutate residue="4AKE 7" newresn=PRO' > pro.inp
    run pro.inp
    check "$name GLY 7 to PRO: runs" [ $? -eq 0 ]
    check "$name GLY 7 to PRO: no bad bond" [ "$(var pro.log nbadbonds)" = 0 ]
    read -r ncd cdcg phi <<< "$(measure pro.pdb d:4AKE/7/N,4AKE/7/CD d:4AKE/7/CD,4AKE/7/CG \
        t:4AKE/6/C,4AKE/7/N,4AKE/7/CA,4AKE/7/C)"
    check "$name GLY 7 to PRO: the ring closed (N-CD $ncd, CD-CG $cdcg)" \
        bash -c "$(declare -f near); near $ncd 1.455 0.3 && near $cdcg 1.537 0.3"
    check "$name GLY 7 to PRO: phi kept ($phi)" near "$phi" 163.2 0.5
    pot=$(grep "## Potential:" pro.log | awk '{print $3}')
    check "$name GLY 7 to PRO: a usable energy ($pot kcal/mol)" "$PYTHON" -c "import sys; sys.exit(0 if $pot < 0 else 1)"
    cd "$WORK" || exit 1
done
finish
