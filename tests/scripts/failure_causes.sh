#!/bin/bash
# Outputs that cannot be written say why.  On a full file system (a small
# tmpfs in a private mount namespace, where the machine allows one) every
# writer fails its command with a line that names the file and "No space
# left on device", on standard error and in the log.  Under a file-size
# limit (ulimit -f in a child shell) a run writing a trajectory is not
# killed: the write fails with "File too large", the run fails (status 2),
# its trajectory ends with its last whole frame and its restart file
# continues it from the step of the frame that failed.  A save into a
# read-only file system, onto a socket or under a name too long names its
# cause and leaves no folder it made, under a file-size limit too.  A run
# writing an energy profile under the limit fails as one writing a
# trajectory does: the profile ends with its last whole row and the
# restart continues from the row that failed.  So do the steering report
# (text and binary) and a trajectory written with flushtrj=off, and a run
# resumed from that restart file gives them as a run without the limit
# does.  Fixture: the water box of examples/ (8 of its waters for the
# steering report and the buffered trajectory) and a short run of it (its
# trajectory for the analysis commands).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
prep="$(water_box)"
printf '%s\nrunmd nstep=4 frqtrj=1 trjfile=w.trj rstfile=w.rst\n' "$prep" > traj.inp
timeout 120 "$TAVIR_MT" -nt 2 traj.inp > traj.txt 2>&1
[ -s w.trj ] || { fail "the trajectory for the analysis commands was not written"; finish; }
frame=$((12 * 648 + 52))   # bytes of a frame of the own format; the header has 64

# the command|its failure line (on standard error and in the log)
nospace='No space left on device'
writers=(
    "runmd nstep=3 frqtrj=1 trjfile=small/x.trj rstfile=r.rst|** failed to write trajectory file \"small/x.trj\": $nospace"
    "runmd nstep=3 frqene=1 enefile=small/x.ene rstfile=r.rst|** failed to write energy profile \"small/x.ene\": $nospace"
    "runmd nstep=3 rstfile=small/x.rst|** failed on writing file \"small/x.rst\": $nospace"
    "savestate small/x.st|** failed on saving MD state to file \"small/x.st\": $nospace"
    "savesetup small/x.mds|** failed to save MD system to file \"small/x.mds\": $nospace"
    "savepdb file=small/x.pdb|** failed on writing file \"small/x.pdb\": $nospace"
    "savecrd small/x.crd fmt=charmm|** failed on writing file \"small/x.crd\": $nospace"
    "savepsf small/x.psf fmt=charmm|** failed on writing file \"small/x.psf\": $nospace"
    "echo a line > small/x.txt|** failed on writing file small/x.txt: $nospace"
    "echo a line >> small/old.txt|** failed on writing file small/old.txt: $nospace"
    "trjout file=small/x.trj intrj=w.trj|** failed to write trajectory file \"small/x.trj\": $nospace"
    "trjcalc rgy group1=\"all\" intrj=w.trj output=small/x.txt|** failed on writing file \"small/x.txt\": $nospace"
)
if unshare -m true 2> /dev/null; then
    {
        echo 'mkdir -p small'
        echo 'mount -t tmpfs -o size=64k tmpfs small || exit 3'
        echo 'touch small/old.txt'
        echo 'dd if=/dev/zero of=small/filler bs=1k count=200 2> /dev/null'
        k=0
        for entry in "${writers[@]}"; do
            IFS='|' read -r w line <<< "$entry"
            k=$((k + 1))
            printf '%s\n%s\necho after\n' "$prep" "$w" > full$k.inp
            echo "\$1 full$k.inp -nobak > full$k.txt 2> full$k.err; echo \$? > full$k.status"
        done
        echo 'umount small'
    } > fullfs.bash
    for prog in "$TAVIR_MT -nt 2" "$TAVIR"; do
        name=$(basename "${prog%% *}")
        rm -f full*.log* full*.status
        timeout 900 unshare -m bash fullfs.bash "$prog" > fullfs.txt 2>&1
        if grep -q 'mount:' fullfs.txt; then
            echo "note: no tmpfs can be mounted here; the full file system is left out"
            break
        fi
        k=0
        for entry in "${writers[@]}"; do
            IFS='|' read -r w line <<< "$entry"
            k=$((k + 1))
            tag="$name '${w%% small*}' on a full file system"
            check "$tag: fails with 2 ($(cat full$k.status 2> /dev/null))" [ "$(cat full$k.status 2> /dev/null)" = 2 ]
            check "$tag: standard error names the cause" has full$k.err "$line"
            check "$tag: so does the log" has full$k.log "$line"
            check "$tag: the script stops" bash -c "! grep -q '^after' full$k.log"
        done
    done
