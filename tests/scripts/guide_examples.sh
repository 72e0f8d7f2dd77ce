#!/bin/bash
# Every example of the user guide runs and prints what the guide shows: the
# scripts, shell lines and shown output that docs/guide.md marks in the info
# strings of its fenced blocks (data/guide_examples.py says how) run on the
# shared data, each tavir_mt with a team of two threads.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
[ -d "$TAVIR_SHARED/data/dhfr_jac_charmm22" ] || {
    echo "SKIP: the guide's examples run on the shared data, absent here ($TAVIR_SHARED/data)"
    exit 77
}
PY=${PYTHON:-/usr/bin/python3}

# the examples name the data as ../shared/data and the programs by name
mkdir bin guide
ln -s "$TAVIR_SHARED" shared
ln -s "$TAVIR" bin/tavir
ln -s "$TAVIR_MT" bin/tavir_mt
ln -s "$TERMPEEK" bin/termpeek
PATH="$WORK/bin:$PATH" "$PY" "$DATA/guide_examples.py" "$TAVIR_SRC/docs/guide.md" "$WORK/guide"
