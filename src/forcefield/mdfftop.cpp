// Residue and patch templates: small operations, the lookups by name and the
// consistency check that follows every topology read.
#include "forcefield/mdfftop.h"

#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"

// Answers questions about one residue or patch template and checks a loaded set of them. A
// template without a stated total charge carries the FFTOP_NOCHARGE marker, which the constructor
// and Clear set and IsChargeInitiated recognises, so Check passes such a template unexamined. The
// set-wide check compares atom type names, looks up the types that templates use, runs Check on
// the residues and names the offenders through Where. The angle and dihedral helpers work on atom
// indices, the dihedral one taking the ordered angles the other gives.
CmdFFTopRes::CmdFFTopRes()
    : m_bpatch(false), m_charge(FFTOP_NOCHARGE), m_bautoangl(true), m_bautodihe(true)
{
}

CmdFFTopRes::~CmdFFTopRes() {}

int CmdFFTopRes::GetAtom(const CmdPSF_TypeName& name) const
{
    for (size_t k = 0; k < m_atoms.size(); k++)
        if (m_atoms[k].m_name == name) return (int)k;
    return -1;
}

int CmdFFTopRes::ResiduesNamed(CmdPSF_TypeName* example) const
{
    // a digit leads a name of a patch of several residues only when the
    // names of residues 1 and 2 are there too: elsewhere it is the name's own
    int most = 1;
    bool first = false, second = false;
    CmdPSF_TypeName highest;
    // Takes a name into account only when a digit 1 to 9 is followed by at least one more
    // character. An empty name drops out at the first test, before its second character is read.
    // Because only a larger digit replaces the highest so far, the example is the first name met
    // that carries it.
    auto look = [&](const CmdPSF_TypeName& n) {
        const char c = n.c_str()[0];
        if (c < '1' || c > '9' || n.c_str()[1] == 0) return;
        first = first || c == '1';
        second = second || c == '2';
        if (c - '0' > most) {
            most = c - '0';
            highest = n;
        }
    };
    for (const CmdFFTopAtom& a : m_atoms) look(a.m_name);
    for (const std::vector<CmdPSF_TypeName>* list :
         {&m_bonds, &m_angls, &m_dihes, &m_imprs, &m_cmaps, &m_delatoms, &m_delbonds})
        for (const CmdPSF_TypeName& n : *list) look(n);
    // Names 1CA, 2N and 3C give 3, with 3C as the example. Names 1HB and 3HB without a 2-name give
    // 1, and then *example keeps what the caller had in it.
    if (!first || !second) return 1;
    if (example) *example = highest;
    return most;
}

bool CmdFFTopRes::Check() const
{
    if (!IsChargeInitiated()) return true;
    double sum = 0;
    for (size_t k = 0; k < m_atoms.size(); k++) sum += m_atoms[k].m_charge;
    // The tolerance absorbs the rounding of summed decimals: charges that add up to 0.00005 pass
    // for a total of 0, while 0.001 is reported.
    if (std::fabs(m_charge - sum) > 0.0001) {
        CsysUtility::logpfs("**total charge specified is not identical to the summation of partial of atoms: "
                            "residue %s gives %.4f, its atoms sum to %.4f\n",
                            Where().c_str(), m_charge, sum);
        return false;
    }
    return true;
}

// Builds the text that messages use to point at a template. Without line numbers it is the bare
// name, and without a file name the part after "of" is left out. The fixed buffer takes just the
// number; the file name goes straight into the string, so its length does not matter.
std::string CmdFFTopRes::Where() const
{
    std::string s = m_name.c_str();
    if (!m_orglinenos.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " (line %ld", m_orglinenos[0]);
        s += buf;
        if (m_srcfile.isNotEmpty()) {
            s += " of ";
            s += m_srcfile.c_str();
        }
        s += ")";
    }
    return s;
}

bool CmdFFTopRes::IsChargeInitiated() const
{
    // The marker is compared with a tolerance, so a total within 0.0001 of 9999.999 counts as not
    // given.
    return std::fabs(m_charge - FFTOP_NOCHARGE) > 0.0001;
}

// Tries the four ways in which two index pairs can share an atom. The ends are put in ascending
// order, so the two bonds give the same triple whichever comes first: bonds 5-4 and 4-2 give 2, 4,
// 5. The bonds must differ, since one bond passed twice would give an angle with equal ends. On
// false, out is untouched.
bool CmdFFTopRes::isAngle(const int* p, const int* q, int* out) const
{
    int c, e1, e2;
    if (p[0] == q[0]) { c = p[0]; e1 = p[1]; e2 = q[1]; }
    else if (p[0] == q[1]) { c = p[0]; e1 = p[1]; e2 = q[0]; }
    else if (p[1] == q[0]) { c = p[1]; e1 = p[0]; e2 = q[1]; }
    else if (p[1] == q[1]) { c = p[1]; e1 = p[0]; e2 = q[0]; }
    else return false;
    out[0] = e1 < e2 ? e1 : e2;
    out[1] = c;
    out[2] = e1 < e2 ? e2 : e1;
    return true;
}

