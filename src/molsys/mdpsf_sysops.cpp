// CmdPSF_Editor: operations on the system as a whole: appending another system,
// replicating on a lattice, removing residues outside the cell and sorting
// the atoms by segment and residue.
//
// Only atoms and bonded terms travel between systems; groups, thermostat
// groups, the cell and the SHAKE pairs belong to the system that holds them.
// Distances in Angstrom, masses in amu, temperatures in K.
#include <algorithm>
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"

// ================================================================ appending

bool CmdPSF_Editor::Append(const CmdPSF* other)
{
    if (!other) return true;
    const int shared = m_psf.FindSharedResidue(*other);
    if (shared >= 0) {
        const CmdPSF_Atom& a = other->m_atoms[(size_t)shared];
        CsysUtility::logpfs("** residue %s %s %s of the system to append is in the current system too: the two would "
                            "fuse into one residue of segment %s; give one of them another segment name first "
                            "(atom segn name=<new> select=\"segid %s\")\n",
                            a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(), a.m_segname.c_str(),
                            a.m_segname.c_str());
        return false;
    }
    // two spellings of one segment name would be one segment
    CmdString mine, theirs;
    if (other != &m_psf && m_psf.FindSegmentCaseTwins(&mine, &theirs, other)) {
        CsysUtility::logpfs("** the segment names %s and %s differ only by case: segment names match without regard "
                            "to case, so the two would be one segment and an edit of either would reach both; give "
                            "one of them another name first (atom segn name=<new> select=\"segid %s\")\n",
                            mine.c_str(), theirs.c_str(), theirs.c_str());
        return false;
    }
    // a system holds every residue it holds: appended to itself, only an
    // empty one gets here, and it adds nothing
    if (other != &m_psf) appendAtoms_(*other);
    return true;
}

void CmdPSF_Editor::appendAtoms_(const CmdPSF& other_)
{
    const CmdPSF* other = &other_;
    const int c = m_psf.GetAtomCount();
    m_psf.m_atoms.insert(m_psf.m_atoms.end(), other->m_atoms.begin(), other->m_atoms.end());
    m_psf.TopologyChanged();
    // the copies are atoms c, c+1, ... here; their exclusion tables were in
    // the other system's numbering
    for (size_t k = (size_t)c; k < m_psf.m_atoms.size(); ++k) {
        m_psf.m_atoms[k].m_index = (int)k;
        m_psf.m_atoms[k].m_bondtable.clear();
    }
    const auto shift = [c](int a) { return a + c; };
    // each term list of the other system, renumbered, after this one's
    const auto appendShifted = [&shift](const auto& from, auto& to) {
        for (auto t : from) {
            MapAtomIndices(t, shift);
            to.push_back(t);
        }
    };
    appendShifted(other->m_bonds, m_psf.m_bonds);
    appendShifted(other->m_angls, m_psf.m_angls);
    appendShifted(other->m_dihes, m_psf.m_dihes);
    appendShifted(other->m_imprs, m_psf.m_imprs);
    appendShifted(other->m_cmaps, m_psf.m_cmaps);
    // file atoms kept for patches go with their residues
    m_psf.m_spareatoms.insert(m_psf.m_spareatoms.end(), other->m_spareatoms.begin(), other->m_spareatoms.end());
    // and so do the patches applied to them
    m_psf.m_patches.insert(m_psf.m_patches.end(), other->m_patches.begin(), other->m_patches.end());
}

// ============================================================== replication

void CmdPSF_Editor::Replicate3D(int nx, int ny, int nz, double dx, double dy, double dz)
{
    if (nx < 1 || ny < 1 || nz < 1) return;
    CmdPSF copy(m_psf);
    // the file atoms kept for patches, and the record of the patches
    // applied, belong to the original's residues
    copy.m_spareatoms.clear();
    copy.m_patches.clear();
    int first = 0, last = 0;
    m_psf.GetIResRange(first, last);
    const int span = last - first + 1;
    const CmdXYZCoord c0 = copy.GetMassCenter();
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                if (i == 0 && j == 0 && k == 0) continue;
                // residue numbers grow by one span per copy, so the copies
                // never share a residue with the original or each other
                for (CmdPSF_Atom& a : copy.m_atoms) a.m_resid += span;
                copy.TranslateCenterTo(CmdXYZCoord(c0.x + i * dx, c0.y + j * dy, c0.z + k * dz));
                appendAtoms_(copy);
            }
}

