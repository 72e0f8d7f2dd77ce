// CompUtility: the thread runtime of tavir_mt.  It sizes the team of threads
// once at start-up; every parallel loop then runs with that many threads.
// tavir has no thread runtime: there this unit is empty.
#ifndef TAVIR_OMPUTILITY_H
#define TAVIR_OMPUTILITY_H

class CompUtility {
public:
    virtual ~CompUtility();

    // Sizes the thread team from the thread count of the command line (0:
    // one thread per processor).  The arguments are not used.  True when the
    // team has the requested size.
    static bool OmpInit(int argc, char** argv);
    // The team size; warns when the team was not sized as requested.
    static int GetNumNodes();

    static int m_nthrds;        // team size of every parallel loop
    static bool m_bInitiated;   // the team got the requested size
};

#endif
