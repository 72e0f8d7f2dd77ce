#!/bin/bash
# One process of a 4-process run that fails ends the whole job at once:
# a process whose file is missing or cut (also process 0), one whose script
# runs one more command, one whose script cannot be read, one whose state
# file on the restart road is cut, and SIGTERM during dynamics to one
# process and to every process (every process stops at the same step, the
# restart is written, the signal is told once), and SIGTERM to every
# process while no dynamics runs (the job's stop lines once).  Different processes run
# different scripts by mpirun's program:program form.  The job must end within the time-out, with a
# status that is not 0 and a line naming the process and its cause.
# Fixture: the example water box of examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
M=(mpirun --allow-run-as-root --oversubscribe)
EX="$TAVIR_SRC/examples"

# the system as PSF and PDB files, the setup and a state file
{
    water_box
    printf 'savepsf water.psf\nsavepdb water.pdb\nensemble nvt tcoupling=langevin tref=300 tinit=300\n'
    printf 'savesetup water.mds\nrunmd nstep=4 rstfile=water.rst\n'
} > prep.inp
"$TAVIR_MT" -nt 1 prep.inp > /dev/null 2>&1
check "the fixture files" [ -s water.psf -a -s water.pdb -a -s water.mds -a -s water.rst ]
head -c 20000 water.psf > cut.psf
head -c 2000 water.rst > cut.rst

run_inp() {  # $1: the PSF file; further lines follow the run
    cat <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadpsf $1
loadpdb water.pdb
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
build core integrator=leapfrog timestep=0.001 randseed=2026
ensemble nvt tcoupling=langevin tref=300 tinit=300
runmd nstep=20 nprint=10 rstfile=run.rst
EOF
}
run_inp water.psf > good.inp
run_inp missing.psf > miss.inp
run_inp cut.psf > cut.inp
{ run_inp water.psf; echo "echo one more"; } > extra.inp

T="$TAVIR"
# case: programs, status, the line of the log (log of process 0)
cases=(
    "-np 3 $T good.inp : -np 1 $T miss.inp|2|good.log|** process 3 of 4 failed on line 3 of miss.inp (\"loadpsf missing.psf\"): ** no file \"missing.psf\" found"
    "-np 1 $T miss.inp : -np 3 $T good.inp|2|miss.log|** failed on line 3 in file miss.inp"
    "-np 2 $T good.inp : -np 1 $T cut.inp : -np 1 $T good.inp|2|good.log|** process 2 of 4 failed on line 3 of cut.inp (\"loadpsf cut.psf\")"
    "-np 3 $T good.inp : -np 1 $T extra.inp|2|good.log|** the processes ran apart: process 3 is at line 10 of extra.inp (\"echo one more\"), process 0 at the end of good.inp"
    "-np 1 $T good.inp : -np 1 $T nosuch.inp : -np 2 $T good.inp|1|out.txt|** process 1 of 4 failed: ** input file nosuch.inp does not exist"
    "-np 3 $T water.mds water.rst -nstepmore 5 : -np 1 $T water.mds cut.rst -nstepmore 5|2|water.log|** process 3 of 4 failed"
)
for c in "${cases[@]}"; do
    IFS='|' read -r progs status log line <<< "$c"
    rm -f ./*.log* run.rst*
    timeout 120 "${M[@]}" $progs > out.txt 2> err.txt
    rc=$?
    check "$progs: ends with $status" [ "$rc" -eq "$status" ]
    check "$progs: names the process and the cause" has "$log" "$line"
done

# SIGTERM during a long run, to process 2 alone and to every process at
# once (as a batch system or a terminal's process group sends it): all stop
# at one step, the restart of that step is written, and the job tells the
# signal once, not once per process
{ run_inp water.psf | sed 's/^runmd .*/runmd nstep=1000000 nprint=1000 rstfile=run.rst/'; } > long.inp
for who in one every; do
    rm -f ./*.log* run.rst*
    timeout 120 "${M[@]}" -np 4 "$T" long.inp > out.txt 2> err.txt &
    job=$!
    wait_for long.log '##step= 0 ' 30
    pids=($(own_pids "^$T long.inp"))
    check "SIGTERM to $who: four processes run" [ "${#pids[@]}" -eq 4 ]
    if [ "$who" = one ]; then kill -TERM "${pids[2]}"; else kill -TERM "${pids[@]}"; fi
    wait "$job"
    rc=$?
    check "SIGTERM to $who: the job ends with 2" [ "$rc" -eq 2 ]
    check "SIGTERM to $who: one signal" [ "$(grep -c 'sigterm signal received' err.txt)" -eq 1 ]
    check "SIGTERM to $who: the run's end told once" \
        [ "$(grep -c '^<< TaVir: a run was going when the signal came' err.txt)" -eq 1 ]
    # the stop lines of the shut-down are the job's, said once for it
    check "SIGTERM to $who: the stop told once" [ "$(grep -c '^TaVir received stop signal' err.txt)" -eq 1 ]
    check "SIGTERM to $who: stopped properly, said once" [ "$(grep -c '^TaViR terminated properly' err.txt)" -eq 1 ]
    check "SIGTERM to $who: the restart is written" has long.log '<< Saving system state at '
    check "SIGTERM to $who: the stop said once, with its restart" \
        [ "$(grep -c '^<< the run stopped on a signal after step [0-9]*; its restart file "run.rst" continues it' err.txt)" -eq 1 ]
    check "SIGTERM to $who: the log says it" grep -q '^<< the run stopped on a signal after step' long.log
    check "SIGTERM to $who: no claim of an improper end" bash -c '! grep -q "not terminated properly" err.txt'
    check "SIGTERM to $who: restart file" [ -s run.rst ]
done

# SIGTERM to every process while the script runs no dynamics (a loop of
# pauses): the job cleans up and ends with 1, and the lines of the stop
# are the job's, said once
printf 'i=0\nwhile ($i < 600) {\n  sleep 0.1\n  i++\n}\necho loop ended\n' > loop.inp
rm -f loop.log*
timeout 120 "${M[@]}" -np 4 "$T" loop.inp > out.txt 2> err.txt &
job=$!
wait_for loop.log "#Tavir> sleep 0.1" 30
pids=($(own_pids "^$T loop.inp"))
check "SIGTERM in a loop: four processes run" [ "${#pids[@]}" -eq 4 ]
kill -TERM "${pids[@]}"
wait "$job"
rc=$?
check "SIGTERM in a loop: the job ends with 1 (status $rc)" [ "$rc" -eq 1 ]
check "SIGTERM in a loop: the loop stopped" bash -c '! grep -q "^loop ended" loop.log'
for line in "<< *TaVir: sigterm signal received" "<< TaVir: I'm cleaning up ..." "TaVir received stop signal." \
    "TaViR terminated properly."; do
    check "SIGTERM in a loop: '$line' once" [ "$(grep -cF -- "$line" err.txt)" -eq 1 ]
done
finish
