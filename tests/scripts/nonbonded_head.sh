#!/bin/bash
# The NONBONDED head line of a parameter file, on shared/data/ala_ala_ala
# (its CHARMM22 file, the head's words changed by sed): e14fac scales the
# 1-4 electrostatics (0.5 halves Ele14 and changes nothing else), unless the
# script set nonbond nb14fact= (also e14fac=), which holds against the files
# loaded after it; an
# appended file's e14fac takes over; a head that asks for a model this
# program does not compute (geom) fails the load naming the word.  On
# tavir_mt with two threads and on tavir with two processes.  (Every word of
# the line, one by one: tests/forcefield/test_charmmprm.cpp.)
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/par_all22_prot.inp" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
both_programs

H=$WORK  # the fixtures, named by their paths from the runs' folders
sed 's/ e14fac 1.0 / e14fac 0.5 /' "$A/par_all22_prot.inp" > half.prm
sed 's/ e14fac 1.0 wmin 1.5/ e14fac 0.5 wmin 1.5 geom/' "$A/par_all22_prot.inp" > geom.prm
check "the fixtures differ from the file in the head line alone" \
    [ "$(diff "$A/par_all22_prot.inp" half.prm | grep -c '^[<>]')" -eq 2 ]
# a stream of no entries whose head gives e14fac 1.0
printf 'NONBONDED nbxmod 5 atom cdiel fshift vatom vdistance vfswitch -\ncutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 1.0 wmin 1.5\nEND\n' > one.str

system() {  # $1: the parameter load line(s), $2: lines after the system is loaded
    echo "loadrtf $A/top_all22_prot.inp"
    printf '%b\n' "$1"
    echo "loadpsf $A/ala_ala_ala.psf fmt=charmm"
    echo "loadcrd $A/ala_ala_ala.crd fmt=charmm"
    printf '%b\n' "${2:-}"
    echo "energy"
    echo 'echo terms $pottot $potele'
}
# term NAME LOG: the printed value of a term of the energy table
term() { sed -n "s/.* $1= *\([-0-9.]*\).*/\1/p" "$2" | tail -n 1; }
# vars LOG: pottot and potele as echoed (12 significant digits)
vars() { sed -n 's/^terms \(.*\)$/\1/p' "$1"; }
# rest LOG: the energy table without Ele14 and the terms that hold it
rest() { sed -n '/^## Potential/,/Temperature/p' "$1" | sed 's/Ele14= *[-0-9.]*//; s/Potential= *[-0-9.]*//; s/^## Potential.*//'; }

system "loadprm $A/par_all22_prot.inp" > full.inp
system "loadprm $H/half.prm" > half.inp
system "loadprm $A/par_all22_prot.inp" "nonbond nb14fact=1\nloadprm $H/half.prm" > keep.inp
system "loadprm $A/par_all22_prot.inp" "nonbond e14fac=0.5" > later.inp
system "loadprm $H/half.prm\nloadprm $H/one.str append" > append.inp
system "loadprm $H/geom.prm" > geom.inp

for p in "${progs[@]}"; do
    tag=${p%%:*}
    for n in full half keep later append geom; do run_build "$tag" $n; done
    full=$tag-full/run.log
    check "$tag: the file as it is" [ "$(cat "$tag-full/rc")" = 0 ]
    check "$tag: e14fac 1.0 is no news" bash -c "! grep -q '1-4 electrostatics' $full"
    e14=$(term Ele14 "$full")
    check "$tag: the file's Ele14 ($e14)" [ "$e14" = 136.31966 ]
    read -r pot ele <<< "$(vars "$full")"
    for n in half later; do
        log=$tag-$n/run.log
        check "$tag $n: runs" [ "$(cat "$tag-$n/rc")" = 0 ]
        read -r pot2 ele2 <<< "$(vars "$log")"
        check "$tag $n: Ele14 halves ($(term Ele14 "$log"))" \
            "$PYTHON" -c "import sys; sys.exit(abs(2 * $(term Ele14 "$log") - $e14) > 1e-5)"
        check "$tag $n: the potential drops by half the 1-4 electrostatics and by nothing else" \
            "$PYTHON" -c "import sys; d = $pot - $pot2; sys.exit(abs(d - ($ele - $ele2)) > 1e-9 or abs(2 * d - $e14) > 2e-5)"
        check "$tag $n: every other term as before" [ "$(rest "$log")" = "$(rest "$full")" ]
    done
    check "$tag half: the scale said" has "$tag-half/run.log" \
        "* the 1-4 electrostatics are scaled by 0.5, the e14fac of parameter file \"$H/half.prm\" (nonbond nb14fact= sets another scale)"
    check "$tag keep: the script's scale holds" [ "$(vars "$tag-keep/run.log")" = "$(vars "$full")" ]
    check "$tag keep: said" has "$tag-keep/run.log" \
        "* parameter file \"$H/half.prm\" gives e14fac 0.5: the 1-4 electrostatics stay scaled by 1, as nonbond nb14fact= set it"
    check "$tag append: the appended file's e14fac takes over" [ "$(vars "$tag-append/run.log")" = "$(vars "$full")" ]
    check "$tag append: said" has "$tag-append/run.log" \
        "* the 1-4 electrostatics are scaled by 1, the e14fac of parameter file \"$H/one.str\""
    check "$tag geom: refused (status 2)" [ "$(cat "$tag-geom/rc")" = 2 ]
    check "$tag geom: names the word" has "$tag-geom/run.log" \
        "** the NONBONDED line (line 3136) of parameter file \"$H/geom.prm\" gives geom: geometric combination of the Lennard-Jones parameters"
    check "$tag geom: no energy" bash -c "! grep -q '^## Potential' $tag-geom/run.log"
done
finish
