#!/bin/bash
# Exhausted memory and sizes no system can index: a replication whose atoms
# an int cannot count is refused before it copies anything; one that does
# not fit the memory (ulimit -v) ends the program with its own message and
# status 1, no core dump, on one process of each build and on two
# processes.  Fixture: the example water box of examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
ulimit -c 0
EX="$TAVIR_SRC/examples"

cat > rep.inp <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
replicate nx=\$n ny=\$n nz=\$n
echo after
EOF

"$TAVIR_MT" -nt 2 rep.inp n=1000 > out.txt 2> err.txt
check "1000^3 copies: refused with 2" [ $? -eq 2 ]
check "1000^3 copies: said" has rep.log \
    "** replicate 1000x1000x1000: 1000000000 copies of 648 atoms make more than the 2147483647 a system can index"

runs=("$TAVIR_MT -nt 2" "$TAVIR")
command -v mpirun > /dev/null && runs+=("mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")
for run in "${runs[@]}"; do
    rm -f rep.log*
    (ulimit -v 1500000; timeout 120 $run rep.inp n=40 > out.txt 2> err.txt)
    rc=$?
    check "$run, 40^3 copies in 1.5 GB: status 1" [ "$rc" -eq 1 ]
    check "$run, 40^3 copies in 1.5 GB: the out-of-memory line" \
        has err.txt "* run out off memory when allocating the data of command replicate"
    check "$run, 40^3 copies in 1.5 GB: nothing after it" bash -c "! grep -q '^after' rep.log"
done
finish
