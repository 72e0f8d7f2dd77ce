#!/bin/bash
# Saves that fail are never taken for success and lose no file: a save to
# /dev/full (backups on) fails and leaves the device a device; a log sent to
# /dev/null stays a device; a save onto a full file system (a small tmpfs in
# a private mount namespace, when the machine allows one) fails with and
# without backups, and the good file it would replace stays as it was, with
# no temporary file left beside it.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }

load="loadrtf file=$A/top_all22_prot.inp
loadprm file=$A/par_all22_prot.inp
loadpsf file=$A/ala_ala_ala.psf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm"

printf '%s\nsavepdb file=/dev/full\necho after\n' "$load" > full.inp
printf '%s\nsavepsf /dev/full fmt=charmm\necho after\n' "$load" > fullpsf.inp
printf '%s\necho logged\n' "$load" > null.inp

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -rf ./*.log*
    "$prog" $nt full.inp > out.txt 2>&1
    check "$name: save to /dev/full fails the script" [ $? -ne 0 ]
    check "$name: the failure is named" has full.log '** failed on writing file "/dev/full"'
    check "$name: no success reported" bash -c "! grep -q 'stored to file \"/dev/full\" successfully' full.log"
    check "$name: the script stops" bash -c "! grep -q '^after' full.log"
    check "$name: /dev/full is still a character device" [ -c /dev/full ]
    "$prog" $nt fullpsf.inp > out.txt 2>&1
    check "$name: PSF to /dev/full fails" [ $? -ne 0 ]
    check "$name: /dev/full is still a character device after the PSF" [ -c /dev/full ]
    "$prog" $nt null.inp -o /dev/null > out.txt 2>&1
    check "$name: a log on /dev/null runs" [ $? -eq 0 ]
    check "$name: /dev/null is still a character device" [ -c /dev/null ]
    check "$name: no backup of /dev/null" bash -c "! ls /dev/null_* > /dev/null 2>&1"
done

# A full file system: the old file stays, no temporary is left.
if unshare -m true 2> /dev/null; then
    cat > fullfs.bash <<EOF
set -e
mkdir -p small
mount -t tmpfs -o size=64k tmpfs small
cp "$A/ala_ala_ala.psf" small/good.psf
dd if=/dev/zero of=small/filler bs=1k count=200 2> /dev/null || true
sync
"\$@" nobak.inp -nobak > nobak.txt 2>&1 && echo "nobak: status 0" || echo "nobak: status \$?"
"\$@" bak.inp > bak.txt 2>&1 && echo "bak: status 0" || echo "bak: status \$?"
cmp small/good.psf "$A/ala_ala_ala.psf" && echo "good file kept"
ls small > listing.txt
umount small
EOF
    printf '%s\nsavepsf small/good.psf fmt=charmm\necho after\n' "$load" > nobak.inp
    cp nobak.inp bak.inp
    for prog in "$TAVIR_MT" "$TAVIR"; do
        name=$(basename "$prog")
        nt=$(team "$prog")
        rm -f ./*.log* listing.txt
        unshare -m bash fullfs.bash "$prog" $nt > fullfs.txt 2>&1
        if grep -q 'mount:' fullfs.txt; then
            echo "note: no tmpfs can be mounted here; full file system part skipped"
            break
        fi
        check "$name: full disk fails the save without backups" \
            bash -c "grep -q '^nobak: status' fullfs.txt && ! grep -q '^nobak: status 0' fullfs.txt"
        check "$name: full disk fails the save with backups" \
            bash -c "grep -q '^bak: status' fullfs.txt && ! grep -q '^bak: status 0' fullfs.txt"
        check "$name: the good PSF is kept" has fullfs.txt "good file kept"
        check "$name: no temporary or backup left" [ "$(cat listing.txt | tr '\n' ' ')" = "filler good.psf " ]
        check "$name: the failure is named" has nobak.log '** failed on writing file "small/good.psf"'
    done
else
    echo "note: no private mount namespace here; full file system part skipped"
fi
check "/dev/full is a character device after the test" [ -c /dev/full ]

finish
