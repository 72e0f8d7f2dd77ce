#!/bin/bash
# A residue range with insertion codes runs from its first to its last
# residue in the segment's order, codes included, in every command that
# takes a selection: on the 1A2C fragment of the shared data
# (ins_code_ext_psf: residues 1H ... 1A 1 2 ... 14 14A ... 14M 15), delete
# select="resid 14A:14C" deletes the 51 atoms of resid 14A 14B 14C and
# leaves 14 and 14D; savepdb select="resid 1G:1B" writes the 6 residues
# 1G to 1B; a code the number form cannot hold (resid >14A) is refused.  On
# tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/ins_code_ext_psf"
[ -d "$D" ] || { echo "SKIP: shared data absent ($D)"; exit 77; }
both_programs

cat > ranges.inp <<EOF
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
loadpsf file=$D/1a2c_ins_code.psf fmt=charmm
defdomain ids select="resid 14A 14B 14C"
echo IDS \$nasel
savepdb g.pdb select="resid 1G:1B"
delete select="resid 14A:14C"
defdomain left select=all
echo LEFT \$nasel
defdomain near select="res PROA 14 or res PROA 14D"
echo NEAR \$nasel
defdomain gone select="resid 14A 14B 14C"
echo GONE \$nasel
EOF
cat > refused.inp <<EOF
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
loadpsf file=$D/1a2c_ins_code.psf fmt=charmm
delete select="resid >14A"
EOF
for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" ranges
    d="$tag-ranges"
    check "$tag: the script ends well" [ "$(cat $d/rc)" = 0 ]
    check "$tag: resid 14A 14B 14C holds 51 atoms" has $d/run.log "IDS 51"
    check "$tag: delete resid 14A:14C deletes those 51" has $d/run.log "Total 51 atoms to be deleted"
    check "$tag: 520 of 571 atoms are left" has $d/run.log "LEFT 520"
    check "$tag: none of 14A-14C is left" has $d/run.log "GONE 0"
    check "$tag: residues 14 and 14D are left" [ "$(grep '^NEAR ' $d/run.log | awk '{print ($2 > 0)}')" = 1 ]
    check "$tag: savepdb resid 1G:1B writes residues 1G to 1B" \
        [ "$(awk '/^ATOM/ {print substr($0,23,5)}' $d/g.pdb | tr -d ' ' | uniq | tr '\n' ' ')" = "1G 1F 1E 1D 1C 1B " ]
    run_build "$tag" refused
    d="$tag-refused"
    check "$tag: resid >14A is refused" [ "$(cat $d/rc)" != 0 ]
    check "$tag: ... as a bad range" has $d/run.log "error range in keyword: resid"
done
finish
