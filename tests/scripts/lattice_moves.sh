#!/bin/bash
# A molecule moved by a lattice vector stands at an equivalent place: it is
# wrapped back into the cell whole, from any distance and in every shape of
# cell that can be built, and the energy is the unmoved one.  The example
# water box (examples/) in a cubic, tetragonal, rectangular, orthorhombic
# and truncated-octahedron cell, its first water moved by a table of lattice
# vectors of up to four cell lengths (2 a1 - 2 a3, ...): every energy equals
# the unmoved energy (1e-9), and so does step 0 of a run and of a
# minimization after the farthest move (no "cell is too small" refusal).
# On tavir_mt -nt 2 and on 2 processes (mpirun).
source "$TAVIR_SRC/tests/scripts/data/common.bash"

two_builds

# name, cell words, a, b, c (the lattice vectors are the columns of the
# cell's symmetric shape matrix)
shapes=("cubic:type=cubic a=30:30:30:30"
        "tetragonal:type=tetragonal a=30 c=34:30:30:34"
        "rectangular:type=rectangular a=30 b=32 c=34:30:32:34"
        "orthorhombic:type=orthorhombic a=30 b=32 c=34:30:32:34"
        "octahedron:type=octa a=36:36:36:36")
moves=("2 0 -2" "-2 2 0" "4 -3 1" "-4 4 4" "0 3 -4" "1 -4 2")

# vectors SHAPE A B C "I J K"...: the lattice vector I a1 + J a2 + K a3 of
# each triple as x,y,z, one a line
vectors() {
    "$PYTHON" - "$@" <<'EOF2'
import math, sys
shape, a, b, c = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
if shape == "octahedron":
    d = a / math.sqrt(1.08)
    H = [[d, -0.2 * d, -0.2 * d], [-0.2 * d, d, -0.2 * d], [-0.2 * d, -0.2 * d, d]]
else:
    H = [[a, 0, 0], [0, b, 0], [0, 0, c]]
for triple in sys.argv[5:]:
    n = [int(v) for v in triple.split()]
    print(",".join("%.12f" % sum(H[r][k] * n[k] for k in range(3)) for r in range(3)))
EOF2
}

# script SHAPE: the unmoved energy, then each move and back; a run's step 0
# after one move, a minimization's after another
script() {
    IFS=: read -r name words a b c <<< "$1"
    local back=() m
    for m in "${moves[@]}"; do back+=("$(for w in $m; do printf '%d ' $((-w)); done)"); done
    local v=($(vectors "$name" "$a" "$b" "$c" "${moves[@]}" "${back[@]}" "-4 4 4" "4 -3 1"))
    local n=${#moves[@]} k
    water_box_system | sed "s/^cell .*/cell $words/; s/ ftx=20 fty=20 ftz=20//"
    printf 'energy\necho pot0= $pottot\n'
    for ((k = 0; k < n; k++)); do
        printf 'atom translate select="resid 1" vector=%s\nenergy\necho move%d= $pottot\n' "${v[$k]}" "$k"
        printf 'atom translate select="resid 1" vector=%s\n' "${v[$((n + k))]}"
    done
    printf 'atom translate select="resid 1" vector=%s\n' "${v[$((2 * n))]}"
    printf 'ensemble nve tinit=0\nbuild core integrator=leapfrog timestep=0.001 randseed=3\nrunmd nstep=0 nprint=1\n'
    # the run moved the atoms: the example's positions again
    printf 'loadcrd file=%s/examples/waterbox.pdb fmt=pdb\n' "$TAVIR_SRC"
    printf 'atom translate select="resid 1" vector=%s\n' "${v[$((2 * n + 1))]}"
    printf 'minimize sd nstep=0 nprint=1\n'
}

# close A B TOL: |A - B| <= TOL max(|A|, 1)
close() { "$PYTHON" -c "import sys; a, b = float('$1'), float('$2'); sys.exit(0 if abs(a - b) <= $3 * max(abs(a), 1) else 1)"; }
value() { sed -n "s/^$2 *\([-0-9.eE+]*\).*/\1/p" "$1/run.log" | head -1; }
# the potential of the step 0 lines of the run and the minimization
steps() { sed -n 's/^##step= *0 .*Potential: *\([-0-9.eE+]*\).*/\1/p; s/^##minstep= *0 Pot= *\([-0-9.eE+]*\).*/\1/p' "$1/run.log"; }

for s in "${shapes[@]}"; do script "$s" > ${s%%:*}.inp; done
for p in "${progs[@]}"; do
    t=${p%%:*}
    for s in "${shapes[@]}"; do
        d=$t-${s%%:*}
        run_build $t ${s%%:*}
        check "$d: status 0" [ "$(cat $d/rc)" -eq 0 ]
        check "$d: no cell too small" bash -c "! grep -q 'too small' $d/run.log"
        p0=$(value $d "pot0=")
        for k in "${!moves[@]}"; do
            v=$(value $d "move$k=")
            check "$d: moved by (${moves[$k]}) cell vectors, the unmoved energy ($v, $p0)" \
                close "${v:-nan}" "${p0:-0}" 1e-9
        done
        # the step lines print 5 decimals
        s0=($(steps $d))
        check "$d: step 0 of a run after a move of (-4 4 4) (${s0[0]:-none})" close "${s0[0]:-nan}" "${p0:-0}" 2e-7
        check "$d: step 0 of a minimization after a move of (4 -3 1) (${s0[1]:-none})" \
            close "${s0[1]:-nan}" "${p0:-0}" 2e-7
    done
done
finish
