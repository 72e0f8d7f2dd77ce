#!/bin/bash
# Every reader of the program against every kind of damage, in one table:
# the files the program itself wrote for the example water box (examples/,
# 648 atoms) - CHARMM PSF, CHARMM CRD, PDB, own topology (MSF, with every
# kind of section: wall.msf), setup file, state file, energy profile, own
# trajectory and CHARMM DCD - each damaged by one edit of
# data/damage_table.py (a count one low, one high, negative or missing; a
# field partly a number, or in a binary file a value that is no number; a
# section missing; the file cut at a section boundary - for the MSF at
# every one, and inside its sections; lines swapped; a line or record
# written twice; bytes inserted into a trajectory frame or a profile row,
# or written twice there; a row of garbage appended to a profile; a whole
# frame or row written again, the last one twice, or one of zero bytes
# appended; a byte lost or added in each coordinate of a PDB line and of
# a CRD line in either layout (a standard one written from the extended); a
# Latin-1 byte in each place a text reader does not read, and in one it
# reads, also for the example's topology and parameter files and a
# script), and read by the command that reads it: loadpsf,
# loadcrd (CRD and PDB), loadmsf ... crdfile=, loadmsf, loadrtf, loadprm,
# include, loadstate, loadsetup, runmd ... restart (the profile and the
# trajectory it continues), termpeek, trjin with trjreadnextframe, loadcrd
# fmt=trj.  Cells that make no sense for a format are left out there, with
# the reason.
#
# Every damaged file is refused with a "**" line that names the place
# (section or field, and line or record), status 2 (termpeek: 1), no crash
# and no hang (timeout), the script stops there, and the file read is left
# as it was; a trajectory read up to a frame out of place loads the
# frames before it, with a "*" line naming that frame and its byte; every
# file as written, and every undamaged form of it (a Latin-1 byte where it
# is not read, lines swapped that stay the same system), loads, with the
# energy of the file as written.  Both programs:
# tavir_mt -nt 2 and mpirun -np 2 tavir (for the binary files, the MSF and
# the bytes outside ASCII).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
EX="$TAVIR_SRC/examples"

# ------------------------------------------------------- the good files
{
    water_box_system
    cat <<EOF
savepsf w.psf fmt=charmm
savecrd w.crd fmt=charmm
savepdb w.pdb
savemsf w.msf
build core integrator=leapfrog timestep=0.001 randseed=2026
ensemble nvt tcoupling=langevin tref=300 tinit=300
atom fric select=all value=5
savesetup w.mds
runmd nstep=4 frqene=1 enefile=w.ene frqtrj=1 trjfile=w.trj
savestate mid.rst
build core integrator=leapfrog timestep=0.001 randseed=2026
runmd nstep=2 frqtrj=1 trjfile=w.dcd trjfmt=charmm enefile=
loadmsf w.msf
imggroup method=residue
nosegroup select="resid 1:10" reft=310
putcenter select="resid 5"
defcluster c1 select="resid 3"
restrain dist group1="resid 1" group2="resid 50" ref=8 k=2
restrain pos group1="resid 7" k=1
reactcoord type=dist name=d1 group1="resid 2" group2="resid 60"
copycoord toref1
copycoord toref2
shake bondH
savemsf wall.msf
EOF
} > prep.inp
timeout 300 "$TAVIR_MT" -nt 2 prep.inp > prep.txt 2>&1
check "the good files written" [ $? -eq 0 -a -s w.psf -a -s w.crd -a -s w.pdb -a -s w.msf -a -s w.mds \
    -a -s mid.rst -a -s w.ene -a -s w.trj -a -s w.dcd -a -s wall.msf ]
cp "$EX/tip3p.rtf" w.rtf && cp "$EX/tip3p.prm" w.prm
"$PYTHON" "$DATA/damage_table.py" > cases.txt
check "the damaged files written" [ $? -eq 0 -a "$(wc -l < cases.txt)" -gt 80 ]

ff="loadrtf file=$EX/tip3p.rtf\nloadprm file=$EX/tip3p.prm"
# the energy of the system a text reader loaded (the water box's cell and
# nonbonded method), for the forms that load
nb="nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20"
energy="cell type=cubic a=18.6\n$nb\nenergy\necho ENERGY \$pottot"
# script READER FILE: the lines that read FILE as READER (run in a folder
# below the good files)
script() {
    case $1 in
    psf) echo "$ff\nloadpsf $2 fmt=charmm\nloadcrd ../w.crd fmt=charmm\n$energy" ;;
    crd | crdstd) echo "$ff\nloadmsf ../w.msf\nloadcrd $2 fmt=charmm\n$energy" ;;
    crdfile | crdfilestd) echo "$ff\nloadmsf ../w.msf crdfile=$2 crdfmt=chm\n$energy" ;;
    pdb) echo "$ff\nloadmsf ../w.msf\nloadcrd $2\n$energy" ;;
    msf) echo "$ff\nloadmsf $2\n$energy" ;;
    rtf) echo "loadrtf file=$2\nloadprm file=$EX/tip3p.prm\nloadmsf ../w.msf\n$energy" ;;
    prm) echo "loadrtf file=$EX/tip3p.rtf\nloadprm file=$2\nloadmsf ../w.msf\n$energy" ;;
    script) echo "$ff\nloadmsf ../w.msf\ninclude $2\n$energy" ;;
    state) echo "loadsetup ../w.mds\nloadstate $2" ;;
    setup) echo "loadsetup $2" ;;
    profile) echo "loadsetup ../w.mds\nloadstate ../mid.rst\nrunmd nstep=8 restart frqene=1 enefile=$2" ;;
    trjin) echo "loadsetup ../w.mds\ntrjin file=$2\ntrjreadnextframe" ;;
    trjcrd) echo "$ff\nloadmsf ../w.msf\nloadcrd $2 fmt=trj" ;;
    trjcont) echo "loadsetup ../w.mds\nloadstate ../mid.rst\nrunmd nstep=8 restart frqtrj=1 trjfile=$2" ;;
    esac
}