else
    echo "note: no private mount namespace here; the full file system is left out"
fi

# A file-size limit under a run writing a trajectory frame, or a profile
# row, every step: the output that reaches the limit fails, and the run
# with it; since a frame is written (a row found to fit) before its step
# moves the atoms, the output ends with its last whole frame and the
# restart continues from the step that failed (no periodic restart file
# falls there for the profile).
# the profile's rows, whether its last one is whole, and its time
ene_rows() {
    "$PYTHON" - "$1" <<'EOF2'
import struct, sys
b = open(sys.argv[1], "rb").read()
n = struct.unpack_from("i", b, 12)[0]
p = 16
for i in range(n):
    p += 4 + struct.unpack_from("i", b, p)[0]
rows = (len(b) - p) // (4 * n)
last = struct.unpack_from("f", b, p + 4 * n * (rows - 1))[0] if rows else -1
print(rows, "whole" if (len(b) - p) % (4 * n) == 0 else "cut", "%.3f" % last)
EOF2
}
# what a whole output of the steps before $2 is: $1 the kind
whole_output() {
    if [ "$1" = trajectory ]; then
        [ "$(stat -c %s lim.out)" -eq $((64 + $2 * frame)) ]
    else
        [ "$(ene_rows lim.out)" = "$2 whole $(awk "BEGIN { printf \"%.3f\", ($2 - 1) * 0.001 }")" ]
    fi
}
# the output|the run|the limit (blocks)|the failure line
limits=(
    "trajectory|runmd nstep=500 nprint=10 frqtrj=1 trjfile=lim.out rstfile=lim.rst frqrst=7|200|** failed to write trajectory file \"lim.out\": File too large"
    "profile|runmd nstep=5000 nprint=1000 frqene=1 enefile=lim.out rstfile=lim.rst frqrst=1000|100|** failed to write energy profile \"lim.out\": File too large"
)
for entry in "${limits[@]}"; do
    IFS='|' read -r kind words limit line <<< "$entry"
    printf '%s\n%s\necho after\n' "$prep" "$words" > lim.inp
    for prog in "$TAVIR_MT -nt 2" "$TAVIR"; do
        name=$(basename "${prog%% *}")
        rm -f lim.out* lim.log* lim.rst* lim.err lim.txt
        (ulimit -f "$limit" && timeout 120 $prog lim.inp > lim.txt 2> lim.err)
        rc=$?
        tag="$name, a $kind under a file-size limit"
        check "$tag: the run fails with 2, not killed (status $rc)" [ $rc -eq 2 ]
        check "$tag: standard error names the cause" has lim.err "$line"
        check "$tag: the log ends whole" has lim.log '>> End at'
        check "$tag: the script stops" bash -c "! grep -q '^after' lim.log"
        said=$(grep '^<< the run failed after step ' lim.err)
        step=$(sed -n 's/.*continues it from step \([0-9]*\)$/\1/p' <<< "$said")
        check "$tag: the restart continues from the step that failed ($said)" [ -n "$step" ]
        check "$tag: the $kind ends with its last whole frame, that of the step before" whole_output "$kind" "${step:-0}"
        check "$tag: the restart file holds that step" \
            [ "$("$PYTHON" -c 'import struct; print(int(struct.unpack_from("<d", open("lim.rst", "rb").read(), 20)[0]))')" = "$step" ]
    done
done

# The steering report (text and binary) and a trajectory written with
# flushtrj=off, under a file-size limit of 4 blocks: 8 waters of the box,
# whose restart file stays below it (the log goes to a pipe) while the
# output grows by a record or a frame a step, with a restart file every
# step; on tavir_mt -nt 2 and on two processes (mpirun -np 2).  The run
# fails when the record or frame that would pass the limit is due, before
# its step moves the atoms (status 2, "File too large"): the file ends with
# whole records or frames, the last of the step before, and the restart
# file continues from the step that failed.
# Resumed from it without the limit, the run leaves the file byte for byte
# as a run without the limit wrote it.
head -n 26 "$TAVIR_SRC/examples/waterbox.pdb" > w8.pdb
echo END >> w8.pdb
steered() {
    water_box "$PWD/w8.pdb"
    cat <<'EOF2'
ensemble nve tinit=300
reactcoord type=dist name=d1 group1="resid 1" group2="resid 2"
steer reactcoord=d1 type=velocity kforce=5 vel=400 filereport=$rep fmtreport=$fmt frqreport=$frq
EOF2
}
# the records or frames of lim.out, whether they are whole, and the step of
# the last one: an independent reader of each documented layout
records() {
    "$PYTHON" - "$1" "$2" <<'EOF2'
import struct, sys
kind, b = sys.argv[1], open(sys.argv[2], "rb").read()
if kind == "text":
    lines = b.decode().split("\n")
    whole = lines[-1] == "" and all(len(l.split()) == 5 for l in lines[1:-1]) and lines[0].startswith("#")
    rows = [int(l.split()[0]) for l in lines[1:-1] if len(l.split()) == 5]
elif kind == "binary":
    head = 16 + sum(4 + len(n) for n in ("MD Step", "RC(req)", "RC(t)", "Work(kcal)", "Force(pN)"))
    whole = (len(b) - head) % 20 == 0
    rows = [int(struct.unpack_from("<f", b, p)[0]) for p in range(head, len(b) - 19, 20)]
else:
    n = struct.unpack_from("<i", b, 12)[0]
    size = 12 * n + 52
    whole = (len(b) - 64) % size == 0
    rows = [int(struct.unpack_from("<f", b, p + 12 * n + 24)[0]) for p in range(64, len(b) - size + 1, size)]
print(len(rows), "whole" if whole else "cut", rows[-1] if rows else -1)
EOF2
}
# limited TAG LIMIT ARGUMENTS...: the program of TAG (mt: tavir_mt -nt 2,
# mpi: tavir on two processes) under a file-size limit of LIMIT
# blocks, with a timeout.  Two processes get the limit each: the launcher's
# own files (and shared-memory transport, left to TCP) would pass it.
limited() {
    local tag=$1 limit=$2
    shift 2
    case $tag in
    mpi) timeout 300 mpirun --allow-run-as-root --oversubscribe --mca btl self,tcp -np 2 \
             bash -c 'ulimit -f "$0" && exec "$@"' "$limit" "$TAVIR" "$@" ;;
    mt) (ulimit -f "$limit" && exec timeout 300 "$TAVIR_MT" -nt 2 "$@") ;;
    esac
}
# the output (the kind records() reads) | fmtreport | frqreport | run words | limit (blocks) | steps
cut_outputs=(
    "text|text|1|nprint=1000 frqrst=1 rstfile=lim.rst|4|150"
    "binary|binary|1|nprint=1000 frqrst=1 rstfile=lim.rst|4|300"
    "trajectory|text|0|nprint=1000 frqrst=1 rstfile=lim.rst frqtrj=1 trjfile=lim.out flushtrj=off|4|40"
)
cut_progs=(mt)
command -v mpirun > /dev/null && cut_progs+=(mpi)
for entry in "${cut_outputs[@]}"; do
    IFS='|' read -r kind fmt frq words limit nstep <<< "$entry"
    vars="rep=lim.out fmt=$fmt frq=$frq"
    { steered; echo "runmd nstep=$nstep $words"; } > cut.inp
    { steered; echo "loadstate lim.rst"; echo "runmd restart nstep=$nstep $words"; } > resume.inp
    for prog in "${cut_progs[@]}"; do
        tag="$prog, a $kind output under a file-size limit"
        rm -f lim.out* lim.rst* cut.log* resume.log*
        limited $prog unlimited cut.inp $vars > cut.txt 2>&1
        check "$tag: the run without a limit (status $?)" [ -s lim.out ]
        mv lim.out straight.out
        rm -f lim.rst*
        # the log (which grows with every restart file) goes to a pipe
        limited $prog "$limit" cut.inp -o /dev/stdout $vars 2> cut.err | cat > cut.txt
        rc=${PIPESTATUS[0]}
        check "$tag: the run fails with 2, not killed (status $rc)" [ $rc -eq 2 ]
        check "$tag: standard error names the cause" grep -q '^\*\* failed to write .*"lim.out": File too large' cut.err
        said=$(grep '^<< the run failed after step ' cut.err)
        step=$(sed -n 's/.*continues it from step \([0-9]*\)$/\1/p' <<< "$said")
        check "$tag: the restart continues from the step that failed ($said)" [ -n "$step" ]
        got=$(records "$kind" lim.out)
        check "$tag: the file ends whole with the record of the step before ($got)" [ "${got#* }" = "whole $((${step:-0} - 1))" ]
        check "$tag: the restart file holds that step" \
            [ "$("$PYTHON" -c 'import struct; print(int(struct.unpack_from("<d", open("lim.rst", "rb").read(), 20)[0]))')" = "$step" ]
        limited $prog unlimited resume.inp $vars > resume.txt 2>&1
        rc=$?
        check "$tag: resumed without the limit (status $rc)" [ $rc -eq 0 ]
        check "$tag: the resumed file is the one of the run without a limit" cmp lim.out straight.out
    done
