#!/bin/bash
# An engine serves only the system it belongs to, across scripts that hand
# over through saved files (shared data aa20_vac, 327 atoms, cutoff 12/10):
# prep.inp minimizes it, declares a restraint and a reaction coordinate and
# saves setup (g.mds), system (g.msf) and state (g.rst), then moves residue
# 3 to the front of the atom list and saves that system (moved.msf).
#   (a) loadsetup g.mds, loadmsf moved.msf: savepdb writes the system's own
#       coordinates (the file a script without an engine writes), checkmsf
#       finds the bonds of prep, energy builds a new engine with prep's
#       energy;
#   (b) loadsetup g.mds, then the plain PSF and CRD (the same atoms and
#       terms, without the setup's restraint and coordinate): the system
#       takes the engine's lists, said once, energy evaluates the engine at
#       the CRD's coordinates (no new engine, a restraint term) and runmd
#       runs it; build core then builds one with the same lists (the same
#       energy), and after restrain clear and reactcoord clear the energy
#       is the independent reference energy of the plain system
#       (reference-energies.json, charmm-cutoff, 1e-6);
#   runmd, steer, savesetup and savestate refuse the engine of (a), naming
#       what differs, and write nothing;
#   (c) residue mutate (ARG 15 to HSD, 327 -> 320 atoms) after energy:
#       savesetup and savestate refuse naming the counts; savemsf holds 320
#       atoms, and after build core savesetup saves 320;
#   the setup road with its own system (loadsetup g.mds, loadmsf g.msf) runs
#   10 steps to the restart file of the MSF road (loadmsf g.msf, build core,
#   loadstate g.rst), byte for byte.
# tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
[ -d "$D" ] || { echo "SKIP: shared data absent ($D)"; exit 77; }

both_programs

cat > ff.inp <<EOF
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
EOF
cat > plain.inp <<EOF
include ff.inp
loadpsf file=$D/step1_pdbreader.psf fmt=charmm
loadcrd file=$D/step1_pdbreader.crd fmt=charmm
EOF
cat > prep.inp <<EOF
include plain.inp
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
minimize nstep=100 nprint=100
restrain dist group1="resid 2" group2="resid 18" ref=20 k=5
reactcoord type=dist name=d1 group1="resid 3" group2="resid 17"
build core integrator=leapfrog timestep=0.001 randseed=7
energy
echo own \$pottot
checkmsf
echo nbad \$nbadbonds
savesetup g.mds
savemsf g.msf
savestate g.rst
mvatomidx select="resid 3" pos=0
savemsf moved.msf
EOF
printf 'include ff.inp\nloadsetup g.mds\nloadmsf moved.msf\n' > sys_a.inp
printf 'loadsetup g.mds\ninclude plain.inp\n' > sys_b.inp
cat > a.inp <<EOF
include sys_a.inp
savepdb a.pdb
checkmsf
echo nbad \$nbadbonds
energy
echo own \$pottot
EOF
printf 'loadmsf moved.msf\nsavepdb ref.pdb\n' > a_ref.inp
cat > b.inp <<EOF
include sys_b.inp
energy
echo own \$pottot
build core
energy
echo rebuilt \$pottot
restrain clear
reactcoord clear
energy
echo plain \$pottot
EOF
cat > c.inp <<EOF
include plain.inp
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
energy
residue mutate residue="PROA 15" newresn=HSD
build unknowncrd
EOF
printf 'include c.inp\nsavemsf c.msf\nbuild core\nsavesetup c.mds\n' > c_rebuilt.inp
printf 'loadmsf c.msf\necho natom $natom\nloadsetup c.mds\n' > c_load.inp
cat > msf_road.inp <<EOF
include ff.inp
loadmsf g.msf
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
build core integrator=leapfrog timestep=0.001 randseed=7
loadstate g.rst
runmd nstep=10 nprint=5 rstfile=road.rst
EOF
printf 'loadsetup g.mds\nloadmsf g.msf\nrunmd nstep=10 nprint=5 rstfile=road.rst\n' > setup_road.inp

# run TAG NAME [LINES...]: NAME.inp by the program TAG, in the folder TAG;
# the log is NAME.log, the status NAME.rc.  With LINES the script is NAME.inp
# and those lines after it, run as NAME_plus.inp.
run() {
    local tag=$1 name=$2 line
    shift 2
    if [ $# -gt 0 ]; then
        { echo "include $name.inp"; for line in "$@"; do echo "$line"; done; } > "$tag/${name}_plus.inp"
        name=${name}_plus
    fi
    (cd "$tag" && $(cmdof "$tag") "$name.inp" > "$name.out" 2>&1; echo $? > "$name.rc")
}
rc() { cat "$1.rc"; }
echoed() { sed -n "s/^$2 //p" "$1.log" | tail -n 1; }
# near A B: within 1e-6 relative
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b; exit !(a != "" && d <= 1e-6 * (s > 1 ? s : 1)) }'; }
far() { [ -n "$1" ] && ! near "$1" "$2"; }
nopdbremarks() { grep -v '^REMARK' "$1"; }

