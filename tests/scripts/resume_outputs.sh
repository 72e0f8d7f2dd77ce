#!/bin/bash
# Resumed runs and their outputs.  A run at step 20,000,000 (2 fs: past the
# steps whose times and steps a float32 column still tells apart) writes an
# energy profile, its own trajectory and a steered coordinate's binary
# report; resumed from its middle restart file it continues every one of
# them into files equal byte for byte to the straight run's.  A resume that
# cannot continue one of its files (a trajectory without the frame, a
# steering report missing, cut or damaged, a marker in lower case, a text
# report with a line longer than a text line may be) fails before its
# first step and leaves every file as it was; a steering report that
# cannot be written (a full device) fails the run before its first step
# too; a CHARMM DCD trajectory is refused with the way on, which runs.
# Fixture: the
# example water box of examples/, its state file moved to step 20,000,000
# by rewriting the step field.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
R=("$TAVIR_MT" -nt 2)

setup() {  # $1: the report format (binary)
    water_box "" 0.002
    cat <<EOF
ensemble nve tinit=300
reactcoord type=dist name=d1 group1="resid 1" group2="resid 20"
steer reactcoord=d1 type=velocity kforce=5 vel=10 filereport=\$rep fmtreport=${1:-binary} frqreport=10
EOF
}
{ setup; echo "runmd nstep=0 rstfile=zero.rst"; } > zero.inp
"${R[@]}" zero.inp rep=zero.bin > /dev/null 2>&1
"$PYTHON" - <<'EOF'
import struct
b = bytearray(open("zero.rst", "rb").read())
struct.pack_into("<d", b, 20, 20000000.0)
open("big.rst", "wb").write(b)
EOF
run_words="nprint=100 frqene=10 enefile=run.ene frqtrj=50 trjfile=run.trj frqrst=100 rstfile=run.rst"
{ setup; echo "loadstate big.rst"; echo "runmd nstepmore=200 $run_words"; } > straight.inp
{ setup; echo "loadstate mid.rst"; echo "runmd restart nstep=20000199 $run_words"; } > resume.inp

"${R[@]}" straight.inp rep=run.bin > /dev/null 2>&1
check "straight run from step 20000000" [ $? -eq 0 ]
mkdir straight
cp run.ene run.trj run.bin straight/
cp run.rst.prev mid.rst
check "the middle restart holds step 20000101" [ "$("$PYTHON" -c 'import struct; print(struct.unpack_from("<d", open("mid.rst", "rb").read(), 20)[0])')" = 20000101.0 ]
"${R[@]}" resume.inp rep=run.bin > /dev/null 2>&1
check "resumed run" [ $? -eq 0 ]
for f in run.ene run.trj run.bin; do
    check "$f continued as the straight run wrote it" cmp "$f" "straight/$f"
done

# A resume that cannot continue a file fails before any step and changes none.
sums() { md5sum run.ene run.trj run.bin 2> /dev/null; }
restore() { cp straight/run.ene straight/run.trj straight/run.bin .; }
frame=$((12 * 648 + 52))
damages=(
    "trajectory without the frame of step 20000100|head -c $((64 + 2 * frame)) straight/run.trj > run.trj|trajectory file \"run.trj\" holds no frame of step 20000100"
    "steering report missing|rm run.bin|steering report \"run.bin\" holds no record of step 20000100"
    "steering report cut|head -c 200 straight/run.bin > run.bin|steering report \"run.bin\" holds no record of step 20000100"
    "steering report damaged|printf 'XAVIRENE' > marker; dd if=marker of=run.bin conv=notrunc status=none|steering report \"run.bin\" holds no record of step 20000100"
    "energy profile cut|head -c 300 straight/run.ene > run.ene|energy profile \"run.ene\" holds no frame of step 20000100"
    "energy profile marker in lower case|printf 'tavirene' > marker; dd if=marker of=run.ene conv=notrunc status=none|\"run.ene\" is not an energy profile"
    "steering report marker in lower case|printf 'tavirene' > marker; dd if=marker of=run.bin conv=notrunc status=none|steering report \"run.bin\" holds no record of step 20000100"
)
for d in "${damages[@]}"; do
    IFS='|' read -r what damage line <<< "$d"
    restore
    eval "$damage"
    before=$(sums)
    "${R[@]}" resume.inp rep=run.bin > out.txt 2>&1
    check "$what: the resume fails with 2" [ $? -eq 2 ]
    check "$what: names the file" has resume.log "** $line"
    check "$what: before its first step" bash -c "! grep -q '##step=' resume.log"
    check "$what: every file as it was" [ "$(sums)" = "$before" ]
