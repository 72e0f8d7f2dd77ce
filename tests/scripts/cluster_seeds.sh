#!/bin/bash
# trjclustersearch finds a cluster whichever group seeds it: three neon
# atoms (the neutral "ion" of tests/commands/data) in a row 6 A apart,
# radius 7, clusters of three; only the middle atom reaches both others,
# and the cluster is listed in every frame whichever residue (1, 2 or 3) is
# in the middle (rg 4.899 A, the atoms drawn a little closer in the run),
# on tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
I="$TAVIR_SRC/tests/commands/data"
both_programs

for m in 1 2 3; do
    "$PYTHON" - "$m" > row$m.pdb <<'EOF'
import sys
m = int(sys.argv[1])
xs, e = [], 0
for r in range(1, 4):
    if r == m:
        xs.append(6.0)
    else:
        xs.append(12.0 * e)
        e += 1
for r, x in enumerate(xs, 1):
    print("ATOM  %5d  NE  NEU X%4d    %8.3f%8.3f%8.3f  1.00  0.00      NEON" % (r, r, x, 0.0, 0.0))
print("END")
EOF
    cat > row$m.inp <<EOF
loadrtf file=$I/ions.rtf
loadprm file=$I/ions.prm
loadmsf $WORK/row$m.pdb fmt=pdb build
clsgroup method=resid select=all
build core integrator=leapfrog timestep=0.001 randseed=7
runmd nstep=2 nprint=1 frqtrj=1 trjfile=row.trj
trjclustersearch ngroups=3 radius=7 intrj=row.trj
EOF
    for p in "${progs[@]}"; do
        tag=${p%%:*}
        run_build "$tag" row$m
        d="$tag-row$m"
        check "$tag: residue $m in the middle: the script ends well" [ "$(cat $d/rc)" = 0 ]
        check "$tag: residue $m in the middle: one cluster in each of the 3 frames" \
            [ "$(grep -c '^##Frame .*:   0 rg=  4\.8[89][0-9][0-9]  ires: NEON:1 NEON:2 NEON:3$' $d/run.log)" = 3 ]
        check "$tag: residue $m in the middle: no other cluster" [ "$(grep -c '^##Frame' $d/run.log)" = 3 ]
    done
done
finish
