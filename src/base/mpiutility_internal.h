// Internals shared by the two halves of the message-passing layer
// (mpiutility.cpp: start, end and the plain transfers; mpiutility_shm.cpp: the
// per-host shared-memory segment and the sums and broadcasts through it).
// Only these two sources and the layer's own tests include this header; the
// rest of the program sees CmpiUtility alone, free of the MPI headers.
#ifndef TAVIR_MPIUTILITY_INTERNAL_H
#define TAVIR_MPIUTILITY_INTERNAL_H

#include "base/mpiutility.h"

#if !defined(TAVIR_MT) && !defined(TAVIR_MPI)
#error "base/mpiutility_internal.h depends on the build: compile this file once per build"
#endif

#ifdef TAVIR_MPI
// the C interface only: the build links the C library of MPI
#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>
#endif

namespace tavirmpi {

// Seconds of wall-clock time, for the statistics (MPI_Wtime while MPI runs).
double WallTime();

// Scratch elements (8 bytes each) that a sum of count values of T reserves.
template <class T> inline long ScratchElems(int count) { return count; }
template <> inline long ScratchElems<long>(int count) { return 2L * count; }

// Rank of this process within its host group (0 = host master); 0 before the
// host tables exist.
inline int SubRank()
{
    return CmpiUtility::m_isubnode ? CmpiUtility::m_isubnode[CmpiUtility::m_inode] : 0;
}

#ifdef TAVIR_MPI
// MPI runs: between MPI_Init and MPI_Finalize.
extern bool g_mpiactive;

template <class T> MPI_Datatype TypeOf();
template <> inline MPI_Datatype TypeOf<int>() { return MPI_INT; }
template <> inline MPI_Datatype TypeOf<long>() { return MPI_LONG; }
template <> inline MPI_Datatype TypeOf<double>() { return MPI_DOUBLE; }

// Stores an MPI request in the opaque handle, for CmpiUtility::MpiWait.
void PutMpiRequest(tmpi_request_* req, MPI_Request r);

// Sums and broadcasts through the host's segment.  They run only while a
// segment is attached (CmpiUtility::m_pshm not null) and return false, before
// anything is summed or copied, when the segment has to grow and cannot: the
// caller then takes the plain MPI path, as every other rank does (the growth
// is agreed by all).
bool ShmSummation(int* buf, int count, int root);
bool ShmSummation(long* buf, int count, int root);
bool ShmSummation(double* buf, int count, int root);
bool ShmBcast(int* buf, int count, int root);
bool ShmBcast(double* buf, int count, int root);

// Detaches the segment without any message (end of MPI).
void ShmDetach();

// Rank whose creation of the segment is made to fail (tests of the fallback
// to plain MPI); -1, the default, fails nobody.
extern int g_shm_failnode;
#endif

}  // namespace tavirmpi

#endif