# star_line FILE TEXT [LEAD]: a line of FILE that begins "** " (or LEAD)
# holds the parts of TEXT (joined by " ... ") in their order
star_line() {
    awk -v t="$2" -v lead="${3:-** }" 'BEGIN { n = split(t, p, / [.][.][.] /) }
        index($0, lead) == 1 { s = $0; ok = 1
                   for (i = 1; i <= n; i++) { k = index(s, p[i]); if (!k) { ok = 0; break }; s = substr(s, k + length(p[i])) }
                   if (ok) found = 1 }
        END { exit !found }' "$1"
}

runs=("tavir_mt:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir:timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")

# in_run PROG READER DAMAGE: the cell runs on PROG.  Every process of tavir
# reads the text files alike, so a refusal there is a refusal on each; the
# own topology (whose refusal the processes must agree on at every section)
# and the bytes outside ASCII of every text reader run on two processes as
# well, as do the cells of the binary files, where the engine is divided
# among them and one process reads (or continues) a file for all.
in_run() {
    case $1:$2:$3 in
    tavir:msf:* | tavir:*:Latin-1* | tavir:*:"as written") return 0 ;;
    # a PDB coordinate damaged inside its columns, and a PDB of half the
    # atoms: loaded wrongly before on both programs
    tavir:pdb:byte* | tavir:pdb:decimal* | tavir:pdb:cut\ after*) return 0 ;;
    # and a CRD coordinate, in either layout, for either reader
    tavir:crd*:byte* | tavir:crd*:decimal*) return 0 ;;
    tavir:psf:* | tavir:crd:* | tavir:crdfile:* | tavir:pdb:* | tavir:rtf:* | tavir:prm:* | tavir:script:* | \
        tavir:trjcrd:* | *:termpeek*:*) return 1 ;;
    esac
}

# Every case runs in a folder of its own, below the good files (several at
# once: each run of tavir starts its own processes); the checks follow.
k=0
for r in "${runs[@]}"; do
    prog=${r%%:*}
    while IFS='|' read -r reader damage file status text; do
        k=$((k + 1))
        in_run "$prog" "$reader" "$damage" || continue
        mkdir "run$k" && cp "$file" "run$k/" || exit 1
        printf "$(script "$reader" "$file")\necho after\n" > "run$k/case.inp"
        echo "${r#*:} case.inp" > "run$k/go"
    done < cases.txt
done
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -gt 4 ] && jobs=4
[ "$jobs" -lt 1 ] && jobs=1
ls -d run* | xargs -P "$jobs" -n 1 sh -c 'cd "$0" && sh ./go > out.txt 2>&1 < /dev/null; echo $? > rc'

k=0
declare -A written
for r in "${runs[@]}"; do
    prog=${r%%:*}
    while IFS='|' read -r reader damage file status text; do
        k=$((k + 1))
        tag="$prog $reader, $damage ($file)"
        if [ "${reader%% *}" = termpeek ]; then
            [ "$prog" = tavir_mt ] || continue
            mkdir "run$k" && cp "$file" "run$k/" && cd "run$k" || exit 1
            lists=("-l $file" "0 1 $file")
            [ "$reader" = termpeek ] || lists=("0 1 $file")
            for args in "${lists[@]}"; do
                timeout 60 "$TERMPEEK" $args > out.txt 2>&1
                rc=$?
                check "$tag, termpeek $args: status $status (got $rc)" [ $rc -eq "$status" ]
                [ "$status" -eq 0 ] || check "$tag, termpeek $args: says $text" star_line out.txt "$text"
                # rows that end the read print the rows before them and say where
                [ "$status" -ne 0 -o -z "$text" ] || check "$tag, termpeek $args: says $text" star_line out.txt "$text" "* "
            done
            cd ..
        elif in_run "$prog" "$reader" "$damage"; then
            rc=$(cat "run$k/rc")
            check "$tag: status $status (got $rc)" [ "$rc" -eq "$status" ]
            if [ "$status" -eq 0 ]; then
                check "$tag: the script goes on" grep -q '^after' "run$k/case.log"
                # a file read up to its damage says so, and loads what it
                # holds before it
                [ -z "$text" ] || check "$tag: says $text" star_line "run$k/case.log" "$text" "* "
                # every other form that loads gives the energy of the file as written
                e=$(sed -n 's/^ENERGY //p' "run$k/case.log")
                if [ -n "$text" ]; then
                    :
                elif [ "$damage" = "as written" ]; then
                    written[$prog:$reader]=$e
                elif [ -n "${written[$prog:$reader]:-}" ]; then
                    check "$tag: the energy as written (${written[$prog:$reader]}, got $e)" \
                        awk -v a="${written[$prog:$reader]}" -v b="$e" 'BEGIN { d = a - b; if (d < 0) d = -d
                            s = a < 0 ? -a : a; exit !(b != "" && d <= 1e-10 * s) }'
                fi
            else
                check "$tag: says $text" star_line "run$k/case.log" "$text"
                check "$tag: the script stops" bash -c "! grep -q '^after' run$k/case.log"
            fi
        else
            continue
        fi
        # a refused file is read, never written
        [ "$status" -eq 0 ] || check "$tag: the file is as it was" cmp -s "$file" "run$k/$file"
    done < cases.txt
done
finish
