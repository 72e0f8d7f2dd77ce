#!/bin/bash
# A run that starts a new trajectory file every frqnewtrj steps, resumed from
# a restart file, goes on in the files it wrote: the frames after the resume
# point go into the file that holds the frames before it (named after the
# step it began at, not after the resumed run's first step), a frame at a
# multiple of frqnewtrj begins its file as in the run that was not
# interrupted, and a file begun by a run that started at a step of its own
# (a second runmd of a script) is continued from its header.  Every file
# then holds the bytes of the uninterrupted run's file of that name.  By
# runmd ... restart and by the command line (-restart x.mds x.rst), on
# tavir_mt with two threads and on tavir with two processes; a resume whose
# file lacks the frame before it still fails before its first step.
# Fixture: the example water box of examples/ (216 TIP3P, PME, 1 fs).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
both_programs

words="nprint=20 frqtrj=5 frqnewtrj=20 trjfile=run.trj"
names="run_0000000000.trj run_0000000020.trj run_0000000040.trj run_0000000060.trj"
chained="run_0000000000.trj run_0000000020.trj run_0000000031.trj run_0000000040.trj run_0000000060.trj"

# same FOLDER REFERENCE NAMES...: each named file is the reference's bytes
same() {
    local d=$1 r=$2 f
    shift 2
    for f in "$@"; do cmp -s "$d/$f" "$r/$f" || return 1; done
}

for p in "${progs[@]}"; do
    tag=${p%%:*}
    cmd=${p#*:}
    rm -rf ./*
    { water_box; echo "runmd nstep=60 $words"; } > straight.inp
    { water_box; echo "runmd nstep=30 $words"; echo "runmd nstep=60 $words"; } > chained.inp
    mkdir straight chained
    (cd straight && $cmd ../straight.inp > out.txt 2>&1)
    check "$tag: straight run" [ $? -eq 0 ]
    check "$tag: its files" bash -c "cd straight && ls $names > /dev/null"
    (cd chained && $cmd ../chained.inp > out.txt 2>&1)
    check "$tag: two runs in one script" [ $? -eq 0 ]
    check "$tag: the second names its first file after its own first step" \
        bash -c "cd chained && ls $chained > /dev/null"

    # the first half, to step N, with its restart and setup files
    half() {  # FOLDER N
        mkdir "$1"
        { water_box; echo "runmd nstep=$2 $words rstfile=a.rst"; echo "savesetup x.mds"; } > "$1/half.inp"
        (cd "$1" && $cmd half.inp > out.txt 2>&1)
    }
    resume_script() {  # the rest by a script
        { water_box; echo "loadstate a.rst"; echo "runmd restart nstep=60 $words"; } > rest.inp
        $cmd rest.inp > rest.txt 2>&1
    }

    # resumed at step 21 in run_0000000020.trj
    half at21 20
    (cd at21 && resume_script)
    check "$tag: resumed at step 21" [ $? -eq 0 ]
    check "$tag: resumed at step 21: the file begun at step 20 continued" has at21/rest.log \
        '# successfully located trajectory file continuing point at step 25 in file "run_0000000020.trj"'
    check "$tag: resumed at step 21: the files of the straight run" same at21 straight $names

    # resumed at step 40, which begins a file
    half at40 39
    (cd at40 && resume_script)
    check "$tag: resumed at step 40" [ $? -eq 0 ]
    check "$tag: resumed at step 40: the files of the straight run" same at40 straight $names

    # the restart road, at step 31
    half road 30
    (cd road && $cmd -restart x.mds a.rst -nstep 60 -o road.log > road.txt 2>&1)
    check "$tag: the restart road from step 31" [ $? -eq 0 ]
    check "$tag: the restart road: the files of the straight run" same road straight $names

    # an interrupted second run of a script had begun run_0000000031.trj:
    # resumed from the first run's last restart, it is written again from
    # its header
    half again 30
    cp chained/run_0000000031.trj chained/run_0000000040.trj again/
    (cd again && resume_script)
    check "$tag: resumed at step 31 with the second run's file" [ $? -eq 0 ]
    check "$tag: resumed at step 31: the files of the two runs" same again chained $chained

    # the file holding the frame before the resume point is gone: refused
    # before the first step, naming the file it looked in, nothing changed
    half gone 20
    rm gone/run_0000000020.trj
    before=$(cd gone && md5sum run_*.trj)
    (cd gone && resume_script)
    check "$tag: without the file of step 20: refused (status 2)" [ $? -eq 2 ]
    check "$tag: without the file of step 20: said" has gone/rest.log \
        '** trajectory file "run_0000000000.trj" holds no frame of step 20: it cannot be continued'
    check "$tag: without the file of step 20: nothing changed" [ "$(cd gone && md5sum run_*.trj)" = "$before" ]
done
finish
