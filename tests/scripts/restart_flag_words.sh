#!/bin/bash
# The restart key of runmd read as its words say, on threads and on
# processes.  A run resumed from a middle restart file with restart=no (or
# 0, off, or no key) starts new files and keeps the old ones whole, moved
# aside; with restart=yes (1, on, the bare key) it continues them in place,
# as the straight run wrote them; restart=maybe fails before its first step
# and changes no file.  Read as on, restart=no cut the old profile and
# trajectory at the resumed step.  Fixture: the example water box of
# examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

runs=("threads:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null &&
    runs+=("processes:timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")

run_words="nprint=5 frqene=2 enefile=run.ene frqtrj=4 trjfile=run.trj frqrst=10 rstfile=run.rst"
{ water_box; echo "runmd nstep=14 $run_words"; } > straight.inp

restore() { rm -f run.ene* run.trj* run.rst*; cp keep/run.ene keep/run.trj .; }
backup_of() { ls "$1"_* 2> /dev/null | head -n 1; }

for r in "${runs[@]}"; do
    tag=${r%%:*}
    read -r -a R <<< "${r#*:}"
    rm -rf keep run.ene* run.trj* run.rst*
    "${R[@]}" straight.inp > /dev/null 2>&1
    check "$tag: straight run" [ $? -eq 0 ]
    mkdir keep
    cp run.ene run.trj keep/
    cp run.rst.prev mid.rst
    check "$tag: the middle restart holds step 11" \
        [ "$("$PYTHON" -c 'import struct; print(struct.unpack_from("<d", open("mid.rst", "rb").read(), 20)[0])')" = 11.0 ]
    # no key: new files, the old ones moved aside whole
    restore
    { water_box; echo "loadstate mid.rst"; echo "runmd nstep=14 $run_words"; } > case.inp
    "${R[@]}" case.inp > out.txt 2>&1
    check "$tag: resumed without restart" [ $? -eq 0 ]
    mkdir -p "fresh_$tag"
    cp run.ene run.trj "fresh_$tag/"
    for w in "restart=no" "restart=0" "restart=off" "restart=NO" "restart=false"; do
        restore
        { water_box; echo "loadstate mid.rst"; echo "runmd nstep=14 $w $run_words"; } > case.inp
        "${R[@]}" case.inp > out.txt 2>&1
        check "$tag $w: runs" [ $? -eq 0 ]
        for f in run.ene run.trj; do
            b=$(backup_of $f)
            check "$tag $w: the old $f kept whole aside" bash -c "[ -n '$b' ] && cmp -s '$b' keep/$f"
            check "$tag $w: a new $f, as without restart" cmp -s $f "fresh_$tag/$f"
        done
    done
    for w in "restart" "restart=yes" "restart=1" "restart=on" "restart=Enable"; do
        restore
        { water_box; echo "loadstate mid.rst"; echo "runmd nstep=14 $w $run_words"; } > case.inp
        "${R[@]}" case.inp > out.txt 2>&1
        check "$tag $w: runs" [ $? -eq 0 ]
        for f in run.ene run.trj; do
            check "$tag $w: $f continued as the straight run wrote it" cmp -s $f keep/$f
            check "$tag $w: no copy of $f aside" [ -z "$(backup_of $f)" ]
        done
    done
    restore
    { water_box; echo "loadstate mid.rst"; echo "runmd nstep=14 restart=maybe $run_words"; } > case.inp
    "${R[@]}" case.inp > out.txt 2>&1
    check "$tag restart=maybe: fails with 2" [ $? -eq 2 ]
    check "$tag restart=maybe: names the words" has case.log \
        "** restart=maybe: restart takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, nothing (off)"
    check "$tag restart=maybe: no step" bash -c "! grep -q '##step=' case.log"
    check "$tag restart=maybe: the files as they were" bash -c "cmp -s run.ene keep/run.ene && cmp -s run.trj keep/run.trj"
done
finish
