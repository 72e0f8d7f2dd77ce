// Declaring restraints and reaction coordinates: the kind words, the shared
// group and log helpers, and the kinds on group centres (distances, angles,
// dihedrals), the RMSD kinds and the radius of gyration.  The range, block,
// wall, position, line and plane restraints are in
// mdreactcoord_declare_bounds.cpp.
#include "molsys/mdreactcoord_declare.h"

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord_declare_util.h"

namespace {

// One row of a keyword table: up to four spellings and the kind they stand for. The spellings end
// at a null pointer, which the loops over a row rely on to stop, so a row with more spellings
// needs a larger array and a larger bound in both loops.
struct tkindword_ {
    const char* words[5];
    int kind;
};

// restrain: tested in this order; kind 0 is the removal
const tkindword_ RESTRAIN_WORDS[] = {
    {{"clear", "reset", "release", nullptr}, 0},
    {{"dist", "distance", nullptr}, CmdReactCoord::RC_DIST},
    {{"dist2line", nullptr}, CmdReactCoord::RC_DIST2LINE},
    {{"dist2plane", nullptr}, CmdReactCoord::RC_DIST2PLANE},
    {{"zdistance", "distz", "zdist", "zcom", nullptr}, CmdReactCoord::RC_ZCOM},
    {{"ydistance", "disty", "ydist", "ycom", nullptr}, CmdReactCoord::RC_YCOM},
    {{"xdistance", "distx", "xdist", "xcom", nullptr}, CmdReactCoord::RC_XCOM},
    {{"angle", "angl", nullptr}, CmdReactCoord::RC_ANGLE},
    {{"dihedral", "dihe", nullptr}, CmdReactCoord::RC_DIHE},
    {{"rmsd", nullptr}, CmdReactCoord::RC_RMSD},
    {{"drmsd", "deltrmsd", "rmdsdif", nullptr}, CmdReactCoord::RC_DRMSD},
    {{"zrange", "rangez", nullptr}, CmdReactCoord::RC_ZRANGE},
    {{"zblock", "blockz", nullptr}, CmdReactCoord::RC_ZBLOCK},
    {{"zWall", nullptr}, CmdReactCoord::RC_ZWALL},
    {{"srange", "rrange", nullptr}, CmdReactCoord::RC_RRANGE},
    {{"sblock", "rblock", nullptr}, CmdReactCoord::RC_RBLOCK},
    {{"swall", "rwall", nullptr}, CmdReactCoord::RC_RWALL},
    {{"position", "pos", nullptr}, CmdReactCoord::RC_POS},
};

// This table has no removal row, so every kind in it is above 0 and ReactCoord only has to test
// for a negative result. Radius of gyration can be declared only here; the range, block, wall,
// position, line and plane kinds only as restraints.
const tkindword_ REACTCOORD_WORDS[] = {
    {{"dist", "distance", nullptr}, CmdReactCoord::RC_DIST},
    {{"zdistance", "distz", "zdist", "zcom", nullptr}, CmdReactCoord::RC_ZCOM},
    {{"ydistance", "disty", "ydist", "ycom", nullptr}, CmdReactCoord::RC_YCOM},
    {{"xdistance", "distx", "xdist", "xcom", nullptr}, CmdReactCoord::RC_XCOM},
    {{"angle", "angl", nullptr}, CmdReactCoord::RC_ANGLE},
    {{"dihedral", "dihe", nullptr}, CmdReactCoord::RC_DIHE},
    {{"rmsd", nullptr}, CmdReactCoord::RC_RMSD},
    {{"drmsd", "deltrmsd", "rmdsdif", nullptr}, CmdReactCoord::RC_DRMSD},
    {{"radiusofgyration", "rgy", nullptr}, CmdReactCoord::RC_RGY},
};

// The table is taken by reference so that its row count N is deduced, and a table that grows needs
// no separate length. Rows are tried from the top and the first spelling that matches decides.
template <size_t N>
int kindOfWord(const tkindword_ (&table)[N], const CmdString& word)
{
    for (const tkindword_& row : table)
        for (int k = 0; k < 5 && row.words[k]; ++k)
            if (word.isSameNoCase(row.words[k])) return row.kind;
    // No match is -1 and not 0, because 0 is the kind of the removal words in RESTRAIN_WORDS.
    return -1;
}

// "dist, distance, ..." for the message of a word that names no kind
template <size_t N>
CmdString kindWords(const tkindword_ (&table)[N])
{
    CmdString all;
    for (const tkindword_& row : table)
        for (int k = 0; k < 5 && row.words[k]; ++k) {
            // The separator goes in before every word but the first, so the list has no comma at
            // either end.
            if (all.isNotEmpty()) all += ", ";
            all += row.words[k];
        }
    return all;
}

// What the log says of a kind on group centres, for either command.
struct tcentrekind_ {
    int kind;
    // At most 4: the group names, the group log lines and the selections of a declaration are
    // indexed up to this count.
    int ngroups;
    const char* noun;      // in the invalid-definition messages
    const char* title;     // "<title> restraint declared:" / "... reaction coordinate declared:"
    // Used as a format string, so it must hold exactly one conversion for a double.
    const char* current;   // current-value line
    // The value is in radians inside the coordinate, while the log shows degrees and a given
    // reference is read in degrees.
    bool degrees;
};

// Every kind that Restrain sends to restrainCentres needs a row here, since that method uses the
// row without testing for null. ReactCoord also takes the number of groups and the log text from
// it.
const tcentrekind_ CENTRE_KINDS[] = {
    {CmdReactCoord::RC_DIST, 2, "distance", "Distance", "   current distance is: %g \n", false},
    {CmdReactCoord::RC_ZCOM, 2, "distance", "Zcom", "   current Zdistance is: %g \n", false},
    {CmdReactCoord::RC_YCOM, 2, "distance", "Ycom", "   current Ydistance is: %g \n", false},
    {CmdReactCoord::RC_XCOM, 2, "distance", "Xcom", "   current Xdistance is: %g \n", false},
    {CmdReactCoord::RC_ANGLE, 3, "angle", "Angle", "   current angle is: %g \n", true},
    {CmdReactCoord::RC_DIHE, 4, "dihedral", "Dihedral", "   current angle is: %g \n", true},
};

// Null for a kind without a row (the RMSD kinds and the radius of gyration); ReactCoord picks its
// log branch by that.
const tcentrekind_* centreKind(int kind)
{
    for (const tcentrekind_& c : CENTRE_KINDS)
        if (c.kind == kind) return &c;
    return nullptr;
}

// Format strings for logGroup, each with one conversion for the atom count, indexed by the group's
// position in the coordinate.
const char* const GROUP_LINES[4] = {"   group A has: %d atoms\n", "   group B has: %d atoms\n",
                                    "   group C has: %d atoms\n", "   group D has: %d atoms\n"};

const char* const RMSD_GROUPS[2] = {"fitgroup", "calcgroup"};

// rmsd compares with REF1, drmsd with REF1 and REF2: a set not loaded is
// named with the way to load one
bool referencesLoaded(const CmdPSF* psf, int kind, const char* command)
{
    // The order of the tests matters: once rmsd without REF1 has been turned away here, the next
    // test can only be true for drmsd and may name both sets.
    if (!psf->m_bRef1 && kind == CmdReactCoord::RC_RMSD) {
        CsysUtility::logpfs("** %s rmsd compares with the reference set REF1, and none is loaded: load one first "
                            "(loadcrd ref.crd fmt=chm copy2ref1)\n",
                            command);
        return false;
    }
    if (!psf->m_bRef1) {
        // When REF2 is missing as well, the message also says how to load it, so that the user
        // does not learn of it only at the next attempt.
        CsysUtility::logpfs("** %s drmsd compares with the reference sets REF1 and REF2, and REF1 is not loaded: load "
                            "it first (loadcrd ref1.crd fmt=chm copy2ref1%s)\n",
                            command, psf->m_bRef2 ? "" : "; REF2 with copy2ref2");
        return false;
    }
    if (kind == CmdReactCoord::RC_DRMSD && !psf->m_bRef2) {
        CsysUtility::logpfs("** %s drmsd compares with the reference sets REF1 and REF2, and REF2 is not loaded: "
                            "load it first (loadcrd ref2.crd fmt=chm copy2ref2)\n",
                            command);
        return false;
    }
    return true;
}

}  // namespace

