#!/bin/bash
# Minimization, a short Langevin run and a short run at constant pressure of
# the example water box (PME) in the threaded build on 1 and 3 threads: the dynamics and minimizer loops cover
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
ensemble npt tref=300 tinit=300 pmass=500 pgamma=20 pref=1 tmass=1000
runmd nstep=40 nprint=10 rstfile=npt.rst
energy
echo npt $pottot
tell box
echo volume $boxvol
INP
for t in 1 3; do
    "$TAVIR_MT" -nt $t run.inp > out$t.txt 2>&1
    check "$t threads: the run ends with status 0" [ $? -eq 0 ]
    grep -E "^(minimized|after|npt|volume) " run.log > values$t.txt
done
check "both runs print every value" [ "$(wc -l < values1.txt)" -eq 4 ]
check "1 and 3 threads agree to 1e-8 relative" awk '
  NR==FNR {a[FNR]=$2; next} {d=$2-a[FNR]; if (d<0) d=-d; s=a[FNR]; if (s<0) s=-s; if (d > 1e-8*s) bad=1}
  END{exit bad}' values1.txt values3.txt

# Real systems of the shared data, on the teams of TAVIR_TEAMS (default 1
# and 3; the slow registration of this script takes 1 2 3 4 8).  Step 0:
# tavir_mt on one thread prints tavir's energy table and potential exactly,
# and larger teams the potential and electrostatic energy of one thread to
# 1e-10 relative.  Then
# (ala3_solv, adk) 50 steps of steepest descent, whose energy agrees alike,
# and 20 steps of leap-frog with the Langevin thermostat at 2 fs: on any
# team the coordinates are those of one thread, and of tavir, within 1e-5 A
# with SHAKE on the bonds to hydrogen (ala3_solv; a sweep more or less may
# end a group), 1e-6 A without (adk).  ala3_solv's coordinates are not
# relaxed: dynamics without the minimization blows up.
SH="${TAVIR_SHARED:-}/data"
if [ ! -f "$SH/ala3_solv/ala3_solv.psf" ]; then
    echo "shared data not found under '$SH': the real systems are not run"
    finish
fi
teams=${TAVIR_TEAMS:-1 3}
[[ " $teams " == *" 1 "* ]] || teams="1 $teams"
A=$SH/ala3_solv
K=$SH/adk
H=$SH/dhfr_jac_charmm22
load_ala3="loadrtf file=$A/top_all36_prot.rtf
loadrtf file=$A/from-stream/toppar_water_ions.rtf append
loadprm file=$A/par_all36_prot.prm
loadprm file=$A/from-stream/toppar_water_ions.prm append
loadpsf file=$A/ala3_solv.psf fmt=charmm
loadcrd file=$A/ala3_solv.crd fmt=charmm seq
cell type=orth a=32.71195 b=32.99596 c=33.00715
nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=36 fty=36 ftz=36
shake bondH"
load_adk="loadrtf file=$K/top_all27_prot_na.rtf
loadprm file=$K/par_all27_prot_na.prm
loadpsf file=$K/adk.psf fmt=charmm
loadcrd file=$K/adk_open.crd fmt=charmm seq
nonbond type=cutoff nbcutoff=12 swcutoff=10"
load_dhfr="loadrtf file=$H/source/top_all22_prot.inp
loadprm file=$H/source/par_all22_prot.inp
loadpsf file=$H/derived/dhfr_jac_cmap.psf fmt=charmm
loadcrd file=$H/derived/dhfr_jac_equil.crd fmt=charmm seq
cell type=cubic a=62.23
nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.2603 bsorder=6 ftx=64 fty=64 ftz=64
shake bondH"
run_part="energy
echo step0 \$pottot \$potele
minimize sd nstep=50 nprint=50 hstep=0.01
energy
echo minimized \$pottot \$potele
atom fric select=all value=5
build core integrator=leapfrog timestep=0.002 randseed=2026
ensemble nvt tcoupling=langevin tref=300 tinit=300
runmd nstep=20 nprint=10 rstfile=run.rst
savecrd after.crd fmt=chm"

