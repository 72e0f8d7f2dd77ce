#!/bin/bash
# Saving the coordinates of a selection (savecrd / savepdb select=...) with
# both programs, on the Ala3 coordinates of the shared data: the selected
# atoms, renumbered from 1, with the positions the whole-system file gives
# them, and the count written in the log; a selection that picks nothing
# or does not parse, and a mistyped key, fail the command and write nothing
# (each in a script of its own, as the first failure ends a script).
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
echo after
EOF
# each selection that must fail, in a script of its own
bad_cases=(
    'nothing|savepdb out/nothing.pdb select="name XYZ"|** selection "name XYZ" matches no atom'
    'resname|savepdb out/resname.pdb select="resname XYZ"|** selection "resname XYZ" matches no atom'
    'segid|savepdb out/segid.pdb select="segid PROA"|** selection "segid PROA" matches no atom'
    'typo|savepdb out/typo.pdb select="nmae CA"|** invalid selection expr: nmae CA'
    'bad|savepdb out/bad.pdb select="name CA and"|** invalid selection expr: name CA and'
    'upper|savepdb out/upper.pdb select="resid 1:3 AND name CA"|** invalid selection expr: resid 1:3 AND name CA'
    'unknown|savepdb out/unknown.pdb select="foo bar"|** invalid selection expr: foo bar'
    'crd|savecrd out/crd.crd fmt=chm select="name XYZ"|** selection "name XYZ" matches no atom'
    'key|savepdb out/key.pdb selct="name CA"|** unknown or bad arguments: selct='
)

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -rf ./*.log* out

    "$prog" $nt sel.inp > out.txt 2>&1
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
    check "$name: the count written is logged" has sel.log ' 3 of 33 atoms selected by "name CA" written'
    for c in "${bad_cases[@]}"; do
        IFS='|' read -r tag line msg <<< "$c"
        printf 'loadmsf %s/ala_ala_ala.crd fmt=chmcrd\n%s\necho after\n' "$A" "$line" > "bad_$tag.inp"
        "$prog" $nt "bad_$tag.inp" > out.txt 2>&1
        check "$name: $tag fails the script" [ $? -ne 0 ]
        check "$name: $tag says why" has "bad_$tag.log" "$msg"
        check "$name: $tag writes nothing" bash -c "! ls out/$tag.* > /dev/null 2>&1"
        check "$name: $tag stops the script" bash -c "! grep -q '^after' bad_$tag.log"
    done
    check "$name: parse failure reported by the parser" has bad_bad.log 'error selection expr: "name CA and"'
    check "$name: unknown keyword reported by the parser" has bad_unknown.log '* Unknown keyword: foo'
    cp out/around.crd "around_$name.crd"
done
check "both builds write the same selection" diff <(nodate around_tavir_mt.crd) <(nodate around_tavir.crd)

finish
