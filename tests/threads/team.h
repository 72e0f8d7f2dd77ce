// A thread team of a given size for the tests of tests/threads (threaded
// build): every later region of the test runs on t threads, and one thread
// again when the object goes.
#ifndef TAVIR_TESTS_THREADS_TEAM_H
#define TAVIR_TESTS_THREADS_TEAM_H

#include <omp.h>

#include "threads/omputility.h"

class Team {
public:
    explicit Team(int t)
    {
        omp_set_dynamic(0);
        CompUtility::m_nthrds = t;
        CompUtility::m_bInitiated = true;
    }
    ~Team() { CompUtility::m_nthrds = 1; }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
};

#endif
