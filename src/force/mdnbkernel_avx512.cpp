// The AVX-512 form of the cluster-pair kernel (see mdnbkernel.h).
#include "force/mdnbkernel.h"

bool nbkernel_avx512(const tnbkview_*, tnbkout_*) { return false; }