done
# what a resume refuses as no profile, termpeek refuses too (one rule)
restore
printf 'tavirene' > marker
dd if=marker of=run.ene conv=notrunc status=none
"$TERMPEEK" -l run.ene > out.txt 2>&1
check "a marker in lower case: termpeek refuses the profile too" [ $? -ne 0 ]

# the text report too: continued as the straight run wrote it; cut before
# the record of the resume point, refused with every file as it was
{ setup text; echo "loadstate big.rst"; echo "runmd nstepmore=200 $run_words"; } > straight.inp
{ setup text; echo "loadstate mid.rst"; echo "runmd restart nstep=20000199 $run_words"; } > resume.inp
"${R[@]}" straight.inp rep=run.txt > /dev/null 2>&1
cp run.txt straight/
cp run.rst.prev mid.rst
"${R[@]}" resume.inp rep=run.txt > /dev/null 2>&1
check "text report: resumed run" [ $? -eq 0 ]
check "text report continued as the straight run wrote it" cmp run.txt straight/run.txt
head -n 8 straight/run.txt > run.txt
before=$(md5sum run.ene run.trj run.txt)
"${R[@]}" resume.inp rep=run.txt > out.txt 2>&1
check "text report cut: the resume fails with 2" [ $? -eq 2 ]
check "text report cut: names the file" has resume.log '** steering report "run.txt" holds no record of step 20000100'
check "text report cut: every file as it was" [ "$(md5sum run.ene run.trj run.txt)" = "$before" ]
# a line of a million characters before the record: refused at once, not
# read through at a cost that grows with its square
{ head -n 1 straight/run.txt; "$PYTHON" -c 'print("7" * 1000000)'; tail -n +2 straight/run.txt; } > run.txt
before=$(md5sum run.ene run.trj run.txt)
SECONDS=0
timeout 120 "${R[@]}" resume.inp rep=run.txt > out.txt 2>&1
rc=$?
check "text report with a long line: the resume fails with 2 (status $rc)" [ $rc -eq 2 ]
check "text report with a long line: within seconds ($SECONDS s)" [ $SECONDS -lt 20 ]
check "text report with a long line: names the line" \
    has resume.log '** line 2 of steering report "run.txt" is longer than 200000 characters: the file cannot be continued'
check "text report with a long line: every file as it was" [ "$(md5sum run.ene run.trj run.txt)" = "$before" ]

# a report that cannot be written fails the run before its first step (a
# full device made in the scratch folder), in both formats
mkdir devs
if mknod devs/full c 1 7 2> /dev/null; then
    for fmt in binary text; do
        { setup $fmt; echo "runmd nstep=20 nprint=7"; echo "echo after the run"; } > full.inp
        "${R[@]}" full.inp rep=devs/full -nobak > out.txt 2>&1
        check "$fmt report on a full device: fails with 2" [ $? -eq 2 ]
        check "$fmt report on a full device: said" has full.log '* failed to write the header of steering report file "devs/full"'
        check "$fmt report on a full device: before its first step" bash -c "! grep -q '##step=' full.log"
        check "$fmt report on a full device: not closed properly" bash -c "! grep -q 'closed properly' full.log"
        check "$fmt report on a full device: the device stays" [ -c devs/full ]
    done
else
    echo "note: mknod not permitted, the full-device case is left out"
fi

