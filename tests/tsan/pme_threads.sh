#!/bin/bash
# Under ThreadSanitizer (a build configured with -DTAVIR_TSAN=ON): tavir_mt
# on 4 threads renews the neighbour data and evaluates the energy of
# ala3_solv (PME, tables, image atoms, fixed atoms) three times, minimizes a
# few steps and runs a few steps of leap-frog with the Langevin thermostat
# and SHAKE on the bonds to hydrogen (threaded integration, kinetic sums,
# random forces and SHAKE groups); the sanitizer must report nothing (it
# ends the program with status 66 at the first report).  Exit 77 without
# the shared data.
set -u
: "${TAVIR_MT:?}" "${TAVIR_SHARED:?}"
D=$TAVIR_SHARED/data/ala3_solv
[ -f "$D/ala3_solv.psf" ] || { echo "shared data not found at $TAVIR_SHARED"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > run.inp <<INP
loadrtf file=$D/top_all36_prot.rtf
loadrtf file=$D/from-stream/toppar_water_ions.rtf append
loadprm file=$D/par_all36_prot.prm
loadprm file=$D/from-stream/toppar_water_ions.prm append
loadpsf file=$D/ala3_solv.psf fmt=charmm
loadcrd file=$D/ala3_solv.crd fmt=charmm seq
cell type=orth a=32.71195 b=32.99596 c=33.00715
nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=36 fty=36 ftz=36
energy
energy
energy
echo pottot= \$pottot
shake bondH
minimize sd nstep=5 nprint=5 hstep=0.01
atom fric select=all value=5
build core integrator=leapfrog timestep=0.002 randseed=7
ensemble nvt tcoupling=langevin tref=300 tinit=300
runmd nstep=4 nprint=2 rstfile=run.rst
INP
"$TAVIR_MT" -nt 4 run.inp -o run.log > out.txt 2> err.txt
status=$?
if [ $status -ne 0 ] || grep -q "ThreadSanitizer" err.txt out.txt; then
    echo "tavir_mt under ThreadSanitizer: exit status $status"
    head -60 err.txt
    exit 1
fi
grep -q "^pottot= " run.log || { echo "no energy in the log"; tail -20 run.log; exit 1; }
grep -q "^##step= 4 " run.log || { echo "the dynamics did not reach step 4"; tail -20 run.log; exit 1; }
echo "no data race reported"
