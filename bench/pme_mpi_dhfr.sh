#!/usr/bin/env bash
# PME of DHFR (JAC, 23,558 atoms, cubic 62.23 A, 64^3 grid, order 6, kappa
# 0.2603 /A) with the grid divided in slabs of x-planes among 1, 2, 4 and 8
# processes: the time of one evaluation (own block + received atoms, and the
# return of the received atoms' gradients), the summed energy against one
# process, and the parallel efficiency t(1) / (N t(N)).
#
#   bench/pme_mpi_dhfr.sh [build dir] [evaluations]     (default: build, 50)
#
# Run it when the machine is quiet.  The last line carries the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
reps=${2:-50}
prog=$build/bench/pme_mpi_dhfr
dhfr_need pme_mpi_dhfr "$prog" "build the program first (cmake --build $build --target pme_mpi_dhfr)"

summary=""
t1=""
for np in 1 2 4 8; do
  out=$(mpirun --allow-run-as-root --oversubscribe --bind-to none -np "$np" "$prog" "$shared/data" "$reps") \
    || { echo "$out"; echo "pme_mpi_dhfr: the run on $np ranks failed"; exit 1; }
  echo "$out"
  ms=$(echo "$out" | sed -n 's/^pme_mpi_dhfr: .* one evaluation \([0-9.]*\) ms.*/\1/p')
  [[ -n $t1 ]] || t1=$ms
  eff=$(python3 -c "print('%.0f' % (100.0 * $t1 / ($np * $ms)))")
  summary+="${summary:+, }${np}: ${ms} ms (${eff}%)"
done
echo "pme_mpi_dhfr 64^3 order 6, ranks: time per evaluation (parallel efficiency): $summary"