done

# A save whose file cannot be made, or not written whole, names the cause
# and leaves nothing it made: a read-only file system, a socket, a name too
# long for the file system (after its folders were made), a file-size limit
# (the folders were made, the file was opened).
long=$("$PYTHON" -c 'print("x" * 300)')
"$PYTHON" -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")'
# the path|the cause on standard error|what must not be left|file-size limit (blocks)
saves=(
    "sock|** \"sock\" is a socket: no file can be written there||"
    "n1/n2/$long.pdb|: File name too long|n1|"
    "n1/n2/x.pdb|** failed on writing file \"n1/n2/x.pdb\": File too large|n1|20"
)
for entry in "${saves[@]}"; do
    IFS='|' read -r path cause left limit <<< "$entry"
    tag="savepdb file=${path:0:20}${limit:+ under ulimit -f $limit}"
    printf '%s\nsavepdb file=%s\necho after\n' "$prep" "$path" > save.inp
    rm -rf n1
    (ulimit -f "${limit:-unlimited}" && timeout 120 "$TAVIR_MT" -nt 1 save.inp > save.txt 2> save.err)
    rc=$?
    check "$tag: fails with 2 (status $rc)" [ $rc -eq 2 ]
    check "$tag: names the cause" has save.err "$cause"
    [ -n "$left" ] && check "$tag: leaves no folder it made" [ ! -e "$left" ]