// ================================================================ helpers

namespace rcdeclare {

const char* const GROUP_NAMES[4] = {"group1", "group2", "group3", "group4"};

// Tells a selection that was left out from one that gave no atoms. An expression that does not
// parse gets the second message too, because resolveGroups turns it into an empty group first.
void tellEmptyGroup(const char* what, const char* name, const CmdString& expr)
{
    if (expr.isEmpty())
        CsysUtility::logpfs("** Invalid %s definition: %s is not given (a selection of its atoms)\n", what, name);
    else
        CsysUtility::logpfs("** Invalid %s definition: %s=\"%s\" matches no atoms\n", what, name, expr.c_str());
}

// Appends the groups to rc in the order of exprs, which fixes their roles: group 1 of an angle is
// its vertex, group 0 of an RMSD kind is the one fitted. exprs and names must hold n entries. On
// failure rc keeps the groups appended before the failing one, so callers drop it.
bool resolveGroups(const CmdPSF* psf, const CmdString* exprs, int n, const char* what, const char* const* names,
                   CmdReactCoord* rc)
{
    CmdPSF_AtomGroup work;
    for (int k = 0; k < n; ++k) {
        // a selection that does not parse leaves the group empty
        if (exprs[k].isNotEmpty() && !work.Set(exprs[k], psf)) work.clear();
        if (work.size() == 0) {
            tellEmptyGroup(what, names[k], exprs[k]);
            return false;
        }
        rc->m_groups.push_back(work);
    }
    return true;
}

// line is a format string with one integer conversion. With verbose, every atom gets a line with
// its position in the group, counted from 0, and its topology index.
void logGroup(const CmdPSF* psf, const char* line, const CmdPSF_AtomGroup& g, bool verbose)
{
    CsysUtility::logpf(line, g.GetNumAtoms());
    if (!verbose) return;
    for (int k = 0; k < g.size(); ++k) {
        const int a = g[(unsigned)k];
        CsysUtility::logpf("       #%d atom %7d %s\n", k, a, psf->GetAtomDesc(a, true).c_str());
    }
}

bool isPerResidue(const CmdString& applyto) { return applyto.isOneOfNoCase("residue", "resid"); }

bool isPerAtom(const CmdString& applyto) { return applyto.isSameNoCase("atom"); }

// natoms must not be null. It receives the number of atoms selected, not the number of groups, and
// is 0 when the expression selects nothing. sorted has an effect on the grouping by residue only.
std::vector<CmdPSF_AtomGroup> expandGroups(const CmdPSF* psf, const CmdString& expr, bool perAtom, bool sorted,
                                           int* natoms)
{
    std::vector<int> list;
    psf->doSelect(expr, &list);  // an expression that does not parse selects nothing
    *natoms = (int)list.size();
    return perAtom ? psf->GetGroupsByAtom(list) : psf->GetGroupsByResid(list, sorted);
}

// Takes a snapshot of the system as the flat arrays that CalcValue reads, 3 reals per atom for
// positions and references. Later moves of the atoms do not show in it, but cell points into the
// system itself, so this object must not outlive psf. An unset cell is passed on as it is, since
// the evaluation treats it as no periodicity.
SystemArrays::SystemArrays(const CmdPSF* psf) : cell(&psf->m_box)
{
    const size_t n = (size_t)psf->GetAtomCount();
    x.resize(3 * n);
    ref1.resize(3 * n);
    ref2.resize(3 * n);
    mass.resize(n);
    map.resize(n);
    psf->GetCoordinates(x.data());
    psf->GetCoordinatesRef1(ref1.data());
    psf->GetCoordinatesRef2(ref2.data());
    psf->GetMasses(mass.data());
    // The identity map: the arrays are in topology order, so atom 7 is read at x[21] to x[23].
    for (size_t k = 0; k < n; ++k) map[k] = (int)k;
}

void logForce(double k) { CsysUtility::logpf("   force constant is  : %g \n", k); }

// scale turns the stored unit into the one shown: 1 for lengths, degrees per radian for angles, so
// a stored 1.5708 is logged as 90. m_refval means nothing until m_bRefSet is true, hence the test.
void logReference(const CmdReactCoord& rc, double scale)
{
    if (rc.m_bRefSet)
        CsysUtility::logpf("   reference value is : %g \n", rc.m_refval * scale);
    else
        CsysUtility::logpf("   reference value will be set to the initiatial value\n");
}

}  // namespace rcdeclare

