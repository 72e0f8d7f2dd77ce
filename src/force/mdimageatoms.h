// CmdCore_ImageAtoms: the periodic images of atoms that lie near the primary
// atoms, for the nonbonded image pairs.  An image atom is an atom (internal
// index) and the index of one image translation of the cell; its position
// is the atom's position plus that translation.
//
// The list is ordered by atom and, for one atom, by translation; an (atom,
// translation) pair occurs at most once.  Of each pair of mutually inverse
// translations only one is tried, so that an image pair is counted once.
#ifndef TAVIR_MDIMAGEATOMS_H
#define TAVIR_MDIMAGEATOMS_H

#include <vector>

#include "numeric/mdcore_records.h"
#include "numeric/mdcubicgrids.h"

class CmdCrystalUnit;

class CmdCore_ImageAtoms {
public:
    CmdCore_ImageAtoms();
    virtual ~CmdCore_ImageAtoms();

    // Makes room for entry n: the capacity becomes 1.2 n, at least 10000.
    void AllocBuf(int n);
    // Rebuilds the list from the grid of the possible partners (built over
    // x, equal widths w on every axis): an image of atom j through
    // translation l is listed when some entry of the grid lies within 3w of
    // it (strictly).  half: only the flagged translation of each inverse
    // pair.  Atoms: starts[p]..ends[p]-1 of this process p in a parallel
    // run (starts and ends given), else 0..natoms-1.
    void BuildImageAtoms(bool half, const CmdCrystalUnit* cell, const CmdCore_CubicGrids* grid, const double* x,
                         int natoms, const int* starts, const int* ends);
    int GetImgAtomCount() const { return m_nimgatoms; }
    const tmdcore_imgatom_* GetImgAtoms() const { return m_imgatoms.empty() ? nullptr : m_imgatoms.data(); }
    // Forced build of the grid of the image positions.
    bool BuildCubicGrids(const CmdCrystalUnit* cell, const double* x);
    CmdCore_CubicGrids& GetGrids() { return m_cubicGrids; }

    std::vector<tmdcore_imgatom_> m_imgatoms;  // the image atoms (capacity: its size)
    int m_nimgatoms;                           // valid entries
    CmdCore_CubicGrids m_cubicGrids;           // grid of the image positions
    int m_nsize_imageatoms_databuf;            // capacity of m_imgatoms
    std::vector<std::vector<tmdcore_imgatom_>> m_parts;  // per run of atoms: the images found there
    std::vector<size_t> m_partfirst;                     // per run: its first entry in m_imgatoms

private:
    CmdCore_ImageAtoms(const CmdCore_ImageAtoms&) = delete;
    CmdCore_ImageAtoms& operator=(const CmdCore_ImageAtoms&) = delete;
};

#endif
