#!/bin/bash
# The force-field file commands: loading the hand-written CHARMM fixtures of
# tests/forcefield/data, saving parameters and templates in the own formats,
# appending, and the failures that stop a script.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
FF="$TAVIR_SRC/tests/forcefield/data"

cat > good.inp <<EOF
loadfftop file=$FF/mini.rtf
loadffprm filename=$FF/mini.prm fmt=charmm
saveffprm file=out/params.ffp
savefftop file=out/templates.top format=TAVIR
loadffprm file=$FF/mini.prm append
saveffprm file=twice.ffp
loadffprm file=$FF/mini.prm
saveffprm file=once.ffp
EOF
printf 'loadffprm file=%s/mini.prm\necho after\n' "$FF" > noTypes.inp
printf 'loadffprm file=typo.prm\necho after\n' > missing.inp
printf 'loadfftop %s/mini.rtf\nloadffprm %s/mini.prm\n' "$FF" "$FF" > bare.inp
printf 'loadfftop file=%s/mini.rtf format=xplor\n' "$FF" > format.inp
printf 'saveffprm file=x.ffp\n' > nothing.inp

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -rf ./*.log* out ./*.ffp

    "$prog" $nt good.inp > out.txt 2>&1
    check "$name: loads and saves" [ $? -eq 0 ]
    check "$name: topology loaded" has good.log "Loaded force field topology file successfully"
    check "$name: parameters loaded" has good.log "Loaded force field parameters successfully"
    check "$name: parameters saved" has good.log "Force field parameters are stored to file \"out/params.ffp\" successfully"
    check "$name: templates saved" has good.log "Force field topologies are stored to file \"out/templates.top\" successfully"
    # 13 bond lines, CT1 C given twice: the later replaces the earlier
    check "$name: parameter file written" has out/params.ffp "#[BOND TYPES] 12"
    check "$name: template file written" has out/templates.top "[presidue]      NTER            1.0000"
    # the same file appended repeats each entry exactly: each is taken once
    check "$name: append takes a repeated entry once" has twice.ffp "#[BOND TYPES] 12"
    check "$name: append tells the repeats" has good.log "* 56 entries of parameter file \"$FF/mini.prm\" repeat an earlier entry"
    check "$name: a line of other numbers replaces, told" has good.log "* bond C CT1 at line 20 of \"$FF/mini.prm\" replaces the entry at line 11 of \"$FF/mini.prm\""
    check "$name: a plain load replaces them" has once.ffp "#[BOND TYPES] 12"
    cp out/params.ffp "params_$name.saved"

    "$prog" $nt noTypes.inp > out.txt 2>&1
    check "$name: parameters without atom types fail" [ $? -eq 2 ]
    check "$name: the error total" has noTypes.log "Total 57 error found on checking parameters"
    check "$name: the cause named" has noTypes.log "** no atom type is loaded: the entries of parameter file"
    check "$name: the script stops" bash -c "! grep -q '^after' noTypes.log"

    "$prog" $nt missing.inp > out.txt 2>&1
    check "$name: missing file fails" [ $? -eq 2 ]
    check "$name: missing file named" has missing.log '** no file "typo.prm" found'

    "$prog" $nt bare.inp > out.txt 2>&1
    check "$name: a bare file name is the file, as in the other loads" [ $? -eq 0 ]
    check "$name: the topology is loaded" has bare.log "Loaded force field topology file successfully"
    check "$name: the parameters are loaded" has bare.log "Loaded force field parameters successfully"

    "$prog" $nt format.inp > out.txt 2>&1
    check "$name: unknown format fails" [ $? -eq 2 ]
    check "$name: unknown format named" has format.log '** unknown format "xplor" of force field topology file'

    "$prog" $nt nothing.inp > out.txt 2>&1
    check "$name: saving without a force field fails" [ $? -eq 2 ]
    check "$name: nothing to save" has nothing.log "** no force field loaded: no parameters to save"
done
check "both builds save the same parameter file" cmp params_tavir_mt.saved params_tavir.saved

finish