using namespace rcdeclare;

// With refgiven false and init true, a restraint on group centres declared without a reference is
// held at the value it has at the declaration.
tmdrc_declare_::tmdrc_declare_()
    : kindword("unknown"), refval(0.0), upper(0.0), swcutoff(0.0), kforce(0.0), refgiven(false), verbose(true),
      sorted(true), init(true)
{
}

// ================================================================ kinds

int CmdReactCoordDeclare::RestrainKind(const CmdString& word) { return kindOfWord(RESTRAIN_WORDS, word); }

int CmdReactCoordDeclare::ReactCoordKind(const CmdString& word) { return kindOfWord(REACTCOORD_WORDS, word); }

// Adds all the restraints of one declaration or none. The helpers fill the local list, and the
// system is changed only after each entry has passed the range check.
bool CmdReactCoordDeclare::Restrain(CmdPSF* psf, const tmdrc_declare_& o)
{
    const int kind = RestrainKind(o.kindword);
    std::vector<CmdReactCoord> out;
    bool ok = false;
    switch (kind) {
    case CmdReactCoord::RC_DIST: case CmdReactCoord::RC_ZCOM: case CmdReactCoord::RC_YCOM:
    case CmdReactCoord::RC_XCOM: case CmdReactCoord::RC_ANGLE: case CmdReactCoord::RC_DIHE:
        ok = restrainCentres(psf, o, kind, &out);
        break;
    case CmdReactCoord::RC_RMSD: case CmdReactCoord::RC_DRMSD:
        ok = restrainRmsd(psf, o, kind, &out);
        break;
    case CmdReactCoord::RC_ZRANGE: case CmdReactCoord::RC_ZBLOCK: case CmdReactCoord::RC_ZWALL:
    case CmdReactCoord::RC_RRANGE: case CmdReactCoord::RC_RBLOCK: case CmdReactCoord::RC_RWALL:
        ok = restrainBounded(psf, o, kind, &out);
        break;
    case CmdReactCoord::RC_POS:
        ok = restrainPos(psf, o, &out);
        break;
    case CmdReactCoord::RC_DIST2LINE: case CmdReactCoord::RC_DIST2PLANE:
        ok = restrainLine(psf, o, kind, &out);
        break;
    // Reached by an unknown word (-1) and also by the removal words (0): this method only adds
    // restraints and removes none.
    default:
        CsysUtility::logpfs("** Unknown restrain type %s: restrain takes %s\n", o.kindword.c_str(),
                            kindWords(RESTRAIN_WORDS).c_str());
        return false;
    }
    if (!ok) return false;
    // a value the coordinate cannot take under the minimum image in the
    // system's cell is refused before anything is added (a run checks again
    // in the cell it has then)
    const CmdCrystalUnit* cell = psf->m_box.IsValid() ? &psf->m_box : nullptr;
    // A loop of its own before the one that adds: with a single loop, a refusal at the third entry
    // would leave the first two in the system.
    for (const CmdReactCoord& rc : out)
        if (!rc.RestraintPointsInRange(cell)) return false;
    for (CmdReactCoord& rc : out) psf->m_restraints.push_back(std::move(rc));
    return true;
}

