#!/bin/bash
# Per-host shared memory leaves no segment behind: not after a 4-rank run of
# tavir with -shm, not after the 4-rank shared-memory unit tests, and not
# when every rank of a job is killed while the segment is attached (it is
# marked for removal as soon as all ranks of the host have attached it).
source "$TAVIR_SRC/tests/scripts/data/common.bash"

command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
command -v ipcs > /dev/null || { echo "SKIP: ipcs is not installed"; exit 77; }
MPIRUN=(mpirun --allow-run-as-root --oversubscribe -np 4)
UNIT="$(dirname "$TAVIR")/tests/test_base_mpi"

# shared-memory ids that exist now, one a line
segments() { ipcs -m | awk '$2 ~ /^[0-9]+$/ { print $2 }' | sort; }
# segments that are new since the list in file $1 and not marked for removal
# (a segment of another job that is still running is marked "dest")
leaked() {
    comm -13 "$1" <(segments) | while read -r id; do
        ipcs -m | awk -v id="$id" '$2 == id && $0 !~ /dest/' | grep -q . && echo "$id"
    done
}

segments > before.txt
printf 'echo shared memory run\nx=0\nwhile ($x < 3) {\n  x++\n}\necho x=$x\n' > shm.inp
timeout 120 "${MPIRUN[@]}" "$TAVIR" -shm shm.inp < /dev/null > out.txt 2> err.txt
check "4-rank run with -shm ends with 0" [ $? -eq 0 ]
check "the script ran to its end" has shm.log "x=3"
check "no segment left by tavir" [ -z "$(leaked before.txt)" ]

if [ -x "$UNIT" ]; then
    segments > before.txt
    timeout 120 "${MPIRUN[@]}" "$UNIT" --gtest_filter='SharedMemory.*' > out.txt 2>&1
    check "shared-memory unit tests pass on 4 ranks" [ $? -eq 0 ]
    check "no segment left by the unit tests" [ -z "$(leaked before.txt)" ]

    # every rank kills itself while attached; the ids of the segments are
    # written first
    rm -f ids.txt
    TAVIR_SHM_ID_FILE="$PWD/ids.txt" timeout 120 "${MPIRUN[@]}" -x TAVIR_SHM_ID_FILE "$UNIT" \
        --gtest_filter='SharedMemory.DISABLED_KilledWhileAttached' --gtest_also_run_disabled_tests \
        > out.txt 2>&1
    check "the killed job wrote its segment ids" [ -s ids.txt ]
    gone=1
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        gone=1
        while read -r id; do
            segments | grep -qx "$id" && gone=0
        done < ids.txt
        [ "$gone" -eq 1 ] && break
        sleep 0.5
    done
    check "the segments of the killed job are gone" [ "$gone" -eq 1 ]
else
    echo "note: $UNIT not built; the unit-test runs are left out"
fi
finish
