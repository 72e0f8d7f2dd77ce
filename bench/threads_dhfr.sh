#!/usr/bin/env bash
# Energy evaluation of DHFR (JAC, 23,558 atoms; PME 64^3, order 6, kappa
# 0.2603 /A, cutoff 12 A, switch from 10 A) by tavir_mt's engine on 1, 2, 4
# and 8 threads: median wall time of one evaluation and of one neighbour
# update per team size, and the speedup over one thread.  Run it on an
# otherwise idle machine: the team sizes share its cores with nothing else.
#
#   bench/threads_dhfr.sh [build dir] [evaluations]     (default: build, 20)
#
# The ns/day comparison with GROMACS at the same thread counts needs the
# dynamics loop and is not made here.  The last line carries the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
reps=${2:-20}
shared=${TAVIR_SHARED:-$root/../shared}
prog=$build/bench/threads_dhfr
[[ -x $prog ]] || { echo "threads_dhfr: build the program first (cmake --build $build --target threads_dhfr)"; exit 1; }
[[ -d $shared/data/dhfr_jac_charmm22 ]] || { echo "threads_dhfr: no shared data at $shared/data"; exit 1; }
exec "$prog" "$shared/data" "$reps" 1 2 4 8