// dist, zcom, ycom, xcom, angle, dihe
bool CmdReactCoordDeclare::restrainCentres(const CmdPSF* psf, const tmdrc_declare_& o, int kind,
                                           std::vector<CmdReactCoord>* out)
{
    const tcentrekind_* ck = centreKind(kind);
    const CmdString what = CmdString(ck->noun) + " restraint";
    CmdReactCoord rc;
    rc.m_itype = kind;
    rc.m_name = o.name;
    if (!resolveGroups(psf, o.group, ck->ngroups, what.c_str(), GROUP_NAMES, &rc)) return false;
    const double scale = ck->degrees ? mdconst::kDegPerRad : 1.0;
    // The reference comes from one of three places. A given one is converted to radians for
    // angles, so 90 is stored as 1.5708. Otherwise, with init, the present value is taken, which
    // CalcValue already returns in radians. With neither, m_bRefSet stays false and the restraint
    // takes its first value when it is evaluated.
    if (o.refgiven) {
        rc.m_refval = ck->degrees ? o.refval * mdconst::kRadPerDeg : o.refval;
        rc.m_bRefSet = true;
    } else if (o.init) {
        // Evaluated on a temporary copy, because CalcValue also writes the gradients and other
        // results into the object it is called on.
        rc.m_refval = CmdReactCoord(rc).CalcValue(psf);
        rc.m_bRefSet = true;
    }
    rc.m_kforce = o.kforce;
    // Copied to the list before the evaluation below, so the declared entry carries the definition
    // without the results of an evaluation. A setting made on rc after this line would not reach
    // the system.
    out->push_back(rc);
    const double v = rc.CalcValue(psf) * scale;

    const bool axial = kind == CmdReactCoord::RC_ZCOM || kind == CmdReactCoord::RC_YCOM || kind == CmdReactCoord::RC_XCOM;
    // The three axis kinds are logged under the title of the plain distance here, while ReactCoord
    // logs them under their own titles.
    CsysUtility::logpf("%s restraint declared:\n", axial ? "Distance" : ck->title);
    if (axial) {
        if (rc.m_bRefSet)
            CsysUtility::logpf(ck->current, v);
        else
            CsysUtility::logpf("   reference value will be set to the initiatial value\n");
        // The 0 printed for an unset reference is log text only; m_bRefSet stays false, so the
        // restraint still takes its first value. No scale is needed, as the axis kinds are
        // lengths.
        CsysUtility::logpf("   reference value is : %g \n", rc.m_bRefSet ? rc.m_refval : 0.0);
    } else {
        CsysUtility::logpf(ck->current, v);
        logReference(rc, scale);
    }
    logForce(rc.m_kforce);
    for (int k = 0; k < ck->ngroups; ++k) logGroup(psf, GROUP_LINES[k], rc.m_groups[(size_t)k], o.verbose);
    return true;
}

