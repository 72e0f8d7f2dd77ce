#!/bin/bash
# Outputs named by a symbolic link to a file: one rule for saves and for the
# files a run writes as it goes.  The link's target (here an "input" that
# must survive) is never written through: without backups the new file
# replaces the link, with a "*" line; with backups on the command is refused,
# naming the link and its target, and the link stays as it was.  A link to a
# device names the device and is written through, as the device itself is
# (the device is a node made with mknod in the scratch folder).  The log
# and an analysis table, which go elsewhere when their file does not open,
# refuse a link with a warning and the run goes on.  Fixture: the example
# water box of examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

prep="$(water_box)
energy"
# writer|output file
writers=(
    "savepdb out.x|out.x"
    "savecrd out.x fmt=charmm|out.x"
    "savestate out.x|out.x"
    "runmd nstep=2 frqtrj=1 trjfile=out.x rstfile=r.rst|out.x"
    "runmd nstep=2 frqene=1 enefile=out.x rstfile=r.rst|out.x"
    "runmd nstep=2 rstfile=out.x|out.x"
)

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for w in "${writers[@]}"; do
        IFS='|' read -r cmd out <<< "$w"
        for backup in on off; do
            rm -rf ./*.log* out.x* r.rst* target.x
            echo "an input that must survive" > target.x
            ln -s target.x out.x
            printf '%s\n%s\necho after\n' "$prep" "$cmd" > link.inp
            opt=""
            [ "$backup" = off ] && opt="-nobak"
            timeout 120 "$prog" $nt $opt link.inp > out.txt 2> err.txt
            rc=$?
            what="$name [$cmd] backups $backup"
            check "$what: the target is untouched" [ "$(cat target.x)" = "an input that must survive" ]
            if [ "$backup" = on ]; then
                check "$what: refused (status $rc)" [ "$rc" -eq 2 ]
                check "$what: the cause named" has link.log \
                    "** \"out.x\" is a symbolic link to \"target.x\": with backups on it is neither moved aside nor written through; remove the link, or turn backups off (-nobak, disable filebackup) to have the new file replace it"
                check "$what: the link stays" [ -L out.x ]
            else
                check "$what: written (status $rc)" [ "$rc" -eq 0 ]
                check "$what: the file replaces the link" [ -f out.x -a ! -L out.x -a -s out.x ]
                check "$what: said" has link.log \
                    "* \"out.x\" was a symbolic link to \"target.x\": the file written replaces the link, and \"target.x\" is left as it was"
            fi
        done
    done

    # a link to a device is the device: written through, with or without
    # backups, and the device stays a device
    if make_devices devs; then
        for opt in "" "-nobak"; do
            rm -f ./*.log* dev.x
            ln -s devs/null dev.x
            printf '%s\nsavepdb dev.x\nrunmd nstep=2 frqtrj=1 trjfile=dev.x rstfile=r.rst\necho after\n' "$prep" > dev.inp
            timeout 120 "$prog" $nt $opt dev.inp > out.txt 2>&1
            rc=$?
            check "$name ${opt:-backups on}: a link to a device is written through (status $rc)" [ "$rc" -eq 0 ]
            check "$name ${opt:-backups on}: the link stays" [ -L dev.x ]
            check "$name ${opt:-backups on}: the device stays a device" is_device devs/null
        done
    fi

    # The outputs the program writes elsewhere when their file does not
    # open, the log (to standard output) and an analysis table (to the log),
    # named by a link with backups on: the link is refused with a "*" line,
    # not a failure, the target untouched, and the run goes on to status 0.
    rm -rf ./*.log* out.x* target.x w.trj
    printf '%s\nrunmd nstep=2 frqtrj=1 trjfile=w.trj\n' "$prep" > trj.inp
    timeout 120 "$prog" $nt -nobak trj.inp > out.txt 2>&1
    echo "an input that must survive" > target.x
    ln -s target.x out.x
    printf '%s\ntrjcalc rgy group1="resid 1" intrj=w.trj output=out.x\necho after\n' "$prep" > table.inp
    timeout 120 "$prog" $nt table.inp > out.txt 2> err.txt
    rc=$?
    check "$name, a table named by a link: the run goes on (status $rc)" [ "$rc" -eq 0 ]
    check "$name, a table named by a link: the script goes on" has table.log after
    check "$name, a table named by a link: refused with a warning" has table.log \
        "* \"out.x\" is a symbolic link to \"target.x\": with backups on it is neither moved aside nor written through"
    check "$name, a table named by a link: no ** line" bash -c "! grep -q '^\*\* ' table.log"
    check "$name, a table named by a link: the rows go to the log" has table.log '#step 2'
    check "$name, a table named by a link: the target untouched" [ "$(cat target.x)" = "an input that must survive" ]
    rm -f out.x
    ln -s target.x run.log
    printf 'echo after\n' > plain.inp
    timeout 120 "$prog" $nt plain.inp -o run.log > out.txt 2> err.txt
    rc=$?
    check "$name, the log named by a link: the run goes on (status $rc)" [ "$rc" -eq 0 ]
    check "$name, the log named by a link: the log on standard output" has out.txt after
    check "$name, the log named by a link: refused with a warning" has err.txt \
        "* \"run.log\" is a symbolic link to \"target.x\": with backups on"
    check "$name, the log named by a link: no ** line" bash -c "! grep -q '^\*\* ' err.txt out.txt"
    check "$name, the log named by a link: the target untouched" [ "$(cat target.x)" = "an input that must survive" ]
    check "$name, the log named by a link: the link stays" [ -L run.log ]
    rm -f run.log
done
finish
