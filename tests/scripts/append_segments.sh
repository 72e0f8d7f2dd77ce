#!/bin/bash
# Two copies of one system in one segment would fuse residue by residue,
# with both programs: a system moved and saved, loaded again and appended
# to itself is refused (the residue, the segment and the way out named, the
# script stopped); with the current copy's segment renamed the append goes
# through, and a mutation of one copy changes that copy alone (the term
# counts are those of the untouched copy plus those of one mutated system).
# Renaming the copy back into the segment is refused too.  Ala3 (a
# 3-residue peptide) and the 20 residues of aa20_vac of the shared data.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
S="$TAVIR_SHARED/data"
[ -d "$S/ala_ala_ala" ] && [ -d "$S/aa20_vac" ] || { echo "SKIP: shared data absent ($S)"; exit 77; }

# folder, topology, parameters, structure stem, segment, residue to mutate, new kind
SYSTEMS=(
    "ala_ala_ala top_all22_prot.inp par_all22_prot.inp ala_ala_ala AAL 2 GLY"
    "aa20_vac top_all36_prot.rtf par_all36m_prot.prm step1_pdbreader PROA 18 ALA"
)

counts() { echo "tell msfinfo"; echo "echo $1 \$nseg \$nres \$natom \$nbond \$nangl \$ndihe \$nimpr \$ncmap"; }

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for sys in "${SYSTEMS[@]}"; do
        set -- $sys
        d="$S/$1" seg=$5 res=$6 new=$7
        base="loadrtf file=$d/$2
loadprm file=$d/$3
loadpsf file=$d/$4.psf fmt=charmm crdfile=$d/$4.crd crdfmt=chm"
        mutate="residue mutate residue=\"$seg $res\" newresn=$new"
        tag="$name $1"
        rm -f ./*.log* one.msf

        printf '%s\natom translate select=all vector=40,0,0\nsavemsf one.msf\n%s\nloadmsf one.msf append\necho after\n' \
            "$base" "$base" > fuse.inp
        "$prog" $nt fuse.inp > out.txt 2>&1
        check "$tag: the append into the same segment fails" [ $? -eq 2 ]
        first=$(grep -m1 "^ *[0-9]* $seg " "$d/$4.psf" | awk '{print $3, $4}')
        check "$tag: residue, segment and way out named" has fuse.log \
            "** residue $seg $first of the system to append is in the current system too: the two would fuse into one residue of segment $seg; give one of them another segment name first (atom segn name=<new> select=\"segid $seg\")"
        check "$tag: the append said failed" has fuse.log "** failed to append the system of one.msf to the current one"
        check "$tag: the script stops" bash -c "! grep -q '^after' fuse.log"

        printf '%s\n%s\n%s\n' "$base" "$mutate" "$(counts SINGLE)" > single.inp
        printf '%s\n%s\natom segn name=COPY select=all\nloadmsf one.msf append\n%s\n%s\n%s\ndefdomain c select="segid COPY"\necho KEPT $nasel\n' \
            "$base" "$(counts ONE)" "$(counts TWO)" "$mutate" "$(counts MUT)" > two.inp
        printf '%s\natom segn name=COPY select=all\nloadmsf one.msf append\natom segn name=%s select="segid COPY"\necho after\n' \
            "$base" "$seg" > back.inp
        "$prog" $nt single.inp > out.txt 2>&1
        check "$tag: one system mutated" [ $? -eq 0 ]
        "$prog" $nt two.inp > out.txt 2>&1
        check "$tag: appended under another segment name, mutated" [ $? -eq 0 ]
        read -r -a one < <(grep '^ONE ' two.log)
        read -r -a two < <(grep '^TWO ' two.log)
        read -r -a mut < <(grep '^MUT ' two.log)
        read -r -a single < <(grep '^SINGLE ' single.log)
        check "$tag: two segments, twice the residues and atoms" \
            [ "${two[1]} ${two[2]} ${two[3]}" = "2 $((2 * one[2])) $((2 * one[3]))" ]
        sum="MUT 2 $((2 * one[2]))"
        for k in 3 4 5 6 7 8; do sum="$sum $((one[k] + single[k]))"; done
        check "$tag: the mutation changed one copy: $sum" [ "${mut[*]}" = "$sum" ]
        check "$tag: the other copy whole" grep -qx "KEPT ${one[3]}" two.log

        "$prog" $nt back.inp > out.txt 2>&1
        check "$tag: renaming the copy back fails" [ $? -eq 2 ]
        check "$tag: the residues that would fuse named" has back.log \
            "** residues COPY $first and $seg $first would become one residue of segment $seg: nothing renamed"
    done
done
finish
