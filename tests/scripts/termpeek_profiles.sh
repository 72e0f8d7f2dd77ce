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
# columns with both command-line forms against what the maker wrote.  The
# standard error stream stays empty, but for a profile whose last row is
# cut short (CUT="BYTES ROW" set): one "*" line there says where the rows
# end, BYTES into row ROW (counted from 0).
profile() {
    local name=$1 cols=$2 note=""
    shift 2
    mk "$name.ene" "$@" --show $cols > "$name.exp"
    if [ -n "${CUT:-}" ]; then
        read -r bytes row <<< "$CUT"
        note="* $name.ene ends $bytes bytes into row $row (at byte $(stat -c %s "$name.ene")): a row cut short"
    fi
    "$T" $cols "$name.ene" > out.txt 2> err.txt
    check "$name: columns $cols, status 0" same $? out.txt "$name.exp" err.txt "$note"
    "$T" -p $cols "$name.ene" > out.txt 2> err.txt
    check "$name: -p $cols, status 0" same $? out.txt "$name.exp" err.txt "$note"
}

# same STATUS OUT EXPECTED ERR NOTE: a status of 0, the expected output, and
# on the error stream nothing or (NOTE not empty) one line beginning NOTE
same() {
    [ "$1" -eq 0 ] && diff "$2" "$3" || return 1
    if [ -z "$5" ]; then [ ! -s "$4" ]; else [ "$(wc -l < "$4")" -eq 1 ] && grep -qF -- "$5" "$4"; fi
}

long=$(printf 'Long%.0s' {1..50})
profile native "2 0"
profile swapped "2 0" --swap
CUT="7 4" profile cutrow "0 1 2" --rows 5 --cut 5
CUT="1 2" profile cutrow_swapped "1" --swap --rows 3 --cut 11
profile repeated "1 1 0 2"
CUT="11 0" profile nocompleterow "0 2" --rows 1 --cut 1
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

# Bytes inserted into a row of a profile whose terms rise from row to row
# (a run that heats up): the rows after the place begin with a term, which
# rises too, so that their first column still goes on.  Read back from the
# end of the file, its last rows go on with the steps of its first ones:
# bytes were inserted or lost, it was not cut at its end.  The rows before
# the damaged one print, then the "**" line, status 1.  Bytes of a row
# written twice the same.  A row of garbage appended whole (time 4.5e26,
# beyond the most steps a run counts times the time between rows) is
# refused after the rows before it.
mk rising.ene --rows 6 --rising
"$T" 0 1 2 rising.ene > rising.txt 2> err.txt
check "rising: status 0, nothing on standard error" [ $? -eq 0 -a ! -s err.txt ]
for edit in "insert 4 1" "insert 4 3" "insert 8 2" "twice 4 2" "twice 6 3" "garbage 12 6"; do
    read -r how n row <<< "$edit"
    "$PY" - "$how" "$n" $((head + row * 12 + 4)) <<'EOF2'
import struct, sys
how, n, at = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
b = open("rising.ene", "rb").read()
if how == "insert":
    b = b[:at] + b"\x5a" * n + b[at:]
elif how == "twice":
    b = b[:at] + b[at - n:at] + b[at:]
else:
    b += struct.pack("=3f", 4.5e26, 1.0, 2.0)
open("bad.ene", "wb").write(b)
EOF2
    "$T" 0 1 2 bad.ene > out.txt 2> err.txt
    rc=$?
    check "$how $n bytes at row $row of rising terms: status 1 (got $rc)" [ $rc -eq 1 ]
    check "$how $n bytes at row $row of rising terms: row $row named" \
        grep -q "^\*\* row $row of bad.ene breaks the row layout of an energy profile: " err.txt
    check "$how $n bytes at row $row of rising terms: the rows before it print as they are" \
        bash -c "head -n $((row + 1)) rising.txt | cmp -s - out.txt"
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