done
check "the socket stays a socket" [ -S sock ]
if unshare -m true 2> /dev/null; then
    printf '%s\nsavepdb file=ro/d/a/b/x.pdb\necho after\n' "$prep" > ro.inp
    cat > ro.bash <<'EOF'
mkdir -p ro && mount -t tmpfs -o size=64k tmpfs ro && mkdir ro/d && mount -o remount,ro ro || exit 3
timeout 120 $1 ro.inp > ro.txt 2> ro.err
echo "status $?"
ls -A ro/d > ro.listing
umount ro
EOF
    timeout 300 unshare -m bash ro.bash "$TAVIR_MT -nt 1" > rofs.txt 2>&1
    if grep -q 'mount:' rofs.txt; then
        echo "note: no tmpfs can be mounted here; the read-only file system is left out"
    else
        check "savepdb into a read-only file system: fails with 2" has rofs.txt "status 2"
        check "savepdb into a read-only file system: names the cause" \
            has ro.err '* Failed to open file "ro/d/a/b/x.pdb" for writing: Read-only file system'
        check "savepdb into a read-only file system: nothing made" [ ! -s ro.listing ]
    fi
fi

# A run's energy profile on a read-only file system: both its lines name
# the cause.  A run whose restart file can no longer be written (a full
# file system: the first restart of the water box fits, the second does
# not beside it; or not even the first) says which file and step it
# continues from: the restart the run wrote last, or none.  On tavir_mt
# with two threads, tavir on one process and on two (mpirun).
if unshare -m true 2> /dev/null; then
    printf '%s\nrunmd nstep=3 nprint=1 frqene=1 enefile=ro/x.ene\necho after\n' "$prep" > roene.inp
    printf '%s\nrunmd nstep=20 nprint=5 frqrst=5 rstfile=small/x.rst\necho after\n' "$prep" > rstfull.inp
    cat > outs.bash <<'EOF'
