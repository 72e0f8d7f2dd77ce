// CmdPSF: residue and segment views over the whole system or over a group,
// the segment and residue counts and the system summary of the tell command.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "base/mdstring.h"
#include "base/mpiutility.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_residue.h"

namespace {

// A residue's segment name (in capitals: names match without regard to
// case), number and insertion code, ordered for sets and maps.
struct ResidueKey {
    // Stored in capitals, so plain string comparison in the sets and maps follows the case-blind
    // matching of names.
    std::string seg;
    int resid;
    char icode;
    ResidueKey(const CmdPSF_TypeName& segname, int number, char code)
        : seg(CmdString(segname.c_str()).mkUpper().c_str()), resid(number), icode(code)
    {
    }
    explicit ResidueKey(const CmdPSF_Atom& a) : ResidueKey(a.m_segname, a.m_resid, a.m_icode) {}
    // Strict order by segment, then number, then code: 52 with code 0 sorts before 52A, and 52A
    // before 53. Two keys are equivalent only when all three parts are equal.
    bool operator<(const ResidueKey& o) const
    {
        if (seg != o.seg) return seg < o.seg;
        if (resid != o.resid) return resid < o.resid;
        return icode < o.icode;
    }
};

// Splits a list of atom indices into segments: each atom goes to the
// newest segment of its name (segments are mostly contiguous, so the first
// try usually succeeds), else starts a new one.
void splitSegments(const CmdPSF* psf, const int* atoms, int n, std::vector<CmdPSF_Segment>* segs)
{
    for (int k = 0; k < n; ++k) {
        // A null list stands for the whole system, where position k is atom k itself. The indices
        // are not checked here, so a list must hold valid atoms of psf.
        const int ia = atoms ? atoms[k] : k;
        const CmdPSF_Atom* a = &psf->m_atoms[(size_t)ia];
        bool taken = false;
        // Settle both tests and takes the atom, so the search must stop at the first success or
        // the atom could land in two segments. Segments already in the list are offered the atom
        // as well.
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
    // The result is an index into the system's atoms, not a position within the residue. When a
    // name occurs twice the earlier entry wins, and -1 means not found.
    for (int k = 0; k < res.m_atoms.size(); ++k) {
        const int ia = res.m_atoms[(unsigned)k];
        if (m_atoms[(size_t)ia].m_name == name) return ia;
    }
    return -1;
}

// Here the marker chooses the residue and is stripped before the search. A name without either
// marker gives -1, as does a marker whose residue is null.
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
    // Unlike the two-residue form, a name without a marker is valid here and is looked up
    // unchanged in the current residue.
    return cur ? GetAtomIn(*cur, name) : -1;
}

CmdPSF_Segment CmdPSF::GetSegment(const CmdPSF_TypeName& segname) const
{
    CmdPSF_Segment seg;
    // The scan covers every atom, so pieces of the segment scattered through the list end up in
    // one view. Residues are built only afterwards, from the complete atom list; an unknown name
    // returns an empty segment.
    for (size_t k = 0; k < m_atoms.size(); ++k)
        if (m_atoms[k].m_segname == segname) seg.Settle(&m_atoms[k], (int)k);
    if (seg.GetAtomCount() > 0) seg.BuildResidues(this);
    return seg;
}

CmdPSF_Residue CmdPSF::GetResidue(const CmdPSF_TypeName& segname, int resid, char icode) const
{
    CmdPSF_Residue res;
    // The integer tests come first and spare most atoms the name comparison. There is no early
    // exit, because a residue's atoms need not be adjacent.
    for (size_t k = 0; k < m_atoms.size(); ++k)
        if (m_atoms[k].m_resid == resid && m_atoms[k].m_icode == icode && m_atoms[k].m_segname == segname)
            res.Settle(&m_atoms[k], (int)k);
    return res;
}

// Gives the complete residue that atom k belongs to, found by its ID. An index out of range gives
// an empty residue, so callers test isEmpty() instead of catching an error.
CmdPSF_Residue CmdPSF::GetResidue(int k) const
{
    if (k < 0 || k >= GetAtomCount()) return CmdPSF_Residue();
    const CmdPSF_Atom& a = m_atoms[(size_t)k];
    return GetResidue(a.m_segname, a.m_resid, a.m_icode);
}

// Both results are emptied first and stay empty where there is no neighbour. For that reason res
// must not refer to *prev or *next: it would be wiped before it is read.
void CmdPSF::GetChainNeighbours(const CmdPSF_Residue& res, CmdPSF_Residue* prev, CmdPSF_Residue* next) const
{
    *prev = CmdPSF_Residue();
    *next = CmdPSF_Residue();
    if (res.isEmpty()) return;
    // without insertion codes nearby the neighbours are the residues
    // numbered one less and one more; the segment's residue order is
    // needed only to place the inserted residues
    bool inserted = false;
    // Only codes within one number of the residue matter: for residue 52, a 51A, 52A or 53A
    // anywhere in the segment forces the slower path, while a 60A does not.
    for (const CmdPSF_Atom& a : m_atoms)
        if (a.m_segname == res.m_segname && a.m_icode && a.m_resid >= res.m_resid - 1 &&
            a.m_resid <= res.m_resid + 1)
            inserted = true;
    if (!inserted && !res.m_icode) {
        *prev = GetResidue(res.m_segname, res.m_resid - 1);
        *next = GetResidue(res.m_segname, res.m_resid + 1);
        return;
    }
    // The inserted case needs the real residue order, so the whole segment is built. Neighbours
    // are then copied out by value, as this segment lives only until the return.
    const CmdPSF_Segment seg = GetSegment(res.m_segname);
    const int k = seg.GetResidue(res.m_resid, res.m_resname, 0, res.m_icode);
    if (k < 0) return;
    if (const CmdPSF_Residue* p = seg.GetChainPrev(k)) *prev = *p;
    if (const CmdPSF_Residue* n = seg.GetChainNext(k)) *next = *n;
}

// Returns an atom index of the other system, not of this one: the lowest one whose residue also
// exists here, or -1 when the two share none.
int CmdPSF::FindSharedResidue(const CmdPSF& other) const
{
    // the keys of the other system (mostly the smaller one: an ion, a
    // molecule); this system is scanned a residue at a time
    std::map<ResidueKey, int> theirs;  // key -> first atom
    // insert() leaves an existing key alone, so each residue keeps the index of its first atom.
    for (size_t k = 0; k < other.m_atoms.size(); ++k)
        theirs.insert(std::make_pair(ResidueKey(other.m_atoms[k]), (int)k));
    if (theirs.empty()) return -1;
    int shared = -1;
    const CmdPSF_Atom* last = nullptr;
    for (const CmdPSF_Atom& a : m_atoms) {
        // Building a key costs string work, so a run of atoms of one residue is looked up once. A
        // residue met again later is merely looked up again, with the same result.
        if (last && last->IsSameResidue(a)) continue;
        last = &a;
        const auto it = theirs.find(ResidueKey(a));
        // This system's order need not follow the other's, so the minimum is kept: matches at
        // atoms 40 and then 12 give 12.
        if (it != theirs.end() && (shared < 0 || it->second < shared)) shared = it->second;
    }
    return shared;
}

// A dry run that changes no atom. A null seg or resid means that part stays as it is, and *a and
// *b are written only when the result is true.
bool CmdPSF::RenameFusesResidues(const std::vector<int>& atoms, const CmdPSF_TypeName* seg, const int* resid, int* a,
                                 int* b) const
{
    // every atom by its residue key after the change; the first atom of
    // each key: an atom of another residue under a key taken is a fusion
    std::vector<bool> renamed(m_atoms.size(), false);
    for (int k : atoms)
        if (k >= 0 && k < GetAtomCount()) renamed[(size_t)k] = true;
    std::map<ResidueKey, int> first;  // key after -> first atom
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        const CmdPSF_Atom& at = m_atoms[k];
        // Renumbering also drops the insertion code, so giving 52 and 52A the same new number is
        // reported as a fusion, even though neither clashes with a third residue.
        const bool renumber = renamed[k] && resid;
        const ResidueKey key(renamed[k] && seg ? *seg : at.m_segname, renumber ? *resid : at.m_resid,
                             renumber ? 0 : at.m_icode);
        const auto it = first.insert(std::make_pair(key, (int)k)).first;
        // The keys describe the state after the change, IsSameResidue the present one. Atoms that
        // share a key and are already one residue are fine; renaming 5 to 7 while a 7 exists pairs
        // two different residues and is reported.
        if (m_atoms[(size_t)it->second].IsSameResidue(at)) continue;
        *a = it->second;
        *b = (int)k;
        return true;
    }
    return false;
}

