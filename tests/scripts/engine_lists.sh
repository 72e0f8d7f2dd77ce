#!/bin/bash
# The restraint and reaction-coordinate lists are one between the system and
# its engine, as a table: every command that declares, clears or changes
# them (restrain of every kind, restrain clear, release restraints,
# reactcoord, reactcoord clear, steer at constant velocity and force) x
# every road that pairs an engine with a system x what uses them (energy,
# with the values of the reaction coordinates and the lists savemsf writes;
# a run of 3 steps from rest).
#
# prep.inp minimizes aa20_vac of the shared data (327 atoms, cutoffs
# 12/10), saves it without lists (plain.msf), declares the old lists (a
# distance restraint, ref 8, k 10, and a distance coordinate d1), saves
# that system (old.msf), builds the engine from rest and saves its setup
# and state (r.mds, r.rst).  The roads, each then applying one change:
#   build       plain.msf, the old lists declared, build core;
#   setupmsf    loadsetup r.mds, loadmsf plain.msf (the system takes the
#               engine's lists, said on a "*" line);
#   msfstate    loadmsf old.msf, build core, loadstate r.rst;
#   setupstate  loadsetup r.mds, loadstate r.rst, loadmsf plain.msf;
#   alone       loadsetup r.mds, loadstate r.rst without a system: the
#               removals act on the engine, every declaration refuses with
#               a "**" line naming the command;
#   restart     setupmsf, the change, 1 step, savesetup and savestate; the
#               setup and state files on the command line run 3 steps more.
# Each cell is compared with an engine built fresh after the change
# (plain.msf, the old lists, the change, build core): the energies, the
# potential of every step and the values of the reaction coordinates to
# 1e-9 relative, the [RESTRAINT] and [REACTCOORD] sections of savemsf as
# text.  The issue's case (setupmsf; restrain clear, then a distance
# restraint ref 6, k 100) is a row of the table.
#
# tavir_mt -nt 2 runs the whole table; tavir on two processes a cell of
# every command (the roads in turn) and the issue's case on every road.
# Every script runs with TAVIR_CHECK_LINK: a change of the lists that a side
# does not count is reported.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
[ -d "$D" ] || { echo "SKIP: shared data absent ($D)"; exit 77; }
both_programs
export TAVIR_CHECK_LINK=1

cat > ff.inp <<EOF
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
EOF
cat > settings.inp <<EOF
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
ensemble nve tinit=0
EOF
build='build core integrator=leapfrog timestep=0.001 randseed=7'
cat > old.inp <<EOF
restrain dist group1="resid 2" group2="resid 18" ref=8 k=10
reactcoord type=dist name=d1 group1="resid 3" group2="resid 17"
EOF
cat > prep.inp <<EOF
include ff.inp
loadpsf file=$D/step1_pdbreader.psf fmt=charmm
loadcrd file=$D/step1_pdbreader.crd fmt=charmm
include settings.inp
minimize nstep=100 nprint=100
savemsf plain.msf
include old.inp
savemsf old.msf
$build
savesetup r.mds
savestate r.rst
EOF

