#!/bin/bash
# One truth of coordinates and cell between the molecular system and its MD
# engine, as a table: every command that changes them on either side
# (writer) followed by every command that reads them (readers), on shared
# data aa20_vac (327 atoms) in a 60 A cubic cell with cutoffs, plus the
# sodium of tests/commands/data for addion.
#
# prep.inp minimizes the system, saves it (p.msf, no restraint), declares a
# restraint and saves the engine (r.mds), runs 6 steps (trajectory f.trj,
# restart f.rst, later setup r6.mds, PDB and CRD of the end) and 4 NPT steps
# (n.trj, n.rst: a moved cell).  Each cell of the table starts either from
# an engine built from p.msf (lists equal) or from r.mds with p.msf loaded
# after it (the engine restrains, the system does not), applies one writer
# and then the readers, whose outputs must agree with the engine's
# positions after the writer (copycoord tofile src=core) and with the
# independent reader of the saved files: the system's copy equals the
# engine's; savepdb, savecrd, calc, tell masscenter, copycoord toref1 (an
# RMSD of 0 after it), a trajectory walk (each frame's distance as the file
# holds it), residue mutate (the other atoms keep their places), delete by
# distance (the atoms the saved coordinates put within reach), build core +
# energy (the energy of the engine; with the same writer the same on both
# starts where the writer's result does not depend on the restraint),
# tell box and savemsf (the cell: the moved one after the NPT writers),
# savesetup (read back with the system: the same positions and cell).
# Then every analysis (trjcalc, trjclacrdf, trjsearchnears,
# trjclustersearch, trjout centergroup=, trjene) leaves both copies as they
# were: the energy after it and a following 2-step run (its restart file,
# byte for byte) equal those of the same script without it.
# The matrix runs on tavir_mt -nt 2; a subset of it on tavir -np 2.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
[ -d "$D" ] || { echo "SKIP: shared data absent ($D)"; exit 77; }
I="$TAVIR_SRC/tests/commands/data"
both_programs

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
EOF
# the two starts: lists equal, or the engine's restraint beside a system
# without it
printf 'include ff.inp\nloadmsf p.msf\ninclude settings.inp\n%s\n' "$build" > start_built.inp
printf 'loadsetup r.mds\ninclude ff.inp\nloadmsf p.msf\n' > start_lists.inp

