#!/bin/bash
# What a PDB file can hold, with both programs.  Each case of the table is
# saved with savepdb and read back through loadcrd and loadmsf ... build to
# the same values, or refused with nothing written: coordinates of -1000.5
# and 10000.5 (the 8 columns hold -999.999 to 9999.999; CRD holds them),
# segment names of 4, 6 and 8 characters (cut to the 4 columns, with a "*"
# line), residue numbers from 9999 on (modulo 10000 in columns 23-26, read
# back by MDAnalysis, ParmEd and OpenMM as they count on past the wrap, and
# by loadcrd ... byres), more than 100,000 atoms (the waters of examples/
# replicated).  The
# occupancy and B-factor columns reach the system through loadcrd as they do
# through loadmsf, and a CRD file leaves the occupancies alone.  Ala3 of the
# shared data.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
EX="$TAVIR_SRC/examples"

base() {
    cat <<EOF
loadrtf file=$A/top_all22_prot.inp
loadprm file=$A/par_all22_prot.inp
loadpsf file=$A/ala_ala_ala.psf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm
EOF
}

# the ATOM records of a PDB file, serial numbers and all
records() { grep '^ATOM' "$1"; }

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -f ./*.pdb ./*.crd ./*.log*

    # --------------------------------------- coordinates beyond the columns
    for c in "x -1000.5,0,0 -1000.5 atx" "y 0,10000.5,0 10000.5 aty"; do
        set -- $c
        { base; echo "atom transto select=\"atomindex 0\" pos=$2"; echo "savecrd far.crd fmt=chm"; echo "savepdb far.pdb"; echo "echo after"; } > far.inp
        "$prog" $nt far.inp > out.txt 2>&1
        check "$name: $1 = $3 refused by savepdb" [ $? -eq 2 ]
        check "$name: $1 = $3: atom and formats named" has far.log \
            "** atom 1 (AAL 1 ALA N) has a $1 coordinate of $3, which the columns of a PDB file cannot hold: nothing written to far.pdb; save it as CHARMM CRD (savecrd ... fmt=charmm) or in the own format (savemsf)"
        check "$name: $1 = $3: no PDB file" [ ! -e far.pdb ]
        check "$name: $1 = $3: the script stops" bash -c "! grep -q '^after' far.log"
        # the CRD holds it, through both readers
        { base; echo "loadcrd far.crd fmt=charmm"; echo "tell atom 0"; echo "echo LOADCRD \$$4";
          echo "loadmsf far.crd fmt=chmcrd build"; echo "tell atom 0"; echo "echo BUILD \$$4"; } > back.inp
        "$prog" $nt back.inp > out.txt 2>&1
        check "$name: $1 = $3 from the CRD file" [ $? -eq 0 ]
        check "$name: $1 = $3 read back by loadcrd" grep -qx "LOADCRD $3" back.log
        check "$name: $1 = $3 read back by loadmsf build" grep -qx "BUILD $3" back.log
        rm -f far.crd
    done

    # ------------------------------------------------------ segment names
    for seg in PEPT PEPTID PEPTIDEA PEPTIDEAB; do
        { base; echo "atom segn name=$seg select=all"; echo "savepdb seg.pdb"; echo "loadcrd seg.pdb";
          echo "loadmsf seg.pdb fmt=pdb build"; echo "tell seg 0"; echo "echo SEG \$segn \$nres"; } > seg.inp
        "$prog" $nt seg.inp > out.txt 2>&1
        check "$name: segment $seg saved and read" [ $? -eq 0 ]
        four=${seg:0:4}
        check "$name: segment $seg in its 4 columns" [ "$(records seg.pdb | cut -c67-80 | sort -u)" = "      $four" ]
        check "$name: segment $seg: loadcrd places every atom" has seg.log " total 33 of 33 atoms assigned"
        check "$name: segment $seg: built as $four" grep -qx "SEG $four 3" seg.log
        if [ ${#seg} -gt 4 ]; then
            check "$name: segment $seg: cut said" has seg.log \
                "* 1 segment names longer than the 4 columns of a PDB segment field are cut in seg.pdb: ${seg:0:8} as $four"
        else
            check "$name: segment $seg: nothing cut" bash -c "! grep -q 'are cut in' seg.log"
        fi
        if [ ${#seg} -gt 8 ]; then
            check "$name: segment $seg: the 8-character cut said" has seg.log \
                "* new segment name \"$seg\" is longer than 8 characters: cut to \"${seg:0:8}\""
        fi
    done
    # two names alike in their first four characters become one segment
    { base; echo 'atom segn name=PROTEINB select="resid 3"'; echo "atom segn name=PROTEINA select=\"resid 1:2\"";
      echo "savepdb two.pdb"; } > two.inp
    "$prog" $nt two.inp > out.txt 2>&1
    check "$name: two long segments saved" [ $? -eq 0 ]
    check "$name: their merging said" has two.log \
        "* segments PROTEINA, PROTEINB are written as PROT in two.pdb and read back as one segment"

    # ---------------------------------------------------- residue numbers
    # numbers above 9999 are written modulo 10000 in columns 23-26, as the
    # readers of other programs take them: a number that falls back below
    # 1000 after one of 9000 or more counts on past the wrap, in their
    # readers and in ours; the program's own file loads back into the
    # system it was saved from (loadcrd ... byres places every atom, by the
    # last four digits where the file cannot tell more)
    for start in 9999 10000 99998; do
        last=$((start + 2))
        wrote=$(for r in $start $((start + 1)) $last; do printf '%4d /' $((r % 10000)); done)
        read=$("$PYTHON" -c "
prev, off, out = None, 0, []
for r in range($start, $last + 1):
    w = r % 10000
    if prev is not None and 9000 <= prev <= 9999 and w < 1000: off += 10000
    out.append(w + off); prev = w
print(*out)")
        { base; echo "atom resortresid select=all istart=$start"; echo "savepdb res.pdb"; echo "loadcrd res.pdb byres";
          echo "savepdb res2.pdb"; echo "loadmsf res.pdb fmt=pdb build"; echo "tell msfinfo";
          echo "defdomain last select=\"resid ${read##* }\""; echo "echo RES \$nres \$nasel"; } > res.inp
        "$prog" $nt res.inp > out.txt 2>&1
        check "$name: residues $start to $last saved and read" [ $? -eq 0 ]
        check "$name: residues $start to $last in columns 23-26, modulo 10000" \
            [ "$(records res.pdb | cut -c23-27 | uniq | tr '\n' /)" = "$wrote" ]
        check "$name: residues $start to $last: the wrap said" has res.log \
            "atoms have residue numbers above 9999, written modulo 10000 in res.pdb"
        check "$name: residues $start to $last: loadcrd by residue places every atom" has res.log " total 33 of 33 atoms assigned"
        check "$name: residues $start to $last: each atom at its own place" diff <(records res.pdb) <(records res2.pdb)
        check "$name: built with residues $read" grep -qx "RES 3 10" res.log
        # read by independent readers: residue count and numbers
        if "$PYTHON" -c "import MDAnalysis" 2> /dev/null; then
            got=$("$PYTHON" -W ignore -c "import MDAnalysis as m; print(*m.Universe('res.pdb').residues.resids)" 2> /dev/null)
            check "$name: residues $start to $last read by MDAnalysis as $read ($got)" [ "$got" = "$read" ]
        fi
        if "$PYTHON" -c "import parmed" 2> /dev/null; then
            got=$("$PYTHON" -W ignore -c "import parmed; print(*[r.number for r in parmed.load_file('res.pdb').residues])" 2> /dev/null)
            check "$name: residues $start to $last read by ParmEd as $read ($got)" [ "$got" = "$read" ]
        fi
        # OpenMM keeps the numbers as written, three residues without
        # insertion codes
        if "$PYTHON" -c "import openmm.app" 2> /dev/null; then
            four=$(for r in $start $((start + 1)) $last; do printf '%d ' $((r % 10000)); done)
            got=$("$PYTHON" -W ignore -c "import openmm.app as a; print(*[r.id + r.insertionCode.strip() for r in a.PDBFile('res.pdb').topology.residues()])" 2> /dev/null)
            check "$name: residues $start to $last read by OpenMM as ${four% } ($got)" [ "$got" = "${four% }" ]
        fi
    done

    # -------------------------------------------------- 116640 atoms
    cat > big.inp <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
replicate nx=6 ny=6 nz=5 stride="18.6 18.6 18.6"
savepdb big.pdb
loadcrd big.pdb
loadcrd big.pdb byres
savepdb big2.pdb
loadmsf big.pdb fmt=pdb build
tell msfinfo
echo BIG \$natom \$nres
EOF
    "$prog" $nt big.inp > out.txt 2>&1
    check "$name: 116640 atoms saved and read" [ $? -eq 0 ]
    check "$name: serials wrap, said" has big.log "number of atoms > 100000, which is overflow the maximum of PDB format"
    check "$name: loadcrd places every atom" [ "$(grep -c ' total 116640 of 116640 atoms assigned' big.log)" -eq 2 ]
    check "$name: by residue each at its own place" cmp -s <(records big.pdb) <(records big2.pdb)
    check "$name: built with every residue" grep -qx "BIG 116640 38880" big.log
    rm -f big.pdb big2.pdb

    # ------------------------------------------ occupancy and B-factor
    # the written file with occupancy 0.50 and B-factor 12.34 on residue 2
    { base; echo "savepdb plain.pdb"; } > plain.inp
    "$prog" $nt plain.inp > out.txt 2>&1
    awk '/^ATOM/ && substr($0, 23, 4) == "   2" { $0 = substr($0, 1, 54) "  0.50 12.34" substr($0, 67) } { print }' \
        plain.pdb > occ.pdb
    count() { echo "defdomain c select=\"$1\""; echo "echo $2 \$nasel"; }
    { base; echo "loadcrd occ.pdb"; count "bfactor 12.34" LB; count "weight 0.5" LW; echo "savepdb again.pdb";
      echo "loadcrd $A/ala_ala_ala.crd fmt=charmm"; count "bfactor 12.34" CB; count "weight 0.5" CW;
      echo "loadmsf occ.pdb fmt=pdb build"; count "bfactor 12.34" MB; count "weight 0.5" MW; } > occ.inp
    "$prog" $nt occ.inp > out.txt 2>&1
    check "$name: occupancy and B-factor loaded" [ $? -eq 0 ]
    check "$name: loadcrd takes the B-factors" grep -qx "LB 10" occ.log
    check "$name: loadcrd takes the occupancies" grep -qx "LW 10" occ.log
    check "$name: savepdb writes them back" diff <(records occ.pdb) <(records again.pdb)
    check "$name: a CRD brings its weighting as B-factor" grep -qx "CB 0" occ.log
    check "$name: a CRD leaves the occupancies" grep -qx "CW 10" occ.log
    check "$name: loadmsf build keeps them too" bash -c "grep -qx 'MB 10' occ.log && grep -qx 'MW 10' occ.log"
done
finish
