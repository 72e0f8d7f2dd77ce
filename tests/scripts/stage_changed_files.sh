#!/bin/bash
# The stages of a script: what one does with the files of the one before,
# and what it says, on the example water box (examples/: 216 TIP3P, PME,
# 1 fs), on two threads and on two processes:
#   - an energy profile or an own-format trajectory cut by 10 bytes,
#     removed or replaced between two runs is started anew by the second
#     run (one "*" line each, the old file moved aside), never continued at
#     a place that no longer holds its last frame (a profile cut by 10
#     bytes took a row reading Potential 4.5e-41 and Temperature 0);
#   - a CHARMM DCD trajectory continued with another frame interval is
#     started anew (one "*" line, the first run's file moved aside) where
#     the run failed; the runs keep CHARMM DCD across a minimization, so a
#     later runmd trjfile=r2.trj writes DCD;
#   - an NVT run that goes on with the profile of an NPT run writes the
#     density in the Density column (it wrote 0 beside the true volume);
#   - after minimize enefile=..., the next run says where its rows go;
#   - runmd with an nstep before the engine's step is refused (status 2),
#     one at the last step run is said and runs nothing (status 0).
# Profiles are read with termpeek; trajectories with an independent reader
# of the documented layouts (struct), DCDs also with MDAnalysis when it is
# installed.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
M=(mpirun --allow-run-as-root --oversubscribe)

# the first column of a profile, one line
column0() { "$TERMPEEK" 0 "$1" | sed 1d | awk '{print $1}' | tr '\n' ' ' | sed 's/ *$//'; }
# the file moved aside from $1 (none: empty)
aside() { ls "$1"_* 2> /dev/null | head -1; }
# frames, first step and interval of a CHARMM DCD (its header's control words)
dcd_head() {
    "$PYTHON" -c "
import struct
b = open('$1', 'rb').read(92)
assert b[4:8] == b'CORD', 'not a DCD'
w = struct.unpack_from('<20i', b, 8)
print(w[0], w[1], w[2])"
}

# stage DIR INPUT LINE...: in a fresh folder DIR (left entered), the water
# box and the lines as the script INPUT, run by the program of the loop;
# the program's status
stage() {
    local dir=$1 inp=$2
    shift 2
    rm -rf "$dir" && mkdir "$dir" && cd "$dir" || return 99
    { water_box; printf '%s\n' "$@"; } > "$inp"
    "${run[@]}" "$inp" > out.txt 2>&1
}