# writer NAME|LINES (lines separated by ;)
writers=(
    "state|loadstate f.rst"
    "nptstate|loadstate n.rst"
    "setup|loadsetup r6.mds"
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
# the readers that leave the system as it is, then the ones that edit it
readers='copycoord tofile src=core file=eng.xyz
copycoord tofile file=sys.xyz
savepdb w.pdb
savecrd w.crd fmt=charmm
savemsf w.msf
tell box
echo cell $boxa
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo dist $value
tell masscenter select="resid 4 and name CA"
copycoord toref1
calc rmsd group1="all" group2="all"
echo rmsd $value
energy
echo ene $pottot
savesetup w.mds
build core
energy
echo built $pottot'
walk='trjin file=f.trj
trjreadnextframe
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo walk $value
trjreadnextframe
calc dist group1="resid 2 and name CA" group2="resid 18 and name CA"
echo walk $value
copycoord tofile src=core file=walk_eng.xyz
copycoord tofile file=walk_sys.xyz'
editors='residue mutate residue="PROA 15" newresn=HSD
savepdb m.pdb'
cutter='delete select="byres (around (resid 10) cutoff 4)"
tell natom
echo natom_left $natom'
# the setup saved by a cell, with the system: its positions and cell
printf 'loadsetup w.mds\ninclude ff.inp\nloadmsf p.msf\ncopycoord tofile file=back.xyz\ntell box\necho cell $boxa\n' \
    > back.inp

# analyses after a loaded state: each against the same script without it
printf 'include start_built.inp\nloadstate f.rst\ntrjin file=f.trj\nclsgroup select="resid 1:20"\n' > an_start.inp
analyses=(
    "trjcalc|trjcalc rgy group1=all output=a.txt"
    "trjclacrdf|trjclacrdf reference=\"resid 2\" target=\"resid 10:12\" cutoff=10 output=a.txt"
    "trjsearchnears|trjsearchnears centergroup=\"resid 2\" targetgroups=\"resid 5:15\" cutoffd=12 output=a.txt"
    "trjclustersearch|trjclustersearch ngroups=2 radius=8"
    "trjout|trjout file=o.trj centergroup=\"resid 10\""
    "trjene|trjene"
)
an_end='energy
echo ene $pottot
runmd nstepmore=2 nprint=1 rstfile=a.rst'

# lines "a;b" as a script body
lines() { tr ';' '\n' <<< "$1"; }
# cell TAG FOLDER SCRIPT-LINES...: a script of its own in TAG/FOLDER with
# the prepared files
cellrun() {
    local tag=$1 dir=$2
    shift 2
    mkdir -p "$tag/$dir"
    cp "$tag"/prep/{p.msf,p.xyz,r.mds,r6.mds,f.rst,n.rst,f.trj,n.trj,f.pdb,f.crd} ./*.inp "$tag/$dir/"
    printf '%s\n' "$@" > "$tag/$dir/cell.inp"
    (cd "$tag/$dir" && $(cmdof "$tag") cell.inp > out.txt 2>&1; echo $? > rc)
}
echoed() { sed -n "s/^$2 //p" "$1/cell.log"; }
check_py() { "$PYTHON" "$DATA/coordinate_link.py" "$@"; }

for p in "${progs[@]}"; do
    t=${p%%:*}
    mkdir -p "$t/prep"
    cp ./*.inp "$t/prep/"
    (cd "$t/prep" && $(cmdof "$t") prep.inp > out.txt 2>&1; echo $? > rc)
    check "$t prep: ran" [ "$(cat "$t/prep/rc")" = 0 ]
    nptcell=$(sed -n 's/^nptcell //p' "$t/prep/prep.log")
    check "$t prep: the NPT run moved the cell" [ -n "$nptcell" -a "$nptcell" != 60 ]

    # the mpi subset: the writers that move the cell or the engine's state
    if [ "$t" = mt ]; then sel=("${writers[@]}"); else sel=("${writers[1]}" "${writers[5]}" "${writers[7]}" "${writers[9]}"); fi
    for start in built lists; do
        for w in "${sel[@]}"; do
            name=${w%%|*}
            d="$start-$name"
            # the system with an ion added holds other atoms than the trajectory
            wk=$walk
            [ "$name" = addion ] && wk=
            cellrun "$t" "$d" "include start_$start.inp" "$(lines "${w#*|}")" "$readers" "$wk" "$editors"
            check "$t $d: ran" [ "$(cat "$t/$d/rc")" = 0 ]
            cellrun "$t" "$d/cut" "include start_$start.inp" "$(lines "${w#*|}")" "savepdb c.pdb" "$cutter"
            mkdir -p "$t/$d/back" && cp "$t/$d"/{w.mds,p.msf,ff.inp,back.inp} "$t/$d/back/"
            (cd "$t/$d/back" && $(cmdof "$t") back.inp > out.txt 2>&1; echo $? > rc)
            case $name in nptstate) cell=$nptcell ;; trj) cell=trj ;; nptrun) cell=moved ;; *) cell=60 ;; esac
            if check_py "$t/$d" "$start" "$name" "$cell"; then ok "$t $d: every reader"; else fail "$t $d: every reader"; fi
        done
    done
    # with the same writer the same system energy on both starts, where the
    # writer's result does not follow the restraint's force
    for w in "${sel[@]}"; do
        name=${w%%|*}
        case $name in run | nptrun | min | setup | addion) continue ;; esac
        a=$(sed -n 's/^built //p' "$t/built-$name/cell.log")
        b=$(sed -n 's/^built //p' "$t/lists-$name/cell.log")
        check "$t $name: build core + energy alike on both starts ($a, $b)" [ -n "$a" -a "$a" = "$b" ]
    done

    # analyses leave both copies as they were
    [ "$t" = mt ] && an=("${analyses[@]}") || an=("${analyses[0]}" "${analyses[5]}")
    cellrun "$t" an-none "include an_start.inp" "$an_end"
    for a in "${an[@]}"; do
        name=${a%%|*}
        cellrun "$t" "an-$name" "include an_start.inp" "${a#*|}" "$an_end"
        check "$t $name: ran" [ "$(cat "$t/an-$name/rc")" = 0 ]
        check "$t $name: the energy after it is the state's" \
            [ "$(echoed "$t/an-$name" ene)" = "$(echoed "$t/an-none" ene)" ]
        check "$t $name: the run after it is the run without it" cmp "$t/an-$name/a.rst" "$t/an-none/a.rst"
    done
done
finish