// Two angles form a dihedral when the centre of one is an end of the other and the reverse. As the
// ends are ordered by index, the shared bond can lie on either side of either angle, hence four
// cases. Angles 1-2-5 and 2-1-3 reach the last case and give 3, 1, 2, 5. The atoms of a stay
// together in a's order, so swapping the arguments may give the same dihedral read backwards.
bool CmdFFTopRes::isDihedral(const int* a, const int* b, int* out) const
{
    if (a[1] == b[0] && a[2] == b[1]) {
        // Equal outer atoms mean a ring of three: angles 0-1-2 and 0-2-1 close on atom 0 and make
        // no dihedral. The other cases test their own outer atoms likewise.
        if (a[0] == b[2]) return false;
        out[0] = a[0]; out[1] = a[1]; out[2] = a[2]; out[3] = b[2];
        return true;
    }
    if (a[1] == b[2] && a[2] == b[1]) {
        if (a[0] == b[0]) return false;
        out[0] = a[0]; out[1] = a[1]; out[2] = a[2]; out[3] = b[0];
        return true;
    }
    if (a[0] == b[1] && a[1] == b[2]) {
        if (b[0] == a[2]) return false;
        out[0] = b[0]; out[1] = a[0]; out[2] = a[1]; out[3] = a[2];
        return true;
    }
    if (a[0] == b[1] && a[1] == b[0]) {
        if (b[2] == a[2]) return false;
        out[0] = b[2]; out[1] = a[0]; out[2] = a[1]; out[3] = a[2];
        return true;
    }
    return false;
}

void CmdFFTopRes::Clear()
{
    m_charge = FFTOP_NOCHARGE;
    m_bpatch = false;
    m_patchfirst.clear();
    m_patchlast.clear();
    m_atoms.clear();
    m_groups.clear();
    m_bonds.clear();
    m_bonds_doub.clear();
    m_bonds_trip.clear();
    m_bonds_arom.clear();
    m_angls.clear();
    m_dihes.clear();
    m_imprs.clear();
    m_cmaps.clear();
    m_donors.clear();
    m_acceptors.clear();
    m_ics.clear();
    m_delatoms.clear();
    m_delbonds.clear();
    m_orglines.clear();
    m_orglinenos.clear();
    m_srcfile.clear();
    m_ibonds.clear();
    m_iimprs.clear();
    m_bonds_prev.clear();
    m_bonds_next.clear();
    m_imprs_prev.clear();
    m_imprs_next.clear();
}

void CmdFFTopRes::PrintSummary(FILE* fp) const
{
    if (!fp) return;
    fprintf(fp, "name: %s %s\n", m_name.c_str(), m_bpatch ? "patch" : " ");
    fprintf(fp, "  first %s  last %s\n", m_patchfirst.c_str(), m_patchlast.c_str());
    // The lists are flat, so a count is the number of names divided by the names per term, here
    // two per bond.
    const int nbonds = (int)m_bonds.size() / 2;
    const int ndoub = (int)m_bonds_doub.size() / 2;
    const int ntrip = (int)m_bonds_trip.size() / 2;
    const int narom = (int)m_bonds_arom.size() / 2;
    fprintf(fp, "  number of atoms: %d\n", (int)m_atoms.size());
    fprintf(fp, "  number of groups: %d\n", (int)m_groups.size());
    fprintf(fp, "  number of bonds: %d\n", nbonds);
    // m_bonds holds the double, triple and aromatic bonds too, so the single ones are what is
    // left: 20 names in m_bonds and 4 in m_bonds_doub make 10 bonds, 2 double and 8 single.
    if (ndoub + ntrip + narom > 0)
        fprintf(fp, "   single: %d  double: %d triple: %d aromatic: %d\n", nbonds - ndoub - ntrip - narom,
                ndoub, ntrip, narom);
    if (!m_angls.empty()) fprintf(fp, "  number of angles: %d\n", (int)m_angls.size() / 3);
    if (!m_dihes.empty()) fprintf(fp, "  number of dihedrals: %d\n", (int)m_dihes.size() / 4);
    if (!m_imprs.empty()) fprintf(fp, "  number of improper dihedrals: %d\n", (int)m_imprs.size() / 4);
    if (!m_cmaps.empty()) fprintf(fp, "  number of cross map terms: %d\n", (int)m_cmaps.size() / 8);
    if (!m_donors.empty()) fprintf(fp, "  number of hydrogen donors: %d\n", (int)m_donors.size() / 2);
    if (!m_acceptors.empty()) fprintf(fp, "  number of hydrogen acceptor: %d\n", (int)m_acceptors.size() / 2);
    if (!m_ics.empty()) fprintf(fp, "  number of internal coordinate information: %d\n", (int)m_ics.size());
    if (!m_delatoms.empty()) fprintf(fp, "  number of atoms marked as removed: %d\n", (int)m_delatoms.size());
    if (!m_delbonds.empty()) fprintf(fp, "  number of bonds marked as removed: %d\n", (int)m_delbonds.size() / 2);
}