# the roads: NAME|LINES (separated by ;)
roads=(
    "build|include ff.inp;loadmsf plain.msf;include settings.inp;include old.inp;$build"
    "setupmsf|loadsetup r.mds;include ff.inp;loadmsf plain.msf"
    "msfstate|include ff.inp;loadmsf old.msf;include settings.inp;$build;loadstate r.rst"
    "setupstate|loadsetup r.mds;loadstate r.rst;include ff.inp;loadmsf plain.msf"
)
fresh="include ff.inp;loadmsf plain.msf;include settings.inp;include old.inp"
g2='group1="resid 2" group2="resid 18"'
# the changes: NAME|LINES ($c: the cell's name, for the files it writes)
changes=(
    "dist|restrain dist $g2 ref=6 k=100"
    "distinit|restrain dist group1=\"resid 4\" group2=\"resid 16\" k=30"
    "distfirst|restrain dist group1=\"resid 4\" group2=\"resid 16\" init=off k=30"
    "zcom|restrain zcom $g2 ref=3 k=20"
    "ycom|restrain ycom $g2 ref=-2 k=20"
    "xcom|restrain xcom $g2 ref=4 k=20"
    "angle|restrain angle group1=\"resid 2\" group2=\"resid 10\" group3=\"resid 18\" ref=60 k=50"
    "dihe|restrain dihe group1=\"resid 2\" group2=\"resid 7\" group3=\"resid 12\" group4=\"resid 18\" ref=60 k=20"
    "rmsd|copycoord toref1;restrain rmsd fitgroup=\"name CA\" calcgroup=\"not hydrogen\" ref=0.5 k=100"
    "drmsd|copycoord toref1;copycoord toref2;restrain drmsd fitgroup=\"name CA\" calcgroup=\"not hydrogen\" ref=0.3 k=50"
    "zrange|restrain zrange group1=\"resid 5\" ref=100 cutoff=101 k=10"
    "zblock|restrain zblock group1=\"resid 5\" ref=-100 cutoff=100 k=10"
    "zwall|restrain zwall group1=\"resid 5\" ref=0 cutoff=5 swcutoff=1 k=10"
    "rrange|restrain rrange group1=\"resid 5\" origin=0,0,0 ref=50 cutoff=60 k=10"
    "rblock|restrain rblock group1=\"resid 5\" origin=0,0,0 ref=0 cutoff=100 k=10"
    "rwall|restrain rwall group1=\"resid 5\" origin=0,0,0 ref=3 cutoff=8 swcutoff=1 k=10"
    "pos|restrain pos group1=\"resid 9\" k=5"
    "posatom|restrain pos group1=\"resid 9 and name CA\" applyto=atom k=5"
    "posres|restrain pos group1=\"resid 9:11\" applyto=residue k=5"
    "line|restrain dist2line group1=\"resid 6\" point=0,0,0 vec=0,0,1 ref=2 k=10"
    "plane|restrain dist2plane group1=\"resid 6\" point=0,0,0 normal=0,0,1 ref=2 k=10"
    "rangeres|restrain zrange group1=\"resid 1:20\" applyto=residue ref=100 cutoff=101 k=1"
    "clear|restrain clear"
    "release|release restraints"
    "issue|restrain clear;restrain dist $g2 ref=6 k=100"
    "rc|reactcoord type=dist name=d2 group1=\"resid 4\" group2=\"resid 16\""
    "rgy|reactcoord type=rgy name=g group1=\"all\""
    "rcclear|reactcoord clear"
    "rcchange|reactcoord clear;reactcoord type=angle name=d1 group1=\"resid 2\" group2=\"resid 10\" group3=\"resid 18\""
    "steervel|steer reactcoord=d1 type=velocity kforce=5 vel=2000 filereport=pull.smd fmtreport=text"
    "steerforce|steer reactcoord=d1 type=constforce force=10 start=0 end=100"
)
# the changes that an engine alone takes (the others refuse without a
# system)
alone_ok="clear rcclear"
# users: NAME|LINES
users=(
    "energy|energy;echo val \$pottot;savemsf \$c.msf"
    "run|runmd nstep=3 nprint=1;energy;echo val \$pottot"
)

lines() { tr ';' '\n' <<< "$1"; }
pick() { local r; for r in "${@:2}"; do [ "${r%%|*}" = "$1" ] && echo "${r#*|}"; done; }
# cell NAME ROADLINES CHANGE USER: one cell's lines
cell() {
    local c=$1
    echo "echo cellbegin $c"
    lines "$2"
    lines "${3//\$c/$c}"
    lines "${4//\$c/$c}"
}
# the numbers of a log part: echoed values, reaction-coordinate values and
# the potential of every step
numbers() {
    sed -n -e 's/^val //p' -e 's/^ \(d1\|d2\|g\)= //p' \
        -e 's/^##step= *[0-9]* .*Potential: *\([-0-9.eE+]*\).*/\1/p'
}
# the lists of an MSF file as text
lists_of() { awk '/^\[(RESTRAINT|REACTCOORD)\]/ {on = 1} /^\[(REF1|REF2)\]/ {on = 0} on' "$1"; }
agree() {
    "$PYTHON" - "$1" "$2" <<'EOF2'
import sys
a, b = [[float(v) for v in s.split()] for s in sys.argv[1:3]]
worst = max([abs(x - y) / max(abs(x), abs(y), 1e-300) for x, y in zip(a, b)] + [0])
print("%d numbers, largest difference %.3g relative" % (len(a), worst))
sys.exit(0 if a and len(a) == len(b) and worst <= 1e-9 else 1)
EOF2
}
# compare TAG CELL ALOG BLOG: the numbers of A's and B's parts of the logs,
# and the lists of the MSF files they wrote
compare() {
    local t=$1 c=$2 a b said
    a=$(section "$3" "$c" | numbers)
    b=$(section "$4" "$5" | numbers)
    said=$(agree "$a" "$b")
    check "$t $c: as an engine built after the change ($said)" [ $? = 0 ]
    if [ -e "$t/$5.msf" ]; then
        check "$t $c: savemsf writes the lists that ran" diff <(lists_of "$t/$c.msf") <(lists_of "$t/$5.msf")
    fi
}

