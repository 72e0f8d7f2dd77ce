#!/bin/bash
# Setup and state files named on the command line and loaded by scripts:
# a positional file that is neither a setup file, a state file nor a
# script (empty, or binary under an unknown marker) is refused, and so is a
# script beside a setup file (the restart road runs none); a state file
# that a stopped restart write left only under its temporary name is named
# so on the road and by loadstate, and one cut short there is named as a
# part, not as a state to resume from; a state or setup file with bytes
# after its end is refused wherever it is read (loadstate, loadsetup, the
# restart road), as such a temporary is; a state file without a cell leaves the
# cell of an engine with particle-mesh Ewald (the energy stays that of the
# state).  Fixture: the example water box of examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

{
    water_box
    printf 'ensemble nvt tcoupling=langevin tref=300 tinit=300\nsavesetup water.mds\nrunmd nstep=4 rstfile=water.rst\n'
} > prep.inp
"$TAVIR_MT" -nt 2 prep.inp > /dev/null 2>&1
check "the fixture files" [ -s water.mds -a -s water.rst ]
: > empty.rst
printf 'XAVIRRST\0\0\0\1' > damaged.rst
printf 'echo hello\n' > hello.inp

for prog in "$TAVIR_MT -nt 2" "$TAVIR"; do
    name=$(basename "${prog%% *}")
    # case: the files after the program, the line of the refusal
    cases=(
        "water.mds empty.rst|** empty.rst is neither a setup file, a state file nor a script: it is empty"
        "water.mds damaged.rst|** damaged.rst is neither a setup file, a state file nor a script: it holds binary data"
        "empty.rst|** empty.rst is neither a setup file, a state file nor a script: it is empty"
        "water.mds hello.inp|** hello.inp is neither a setup file nor a state file: the restart road of water.mds runs no script"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r files line <<< "$c"
        rm -f water.log* water.trj* run.rst*
        $prog $files -nstepmore 5 > out.txt 2> err.txt
        check "$name $files: refused with 1" [ $? -eq 1 ]
        check "$name $files: said" has out.txt "$line"
        check "$name $files: no run" [ ! -e water.log ]
    done

    # the state only under its temporary name
    rm -f moved.rst* ./*.log*
    cp water.rst moved.rst.tmp
    tmpline="** state file moved.rst is missing, but moved.rst.tmp holds the whole state of the last restart write"
    $prog water.mds moved.rst -nstepmore 5 > out.txt 2> err.txt
    check "$name road to moved.rst: refused with 1" [ $? -eq 1 ]
    check "$name road to moved.rst: names the file to resume from" has out.txt "$tmpline"
    $prog water.mds -rst moved.rst -nstepmore 5 > out.txt 2> err.txt
    check "$name road -rst moved.rst: fails with 2" [ $? -eq 2 ]
    check "$name road -rst moved.rst: names the file" has water.log "$tmpline"
    printf 'loadsetup water.mds\nloadstate moved.rst\n' > load.inp
    $prog load.inp > out.txt 2> err.txt
    check "$name loadstate moved.rst: fails with 2" [ $? -eq 2 ]
    check "$name loadstate moved.rst: names the file" has load.log "$tmpline"

    # a temporary cut short is no state to resume from
    size=$(stat -c %s water.rst)
    partline="** state file moved.rst is missing, and moved.rst.tmp holds only part of a state"
    for cut in 8 $((size / 2)) $((size - 1)); do
        rm -f ./*.log*
        head -c $cut water.rst > moved.rst.tmp
        $prog water.mds moved.rst -nstepmore 5 > out.txt 2> err.txt
        check "$name road to moved.rst, $cut of $size bytes: refused with 1" [ $? -eq 1 ]
        check "$name road to moved.rst, $cut of $size bytes: a part" has out.txt "$partline"
        check "$name road to moved.rst, $cut of $size bytes: not whole" bash -c "! grep -q 'holds the whole state' out.txt"
        $prog load.inp > out.txt 2> err.txt
        check "$name loadstate moved.rst, $cut of $size bytes: fails with 2" [ $? -eq 2 ]
        check "$name loadstate moved.rst, $cut of $size bytes: a part" has load.log "$partline"
    done

    # bytes after a whole state or setup: no write leaves them
    rm -f ./*.log*
    { cat water.rst; printf 'trailer'; } > long.rst
    { cat water.mds; printf 'trailer'; } > long.mds
    printf 'loadsetup water.mds\nloadstate long.rst\necho after\n' > longrst.inp
    $prog longrst.inp > out.txt 2> err.txt
    check "$name loadstate of a state and 7 bytes: fails with 2" [ $? -eq 2 ]
    check "$name loadstate of a state and 7 bytes: said" has longrst.log \
        "** state file long.rst is longer than a whole state: 7 bytes follow its end, which no write leaves; nothing was loaded"
    check "$name loadstate of a state and 7 bytes: not loaded" bash -c "! grep -q 'Loaded MD restarting point' longrst.log"
    printf 'loadsetup long.mds\necho after\n' > longmds.inp
    $prog longmds.inp > out.txt 2> err.txt
    check "$name loadsetup of a setup and 7 bytes: fails with 2" [ $? -eq 2 ]
    check "$name loadsetup of a setup and 7 bytes: said" has longmds.log \
        "** setup file is longer than a whole setup: 7 bytes follow its end, which no write leaves; nothing was loaded"
    check "$name loadsetup of a setup and 7 bytes: nothing changed" has longmds.log \
        '** failed to load MD system from file "long.mds"; nothing was changed'
    for files in "water.mds long.rst" "long.mds water.rst"; do
        rm -f water.log* long.log* run.rst*
        $prog $files -nstepmore 5 > out.txt 2> err.txt
        check "$name road $files: fails" [ $? -ne 0 ]
        check "$name road $files: said" bash -c "grep -q 'is longer than a whole' out.txt ./*.log 2> /dev/null"
        check "$name road $files: no step" bash -c "! grep -qs 'Running' out.txt ./*.log"
    done
done

# a state without a cell keeps the engine's cell for its Ewald sum
"$PYTHON" - <<'EOF'
import struct
b = bytearray(open("water.rst", "rb").read())
struct.pack_into("<i", b, 36, -1)
open("nocell.rst", "wb").write(b)
EOF
printf 'loadsetup water.mds\nloadstate water.rst\nenergy\necho E1 $pottot\nloadstate nocell.rst\nenergy\necho E2 $pottot\n' > cell.inp
"$TAVIR_MT" -nt 2 cell.inp > out.txt 2> err.txt
check "state without a cell: loads" [ $? -eq 0 ]
check "state without a cell: says the cell stays" has cell.log "* the state file has no periodic cell: the engine keeps its cell (18.6 x 18.6 x 18.6 A)"
e1=$(sed -n 's/^E1 //p' cell.log)
e2=$(sed -n 's/^E2 //p' cell.log)
check "state without a cell: the same energy ($e1, $e2)" [ -n "$e1" -a "$e1" = "$e2" ]
finish
