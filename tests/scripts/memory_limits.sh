#!/bin/bash
# Exhausted memory and sizes no system can index: a replication whose atoms
# an int cannot count is refused before it copies anything; one that does
# not fit the memory (ulimit -v) ends the program with its own message and
# status 1, no core dump, on one process of each build and on two
# processes; so does a thread of tavir_mt's team that cannot be started,
# and a limit that leaves no room for the thread runtime's team or for the
# FFT library (never the library's abort or message).
# Fixture: the example water box of examples/.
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
        has err.txt "* ran out of memory when allocating the data of command replicate"
    check "$run, 40^3 copies in 1.5 GB: nothing after it" bash -c "! grep -q '^after' rep.log"
done

# A thread of tavir_mt's team that the system cannot start ends the same
# way, not with an abort: every new thread takes its stack size from the
# stack limit (4 GB here) and the address-space limit (3 GB) leaves no room
# for one; the runtime's own threads keep a small stack (OMP_STACKSIZE).
# Cutoffs only, so that no FFT threads are asked for.
cat > team.inp <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=cutoff nbcutoff=8 swcutoff=7
energy
echo after
EOF
(ulimit -s 4000000; ulimit -v 3000000; OMP_STACKSIZE=8M timeout 120 "$TAVIR_MT" -nt 2 team.inp > out.txt 2> err.txt)
rc=$?
check "a team thread that cannot start: status 1 (status $rc)" [ "$rc" -eq 1 ]
check "a team thread that cannot start: the out-of-memory line" has err.txt "* ran out of memory when allocating"
check "a team thread that cannot start: no abort" bash -c "! grep -q 'terminate called' err.txt"
check "a team thread that cannot start: nothing after it" bash -c "! grep -q '^after' team.log"
# the same run with room for its threads runs to its end
(ulimit -v 3000000; timeout 120 "$TAVIR_MT" -nt 2 team.inp > out.txt 2> err.txt)
check "the same run with the default stack size: status 0" [ $? -eq 0 ]
check "the same run with the default stack size: runs to its end" grep -q '^after' team.log

# Small address spaces and teams of 4 to 16 threads (every thread's stack
# counts against the limit), PME so that FFT plans are made: the run fits
# and ends (status 0), or ends with the program's own out-of-memory line
# and status 1; never the FFT library's assertion (134) or the thread
# runtime's own message.
printf '%s\nenergy\necho after\n' "$(water_box)" > pme.inp
for lim in 68000 40000; do
    for nt in 4 8 16; do
        rm -f pme.log*
        (ulimit -v $lim; timeout 120 "$TAVIR_MT" -nt $nt pme.inp > out.txt 2> err.txt)
        rc=$?
        tag="-nt $nt in $lim kB"
        check "$tag: status 0 or 1 (status $rc)" [ "$rc" -eq 0 -o "$rc" -eq 1 ]
        check "$tag: no library's message" bash -c "! grep -q -e '^fftw:' -e '^libgomp:' -e 'terminate called' err.txt"
        if [ "$rc" -eq 1 ]; then
            check "$tag: the out-of-memory line" has err.txt "* ran out of memory when allocating"
        else
            check "$tag: runs to its end" grep -q '^after' pme.log
        fi
    done
done
finish
