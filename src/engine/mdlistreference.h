// CmdListReference: the positions and the cell of a run's last neighbour
// list update, as a state file carries them.
//
// The lists a run steps with were built from the positions of its last
// update, not from the positions it has reached; a run continued from a
// state file that holds them builds the same lists again (from these
// positions and this cell, at its first step), tests the displacement
// against the same reference and so renews its lists at the steps the
// straight run renews them.  Its path therefore depends neither on where
// the run was split nor on how often restart files were written.
//
// Its block of a state file (after the division block, when the sixth flag
// of the state is 1), in the writer's byte order:
//     i32 list updates since the last renewal (the count a parallel run
//         divides its atoms again by);
//     6 x f64 the cell of the update: a, b, c (A), alpha, beta, gamma
//         (degrees), of the state's cell type (zeros without a cell);
//     3n x f64 the positions of the update (A, topology order).
#ifndef TAVIR_MDLISTREFERENCE_H
#define TAVIR_MDLISTREFERENCE_H

#include <cstdio>
#include <vector>

#include "numeric/mdcrystalunit.h"

class CmdListReference {
public:
    virtual ~CmdListReference() {}

    bool IsHeld() const { return m_held; }
    bool Fits(int natoms) const { return m_held && natoms > 0 && m_x.size() == 3 * (size_t)natoms; }
    void Clear();
    // the reference of lists built from x (internal order, place i of
    // topology atom t at o2n[t]) in cell after `updates` updates
    void Take(int natoms, const double* x, const int* o2n, const CmdCrystalUnit& cell, int updates);

    // The block, written; false after a "** " message.
    bool Write(FILE* fp) const;
    // The block for natoms atoms in a cell of type celltype (-1: none);
    // false after a "** " message when it is cut short or holds a count,
    // a cell or a position that is no number.
    bool Read(FILE* fp, bool swap, int natoms, int celltype);
    // The positions lie near the state's own (x, 3n, topology order): a run
    // moves an atom less than its list buffer between two updates, and a
    // wrap moves it by at most a cell vector per axis, so a position
    // farther than twice the sum of the cell's edges (without a cell, twice
    // the extent of x, at least 20 A) is damage, which would stop the first
    // list build (or not, depending on how the atoms are divided).  False
    // after a "** " line naming the file (`file`, or "the state file").
    bool NearPositions(const std::vector<double>& x, const char* file) const;

    bool m_held = false;
    int m_updates = 0;
    CmdCrystalUnit m_cell;
    std::vector<double> m_x;  // 3n, topology order
};

#endif
