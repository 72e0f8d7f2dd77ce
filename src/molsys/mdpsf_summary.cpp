// CmdPSF: residue and segment views over the whole system or over a group,
// the segment and residue counts and the system summary of the tell command.
#include <cstdio>

#include "base/mdstring.h"
#include "base/mpiutility.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_residue.h"
#include "script/mdstringvarlist.h"

namespace {

// Splits a list of atom indices into segments: each atom goes to the
// newest segment of its name (segments are mostly contiguous, so the first
// try usually succeeds), else starts a new one.
void splitSegments(const CmdPSF* psf, const int* atoms, int n, std::vector<CmdPSF_Segment>* segs)
{
    for (int k = 0; k < n; ++k) {
        const int ia = atoms ? atoms[k] : k;
        const CmdPSF_Atom* a = &psf->m_atoms[(size_t)ia];
        bool taken = false;
        for (size_t s = segs->size(); s > 0 && !taken; --s) taken = (*segs)[s - 1].Settle(a, ia);
        if (taken) continue;
        segs->push_back(CmdPSF_Segment());
        segs->back().Init(a, ia);
    }
}

// the name without its one-character marker
CmdPSF_TypeName withoutMarker(const CmdPSF_TypeName& name)
{
    CmdPSF_TypeName n(name);
    return n.RemoveFirstChar();
}

}  // namespace

// ========================================================== residue lookups

int CmdPSF::GetAtomIn(const CmdPSF_Residue& res, const CmdPSF_TypeName& name) const
{
    for (int k = 0; k < res.m_atoms.size(); ++k) {
        const int ia = res.m_atoms[(unsigned)k];
        if (m_atoms[(size_t)ia].m_name == name) return ia;
    }
    return -1;
}

int CmdPSF::GetAtomIn(const CmdPSF_Residue* r1, const CmdPSF_Residue* r2,
                      const CmdPSF_TypeName& name) const
{
    if (name.isFirst()) return r1 ? GetAtomIn(*r1, withoutMarker(name)) : -1;
    if (name.isSecond()) return r2 ? GetAtomIn(*r2, withoutMarker(name)) : -1;
    return -1;
}

int CmdPSF::GetAtomIn(const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                      const CmdPSF_Residue* next, const CmdPSF_TypeName& name) const
{
    if (name.isLead()) return prev ? GetAtomIn(*prev, withoutMarker(name)) : -1;
    if (name.isNext()) return next ? GetAtomIn(*next, withoutMarker(name)) : -1;
    return cur ? GetAtomIn(*cur, name) : -1;
}

CmdPSF_Segment CmdPSF::GetSegment(const CmdPSF_TypeName& segname) const
{
    CmdPSF_Segment seg;
    for (size_t k = 0; k < m_atoms.size(); ++k)
        if (m_atoms[k].m_segname == segname) seg.Settle(&m_atoms[k], (int)k);
    if (seg.GetAtomCount() > 0) seg.BuildResidues(this);
    return seg;
}

CmdPSF_Residue CmdPSF::GetResidue(const CmdPSF_TypeName& segname, int resid) const
{
    CmdPSF_Residue res;
    for (size_t k = 0; k < m_atoms.size(); ++k)
        if (m_atoms[k].m_resid == resid && m_atoms[k].m_segname == segname)
            res.Settle(&m_atoms[k], (int)k);
    return res;
}

CmdPSF_Residue CmdPSF::GetResidue(int k) const
{
    if (k < 0 || k >= GetAtomCount()) return CmdPSF_Residue();
    return GetResidue(m_atoms[(size_t)k].m_segname, m_atoms[(size_t)k].m_resid);
}

// ================================================= segments of the system

int CmdPSF::GetSegments(std::vector<CmdPSF_Segment>* segs) const
{
    std::vector<CmdPSF_Segment> found;
    splitSegments(this, nullptr, GetAtomCount(), &found);
    for (CmdPSF_Segment& s : found) s.BuildResidues(this);
    segs->insert(segs->end(), found.begin(), found.end());
    return (int)segs->size();
}

int CmdPSF::GetSegmentCount() const
{
    std::vector<CmdPSF_Segment> segs;
    splitSegments(this, nullptr, GetAtomCount(), &segs);
    return (int)segs.size();
}

int CmdPSF::GetResidueCount() const
{
    std::vector<CmdPSF_Segment> segs;
    splitSegments(this, nullptr, GetAtomCount(), &segs);
    int n = 0;
    for (CmdPSF_Segment& s : segs) n += s.GetResidueCount(this);
    return n;
}