# A step that fails after its forces (its profile frame cannot be written)
# adds no steering record: the report holds the records of the steps that
# completed, as the profile does.  A run whose first step fails so, from a
# script (the profile a full device) and on the restart road (the profile
# a FIFO that no process reads), with a record due at every step.
pull() {
    water_box "" 0.002
    cat <<EOF
ensemble nve tinit=300
reactcoord type=dist name=d1 group1="resid 1" group2="resid 20"
steer reactcoord=d1 type=velocity kforce=5 vel=10 filereport=rows.txt fmtreport=text frqreport=1
EOF
}
if [ -c devs/full ]; then
    { pull; echo "runmd nstep=20 nprint=7 frqene=1 enefile=devs/full"; } > rows.inp
    rm -f rows.txt
    "${R[@]}" rows.inp -nobak > out.txt 2>&1
    check "a first step whose profile fails: the run fails with 2" [ $? -eq 2 ]
    check "a first step whose profile fails: no steering record" [ "$(grep -vc '^#' rows.txt)" -eq 0 ]
fi
{ pull; echo "runmd nstep=10 nprint=5 frqene=1 enefile=prof.ene rstfile=h.rst"; echo "savesetup h.mds"; } > half.inp
rm -f rows.txt prof.ene
"${R[@]}" half.inp -nobak > out.txt 2>&1
check "the steered run to continue" [ $? -eq 0 ]
check "the steered run wrote a record of each of its steps" [ "$(grep -vc '^#' rows.txt)" -eq 11 ]
rm -f prof.ene && mkfifo prof.ene
"${R[@]}" h.mds h.rst -nstepmore 10 -o road.log -nobak > out.txt 2>&1
check "the road's first step fails (no process reads its profile): status 2" [ $? -eq 2 ]
check "the road's first step fails: said" has road.log '** no process reads the FIFO "prof.ene"'
check "the road's first step fails: no steering record" [ "$(grep -vc '^#' rows.txt)" -eq 0 ]
rm -f prof.ene

# Only the own format is continued in place: a run whose trajectory is
# CHARMM DCD, resumed by the road with -restart or by runmd ... restart,
# stops before its first step with the refusal and the way on, every file
# as it was; the way on (the road without -restart) runs from the state,
# the old files moved aside.
rm -f ./*.log*
{ water_box "" 0.001; echo "ensemble nve tinit=300"; echo "runmd nstep=20 nprint=10 frqtrj=5 trjfile=d.dcd trjfmt=charmm frqene=5 enefile=d.ene rstfile=d.rst"; echo "savesetup d.mds"; } > dcd.inp
"${R[@]}" dcd.inp > out.txt 2>&1
check "DCD run" [ $? -eq 0 ]
check "DCD run writes DCD" [ "$(head -c 8 d.dcd | tail -c 4)" = "CORD" ]
before=$(md5sum d.dcd d.ene)
cp d.dcd d.dcd.orig
refusal='** trajectory file "d.dcd" is CHARMM DCD (trjfmt=charmm): only trajectories of the own format are continued in place (-restart, runmd ... restart)'
way='** to go on, run without -restart (in a script: runmd without restart): the trajectory, energy profile and reports are then written anew, the old files moved aside first unless file backups are off (-nobak)'
"${R[@]}" -restart d.mds d.rst -nstepmore 10 -o road.log > out.txt 2>&1
check "DCD road with -restart: fails with 2" [ $? -eq 2 ]
printf 'loadsetup d.mds\nloadstate d.rst\nrunmd nstepmore=10 restart\n' > more.inp
"${R[@]}" more.inp > out.txt 2>&1
check "DCD runmd restart: fails with 2" [ $? -eq 2 ]
for log in road.log more.log; do
    check "$log: the refusal" has $log "$refusal"
    check "$log: the way on" has $log "$way"
    check "$log: before the first step" bash -c "! grep -q '##step=' $log"
done
check "DCD resumes refused: every file as it was" [ "$(md5sum d.dcd d.ene)" = "$before" ]
"${R[@]}" d.mds d.rst -nstepmore 10 -o on.log > out.txt 2>&1
check "the way on runs" [ $? -eq 0 ]
check "the way on runs from the state" has on.log 'from step 21 to step 30'
check "the way on writes a new DCD" [ "$(head -c 8 d.dcd | tail -c 4)" = "CORD" ]
aside=$(ls d.dcd_* 2> /dev/null | head -1)
check "the way on keeps the old trajectory aside" [ -n "$aside" ]
[ -n "$aside" ] && check "the trajectory aside is the old one" cmp "$aside" d.dcd.orig
finish
