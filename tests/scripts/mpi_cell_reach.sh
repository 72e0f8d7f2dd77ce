#!/bin/bash
# Systems whose coordinates lie outside the cell, or spread over several
# cell lengths, before the first evaluation wrap into the cell at the list
# update; on several processes each process holds only its own atoms
# current, and whether the cell is large enough for the list cutoff must
# be decided alike by every process on the atoms as wrapped.  On 2, 3 and 4
# processes (mpirun) every case gives the energy of one process:
#   - ala3_solv of the shared data (PME, 12 A cutoff) moved by half a cell
#     and by a whole cell length along x (energy);
#   - the example water box (examples/) moved by +9.3 A along every axis,
#     coordinates from 0 to 18.6 A as packing tools write them (energy);
#   - the water box with water 1 moved two cell lengths along x: step 0 of
#     a run (runmd nstep=0).
# A cell that is really too small (two 4 A dipoles in a 10 A cube, cutoff
# 9 A; the fixture of tests/commands/test_engine_state.cpp, written here)
# is refused by every process: status 2 and the message, no hang.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
M=(mpirun --allow-run-as-root --oversubscribe)
EX="$TAVIR_SRC/examples"
RANKS=(2 3 4)

# run NAME NP: NAME.inp on NP processes (1: no mpirun) in a folder of its
# own; status in NAME-NP/rc
run() {
    local d="$1-$2"
    mkdir -p "$d" && cp "$1.inp" "$d/run.inp"
    if [ "$2" -eq 1 ]; then
        (cd "$d" && timeout 300 "$TAVIR" run.inp > out.txt 2>&1)
    else
        (cd "$d" && timeout 300 "${M[@]}" -np "$2" "$TAVIR" run.inp > out.txt 2>&1)
    fi
    echo $? > "$d/rc"
}

# close A B TOL: |A - B| <= TOL * max(|A|, 1)
close() { "$PYTHON" -c "import sys; a, b = float('$1'), float('$2'); sys.exit(0 if abs(a - b) <= $3 * max(abs(a), 1) else 1)"; }

# value NAME-NP PATTERN: the first number after PATTERN in the log
value() { sed -n "s/^$2 *\([-0-9.eE+]*\).*/\1/p" "$1/run.log" | head -1; }

# same_energy NAME PATTERN TOL: every process count gives the energy of one
same_energy() {
    local one=$(value "$1-1" "$2")
    check "$1 on 1 process: status 0 and an energy ($one)" [ "$(cat "$1-1/rc")" -eq 0 -a -n "$one" ]
    for np in "${RANKS[@]}"; do
        local v=$(value "$1-$np" "$2")
        check "$1 on $np processes: status 0" [ "$(cat "$1-$np/rc")" -eq 0 ]
        check "$1 on $np processes: the energy of one process ($v, $one)" close "${v:-nan}" "$one" "$3"
    done
}

water="$(water_box)"
if [ -d "$TAVIR_SHARED/data/ala3_solv" ]; then
    A="$TAVIR_SHARED/data/ala3_solv"
    ala3() {
        cat <<EOF
loadrtf file=$A/top_all36_prot.rtf
loadrtf file=$A/from-stream/toppar_water_ions.rtf append
loadprm file=$A/par_all36_prot.prm
loadprm file=$A/from-stream/toppar_water_ions.prm append
loadpsf file=$A/ala3_solv.psf fmt=charmm
loadcrd file=$A/ala3_solv.crd fmt=charmm seq
cell type=orth a=32.71195 b=32.99596 c=33.00715
nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=100 fty=100 ftz=108
atom translate select=all vector=$1
energy
echo pottot= \$pottot
EOF
    }
    ala3 16.36,16.5,16.5 > half.inp
    ala3 32.71195,0,0 > whole.inp
    cases=(half whole)
else
    echo "SKIP part: no shared data (ala3_solv)"
    cases=()
fi
printf '%s\natom translate select=all vector=9.3,9.3,9.3\nenergy\necho pottot= $pottot\n' "$water" > shifted.inp
printf '%s\natom translate select="resid 1" vector=37.2,0,0\nensemble nve tinit=300\nrunmd nstep=0 nprint=1\n' \
    "$water" > far.inp
for name in "${cases[@]}" shifted far; do
    for np in 1 "${RANKS[@]}"; do run $name $np; done
done
for name in "${cases[@]}" shifted; do same_energy $name "pottot=" 1e-10; done
# step 0 prints 5 decimals: one unit of the last
same_energy far "##step= 0 time= 0.000 ps Potential:" 2e-7

# the cell too small for the cutoff: refused everywhere, no hang
{
    printf '# two dipoles, written by the test\n[ATOMS]          4\n'
    for a in "0 A 1 N OT -5.9 0 -0.5" "1 A 1 P HT -1.9 0 0.5" "2 B 2 N OT 1.9 3 -0.5" "3 B 2 P HT 5.9 3 0.5"; do
        set -- $a
        printf 'ATOM %11d %8s %8d %8s %9s %8s %12.6f %12.6f %12.6f %10.6f %10.6f        0   0.000000   0.000000   1.000000   0.000000  -0.003011  -1.000000\n' \
            $1 $2 $3 DIP $4 $5 $6 $7 0 $8 15.9994
    done
    printf '\n[BONDS]          2\n         0          1\n         2          3\n\n[ANGLES]          0\n\n'
    printf '[DIHEDRALS]          0\n\n[IMPROPERS]          0\n\n[CMAPS]          0\n'
} > dipoles.msf
printf 'loadrtf file=%s/tip3p.rtf\nloadprm file=%s/tip3p.prm\nloadmsf %s/dipoles.msf\ncell type=cubic a=10\nskipene bond\nnonbond type=cutoff nbcutoff=9 swcutoff=8 nblcutoff=10\nenergy\n' \
    "$EX" "$EX" "$WORK" > small.inp
for np in 1 "${RANKS[@]}"; do
    run small $np
    check "too small a cell, $np process(es): status 2" [ "$(cat small-$np/rc)" -eq 2 ]
    check "too small a cell, $np process(es): refused" has small-$np/run.log "** the cell is too small for the list cutoff 10 A"
done
finish