// rmsd, drmsd: fit group and calculation group against REF1 (and REF2)
bool CmdReactCoordDeclare::restrainRmsd(const CmdPSF* psf, const tmdrc_declare_& o, int kind,
                                        std::vector<CmdReactCoord>* out)
{
    // Tested before anything is evaluated: without its reference set an RMSD kind has the value 0
    // and no force, so the restraint would be declared and do nothing.
    if (!referencesLoaded(psf, kind, "restrain")) return false;
    CmdString exprs[2] = {o.group[0], o.group[1]};
    // An rmsd without a calculation group is measured over the atoms it is fitted on. This applies
    // to rmsd only; drmsd gets no such default.
    if (kind == CmdReactCoord::RC_RMSD && exprs[1].isEmpty()) exprs[1] = exprs[0];
    CmdReactCoord rc;
    rc.m_itype = kind;
    rc.m_name = o.name;
    if (!resolveGroups(psf, exprs, 2, "RMSD restraint", RMSD_GROUPS, &rc)) return false;
    // Unlike the kinds on group centres, init is not consulted here. Without a given reference the
    // flag stays false and the restraint takes the RMSD of its first evaluation, not the one
    // logged below.
    rc.m_refval = o.refgiven ? o.refval : 0.0;
    rc.m_bRefSet = o.refgiven;
    rc.m_kforce = o.kforce;
    out->push_back(rc);
    const double v = rc.CalcValue(psf);
    const bool drmsd = kind == CmdReactCoord::RC_DRMSD;
    CsysUtility::logpf(drmsd ? "deltRMSD restraint declared:\n" : "RMSD restraint declared:\n");
    CsysUtility::logpf(drmsd ? "   current deltaRMSD is: %.4f \n" : "   current RMSD is: %.4f \n", v);
    logReference(rc, 1.0);
    logForce(rc.m_kforce);
    logGroup(psf, "   fitgroup has: %d atoms\n", rc.m_groups[0], o.verbose);
    logGroup(psf, "   calcgroup has: %d atoms\n", rc.m_groups[1], o.verbose);
    return true;
}

