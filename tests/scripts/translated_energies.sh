#!/bin/bash
# A translation of the whole system changes no energy, whatever image groups
# wrap it: the groups of one molecule (the residues of a chain) are wrapped
# as one, so no molecule crossing a face of the cell is torn.  A table of
# solvated systems (shared data) x image-group methods (none given, residue,
# resid, bond) x translations by half and by a whole cell vector along each
# of the three cell vectors: every energy equals the untranslated energy
# without image groups (1e-6 relative; the translations are whole numbers
# of PME grid steps), and no molecule is found split across the faces (no
# "*" line making molecules whole).  The first translation (half a cell
# along a1, which puts the peptide across a face) comes before `imggroup`
# and the first energy, as a box is prepared; the others move the system
# under the built engine.
#   - ala3: the solvated Ala3 of ala3_solv in its orthorhombic cell;
#   - octa: the same cut to a truncated octahedron (removeresidueoutsidebox);
#   - dhfr: the solvated protein of dhfr_jac_charmm22 in its cubic cell.
# Every case on tavir_mt -nt 2; on 2 processes (mpirun) every method of
# ala3, and the residue groups of octa and dhfr.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala3_solv"
H="$TAVIR_SHARED/data/dhfr_jac_charmm22"
[ -d "$A" ] && [ -d "$H" ] || { echo "SKIP: no shared data (ala3_solv, dhfr_jac_charmm22)"; exit 77; }

both_programs

ala3_lines="loadrtf file=$A/top_all36_prot.rtf
loadrtf file=$A/from-stream/toppar_water_ions.rtf append
loadprm file=$A/par_all36_prot.prm
loadprm file=$A/from-stream/toppar_water_ions.prm append
loadpsf file=$A/ala3_solv.psf fmt=charmm
loadcrd file=$A/ala3_solv.crd fmt=charmm seq"
# system NAME: the lines of the system up to its nonbonded method
system() {
    case $1 in
    ala3)
        printf '%s\n' "$ala3_lines"
        echo "cell type=orth a=32.71195 b=32.99596 c=33.00715"
        echo "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=36 fty=36 ftz=36"
        ;;
    octa)
        printf '%s\n' "$ala3_lines"
        echo "cell type=octa a=40"
        echo "removeresidueoutsidebox"
        echo "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=40 fty=40 ftz=40"
        ;;
    dhfr)
        echo "loadrtf file=$H/source/top_all22_prot.inp"
        echo "loadprm file=$H/source/par_all22_prot.inp"
        echo "loadpsf file=$H/derived/dhfr_jac_cmap.psf fmt=charmm"
        echo "loadcrd file=$H/derived/dhfr_jac_equil.crd fmt=charmm seq"
        echo "cell type=cubic a=62.23"
        echo "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.2603 bsorder=6 ftx=64 fty=64 ftz=64"
        ;;
    esac
}

# the rows: name and offset in cell vectors; each row's energy is taken
# after the step from the offset of the row before
rows=("h1:0.5 0 0" "0:0 0 0" "w1:1 0 0" "h2:0 0.5 0" "w2:0 1 0" "h3:0 0 0.5" "w3:0 0 1")

# steps NAME: the steps between the rows' offsets as x,y,z (A), one a line
# (the cell vectors are the columns of the cell's symmetric shape matrix)
steps() {
    "$PYTHON" - "$1" "${rows[@]}" <<'EOF2'
import math, sys
name = sys.argv[1]
if name == "ala3":
    H = [[32.71195, 0, 0], [0, 32.99596, 0], [0, 0, 33.00715]]
elif name == "dhfr":
    H = [[62.23, 0, 0], [0, 62.23, 0], [0, 0, 62.23]]
else:
    d = 40 / math.sqrt(1.08)
    H = [[d, -0.2 * d, -0.2 * d], [-0.2 * d, d, -0.2 * d], [-0.2 * d, -0.2 * d, d]]
at = [0.0, 0.0, 0.0]
for row in sys.argv[2:]:
    n = [float(v) for v in row.split(":")[1].split()]
    to = [sum(H[r][k] * n[k] for k in range(3)) for r in range(3)]
    print(",".join("%.10f" % (to[r] - at[r]) for r in range(3)))
    at = to
EOF2
}

# script NAME METHOD: the system translated row after row; the image groups
# of METHOD (none: no imggroup) given after the first translation
script() {
    local v=($(steps "$1")) k
    system "$1"
    for k in "${!rows[@]}"; do
        echo "atom translate select=all vector=${v[$k]}"
        [ "$k" -eq 0 ] && [ "$2" != none ] && echo "imggroup method=$2"
        echo "energy"
        echo "echo pot ${rows[$k]%%:*} \$pottot"
    done
}

methods=(none residue resid bond)
for s in ala3 octa dhfr; do
    for m in "${methods[@]}"; do script $s $m > $s-$m.inp; done
done

# close A B TOL: |A - B| <= TOL max(|A|, 1)
close() { "$PYTHON" -c "import sys; a, b = float('$1'), float('$2'); sys.exit(0 if abs(a - b) <= $3 * max(abs(a), 1) else 1)"; }
pot() { sed -n "s/^pot $2 *\([-0-9.eE+]*\).*/\1/p" "$1/run.log" | head -1; }

for p in "${progs[@]}"; do
    t=${p%%:*}
    for s in ala3 octa dhfr; do
        cases=("${methods[@]}")
        [ $t = mpi ] && [ $s != ala3 ] && cases=(none residue)
        for m in "${cases[@]}"; do run_build $t $s-$m; done
        want=$(pot $t-$s-none 0)
        for m in "${cases[@]}"; do
            d=$t-$s-$m
            check "$d: status 0" [ "$(cat $d/rc)" -eq 0 ]
            check "$d: no molecule split across the faces" bash -c "! grep -q 'split across the faces' $d/run.log"
            for r in "${rows[@]}"; do
                r=${r%%:*}
                [ $m = none ] && [ $r = 0 ] && continue
                got=$(pot $d $r)
                check "$d: translated $r, the untranslated energy (${got:-none}, ${want:-none})" \
                    close "${got:-nan}" "${want:-0}" 1e-6
            done
        done
    done
done
finish
