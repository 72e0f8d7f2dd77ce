#!/usr/bin/env bash
# Prints the key table of every script command as markdown (name, aliases,
# type, default, meaning), from the tables the commands read their words
# with.  Needs the unit tests built (tools/build.sh).
#   tools/keytables.sh [output.md]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVIR_BUILD_DIR:-$ROOT/build}"
TMP="$(mktemp)"
trap 'rm -f "$TMP" "$TMP.log"' EXIT
TAVIR_KEYTABLES_OUT="$TMP" "$BUILD/tests/test_commands" --gtest_filter=KeyTablesList.Markdown >"$TMP.log" || {
  cat "$TMP.log" >&2
  exit 1
}
rm -f "$TMP.log"
if [ $# -ge 1 ]; then cp "$TMP" "$1"; else cat "$TMP"; fi
