#!/bin/bash
# minimize works on an engine loaded from a setup file, with no molecular
# system loaded (it failed with "Please load a psf first"), as energy and
# runmd do: tip3p_box (855 waters, PME) saved after its first energy, then
# loaded alone and minimized, goes through the very steps of the same
# minimization on the engine built from the PSF (every minstep line and the
# energy after it alike), and a run follows.  Without a system and without
# an engine the command still fails with that line, a "**" line of its
# own, and so do build core after loadsetup (a setup file holds no system)
# and trjcalc without a system.  tavir_mt on two threads, tavir on two
# processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
M=(mpirun --allow-run-as-root --oversubscribe)

{ tip3p_system "" "nonbond type=pme nbcutoff=10 swcutoff=8 nblcutoff=12 kappa=0.34 ftx=32 fty=32 ftz=32 bsorder=6"; cat <<EOF2; } > built.inp
energy
savesetup w.mds
minimize nstep=20 nprint=5
energy
EOF2
printf 'loadsetup w.mds\nminimize nstep=20 nprint=5\nenergy\nrunmd nstep=4 nprint=4\n' > loaded.inp
printf 'minimize nstep=20 nprint=5\n' > nothing.inp
printf 'loadsetup w.mds\nbuild core\n' > rebuild.inp
printf 'trjcalc dist group1="resid 1" group2="resid 2"\n' > notrj.inp

# the minimization's lines and the energy after it
lines() { grep -E '^##minstep=|^## Potential:' "$1" | tail -n 5; }

progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=(timeout 300 "$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi
    rm -f ./*.log* w.mds*
    "${run[@]}" built.inp > built.txt 2>&1
    check "$name: minimized on the engine built from the PSF, setup saved" [ $? -eq 0 ]
    "${run[@]}" loaded.inp > loaded.txt 2>&1
    check "$name: minimize, energy and runmd on the loaded setup" [ $? -eq 0 ]
    check "$name: no call for a psf" bash -c "! grep -q 'Please load a psf first' loaded.log"
    check "$name: five lines of the minimization and its energy" [ "$(lines loaded.log | wc -l)" -eq 5 ]
    check "$name: the same minimization as on the built engine" diff <(lines built.log) <(lines loaded.log)
    check "$name: the run goes on from the minimized coordinates" has loaded.log "##step= 4 "
    "${run[@]}" nothing.inp > nothing.txt 2>&1
    check "$name: no system and no engine: refused" [ $? -eq 2 ]
    check "$name: with its own failure line" grep -qx '\*\* Please load a psf first' nothing.log
    # build core needs the system, which a setup file does not hold; so
    # does trjcalc
    for what in rebuild notrj; do
        "${run[@]}" $what.inp > $what.txt 2>&1
        check "$name $what: refused" [ $? -eq 2 ]
        check "$name $what: by a failure line of its own" grep -qx '\*\* Please load a psf first' $what.log
    done
done
finish