# the energy table of the first evaluation and the initial temperature
table() {
    awk '/^## Potential:/ {on = 1} on {print} on && /Potential=/ {exit}' "$1"
    grep -m1 ' initial temperature: ' "$1"
}
# largest coordinate difference (A) between two CHARMM CRD files
crd_diff() {
    awk '/^\*/ || NF < 7 {next}
         NR == FNR {for (k = 5; k <= 7; k++) c[FNR, k] = $k; next}
         {for (k = 5; k <= 7; k++) {d = $k - c[FNR, k]; if (d < 0) d = -d; if (d > m) m = d}}
         END {printf "%.3g\n", m + 0}' "$1" "$2" 2> /dev/null || echo "none (no file)"
}
close_to() { [[ $1 =~ ^[0-9.e+-]+$ ]] && awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }
values() { grep -E '^(step0|minimized) ' "$1"; }
# the values of two files agree line by line to 1e-10 relative (absolute below 1)
near_values() {
    awk 'NR==FNR {for (k=2; k<=NF; k++) a[FNR,k]=$k; n=FNR; next}
         {for (k=2; k<=NF; k++) {d=$k-a[FNR,k]; if (d<0) d=-d; s=a[FNR,k]; if (s<0) s=-s; if (s<1) s=1
          if (d>1e-10*s) bad=1}}
         END {exit bad || FNR != n}' "$1" "$2"
}

for sys in ala3:1e-5:run adk:1e-6:run dhfr:0:step0; do
    IFS=: read -r name tol what <<< "$sys"
    mkdir "$name" && cd "$name" || exit 1
    load_var="load_$name"
    if [ "$what" = run ]; then body="$run_part"; else body="energy
echo step0 \$pottot \$potele"; fi
    printf '%s\n%s\n' "${!load_var}" "$body" > run.inp
    "$TAVIR" run.inp -o mpi.log > mpi.txt 2>&1
    check "$name: tavir runs" [ $? -eq 0 ]
    [ "$what" = run ] && mv after.crd after_mpi.crd
    for t in $teams; do
        "$TAVIR_MT" -nt $t run.inp -o mt$t.log > mt$t.txt 2>&1
        check "$name: $t threads run" [ $? -eq 0 ]
        [ "$what" = run ] && mv after.crd after$t.crd
    done
    check "$name: 1 thread prints the energy table of tavir" diff <(table mpi.log) <(table mt1.log)
    check "$name: the table is there" [ "$(table mt1.log | wc -l)" -ge 4 ]
    # the first evaluation is the same to the last digit; the two builds
    # add some gradient terms in another order, so after 50 minimisation
    # steps they stand apart by rounding (measured 2e-13 relative)
    check "$name: 1 thread prints the first values of tavir" diff <(grep '^step0 ' mpi.log) <(grep '^step0 ' mt1.log)
    check "$name: 1 thread prints the values of tavir to 1e-10" near_values <(values mpi.log) <(values mt1.log)
    check "$name: values printed" [ "$(values mt1.log | wc -l)" -eq "$([ "$what" = run ] && echo 2 || echo 1)" ]
    for t in $teams; do
        [ "$t" = 1 ] && continue
        check "$name: $t threads give the values of 1 to 1e-10" near_values <(values mt1.log) <(values mt$t.log)
        if [ "$what" = run ]; then
            d=$(crd_diff after1.crd after$t.crd)
            check "$name: after 20 steps $t threads stand within $tol A of 1 (largest $d A)" close_to "$d" "$tol"
        fi
    done
    if [ "$what" = run ]; then
        d=$(crd_diff after_mpi.crd after1.crd)
        check "$name: after 20 steps 1 thread stands within $tol A of tavir (largest $d A)" close_to "$d" "$tol"
    fi
    cd ..
done
finish
