// CmdPSF_TermIndex: per-atom lists of the bonds, angles and cross terms of a
// molecular system, so that the angles and dihedrals a new bond or angle
// forms are found among the terms at its atoms instead of by a scan of every
// earlier term.
//
// The index follows a system whose term lists only grow: Sync takes in the
// terms appended since the last call.  When a list has shrunk (terms were
// removed or the system replaced), Sync indexes everything afresh.  Each
// per-atom list is ascending, so candidates come out in term-list order and
// the generation appends exactly what the full scan appends, in the same
// order.
#ifndef TAVIR_MDPSF_TERMINDEX_H
#define TAVIR_MDPSF_TERMINDEX_H

#include <cstddef>
#include <vector>

class CmdPSF;
class CmdPSF_Cmap;

class CmdPSF_TermIndex
{
public:
    CmdPSF_TermIndex();
    virtual ~CmdPSF_TermIndex();

    // takes in the atoms and the terms the system holds now
    void Sync(const CmdPSF* psf);

    // Bonds below `below` that hold atom a or atom b, ascending and each
    // once, appended to out after out is emptied.
    void BondsAt(int a, int b, int below, std::vector<int>* out) const;
    // Angles below `below` that end (first or last atom) at atom v, ascending.
    void AnglesEndingAt(int v, int below, std::vector<int>* out) const;
    // an indexed cross term with the same eight atoms in the same order
    bool HasCmap(const CmdPSF* psf, const CmdPSF_Cmap& c) const;

private:
    void addAtomSlots(int natoms);
    void clear();

    std::vector<std::vector<int>> m_bondsOf;     // per atom: bonds holding it
    std::vector<std::vector<int>> m_angleEnds;   // per atom: angles ending at it
    std::vector<std::vector<int>> m_cmapsOf;     // per atom: cross terms whose first atom it is
    size_t m_nbonds, m_nangls, m_ncmaps;         // terms taken in so far
};

#endif
