#!/bin/bash
# The trajectory and the energy profile across the stages of a script, on
# the example water box (examples/: 216 TIP3P, PME, 1 fs), with and without
# file backups, on two threads and on two processes:
#   - runs of one engine that name the same files go on writing both, their
#     frames after the last ones there (the trajectory was started anew,
#     the first stage's moved aside or, under -nobak, lost, while the
#     profile went on); a CHARMM DCD trajectory likewise, read back by
#     MDAnalysis;
#   - a minimization writes files only under names given to it: between
#     runs it leaves their files alone (it replaced the 11-frame trajectory
#     by its own frame and appended its rows, "MD step" numbers, to the
#     run's profile), and one that names them, or a run that names a
#     minimization's, or a run that would append frames of another format,
#     fails before its first step and leaves every file as it was;
#   - an NPT stage that goes on with the profile of an NVT stage names the
#     terms the profile has no column for, and a new profile has them.
# Trajectories of the own format are read with an independent struct
# reader (the documented layout), profiles with termpeek.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
M=(mpirun --allow-run-as-root --oversubscribe)

# the part of a log after the echo of its last command
after_last() { sed -n '/^#Tavir> /h; /^#Tavir> /!H; ${x;p}' "$1"; }
# the first column of a profile, one line
column0() { "$TERMPEEK" 0 "$1" | sed 1d | awk '{print $1}' | tr '\n' ' ' | sed 's/ *$//'; }
# the header of a profile's first column
column0_name() { "$TERMPEEK" 0 "$1" | sed -n '1s/^# //p' | sed 's/ *$//'; }

