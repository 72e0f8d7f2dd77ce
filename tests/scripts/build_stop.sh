#!/bin/bash
# A long build unknowncrd hears a stop signal between its passes and within
# a pass: the 15,267 hydrogens of the DHFR box (shared/data/dhfr_jac_charmm22)
# written without coordinates take far longer to build than the test waits
# after the command begins, and a SIGTERM then ends the build with a line
# counting the atoms placed and those left, the script stopped (status 1: no
# dynamics ran), on two threads and on two processes (the signal to one of
# them; the others stop at the same point).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
H="$TAVIR_SHARED/data/dhfr_jac_charmm22/source"
[ -f "$H/5dhfr_cube.pdb" ] || {
    echo "SKIP: the shared data this system comes from is absent ($H)"
    exit 77
}

# every hydrogen at the placeholder of atoms without coordinates
awk '/^ATOM|^HETATM/ { n = substr($0, 13, 4); gsub(/ /, "", n)
    if (substr(n, 1, 1) == "H") $0 = substr($0, 1, 30) "9999.9999999.9999999.999" substr($0, 55) } { print }' \
    "$H/5dhfr_cube.pdb" > noh.pdb
cat > long.inp << EOF
loadrtf file=$H/top_all22_prot.inp
loadprm file=$H/par_all22_prot.inp
loadpsf file=$H/5dhfr_cube.psf fmt=charmm
loadcrd file=noh.pdb fmt=pdb
build unknowncrd
echo after the build
EOF

# stopped NAME RC SECONDS: what a stopped build leaves
stopped() {
    local name=$1 rc=$2 took=$3
    check "$name: status 1 (no dynamics ran; status $rc)" [ "$rc" -eq 1 ]
    check "$name: one stop line, atoms left" \
        grep -qE '^<< build unknowncrd stopped on a signal: [0-9]+ of 15267 atoms placed, [1-9][0-9]* left without coordinates$' err.txt
    check "$name: the same line in the log" has long.log "<< build unknowncrd stopped on a signal: "
    check "$name: the script stopped" bash -c '! grep -q "^after the build" long.log'
    check "$name: stopped properly" has err.txt "TaViR terminated properly."
    check "$name: within seconds of the signal ($took s)" [ "$took" -lt 20 ]
}

# go PATTERN CMD...: runs the script, a SIGTERM to the last process whose
# command line matches PATTERN (tavir_mt itself, or one of the two
# processes) a second after the build begins; rc and took (seconds from the
# signal to the end) are left
go() {
    local pattern=$1
    shift
    rm -f long.log*
    "$@" > out.txt 2> err.txt &
    local job=$!
    wait_for long.log "#Tavir> build unknowncrd" 120
    sleep 1
    local pids=($(own_pids "$pattern"))
    local t0=$SECONDS
    kill -TERM "${pids[${#pids[@]} - 1]}"
    wait "$job"
    rc=$?
    took=$((SECONDS - t0))
}

go "^$TAVIR_MT -nt 2 long.inp" timeout 300 "$TAVIR_MT" -nt 2 long.inp
stopped "threads" "$rc" "$took"

if command -v mpirun > /dev/null; then
    go "^$TAVIR long.inp" timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 "$TAVIR" long.inp
    stopped "two processes" "$rc" "$took"
else
    echo "mpirun is not installed: the run on two processes is left out"
fi
finish