// ================================================== residues outside the cell

bool CmdPSF_Editor::RemoveResidueOutsideBox(const CmdPSF_AtomGroup& group, bool verbose, double grow)
{
    if (!m_psf.m_box.IsValid()) {
        CsysUtility::logpfs("** pbc box is invalid, please setup crystal box first\n");
        return false;
    }
    const int n = m_psf.GetAtomCount();
    for (int k = 0; k < group.size(); ++k) {
        const int a = group[(unsigned)k];
        if (a < 0 || a >= n) {
            CsysUtility::logpfs("** atom index %d of the group is outside the system (%d atoms)\n", a, n);
            return false;
        }
    }
    std::vector<CmdPSF_Residue> residues;
    group.BuildResidues(&m_psf, &residues);
    std::vector<int> list;
    int nres = 0;
    for (const CmdPSF_Residue& r : residues) {
        // a residue goes or stays as a whole, by where its mass centre lies
        if (!m_psf.m_box.isPointOutsideBox(r.m_atoms.GetMassCenter(&m_psf), grow)) continue;
        ++nres;
        list.insert(list.end(), r.m_atoms.m_atoms.begin(), r.m_atoms.m_atoms.end());
    }
    // a box written from 0 to its edges lies mostly outside a cell centred
    // at the origin: its atoms' centre lies more than a quarter of the cell
    // from the cell's centre, on the side of the positive edges
    const CmdXYZCoord c = m_psf.m_box.GetBoxCenter();
    const CmdXYZCoord off = group.GetMassCenter(&m_psf) - c;
    const double r[3] = {off.x, off.y, off.z};
    double f[3];
    m_psf.m_box.Orth2Frac(r, f);
    CmdString moved;
    if (std::max(f[0], std::max(f[1], f[2])) > 0.25)
        moved.format(
            ": coordinates that run from 0 to the cell's edges are to be moved to its centre before this command, "
            "which moves none (atom transto select=all pos=%g,%g,%g)",
            c.x, c.y, c.z);
    if (!list.empty() && (int)list.size() == n) {
        // an empty system is no system: the next command would find none
        CsysUtility::logpfs(
            "** removeresidueoutsidebox would delete every residue of the system (%d of %d residues "
            "selected lie outside the cell, which is centred at (%g, %g, %g)%s)%s; nothing deleted\n",
            nres, (int)residues.size(), c.x, c.y, c.z,
            grow < 0.0 ? CmdString().format(", its faces moved in by %g A", -grow / 2).c_str() : "", moved.c_str());
        return false;
    }
    if (verbose) CsysUtility::logpf(" Total %d residues, %d atoms to be deleted\n", nres, (int)list.size());
    if (2 * nres > (int)residues.size())
        CsysUtility::logpf(
            "* %d of the %d residues selected lie outside the cell, which is centred at (%g, %g, %g)%s\n", nres,
            (int)residues.size(), c.x, c.y, c.z, moved.c_str());
    if (!list.empty()) DeleteAtoms(list, true);
    return true;
}

// ================================================================== sorting

void CmdPSF_Editor::SortAtoms()
{
    const int n = m_psf.GetAtomCount();
    if (n == 0) return;
    std::vector<CmdPSF_Segment> segs;
    m_psf.GetSegments(&segs);
    std::vector<int> map((size_t)n, -1);
    int k = 0;
    bool ok = true;
    for (const CmdPSF_Segment& s : segs)
        for (const CmdPSF_Residue& r : s.m_residues)
            for (int a = 0; a < r.m_atoms.size(); ++a) {
                const int old = r.m_atoms[(unsigned)a];
                // an atom met twice would leave another one without a place
                if (old < 0 || old >= n || map[(size_t)old] >= 0) ok = false;
                else map[(size_t)old] = k;
                ++k;
            }
    if (!ok || k != n) {
        CsysUtility::logpfs("** something went wrong on sort atoms\n");
        return;
    }
    ResortAtoms2(map.data());
}

// ================================================================= emptying

// ======================================================== thermostat groups
