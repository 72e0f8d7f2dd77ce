#!/bin/bash
# The stages of a script: what one does with the files of the one before,
# and what it says, on the example water box (examples/: 216 TIP3P, PME,
# 1 fs), on two threads and on two processes:
#   - runmd with an nstep before the engine's step is refused (status 2),
#     one at the last step run is said and runs nothing (status 0).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
M=(mpirun --allow-run-as-root --oversubscribe)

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

progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=(timeout 300 "$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi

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
        else
            check "$name: runmd $words: no restart" [ ! -e o.rst ]
        fi
        cd ..
    done
done
finish