// A snapshot with one entry per atom, in atom order. Take it before renaming or renumbering and
// hand it to FollowSpareAtoms afterwards.
std::vector<tresidue_id_> CmdPSF::GetResidueIds() const
{
    std::vector<tresidue_id_> ids;
    ids.reserve(m_atoms.size());
    for (const CmdPSF_Atom& a : m_atoms) ids.push_back(tresidue_id_{a.m_segname, a.m_resid, a.m_icode});
    return ids;
}

// Carries the spare atoms and patch records over to the new residue IDs. Entry k of before must
// describe the atom that is still number k, so atoms may be renamed in between but not reordered;
// a differing count makes the call do nothing.
void CmdPSF::FollowSpareAtoms(const std::vector<tresidue_id_>& before)
{
    if ((m_spareatoms.empty() && m_patches.empty()) || before.size() != m_atoms.size()) return;
    // each residue before -> the residue its atoms stand in now (-1: split)
    std::map<ResidueKey, int> now;
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        const ResidueKey was(before[k].seg, before[k].resid, before[k].icode);
        const auto it = now.insert(std::make_pair(was, (int)k)).first;
        // Each old residue is represented by its first atom. Once another of its atoms stands in a
        // different residue the entry becomes -1, and the test for >= 0 keeps it there.
        if (it->second >= 0 && !m_atoms[(size_t)it->second].IsSameResidue(m_atoms[k])) it->second = -1;
    }
    // the residue's ID now; false when its atoms were split
    auto follow = [&](CmdPSF_TypeName* seg, int* resid, char* icode) {
        const auto it = now.find(ResidueKey(*seg, *resid, *icode));
        // An ID that no atom carried before has nothing to follow: it stays unchanged and its
        // record is kept.
        if (it == now.end()) return true;
        if (it->second < 0) return false;
        const CmdPSF_Atom& a = m_atoms[(size_t)it->second];
        *seg = a.m_segname;
        *resid = a.m_resid;
        *icode = a.m_icode;
        return true;
    };
    std::vector<CmdPSF_Atom> kept;
    // follow() rewrites the ID in place before the copy is taken, so the kept atoms already carry
    // the new one. Spare atoms of a split residue are dropped.
    for (CmdPSF_Atom& s : m_spareatoms)
        if (follow(&s.m_segname, &s.m_resid, &s.m_icode)) kept.push_back(s);
    m_spareatoms.swap(kept);
    std::vector<tpatch_record_> records;
    for (tpatch_record_& r : m_patches) {
        bool whole = true;
        // A patch over two residues is kept only if both stayed whole; one split residue discards
        // the entire record.
        for (int k = 0; k < (r.two ? 2 : 1); ++k)
            whole = follow(&r.res[k].seg, &r.res[k].resid, &r.res[k].icode) && whole;
        if (whole) records.push_back(r);
    }
    m_patches.swap(records);
}

