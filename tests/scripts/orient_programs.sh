#!/bin/bash
# atom orient gives one orientation whatever computed the coordinates and
# whatever frame they are given in.  shared/data/aa20_vac minimized (50
# steps, 12 A cutoff; the minimized coordinates of the programs agree to
# their last bits only), then oriented and saved (CHARMM CRD, 10
# decimals), on tavir_mt with one and with two threads and on tavir with
# two processes: the three files are the same bytes but their date line.  On two threads the
# minimized structure also orients to the same coordinates (within 1e-8 A)
# after one atom moved by 1e-12 A, and after the whole structure was
# turned by 137 degrees about (1, 2, 3) or by 180 degrees about z.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
V="$TAVIR_SHARED/data/aa20_vac"
[ -d "$V" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }

prep() {  # $1 the moves before the orientation
    aa20_system
    cat <<EOF2
minimize sd nstep=50 nprint=50 hstep=0.01
$1
atom orient select=all
savecrd file=oriented.crd format=charmm
EOF2
}

# near A B: the coordinates of two CRD files within 1e-8 A
near() {
    "$PYTHON" - "$1" "$2" <<'EOF2'
import sys
def crd(path):
    out = []
    for l in open(path):
        f = l.split()
        if len(f) >= 10 and not l.startswith("*"):
            out.append([float(v) for v in f[4:7]])
    return out
a, b = crd(sys.argv[1]), crd(sys.argv[2])
worst = max(abs(p - q) for u, v in zip(a, b) for p, q in zip(u, v))
print("largest difference %.2e A over %d atoms" % (worst, len(a)))
sys.exit(0 if len(a) == len(b) > 300 and worst < 1e-8 else 1)
EOF2
}

prep "" > plain.inp
runs=("nt1:timeout 300 $TAVIR_MT -nt 1" "nt2:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("np2:timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")
[ ${#runs[@]} -eq 3 ] || echo "SKIP part: mpirun is not installed"
for r in "${runs[@]}"; do
    tag=${r%%:*}
    mkdir -p $tag && cp plain.inp $tag/run.inp
    (cd $tag && ${r#*:} run.inp > out.txt 2>&1)
    check "$tag: oriented and saved (status $?)" [ -s $tag/oriented.crd ]
done
# the file but its title lines (which hold the date)
body() { grep -v '^\*' "$1"; }
for tag in nt2 np2; do
    [ -d $tag ] || continue
    check "$tag writes the bytes of nt1" cmp -s <(body nt1/oriented.crd) <(body $tag/oriented.crd)
done

moves=("atom translate select=\"atomindex 99\" vector=1e-12,0,0|one atom moved by 1e-12 A"
       "atom rotate select=all angle=137 vector=1,2,3|turned by 137 degrees about (1, 2, 3)"
       "atom rotate select=all angle=180 vector=0,0,1|turned by 180 degrees about z")
k=0
for m in "${moves[@]}"; do
    k=$((k + 1))
    mkdir -p m$k && prep "${m%%|*}" > m$k/run.inp
    (cd m$k && timeout 300 "$TAVIR_MT" -nt 2 run.inp > out.txt 2>&1)
    check "nt2, ${m#*|}: oriented as the structure itself" near nt2/oriented.crd m$k/oriented.crd
done
finish