mkdir -p ro small && mount -t tmpfs -o size=64k tmpfs ro && mount -o remount,ro ro || exit 3
timeout 120 $1 roene.inp -nobak > roene.txt 2> roene.err
echo "roene status $?"
umount ro
for fill in 4 30; do
    mount -t tmpfs -o size=64k tmpfs small || exit 3
    dd if=/dev/zero of=small/filler bs=1k count=$fill 2> /dev/null
    timeout 120 $1 rstfull.inp -nobak > rstfull$fill.txt 2> rstfull$fill.err
    echo "rstfull$fill status $?"
    [ -f small/x.rst ] && "$2" -c 'import struct; print(int(struct.unpack_from("<d", open("small/x.rst", "rb").read(), 20)[0]))' > rstfull$fill.step
    umount small
done
EOF
    outprogs=("$TAVIR_MT -nt 2" "$TAVIR")
    command -v mpirun > /dev/null &&
        outprogs+=("mpirun --allow-run-as-root --oversubscribe --mca btl self,tcp -np 2 $TAVIR")
    for prog in "${outprogs[@]}"; do
        name=$(basename "${prog%% *}")
        rm -f roene.log* rstfull.log* rstfull*.step
        timeout 600 unshare -m bash outs.bash "$prog" "$PYTHON" > outs.txt 2>&1
        if grep -q 'mount:' outs.txt; then
            echo "note: no tmpfs can be mounted here; the profile and restart causes are left out"
            break
        fi
        check "$name, a profile on a read-only file system: fails with 2" has outs.txt "roene status 2"
        check "$name, a profile on a read-only file system: its open line names the cause" has roene.log \
            '* failed to open energy profile "ro/x.ene" for writing: Read-only file system'
        check "$name, a profile on a read-only file system: so does its step line" has roene.log \
            '** failed to write energy profile at step 0: Read-only file system'
        check "$name, the second restart on a full file system: fails with 2" has outs.txt "rstfull4 status 2"
        check "$name, the second restart on a full file system: the file of step 6 stays" \
            [ "$(cat rstfull4.step 2> /dev/null)" = 6 ]
        check "$name, the second restart on a full file system: says the run continues from it" has rstfull4.err \
            '<< the restart file "small/x.rst" as this run last wrote it continues the run from step 6'
        check "$name, the first restart on a full file system: fails with 2" has outs.txt "rstfull30 status 2"
        check "$name, the first restart on a full file system: says that none continues the run" has rstfull30.err \
            '* no restart file of this run was written: "small/x.rst" does not continue it'
    done
fi
finish

