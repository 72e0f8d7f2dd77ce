#!/bin/bash
# The kernel forms (TAVIR_KERNELS=portable|avx2|avx512), on the example water
# box (216 TIP3P, PME, SHAKE on bonds to hydrogen): every engine build names
# the form once in the log (the processor's best by default); each form the
# processor runs, chosen by name, gives on two threads and on two processes
# the energies of the portable form to 1e-10 relative at step 0 and after 8
# steps; a state written under one form continues under another (steps 5 to
# 8 by the restart road, the end energies those of the straight run to
# 1e-8); the name in capitals is the name; an unknown name, and a form the
# processor lacks, end the program with status 1 and a ** line that names
# the forms it runs.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
unset TAVIR_KERNELS  # this test sets it run by run
EX="$TAVIR_SRC/examples"
cat > run.inp <<EOF2
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 nblcutoff=9.5 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
shake bondH
energy
echo step0 \$pottot \$potele
build core integrator=leapfrog timestep=0.001 randseed=2026
ensemble nve tinit=300
runmd nstep=4 nprint=1
savesetup x.mds
savestate x.rst
runmd nstepmore=4 nprint=1
echo step8 \$pottot \$potele
EOF2

run() {  # PROG FORM LOG: run.inp under the form ("" leaves TAVIR_KERNELS unset)
    local prog=$1 form=$2 log=$3
    if [ "$prog" = "$TAVIR_MT" ]; then
        env ${form:+TAVIR_KERNELS=$form} "$TAVIR_MT" -nt 2 run.inp -o "$log" > "$log.txt" 2>&1
    else
        env ${form:+TAVIR_KERNELS=$form} mpirun --allow-run-as-root --oversubscribe -np 2 "$TAVIR" run.inp -o "$log" \
            > "$log.txt" 2>&1
    fi
}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

# the default: the processor's best, named at each of the two builds
run "$TAVIR_MT" "" best.log
check "default run ends with status 0" [ $? -eq 0 ]
line=$(grep '^#Tavir kernel form: ' best.log | head -1)
forms=$(sed -n 's/.*(this processor runs \(.*\))$/\1/p' <<< "$line" | tr -d ,)
best=${forms##* }
check "the log names the form and the processor's forms ($line)" [ -n "$forms" ]
check "the default form is the best the processor runs" has best.log "#Tavir kernel form: $best ("
check "one line per engine build" [ "$(grep -c '^#Tavir kernel form: ' best.log)" -eq 2 ]

# agree NAME A B TOL: the step0/step8 values of logs A and B within TOL relative
agree() {
    check "$1" awk -v tol="$4" '
      /^step[08] / { v[FILENAME, $1, 2] = $2; v[FILENAME, $1, 3] = $3; f[FILENAME] = 1 }
      END { n = 0; for (k in f) names[n++] = k; if (n != 2) exit 1
            split("step0 step8", s, " ")
            for (i = 1; i <= 2; i++) for (c = 2; c <= 3; c++) {
              a = v[names[0], s[i], c]; b = v[names[1], s[i], c]
              if (a == "" || b == "") exit 1
              d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; if (m < 1) m = 1
              if (d > tol * m) exit 1 }
          }' "$2" "$3"
}

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    for form in $forms; do
        run "$prog" "$form" "$name.$form.log"
        check "$name $form: the run ends with status 0" [ $? -eq 0 ]
        check "$name $form: the log names the form" has "$name.$form.log" "#Tavir kernel form: $form ("
        check "$name $form: the form is named once a build" \
            [ "$(grep -c '^#Tavir kernel form: ' "$name.$form.log")" -eq 2 ]
        [ "$form" != portable ] &&
            agree "$name $form: the energies of the portable form" "$name.portable.log" "$name.$form.log" 1e-10
        mkdir -p "state.$name.$form" && mv x.mds x.rst "state.$name.$form/"
    done
done

# a state of the best form continued under the portable one by the restart road
mkdir road && cd road || exit 1
TAVIR_KERNELS=portable "$TAVIR_MT" -nt 2 "../state.tavir_mt.$best/x.mds" "../state.tavir_mt.$best/x.rst" \
    -nstepmore 4 -o road.log > road.txt 2>&1
check "restart road under another form ends with status 0" [ $? -eq 0 ]
check "restart road: steps 5 to 8" has road.log 'from step 5 to step 8'
check "restart road: the portable form runs" has road.log "#Tavir kernel form: portable ("
last() { grep 'Potential=' "$1" | tail -1 | sed 's/.*Potential= *\([^ ]*\).*/\1/'; }
a=$(last road.log) b=$(last "../tavir_mt.$best.log")
check "restart road: the straight run's end energy to 1e-8 ($a, $b)" \
    awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(a != "" && d <= 1e-8 * m) }'
cd ..

# the name in any case
TAVIR_KERNELS=PORTABLE "$TAVIR_MT" -nt 2 run.inp -o caps.log > caps.txt 2>&1
check "TAVIR_KERNELS=PORTABLE runs the portable form" has caps.log "#Tavir kernel form: portable ("

# refusals: status 1, the message, no log
for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    for bad in sse avx ""; do
        [ -z "$bad" ] && { [ "$best" = avx512 ] && continue; bad=avx512; }
        rm -f refused.log
        if [ "$prog" = "$TAVIR_MT" ]; then
            TAVIR_KERNELS=$bad "$TAVIR_MT" -nt 2 run.inp -o refused.log > refused.txt 2>&1
        else
            TAVIR_KERNELS=$bad mpirun --allow-run-as-root --oversubscribe -np 2 "$TAVIR" run.inp -o refused.log \
                > refused.txt 2>&1
        fi
        check "$name TAVIR_KERNELS=$bad: status 1" [ $? -eq 1 ]
        if [ "$bad" = avx512 ]; then
            want="** TAVIR_KERNELS=avx512 asks for a kernel form this processor lacks: it runs ${forms// /, }"
        else
            want="** TAVIR_KERNELS=$bad names no kernel form: portable, avx2 or avx512 (this processor runs ${forms// /, })"
        fi
        check "$name TAVIR_KERNELS=$bad: the message" has refused.txt "$want"
        check "$name TAVIR_KERNELS=$bad: no run" bash -c "! grep -q '#Tavir kernel form:' refused.txt refused.log 2> /dev/null"
    done
done
[ "$best" = avx512 ] && echo "the processor runs every form: the refusal of a form it lacks is not run"
finish