// ================================================= segments of the system

int CmdPSF::GetSegments(std::vector<CmdPSF_Segment>* segs) const
{
    // Collected in a separate list because the caller's may already hold segments, which would
    // otherwise take atoms by name. The return value is the caller's total: 2 held before plus 3
    // found gives 5.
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

bool CmdPSF::FindSegmentCaseTwins(CmdString* a, CmdString* b, const CmdPSF* other) const
{
    // the first spelling of each name in capitals
    std::map<std::string, std::string> first;
    const char* last = nullptr;  // the name of the atom before: most atoms repeat it
    // This system comes first, so for a clash between the two systems *a is the spelling here and
    // *b the one in other. A null other checks this system alone.
    for (const CmdPSF* psf : {this, other}) {
        if (!psf) continue;
        for (const CmdPSF_Atom& at : psf->m_atoms) {
            const char* name = at.m_segname.c_str();
            if (last && std::strcmp(last, name) == 0) continue;
            last = name;
            CmdString up(name);
            up.mkUpper();
            const auto ins = first.emplace(up.c_str(), name);
            // A new name, or a repeat in the same spelling, is no twin. With PROT recorded, a
            // later prot finds the same capital key but a different spelling, and the pair is
            // returned.
            if (ins.second || ins.first->second == name) continue;
            *a = CmdString(ins.first->second.c_str());
            *b = CmdString(name);
            return true;
        }
    }
    return false;
}

int CmdPSF::GetResidueCount() const
{
    std::vector<CmdPSF_Segment> segs;
    splitSegments(this, nullptr, GetAtomCount(), &segs);
    int n = 0;
    for (CmdPSF_Segment& s : segs) n += s.GetResidueCount(this);
    return n;
}

tpsf_summary_ CmdPSF::GetSummary() const
{
    tpsf_summary_ r;
    std::vector<CmdPSF_Segment> segs;
    GetSegments(&segs);
    for (const CmdPSF_Segment& s : segs) r.nres += (int)s.m_residues.size();
    r.nseg = (int)segs.size();
    r.natom = (long)m_atoms.size();
    r.nbond = (long)m_bonds.size();
    r.nangl = (long)m_angls.size();
    r.ndihe = (long)m_dihes.size();
    r.nimpr = (long)m_imprs.size();
    r.ncmap = (long)m_cmaps.size();
    r.nimgroup = (int)m_imggroups.size();
    r.charge = GetTotalCharge();
    r.mass = GetTotalMass();
    // Sums the mass of placed atoms only, since r.mass also counts atoms without coordinates and
    // would pull the centre towards the origin.
    double mt = 0.0;
    for (const CmdPSF_Atom& a : m_atoms) {
        if (!a.IsCrdInitiated()) continue;
        const double p[3] = {a.m_crd.x, a.m_crd.y, a.m_crd.z};
        for (int d = 0; d < 3; ++d) {
            r.center[d] += a.m_mass * p[d];
            // The first placed atom sets both limits on all three axes, which works because
            // nplaced is raised only after the axis loop.
            if (r.nplaced == 0 || p[d] < r.lo[d]) r.lo[d] = p[d];
            if (r.nplaced == 0 || p[d] > r.hi[d]) r.hi[d] = p[d];
        }
        mt += a.m_mass;
        r.nplaced++;
    }
    // Guards the division when no atom is placed or the placed ones have no mass. Otherwise masses
    // 12 at x = 0 and 16 at x = 2 give 32 / 28, about 1.143.
    if (mt > 1e-10)
        for (double& c : r.center) c /= mt;
    else
        for (double& c : r.center) c = 0.0;
    return r;
}

// The summary is computed and returned in every case; a null fp or a process with output disabled
// skips just the printing.
tpsf_summary_ CmdPSF::printpsfsummary(FILE* fp) const
{
    const tpsf_summary_ r = GetSummary();
    if (CmpiUtility::IsOutputEnable() && fp) {
        std::fprintf(fp, "PSF Summary:\n");
        std::fprintf(fp, "\t# of segments: %d\n", r.nseg);
        std::fprintf(fp, "\t# of residues: %d\n", r.nres);
        std::fprintf(fp, "\t# of atoms: %u\n", (unsigned)r.natom);
        std::fprintf(fp, "\t# of bonds: %u\n", (unsigned)r.nbond);
        std::fprintf(fp, "\t# of angles: %u\n", (unsigned)r.nangl);
        std::fprintf(fp, "\t# of dihedrals: %u\n", (unsigned)r.ndihe);
        std::fprintf(fp, "\t# of improper dihedrals: %u\n", (unsigned)r.nimpr);
        std::fprintf(fp, "\t# of cmaps: %u\n", (unsigned)r.ncmap);
        std::fprintf(fp, "\t# of img groups: %u\n", (unsigned)r.nimgroup);
        std::fprintf(fp, "\tnet charge: %.4f\n", r.charge);
        std::fprintf(fp, "\ttotal mass: %.4f\n", r.mass);
        // With no placed atom the centre and limits hold no measurement, so the report ends before
        // them.
        if (r.natom > 0 && r.nplaced == 0) {
            std::fprintf(fp, "\tno atom has coordinates yet\n");
            std::fflush(fp);
            return r;
        }
        if (r.nplaced < r.natom)
            std::fprintf(fp, "\t%ld of %ld atoms have coordinates; centre and extents are theirs\n", r.nplaced,
                         r.natom);
        std::fprintf(fp, "\tmass center: (%.4f,%.4f,%.4f)\n", r.center[0], r.center[1], r.center[2]);
        std::fprintf(fp, "\tX extension: %g, from %g to %g\n", r.hi[0] - r.lo[0], r.lo[0], r.hi[0]);
        std::fprintf(fp, "\tY extension: %g, from %g to %g\n", r.hi[1] - r.lo[1], r.lo[1], r.hi[1]);
        std::fprintf(fp, "\tZ extension: %g, from %g to %g\n", r.hi[2] - r.lo[2], r.lo[2], r.hi[2]);
        std::fflush(fp);
    }
    return r;
}

// ================================================== views of an atom group

int CmdPSF_AtomGroup::BuildSegments(const CmdPSF* psf, std::vector<CmdPSF_Segment>* segs) const
{
    // Replaces the list's content, whereas CmdPSF::GetSegments appends. An empty group passes a
    // count of 0, so it yields no segments and is not taken for the whole system.
    segs->clear();
    splitSegments(psf, GetDataBuffer(), GetAtomCount(), segs);
    for (CmdPSF_Segment& s : *segs) s.BuildResidues(psf);
    return (int)segs->size();
}

void CmdPSF_AtomGroup::BuildResidues(const CmdPSF* psf, std::vector<CmdPSF_Residue>* res) const
{
    std::vector<CmdPSF_Segment> segs;
    BuildSegments(psf, &segs);
    // Appends to the caller's list, segment by segment, and does not clear it.
    for (const CmdPSF_Segment& s : segs) res->insert(res->end(), s.m_residues.begin(), s.m_residues.end());
}

void CmdPSF_AtomGroup::ResortResSeq(CmdPSF* psf, int first) const
{
    // Must come before the loop below, which overwrites the very IDs recorded here.
    const std::vector<tresidue_id_> before = psf->GetResidueIds();
    std::vector<CmdPSF_Segment> segs;
    BuildSegments(psf, &segs);
    for (const CmdPSF_Segment& s : segs) {
        // Numbering restarts in each segment: with first = 1, residues 10, 10A and 12 become 1, 2
        // and 3. Only atoms of the group are changed.
        int resid = first;
        for (const CmdPSF_Residue& r : s.m_residues) {
            // numbered anew, the residues need no insertion codes
            for (int k = 0; k < r.m_atoms.size(); ++k) {
                CmdPSF_Atom& a = psf->m_atoms[(size_t)r.m_atoms[(unsigned)k]];
                a.m_resid = resid;
                a.m_icode = 0;
            }
            ++resid;
        }
    }
    psf->NamesChanged();
    psf->FollowSpareAtoms(before);
}

int CmdPSF::GetUnunsedIRes(const CmdPSF_TypeName& segname) const
{
    const int last = GetSegmentIresLast(segname);  // very negative when the segment is absent
    // Never below 1: a last number of 57 gives 58, while -5 or an absent segment gives 1.
    return last + 1 > 1 ? last + 1 : 1;
}

CmdPSF_TypeName CmdPSF::GetUnusedSegname(const CmdString& base) const
{
    std::vector<CmdPSF_Segment> segs;
    GetSegments(&segs);
    auto used = [&](const CmdPSF_TypeName& n) {
        for (const CmdPSF_Segment& s : segs)
            if (s.m_segname == n) return true;
        return false;
    };
    CmdPSF_TypeName cand(base);
    // a counter of three digits after at most five characters keeps every
    // candidate within the eight characters of a name, so they all differ
    for (int counter = 0; used(cand); ++counter) {
        // After the counters 000 to 999 are all taken the result is a default-constructed name,
        // which callers must treat as failure.
        if (counter > 999) return CmdPSF_TypeName();
        CmdString s;
        // Built from base each time, not from the last candidate, so counters do not pile up:
        // WATERS gives WATER000, then WATER001.
        s.format("%.5s%03d", CmdPSF_TypeName(base).c_str(), counter);
        cand = s;
    }
    return cand;
}
