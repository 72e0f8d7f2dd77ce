#!/bin/bash
# Every form of shake after the build, and what the next runmd constrains,
# on shared/data/ala_ala_ala (33 atoms in vacuum, 17 bonds to hydrogen,
# 32 bonds in all) on two threads and on two processes.
#
# Each form follows `shake bondH` and `build core`; then runmd runs 20
# steps at 2 fs at once ("direct"), and again after a second `build core`
# ("rebuilt").  What a run constrains is read from its restart file: a set
# of pairs is held when every distance of the end state is its reference
# length within 1e-5 (the lengths of the pair lists the system saved with
# savemsf after `shake bondH`, `shake bond select=all` and `shake anglH
# append`); a free bond to hydrogen drifts by 1e-3 and more in 20 steps.
#   - forms that name no pairs (print, on, a tolerance, an iteration count,
#     shake alone) keep the 17 pairs: the direct run holds them; so does
#     off then on; print after off leaves SHAKE off (refused);
#   - bondH again names the same pairs: the same;
#   - off, release, bond select=all and anglH append change the system's
#     setup: the direct run is refused, naming both sides and the line
#     that changed them, and the rebuilt engine constrains what the system
#     now holds (none, none, every bond, the bonds to H and the angle ends);
#   - a line that empties pairs says so on a "*" line.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
[ -d "$TAVIR_SHARED/data/ala_ala_ala" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

{ ala_system; cat <<EOF2; } > sys.inp
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
ensemble nvt tcoupling=langevin tref=300 tinit=300
lngfric beta=5 select=all
EOF2
cat > prep.inp <<EOF2
include sys.inp
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=7
EOF2
# the reference pair lists, as the system holds them
cat > refs.inp <<EOF2
include sys.inp
shake bondH
savemsf h.msf
shake bond select=all
savemsf all.msf
shake bondH
shake anglH append
savemsf ha.msf
EOF2

# form | direct run: "run" or "refused" | held by the direct run | held after
# the rebuild ("-": none of the lists)
forms=(
    "shake print|run|h|h"
    "shake on|run|h|h"
    "shake tol=1e-8|run|h|h"
    "shake maxite=100 scale=0.9|run|h|h"
    "shake|run|h|h"
    "shake bondH|run|h|h"
    "shake print append|run|h|h"
    "shake off;shake on|run|h|h"
    "shake off;shake print|refused-off|-|-"
    "shake off|refused|-|-"
    "shake release|refused|-|-"
    "shake bond select=all|refused|-|all"
    "shake anglH append|refused|-|ha"
)

# at FORM: the index of the form in forms
at() { local k; for k in "${!forms[@]}"; do [ "${forms[$k]%%|*}" = "$1" ] && echo $k; done; }

# held RST MSF...: the lists each MSF holds, by name, that the end state of
# RST keeps at their lengths
held() {
    "$PYTHON" - "$@" <<'EOF3'
import struct, sys
b = open(sys.argv[1], "rb").read()
n = struct.unpack_from("i", b, 16)[0]
x = struct.unpack_from("%dd" % (3 * n), b, 112)
out = []
for path in sys.argv[2:]:
    lines = open(path).read().split("\n")
    k = next(i for i, l in enumerate(lines) if l.startswith("[SHAKEPAIRS]"))
    m = int(lines[k].split()[1])
    worst = 0.0
    for l in lines[k + 1:k + 1 + m]:
        i, j, r = int(l.split()[0]), int(l.split()[1]), float(l.split()[2])
        d = sum((x[3 * i + c] - x[3 * j + c]) ** 2 for c in range(3)) ** 0.5
        worst = max(worst, abs(d - r) / r)
    if worst < 1e-5:
        out.append(path.split("/")[-1][:-4])
print(" ".join(out) if out else "-")
EOF3
}

for p in "${progs[@]}"; do
    tag=${p%%:*}
    d=$tag-refs
    mkdir -p $d
    cp sys.inp refs.inp $d/
    run_in "$tag" $d refs.inp
    check "$tag: the reference lists are saved" [ "$(cat $d/refs.rc)" = 0 ]
    [ "$(grep -c '^\[SHAKEPAIRS\] *17$' $d/h.msf)" = 1 ] || fail "$tag: shake bondH gives 17 pairs"
    [ "$(grep -c '^\[SHAKEPAIRS\] *32$' $d/all.msf)" = 1 ] || fail "$tag: shake bond select=all gives 32 pairs"
    # the lists held, in the order the ha list is a superset of the h list
    lists="$d/all.msf $d/ha.msf $d/h.msf"
    for k in "${!forms[@]}"; do
        IFS='|' read -r form direct atonce rebuilt <<< "${forms[$k]}"
        for how in direct rebuilt; do
            w=$tag-$k-$how
            mkdir -p $w
            cp sys.inp prep.inp $w/
            {
                echo "include prep.inp"
                echo "$form" | tr ';' '\n'
                [ $how = rebuilt ] && echo "build core integrator=leapfrog timestep=0.002 randseed=7"
                echo "runmd nstep=20 nprint=20 rstfile=run.rst"
            } > $w/run.inp
            run_in "$tag" $w run.inp
            rc=$(cat $w/run.rc)
            if [ $how = direct ] && [ "${direct%-off}" = refused ]; then
                check "$tag '$form', direct: refused (status 2, no step)" \
                    [ "$rc" = 2 -a -z "$(grep '^##step=' $w/run.log)" ]
                # the line that changed the setup: the form's first
                check "$tag '$form', direct: the refusal names both sides and the line" \
                    grep -q "^\*\* runmd: the MD engine constrains 17 SHAKE pairs (taken when it was built) and the system now holds .*, changed by \"${form%%;*}\" on line 2 of run.inp: rebuild it (build core) first" \
                    $w/run.log
                continue
            fi
            check "$tag '$form', $how: runs (status $rc)" [ "$rc" = 0 ]
            want=$([ $how = direct ] && echo "$atonce" || echo "$rebuilt")
            got=$(held $w/run.rst $lists | awk '{print $1}')
            check "$tag '$form', $how: the run holds the pairs of $want (held: $(held $w/run.rst $lists))" \
                [ "$got" = "$want" ]
        done
    done
    # the lines that empty pairs say so; those that name none do not
    check "$tag release says the pairs are removed" \
        grep -q '^\* shake release: the 17 SHAKE pairs defined are removed' $tag-$(at "shake release")-direct/run.log
    check "$tag bond select=all says it replaced the pairs" \
        grep -q '^\* shake bond: the 17 SHAKE pairs defined before are replaced by these 32' $tag-$(at "shake bond select=all")-direct/run.log
    check "$tag print, on, tol and bondH again remove nothing" \
        bash -c "! grep -q -e 'are removed' -e 'are replaced' $tag-[0-8]-direct/run.log"
    check "$tag off: the refusal says what a rebuild constrains" \
        grep -q 'which then constrains none (SHAKE is off: shake on switches it on again with the 17 pairs)' \
        $tag-$(at "shake off")-direct/run.log
done
finish