ref=$("$PYTHON" -c "
import json
d = json.load(open('$D/reference-energies.json'))
print([r for r in d['references'] if r['id'] == 'charmm-cutoff'][0]['energies']['total'])")

for p in "${progs[@]}"; do
    t=${p%%:*}
    mkdir -p "$t"
    cp ./*.inp "$t/"
    run "$t" prep
    check "$t prep: saved" [ "$(rc "$t/prep")" -eq 0 -a -s "$t/g.mds" -a -s "$t/moved.msf" ]

    # (a) the setup's engine and the system with residue 3 moved
    run "$t" a
    run "$t" a_ref
    check "$t (a): status 0" [ "$(rc "$t/a")" -eq 0 ]
    check "$t (a): savepdb says the engine is not the system's" has "$t/a.log" \
        "* the MD engine's atoms are not the system's, or not in its order"
    check "$t (a): the pdb holds the system's own coordinates" diff <(nopdbremarks "$t/a.pdb") \
        <(nopdbremarks "$t/ref.pdb")
    check "$t (a): checkmsf finds prep's bonds" [ "$(echoed "$t/a" nbad)" = "$(echoed "$t/prep" nbad)" ]
    check "$t (a): energy builds a new engine" has "$t/a.log" " mdcore initiated"
    check "$t (a): prep's energy" near "$(echoed "$t/a" own)" "$(echoed "$t/prep" own)"

    # (b) the setup's engine and the plain system it does not restrain
    run "$t" b
    check "$t (b): status 0" [ "$(rc "$t/b")" -eq 0 ]
    check "$t (b): the system takes the engine's lists, both named, said once" [ "$(grep -cF "* the MD engine's \
restraints are not the system's (1 in the engine, 0 in the system), and the MD engine's reaction coordinates are not \
the system's (1 in the engine, 0 in the system): the system takes the engine's, which energies and runs use" \
        "$t/b.log")" = 1 ]
    check "$t (b): energy evaluates the loaded engine" [ "$(grep -c ' mdcore initiated' "$t/b.log")" = 1 ]
    check "$t (b): with its restraint" bash -c "grep -q 'Restraint' $t/b.log"
    check "$t (b): build core builds one with the same lists" near "$(echoed "$t/b" rebuilt)" "$(echoed "$t/b" own)"
    check "$t (b): cleared, the plain system's energy" near "$(echoed "$t/b" plain)" "$ref"
    check "$t (b): which is not the loaded one's" far "$(echoed "$t/b" own)" "$ref"
    run "$t" sys_b "runmd nstep=2 nprint=1"
    check "$t (b) runmd: the loaded engine runs" [ "$(rc "$t/sys_b_plus")" -eq 0 ]

    # what refuses a foreign engine: system | command (every one in (a),
    # the run in (b))
    cases=(
        "a|runmd nstep=2"
        "a|steer reactcoord=d1 type=velocity kforce=5 vel=10"
        "a|savesetup x.mds"
        "a|savestate x.rst"
    )
    for k in "${cases[@]}"; do
        s=${k%%|*}
        c=${k#*|}
        word=${c%% *}
        rm -f "$t/x.mds" "$t/x.rst"
        run "$t" "sys_$s" "$c"
        why="the MD engine's atoms are not the system's, or not in its order: atom"
        check "$t ($s) $word: refused" [ "$(rc "$t/sys_${s}_plus")" -eq 2 ]
        check "$t ($s) $word: names what differs" has "$t/sys_${s}_plus.log" "** $word: $why"
        check "$t ($s) $word: nothing run or written" bash -c \
            "! grep -q '^##step=' $t/sys_${s}_plus.log && [ ! -e $t/x.mds -a ! -e $t/x.rst ]"
    done

    # (c) a mutation that removes atoms after the engine was built
    for c in "savesetup x.mds" "savestate x.rst"; do
        rm -f "$t/x.mds" "$t/x.rst"
        run "$t" c "$c"
        check "$t (c) ${c%% *}: refused" [ "$(rc "$t/c_plus")" -eq 2 ]
        check "$t (c) ${c%% *}: names the counts" has "$t/c_plus.log" \
            "** ${c%% *}: the MD engine holds 327 atoms, the system 320: rebuild it (build core) first"
        check "$t (c) ${c%% *}: nothing written" [ ! -e "$t/x.mds" -a ! -e "$t/x.rst" ]
    done
    run "$t" c_rebuilt
    run "$t" c_load
    check "$t (c) rebuilt: saved" [ "$(rc "$t/c_rebuilt")" -eq 0 -a "$(rc "$t/c_load")" -eq 0 ]
    check "$t (c) the saved system holds 320 atoms" [ "$(echoed "$t/c_load" natom)" = 320 ]
    check "$t (c) the setup saved after build core holds 320" has "$t/c_load.log" " #atoms: 320"

    # the setup road with its own system against the MSF road
    mkdir -p "$t/msf" "$t/setup"
    cp "$t"/g.* "$t"/ff.inp "$t/msf/"
    cp "$t"/g.* "$t/setup/"
    cp msf_road.inp "$t/msf/"
    cp setup_road.inp "$t/setup/"
    (cd "$t/msf" && $(cmdof "$t") msf_road.inp > out.txt 2>&1; echo $? > rc)
    (cd "$t/setup" && $(cmdof "$t") setup_road.inp > out.txt 2>&1; echo $? > rc)
    check "$t roads: both ran" [ "$(cat "$t/msf/rc")" -eq 0 -a "$(cat "$t/setup/rc")" -eq 0 ]
    check "$t roads: the setup's engine serves its system" bash -c "! grep -q 'mdcore initiated' $t/setup/setup_road.log"
    check "$t roads: the same restart file" cmp "$t/msf/road.rst" "$t/setup/road.rst"
done
finish
