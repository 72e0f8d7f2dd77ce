#!/bin/bash
# Building and editing real systems as a new user does, each refusal saying
# what went wrong and what to do, each "**" line a failure of its command:
#   - ASPP laid on an alanine (ala_ala_ala) adds nothing: its carboxyl is
#     bonded to nothing of the residue; the patch fails, naming the atoms;
#   - after energy and a delete, savepdb saves the system's coordinates
#     with a "*" note (the engine holds other atoms) and no "**" line; a
#     delete that matches nothing says so and asks for no rebuild;
#   - a chloride into the full water box of tip3p_box fails with the
#     reason and the way out (best-site and random method), and goes in
#     once the waters around a place are deleted;
#   - after replicate, the copy's first residue mutates keeping its terminal
#     patch, in the shared segment (it is linked to nothing before it, the
#     original's C terminus numbered one less included) as with a segment
#     of its own;
#   - a PDB that lists its residues against their numbering (ala_ala_ala's
#     renumbered 3, 2, 1 here) is built with a "*" line saying so.
# Both programs, tavir_mt with a team of two; the random placement (10000
# tries) with tavir_mt only.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -f "$A/ala_ala_ala.psf" ] && [ -f "$T/waterbox-3-site-tip3p.psf" ] && [ -f "$W/toppar_water_ions.rtf" ] || {
    echo "SKIP: the shared data these systems come from is absent ($TAVIR_SHARED/data)"
    exit 77
}

run() {  # PROG SCRIPT: the exit status of the run
    "$1" $(team "$1") "$2" > "${2%.inp}.txt" 2>&1
}
# the lines a command printed: from its echo to the next command
said() {  # LOG COMMAND-TEXT
    awk -v c="#Tavir> $2" 'index($0, c) == 1 {on = 1; next} /^#Tavir> / {on = 0} on' "$1"
}

ala=$(ala_system)
water="loadrtf $W/toppar_water_ions.rtf
loadprm $W/toppar_water_ions.prm
loadpsf $T/waterbox-3-site-tip3p.psf fmt=charmm
loadcrd $T/waterbox-3-site.pdb fmt=pdb seq
cell type=cubic a=30
nonbond type=pme nbcutoff=9 nblcutoff=10 kappa=0.34 ftx=32 fty=32 ftz=32 bsorder=5
energy"
full="no point of the 1 A grid lies 2.27 A (the ion's radius) plus an atom's radius from every atom: the system leaves the ion no room (a solvated box is full); add the ions before solvating, or delete the waters where an ion should go"

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")

    printf '%s\nresidue patch residue="AAL 2" presn=ASPP\n' "$ala" > aspp.inp
    run "$prog" aspp.inp
    check "$name: ASPP on an alanine fails the run" [ $? -eq 2 ]
    for l in "** no atom CG found in residue AAL 2 ALA" "** no atom HD2 found in residue AAL 2 ALA" \
        "** patch ASPP not applied to residue AAL 2: 4 of the atoms it names are missing"; do
        check "$name: ASPP on an alanine says: $l" has aspp.log "$l"
    done

    printf '%s\nenergy\ndelete select="resid 3"\nsavepdb swap.pdb\ndelete select="name XYZ"\n' "$ala" > swap.inp
    run "$prog" swap.inp
    check "$name: save after a delete runs" [ $? -eq 0 ]
    check "$name: no \"**\" line" bash -c "! grep -q '^ *\*\*' swap.log"
    check "$name: the save says whose coordinates it wrote" has swap.log \
        "* the MD engine was built for another set of atoms (33, the system has 22): the system's own coordinates are saved"
    check "$name: the system's 22 atoms saved" [ "$(grep -c '^ATOM' swap.pdb)" = 22 ]
    said swap.log 'delete select="resid 3"' > some.txt
    check "$name: a delete asks for a rebuild" has some.txt "You need to re-initiate/rebuild MD system"
    said swap.log 'delete select="name XYZ"' > none.txt
    check "$name: an empty delete says so" has none.txt '* no atom matches "name XYZ": nothing deleted'
    check "$name: an empty delete asks for no rebuild" bash -c "! grep -q 'rebuild' none.txt"

    printf '%s\naddion ion=CLA nbest=1\n' "$water" > full.inp
    run "$prog" full.inp
    check "$name: a chloride into the full box fails the run" [ $? -eq 2 ]
    check "$name: ... with the reason and the way out" has full.log "** $full"
    printf '%s\ndelete select="byres (resname TIP3 and topoint 0 0 0 cutoff 5)"\nenergy\naddion ion=CLA nbest=1\n%s\n' \
        "$water" 'tell netcharge select="segid ION"' > room.inp
    echo 'echo ION $totcharge' >> room.inp
    run "$prog" room.inp
    check "$name: with the waters around a place deleted the chloride goes in" [ $? -eq 0 ]
    check "$name: ... as segment ION" has room.log "ION -1"
    if [ "$prog" = "$TAVIR_MT" ]; then
        printf '%s\naddion ion=CLA method=random mctry=1\n' "$water" > random.inp
        run "$prog" random.inp
        check "$name: a random place in the full box fails the run" [ $? -eq 2 ]
        check "$name: ... with the reason and the way out" has random.log \
            "** no random place for ion CLA lay 4.54 A (the largest atom radius plus the ion's) from every atom in 10000 tries: the system leaves the ion no room"
    fi

    printf '%s\nreplicate nx=2 xstride=20\nresidue mutate residue="AAL 5" newresn=SER\nresidue mutate residue="AAL 4" newresn=SER\nbuild unknowncrd\ncheckmsf\necho BAD $nbadbonds $nbadangles $nbadcontacts\n' \
        "$ala" > copy.inp
    run "$prog" copy.inp
    check "$name: a copy's first residue in the shared segment mutates" [ $? -eq 0 ]
    check "$name: ... keeping its terminal patch, not linked to the original's last" has copy.log \
        " AAL 4 SER, the first residue of its chain as ALA was, patched with NTER"
    check "$name: ... to a sound structure" has copy.log "BAD 0 0 0"
    check "$name: an inner residue of the copy mutates" has copy.log " Mutated AAL 5 ALA to SER"
    printf '%s\nreplicate nx=2 xstride=20\natom segn select="resid 4:6" name=AAM\nresidue mutate residue="AAM 4" newresn=SER\nbuild unknowncrd\ncheckmsf\necho BAD $nbadbonds $nbadangles $nbadcontacts\n' \
        "$ala" > own.inp
    run "$prog" own.inp
    check "$name: with a segment of its own the copy's first residue mutates" [ $? -eq 0 ]
    check "$name: ... keeping its terminal patch" has own.log \
        " AAM 4 SER, the first residue of its chain as ALA was, patched with NTER"
    check "$name: ... to a sound structure" has own.log "BAD 0 0 0"

    sed -e 's/^\(ATOM.\{18\}\)   1 /\1   X /; s/^\(ATOM.\{18\}\)   3 /\1   1 /; s/^\(ATOM.\{18\}\)   X /\1   3 /' \
        "$A/ala_ala_ala.pdb" > backwards.pdb
    printf 'loadrtf %s/top_all22_prot.inp\nloadmsf backwards.pdb fmt=pdb build\n' "$A" > backwards.inp
    run "$prog" backwards.inp
    check "$name: a strand numbered against the file is built" [ $? -eq 0 ]
    check "$name: ... with a line saying so" has backwards.log \
        "* segment AAL: residue 2 follows residue 3 in the file, but residues are linked in ascending number (1 to 3), not in file order"
done

finish
