#!/bin/bash
# The degrees of freedom of the temperature leave out the overall motions a
# run takes out, on two threads and on two processes.  Counted here from
# the PSF (atoms, and bonds with a hydrogen end: the pairs of shake bondH;
# a TIP3P water's H-H bond is one of them), against the variable ndegf the
# run publishes:
#   - shared/data/ala2_vac in vacuum: 3N - c with nothing removed, 3N - c -
#     6 with frqstopRT (three translations, three rotations); with residue 1
#     fixed 3 (mobile atoms) - (pairs not both fixed), frqstopRT or not, and
#     frqstopRT says that it removes nothing (the fixed atoms hold the
#     system in place);
#   - shared/data/tip3p_box in its cell: 3N - c - 3 at constant energy
#     (the velocities drawn hold no translation), 3N - c under the Langevin
#     thermostat (its random forces move the whole), 3N - c - 3 under it
#     with frqstopRT.
# And the thermostat holds the motion that is left at its temperature: the
# capped alanine under the Berendsen thermostat at 300 K with frqstopRT=1,
# its mean kinetic energy over 3N - c - 6 degrees of freedom (from step 500
# of 4000; counting the six removed motions reads 12% low) within 2% of
# 300 K.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala2_vac"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$A" ] && [ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

# count PSF [FIXEDRES]: 3 x (atoms not in residue FIXEDRES) and the bonds
# with a hydrogen end (mass below 1.5) not between two atoms of it
count() {
    "$PYTHON" - "$1" "${2:-none}" <<'EOF2'
import sys
lines = open(sys.argv[1]).read().splitlines()
at = next(k for k, l in enumerate(lines) if "!NATOM" in l)
n = int(lines[at].split()[0])
atoms = [lines[at + 1 + k].split() for k in range(n)]
fixed = [a[2] == sys.argv[2] for a in atoms]
hyd = [float(a[7]) < 1.5 for a in atoms]
bt = next(k for k, l in enumerate(lines) if "!NBOND" in l)
nb = int(lines[bt].split()[0])
body = lines[bt + 1:]
body = body[:body.index("")] if "" in body else body
nums = [int(v) - 1 for l in body for v in l.split()][:2 * nb]
c = sum(1 for i, j in zip(nums[0::2], nums[1::2]) if (hyd[i] or hyd[j]) and not (fixed[i] and fixed[j]))
print(3 * (n - sum(fixed)), c)
EOF2
}

prep() {  # $1 system, $2 ensemble words, $3 more lines
    if [ "$1" = ala ]; then
        cat <<EOF2
loadrtf $A/top_all36_prot.rtf
loadprm $A/par_all36m_prot.prm
loadpsf $A/step1_pdbreader.psf fmt=charmm
loadcrd $A/step1_pdbreader.crd fmt=charmm
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
EOF2
    else
        tip3p_system
        echo "atom fric select=all value=5"
    fi
    cat <<EOF2
shake bondH
${3:-}
build core integrator=leapfrog timestep=0.001 randseed=11
ensemble $2 tref=300 tinit=300
EOF2
}

read -r a3 ac < <(count $A/step1_pdbreader.psf)
read -r f3 fc < <(count $A/step1_pdbreader.psf 1)
read -r w3 wc < <(count $T/waterbox-3-site-tip3p.psf)
echo "ala2_vac: 3N = $a3, $ac pairs; residue 1 fixed: $f3, $fc; tip3p_box: 3N = $w3, $wc pairs"
# system|ensemble|frqstopRT|lines before the engine|degrees of freedom
cases=("ala|nve|-1||$((a3 - ac))" "ala|nve|1||$((a3 - ac - 6))"
       "ala|nve|-1|atom fix select=\"resid 1\"|$((f3 - fc))" "ala|nve|1|atom fix select=\"resid 1\"|$((f3 - fc))"
       "water|nve|-1||$((w3 - wc - 3))" "water|nvt tcoupling=langevin|-1||$((w3 - wc))"
       "water|nvt tcoupling=langevin|5||$((w3 - wc - 3))")
for p in "${progs[@]}"; do
    tag=${p%%:*}
    k=0
    for c in "${cases[@]}"; do
        IFS='|' read -r sys ens stop lines want <<< "$c"
        k=$((k + 1))
        { prep $sys "$ens" "$lines"; echo "runmd nstep=3 nprint=1 frqstopRT=$stop"; echo 'echo ndegf= $ndegf'; } > c$k.inp
        run_build "$tag" c$k
        what="$tag $sys $ens frqstopRT=$stop${lines:+ ($lines)}"
        check "$what: status 0" [ "$(cat $tag-c$k/rc)" = 0 ]
        check "$what: $want degrees of freedom" has $tag-c$k/run.log "ndegf= $want"
        if [ -n "$lines" ] && [ "$stop" = 1 ]; then
            check "$what: says that the fixed atoms leave nothing to remove" has $tag-c$k/run.log \
                "* frqstopRT=1: the fixed atoms hold the system in place, it has no overall motion: none is removed"
            check "$what: and removes nothing" bash -c "! grep -q 'removing global' $tag-c$k/run.log"
        fi
    done
    rm -rf $tag-c*

    # the motion left held at 300 K
    { prep ala "nvt tcoupling=berendsen ttcoup=0.05"
      echo "runmd nstep=4000 nprint=4000 frqstopRT=1 frqene=1 enefile=run.ene"; } > held.inp
    run_build "$tag" held
    check "$tag Berendsen with frqstopRT=1: status 0" [ "$(cat $tag-held/rc)" = 0 ]
    t=$("$TERMPEEK" Kinetic $tag-held/run.ene | "$PYTHON" -c "
import sys
k = [float(l) for l in sys.stdin if l.strip() and not l.startswith('#')][500:]
print(2 * sum(k) / len(k) / (0.001987191 * ($a3 - $ac - 6)))")
    echo "$tag: the internal motion at $t K"
    check "$tag Berendsen with frqstopRT=1: the internal motion at 300 K within 2%" \
        "$PYTHON" -c "import sys; sys.exit(0 if abs($t - 300) <= 6 else 1)"
    rm -rf $tag-held
done
finish
