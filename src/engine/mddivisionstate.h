// CmdDivisionState: the division of a parallel run's atoms among its
// processes as a state file carries it: the process count, every process's
// block of the internal order, the internal order itself (the topology
// index at each internal place) and the faces of the domain grid.
//
// A run continued from a state file on as many processes takes this
// division at its first step instead of dividing afresh, so that it sums
// its terms in the order of the run that wrote the file and goes on bit for
// bit as that run would have; on another process count the division is
// made afresh.
//
// Its block of a state file (after the reaction-coordinate records, when
// the fourth flag of the state is 1), in the writer's byte order:
//     i32 P (processes); P x i32 end of every process's block;
//     n x i32 topology index of every internal place;
//     i32 grid (1: the domain grid follows, 0: none);
//     grid only: 3 x i32 nx, ny, nz (nx ny nz = P), then the faces as
//         fractions of the cell: nx + 1 along the first axis, ny + 1 per
//         slab along the second, nz + 1 per column along the third (f64).
#ifndef TAVIR_MDDIVISIONSTATE_H
#define TAVIR_MDDIVISIONSTATE_H

#include <cstdio>
#include <vector>

class CmdDomainDecompose;

class CmdDivisionState {
public:
    virtual ~CmdDivisionState() {}

    // no division held
    bool IsEmpty() const { return m_nprocs < 1; }
    void Clear();
    // held for n atoms and P processes
    bool Fits(int natoms, int nprocs) const
    {
        return m_nprocs == nprocs && (int)m_order.size() == natoms && natoms > 0;
    }
    // the division in force: P blocks ending at ends[p], the topology index
    // of every internal place (n2o), the domain grid (when initiated)
    void Take(int nprocs, const int* ends, int natoms, const int* n2o, const CmdDomainDecompose& grid);
    // the domain grid into grid when this division has one
    void InstallGrid(CmdDomainDecompose* grid) const;

    // The block, checked and written; false after a "** " message.
    bool Write(FILE* fp) const;
    // The block for natoms atoms; false after a "** " message when it is cut
    // or damaged (counts, a block end, an order that is no permutation, a
    // grid that does not match P, a face outside 0..1).
    bool Read(FILE* fp, bool swap, int natoms);

    int m_nprocs = 0;
    std::vector<int> m_ends;      // P block ends (internal order)
    std::vector<int> m_order;     // n topology indices, one per internal place
    bool m_grid = false;          // the domain grid below holds
    int m_nx = 1, m_ny = 1, m_nz = 1;
    std::vector<double> m_facex, m_facey, m_facez;
};

#endif