FIRST="runmd nstep=20 nprint=20 frqtrj=5 trjfile=run.trj frqene=5 enefile=run.ene"
progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=(timeout 300 "$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi

    # the first stage alone: the files every later failure must leave
    rm -rf ./* && mkdir ref && cd ref
    { water_box; echo "$FIRST"; } > first.inp
    "${run[@]}" first.inp > out.txt 2>&1
    check "$name: the first stage alone" [ $? -eq 0 ]
    cd ..

    for bak in "" "-nobak"; do
        tag="$name ${bak:-backups}"
        # runs and minimizations in turn
        rm -rf stages && mkdir stages && cd stages
        { water_box; echo "$FIRST"
          echo "minimize nstep=10 nprint=10"
          echo "runmd nstepmore=10 nprint=10"
          echo "minimize nstep=4 nprint=4 enefile=min.ene frqene=2 trjfile=min.trj frqtrj=2"
          echo "runmd nstepmore=10 nprint=10"; } > stages.inp
        "${run[@]}" $bak stages.inp > out.txt 2>&1
        check "$tag: runs and minimizations" [ $? -eq 0 ]
        check "$tag: the runs' trajectory holds every run's frames" [ "$(own_trj_steps run.trj)" = "0 5 10 15 20 25 30 35 40" ]
        check "$tag: the runs' profile every run's rows" \
            [ "$(column0 run.ene)" = "0 0.005 0.01 0.015 0.02 0.025 0.03 0.035 0.04" ]
        check "$tag: its step column is the runs'" [ "$(column0_name run.ene)" = "MD Time (ps)" ]
        check "$tag: the minimization's own trajectory" [ "$(own_trj_steps min.trj)" = "0 2 4" ]
        check "$tag: and profile" [ "$(column0 min.ene)" = "0 2 4" ]
        check "$tag: the minimization's profile counts steps" [ "$(column0_name min.ene)" = "MD step" ]
        check "$tag: nothing was moved aside" bash -c "! ls | grep -q '_20[0-9][0-9]-'"
        check "$tag: the first stage's frames stand" \
            [ "$(frame_bytes run.trj 4)" = "$(frame_bytes ../ref/run.trj 4)" ]
        cd ..

        # refused before the first step, every file as the first stage left
        # it (without backups, where a file started anew loses most)
        [ "$bak" = "-nobak" ] || continue
        cases=(
            'minimize nstep=4 nprint=4 enefile=run.ene frqene=2|** the minimization cannot write "run.ene": it is the energy profile of the dynamics runs of this engine (name another enefile)'
            'minimize nstep=4 nprint=4 trjfile=run.trj frqtrj=2|** the minimization cannot write "run.trj": it is the trajectory of the dynamics runs of this engine (name another trjfile)'
            'runmd nstepmore=10 trjfmt=charmm|** trajectory file "run.trj" holds frames of the own format from the stage before: this stage writes CHARMM DCD; name another trjfile for it'
            'minimize nstep=4 nprint=4 enefile=m.ene frqene=2;runmd nstepmore=10 enefile=m.ene|** the run cannot write "m.ene": it is the energy profile of a minimization of this engine (name another enefile)'
        )
        for c in "${cases[@]}"; do
            IFS='|' read -r words line <<< "$c"
            rm -rf refused && mkdir refused && cd refused
            { water_box; echo "$FIRST"; echo "$words" | tr ';' '\n'; } > r.inp
            "${run[@]}" $bak r.inp > out.txt 2>&1
            check "$tag: ${words##*;}: refused" [ $? -eq 2 ]
            check "$tag: ${words##*;}: said" has r.log "$line"
            after_last r.log > last.txt
            check "$tag: ${words##*;}: before a step" bash -c "! grep -q -e '^##step=' -e '^##minstep=' last.txt"
            for f in run.trj run.ene; do
                check "$tag: ${words##*;}: $f as the first stage left it" cmp -s $f ../ref/$f
            done
            cd ..
        done
    done

    # a CHARMM DCD trajectory goes on the same way (MDAnalysis reads it)
    rm -rf dcd && mkdir dcd && cd dcd
    { water_box; echo "runmd nstep=20 nprint=20 frqtrj=5 trjfile=run.dcd trjfmt=charmm"
      echo "minimize nstep=4 nprint=4"; echo "runmd nstepmore=10"; } > dcd.inp
    "${run[@]}" -nobak dcd.inp > out.txt 2>&1
    check "$name: DCD stages" [ $? -eq 0 ]
    if "$PYTHON" -c 'import MDAnalysis' 2> /dev/null; then
        times=$("$PYTHON" -W ignore -c "
from MDAnalysis.coordinates.DCD import DCDReader
r = DCDReader('run.dcd')
print(r.n_frames, ' '.join('%g' % round(ts.time, 6) for ts in r))")
        check "$name: MDAnalysis reads both runs' frames ($times)" [ "$times" = "7 0 0.005 0.01 0.015 0.02 0.025 0.03" ]
    else
        echo "MDAnalysis is not installed: the DCD frames are not read back"
    fi
    cd ..

    # a profile begun at constant volume, continued at constant pressure
    rm -rf npt && mkdir npt && cd npt
    { water_box; echo "ensemble nvt tcoupling=langevin tref=300"
      echo "runmd nstep=5 nprint=5 frqene=1 enefile=run.ene"
      echo "savesetup nvt.mds"; echo "savestate nvt.rst"
      echo "ensemble npt tcoupling=langevin tref=300 pmass=500"
      echo "runmd nstepmore=5 nprint=5"
      echo "runmd nstepmore=5 nprint=5 enefile=npt.ene"; } > npt.inp
    "${run[@]}" npt.inp > out.txt 2>&1
    check "$name: NVT then NPT" [ $? -eq 0 ]
    left='* energy profile "run.ene" goes on with the columns an earlier stage began it with: PressureI, VirialI, Volume, Density, PistonPE, PistonKE, SurfT of this stage have none there (a new enefile has them)'
    check "$name: the NPT stage names the terms the profile has no column for" has npt.log "$left"
    check "$name: once" [ "$(grep -c 'goes on with the columns' npt.log)" -eq 1 ]
    check "$name: the continued profile has 11 rows" [ "$(column0 run.ene | wc -w)" -eq 11 ]
    check "$name: the new profile has the pressure and the volume" \
        bash -c "'$TERMPEEK' -l npt.ene | grep -q PressureI && '$TERMPEEK' -l npt.ene | grep -q Volume"
    # the same when the NVT profile is resumed under NPT on a loaded engine
    printf 'loadsetup nvt.mds\nloadstate nvt.rst\nensemble npt tcoupling=langevin tref=300 pmass=500\nrunmd nstepmore=5 nprint=5 restart\n' > resumed.inp
    "${run[@]}" resumed.inp > resumed.txt 2>&1
    check "$name: NPT resumes the NVT profile" [ $? -eq 0 ]
    check "$name: and names the terms it has no column for" has resumed.log "$left"
    check "$name: before its first step line" \
        bash -c "grep -n -e 'goes on with the columns' -e '^##step=' resumed.log | head -1 | grep -q 'goes on'"
    cd ..
done
finish
