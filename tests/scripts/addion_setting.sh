#!/bin/bash
# addion rates its places with the nonbonded optimisation classes off and
# gives the user's setting back when it is done: the energy right after it
# is that of the engine build core makes then (NBtot, the classes' term), and
# a setup file saved after it computes as the MSF road of the same system
# does, each as a script of its own handing over through saved files.  The
# system: the example water box of examples/ with a hole at its centre and
# the hand-written sodium of tests/commands/data placed by addion.
# tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
EX="$TAVIR_SRC/examples"
I="$TAVIR_SRC/tests/commands/data"

both_programs

cat > ff.inp <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadrtf file=$I/ions.rtf append
loadprm file=$I/ions.prm append
EOF
cat > nonbond.inp <<EOF
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
EOF
cat > prep.inp <<EOF
include ff.inp
loadmsf $EX/waterbox.pdb fmt=pdb build
include nonbond.inp
delete select="byres (resname TIP3 and topoint 9.3 9.3 9.3 cutoff 5)"
energy
addion ion=SOD nbest=1
energy
build core
energy
savesetup i.mds
savemsf i.msf
savecrd i.crd fmt=charmm
EOF
# the same steps on either road
printf 'energy\nminimize nstep=20 nprint=10\nenergy\n' > steps.inp
printf 'loadsetup i.mds\ninclude steps.inp\n' > setup_road.inp
printf 'include ff.inp\nloadmsf i.msf\nloadcrd i.crd fmt=charmm\ninclude nonbond.inp\ninclude steps.inp\n' > msf_road.inp

# blocks LOG [N]: the energies of a log from its Nth on (default 1), one
# value a line: each "## Potential:" with the terms of the table after it
# (not Temperature and Kinetic, 0 here, which an engine loaded from a setup
# file does not list), and the steps of a minimization
blocks() {
    awk -v n="${2:-1}" '/^## Potential:/ {k++; on = k >= n; if (on) print; next}
        /^##minstep=/ {if (k >= n) print; next} on && /= / {print; next} {on = 0}' "$1" |
        sed 's/\([A-Za-z0-9]*\)= */\n\1= /g' | sed 's/ *$//' | grep -vE '^$|^(Temperature|Kinetic)='
}
# block LOG N: the Nth alone
block() { blocks "$1" "$2" | awk '/^## Potential:/ {k++} k == 1'; }

for p in "${progs[@]}"; do
    t=${p%%:*}
    cmd=${p#*:}
    mkdir -p "$t/setup" "$t/msf"
    cp ./*.inp "$t/"
    (cd "$t" && $cmd prep.inp > out.txt 2>&1)
    check "$t prep: the ion placed and saved" [ $? -eq 0 -a -s "$t/i.mds" ]
    # energies 2 and 3: after addion, and of the engine build core makes then
    check "$t after addion: the classes' term" grep -q '^NBtot=' <(block "$t/prep.log" 2)
    check "$t after addion: the energy of the engine built then" diff <(block "$t/prep.log" 2) \
        <(block "$t/prep.log" 3)
    cp "$t"/i.* steps.inp "$t/setup/"
    cp "$t"/i.* steps.inp ff.inp nonbond.inp "$t/msf/"
    cp setup_road.inp "$t/setup/"
    cp msf_road.inp "$t/msf/"
    (cd "$t/setup" && $cmd setup_road.inp > out.txt 2>&1)
    check "$t setup road ran" [ $? -eq 0 ]
    (cd "$t/msf" && $cmd msf_road.inp > out.txt 2>&1)
    check "$t MSF road ran" [ $? -eq 0 ]
    check "$t setup road: the classes' term" has "$t/setup/setup_road.log" "NBtot="
    check "$t the two roads compute alike" diff <(blocks "$t/setup/setup_road.log") <(blocks "$t/msf/msf_road.log")
done
finish
