#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example simulation in
# examples/ (its log goes to build/example/).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVIR_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/tools/setup.sh"
bash "$ROOT/tools/build.sh"
mkdir -p "$BUILD/example"
cp "$ROOT"/examples/* "$BUILD/example/"
cd "$BUILD/example"
"$BUILD/tavir" example.inp
echo "---- example.log ----"
cat example.log
