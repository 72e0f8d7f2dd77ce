#!/usr/bin/env bash
# Writing and reading the system setup file of DHFR (JAC, 23,558 atoms,
# cubic 62.23 A, PME, SHAKE on bonds to hydrogen) beside building the same
# engine from the PSF and the parameter files.
#
#   bench/setup_file.sh [build dir]      (default: build)
#
# Wall-clock seconds of whole runs of the threaded build, fastest of five:
#   S  start-up only (echo)
#   B  read topology, parameters, PSF and coordinates, build the engine
#   W  B + savesetup
#   L  loadsetup alone
# build = B - S, write = W - B, read = L - S.  The last line carries the
# figures; reading should cost well under a second and less than the build.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
prog=$build/tavir_mt
dhfr_need setup_file "$prog" "build the program first (cmake --build $build --target tavir_mt)"
dhfr_tmpdir
cd "$tmp" || exit 1

cat > build.inp <<EOF2
$(dhfr_source_load)
cell type=cubic a=62.23 b=62.23 c=62.23 alpha=90 beta=90 gamma=90
nonbond type=pme nbcutoff=9 nblcutoff=10 swcutoff=7.5 kapa=0.34 ftx=64 fty=64 ftz=64
shake bondH
build core
EOF2
{ cat build.inp; echo "savesetup file=dhfr.mds"; } > write.inp
echo "loadsetup file=dhfr.mds" > read.inp
echo "echo start" > start.inp

# fastest of five runs of a script, in seconds; fails when a run fails
once() { OMP_NUM_THREADS=1 "$prog" -nt 1 "$1" > /dev/null 2>&1 || { echo "setup_file: $1 failed" >&2; return 1; }; }
best() { dhfr_fastest 5 once "$1"; }
S=$(best start.inp) || exit 1
B=$(best build.inp) || exit 1
W=$(best write.inp) || exit 1
L=$(best read.inp) || exit 1
size=$(stat -c %s dhfr.mds)
printf 'setup file of DHFR: %d bytes\n' "$size"
printf 'build from PSF %.3f s, write %.3f s, read %.3f s (start-up %.3f s)\n' \
    "$(echo "$B - $S" | bc -l)" "$(echo "$W - $B" | bc -l)" "$(echo "$L - $S" | bc -l)" "$S"
