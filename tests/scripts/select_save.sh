#!/bin/bash
# Saving the coordinates of a selection (savecrd / savepdb select=...) with
# both programs, on the Ala3 coordinates of the shared data: the selected
# atoms, renumbered from 1, with the positions the whole-system file gives
# them; a selection that picks nothing or fails writes the whole system;
# the failure messages of a bad selection.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.crd" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }

# a file's text without its date line
nodate() { grep -v 'Created date' "$1"; }
# name and position columns of the atom lines of an extended CRD file
crdatoms() { awk 'NF >= 10 && $1 ~ /^[0-9]+$/ {print $4, $5, $6, $7}' "$1"; }

cat > sel.inp <<EOF
loadmsf $A/ala_ala_ala.crd fmt=chmcrd
savecrd out/all.crd fmt=chm
savepdb out/all.pdb
savecrd out/ca.crd fmt=chm select="name CA"
savepdb out/ca.pdb select="name CA"
savecoord out/res2.pdb fmt=pdb selection="resid 2 and not name H*"
savecrd out/around.crd fmt=charmm select="around (resid 1) cutoff 2.5 and resid 2"
savepdb out/nothing.pdb select="name XYZ"
savepdb out/bad.pdb select="name CA and"
savepdb out/unknown.pdb select="foo bar"
echo after
EOF

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    rm -rf ./*.log* out

    "$prog" sel.inp > out.txt 2>&1
    check "$name: script runs" [ $? -eq 0 ]
    check "$name: script ends" has sel.log "after"
    check "$name: selected CRD saved" has sel.log 'coordinates are stored to file "out/ca.crd" successfully'
    check "$name: three CA atoms in the CRD" has out/ca.crd "         3  EXT"
    check "$name: CA positions as in the whole system" \
        diff <(crdatoms out/ca.crd) <(crdatoms out/all.crd | awk '$1 == "CA"')
    check "$name: numbered from 1" [ "$(awk 'NF >= 10 && $1 ~ /^[0-9]+$/ {printf "%s ", $1}' out/ca.crd)" = "1 2 3 " ]
    check "$name: three CA atoms in the PDB" [ "$(grep -c '^ATOM' out/ca.pdb)" -eq 3 ]
    check "$name: first CA line" has out/ca.pdb "ATOM      1  CA  ALA     1"
    check "$name: heavy atoms of residue 2" [ "$(awk '/^ATOM/ {printf "%s ", $3}' out/res2.pdb)" = "N CA CB C O " ]
    # the atoms of residue 2 within 2.5 A of residue 1, computed separately
    # from the coordinate file: N, HN, CA and HB3
    check "$name: neighbours of residue 1 in residue 2" \
        [ "$(crdatoms out/around.crd | awk '{printf "%s ", $1}')" = "N HN CA HB3 " ]
    check "$name: empty selection writes everything" diff <(nodate out/nothing.pdb) <(nodate out/all.pdb)
    check "$name: failed selection writes everything" diff <(nodate out/bad.pdb) <(nodate out/all.pdb)
    check "$name: unknown keyword writes everything" diff <(nodate out/unknown.pdb) <(nodate out/all.pdb)
    check "$name: parse failure reported" has sel.log 'error selection expr: "name CA and"'
    check "$name: empty selection reported" has sel.log '* empty selection expr: name CA and'
    check "$name: unknown keyword reported" has sel.log '* Unknown keyword: foo'
    cp out/around.crd "around_$name.crd"
done
check "both builds write the same selection" diff <(nodate around_tavir_mt.crd) <(nodate around_tavir.crd)

finish
