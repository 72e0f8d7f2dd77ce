#!/bin/bash
# Minimization and a short Langevin run of the example water box (PME) in the
# threaded build on 1 and 3 threads: the dynamics and minimizer loops cover
# every atom whatever the team size, so the runs agree to rounding.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
cp "$TAVIR_SRC"/examples/tip3p.* "$TAVIR_SRC"/examples/waterbox.pdb .
cat > run.inp <<'INP'
loadrtf file=tip3p.rtf
loadprm file=tip3p.prm
loadmsf waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
minimize sd nstep=30 nprint=10 hstep=0.01
energy
echo minimized $pottot
atom fric select=all value=5
build core integrator=leapfrog timestep=0.001 randseed=2026
ensemble nvt tcoupling=langevin tref=300 tinit=300
runmd nstep=20 nprint=10 rstfile=run.rst
energy
echo after $pottot
INP
for t in 1 3; do
    "$TAVIR_MT" -nt $t run.inp > out$t.txt 2>&1
    check "$t threads: the run ends with status 0" [ $? -eq 0 ]
    grep -E "^(minimized|after) " run.log > values$t.txt
done
check "both runs print both values" [ "$(wc -l < values1.txt)" -eq 2 ]
check "1 and 3 threads agree to 1e-8 relative" awk '
  NR==FNR {a[FNR]=$2; next} {d=$2-a[FNR]; if (d<0) d=-d; s=a[FNR]; if (s<0) s=-s; if (d > 1e-8*s) bad=1}
  END{exit bad}' values1.txt values3.txt
finish
