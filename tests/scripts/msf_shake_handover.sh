#!/bin/bash
# SHAKE handed over through the own topology file, as separate scripts: the
# first prepares aa20_vac (minimized, bonds to hydrogen constrained, residue
# 1 fixed), saves it with savemsf and runs 20 steps; the second loads the
# saved file with the same force field and runs the same 20 steps.  The
# second constrains the same 159 pairs with the same settings: the same
# degrees of freedom (793), the same step lines and a restart file equal
# byte for byte.  A file as written before files kept the SHAKE settings
# (the same file without its [SHAKE] line) turns SHAKE on with the defaults,
# which these are, and says so; a file saved with SHAKE off loads with SHAKE
# off.  On tavir_mt -nt 2 and on 2 processes of tavir.
# Shared data: aa20_vac.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
[ -f "$D/step1_pdbreader.psf" ] || { echo "SKIP: shared data absent ($D)"; exit 77; }

ff="loadrtf $D/top_all36_prot.rtf
loadprm $D/par_all36m_prot.prm"
run="runmd nstep=20 nprint=5 timestep=0.001"

cat > prepare.inp <<EOF
$ff
loadpsf $D/step1_pdbreader.psf fmt=charmm
loadcrd $D/step1_pdbreader.crd fmt=charmm
minimize nstep=100 nprint=100
shake bondH
atom fix select="resid 1"
build core
savemsf a.msf
shake off append
savemsf off.msf
$run rstfile=a.rst
EOF
# load FILE RESTART: the second script
load() {
    printf '%s\nloadmsf %s\nenergy\n%s rstfile=%s\n' "$ff" "$1" "$run" "$2"
}
load a.msf b.rst > loaded.inp
load old.msf c.rst > old.inp
load off.msf d.rst > off.inp

MPIRUN=()
command -v mpirun > /dev/null && MPIRUN=(mpirun --allow-run-as-root --oversubscribe -np 2)
for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then
        launch=("$prog" -nt 2)
    elif [ ${#MPIRUN[@]} -gt 0 ]; then
        launch=("${MPIRUN[@]}" "$prog")
    else
        echo "mpirun is not installed: $name not run"
        continue
    fi
    rm -f ./*.log* ./*.msf* ./*.rst*
    timeout 300 "${launch[@]}" prepare.inp > out.txt 2>&1
    check "$name: the first script runs (status $?)" has prepare.log "##step= 20 "
    check "$name: the MSF keeps the settings" has a.msf "[SHAKE] on tol=1e-06 maxite=500 scale=1"
    check "$name: and SHAKE off" has off.msf "[SHAKE] off tol=1e-06 maxite=500 scale=1"
    grep -v '^\[SHAKE\] ' a.msf > old.msf
    for s in loaded old off; do
        timeout 300 "${launch[@]}" $s.inp > out.txt 2>&1
        check "$name $s: the second script runs (status $?)" has $s.log "##step= 20 "
    done

    check "$name: 793 degrees of freedom before the save" has prepare.log " # of degree freedom is 793"
    for s in loaded old; do
        check "$name $s: 159 pairs constrained" has $s.log " # of Shake pairs: 159"
        check "$name $s: 793 degrees of freedom" has $s.log " # of degree freedom is 793"
        check "$name $s: the same step lines" \
            [ "$(grep '^##step=' prepare.log)" = "$(grep '^##step=' $s.log)" ]
    done
    check "$name: the restart after loading equals the one before the save" cmp -s a.rst b.rst
    check "$name: the same from a file without the settings" cmp -s a.rst c.rst
    check "$name: a file without the settings says so" has old.log \
        "* old.msf holds 159 SHAKE pairs but not their settings (a file written before files kept them): SHAKE on with tol=1e-06 maxite=500 scale=1"
    check "$name: a file with them says nothing" bash -c "! grep -q 'but not their settings' loaded.log"
    check "$name: saved with SHAKE off, no pair constrained" bash -c \
        "! grep -q 'setup SHAKE' off.log && grep -q ' # of degree freedom is 945' off.log"
done
finish
