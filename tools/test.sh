#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (all but
# the tests labelled slow).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVIR_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/tools/setup.sh"
bash "$ROOT/tools/build.sh"
# mpirun refuses root without these; harmless otherwise
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
cd "$BUILD"
ctest -LE slow -j"$(nproc)" --output-on-failure --timeout 600
