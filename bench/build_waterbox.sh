#!/usr/bin/env bash
# Building TIP3P water boxes from their coordinate files with the residue
# templates: seconds per size, and the growth from the smallest to the
# largest box (linear growth is about 16x for 16x the atoms).
#
#   bash bench/build_waterbox.sh [tavir_mt] [shared dir]
#
# For each box of ../shared/data/waterbox_tip3p_scaling (about 3k, 12k and
# 48k atoms) tavir reads the CHARMM CRD file and builds every residue from
# CHARMM22's TIP3 template (loadmsf ... fmt=chmcrd build); the figure is the
# named timer of that step (reading and building) from the run's timing
# report, with the whole run's wall time beside it. Beside them, GROMACS
# builds its topology of the same boxes from the .gro files
# (gmx pdb2gmx -ff charmm27 -water tip3p) when ../shared/tools/gromacs.sh
# gives a gmx; otherwise the benchmark says so and prints ours alone.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
TAVIR=${1:-$HERE/../build/tavir_mt}
SHARED=${2:-$HERE/../../shared}
DATA=$SHARED/data/waterbox_tip3p_scaling
TOP=$SHARED/data/ala_ala_ala/top_all22_prot.inp
[[ -x $TAVIR ]] || { echo "no tavir program at $TAVIR"; exit 1; }
[[ -d $DATA && -f $TOP ]] || { echo "no shared data at $SHARED"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
GMX=$(bash "$SHARED/tools/gromacs.sh" 2>"$WORK/gmx.err") || GMX=""

declare -A OURS GMXT
for n in 3k 12k 48k; do
  cat >"$WORK/b$n.inp" <<INP
loadrtf file=$TOP
loadmsf file=$DATA/water${n}_equil.crd fmt=chmcrd build
INP
  t0=$(now)
  (cd "$WORK" && "$TAVIR" "b$n.inp" >/dev/null 2>&1) || { echo "tavir failed on the $n box"; exit 1; }
  wall=$(echo "$(now) - $t0" | bc)
  step=$(awk '$NF == "loadcharmmcrd" { print $1 }' "$WORK/b$n.log")
  atoms=$(awk -F: '/# of atoms/ { gsub(/ /, "", $2); print $2; exit }' "$WORK/b$n.log")
  OURS[$n]=$step
  printf "tavir  %-4s %6s atoms: build %8.3f s  (whole run %6.3f s)\n" "$n" "$atoms" "$step" "$wall"
  if [[ -n $GMX ]]; then
    mkdir -p "$WORK/g$n"
    t0=$(now)
    if (cd "$WORK/g$n" && "$GMX" -quiet pdb2gmx -f "$DATA/water${n}_equil.gro" -ff charmm27 -water tip3p \
          -o conf.gro -p topol.top >log 2>&1); then
      GMXT[$n]=$(echo "$(now) - $t0" | bc)
      printf "gmx    %-4s %6s atoms: pdb2gmx %6.3f s\n" "$n" "$atoms" "${GMXT[$n]}"
    else
      GMXT[$n]=failed
      echo "gmx    $n: pdb2gmx failed: $(tail -3 "$WORK/g$n/log" | tr '\n' ' ')"
    fi
  fi
done
ratio=$(echo "scale=1; ${OURS[48k]} / ${OURS[3k]}" | bc)
f() { [[ $1 == failed ]] && echo failed || printf "%.3f s" "$1"; }
line="build_waterbox: tavir build 3k $(f "${OURS[3k]}"), 12k $(f "${OURS[12k]}"), 48k $(f "${OURS[48k]}")"
line+=" (48k/3k ${ratio}x)"
if [[ -n $GMX ]]; then
  line+="; gmx pdb2gmx 3k $(f "${GMXT[3k]}"), 12k $(f "${GMXT[12k]}"), 48k $(f "${GMXT[48k]}")"
else
  line+="; gmx not available ($(tail -1 "$WORK/gmx.err"))"
fi
echo "$line"
