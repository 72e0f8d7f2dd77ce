#!/bin/bash
# termpeek on well-formed energy profiles: the term listing and the printed
# columns match what data/make_eneprofile.py wrote, in this machine's byte
# order and in the other one, with a cut last row, one column, repeated
# columns and a name longer than the 128 characters kept for headers.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
PY=${PYTHON:-/usr/bin/python3}
[ -x "$PY" ] || { echo "SKIP: no python3 to write the fixtures"; exit 77; }
T=$TERMPEEK
mk() { "$PY" "$DATA/make_eneprofile.py" "$@"; }

# listing FILE NAMES...: what -l must print for a profile with these names
listing() {
    local f=$1 i=0 s
    shift
    printf 'Total %d terms found in file %s\n Idx  Name\n' $# "$f"
    for s in "$@"; do printf ' %3d  %s\n' $i "$s"; i=$((i + 1)); done
    printf 'Please try command:\n\t%s 0 1 %s > term12.txt  \n  to extract 1st term "%s" and 2nd term "%s" to file term12.txt\n' \
        "$T" "$f" "${1:0:128}" "$(s=${2:-}; echo "${s:0:128}")"
}

# profile NAME "COLUMNS" MAKER-ARGUMENTS...: writes NAME.ene, then prints the
# columns with both command-line forms against what the maker wrote
profile() {
    local name=$1 cols=$2
    shift 2
    mk "$name.ene" "$@" --show $cols > "$name.exp"
    "$T" $cols "$name.ene" > out.txt 2>&1
    check "$name: columns $cols, status 0" same $? out.txt "$name.exp"
    "$T" -p $cols "$name.ene" > out.txt 2>&1
    check "$name: -p $cols, status 0" same $? out.txt "$name.exp"
}

# same STATUS OUT EXPECTED: a status of 0 and the expected output
same() { [ "$1" -eq 0 ] && diff "$2" "$3"; }

long=$(printf 'Long%.0s' {1..50})
profile native "2 0"
profile swapped "2 0" --swap
profile cutrow "0 1 2" --rows 5 --cut 5
profile cutrow_swapped "1" --swap --rows 3 --cut 11
profile repeated "1 1 0 2"
profile nocompleterow "0 2" --rows 1 --cut 1
profile onecolumn "0" --names Step
profile longname "1 0" --names 'MD Time (ps)' "$long" Bond --swap

# Bytes inserted into the rows (1 to 5, inside the third row) put the rows
# after them out of the layout: the first column of a row is no longer a
# step that follows the one before, and the profile no longer holds whole
# rows.  The rows before the place print, then a "**" line on standard
# error, status 1: no row of garbage passes as a row with status 0.  Lost
# bytes the same.
mk rows.ene --rows 6
head=$((16 + 4 + 7 + 4 + 9 + 4 + 7))
"$T" -p 0 1 2 rows.ene > rows.txt 2>&1
for edit in "insert 1" "insert 2" "insert 3" "insert 4" "insert 5" "drop 4" "drop 7"; do
    read -r how n <<< "$edit"
    "$PY" - "$how" "$n" $((head + 2 * 12 + 4)) <<'EOF2'
import sys
how, n, at = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
b = open("rows.ene", "rb").read()
b = b[:at] + b"\xa5" * n + b[at:] if how == "insert" else b[:at] + b[at + n:]
open("bad.ene", "wb").write(b)
EOF2
    "$T" -p 0 1 2 bad.ene > out.txt 2> err.txt
    rc=$?
    check "$how $n bytes: status 1 (got $rc)" [ $rc -eq 1 ]
    check "$how $n bytes: the row named on standard error" grep -q '^\*\* row [0-9]* of bad.ene breaks the row layout of an energy profile: ' err.txt
    check "$how $n bytes: the rows before the place print as they are" bash -c "head -n 3 rows.txt | cmp -s - <(head -n 3 out.txt)"
done

# the maker's own view of a native file, as a sanity check of the fixture
check "fixture: a header line and four rows" [ "$(wc -l < native.exp)" -eq 5 ]
check "fixture: the swapped file differs from the native one" bash -c '! cmp -s native.ene swapped.ene'

for f in native swapped cutrow; do
    "$T" -l $f.ene > out.txt 2>&1
    check "$f: -l listing" diff out.txt <(listing $f.ene 'MD step' Potential Kinetic)
    "$T" $f.ene > out.txt 2>&1
    check "$f: listing without -l" diff out.txt <(listing $f.ene 'MD step' Potential Kinetic)
done
"$T" -l onecolumn.ene > out.txt 2>&1
check "onecolumn: listing with an empty second name" diff out.txt <(listing onecolumn.ene Step)
"$T" -l longname.ene > out.txt 2>&1
check "longname: listed whole, cut in the hint" diff out.txt <(listing longname.ene 'MD Time (ps)' "$long" Bond)

finish