// ==================================================== reaction coordinates

bool CmdReactCoordDeclare::ReactCoord(CmdPSF* psf, const tmdrc_declare_& o)
{
    const int kind = ReactCoordKind(o.kindword);
    if (kind < 0) {
        CsysUtility::logpfs("** Unknown reaction coordinate type %s: reactcoord takes %s\n", o.kindword.c_str(),
                            kindWords(REACTCOORD_WORDS).c_str());
        return false;
    }
    const bool rmsd = kind == CmdReactCoord::RC_RMSD || kind == CmdReactCoord::RC_DRMSD;
    if (rmsd && !referencesLoaded(psf, kind, "reactcoord")) return false;
    // From here on ck and rmsd split the kinds in three: group centres (ck set), the RMSD kinds,
    // and the radius of gyration as the only one left. A new keyword in the table must fit one of
    // these branches or get its own.
    const tcentrekind_* ck = centreKind(kind);
    const CmdString what = ck ? CmdString(ck->noun) + " reaction coordinate"
                              : CmdString(rmsd ? "RMSD reaction coordinate" : "radius of gyration reaction coordinate");
    const int ng = ck ? ck->ngroups : (rmsd ? 2 : 1);
    CmdReactCoord rc;
    // Everything that can fail comes before the coordinate is added, so a refused declaration
    // leaves the system unchanged.
    if (!resolveGroups(psf, o.group, ng, what.c_str(), rmsd ? RMSD_GROUPS : GROUP_NAMES, &rc)) return false;
    rc.m_name = o.name;
    rc.m_itype = kind;
    // Added before the evaluation below, so the stored coordinate holds no results yet; the value
    // computed from rc serves the log only.
    psf->m_reactcoords.push_back(rc);

    const double v = rc.CalcValue(psf);
    if (ck) {
        CsysUtility::logpf("%s reaction coordinate declared:\n", ck->title);
        // Angles and dihedrals are converted for the log alone, so 3.14159 is shown as 180 while
        // the coordinate goes on working in radians.
        CsysUtility::logpf(ck->current, ck->degrees ? v * mdconst::kDegPerRad : v);
        for (int k = 0; k < ng; ++k) logGroup(psf, GROUP_LINES[k], rc.m_groups[(size_t)k], o.verbose);
    } else if (rmsd) {
        const bool drmsd = kind == CmdReactCoord::RC_DRMSD;
        CsysUtility::logpf(drmsd ? "deltRMSD reaction coordinate declared:\n" : "RMSD reaction coordinate declared:\n");
        CsysUtility::logpf(drmsd ? "   current deltaRMSD is: %.4f \n" : "   current RMSD is: %.4f \n", v);
        logGroup(psf, "   fitgroup has: %d atoms\n", rc.m_groups[0], o.verbose);
        logGroup(psf, "   calcgroup has: %d atoms\n", rc.m_groups[1], o.verbose);
    } else {
        CsysUtility::logpf("Radius of gyration reaction coordinate declared:\n");
        CsysUtility::logpf("   current value is: %.4f \n", v);
        logGroup(psf, "   group has: %d atoms\n", rc.m_groups[0], o.verbose);
    }
    return true;
}
