#!/bin/bash
# A command that meets a word no key of it takes (another program's key
# names, a typo), a value it cannot read or a value that no word of its key
# names fails the whole run (status 2) before it acts, with both programs,
# on the example water box: the report names the words (with the key meant,
# or the command's keys; the words a key takes, the words a flag takes, the
# range of a number), nothing is run (no energy, no step), no file the
# command names is written, and the script stops there.  The same script
# with the command spelt right runs to its end.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
EX="$TAVIR_SRC/examples"

setup="loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
atom fric select=all value=5"

# tag | the command | what the log says | the help that follows (the key meant, or the command's keys)
cases=(
    'nonbond|nonbond type=cutoff ctofnb=8 ctonnb=7 cutnb=10|** unknown or bad arguments: ctofnb=8 ctonnb=7 cutnb=10| ** ctofnb=8: did you mean nbcutoff?'
    'nonbondvalue|nonbond type=cutoff nbcutoff=8A|** nbcutoff=8A: nbcutoff takes a finite number|'
    'ensemble|ensemble nvt tcoupling=langevin temperature=300|** unknown or bad arguments: temperature=300| ** temperature=300: did you mean tref?'
    'ensemblevalue|ensemble nvt tcoupling=langevin tref=300K|** tref=300K: tref takes a number from 0 to 100000|'
    'runmd|runmd nstep=5 nprint=1 enefile=r.ene rstfile=r.rst dt=0.001|** unknown or bad arguments: dt=0.001| ** dt=0.001: did you mean timestep?'
    'runmdvalue|runmd nstep=5 nprint=1 enefile=r.ene rstfile=r.rst frqrst=2.5|** frqrst=2.5: frqrst takes a whole number|'
    'minimize|minimize sd nstep=5 nprint=1 enefile=m.ene steps=5|** unknown or bad arguments: steps=5| ** steps=5: did you mean nstep?'
    'minimizevalue|minimize sd nstep=5 nprint=1 enefile=m.ene hstep=0.0l|** hstep=0.0l: hstep takes a number above 0|'
    'cell|cell type=cubic a=18.6 angle=90|** unknown or bad arguments: angle=90| ** the keys of cell: type, a, b, c, alpha, beta, gamma'
    'cellvalue|cell type=cube a=18.6|** cell: type=cube is no lattice type|'
    'shake|shake bondH tolerence=1e-8|** unknown or bad arguments: tolerence=1e-8| ** the keys of shake: cmd, enable, tol, maxite, ref, scale, append, select'
    'shakevalue|shake bondH maxite=many|** maxite=many: maxite takes a whole number|'
    'shakeword|shake bonh|** unknown shake command bonh: shake takes bond, angle, bondH, anglH, angleH, release, clear, on, enable, off, disable or print|'
    'integrator|build core integrator=langevin|** integrator=langevin: integrator takes leapfrog, verlet, vverlet, velocityverlet or vv...|'
    'trjfmt|runmd nstep=5 nprint=1 rstfile=r.rst trjfile=r.dcd frqtrj=1 trjfmt=dcd|** trjfmt=dcd: trjfmt takes charmm, tavir, qex, kivel or own|'
    'savestate|savestate r.rst fmt=bogus|** fmt=bogus: fmt takes binary|'
    'savesetup|savesetup r.mds fmt=zzz|** fmt=zzz: fmt takes binary|'
    'flag|runmd nstep=5 nprint=1 enefile=r.ene rstfile=r.rst restart=n|** restart=n: restart takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, nothing (off)|'
    'kappa|nonbond type=pme kappa=2147483648|** nonbond: kappa 2.14748e+09 is outside its range: a number above 0 up to 10 (1/A)|'
    'pmass|ensemble npt tref=300 pmass=-1|** pmass=-1: pmass takes a number of at least 0|'
)

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for c in "${cases[@]}"; do
        IFS='|' read -r tag line want help <<< "$c"
        rm -f ./*.log* ./*.ene ./*.rst ./*.mds ./*.dcd
        printf '%s\nbuild core\n%s\nenergy\necho after\n' "$setup" "$line" > "$tag.inp"
        "$prog" $nt "$tag.inp" > out.txt 2>&1
        check "$name: $tag ends the run with status 2" [ $? -eq 2 ]
        check "$name: $tag says: $want" has "$tag.log" "$want"
        [ -n "$help" ] && check "$name: $tag helps: $help" has "$tag.log" "$help"
        check "$name: $tag names the line" has "$tag.log" "** failed on line 8 in file $tag.inp"
        check "$name: $tag runs nothing" bash -c "! grep -q -e '##step=' -e '##minstep=' -e 'Potential' $tag.log"
        check "$name: $tag writes no file it names" bash -c "! ls r.ene r.rst m.ene r.mds r.dcd > /dev/null 2>&1"
        check "$name: $tag stops the script" bash -c "! grep -q '^after' $tag.log"
    done

    # spelt as this program spells them, the same lines run (the engine
    # takes the new SHAKE pairs when it is built again)
    rm -f ./*.log*
    printf '%s\nbuild core\nnonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20\nensemble nvt tcoupling=langevin tref=300\nshake bondH tol=1e-8\nbuild core\nminimize sd nstep=5 nprint=5\nrunmd nstep=5 nprint=5\necho after\n' \
        "$setup" > good.inp
    "$prog" $nt good.inp > out.txt 2>&1
    check "$name: the right words run" [ $? -eq 0 ]
    check "$name: the right words reach the end" grep -q '^after' good.log
    check "$name: no word reported" bash -c "! grep -q 'unknown or bad arguments' good.log"
done

finish
