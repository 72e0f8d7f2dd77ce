#!/bin/bash
# A stream file read before the files whose atom types it uses (the
# cholesterol stream of the shared data chl1, first) fails its loadrtf and
# its loadprm, each naming the order to load in; read after them (the
# order of the folder's README) it loads.  On tavir_mt -nt 2 and tavir on
# two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
C="$TAVIR_SHARED/data/chl1"
[ -d "$C" ] || { echo "SKIP: shared data absent ($C)"; exit 77; }
both_programs
S="$C/toppar_all36_lipid_cholesterol.str"

printf 'loadrtf %s\necho after\n' "$S" > rtffirst.inp
printf 'loadprm %s\necho after\n' "$S" > prmfirst.inp
cat > inorder.inp <<EOF
loadrtf $C/par_all36_lipid.prm
loadrtf $C/par_all36_cgenff.prm append
loadrtf $S append
loadprm $C/par_all36_lipid.prm
loadprm $C/par_all36_cgenff.prm append
loadprm $S append
echo after
EOF
for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" rtffirst
    d="$tag-rtffirst"
    check "$tag: loadrtf of the stream first fails" [ "$(cat $d/rc)" != 0 ]
    check "$tag: ... naming the order" has $d/run.log \
        "** no atom type is loaded: the templates of \"$S\" use atom types that the MASS lines of another topology file (or the ATOMS section of a parameter file) define; load that file first, then this one with append"
    check "$tag: ... and the script stops" bash -c "! grep -q '^after' $d/run.log"
    run_build "$tag" prmfirst
    check "$tag: loadprm of the stream first fails, naming the order" has $tag-prmfirst/run.log \
        "** no atom type is loaded: the entries of parameter file \"$S\" name atom types that the MASS lines of a topology file define; load the topology (loadrtf) before the parameters"
    run_build "$tag" inorder
    check "$tag: in the README's order the stream loads" [ "$(cat $tag-inorder/rc)" = 0 ]
    check "$tag: ... its topology and parameters" \
        [ "$(grep -c 'Loaded force field topology file successfully' $tag-inorder/run.log)" = 3 ] && \
        [ "$(grep -c 'Loaded force field parameters successfully' $tag-inorder/run.log)" = 3 ]
done
finish
