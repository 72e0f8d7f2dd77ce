// The thread runtime of tavir_mt (nothing in tavir).
#include "threads/omputility.h"

#ifdef TAVIR_MT
#include <omp.h>

#include "base/mdsysutility.h"

int CompUtility::m_nthrds = 1;
bool CompUtility::m_bInitiated = false;

CompUtility::~CompUtility() {}

bool CompUtility::OmpInit(int, char**)
{
    int r = CsysUtility::m_mainargv.nthreads;
    if (r < 1) {
        CsysUtility::logp("Number of threads has not been set.\n");
        CsysUtility::logp("The thread number will be set automatically according to the system "
                          "resources.\n");
        r = omp_get_num_procs();
    }
    omp_set_num_threads(r);
    int got = 1;
#pragma omp parallel
    {
#pragma omp barrier
#pragma omp master
        got = omp_get_num_threads();
    }
    m_nthrds = got;
    if (m_nthrds == r) {
        CsysUtility::logp("Job will be paralleled on %d processes\n", m_nthrds);
        m_bInitiated = true;
        return true;
    }
    CsysUtility::logpf("****Failed to get total number of threads initiated\n");
    CsysUtility::logpf("****# of set is %d, # of get is %d\n", r, m_nthrds);
    return false;
}

int CompUtility::GetNumNodes()
{
    if (!m_bInitiated) {
        CsysUtility::logpf("openmp hasn't been initiated yet!!!!\n");
        CsysUtility::logpf("please make sure all omp related code must be done after omp "
                           "initialization\n");
    }
    return m_nthrds;
}
#endif
