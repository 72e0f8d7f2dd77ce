#!/usr/bin/env bash
# Runs one suite of a unit-test program: its own status, except that a run
# in which no case passed and none failed (every case skipped, or the
# filter caught none) ends with 77, which the test runner reports as skipped.
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -eq 0 ] && grep -q '^\[  PASSED  \] 0 tests\.' <<<"$out" && ! grep -q '^\[  FAILED  \]' <<<"$out"; then
    exit 77
fi
exit "$rc"
