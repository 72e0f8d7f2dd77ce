#!/bin/bash
# The README's example simulation (examples/example.inp, the project's own
# water box): it runs to the end, the minimization lowers the energy, the
# Langevin run holds the bath temperature roughly, and its files are there
# for termpeek to list.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
cp "$TAVIR_SRC"/examples/* .
"$TAVIR" example.inp > out.txt 2>&1
check "example runs to the end, status 0" [ $? -eq 0 ]
check "the minimization lowers the energy" awk '
  /^##minstep= +0 /{first=$4} /^##minstep=/{last=$4} END{exit !(first != "" && last < first - 500)}' example.log
# the mean of the step lines after 0.3 ps: within 40 K of 300 K for 648 atoms
check "the Langevin run stays near 300 K" awk '
  /^##step=/{step=$2}
  /Temperature=/{if (step >= 300 && match($0, /Temperature= *[0-9.]+/)) {
      t=substr($0, RSTART, RLENGTH); sub(/Temperature= */, "", t); s+=t; n++}}
  END{exit !(n >= 5 && s / n > 260 && s / n < 340)}' example.log
for f in water.ene water.trj water.dcd water.rst; do
    check "$f written" [ -s "$f" ]
done
"$TERMPEEK" -l water.ene > peek.txt 2>&1
check "termpeek lists the profile" has peek.txt "Total 10 terms found in file water.ene"
finish
