#!/bin/bash
# One truth of coordinates and cell between the molecular system and its MD
# engine, as a table: every command that changes them on either side
# (writer) followed by every command that reads them (readers), on shared
# data aa20_vac (327 atoms) in a 60 A cubic cell with cutoffs, plus the
# sodium of tests/commands/data for addion.
#
# prep.inp minimizes the system, saves it (p.msf, no restraint), declares a
# restraint and saves the engine (r.mds), runs 6 steps (trajectory f.trj,
# restart f.rst, later setup r6.mds, PDB and CRD of the end), 4 NPT steps
# (n.trj, n.rst: a moved cell), and last, with residue 20 deleted, 2 steps
# of a new engine (d.trj: frames of 305 atoms).
#
# One script per start walks the whole table, a cell after the other, each
# with files of its own (NAME_...) and its own part of the log (after
# "cellbegin NAME").  A cell starts either from an engine built from p.msf
# (lists equal) or from r.mds with p.msf loaded after it (the system takes
# the engine's restraint), applies one writer and then the
# readers, whose outputs must agree with the engine's positions after the
# writer (copycoord tofile src=core) and with the independent reader of the
# saved files: the system's copy equals the engine's; savepdb, savecrd,
# calc, tell masscenter, copycoord toref1 (an RMSD of 0 after it), a
# trajectory walk (each frame's distance as the file holds it), residue
# mutate (the other atoms keep their places), delete by distance (the
# atoms the saved coordinates put within reach), build core + energy (the
# energy of the engine, its restraint included; with the same writer the
# same on both starts, after restrain clear, where the writer's result
# does not depend on the restraint), tell box and
# savemsf (the cell: the moved one after the NPT writers), savesetup (read
# back beside the edited system of the cell, then p.msf: the same positions
# and cell).  The writers that read an engine's files beside a system
# (setup then MSF, also beside a system read before the setup; setup and
# state then MSF or a PSF without coordinates) give the file's coordinates.
#
# With an engine of other atoms (residue 20 deleted after it was built)
# calc and trjcalc use the system's coordinates.
#
# Every analysis (trjcalc, trjclacrdf, trjsearchnears, trjclustersearch,
# trjout centergroup=, trjene) after a loaded state and a 2-step run leaves
# both copies as they were: the energy after it and a following 2-step run
# (its restart file, byte for byte) equal those of the same cell without
# it.  On tip3p_box (PME): trjcalc after a run leaves the run's state (its
# energy, its continuation byte for byte), and loadcrd fmt=trj after a
# change of the cell takes the frame's cell and gives trjene's energy.
# Everything runs on tavir_mt -nt 2; on tavir -np 2 the table takes a
# writer of each kind.  Every script runs with TAVIR_CHECK_LINK: no command
# changes what it is listed as leaving alone, and the engine counts every
# change of the data it shares beside the coordinates.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
B="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$D" ] && [ -d "$B" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
I="$TAVIR_SRC/tests/commands/data"
both_programs
export TAVIR_CHECK_LINK=1

cat > ff.inp <<EOF
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
loadrtf file=$I/ions.rtf append
loadprm file=$I/ions.prm append
EOF
cat > settings.inp <<EOF
cell type=cubic a=60
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
EOF
build="build core integrator=leapfrog timestep=0.001 randseed=7"
cat > prep.inp <<EOF
include ff.inp
loadpsf file=$D/step1_pdbreader.psf fmt=charmm
loadcrd file=$D/step1_pdbreader.crd fmt=charmm
include settings.inp
minimize nstep=30 nprint=30
savemsf p.msf
savepsf p.psf
copycoord tofile file=p.xyz
restrain dist group1="resid 2" group2="resid 18" ref=20 k=5
$build
savesetup r.mds
runmd nstep=6 nprint=6 frqtrj=3 trjfile=f.trj rstfile=f.rst
savesetup r6.mds
savepdb f.pdb
savecrd f.crd fmt=charmm
ensemble npt pmass=50 pgamma=20
runmd nstepmore=4 nprint=4 frqtrj=2 trjfile=n.trj rstfile=n.rst
tell box
echo nptcell \$boxa
delete select="resid 20"
$build
runmd nstep=2 nprint=2 frqtrj=1 trjfile=d.trj rstfile=d.rst
EOF
# the two starts: lists equal, or the engine's restraint beside a system
# without it (which takes it)
printf 'loadmsf p.msf\ninclude settings.inp\nensemble nve\n%s\n' "$build" > start_built.inp
printf 'loadsetup r.mds\nloadmsf p.msf\n' > start_lists.inp

# writer NAME|LINES (lines separated by ;)
writers=(
    "state|loadstate f.rst"
    "nptstate|loadstate n.rst"
    "setup|loadsetup r6.mds"
    "setupmsf|loadsetup r6.mds;loadmsf p.msf"
    "relsetupmsf|release core;loadsetup r6.mds;loadmsf p.msf"
    "statemsf|loadsetup r.mds;loadstate f.rst;loadmsf p.msf"
    "statepsf|loadsetup r.mds;loadstate f.rst;loadpsf file=p.psf"
    "pdb|loadcrd f.pdb fmt=pdb"
    "crd|loadcrd f.crd fmt=charmm"
    "trj|loadcrd n.trj fmt=trj"
    "run|runmd nstepmore=3 nprint=3"
    "nptrun|ensemble npt pmass=50 pgamma=20;runmd nstepmore=3 nprint=3"
    "min|minimize nstep=5 nprint=5"
    "unknowncrd|atom resetcrd select=\"hydrogen\";build unknowncrd"
    "rebuild|atom resetcrd select=\"resid 5\";atom rebuildcoord select=\"resid 5\""
    "translate|atom translate select=all vector=1.5,0,0"
    "copycoord|atom translate select=all vector=0,1.5,0;copycoord 2core"
    "addion|addion ion=SOD nbest=1 gridsize=2"
)
# cell START WRITER LINES: the lines of one cell, whose files and part of
# the log are named START-WRITER.  The readers that leave the system as it
# is come first, then the walk (not with the ion: the trajectory holds the
# atoms without it), the ones that edit it (residue mutate, then delete by
# distance, with a PDB after each), and the setup saved, read back beside
# the edited system.
cell() {
    local n=$1-$2
    cat <<EOF
echo cellbegin $n
include start_$1.inp
$(tr ';' '\n' <<< "$3")
copycoord tofile src=core file=${n}_eng.xyz
copycoord tofile file=${n}_sys.xyz
savepdb ${n}_w.pdb
savecrd ${n}_w.crd fmt=charmm
savemsf ${n}_w.msf
tell box
echo cell \$boxa
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo dist \$value
tell masscenter select="resid 4 and name CA"
copycoord toref1
calc rmsd group1="all" group2="all"
echo rmsd \$value
energy
echo ene \$pottot
savesetup ${n}_w.mds
build core
energy
echo built \$pottot
restrain clear
energy
echo bare \$pottot
EOF
    [ "$2" != addion ] && cat <<EOF
trjin file=f.trj
trjreadnextframe
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo walk \$value
trjreadnextframe
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo walk \$value
copycoord tofile src=core file=${n}_walk_eng.xyz
copycoord tofile file=${n}_walk_sys.xyz
EOF
    cat <<EOF
residue mutate residue="PROA 15" newresn=HSD
savepdb ${n}_m.pdb
delete select="byres (around (resid 10) cutoff 4)"
savepdb ${n}_c.pdb
EOF
    [ "$2" != addion ] && cat <<EOF
loadsetup ${n}_w.mds
loadmsf p.msf
copycoord tofile file=${n}_back.xyz
tell box
echo backcell \$boxa
EOF
}

# analyses after a loaded state and a short run: each against the same
# cell without it
analyses=(
    "none|"
    "trjcalc|trjcalc rgy group1=all output=a.txt"
    "trjclacrdf|trjclacrdf reference=\"resid 2\" target=\"resid 10:12\" cutoff=10 output=a.txt"
    "trjsearchnears|trjsearchnears centergroup=\"resid 2\" targetgroups=\"resid 5:15\" cutoffd=12 output=a.txt"
    "trjclustersearch|trjclustersearch ngroups=2 radius=8"
    "trjout|trjout file=o.trj centergroup=\"resid 10\""
    "trjene|trjene"
)

# the cell apart: calc and trjcalc beside an engine of other atoms
apart='echo cellbegin apart
include start_built.inp
delete select="resid 20"
copycoord tofile file=apart_sys.xyz
savepdb apart.pdb
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo apart $value
trjin file=d.trj
trjcalc dist group1="resid 2 and name CA" group2="resid 18 and name CA" output=apart.txt'

# tip3p_box with particle-mesh Ewald: an analysis after a run, and a frame
# loaded into a changed cell
cat > box.inp <<EOF
$(tip3p_system)
build core integrator=leapfrog timestep=0.001 randseed=7
runmd nstep=5 nprint=5 frqtrj=5 trjfile=b.trj rstfile=b.rst
energy
echo state \$pottot
trjin file=b.trj
trjcalc rgy group1=all output=rgy.txt
energy
echo after \$pottot
runmd nstepmore=1 nprint=1 rstfile=b1.rst
loadstate b.rst
runmd nstepmore=1 nprint=1 rstfile=b2.rst
cell type=cubic a=31
loadcrd b.trj fmt=trj time=0
tell box
echo framecell \$boxa
energy
echo framene \$pottot
trjin file=b.trj
trjene timeend=0.001
EOF


for p in "${progs[@]}"; do
    t=${p%%:*}
    mkdir -p "$t"
    cp ./*.inp "$t/"
    run_in "$t" "$t" prep.inp
    check "$t prep: ran" [ "$(cat "$t/prep.rc")" = 0 ]
    nptcell=$(sed -n 's/^nptcell //p' "$t/prep.log")
    echo "$nptcell" > "$t/nptcell"
    check "$t prep: the NPT run moved the cell" [ -n "$nptcell" -a "$nptcell" != 60 ]

    # the whole table, one script per start; on several processes the
    # writers of each kind: files of an engine, the moved cell, the engine's
    # run, the system's edits, the added ion
    sel=("${writers[@]}")
    if [ "$t" = mpi ]; then
        sel=()
        for w in "${writers[@]}"; do
            case ${w%%|*} in nptstate | statemsf | trj | nptrun | unknowncrd | addion) sel+=("$w") ;; esac
        done
    fi
    for start in built lists; do
        {
            echo "include ff.inp"
            for w in "${sel[@]}"; do cell "$start" "${w%%|*}" "${w#*|}"; done
            [ "$start" = built ] && echo "$apart"
        } > "$t/$start.inp"
        run_in "$t" "$t" "$start.inp"
        check "$t $start: ran" [ "$(cat "$t/$start.rc")" = 0 ]
    done
    "$PYTHON" "$DATA/coordinate_link.py" "$t" > "$t/readers.txt" 2>&1
    cat "$t/readers.txt"
    FAILS=$((FAILS + $(grep -c '^FAIL' "$t/readers.txt")))
    check "$t readers: checked" grep -q '^ok' "$t/readers.txt"

    # analyses leave both copies as they were
    {
        echo "include ff.inp"
        for a in "${analyses[@]}"; do
            name=${a%%|*}
            printf 'echo cellbegin %s\ninclude start_built.inp\nloadstate f.rst\n' "$name"
            printf 'runmd nstepmore=2 nprint=2 rstfile=b_%s.rst\n' "$name"
            printf 'trjin file=f.trj\nclsgroup select="resid 1:20"\n%s\nenergy\necho ene $pottot\n' "${a#*|}"
            printf 'runmd nstepmore=2 nprint=1 rstfile=a_%s.rst\n' "$name"
        done
    } > "$t/an.inp"
    run_in "$t" "$t" an.inp
    check "$t analyses: ran" [ "$(cat "$t/an.rc")" = 0 ]
    none=$(section "$t/an.log" none | sed -n 's/^ene //p')
    for a in "${analyses[@]:1}"; do
        name=${a%%|*}
        check "$t $name: the energy after it is the state's" \
            [ -n "$none" -a "$(section "$t/an.log" "$name" | sed -n 's/^ene //p')" = "$none" ]
        check "$t $name: the run after it is the run without it" cmp "$t/a_none.rst" "$t/a_$name.rst"
    done

    # the water box: the run's state after trjcalc, the frame's cell
    run_in "$t" "$t" box.inp
    check "$t box: ran" [ "$(cat "$t/box.rc")" = 0 ]
    v() { sed -n "s/^$1 //p" "$t/box.log"; }
    check "$t box: energy after trjcalc is the state's ($(v state), $(v after))" \
        [ -n "$(v state)" -a "$(v state)" = "$(v after)" ]
    check "$t box: the run after trjcalc continues the state" cmp "$t/b1.rst" "$t/b2.rst"
    check "$t box: loadcrd fmt=trj takes the frame's cell ($(v framecell))" [ "$(v framecell)" = 30 ]
    # trjene prints 5 decimals
    trjene=$(sed -n '/^#Tavir> trjene/,$s/^ *Potential= *\([^ ]*\) .*/\1/p' "$t/box.log" | head -1)
    framene=$(v framene)
    [ -n "$framene" ] && framene=$(printf '%.5f' "$framene")
    check "$t box: energy of the loaded frame is trjene's ($framene, $trjene)" [ -n "$trjene" -a "$framene" = "$trjene" ]
    check "$t: no link check line" bash -c "! grep -l '^\*\* link check' $t/*.log"
done
finish