for p in "${progs[@]}"; do
    t=${p%%:*}
    mkdir -p "$t"
    cp ./*.inp "$t/"
    run_in "$t" "$t" prep.inp
    check "$t prep: ran" [ "$(cat "$t/prep.rc")" = 0 -a -s "$t/r.mds" ]

    # the cells: on threads every change on every road; on two processes
    # each change on one road in turn, the issue's case on all
    acells=()
    k=0
    for ch in "${changes[@]}"; do
        cn=${ch%%|*}
        for r in "${roads[@]}"; do
            rn=${r%%|*}
            if [ "$t" = mpi ]; then
                [ "$cn" = issue ] || [ "$rn" = "$(echo "${roads[$((k % ${#roads[@]}))]}" | cut -d'|' -f1)" ] || continue
                acells+=("$rn|$cn|run")
            else
                acells+=("$rn|$cn|energy" "$rn|$cn|run")
            fi
        done
        k=$((k + 1))
    done
    # the fresh engines: every change with every user
    for ch in "${changes[@]}"; do
        for u in "${users[@]}"; do
            cell "fresh-${ch%%|*}-${u%%|*}" "$fresh;$build" "${ch#*|}" "${u#*|}"
        done
        # the restart road's: one step, then three more
        cell "fresh-${ch%%|*}-restart" "$fresh;$build" "${ch#*|}" \
            "runmd nstep=1 nprint=1;echo cellbegin part2-${ch%%|*};runmd nstepmore=3 nprint=1"
    done > "$t/B.inp"
    for a in "${acells[@]}"; do
        IFS='|' read -r rn cn un <<< "$a"
        cell "$rn-$cn-$un" "$(pick "$rn" "${roads[@]}")" "$(pick "$cn" "${changes[@]}")" "$(pick "$un" "${users[@]}")"
        # a road read anew in the next cell pairs with none of this one
        printf 'release core\nrelease msf\n'
    done > "$t/A.inp"
    for s in A B; do
        run_in "$t" "$t" $s.inp
        check "$t table $s: ran" [ "$(cat "$t/$s.rc")" = 0 ]
    done
    check "$t table: every change counted" bash -c "! grep -h '^\*\* link check' $t/A.log $t/B.log"
    for a in "${acells[@]}"; do
        IFS='|' read -r rn cn un <<< "$a"
        compare "$t" "$rn-$cn-$un" "$t/A.log" "$t/B.log" "fresh-$cn-$un"
    done
    # what a load beside an engine read from a setup file says
    taken="* the MD engine's restraints are not the system's (1 in the engine, 0 in the system), and the MD engine's \
reaction coordinates are not the system's (1 in the engine, 0 in the system): the system takes the engine's, which \
energies and runs use"
    for rn in setupmsf setupstate; do
        section "$t/A.log" "$rn-issue-run" > "$t/$rn-issue.txt"
        check "$t $rn: the load says the system takes the engine's lists" has "$t/$rn-issue.txt" "$taken"
    done
    # the issue's case: the removal finds the engine's restraint
    check "$t issue: restrain clear removes the restraint the engine ran with" \
        bash -c "grep -q '^ all restraints are removed' $t/setupmsf-issue.txt && ! grep -q 'There is no' $t/setupmsf-issue.txt"

    # an engine alone: the removals act on it, every declaration refuses
    for ch in "${changes[@]}"; do
        cn=${ch%%|*}
        [ "$t" = mpi ] && [ "$cn" != clear ] && [ "$cn" != dist ] && [ "$cn" != rc ] && [ "$cn" != steervel ] && continue
        {
            cell "alone-$cn-run" "loadsetup r.mds;loadstate r.rst" "${ch#*|}" "runmd nstep=3 nprint=1;energy;echo val \$pottot"
        } > "$t/alone_$cn.inp"
        run_in "$t" "$t" "alone_$cn.inp"
        if [[ " $alone_ok " == *" $cn "* ]]; then
            check "$t alone $cn: ran" [ "$(cat "$t/alone_$cn.rc")" = 0 ]
            compare "$t" "alone-$cn-run" "$t/alone_$cn.log" "$t/B.log" "fresh-$cn-run"
        else
            word=$(lines "${ch#*|}" | tail -n 1 | cut -d' ' -f1)
            check "$t alone $cn: $word refuses with a ** line" bash -c "[ \$(cat $t/alone_$cn.rc) = 2 ] && \
grep -q '^\*\* \(restrain\|reactcoord\|steer\|Please load\)' $t/alone_$cn.log && ! grep -q '^##step=' $t/alone_$cn.log"
        fi
    done

    # the restart road: the setup and state written after the change
    for ch in "${changes[@]}"; do
        cn=${ch%%|*}
        [ "$t" = mpi ] && [ "$cn" != issue ] && [ "$cn" != rcchange ] && [ "$cn" != steervel ] && continue
        mkdir -p "$t/restart-$cn"
        cp "$t"/*.inp "$t/r.mds" "$t/r.rst" "$t/plain.msf" "$t/restart-$cn/"
        cell "restart-$cn" "$(pick setupmsf "${roads[@]}")" "${ch#*|}" \
            "runmd nstep=1 nprint=1;savesetup x.mds;savestate x.rst" > "$t/restart-$cn/w.inp"
        (cd "$t/restart-$cn" && $(cmdof "$t") w.inp > w.out 2>&1 && $(cmdof "$t") x.mds x.rst -nstepmore 3 \
            > x.out 2>&1; echo $? > x.rc)
        check "$t restart $cn: ran" [ "$(cat "$t/restart-$cn/x.rc")" = 0 ]
        a=$(numbers < "$t/restart-$cn/x.log")
        b=$(section "$t/B.log" "part2-$cn" | numbers)
        said=$(agree "$a" "$b")
        check "$t restart $cn: the run of an engine built after the change ($said)" [ $? = 0 ]
    done
done
finish