void CmdFFTopRes::PrintOrg(FILE* fp) const
{
    if (!fp) return;
    for (size_t k = 0; k < m_orglines.size(); k++) fprintf(fp, "%s\n", m_orglines[k].c_str());
}

// ============================================================ force field

CmdFFTopRes* CdaZuro::GetResidue(const CmdPSF_TypeName& name)
{
    // The result points at the element inside m_residues, so it holds only while that element
    // stays where it is. With duplicate names the earlier template is found, and a miss is not
    // logged.
    for (size_t k = 0; k < m_residues.size(); k++)
        if (m_residues[k].m_name == name) return &m_residues[k];
    return nullptr;
}

CmdFFTopRes* CdaZuro::GetPResidue(const CmdPSF_TypeName& name)
{
    for (size_t k = 0; k < m_presidues.size(); k++)
        if (m_presidues[k].m_name == name) return &m_presidues[k];
    return nullptr;
}

bool CdaZuro::CheckAndBuild_top() const
{
    long nerr = 0;
    long nunknown = 0;  // template atoms whose atom type is not loaded
    // Compares pairs, so a name present three times is reported and counted three times.
    for (size_t a = 0; a < m_atomtypes.size(); a++)
        for (size_t b = a + 1; b < m_atomtypes.size(); b++)
            if (m_atomtypes[a].m_name == m_atomtypes[b].m_name) {
                CsysUtility::logpfs("** Duplicated atom type %s\n", m_atomtypes[b].m_name.c_str());
                nerr++;
            }
    // one line per unknown type name, with the first template that uses it
    // and the count of further template atoms
    struct Unknown {
        const CmdFFTopAtom* atom;
        const CmdFFTopRes* res;
        long more;
    };
    std::vector<Unknown> unknown;
    // Gathers unknown types by name. The records point into the templates, which must stay in
    // place until the messages are written. If type X is used by three atoms of one residue and
    // two of the next, the list gets one record with more = 4, while nunknown grows by 5.
    auto note = [&](const CmdFFTopRes& res) {
        for (const CmdFFTopAtom& a : res.m_atoms) {
            if (GetTypeAtom(a.m_type) >= 0) continue;
            nunknown++;
            bool seen = false;
            for (Unknown& u : unknown)
                if (u.atom->m_type == a.m_type) {
                    u.more++;
                    seen = true;
                    break;
                }
            if (!seen) unknown.push_back(Unknown{&a, &res, 0});
        }
    };
    // Residues come before patches, so a type missing in both is reported with a residue.
    for (const CmdFFTopRes& res : m_residues) note(res);
    for (const CmdFFTopRes& res : m_presidues) note(res);
    for (const Unknown& u : unknown) {
        std::string where = u.res->Where();
        if (u.more > 0) where += " and " + std::to_string(u.more) + " more template atoms";
        CsysUtility::logpfs("** unknown atom type %s in %s %s\n", u.atom->m_type.c_str(),
                            u.res->m_bpatch ? "patching residue" : "residue", where.c_str());
    }
    // Charge sums are tested for residues only; a patch's total is not compared here.
    for (size_t r = 0; r < m_residues.size(); r++)
        if (!m_residues[r].Check()) nerr++;
    // A template whose atom types belong to a force field that is not loaded
    // (stream files carry residues for several force fields) stays usable
    // for nothing but does no harm; only without any atom type is it an error.
    if (nunknown > 0) {
        if (m_atomtypes.empty())
            nerr += nunknown;
        else
            CsysUtility::logpfs("* %ld template atoms have atom types that are not loaded\n", nunknown);
    }
    if (nerr > 0) {
        CsysUtility::logpfs("Total %ld error found on checking topologies\n", nerr);
        return false;
    }
    return true;
}
