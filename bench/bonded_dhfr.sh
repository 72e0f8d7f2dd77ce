#!/usr/bin/env bash
# Bonded terms of DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP): one energy and
# gradient evaluation per kind on one core (bonded_dhfr), and its share of a
# full MD step of GROMACS in double precision measured in the same run (one
# thread, PME 64^3 order 6, 12 A cut-off, 2 fs with h-bond constraints).
#
#   bench/bonded_dhfr.sh [build dir]      (default: build)
#
# The last line carries both figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
prog=$build/bench/bonded_dhfr
dhfr_need bonded_dhfr "$prog" "build the program first (cmake --build $build --target bonded_dhfr)"

ours=$("$prog" "$data" 300) || { echo "$ours"; exit 1; }
echo "$ours"
total_ms=$(echo "$ours" | sed -n 's/^whole bonded evaluation \([0-9.]*\) ms.*/\1/p')
per_term=$(echo "$ours" | tail -1 | sed 's/^bonded_dhfr us\/term on 1 core: //; s/ (targets.*//')

peer="GROMACS not available"
step_ms=""
if gmx=$(dhfr_gmx --double); then
  dhfr_tmpdir
  dhfr_mdp 50 "$(dhfr_rtol_034)" "nstcalcenergy = 1" > "$tmp/run.mdp"
  if dhfr_gmx_run "$gmx" "$tmp" "$tmp/run.mdp" "$tmp/gmx.out" 1 1; then
    # from its rate (ns/day at 2 fs per step): the stepping without set-up
    step_ms=$(awk '/^Performance:/{printf "%.1f", 172.8 / $2}' "$tmp/md.log")
    [[ -n $step_ms ]] && peer="GROMACS double step ${step_ms} ms" || peer="GROMACS ran but its log has no time"
  else
    peer="GROMACS run failed (see its output)"
  fi
fi
share=""
[[ -n $step_ms ]] && share=$(python3 -c "print('%.1f%%' % (100 * $total_ms / $step_ms))")
echo "bonded_dhfr 1 core: us/term $per_term; bonded ${total_ms} ms per evaluation${share:+ = $share of a full step}; $peer"
