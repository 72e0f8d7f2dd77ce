#!/bin/bash
# Writers that fail are never taken for success and lose no file, and no
# writer replaces a device.  Every output of the program (state, setup,
# restart, structure, energy profile, trajectory, analysis tables, echo) is
# written once to a null device, which takes it in place, and once to a full
# device, which fails the command and stops the script; with and without
# backups, both devices are devices afterwards.  The devices are nodes made
# with mknod in the scratch folder.  A log sent to a null device stays a
# device; a log sent to a full device ends the run failed (status 2), said
# on standard error, before any command runs, and one that fills its file
# system stops a run at its next print step.  A save onto a full file
# system (a small tmpfs in a private mount namespace, when the machine
# allows one) fails with and without backups, and the good file it would
# replace stays as it was, with no temporary file left beside it.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
make_devices devs || { echo "SKIP: device nodes cannot be made here (mknod refused)"; exit 77; }
# fresh nodes before each run, so that every check stands on its own
fresh_devices() { rm -rf devs && make_devices devs; }

run() {
    local which=$1
    shift
    if [ "$which" = tavir_mt ]; then timeout 120 "$TAVIR_MT" -nt 2 "$@"; else timeout 120 "$TAVIR" "$@"; fi
}

# The example's water box (examples/, made by make_waterbox.py), a short
# run that leaves a trajectory for the analysis commands.
prep="$(water_box_system)
energy"
printf '%s\nrunmd nstep=4 frqtrj=1 trjfile=w.trj rstfile=w.rst\n' "$prep" > traj.inp
run tavir_mt traj.inp > traj.txt 2>&1
[ -s w.trj ] || { fail "the trajectory for the analysis commands was not written"; finish; }

# Each writer with DEV for its output.
writers=(
    "savestate DEV"
    "savesetup DEV"
    "savepdb file=DEV"
    "savepsf DEV fmt=charmm"
    "savecrd DEV fmt=charmm"
    "echo a line > DEV"
    "runmd nstep=2 frqrst=1 rstfile=DEV"
    "runmd nstep=2 frqene=1 enefile=DEV flushene=off rstfile=r.rst"
    "runmd nstep=2 frqene=1 enefile=DEV rstfile=r.rst"
    "runmd nstep=2 frqtrj=1 trjfile=DEV flushtrj=off rstfile=r.rst"
    "trjcalc rgy group1=\"all\" intrj=w.trj output=DEV"
    "trjout file=DEV intrj=w.trj"
)