void CmdPSF::printpsfsummary(FILE* fp) const
{
    std::vector<CmdPSF_Segment> segs;
    GetSegments(&segs);
    int nres = 0;
    for (const CmdPSF_Segment& s : segs) nres += (int)s.m_residues.size();
    const int nseg = (int)segs.size();
    const double q = GetTotalCharge();
    const double m = GetTotalMass();
    double c[3], lo[3], hi[3];
    GetMassCenter(c);
    GetXYZMinMax(lo, hi);

    if (CmpiUtility::IsOutputEnable() && fp) {
        std::fprintf(fp, "PSF Summary:\n");
        std::fprintf(fp, "\t# of segments: %d\n", nseg);
        std::fprintf(fp, "\t# of residues: %d\n", nres);
        std::fprintf(fp, "\t# of atoms: %u\n", (unsigned)m_atoms.size());
        std::fprintf(fp, "\t# of bonds: %u\n", (unsigned)m_bonds.size());
        std::fprintf(fp, "\t# of angles: %u\n", (unsigned)m_angls.size());
        std::fprintf(fp, "\t# of dihedrals: %u\n", (unsigned)m_dihes.size());
        std::fprintf(fp, "\t# of improper dihedrals: %u\n", (unsigned)m_imprs.size());
        std::fprintf(fp, "\t# of cmaps: %u\n", (unsigned)m_cmaps.size());
        std::fprintf(fp, "\t# of img groups: %u\n", (unsigned)m_imggroups.size());
        std::fprintf(fp, "\tnet charge: %.4f\n", q);
        std::fprintf(fp, "\ttotal mass: %.4f\n", m);
        std::fprintf(fp, "\tmass center: (%.4f,%.4f,%.4f)\n", c[0], c[1], c[2]);
        std::fprintf(fp, "\tX extension: %g, from %g to %g\n", hi[0] - lo[0], lo[0], hi[0]);
        std::fprintf(fp, "\tY extension: %g, from %g to %g\n", hi[1] - lo[1], lo[1], hi[1]);
        std::fprintf(fp, "\tZ extension: %g, from %g to %g\n", hi[2] - lo[2], lo[2], hi[2]);
        std::fflush(fp);
    }

    // Every process stores the variables, so that a script branching on
    // them takes the same road on all ranks.
    g_varl.Add(CmdString("nseg"), nseg, 0);
    g_varl.Add(CmdString("nres"), nres, 0);
    g_varl.Add(CmdString("natom"), (long)m_atoms.size(), 0);
    g_varl.Add(CmdString("nbond"), (long)m_bonds.size(), 0);
    g_varl.Add(CmdString("nangl"), (long)m_angls.size(), 0);
    g_varl.Add(CmdString("ndihe"), (long)m_dihes.size(), 0);
    g_varl.Add(CmdString("nimpr"), (long)m_imprs.size(), 0);
    g_varl.Add(CmdString("ncmap"), (long)m_cmaps.size(), 0);
    g_varl.Add(CmdString("nimgroup"), (int)m_imggroups.size(), 0);
    g_varl.Add(CmdString("netcharge"), q, 0);
    g_varl.Add(CmdString("totmass"), m, 0);
    g_varl.Add(CmdString("xce"), c[0], 0);
    g_varl.Add(CmdString("yce"), c[1], 0);
    g_varl.Add(CmdString("zce"), c[2], 0);
    g_varl.Add(CmdString("xavg"), 0.5 * (lo[0] + hi[0]), 0);
    g_varl.Add(CmdString("yavg"), 0.5 * (lo[1] + hi[1]), 0);
    g_varl.Add(CmdString("zavg"), 0.5 * (lo[2] + hi[2]), 0);
    g_varl.Add(CmdString("xex"), hi[0] - lo[0], 0);
    g_varl.Add(CmdString("yex"), hi[1] - lo[1], 0);
    g_varl.Add(CmdString("zex"), hi[2] - lo[2], 0);
}

// ================================================== views of an atom group

int CmdPSF_AtomGroup::BuildSegments(const CmdPSF* psf, std::vector<CmdPSF_Segment>* segs) const
{
    segs->clear();
    splitSegments(psf, GetDataBuffer(), GetAtomCount(), segs);
    for (CmdPSF_Segment& s : *segs) s.BuildResidues(psf);
    return (int)segs->size();
}

void CmdPSF_AtomGroup::BuildResidues(const CmdPSF* psf, std::vector<CmdPSF_Residue>* res) const
{
    std::vector<CmdPSF_Segment> segs;
    BuildSegments(psf, &segs);
    for (const CmdPSF_Segment& s : segs) res->insert(res->end(), s.m_residues.begin(), s.m_residues.end());
}

void CmdPSF_AtomGroup::ResortResSeq(CmdPSF* psf, int first) const
{
    std::vector<CmdPSF_Segment> segs;
    BuildSegments(psf, &segs);
    for (const CmdPSF_Segment& s : segs) {
        int resid = first;
        for (const CmdPSF_Residue& r : s.m_residues) {
            for (int k = 0; k < r.m_atoms.size(); ++k)
                psf->m_atoms[(size_t)r.m_atoms[(unsigned)k]].m_resid = resid;
            ++resid;
        }
    }
}
