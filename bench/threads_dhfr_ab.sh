#!/usr/bin/env bash
# Two builds of tavir_mt side by side on bench/threads_dhfr.sh (DHFR, PME,
# cutoff 12 A; table (a), ours alone): the builds alternate within every
# round, the one that starts changing with the round, and the load average
# is printed before each run.  Per team size, the medians over the rounds
# of the engine's evaluation times (energy, forces only, neighbour update,
# ms) and of the run's ns/day, for each build, and the ratios B/A.
#
#   bench/threads_dhfr_ab.sh BUILD_A BUILD_B [rounds] [steps] [evaluations]
#                                                    (5, 300, 20)
#   THREADS_DHFR_TEAMS picks the team sizes (default here "1 2 4").
#
# A build directory holds tavir_mt and bench/threads_dhfr.  The last lines
# carry the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 2 ]] || { echo "usage: threads_dhfr_ab.sh BUILD_A BUILD_B [rounds] [steps] [evaluations]"; exit 1; }
A=$(cd "$1" && pwd) B=$(cd "$2" && pwd)
rounds=${3:-5} steps=${4:-300} reps=${5:-20}
export THREADS_DHFR_TEAMS=${THREADS_DHFR_TEAMS:-1 2 4} THREADS_DHFR_PEERS=none THREADS_DHFR_TABLES=a
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for ((r = 1; r <= rounds; r++)); do
  order=(A B)
  ((r % 2)) || order=(B A)
  for w in "${order[@]}"; do
    dir=$A
    [[ $w == B ]] && dir=$B
    echo "threads_dhfr_ab round $r build $w ($dir): load average $(cut -d' ' -f1-3 /proc/loadavg)"
    "$here/threads_dhfr.sh" "$dir" "$steps" "$reps" 1 > "$out/$w.$r" 2>&1
    grep -E '^DHFR energy evaluation|^threads_dhfr \(a\)' "$out/$w.$r" | sed "s/^/  $w: /"
  done
done

python3 - "$out" "$rounds" <<'PY'
import glob, re, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
fig = {}  # (build, what, team) -> values
for path in glob.glob(out + "/*.*"):
    w = path.rsplit("/", 1)[1].split(".")[0]
    for line in open(path):
        if line.startswith("DHFR energy evaluation"):
            for t, e, f, u in re.findall(r" (\d+): ([\d.]+) \| ([\d.]+) \| ([\d.]+);", line):
                for what, v in (("energy ms", e), ("forces ms", f), ("update ms", u)):
                    fig.setdefault((w, what, int(t)), []).append(float(v))
        elif line.startswith("threads_dhfr (a)"):
            for t, v in re.findall(r" (\d+): ([\d.]+) \|", line):
                fig.setdefault((w, "ns/day", int(t)), []).append(float(v))
teams = sorted({k[2] for k in fig})
for what in ("energy ms", "forces ms", "update ms", "ns/day"):
    line = "threads_dhfr_ab %s, median of %d rounds, A | B | B/A by threads:" % (what, rounds)
    for t in teams:
        a, b = fig.get(("A", what, t)), fig.get(("B", what, t))
        if not a or not b:
            line += " %d: n/a;" % t
            continue
        ma, mb = statistics.median(a), statistics.median(b)
        line += " %d: %.3f | %.3f | %.3f;" % (t, ma, mb, mb / ma)
    print(line)
PY
