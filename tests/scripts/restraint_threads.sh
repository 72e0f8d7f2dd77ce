#!/bin/bash
# Restraints on a real protein (aa20_vac of the shared data) evaluated by
# tavir_mt on 2 threads: the same energies as one process (pottot and both
# restraint slots) and the same forces, seen as the positions after 10
# steps of plain dynamics, whose every step follows them.  Each
# restraint's energy must enter the sum once and its gradient reach each
# atom once, whatever shares the work.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
source "$TAVIR_SRC/tests/scripts/data/restraint_run.bash"
(cd two && cp ../run.inp . && "$TAVIR_MT" -nt 2 run.inp > out.txt 2>&1)
check "2 threads: status 0" [ $? -eq 0 ]
values two/two two/run.log
cp two/x.rst two/two.x
agree one/one two/two "2 threads against one"

finish
