# Shared part of restraint_threads.sh and restraint_processes.sh (sourced
# after common.bash): the script run.inp on aa20_vac of the shared data,
# its one-process run in one/, and the comparison helpers.
D="$TAVIR_SHARED/data/aa20_vac"
[ -d "$D" ] || { echo "SKIP: no shared data at $D"; exit 77; }

cat > run.inp <<INP
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
loadpsf file=$D/step1_pdbreader.psf fmt=charmm
loadcrd file=$D/step1_pdbreader.crd fmt=charmm seq
nonbond type=cutoff nbcutoff=12 swcutoff=10
copycoord toref1
minimize sd nstep=60 nprint=30 hstep=0.01
copycoord tomsf
restrain dist group1="resid 2" group2="resid 18" ref=20 k=5
restrain dihe group1="resid 2" group2="resid 7" group3="resid 12" group4="resid 18" ref=100 k=10
restrain rmsd fitgroup="name CA" calcgroup="name CA" ref=0.5 k=40
restrain zrange group1="resid 7" pos=100 end=110 k=0.01
restrain pos group1="resid 3:9" applyto=residue k=6
restrain dist2plane group1="resid 15" point=0,0,0 normal=1,2,2 ref=3 k=5
build core integrator=leapfrog timestep=0.001 randseed=5
ensemble nve tinit=300
energy
echo pottot= \$pottot
runmd nstep=10 nprint=5
energy
echo pottot= \$pottot
savestate file=x.rst
INP

# values NAME LOG: the pottot echoes and the two restraint slots as printed
values() {
    grep -E '^pottot= ' "$2" > "$1.pot"
    grep -oE 'Restraint(Ei|Ee)= *[-0-9.e+]+' "$2" > "$1.slots"
}

# agree A B WHAT: pottot within 1e-10 relative, slots to the printed digit,
# positions within 1e-8 A
agree() {
    check "$3: pottot agrees to 1e-10" awk 'NR==FNR {a[FNR]=$2; next}
        {d=$2-a[FNR]; if (d<0) d=-d; s=a[FNR]; if (s<0) s=-s; if (d > 1e-10*s + 1e-12) bad=1}
        END {exit bad || FNR != 2}' "$1.pot" "$2.pot"
    check "$3: the restraint slots print alike" diff "$1.slots" "$2.slots"
    check "$3: positions after 10 steps within 1e-8 A" "$PYTHON" - "$1.x" "$2.x" <<'PY'
import struct, sys
# the positions of a state file: after the magic, stamp, atom count, two
# steps, cell type and parameters and six flags
def positions(path):
    d = open(path, "rb").read()
    n = struct.unpack_from("<i", d, 16)[0]
    return struct.unpack_from("<%dd" % (3 * n), d, 112)
a, b = positions(sys.argv[1]), positions(sys.argv[2])
sys.exit(0 if len(a) == len(b) and max(abs(x - y) for x, y in zip(a, b)) <= 1e-8 else 1)
PY
}

mkdir one two
(cd one && cp ../run.inp . && "$TAVIR" run.inp > out.txt 2>&1)
check "one process: status 0" [ $? -eq 0 ]
values one/one one/run.log
cp one/x.rst one/one.x
check "one process: both restraint slots printed" [ "$(wc -l < one/one.slots)" -ge 4 ]
check "one process: the restraint slots are not zero" grep -qvE '= *0\.00000$' one/one.slots