for prog in tavir_mt tavir; do
    for bak in "" -nobak; do
        tag="$prog${bak:+ $bak}"
        # all of them into the null device, one after the other
        { echo "$prep"; for w in "${writers[@]}"; do echo "${w//DEV/devs/null}"; done; echo "echo after"; } > null.inp
        rm -f ./*.log*
        fresh_devices
        run $prog null.inp $bak > out.txt 2>&1
        check "$tag: every writer takes the null device" [ $? -eq 0 ]
        check "$tag: the script ran to its end" has null.log "after"
        check "$tag: the null device is a device" is_device devs/null
        check "$tag: nothing moved aside or left beside it" \
            bash -c '[ "$(ls devs | tr "\n" " ")" = "full null " ]'
        # each one alone into the full device: the command fails (the
        # message-passing build, slow to start, with backups off only)
        [ "$prog" = tavir ] && [ -z "$bak" ] && continue
        for w in "${writers[@]}"; do
            printf '%s\n%s\necho after\n' "$prep" "${w//DEV/devs/full}" > full.inp
            rm -f ./*.log*
            fresh_devices
            run $prog full.inp $bak > out.txt 2>&1
            check "$tag: '$w' on a full device fails" [ $? -eq 2 ]
            check "$tag: '$w' stops the script" bash -c "! grep -q '^after' full.log"
            check "$tag: '$w' says why" grep -q '^\*\* ' full.log
            check "$tag: '$w' leaves the full device a device" is_device devs/full
            check "$tag: '$w' leaves nothing beside it" bash -c '[ "$(ls devs | tr "\n" " ")" = "full null " ]'
        done
    done
    rm -f ./*.log*
    printf 'echo logged\n' > log.inp
    fresh_devices
    run $prog log.inp -o devs/null > out.txt 2>&1
    check "$prog: a log on a null device runs" [ $? -eq 0 ]
    check "$prog: the log device is a device" is_device devs/null
    check "$prog: no backup of the log device" bash -c '! ls devs/null_* > /dev/null 2>&1'
    # a log that takes nothing ends the run failed before its first command
    printf 'echo logged\necho made > made.txt\n' > log.inp
    rm -f made.txt
    fresh_devices
    run $prog log.inp -o devs/full > out.txt 2> err.txt
    check "$prog: a log on a full device fails with 2" [ $? -eq 2 ]
    check "$prog: standard error says the log cannot be written" \
        has err.txt '** failed on writing the log file "devs/full": No space left on device'
    check "$prog: standard error ends with the abort" has err.txt '<< ***********  job aborted ********'
    check "$prog: no command ran" [ ! -e made.txt ]
    check "$prog: the full log device is a device" is_device devs/full
done

# A log that fills its file system during a run: the run stops at its next
# print step (a small tmpfs in a private mount namespace, when the machine
# allows one), with status 2 and the line on the console.
if unshare -m true 2> /dev/null; then
    printf '%s\nrunmd nstep=3000 nprint=1\necho after\n' "$prep" > long.inp
    cat > logfull.bash <<EOF
mkdir -p small
mount -t tmpfs -o size=64k tmpfs small || exit 3
\$1 long.inp -o small/long.log > long.txt 2> long.err
echo "long: status \$?"
umount small
EOF
    for prog in "$TAVIR_MT -nt 2" "$TAVIR"; do
        name=$(basename "${prog%% *}")
        rm -f long.txt long.err
        timeout 300 unshare -m bash logfull.bash "$prog" > logfull.txt 2>&1
        if grep -q 'mount:' logfull.txt; then
            echo "note: no tmpfs can be mounted here; the log filling its disk is left out"
            break
        fi
        check "$name: a log that fills its disk fails the run with 2" has logfull.txt "long: status 2"
        check "$name: standard error says so, with the cause" \
            has long.err '** failed on writing the log file "small/long.log": No space left on device: the run stops'
        check "$name: the run stops at its next print step" \
            grep -q '^\*\* the log file cannot be written: the run stops at step [0-9]' long.txt
        check "$name: long before its last step" bash -c "! grep -q 'stops at step [0-9][0-9][0-9][0-9]' long.txt"
    done
else
    echo "note: no private mount namespace here; the log filling its disk is left out"
fi

# The same failures on a real system, with the messages the user reads.
A="$TAVIR_SHARED/data/ala_ala_ala"
if [ ! -f "$A/ala_ala_ala.psf" ]; then
    echo "note: shared data absent ($A): the full file system part is skipped"
    finish
fi
load="loadrtf file=$A/top_all22_prot.inp
loadprm file=$A/par_all22_prot.inp
loadpsf file=$A/ala_ala_ala.psf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm"

printf '%s\nsavepdb file=devs/full\necho after\n' "$load" > full.inp
printf '%s\nsavepsf devs/full fmt=charmm\necho after\n' "$load" > fullpsf.inp

for prog in tavir_mt tavir; do
    rm -rf ./*.log*
    fresh_devices
    run $prog full.inp > out.txt 2>&1
    check "$prog: save to a full device fails the script" [ $? -ne 0 ]
    check "$prog: the failure is named" has full.log '** failed on writing file "devs/full"'
    check "$prog: no success reported" bash -c "! grep -q 'stored to file \"devs/full\" successfully' full.log"
    check "$prog: the script stops" bash -c "! grep -q '^after' full.log"
    check "$prog: the full device is still a character device" is_device devs/full
    fresh_devices
    run $prog fullpsf.inp > out.txt 2>&1
    check "$prog: PSF to a full device fails" [ $? -ne 0 ]
    check "$prog: the full device is still a character device after the PSF" is_device devs/full
done

# A full file system: the old file stays, no temporary is left.
if unshare -m true 2> /dev/null; then
    cat > fullfs.bash <<EOF
set -e
mkdir -p small
mount -t tmpfs -o size=64k tmpfs small
cp "$A/ala_ala_ala.psf" small/good.psf
dd if=/dev/zero of=small/filler bs=1k count=200 2> /dev/null || true
sync
\$1 nobak.inp -nobak > nobak.txt 2>&1 && echo "nobak: status 0" || echo "nobak: status \$?"
\$1 bak.inp > bak.txt 2>&1 && echo "bak: status 0" || echo "bak: status \$?"
cmp small/good.psf "$A/ala_ala_ala.psf" && echo "good file kept"
ls small > listing.txt
umount small
EOF
    printf '%s\nsavepsf small/good.psf fmt=charmm\necho after\n' "$load" > nobak.inp
    cp nobak.inp bak.inp
    for prog in "$TAVIR_MT -nt 2" "$TAVIR"; do
        name=$(basename "${prog%% *}")
        rm -f ./*.log* listing.txt
        timeout 300 unshare -m bash fullfs.bash "$prog" > fullfs.txt 2>&1
        if grep -q 'mount:' fullfs.txt; then
            echo "note: no tmpfs can be mounted here; full file system part skipped"
            break
        fi
        check "$name: full disk fails the save without backups" \
            bash -c "grep -q '^nobak: status' fullfs.txt && ! grep -q '^nobak: status 0' fullfs.txt"
        check "$name: full disk fails the save with backups" \
            bash -c "grep -q '^bak: status' fullfs.txt && ! grep -q '^bak: status 0' fullfs.txt"
        check "$name: the good PSF is kept" has fullfs.txt "good file kept"
        check "$name: no temporary or backup left" [ "$(cat listing.txt | tr '\n' ' ')" = "filler good.psf " ]
        check "$name: the failure is named" has nobak.log '** failed on writing file "small/good.psf"'
    done
else
    echo "note: no private mount namespace here; full file system part skipped"
fi

finish
