#!/bin/bash
# termpeek's command line (help, usage lines, exit statuses) and its answers to
# files it cannot read: missing, not a profile, cut inside the head, impossible
# counts; every failure says why on a "** " line on standard error, with the
# usage or the term names that go with it, and nothing of it on standard
# output among the columns. Fixtures are written by data/make_eneprofile.py or
# by printf here.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
PY=${PYTHON:-/usr/bin/python3}
[ -x "$PY" ] || { echo "SKIP: no python3 to write the fixtures"; exit 77; }
T=$TERMPEEK
mk() { "$PY" "$DATA/make_eneprofile.py" "$@"; }

mk good.ene
mk magic.ene --magic TAVIRTRJ
mk lower.ene --magic tavirene
mk stamp.ene --stamp 3
mk bigcount.ene --count 1000000
mk negcount.ene --count -5
mk zerocount.ene --rows 0 --count 0
mk morecount.ene --rows 0 --count 4
mk cutname.ene --rows 0 --cut 3
mk namelen.ene --namelen 2147483647
mk negnamelen.ene --namelen -1
printf 'TAVIR' > short5.ene
printf 'TAVIRENE\002\000' > short10.ene
head -c 12 good.ene > short12.ene
mkdir adir.ene

# the help text, exactly
help() {
    printf 'usage: %s [-l] <tavir_ene_profile.ene>\n' "$T"
    printf '       %s [-p] <col> ... <tavir_ene_profile.ene>\n' "$T"
    printf '%s\n' 'options: ' '      -h or --help to print this help page' \
        '      -l or --list to print all energy terms name available in the ene file' \
        '      -p <col> ... to print energy terms of the ene file, each <col> a number' \
        '                   counted from 0 or a term name as the listing shows it' 'example: '
    printf '      %s test.ene           \n\t\t\twill print all energy terms name in the file\n' "$T"
    printf '      %s -l test.ene        \n\t\t\twill print all energy terms name in the file\n' "$T"
    printf '      %s 0 1 test.ene       \n\t\t\twill print term #1 and #2 in the file\n' "$T"
    printf '      %s -p 2 1 test.ene    \n\t\t\twill print term #3 and #2 in the file\n' "$T"
    printf '      %s Potential test.ene \n\t\t\twill print the term named Potential\n' "$T"
}
"$T" > out.txt 2> err.txt
check "no argument: status 0" [ $? -eq 0 ]
check "no argument: the help" diff out.txt <(help)
for h in -h --help; do
    "$T" $h good.ene > out.txt 2> err.txt
    check "$h: status 0 like the bare call" [ $? -eq 0 ]
    check "$h: the help" diff out.txt <(help)
done

# expected status | text the output holds (standard output for status 0,
# standard error for a failure) | arguments (a success writes nothing to
# standard error; a failure has a line that begins "** " there, and none
# on standard output)
while IFS='|' read -r rc text args; do
    [ -n "$rc" ] || continue
    "$T" $args > out.txt 2> err.txt
    got=$?
    if [ "$rc" -eq 0 ]; then
        check "[$args] status 0, quiet stderr (got $got)" [ "$got" -eq 0 -a ! -s err.txt ]
        check "[$args] says: $text" has out.txt "$text"
    else
        check "[$args] status $rc (got $got)" [ "$got" -eq "$rc" ]
        check "[$args] says on standard error: $text" has err.txt "$text"
        check "[$args] a ** line on standard error says why" grep -q '^\*\* ' err.txt
        check "[$args] no ** line on standard output" bash -c "! grep -q '^\*' out.txt"
    fi
done <<EOF
1|usage: $T -l <tavir_ene_profile.ene>|-l
1|** -l names no energy profile|--list
1|usage: $T -p <col> ... <tavir_ene_profile.ene>|-p
1|** -p needs one or more columns and an energy profile|-p good.ene
1|** magic.ene is not a valid TaViR energy profile|-p 0 magic.ene
1|usage: $T -p <col> ... <tavir_ene_profile.ene>|-p 0 magic.ene
0|Total 3 terms found in file good.ene|good.ene
0|Total 3 terms found in file good.ene|-l good.ene extra words
1|** failed to open file nosuch.ene|good.ene nosuch.ene
1|** failed to open file nosuch.ene|-l nosuch.ene
1|** failed to open file nosuch.ene|nosuch.ene
1|** failed to open file nosuch.ene|0 nosuch.ene
1|** unknown option -x|-x
1|** unknown option -x|-x good.ene
1|** unknown option --columns|--columns 0 good.ene
1|** magic.ene is not a valid TaViR energy profile|-l magic.ene
1|** lower.ene is not a valid TaViR energy profile|0 lower.ene
1|** short5.ene is too short to be a TaViR energy profile (5 bytes)|-l short5.ene
1|** failed to read file adir.ene: Is a directory|-l adir.ene
1|** Failed to read machine stamp of short10.ene|-l short10.ene
1|* something wrong, please check the energy profile|-l short10.ene
1|** failed to get number of terms of short12.ene|0 short12.ene
1|** unknow machine stamp in stamp.ene|-l stamp.ene
1|** impossible number of terms 1000000 in bigcount.ene|-l bigcount.ene
1|** impossible number of terms -5 in negcount.ene|0 negcount.ene
1|** impossible number of terms 0 in zerocount.ene: a profile holds at least its step column|-l zerocount.ene
1|** impossible number of terms 0 in zerocount.ene|0 zerocount.ene
1|** failed to read the name of terms|-l morecount.ene
1|** failed to read the name of terms|0 cutname.ene
1|** failed to read the name of terms|-l namelen.ene
1|** failed to read the name of terms|0 negnamelen.ene
1|** invalid index term 3|0 3 good.ene
1|** invalid index term -1|-p -1 0 good.ene
1|** invalid index term 2147483647|99999999999 good.ene
1|** column "nonumber" is neither a number nor a term of good.ene; its terms are:|nonumber good.ene
1|  1  Potential|Potentia good.ene
0|# Potential |Potential good.ene
0|# Kinetic MD step |kinetic 0 good.ene
0|# Potential Kinetic |-p Potential 2 good.ene
EOF

# a file that cannot be read stops the run: no other argument is tried as a
# file and no usage text follows; an unknown column prints nothing but the
# message and the names
for args in "0 nosuch.ene" "good.ene nosuch.ene"; do
    "$T" $args > out.txt 2> err.txt
    check "[$args]: only the message" diff err.txt <(printf '** failed to open file nosuch.ene\n')
    check "[$args]: nothing on standard output" [ ! -s out.txt ]
done
"$T" Potential good.ene > out.txt 2>&1
check "a column by name gives the values of its index" diff out.txt <("$T" 1 good.ene)
"$T" 0 Potentia good.ene > out.txt 2>&1
check "unknown column: no header, no rows" bash -c '! grep -q "^#" out.txt && [ $(wc -l < out.txt) -eq 4 ]'

# a bad index stops before the header line
"$T" 0 3 good.ene > out.txt 2> err.txt
check "invalid index: nothing but the message" diff err.txt <(printf '** invalid index term 3\n')
check "invalid index: nothing on standard output" [ ! -s out.txt ]

finish
