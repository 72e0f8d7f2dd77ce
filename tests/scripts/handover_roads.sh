#!/bin/bash
# The hand-over roads between scripts, in one table: what a prepared system
# keeps through the MSF (savemsf -> loadmsf), a CHARMM PSF and CRD (savepsf
# fmt=charmm + savecrd fmt=charmm -> loadpsf + loadcrd), a setup and a state
# file (savesetup + savestate -> loadsetup + loadstate), a setup file with
# the matching MSF (loadsetup, then loadmsf) and an MSF with the run's state
# (loadmsf, build core, then loadstate).
#
# prepare.inp sets every quantity on aa20_vac of the shared data (327 atoms)
# in an 80 A cubic cell: minimized, image groups by residue, SHAKE on the
# bonds to hydrogen with tol=1e-8 maxite=700, residue 1 fixed, frictions of
# 5 and 3 /ps, one charge of ten digits, a distance and a position
# restraint (whose reference position it takes at its first evaluation), a
# reaction coordinate pulled at constant velocity for 5 steps of Langevin
# dynamics from seed 99.  Its setup file from before the run (s.mds) goes
# with the run's state (a.rst), as a setup saved once goes with the restart
# file of each later run, so that the state alone carries the run's
# progress.  It then prints its energy table, saves every other road's
# files, and runs 3 steps more (next.rst).  Each road's script loads
# only its files (in a folder of its own), gives again what the road does
# not carry and a user gives anew (force field; nonbonded method, ensemble,
# integrator and seed), prints its energy table, saves the engine
# (savesetup) and, with a system, the system (savemsf), and runs the same 3
# steps.  data/handover_table.py compares per road and quantity, the engine
# (the setup file, read by an independent walker) and the system (the MSF
# text), and prints the table; a quantity that a road drops where the guide
# says it keeps it, or keeps where the guide says it drops it, fails.
# tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
[ -d "$D" ] || { echo "SKIP: shared data absent ($D)"; exit 77; }
both_programs

ff="loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm"
# what a user gives again in the script that continues (nothing of it is in
# an MSF or a PSF)
session="nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
ensemble nvt tcoupling=langevin tref=300"
build="build core integrator=leapfrog timestep=0.001 randseed=99"
next="runmd nstepmore=3 nprint=1 rstfile=next.rst"

cat > prepare.inp <<EOF
$ff
loadpsf file=$D/step1_pdbreader.psf fmt=charmm
loadcrd file=$D/step1_pdbreader.crd fmt=charmm
$session
minimize nstep=100 nprint=100
cell type=cubic a=80
imggroup method=residue
shake bondH tol=1e-8 maxite=700
atom fix select="resid 1"
lngfric beta=5 select=all
lngfric beta=3 select="resid 2:6"
atom charge select="resid 20 and name OT1" value=-0.6712345678
restrain dist group1="resid 3" group2="resid 10" ref=12 k=5
restrain pos group1="resid 8" k=2
reactcoord type=dist name=pull group1="resid 5" group2="resid 15"
steer reactcoord=pull type=velocity kforce=5 vel=2000 target=60 filereport=smd.txt fmtreport=text
$build
energy
savesetup s.mds
runmd nstep=5 nprint=5 rstfile=first.rst
energy
savemsf a.msf
savepsf a.psf fmt=charmm
savecrd a.crd fmt=charmm
savesetup a.mds
savestate a.rst
$next
EOF
# road NAME LOADS...: the road's script, which loads its files by LOADS
road() {
    local name=$1
    shift
    printf '%s\n' "$@" energy > "$name.inp"
    # a system to save where the road gives one
    grep -q '^load[mp]sf' "$name.inp" && echo "savemsf p.msf" >> "$name.inp"
    printf 'savesetup p.mds\n%s\n' "$next" >> "$name.inp"
}
road msf "$ff" "loadmsf a.msf" "$session" "$build"
road psf "$ff" "loadpsf a.psf fmt=charmm" "loadcrd a.crd fmt=charmm" "$session" "$build"
road setup "loadsetup s.mds" "loadstate a.rst"
road setupmsf "loadsetup a.mds" "loadmsf a.msf"
road msfstate "$ff" "loadmsf a.msf" "$session" "$build" "loadstate a.rst"
# the files each road takes
files_msf="a.msf" files_psf="a.psf a.crd" files_setup="s.mds a.rst" files_setupmsf="a.mds a.msf"
files_msfstate="a.msf a.rst"

for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" prepare
    check "$tag: prepare.inp runs (status $(cat "$tag-prepare/rc"))" [ "$(cat "$tag-prepare/rc")" = 0 ]
    for r in msf psf setup setupmsf msfstate; do
        mkdir -p "$tag-$r"
        eval "files=\$files_$r"
        for f in $files; do cp "$tag-prepare/$f" "$tag-$r/"; done
        run_build "$tag" "$r"
    done
    if "$PYTHON" "$DATA/handover_table.py" "$tag"; then ok "$tag: the table"; else fail "$tag: the table"; fi
done
finish