FIRST="runmd nstep=10 nprint=10 frqene=1 enefile=a.ene frqtrj=2 trjfile=a.trj"
SECOND="runmd nstepmore=4 nprint=10 frqene=1 enefile=a.ene frqtrj=2 trjfile=a.trj"
# what happens to a file between the two runs: the shell command (FILE the
# file), and whether the old file stays beside the new one
changes=(
    "cut by 10 bytes|truncate -s -10 FILE|kept"
    "removed|rm FILE|none"
    "replaced|cp FILE FILE.x && truncate -s 100 FILE.x && mv FILE.x FILE|kept"
)
progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=(timeout 300 "$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi

    for c in "${changes[@]}"; do
        IFS='|' read -r what shell left <<< "$c"
        for f in a.ene a.trj; do
            tag="$name: $f $what"
            stage case s.inp "$FIRST" "system ${shell//FILE/$f}" "$SECOND" "echo after"
            check "$tag: the script goes on" [ $? -eq 0 ]
            check "$tag: to its end" grep -q '^after' s.log
            kind=$([ $f = a.ene ] && echo "energy profile" || echo "trajectory file")
            check "$tag: said once" \
                [ "$(grep -c "^\* $kind \"$f\" is not as the stage before left it: this stage starts it anew" s.log)" -eq 1 ]
            if [ $f = a.ene ]; then
                check "$tag: the new profile holds the second run's rows" \
                    [ "$(column0 a.ene)" = "0.011 0.012 0.013 0.014" ]
                check "$tag: every one whole" \
                    bash -c "'$TERMPEEK' -l a.ene > /dev/null && [ \$('$TERMPEEK' Temperature a.ene | sed 1d | awk '\$1 > 100' | wc -l) -eq 4 ]"
                check "$tag: the trajectory goes on" [ "$(own_trj_steps a.trj)" = "0 2 4 6 8 10 12 14" ]
            else
                check "$tag: the new trajectory holds the second run's frames" [ "$(own_trj_steps a.trj)" = "12 14" ]
                check "$tag: the profile goes on" [ "$(column0 a.ene | wc -w)" -eq 15 ]
            fi
            if [ "$left" = kept ]; then
                check "$tag: the old file is moved aside" [ -n "$(aside $f)" ]
            else
                check "$tag: nothing to move aside" [ -z "$(aside $f)" ]
            fi
            cd ..
        done
    done

    # a DCD continued with another frame interval, then a minimization and a
    # run into another file, which is DCD too: the runs' format stays
    stage dcd d.inp "runmd nstep=10 nprint=10 trjfmt=charmm trjfile=r.dcd frqtrj=5" \
        "runmd nstepmore=10 nprint=10 frqtrj=2" "minimize nstep=2 nprint=2" "runmd nstepmore=4 nprint=10 trjfile=r2.trj"
    check "$name: a DCD with another interval goes on" [ $? -eq 0 ]
    check "$name: said once" [ "$(grep -c '^\* trajectory file "r.dcd" is CHARMM DCD with a frame every 5 steps of 0.001 ps: this stage writes one every 2 steps of 0.001 ps, which its header cannot say: this stage starts it anew' d.log)" -eq 1 ]
    old=$(aside r.dcd)
    check "$name: the first run's DCD is moved aside" [ -n "$old" ]
    check "$name: it holds its 3 frames from step 0, every 5" [ "$(dcd_head "${old:-none}")" = "3 0 5" ]
    check "$name: the new DCD holds the second run's 5 frames from step 12, every 2" [ "$(dcd_head r.dcd)" = "5 12 2" ]
    check "$name: after a minimization the runs write DCD still" [ "$(dcd_head r2.trj)" = "2 22 2" ]
    if "$PYTHON" -c 'import MDAnalysis' 2> /dev/null; then
        times=$("$PYTHON" -W ignore -c "
from MDAnalysis.coordinates.DCD import DCDReader
for f in ('$old', 'r.dcd'):
    r = DCDReader(f)
    print(r.n_frames, ' '.join('%g' % round(ts.time, 6) for ts in r), end='; ')" 2> /dev/null)
        check "$name: MDAnalysis reads both ($times)" [ "$times" = "3 0 0.005 0.01; 5 0.012 0.014 0.016 0.018 0.02; " ]
    fi
    cd ..

    # NPT, then NVT going on with the NPT profile: the density is written
    stage npt p.inp "ensemble npt tcoupling=langevin tref=300 pmass=500" "runmd nstep=3 nprint=5 frqene=1 enefile=p.ene" \
        "ensemble nvt tcoupling=langevin tref=300" "runmd nstepmore=3 nprint=5 frqene=1 enefile=p.ene"
    check "$name: NPT then NVT" [ $? -eq 0 ]
    # the NVT rows (4 to 6): density = mass / (volume x 0.602214199), the
    # box's 3891.3264 amu, to the 6 digits termpeek prints
    bad=$("$TERMPEEK" Volume Density p.ene | sed 1d |
        awk '{ d = 3891.3264 / ($1 * 0.602214199); r = ($2 - d) / d
               if ($2 <= 0 || (NR > 4 && r * r > 1e-10)) print NR - 1 }' | tr '\n' ' ')
    check "$name: every row has a density, the NVT ones that of their volume (rows off: $bad)" [ -z "$bad" ]
    check "$name: 7 rows" [ "$("$TERMPEEK" Density p.ene | sed 1d | wc -l)" -eq 7 ]
    cd ..

    # where a run's rows go after a minimization with its own profile
    stage min m.inp "minimize nstep=2 nprint=2 enefile=min.ene frqene=1" "runmd nstep=2 nprint=5 frqene=0" \
        "minimize nstep=2 nprint=2 enefile=min.ene frqene=1" "runmd nstepmore=2 nprint=5 frqene=1 enefile=run.ene" \
        "runmd nstepmore=2 nprint=5"
    check "$name: minimizations and runs" [ $? -eq 0 ]
    check "$name: a run without a profile says so" has m.log \
        '* this run writes no energy profile: "min.ene" is the minimization'"'"'s (the enefile of minimize is its own); give runmd enefile= (and frqene=) for the run'"'"'s rows'
    check "$name: a run with one names it" has m.log \
        '# the rows of this run go to the energy profile "run.ene" ("min.ene" is the minimization'"'"'s: the enefile of minimize is its own)'
    check "$name: once after each minimization" [ "$(grep -c -e '^\* this run writes no energy' -e '^# the rows of this run' m.log)" -eq 2 ]
    check "$name: the minimizations' rows" [ "$(column0 min.ene)" = "0 1 2 0 1 2" ]
    check "$name: the runs' rows" [ "$(column0 run.ene)" = "0.003 0.004 0.005 0.006" ]
    cd ..

    # an nstep the engine is past: refused; the last step run: said
    for c in "nstep=10|2|** runmd nstep=10: the run stands at step 21, after its last step 10: nothing to run; give nstepmore=N for N more steps or nstep with a later last step" \
             "nstep=20|0| runmd nstep=20: the run stands at step 21, just after its last step: no step to run" \
             "nstep=21|0|##step= 21 "; do
        IFS='|' read -r words status line <<< "$c"
        stage nstep n.inp "runmd nstep=20 nprint=1" "runmd $words nprint=1 rstfile=o.rst" "echo after"
        rc=$?
        check "$name: runmd $words after step 20: status $status ($rc)" [ $rc -eq "$status" ]
        check "$name: runmd $words: said" has n.log "$line"
        if [ "$status" -eq 2 ]; then
            check "$name: runmd $words: the script stops" bash -c "! grep -q '^after' n.log"
        else
            check "$name: runmd $words: the script goes on" grep -q '^after' n.log
        fi
        if [ "$words" = nstep=21 ]; then
            check "$name: runmd $words: one step, its restart" [ -s o.rst ]
        elif [ "$words" = nstep=20 ]; then
            # no step, but the restart file named, as every run ends
            check "$name: runmd $words: its restart, for step 21" \
                bash -c "[ -s o.rst ] && grep -qF '<< Saving system state at 21 step to restart file \"o.rst\"' n.log"
        else
            check "$name: runmd $words: no restart" [ ! -e o.rst ]
        fi
        cd ..
    done
done
finish
