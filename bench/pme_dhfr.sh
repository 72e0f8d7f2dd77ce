#!/usr/bin/env bash
# PME of DHFR (JAC, 23,558 atoms, cubic 62.23 A): one evaluation at a 64^3
# grid, order 6, kappa 0.34 /A, on one core, with the split into spreading,
# FFTs, reciprocal sum and gathering; beside it GROMACS in double precision
# doing the same mesh work (its PME mesh cycle accounting per MD step, same
# grid, order and Ewald coefficient, one thread).  Ours runs once more on
# all cores (the threaded build's team: FFTs over the team; the spreading,
# solve and gathering loops share the team where they are threaded).
#
#   bench/pme_dhfr.sh [build dir]      (default: build)
#
# The last line carries the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
prog=$build/bench/pme_dhfr
dhfr_need pme_dhfr "$prog" "build the program first (cmake --build $build --target pme_dhfr)"

ours=$("$prog" "$data" 100) || { echo "$ours"; exit 1; }
echo "$ours" | grep -v '^ PME:'
ours_ms=$(echo "$ours" | grep 'on 1 thread' | sed -n 's/.*one evaluation \([0-9.]*\) ms.*/\1/p')
ours_all=$(echo "$ours" | grep 'threads (median' | sed -n 's/.*one evaluation \([0-9.]*\) ms on \([0-9]*\) threads.*/\1 ms on \2 threads/p')

peer="GROMACS not available"
if gmx=$(dhfr_gmx --double); then
  dhfr_tmpdir
  # dhfr_rtol_034: erfc(beta rc) with beta = 3.4 /nm (kappa 0.34 /A) and rc = 1.2 nm
  dhfr_mdp 50 "$(dhfr_rtol_034)" "nstcalcenergy = 1" > "$tmp/run.mdp"
  if dhfr_gmx_run "$gmx" "$tmp" "$tmp/run.mdp" "$tmp/gmx.out" 1 1; then
    # per MD step: wall seconds of each line / number of mesh calls
    peer=$(awk '/^ PME mesh /{n=$(NF-3); mesh=$(NF-2)}
                /^ PME spread /{sp=$(NF-2)} /^ PME gather /{ga=$(NF-2)}
                /^ PME 3D-FFT /{ff=$(NF-2)} /^ PME solve Elec /{so=$(NF-2)}
                END{if (n > 0) printf "%.2f ms (spread %.2f, fft %.2f, solve %.2f, gather %.2f)",
                      1e3*mesh/n, 1e3*sp/n, 1e3*ff/n, 1e3*so/n, 1e3*ga/n}' "$tmp/md.log")
    [[ -n $peer ]] || peer="GROMACS ran but its log has no PME breakdown"
  else
    peer="GROMACS run failed (see its output)"
  fi
fi
echo "GROMACS double, 1 thread, PME mesh per step: $peer"
echo "pme_dhfr 64^3 order 6: tavir ${ours_ms} ms per evaluation on 1 thread${ours_all:+, ${ours_all}};" \
     "GROMACS double 1 thread ${peer%% (*}"
