#!/bin/bash
# The guide's recipe for weaker position restraints stage by stage on the
# same references: Ala3 of the shared data restrained per atom at k=10
# for a stage, then declared again at k=5 with the start's coordinates in
# place and the stage's state loaded back.  At the stage's end the second
# restraint energy is half the first (the references are the start's, not
# the stage's end), and the next stage runs on the same engine.  On
# tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -d "$A" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
both_programs

cat > stages.inp <<EOF
$(ala_system)
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
build core integrator=leapfrog timestep=0.001 randseed=7
savecrd ref.crd fmt=charmm
restrain pos group1="segid AAL and not hydrogen" applyto=atom k=10
runmd nstep=50 rstfile=stage1.rst
energy
restrain clear
loadcrd ref.crd fmt=charmm
restrain pos group1="segid AAL and not hydrogen" applyto=atom k=5
loadstate stage1.rst
energy
runmd nstepmore=50 rstfile=stage2.rst
EOF
for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" stages
    d="$tag-stages"
    check "$tag: the stages run" [ "$(cat $d/rc)" = 0 ] && [ -s $d/stage2.rst ]
    # the two energies after the first stage: potential and restraint energy
    read -r p1 p2 <<< "$(grep '^## Potential: ' $d/run.log | awk '{printf "%s ", $3}')"
    read -r r1 r2 <<< "$(grep -A1 '^## Potential: ' $d/run.log | sed -n 's/^RestraintEe= *\([^ ]*\).*/\1/p' | tr '\n' ' ')"
    check "$tag: k=5 on the start's references gives half the restraint energy of k=10 ($r1, $r2)" \
        awk -v a="$r1" -v b="$r2" 'BEGIN { exit !(a > 1 && (a - 2 * b) ^ 2 < 1e-8) }'
    check "$tag: ... and the rest of the energy is the same ($p1 - $p2 = $r1 - $r2)" \
        awk -v p="$p1" -v q="$p2" -v a="$r1" -v b="$r2" 'BEGIN { exit !(((p - q) - (a - b)) ^ 2 < 1e-8) }'
    check "$tag: no new engine for the second stage" [ "$(grep -c 'mdcore initiated' $d/run.log)" = 1 ]
done
finish
