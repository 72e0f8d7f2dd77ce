#!/bin/bash
# The steps of a run go forward in its trajectory and its energy profile.
# The example water box (examples/, 648 atoms) runs steps 0 to 4, 3 more,
# and 3 more after resetstartstep (steps 0 to 7, then 0 to 3 again), into
# one trajectory and one profile: trjin, trjcalc and termpeek read all 12
# frames and rows, without a "*" line - a stage after resetstartstep starts
# at step 0.  The same files with frame (row) 5, of step 4, written again
# after frame 7 - times 0.005, 0.006, 0.004, 0.007 as a copy leaves them -
# are read up to it: 7 frames and rows, and a "*" line naming it; trjcalc
# writes 7 rows, not 13.  Both programs: tavir_mt -nt 2 and mpirun -np 2
# tavir.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

runs=("tavir_mt:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir:timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")

{
    water_box_system
    cat <<EOF
build core integrator=leapfrog timestep=0.001 randseed=2026
runmd nstep=4 frqene=1 enefile=r.ene frqtrj=1 trjfile=r.trj
runmd nstepmore=3 frqene=1 enefile=r.ene frqtrj=1 trjfile=r.trj
runmd resetstartstep nstepmore=3 frqene=1 enefile=r.ene frqtrj=1 trjfile=r.trj
EOF
} > prep.inp
timeout 300 "$TAVIR_MT" -nt 2 prep.inp > prep.txt 2>&1
check "the run writes its files" [ $? -eq 0 -a -s r.ene -a -s r.trj ]

# frame (row) 5, of step 4, again after frame (row) 7
python3 - <<'EOF'
import struct
b = open("r.trj", "rb").read()
frame = 12 * 648 + 52
F = [b[64 + k * frame:64 + (k + 1) * frame] for k in range((len(b) - 64) // frame)]
assert len(F) == 12
open("again.trj", "wb").write(b[:64] + b"".join(F[:7] + [F[4]] + F[7:]))
e = open("r.ene", "rb").read()
n = struct.unpack_from("<i", e, 12)[0]
p = 16
for _ in range(n):
    p += 4 + struct.unpack_from("<i", e, p)[0]
R = [e[p + k * 4 * n:p + (k + 1) * 4 * n] for k in range((len(e) - p) // (4 * n))]
assert len(R) == 12
open("again.ene", "wb").write(e[:p] + b"".join(R[:7] + [R[4]] + R[7:]))
EOF
check "the damaged files written" [ $? -eq 0 ]

for r in "${runs[@]}"; do
    prog=${r%%:*}
    for f in r again; do
        {
            water_box_system
            cat <<EOF
build core integrator=leapfrog timestep=0.001 randseed=2026
trjin file=$f.trj
echo FRAMES \$ntotframes
trjcalc rgy group1=all output=${f}_$prog.txt
EOF
        } > ${f}_$prog.inp
        ${r#*:} ${f}_$prog.inp > out.txt 2>&1
        check "$prog $f.trj: read" [ $? -eq 0 ]
    done
    check "$prog: every frame of a continued run after resetstartstep" grep -q "^FRAMES 12$" r_$prog.log
    check "$prog: no line about them" bash -c "! grep -q '^\* frame' r_$prog.log"
    check "$prog: trjcalc a row a frame" [ "$(grep -cv '^#' r_$prog.txt)" -eq 12 ]
    check "$prog: a frame written again ends the frames" grep -q "^FRAMES 7$" again_$prog.log
    check "$prog: it is named" has again_$prog.log \
        "* frame 8 of trajectory file again.trj (at byte $((64 + 7 * (12 * 648 + 52)))) has step 4 (time 0.004 ps) after step 6 (time 0.006 ps) of frame 7"
    check "$prog: trjcalc reads the frames before it" [ "$(grep -cv '^#' again_$prog.txt)" -eq 7 ]
done

"$TERMPEEK" 0 1 r.ene > r_peek.txt 2> r_peek.err
check "termpeek: every row of a continued run after resetstartstep" [ $? -eq 0 -a "$(grep -cv '^#' r_peek.txt)" -eq 12 ]
check "termpeek: no line about them" [ ! -s r_peek.err ]
"$TERMPEEK" 0 1 again.ene > a_peek.txt 2> a_peek.err
check "termpeek: a row written again ends the rows" [ $? -eq 0 -a "$(grep -cv '^#' a_peek.txt)" -eq 7 ]
check "termpeek: it is named" grep -q "^\* row 7 of again.ene (at byte [0-9]*) has the step 0.004 after 0.006" a_peek.err
finish
