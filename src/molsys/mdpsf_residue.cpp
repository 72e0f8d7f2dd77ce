// CmdPSF_Residue, CmdPSF_Segment: residue and segment views (see the header).
#include "molsys/mdpsf_residue.h"

#include "molsys/mdpsf.h"

namespace {

// Residue names of the kind tests, matched as whole names (case ignored).
const char* const AMINOACIDS[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                  "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE",
                                  "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
// Unlike the amino acids, which have a fallback on backbone atoms in isAnimoAcid, nucleic acids
// are told by this table alone, so a residue under a name not listed here never counts as one.
const char* const NUCLEICACIDS[] = {"ADE", "CYT", "GUA", "INO", "THY", "URA"};

// N is deduced from the table passed in, so a name can be added to either table without a count to
// keep in step.
template <size_t N> bool inTable(const CmdPSF_TypeName& name, const char* const (&table)[N])
{
    for (const char* t : table)
        if (name == t) return true;
    return false;
}

// the fields a coordinate assignment carries from one atom to another
// An atom that the source holds without coordinates (a file's 9999.999
// placeholder) leaves its match without coordinates too.
void copyPlacement(const CmdPSF_Atom& from, CmdPSF_Atom* to)
{
    if (from.IsCrdInitiated()) {
        to->m_crd.x = from.m_crd.x;
        to->m_crd.y = from.m_crd.y;
        to->m_crd.z = from.m_crd.z;
    } else {
        to->ResetCoordinates();
    }
    // B-factor and weight are carried over even when the source atom has no coordinates.
    to->m_bfactor = from.m_bfactor;
    to->m_weight = from.m_weight;
}

}  // namespace

// ================================================================= residue

CmdPSF_Residue::CmdPSF_Residue() : m_resid(0), m_icode(0) {}

CmdPSF_Residue::~CmdPSF_Residue() {}

// Init does not empty m_atoms: on a residue that already holds atoms it would change the labels
// and keep the old indices. Settle therefore calls it only on an empty residue, and BuildResidues
// only on a new one.
void CmdPSF_Residue::Init(const CmdPSF_Atom* atom, int index)
{
    m_segname = atom->m_segname;
    m_resname = atom->m_resname;
    m_resid = atom->m_resid;
    m_icode = atom->m_icode;
    m_atoms.Add(index);
}

bool CmdPSF_Residue::Settle(const CmdPSF_Atom* atom, int index)
{
    if (isEmpty()) {
        Init(atom, index);
        return true;
    }
    // Insertion codes are compared along with numbers, so atoms of 14 and 14A end up in separate
    // residues.
    if (atom->m_resid != m_resid || atom->m_icode != m_icode || !(atom->m_segname == m_segname)) return false;
    m_atoms.Add(index);
    return true;
}

// After 14 both 15 and 14A follow, but 16 does not. The codes are only tested for being different,
// so 14 also "follows" 14A; the order in the residue list has to settle which comes first.
bool CmdPSF_Residue::Follows(const CmdPSF_Residue& before) const
{
    return m_resid == before.m_resid + 1 || (m_resid == before.m_resid && m_icode != before.m_icode);
}

CmdString CmdPSF_Residue::GetResidText() const { return CmdPSF_Atom::ResidText(m_resid, m_icode); }

std::vector<CmdPSF_Atom> CmdPSF_Residue::GetAtoms(const CmdPSF* psf) const
{
    return m_atoms.GetAtoms(psf);
}

// Of several atoms with the same name only the first is found. The result is a position in the
// list passed in, not an index into a system's atoms.
int CmdPSF_Residue::GetAtomIn(const std::vector<CmdPSF_Atom>& atoms, const CmdPSF_TypeName& name)
{
    for (size_t k = 0; k < atoms.size(); ++k)
        if (atoms[k].m_name == name) return (int)k;
    return -1;
}

bool CmdPSF_Residue::isAnimoAcid(const CmdPSF* psf) const
{
    // The table is asked first, which spares the four atom lookups for the standard residues.
    if (inTable(m_resname, AMINOACIDS)) return true;
    // a residue with a peptide backbone (HSD, a modified residue) counts too
    return psf->GetAtomIn(*this, "C") >= 0 && psf->GetAtomIn(*this, "N") >= 0 &&
           psf->GetAtomIn(*this, "O") >= 0 && psf->GetAtomIn(*this, "CA") >= 0;
}

bool CmdPSF_Residue::isNucleicAcid(const CmdPSF*) const { return inTable(m_resname, NUCLEICACIDS); }

// Atoms of this residue that have no namesake in src keep the placement they had, and source atoms
// without a partner are ignored. Two atoms of one name here both take the first source record of
// that name.
int CmdPSF_Residue::AssignCoordinates(const std::vector<CmdPSF_Atom>& src, CmdPSF* psf) const
{
    int n = 0;
    for (int k = 0; k < m_atoms.size(); ++k) {
        CmdPSF_Atom& a = psf->m_atoms[(size_t)m_atoms[(unsigned)k]];
        const int j = GetAtomIn(src, a.m_name);
        if (j < 0) continue;
        copyPlacement(src[(size_t)j], &a);
        // Counts matched atoms, including those whose match had no coordinates to give.
        ++n;
    }
    return n;
}

int CmdPSF_Residue::AssignCoordinates(const CmdPSF_Residue& src, const CmdPSF* srcpsf,
                                      CmdPSF* psf) const
{
    int n = 0;
    for (int k = 0; k < m_atoms.size(); ++k) {
        CmdPSF_Atom& a = psf->m_atoms[(size_t)m_atoms[(unsigned)k]];
        // Here the lookup gives an index into the atom list of srcpsf, not a position within the
        // residue as in the overload above.
        const int j = srcpsf->GetAtomIn(src, a.m_name);
        if (j < 0) continue;
        copyPlacement(srcpsf->m_atoms[(size_t)j], &a);
        ++n;
    }
    return n;
}

// ================================================================= segment

CmdPSF_Segment::CmdPSF_Segment() {}

CmdPSF_Segment::~CmdPSF_Segment() {}

void CmdPSF_Segment::Init(const CmdPSF_Atom* atom, int index)
{
    m_segname = atom->m_segname;
    m_atoms.Add(index);
}

// Adding an atom leaves m_residues as it was. Once residues have been formed, BuildResidues must
// be called again after further atoms, because GetResidueCount and countKinds form the list only
// when it is empty.
bool CmdPSF_Segment::Settle(const CmdPSF_Atom* atom, int index)
{
    if (m_atoms.size() == 0) {
        Init(atom, index);
        return true;
    }
    if (!(atom->m_segname == m_segname)) return false;
    m_atoms.Add(index);
    return true;
}

int CmdPSF_Segment::BuildResidues(const CmdPSF* psf)
{
    m_residues.clear();
    for (int k = 0; k < m_atoms.size(); ++k) {
        const int ia = m_atoms[(unsigned)k];
        const CmdPSF_Atom* atom = &psf->m_atoms[(size_t)ia];
        // Atoms in residue order touch only the last residue; a residue
        // met again later joins its residue wherever that stands.
        bool taken = false;
        // Scans backwards past residues whose number is not below the atom's. With residues 3, 5,
        // 8 an atom of 5 is refused by 8 and taken by 5; an atom of 6 stops at 5 with r = 2, the
        // place between 5 and 8.
        size_t r = m_residues.size();
        for (; r > 0 && m_residues[r - 1].m_resid >= atom->m_resid; --r) {
            if (m_residues[r - 1].Settle(atom, ia)) {
                taken = true;
                break;
            }
        }
        if (taken) continue;
        // r is now the count of residues numbered below the atom's number; a
        // new residue goes after those of its own number (other insertion
        // codes), which keeps them in the order of their first atoms
        while (r < m_residues.size() && m_residues[r].m_resid == atom->m_resid) ++r;
        CmdPSF_Residue res;
        res.Init(atom, ia);
        // Example: with 14, 14A, 15 in the list, the first atom of 14B scans down to r = 0, steps
        // over 14 and 14A to r = 2, and the new residue goes in before 15.
        m_residues.insert(m_residues.begin() + (long)r, res);
    }
    return GetAtomCount();
}

int CmdPSF_Segment::GetResidueCount(const CmdPSF* psf)
{
    if (m_residues.empty()) BuildResidues(psf);
    return (int)m_residues.size();
}

// The start position is only a hint that shortens the search: the result is the same for any start
// as long as number, code and name occur once. A start past the end skips the first loop, and the
// second then covers the whole list.
int CmdPSF_Segment::GetResidue(int resid, const CmdPSF_TypeName& resname, int start, char icode) const
{
    const int n = (int)m_residues.size();
    if (start < 0) start = 0;
    const auto is = [&](int k) {
        const CmdPSF_Residue& r = m_residues[(size_t)k];
        return r.m_resid == resid && r.m_icode == icode && r.m_resname == resname;
    };
    for (int k = start; k < n; ++k)
        if (is(k)) return k;
    for (int k = 0; k < start && k < n; ++k)
        if (is(k)) return k;
    return -1;
}

// A residue standing before k is not enough: across a gap in the numbers, such as 14 then 16, the
// result is null. The pointer goes into m_residues and is invalid once the list is formed again.
const CmdPSF_Residue* CmdPSF_Segment::GetChainPrev(int k) const
{
    if (k < 1 || k >= (int)m_residues.size()) return nullptr;
    const CmdPSF_Residue& r = m_residues[(size_t)k];
    return r.Follows(m_residues[(size_t)k - 1]) ? &m_residues[(size_t)k - 1] : nullptr;
}

const CmdPSF_Residue* CmdPSF_Segment::GetChainNext(int k) const
{
    if (k < 0 || k + 1 >= (int)m_residues.size()) return nullptr;
    const CmdPSF_Residue& n = m_residues[(size_t)k + 1];
    return n.Follows(m_residues[(size_t)k]) ? &m_residues[(size_t)k + 1] : nullptr;
}

// The list ascends, so its ends hold the lowest and highest numbers. Neither this nor
// GetLastResidueSeq forms the residues; BuildResidues must have run.
int CmdPSF_Segment::GetFirstResideSeq() const
{
    return m_residues.empty() ? -1 : m_residues.front().m_resid;
}

int CmdPSF_Segment::GetLastResidueSeq() const
{
    return m_residues.empty() ? -1 : m_residues.back().m_resid;
}

// Works in three steps: match residues by their own number, match the rest modulo residWrap, then
// copy atoms. Both segments must have their residues formed already, since neither list is built
// here.
int CmdPSF_Segment::AssignCoordinates(const CmdPSF* srcpsf, const CmdPSF_Segment& src, CmdPSF* psf, int residWrap,
                                      int* nwrapped) const
{
    const size_t nres = m_residues.size();
    std::vector<int> match(nres, -1);  // the source residue of each residue
    std::vector<char> taken(src.m_residues.size(), 0);
    int hint = 0;
    for (size_t r = 0; r < nres; ++r) {
        const CmdPSF_Residue& res = m_residues[r];
        const int k = src.GetResidue(res.m_resid, res.m_resname, hint, res.m_icode);
        if (k < 0) continue;
        match[r] = k;
        taken[(size_t)k] = 1;
        // Segments in the same order find each next match at once. The hint may equal the source's
        // residue count, which GetResidue accepts.
        hint = k + 1;
    }
    if (residWrap > 0) {
        const int nsrc = (int)src.m_residues.size();
        // With residWrap 10000, residue 10005 matches a source residue 5, as both leave 5. The
        // test for negative numbers is needed because -10000 % 10000 is 0 and would otherwise
        // match 20000.
        const auto wrapsTo = [&](const CmdPSF_Residue& res, int k) {
            const CmdPSF_Residue& s = src.m_residues[(size_t)k];
            return !taken[(size_t)k] && s.m_resid >= 0 && s.m_resid % residWrap == res.m_resid % residWrap &&
                   s.m_icode == res.m_icode && s.m_resname == res.m_resname;
        };
        hint = 0;
        for (size_t r = 0; r < nres; ++r) {
            const CmdPSF_Residue& res = m_residues[r];
            // Residues matched by number move the hint too, so a wrapped residue is sought first
            // right behind its neighbour's source.
            if (match[r] >= 0) {
                hint = match[r] + 1;
                continue;
            }
            // A number below residWrap loses nothing to the wrap, and the first pass has already
            // looked for it.
            if (res.m_resid < residWrap) continue;
            int k = -1;
            // Goes once round the source from hint: with 4 residues and hint 3 it tries 3, 0, 1,
            // 2. An empty source never enters the loop, so there is no modulo by zero.
            for (int j = 0; j < nsrc && k < 0; ++j)
                if (wrapsTo(res, (hint + j) % nsrc)) k = (hint + j) % nsrc;
            if (k < 0) continue;
            match[r] = k;
            taken[(size_t)k] = 1;
            hint = k + 1;
            if (nwrapped) ++*nwrapped;
        }
    }
    int n = 0;
    // Copying waits until the matching is complete. The sum counts atoms, not residues.
    for (size_t r = 0; r < nres; ++r)
        if (match[r] >= 0) n += m_residues[r].AssignCoordinates(src.m_residues[(size_t)match[r]], srcpsf, psf);
    return n;
}

int CmdPSF_Segment::AssignCoordinates(const CmdPSF* srcpsf, const std::vector<CmdPSF_Segment>& src, CmdPSF* psf,
                                      int residWrap, int* nwrapped) const
{
    // Searched from the back so that the last of several segments with one name is used.
    for (size_t k = src.size(); k > 0; --k)
        if (src[k - 1].m_segname == m_segname) return AssignCoordinates(srcpsf, src[k - 1], psf, residWrap, nwrapped);
    return 0;
}

void CmdPSF_Segment::countKinds(const CmdPSF* psf, int* namino, int* nnucleic, bool* hasThy,
                                bool* hasUra)
{
    if (m_residues.empty()) BuildResidues(psf);
    *namino = *nnucleic = 0;
    *hasThy = *hasUra = false;
    // The two kinds are counted independently: a residue with a nucleic-acid name that also has
    // atoms C, N, O and CA raises both counts.
    for (const CmdPSF_Residue& r : m_residues) {
        if (r.isAnimoAcid(psf)) ++*namino;
        if (r.isNucleicAcid(psf)) ++*nnucleic;
        if (r.m_resname == "THY") *hasThy = true;
        if (r.m_resname == "URA") *hasUra = true;
    }
}

bool CmdPSF_Segment::isProtein(const CmdPSF* psf)
{
    int na, nn;
    bool thy, ura;
    countKinds(psf, &na, &nn, &thy, &ura);
    // More than half is required: 6 of 10 residues make a protein, 5 of 10 do not.
    return !m_residues.empty() && na > 0.5 * (double)m_residues.size();
}

bool CmdPSF_Segment::isDNA(const CmdPSF* psf)
{
    int na, nn;
    bool thy, ura;
    countKinds(psf, &na, &nn, &thy, &ura);
    // A nucleic majority alone is not enough; without a single THY the segment is not taken as
    // DNA.
    return !m_residues.empty() && nn > 0.5 * (double)m_residues.size() && thy;
}

bool CmdPSF_Segment::isRNA(const CmdPSF* psf)
{
    int na, nn;
    bool thy, ura;
    countKinds(psf, &na, &nn, &thy, &ura);
    return !m_residues.empty() && nn > 0.5 * (double)m_residues.size() && ura;
}

// The order decides mixed cases: a mostly nucleic segment with both THY and URA passes isDNA and
// isRNA, and is reported as DNA.
int CmdPSF_Segment::GetSegmentType(const CmdPSF* psf)
{
    if (isProtein(psf)) return SEGPROTEIN;
    if (isDNA(psf)) return SEGDNA;
    if (isRNA(psf)) return SEGRNA;
    return SEGUNKNOWN;
}

CmdString CmdPSF_Segment::GetSegmentTypeStr(const CmdPSF* psf)
{
    switch (GetSegmentType(psf)) {
    case SEGPROTEIN: return CmdString("Protein");
    case SEGDNA: return CmdString("DNA");
    case SEGRNA: return CmdString("RNA");
    default: return CmdString("Unknown");
    }
}
