// CmdPSF_Editor: steps of preparing a simulation box: moving a block of atoms to a
// place in the atom list and removing one residue of every overlapping
// pair.
//
// Distances in Angstrom.
#include <memory>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "numeric/numint2.h"

// ================================================================ reordering

bool CmdPSF_Editor::MoveAtomBlock(const std::vector<int>& atoms, int pos)
{
    const int n = m_psf.GetAtomCount();
    const int m = (int)atoms.size();
    if (m == 0 || pos < 0 || pos >= n) return false;
    std::unique_ptr<bool[]> moved(new bool[(size_t)n]);
    SetZero(moved.get(), n);
    for (int a : atoms) {
        if (a < 0 || a >= n || moved[(size_t)a]) return false;
        moved[(size_t)a] = true;
    }
    if (pos > n - m) pos = n - m;
    // the block in ascending old index, the rest around it in their order
    std::vector<int> map((size_t)n);
    int block = pos, rest = 0;
    for (int k = 0; k < n; ++k) {
        if (moved[(size_t)k]) {
            map[(size_t)k] = block++;
        } else {
            if (rest == pos) rest += m;
            map[(size_t)k] = rest++;
        }
    }
    ResortAtoms2(map.data());
    return true;
}

// ================================================================= wrapping

// ================================================================= overlaps

namespace {

// one oxygen, two hydrogens and nothing else of weight (a lone-pair site
// of a four-point model has none)
bool isWater(const CmdPSF& psf, const CmdPSF_Residue& r)
{
    int oxygens = 0, hydrogens = 0, others = 0;
    for (int k = 0; k < r.GetAtomCount(); ++k) {
        const CmdPSF_Atom& a = psf.m_atoms[(size_t)r.m_atoms[(unsigned)k]];
        if (a.IsHydrogen())
            hydrogens++;
        else if (a.m_mass > 15.0 && a.m_mass < 17.0)
            oxygens++;
        else if (a.m_mass > 0.5)
            others++;
    }
    return oxygens == 1 && hydrogens == 2 && others == 0;
}

}  // namespace

int CmdPSF_Editor::RemoveOverlappingResidues(const std::vector<CnumInt2>& pairs)
{
    const int n = m_psf.GetAtomCount();
    std::unique_ptr<bool[]> mark(new bool[(size_t)n]);
    SetZero(mark.get(), n);
    int nres = 0;
    // the residues of other kinds than water that go, named in one line:
    // the removal does not tell solute from solvent
    CmdString solute;
    int nsolute = 0;
    for (const CnumInt2& p : pairs) {
        const int a = p.first, b = p.second;
        if (a < 0 || b < 0 || a >= n || b >= n) continue;
        if (mark[(size_t)a] || mark[(size_t)b] || m_psf.isInSameResidue(a, b)) continue;
        const CmdPSF_Residue ra = m_psf.GetResidue(a), rb = m_psf.GetResidue(b);
        const CmdXYZCoord ca = ra.m_atoms.GetCenter(&m_psf), cb = rb.m_atoms.GetCenter(&m_psf);
        // of the two, the residue farther from the origin goes
        const bool first = ca.x * ca.x + ca.y * ca.y + ca.z * ca.z >= cb.x * cb.x + cb.y * cb.y + cb.z * cb.z;
        const CmdPSF_Residue& r = first ? ra : rb;
        for (int k : r.m_atoms.m_atoms) mark[(size_t)k] = true;
        ++nres;
        if (!isWater(m_psf, r)) {
            solute += CmdString().format("%s %s %s %s", nsolute ? "," : "", r.m_segname.c_str(),
                                         r.GetResidText().c_str(), r.m_resname.c_str());
            nsolute++;
        }
    }
    if (nsolute > 0)
        CsysUtility::logpfs("* resolveresidueoverlap deleted %d residue%s that %s not water:%s\n", nsolute,
                            nsolute == 1 ? "" : "s", nsolute == 1 ? "is" : "are", solute.c_str());
    std::vector<int> gone;
    for (int k = 0; k < n; ++k)
        if (mark[(size_t)k]) gone.push_back(k);
    if (!gone.empty()) DeleteAtoms(gone, true);
    return nres;
}
