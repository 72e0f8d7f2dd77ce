#!/usr/bin/env bash
# Five sodium ions placed by `addion method=random` (the default 200
# Monte-Carlo moves each) in DHFR (JAC) in water, cubic 62.23 A cell, PME as
# in the reference energies (cutoff 12 A, kappa 0.34 /A).  The waters of a
# 10 A slab at the top face are deleted first (19,671 atoms left): liquid
# water leaves an ion no contact-free place, the slab leaves it room.  The
# chains start from the engine's seed, so every run takes the same moves.
# Prints the places of the five ions and the seconds of the five
# placements (wall clock of the run less that of the same run without them,
# one process, one thread).
#
#   bench/addion_random_dhfr.sh [build dir] [other tavir_mt]
#
# With a second program (a build from before a change, say) the same
# placements run with it too: its seconds stand beside ours on the last
# line, and the line says whether both put the ions at the same places.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
prog=$build/tavir_mt
other=${2:-}
dhfr_need addion_random_dhfr "$prog" "build the program first (cmake --build $build --target tavir_mt)"
dhfr_tmpdir

cat > "$tmp/load.inp" <<EOF2
$(dhfr_source_load)
cell type=cubic a=62.23 b=62.23 c=62.23 alpha=90 beta=90 gamma=90
delete select="byres (resname TIP3 and toplane 0 0 1 -26 cutoff 5)"
nonbond type=pme nbcutoff=12 nblcutoff=14 swcutoff=10 kapa=0.34
EOF2
{
    cat "$tmp/load.inp"
    for _ in 1 2 3 4 5; do echo "addion ion=SOD method=random"; done
    echo 'savepdb ions.pdb select="segid ION"'
} > "$tmp/ions.inp"

# seconds of one run of a script by a program, in its own folder
once() { (cd "$tmp/$2" && OMP_NUM_THREADS=1 "$1" -nt 1 "$3.inp" > "$3.out" 2>&1); }
place() {  # $1 program, $2 folder: the seconds of the placements
    mkdir -p "$tmp/$2"
    cp "$tmp/load.inp" "$tmp/ions.inp" "$tmp/$2/"
    local a c
    a=$(dhfr_fastest 1 once "$1" "$2" load) || { echo "addion_random_dhfr: the load failed"; return 1; }
    c=$(dhfr_fastest 1 once "$1" "$2" ions) || { echo "addion_random_dhfr: addion failed"; tail -5 "$tmp/$2/ions.log"; return 1; }
    echo "$c - $a" | bc -l
}
places() { grep '^ATOM' "$tmp/$1/ions.pdb" | cut -c31-54; }

ours=$(place "$prog" ours) || exit 1
printf "addion_random_dhfr: ion places:\n%s\n" "$(places ours)"
if [[ -n $other ]]; then
    theirs=$(place "$other" theirs) || exit 1
    same=no
    diff -q <(places ours) <(places theirs) > /dev/null && same=yes
    printf "addion_random_dhfr: 5 ions by method=random among %s atoms: %.1f s; %s: %.1f s; same places: %s\n" \
        19671 "$ours" "$other" "$theirs" "$same"
else
    printf "addion_random_dhfr: 5 ions by method=random among %s atoms: %.1f s\n" 19671 "$ours"
fi
