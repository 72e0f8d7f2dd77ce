// CmdBondGraph: the bonds of a molecular system as the neighbours of each
// atom; CmdWholeOrder: the order in which a list of its atoms is made whole
// in a periodic cell along those bonds; CmdWrapUnits: the pieces a periodic
// wrap moves as one so that it tears no molecule.
//
// A list is made whole when each of its atoms stands at the minimum image of
// an atom of the list placed before it to which it is bonded, directly or
// through atoms outside the list (the first such atom a walk over the bonds
// meets).  Bonds are short, so every step is then far shorter than half the
// cell and its image is certain: the positions depend neither on the order of
// the list nor on how the atoms were wrapped, up to one cell vector for the
// whole list.  A part of the list bonded to none placed before it (another
// molecule) stands at the minimum image of the centre of the atoms placed
// before it; the first atom stays where it is.
//
// Positions in Angstrom; atoms are topology indices.
#ifndef TAVIR_MDBONDGRAPH_H
#define TAVIR_MDBONDGRAPH_H

#include <cstddef>
#include <vector>

#include "numeric/mdcore_records.h"

class CmdCrystalUnit;
class CmdPSF;
class CmdPSF_AtomGroup;

class CmdBondGraph
{
public:
    CmdBondGraph();
    // the bonds of the system (every bond whose two atoms are in it)
    explicit CmdBondGraph(const CmdPSF& psf);
    virtual ~CmdBondGraph() {}

    // natoms atoms and the bonds ij[2k], ij[2k+1]; a bond with an atom
    // outside 0 .. natoms-1, or of an atom to itself, is left out
    void Build(int natoms, const std::vector<int>& ij);
    int GetAtomCount() const { return m_natoms; }
    int GetBondCount() const { return (int)m_ij.size() / 2; }
    // the atoms of bond k
    int BondAtom(int k, int end) const { return m_ij[2 * (size_t)k + (size_t)end]; }
    // the neighbours of atom a (0 .. GetAtomCount()-1): [begin, end)
    const int* NeighboursBegin(int a) const { return m_nbr.data() + m_first[(size_t)a]; }
    const int* NeighboursEnd(int a) const { return m_nbr.data() + m_first[(size_t)a + 1]; }
    // the neighbours of atom a as a range, for loops over them
    struct Neighbours {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
        size_t size() const { return (size_t)(last - first); }
        int operator[](size_t k) const { return first[k]; }
    };
    Neighbours NeighboursOf(int a) const { return Neighbours{NeighboursBegin(a), NeighboursEnd(a)}; }
    // Two neighbours of atom `centre` start alike branches: away from the
    // centre, bond for bond, atoms of the same labels (label[a] for atom a;
    // a negative label ends a branch), rings closed at the same places.  Such a centre has no hand (the O1P
    // and O2P of a phosphate, the two hydrogens of a methylene).  A branch
    // too large to unfold within a bound of work counts as unlike.
    bool HasAlikeBranches(int centre, const std::vector<int>& label) const;
    // tells graphs of other bonds apart (the same bonds in the same order
    // give the same key)
    unsigned long long Key() const { return m_key; }

private:
    int m_natoms;
    std::vector<int> m_ij;     // the bonds kept, two atoms each
    std::vector<int> m_first;  // m_natoms + 1 offsets into m_nbr
    std::vector<int> m_nbr;
    unsigned long long m_key;
};

// The step at which a list could not be made whole: an atom stands as far as
// half the cell's shortest width or farther from the atom (or the centre) it
// is placed by, so that which image it takes is not certain.
struct twhole_gap_ {
    int atom = -1;        // list position of the atom; -1: none
    int by = -1;          // list position it was placed by; -1: the centre of the atoms placed before
    double length = 0.0;  // A
};

class CmdWholeOrder
{
public:
    CmdWholeOrder() : m_key(0) {}
    virtual ~CmdWholeOrder() {}

    // the order for the atoms of list along the bonds of graph (an atom
    // that is not in the graph is bonded to none; an atom listed twice
    // stands where it stood first)
    void Make(const CmdBondGraph& graph, const std::vector<int>& list);
    bool IsMadeFor(const CmdBondGraph& graph, const std::vector<int>& list) const
    {
        return m_key == graph.Key() && m_atoms == list;
    }

    // The positions of list made whole in the cell: list entry k at
    // out[3k..3k+2], atom a read at x[3 map[a]].  With order made for list
    // each atom is placed as the order says, else (order null or made for
    // another list) each atom at the minimum image of the one before it in
    // the list.  A step that is its own minimum image leaves the atom where
    // it is, bit for bit.  gap (when given) receives the longest step of at
    // least half the cell's shortest width.
    static void Place(const CmdWholeOrder* order, const std::vector<int>& list, const double* x, const int* map,
                      const CmdCrystalUnit& cell, double* out, twhole_gap_* gap);

private:
    std::vector<int> m_atoms;   // the list the order is for
    std::vector<int> m_order;   // list positions in the order they are placed
    std::vector<int> m_parent;  // per placing step: the list position placed by, -1: the centre
    unsigned long long m_key;   // of the graph it was made on
};

// The image groups of a system joined into the units a wrap into the cell
// moves: groups that share an atom, or hold atoms of one bond-connected
// molecule, are one unit, which holds the atoms of its groups and every atom
// bonded to them, directly or through others, each once and in ascending
// order.  Units come in the order of their first groups.  A group of whole
// molecules (one per molecule, a water residue) is a unit as it is; the
// residue groups of a chain are one unit, so that a chain crossing a face
// of the cell is moved whole and its bonded terms read it whole.
class CmdWrapUnits
{
public:
    CmdWrapUnits() = default;
    CmdWrapUnits(const CmdWrapUnits& o) { *this = o; }
    CmdWrapUnits& operator=(const CmdWrapUnits& o);
    virtual ~CmdWrapUnits() {}

    // the units of ngroups groups along the bonds of graph (atoms outside
    // the graph are left out)
    void Make(const CmdBondGraph& graph, const tmdcore_atomgroup_* groups, int ngroups);
    void Make(const CmdBondGraph& graph, const std::vector<CmdPSF_AtomGroup>& groups);
    // made since the groups or the bonds last changed
    bool IsMade() const { return m_made; }
    void Forget() { m_made = false; }
    int GetCount() const { return (int)m_units.size(); }
    // the units as groups; the views point into this object
    const std::vector<tmdcore_atomgroup_>& Units() const { return m_units; }

private:
    void Point();

    bool m_made = false;
    std::vector<int> m_atoms;  // the atoms of every unit, unit after unit
    std::vector<int> m_first;  // unit k: m_atoms[m_first[k] .. m_first[k+1])
    std::vector<tmdcore_atomgroup_> m_units;
};

#endif
