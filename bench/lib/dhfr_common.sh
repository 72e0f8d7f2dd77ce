# Shared pieces of the DHFR benchmark scripts (JAC, 23,558 atoms, CHARMM22 +
# CMAP, cubic 62.23 A).  Sourced, not run: the script sets `here` (its own
# folder) first, and gets `root`, `shared`, `data` and `d` (the DHFR folder
# of the shared data) back.
#
#   here=$(cd "$(dirname "$0")" && pwd)
#   . "$here/lib/dhfr_common.sh"

root=$(dirname "$here")
shared=${TAVIR_SHARED:-$root/../shared}
data=$shared/data
d=$data/dhfr_jac_charmm22

# dhfr_need NAME PROG [MESSAGE]: exit 1 with "NAME: MESSAGE" when PROG is not
# an executable (default message: "no program at PROG"), or with "NAME: no
# shared data at ..." when the DHFR data is missing.
dhfr_need() {
  [[ -x $2 ]] || { echo "$1: ${3:-no program at $2}"; exit 1; }
  [[ -d $d ]] || { echo "$1: no shared data at $data"; exit 1; }
}

# dhfr_tmpdir: a scratch folder in `tmp`, removed when the script exits.
dhfr_tmpdir() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}

# Input lines: topology and parameters, then the system.
dhfr_params() {
  echo "loadrtf file=$d/source/top_all22_prot.inp"
  echo "loadprm file=$d/source/par_all22_prot.inp"
}
# the equilibrated system with CMAP (converted PSF and coordinates) in its cell
dhfr_equil_load() {
  dhfr_params
  echo "loadpsf file=$d/derived/dhfr_jac_cmap.psf fmt=charmm"
  echo "loadcrd file=$d/derived/dhfr_jac_equil.crd fmt=charmm seq"
  echo "cell type=cubic a=62.23"
}
# the original PSF with the converted coordinates; no cell line
dhfr_source_load() {
  dhfr_params
  echo "loadpsf file=$d/source/5dhfr_cube.psf fmt=charmm crdfile=$d/derived/dhfr_jac.crd crdfmt=chm"
}
# dhfr_pme_line KAPPA: PME 64^3, order 6, cutoff 12 A, switch from 10 A;
# KAPPA in 1/A
dhfr_pme_line() {
  echo "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=$1 bsorder=6 ftx=64 fty=64 ftz=64"
}

# dhfr_fastest N COMMAND...: the shortest wall time in seconds of N runs of
# COMMAND (a shared machine is noisy); returns 1 as soon as a run fails.
dhfr_fastest() {
  local n=$1 best="" t0 t1 s i
  shift
  for ((i = 0; i < n; i++)); do
    t0=$(date +%s.%N)
    "$@" || return 1
    t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (( $(echo "$s < $best" | bc -l) )); then best=$s; fi
  done
  echo "$best"
}

# dhfr_run_rate LOG ms|nsday: our last run-rate report of LOG as ms/step, or
# as ns/day at 2 fs; empty when the log has none.
dhfr_run_rate() {
  python3 - "$1" "$2" <<'PY'
import re, sys
log, unit = open(sys.argv[1]).read(), sys.argv[2]
m = re.findall(r"([0-9.]+) *ms/step", log)
if unit == "ms":
    if m:
        print(m[-1])
    else:
        m = re.findall(r"([0-9.e+]+) *steps/day", log)
        print("%.2f" % (86400000.0 / float(m[-1])) if m else "")
elif m:
    print("%.4f" % (2 * 86.4 / float(m[-1])))
else:
    m = re.findall(r"([0-9.]+) *ns/day", log)
    print(m[-1] if m else "")
PY
}

# GROMACS beside ours: the derived topology and coordinates
# (ParmEd-converted), the same PME grid and order, force switch 1.0-1.2 nm,
# h-bond constraints.

# dhfr_gmx [--double]: the path of gmx (mixed) or gmx_d; fails when absent
dhfr_gmx() { bash "$shared/tools/gromacs.sh" "$@" 2>/dev/null; }

# ewald-rtol for kappa 0.34 /A at 1.2 nm: erfc(3.4 /nm * 1.2 nm)
dhfr_rtol_034() { python3 -c 'import math; print(math.erfc(3.4 * 1.2))'; }

# dhfr_mdp STEPS RTOL [LINE...]: the run parameters on stdout, the LINEs
# (e.g. "nstcalcenergy = 1") after the constraints
dhfr_mdp() {
  cat <<MDP
integrator = md
dt = 0.002
nsteps = $1
cutoff-scheme = Verlet
nstlist = 10
coulombtype = PME
rcoulomb = 1.2
vdwtype = cut-off
vdw-modifier = force-switch
rvdw-switch = 1.0
rvdw = 1.2
fourier-nx = 64
fourier-ny = 64
fourier-nz = 64
pme-order = 6
ewald-rtol = $2
constraints = h-bonds
MDP
  shift 2
  local line
  for line in "$@"; do echo "$line"; done
  echo "nstenergy = 0"
  echo "nstlog = 0"
}

# dhfr_gmx_run GMX DIR MDP OUT NTMPI NTOMP [MDRUN-ARG...]: grompp and mdrun
# in DIR (md.log lands there), all their output in OUT; fails when either does
dhfr_gmx_run() {
  local gmx=$1 dir=$2 mdp=$3 out=$4 ntmpi=$5 ntomp=$6
  shift 6
  (cd "$dir" && "$gmx" -quiet grompp -f "$mdp" -c "$d/derived/dhfr_jac_equil.gro" -p "$d/derived/dhfr_jac.top" \
      -o run.tpr -maxwarn 5 && "$gmx" -quiet mdrun -s run.tpr -ntmpi "$ntmpi" -ntomp "$ntomp" -nb cpu -pme cpu \
      -notunepme "$@") > "$out" 2>&1
}

# dhfr_gmx_nsday LOG: the ns/day of GROMACS's md.log (empty when absent)
dhfr_gmx_nsday() { awk '/^Performance:/{print $2}' "$1"; }

# dhfr_forms [LIST]: the kernel forms to run (TAVIR_KERNELS names): LIST,
# else TAVIR_KERNELS, else the vector forms this processor runs (avx2: AVX2
# and FMA; avx512: AVX-512 F, DQ and VL, as the programs detect them), else
# portable.
dhfr_forms() {
  if [[ -n ${1:-} ]]; then echo "$1"; return; fi
  if [[ -n ${TAVIR_KERNELS:-} ]]; then echo "$TAVIR_KERNELS"; return; fi
  local fl out=""
  fl=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2-) "
  [[ $fl == *" avx2 "* && $fl == *" fma "* ]] && out="avx2"
  [[ $fl == *" avx512f "* && $fl == *" avx512dq "* && $fl == *" avx512vl "* ]] && out="$out avx512"
  echo "${out:-portable}"
}
# dhfr_cpu: the processor's name
dhfr_cpu() { grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'; }
