#!/bin/bash
# Ordinary mistakes of a new user get a message that names the cause and a
# failed run, each case a script of its own run by both programs: a
# misspelt command (with the nearest known one), a missing input file on
# the command line, a plain text value of set, include of a directory or of
# nothing, array indices that are not whole numbers in range, a pause that
# is no number of seconds from 0 up (nan, inf, -1, abc), arithmetic without
# a value (1/0, sqrt(-1)) or that does not parse (a bracket left open, an
# operator without its operand, two numbers side by side, an update of a
# text), and the positional file name of the force-field loads.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"

# name | script text | expected exit (0 ok, 1 failed) | text the log holds | text it must not hold
cases=(
    'typo|laodprm file=x.prm\necho after|1|** unknown command laodprm (did you mean loadprm?)|after'
    'typo2|savepbd out.pdb|1|** unknown command savepbd (did you mean savepdb?)|'
    'nonsense|frobnicate|1|** unknown command frobnicate|did you mean'
    'setpath|set dir = ../path\necho dir=$dir|0|dir=../path|error math expr'
    'setnum|set n = 2*3\necho n=$n|0|n=6|error math expr'
    'incdir|include .\necho after|1|** include: . is a directory, not a script|after'
    'incnone|include\necho after|1|** include: no script named|after'
    'incmissing|include nothere.inp|1|** include: no script nothere.inp found|'
    'bigindex|x[1e10]=1\necho after|1|** array index "1e10" of x is not a whole number in range|after'
    'halfindex|x[1.5]=1|1|** array index "1.5" of x is not a whole number in range|'
    'goodindex|x[2]=5\necho x2=$x[2]|0|x2=5|'
    'sleepnan|sleep nan\necho after|1|** sleep nan: sleep takes a number of seconds of at least 0|after'
    'sleepinf|sleep inf\necho after|1|** sleep inf: sleep takes a number of seconds of at least 0|after'
    'sleephuge|sleep 1e400\necho after|1|** sleep 1e400: sleep takes a number of seconds of at least 0|after'
    'sleepneg|sleep -1\necho after|1|** sleep -1: sleep takes a number of seconds of at least 0|after'
    'sleepword|sleep abc\necho after|1|** sleep abc: sleep takes a number of seconds of at least 0|after'
    'divzero|y=1/0\necho got $y|1|** y=1/0: 1/0 cannot be computed (Devide by zero); y is left as it was|got'
    'rootneg|z=5\nz=sqrt(-1)\necho got $z|1|** z=sqrt(-1): sqrt(-1) cannot be computed|got'
    'openbracket|n=10\nx=($n*2\necho got $x|1|** x=(10*2: (10*2 cannot be computed (its brackets do not pair|got'
    'trailingop|n=10\ny=$n*2+\necho got $y|1|** y=10*2+: 10*2+ cannot be computed (an operator of "10*2+" stands without its operand)|error math expr'
    'sidebyside|m=2 3\necho got $m|1|** m=2 3: 2 3 cannot be computed (two values stand side by side|got'
    'textupdate|x=abc\nx+=1\necho got $x|1|** x += 1: x holds "abc", which is no number; x is left as it was|got'
    'textkept|x=abc\necho got $x|0|got abc|cannot be computed'
)

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for c in "${cases[@]}"; do
        IFS='|' read -r tag text status want wantnot <<< "$c"
        printf "$text\n" > "$tag.inp"
        rm -f "$tag.log"*
        "$prog" $nt "$tag.inp" > out.txt 2>&1
        st=$?
        if [ "$status" = 0 ]; then
            check "$name: $tag runs" [ $st -eq 0 ]
        else
            check "$name: $tag fails the run" [ $st -ne 0 ]
        fi
        check "$name: $tag says: $want" has "$tag.log" "$want"
        [ -n "$wantnot" ] && check "$name: $tag does not say: $wantnot" bash -c "! grep -qF -- '$wantnot' $tag.log"
    done

    # a missing input file is named, without the usage text
    "$prog" $nt nothere.inp > missing.txt 2>&1
    check "$name: missing input fails" [ $? -ne 0 ]
    check "$name: missing input is named" has missing.txt "** input file nothere.inp does not exist"
    check "$name: no usage for a missing input" bash -c "! grep -q 'Usage' missing.txt"

    # the force-field loads take the file name as their first word
    if [ -f "$A/par_all22_prot.inp" ]; then
        printf 'loadrtf %s/top_all22_prot.inp\nloadprm %s/par_all22_prot.inp\n' "$A" "$A" > ff.inp
        "$prog" $nt ff.inp > out.txt 2>&1
        check "$name: positional force-field files load" [ $? -eq 0 ]
        check "$name: parameters loaded" has ff.log "Loaded force field parameters successfully"
    fi
done

finish
