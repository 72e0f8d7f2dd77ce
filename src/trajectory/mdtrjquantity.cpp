// Declaring the quantity of trjcalc and calc: kinds, groups, the current
// value and the declaration report.  The two commands share this code; where
// their spellings and messages differ the `calc` flag chooses.
#include "trajectory/mdtrjquantity.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "trajectory/mdtrjio.h"

namespace {

// One accepted spelling of a kind. KindOf and KindWords both read the table of these rows, so a
// new row is at once accepted as input and listed in the key help.
struct tkindword_ {
    const char* word;
    int kind;
    int only;  // 0 both commands, 1 trjcalc only, 2 calc only
};

// Tried in this order; the first match decides.
const tkindword_ kKinds[] = {
    {"zrgy", CmdReactCoord::RC_ZRGY, 0},         {"zradiusgyration", CmdReactCoord::RC_ZRGY, 0},
    {"rgy", CmdReactCoord::RC_RGY, 0},           {"radiusgyration", CmdReactCoord::RC_RGY, 0},
    {"center", CmdReactCoord::RC_POS, 0},        {"position", CmdReactCoord::RC_POS, 0},
    {"pos", CmdReactCoord::RC_POS, 2},           {"priaxis", CmdReactCoord::RC_PAXIS, 0},
    {"orient", CmdReactCoord::RC_PAXIS, 0},      {"paxis", CmdReactCoord::RC_PAXIS, 2},
    {"dist", CmdReactCoord::RC_DIST, 0},         {"distance", CmdReactCoord::RC_DIST, 0},
    {"dist2line", CmdReactCoord::RC_DIST2LINE, 0}, {"dist2plane", CmdReactCoord::RC_DIST2PLANE, 0},
    {"zdistance", CmdReactCoord::RC_ZCOM, 0},    {"distz", CmdReactCoord::RC_ZCOM, 0},
    {"zdist", CmdReactCoord::RC_ZCOM, 0},        {"zcom", CmdReactCoord::RC_ZCOM, 0},
    {"ydistance", CmdReactCoord::RC_YCOM, 0},    {"disty", CmdReactCoord::RC_YCOM, 0},
    {"ydist", CmdReactCoord::RC_YCOM, 0},        {"ycom", CmdReactCoord::RC_YCOM, 0},
    {"xdistance", CmdReactCoord::RC_XCOM, 0},    {"distx", CmdReactCoord::RC_XCOM, 0},
    {"xdist", CmdReactCoord::RC_XCOM, 0},        {"xcom", CmdReactCoord::RC_XCOM, 0},
    {"angle", CmdReactCoord::RC_ANGLE, 0},       {"angl", CmdReactCoord::RC_ANGLE, 0},
    {"dihedral", CmdReactCoord::RC_DIHE, 0},     {"dihe", CmdReactCoord::RC_DIHE, 0},
    {"rmsd", CmdReactCoord::RC_RMSD, 0},         {"deltrmsd", CmdReactCoord::RC_DRMSD, 0},
    {"rmdsdif", CmdReactCoord::RC_DRMSD, 0},     {"rg", CmdTrjQuantity::KIND_RDF, 1},
    {"rdf", CmdTrjQuantity::KIND_RDF, 1},        {"volt", CmdTrjQuantity::KIND_VOLT, 2},
    {"voltage", CmdTrjQuantity::KIND_VOLT, 2},
};

// groups a kind needs; the principal axis needs one that may be empty
int groupsOf(int kind)
{
    // Kinds that fall to the default need no groups: BuildGroups then runs no turn of its loop and
    // succeeds with an empty list. A new kind that works on atoms has to be added here, or its
    // selections are ignored.
    switch (kind) {
    case CmdReactCoord::RC_ZRGY: case CmdReactCoord::RC_RGY: case CmdReactCoord::RC_POS:
    case CmdReactCoord::RC_PAXIS: case CmdReactCoord::RC_DIST2LINE: case CmdReactCoord::RC_DIST2PLANE:
        return 1;
    case CmdReactCoord::RC_DIST: case CmdReactCoord::RC_ZCOM: case CmdReactCoord::RC_YCOM:
    case CmdReactCoord::RC_XCOM: case CmdReactCoord::RC_RMSD: case CmdReactCoord::RC_DRMSD:
        return 2;
    case CmdReactCoord::RC_ANGLE:
        return 3;
    case CmdReactCoord::RC_DIHE:
        return 4;
    default:
        return 0;
    }
}

// the kind's name in "Invalid %s definition" messages
const char* nameOf(int kind, int group, bool calc)
{
    // The default serves the two RMSD kinds. The principal axis would land there too, but
    // BuildGroups accepts an empty group for it and so asks for no name.
    switch (kind) {
    case CmdReactCoord::RC_ZRGY: return "zradiusgyration";
    case CmdReactCoord::RC_RGY: return "radiusgyration";
    case CmdReactCoord::RC_POS: return "position";
    case CmdReactCoord::RC_DIST: return "distance";
    case CmdReactCoord::RC_DIST2LINE: return "dist2line";
    case CmdReactCoord::RC_DIST2PLANE: return "dist2plane";
    case CmdReactCoord::RC_ZCOM: return "zdistance";
    // The group index counts from 0, so the capital form belongs to group2 of calc.
    case CmdReactCoord::RC_YCOM: return calc && group == 1 ? "Ydistance" : "ydistance";
    case CmdReactCoord::RC_XCOM: return "xdistance";
    case CmdReactCoord::RC_ANGLE: return "angle";
    case CmdReactCoord::RC_DIHE: return "dihedral";
    default: return "RMSD";
    }
}

bool isRmsd(int kind) { return kind == CmdReactCoord::RC_RMSD || kind == CmdReactCoord::RC_DRMSD; }

// The map that sends each atom to itself, for a target without an o2n map: n = 3 gives 0, 1, 2.
std::vector<int> identity(int n)
{
    // A negative count would turn into a huge size in the cast, so it is taken as 0 and gives an
    // empty map.
    std::vector<int> map((size_t)(n > 0 ? n : 0));
    for (int k = 0; k < n; k++) map[(size_t)k] = k;
    return map;
}

// The format must hold exactly one %d, which receives the number of atoms; the atoms themselves
// follow when verbose is set.
void logCount(const CmdPSF* psf, const char* fmt, const CmdPSF_AtomGroup& g, bool verbose)
{
    CsysUtility::logpf(fmt, g.size());
    if (verbose) CmdTrjQuantity::LogAtoms(psf, g);
}

}  // namespace

// Looks a word up among the spellings of one command, ignoring case. "pos" gives RC_POS for calc
// but KIND_NONE for trjcalc, which has to be given "position" or "center"; "rdf" is known to
// trjcalc and not to calc.
int CmdTrjQuantity::KindOf(const CmdString& word, bool calc)
{
    for (const tkindword_& k : kKinds) {
        if ((k.only == 1 && calc) || (k.only == 2 && !calc)) continue;
        if (word.isSameNoCase(k.word)) return k.kind;
    }
    return KIND_NONE;
}

// The spellings of one command joined by "|", in table order. The pointer leads into a static
// string, so it stays valid after the call and must not be freed.
const char* CmdTrjQuantity::KindWords(bool calc)
{
    // made once, on first use (key tables ask during static initialisation;
    // kKinds is constant-initialised before that)
    static const std::string words[2] = {[] {
                                              // For trjcalc: rows marked 2 are left out, so the
                                              // text starts "zrgy|zradiusgyration|rgy" and lacks
                                              // pos, paxis, volt and voltage. The separator goes
                                              // before each word but the first, which finds w
                                              // still empty.
                                              std::string w;
                                              for (const tkindword_& k : kKinds)
                                                  if (k.only != 2) w += std::string(w.empty() ? "" : "|") + k.word;
                                              return w;
                                          }(),
                                          [] {
                                              // For calc: rows marked 1 are left out, which drops
                                              // rg and rdf.
                                              std::string w;
                                              for (const tkindword_& k : kKinds)
                                                  if (k.only != 1) w += std::string(w.empty() ? "" : "|") + k.word;
                                              return w;
                                          }()};
    return words[calc ? 1 : 0].c_str();
}

// The number after # is the place in the group, counted from 0; the number after "atom" is the
// index the group stores for that place.
void CmdTrjQuantity::LogAtoms(const CmdPSF* psf, const CmdPSF_AtomGroup& g)
{
    for (int k = 0; k < g.size(); k++)
        CsysUtility::logpf("       #%d atom %7d %s\n", k, g[(unsigned)k], psf->GetAtomDesc(g[(unsigned)k], true).c_str());
}

// Appends one group per expression the kind needs to rc->m_groups. It does not clear the list
// first, so it relies on Declare having reset rc. On failure the reason has been logged, and
// groups accepted before the bad one stay in rc.
bool CmdTrjQuantity::BuildGroups(const CmdPSF* psf, const tmdtrj_quantity_& q, int kind, bool calc,
                                 CmdReactCoord* rc)
{
    // One working group serves every expression: an empty expression
    // leaves the previous group's atoms in it, so that group is used again.
    CmdPSF_AtomGroup work;
    static const char* const kGroupNames[4] = {"group1", "group2", "group3", "group4"};
    for (int k = 0; k < groupsOf(kind); k++) {
        if (q.group[k].isNotEmpty()) work.Set(q.group[k], psf);
        // The test looks at the working group, not at the expression. With group1 filled and
        // group2 left empty, a distance gets the same atoms twice and passes. The "is not given"
        // message can therefore arise for the first group alone, since any later one inherits a
        // group that has passed this test.
        if (work.size() == 0 && kind != CmdReactCoord::RC_PAXIS) {
            // The RMSD kinds name their two groups by role, the others by number.
            const char* gname = isRmsd(kind) ? (k == 0 ? "fitgroup" : "calcgroup") : kGroupNames[k];
            if (q.group[k].isEmpty())
                CsysUtility::logpfs("** Invalid %s definition: %s is not given (a selection of its atoms)\n",
                                    nameOf(kind, k, calc), gname);
            else
                CsysUtility::logpfs("** Invalid %s definition: %s=\"%s\" matches no atoms\n", nameOf(kind, k, calc),
                                    gname, q.group[k].c_str());
            return false;
        }
        rc->m_groups.push_back(work);
    }
    return true;
}

// Fills in the value that Report prints. It reads kind, groups and geometry from rc, so these must
// be set before the call.
void CmdTrjQuantity::CurrentValue(const CmdPSF* psf, const tmdtrj_target_& current, CmdReactCoord* rc)
{
    const int kind = rc->m_itype;
    if (kind == CmdReactCoord::RC_ZRGY || kind == CmdReactCoord::RC_RGY) {
        // Without coordinates or masses there is nothing to measure; the value in rc is left as it
        // was, and the declaration still succeeds.
        if (!current.x || !current.mass) return;
        // Built even when o2n is given, and held in a local so that its data outlives the
        // CalcValue call below.
        const std::vector<int> id = identity(current.natoms);
        rc->CalcValue(current.x, current.mass, current.o2n ? current.o2n : id.data(), nullptr, nullptr,
                      current.cell);
        return;
    }
    // A position has 3 results and a principal axis 9, so there is no single current value to
    // show; the unknown kind has nothing to measure.
    if (kind == CmdReactCoord::RC_POS || kind == CmdReactCoord::RC_PAXIS || kind == CmdReactCoord::RC_UNK) return;
    // in the system's cell, as a restraint of the kind reads it
    rc->CalcValue(psf);
}

// Declares one principal axis per residue. rc serves as the working copy: each turn rewrites it
// and stores a copy in perResidue, so after the loop it still holds the last residue's axis, and
// that is what a Report on rc would show.
bool CmdTrjQuantity::DeclarePerResidue(const CmdPSF* psf, const tmdtrj_quantity_& q, CmdReactCoord* rc,
                                       std::vector<CmdReactCoord>* perResidue)
{
    std::vector<int> atoms;
    if (q.group[0].isNotEmpty()) psf->doSelect(q.group[0], &atoms);
    const std::vector<CmdPSF_AtomGroup> groups = psf->GetGroupsByResid(atoms, q.sorted);
    // Built once before the loop, because the same bonds serve every residue.
    const CmdBondGraph bonds(*psf);
    for (const CmdPSF_AtomGroup& g : groups) {
        // Replaces the previous residue's group; adding to the list instead would pile up the
        // groups of all residues so far.
        rc->m_groups.assign(1, g);
        rc->m_itype = CmdReactCoord::RC_PAXIS;
        rc->m_nresult = 9;
        rc->BindBonds(bonds);
        perResidue->push_back(*rc);
    }
    // without a residue the working coordinate keeps kind 0
    if (groups.empty()) {
        rc->m_groups.clear();
        rc->m_itype = CmdReactCoord::RC_UNK;
        rc->m_nresult = 0;
    }
    // A count of 0 is still a success, so the caller has to look at the size of perResidue.
    CsysUtility::logpf("Batch principal axis declared, count= %d\n", (int)groups.size());
    return true;
}

// Sets up rc for one kind, in steps that depend on each other: references are checked, groups
// built, bonds bound, geometry stored, and the value computed last. Each failure logs its reason
// and returns false; m_itype is still the constructor's then, except for a line without direction,
// where the kind is already set.
bool CmdTrjQuantity::Declare(const CmdPSF* psf, const tmdtrj_quantity_& q, int kind, bool calc,
                             const tmdtrj_target_& current, CmdReactCoord* rc, std::vector<CmdReactCoord>* perResidue)
{
    *rc = CmdReactCoord();
    // Axes from an earlier declaration must not survive, whichever path is taken below.
    perResidue->clear();
    // A negative kind asks for no coordinate: both outputs are left reset, and that counts as
    // success.
    if (kind < 0) return true;
    if (isRmsd(kind) && !psf->m_bRef1) {
        CsysUtility::logpfs("** %s compares with the reference set REF1, and none is loaded: load one first (loadcrd "
                            "ref.crd fmt=chm copy2ref1)\n",
                            kind == CmdReactCoord::RC_RMSD ? "rmsd" : "deltrmsd");
        return false;
    }
    // REF1 has been checked above for both RMSD kinds; the difference needs the second set as
    // well.
    if (kind == CmdReactCoord::RC_DRMSD && !psf->m_bRef2) {
        CsysUtility::logpfs("** deltrmsd compares with the reference sets REF1 and REF2, and REF2 is not loaded: load "
                            "it first (loadcrd ref2.crd fmt=chm copy2ref2)\n");
        return false;
    }
    // This path reads the first group itself and bypasses BuildGroups, and it sets kind, result
    // count and bonds for each residue.
    if (kind == CmdReactCoord::RC_PAXIS && q.method.isOneOfNoCase(CmdString("residue"), CmdString("resid")))
        return DeclarePerResidue(psf, q, rc, perResidue);
    if (!BuildGroups(psf, q, kind, calc, rc)) return false;
    // in the frames' cells the groups are made whole along the system's
    // bonds, as a run's coordinates are
    rc->BindBonds(CmdBondGraph(*psf));
    // Must come before CurrentValue, which chooses its way by m_itype.
    rc->m_itype = kind;
    if (kind != CmdReactCoord::RC_PAXIS) rc->m_name = q.mark;
    // Kinds with neither 3 nor 9 results keep the count the constructor gave.
    if (kind == CmdReactCoord::RC_POS) rc->m_nresult = 3;
    if (kind == CmdReactCoord::RC_PAXIS) rc->m_nresult = 9;
    if (kind == CmdReactCoord::RC_DIST2LINE || kind == CmdReactCoord::RC_DIST2PLANE) {
        // A copy, since q is constant and Normalize changes the vector.
        CmdXYZCoord u = q.direction;
        if (kind == CmdReactCoord::RC_DIST2LINE && !u.Normalize()) {
            // a line without a direction has no distance to measure
            CsysUtility::logpfs("** Invalid dist2line definition: the direction %g,%g,%g has no length\n", u.x, u.y,
                                u.z);
            return false;
        }
        // A line's direction was already normalised in the test above; for a plane this is the
        // call that does it.
        u.Normalize();
        if (kind == CmdReactCoord::RC_DIST2LINE) {
            // A line is kept as a point in m_P and its unit direction in m_Q.
            q.point.Copyto(rc->m_P);
            u.Copyto(rc->m_Q);
        } else {
            // A plane is kept as its unit normal u in m_P and the offset d in m_Q[0], so that u.r
            // + d = 0 on the plane. Normal 0,0,2 through the point 1,1,5 gives u = 0,0,1 and d =
            // -5; at z = 8 the sum is 3. Report reads this layout back, so the two must change
            // together.
            u.Copyto(rc->m_P);
            rc->m_Q[0] = -u.Dot(q.point);
        }
    }
    CurrentValue(psf, current, rc);
    return true;
}

// Prints the declaration from rc in two stages: kinds with a layout of their own are finished in
// the first switch, and the rest pick a title and a value format in the second and share the
// printing at the end.
void CmdTrjQuantity::Report(const CmdPSF* psf, const tmdtrj_quantity_& q, bool calc, const CmdReactCoord& rc)
{
    const int kind = rc.m_itype;
    const double v = rc.m_value;
    const std::vector<CmdPSF_AtomGroup>& g = rc.m_groups;
    const bool verbose = q.verbose;
    static const char* const kABCD[4] = {"   group A has: %d atoms\n", "   group B has: %d atoms\n",
                                         "   group C has: %d atoms\n", "   group D has: %d atoms\n"};
    switch (kind) {
    case CmdReactCoord::RC_ZRGY:
    case CmdReactCoord::RC_RGY:
        CsysUtility::logpf(kind == CmdReactCoord::RC_ZRGY ? "ZRadiusGyration declared:\n"
                                                          : (calc ? "Radius of Gyration declared:\n"
                                                                  : "RadiusGyration declared:\n"));
        CsysUtility::logpf("   current value is: %g \n", v);
        logCount(psf, "   group has: %d atoms\n", g[0], verbose);
        return;
    case CmdReactCoord::RC_POS:
    case CmdReactCoord::RC_PAXIS:
        CsysUtility::logpf(kind == CmdReactCoord::RC_POS ? "Position declared:\n" : "Principal Axis declared:\n");
        // No value line here, as CurrentValue computes none for these two kinds.
        logCount(psf, "   group has: %d atoms\n", g[0], verbose);
        return;
    case CmdReactCoord::RC_DIST2LINE:
    case CmdReactCoord::RC_DIST2PLANE: {
        const bool line = kind == CmdReactCoord::RC_DIST2LINE;
        // The unit vector sits in m_Q for a line and in m_P for a plane, as Declare stored it. The
        // origin is printed from q, because for a plane rc keeps just the offset and not the
        // point.
        const double* u = line ? rc.m_Q : rc.m_P;
        CsysUtility::logpf(line ? "Distance to line: origin %g,%g,%g, vec %g,%g,%g\n"
                                : "Distance to plane: origin %g,%g,%g, normal vec %g,%g,%g\n",
                           q.point.x, q.point.y, q.point.z, u[0], u[1], u[2]);
        CsysUtility::logpf(calc ? "              is: %g \n" : (line ? "Current value is: %g \n" : "Current value is : %g \n"),
                           v);
        logCount(psf, kABCD[0], g[0], verbose);
        return;
    }
    case CmdReactCoord::RC_RMSD:
    case CmdReactCoord::RC_DRMSD: {
        const bool one = kind == CmdReactCoord::RC_RMSD;
        CsysUtility::logpf(one ? "RMSD declared:\n" : "deltRMSD declared:\n");
        CsysUtility::logpf(one ? "   current RMSD is: %.4f \n" : "   current deltaRMSD is: %.4f \n", v);
        logCount(psf, "   fitgroup has: %d atoms\n", g[0], verbose);
        logCount(psf, "   calcgroup has: %d atoms\n", g[1], verbose);
        return;
    }
    default:
        break;
    }
    const char* title = nullptr;
    const char* value = nullptr;
    // Angles are held in radians and shown in degrees: 1.5708 prints as about 90. rc itself keeps
    // the radians.
    double shown = v;
    switch (kind) {
    case CmdReactCoord::RC_DIST: title = "Distance declared:\n"; value = "   current distance is: %g \n"; break;
    case CmdReactCoord::RC_ZCOM: title = "ZDistance declared:\n"; value = "   current Zdistance is: %g \n"; break;
    case CmdReactCoord::RC_YCOM: title = "YDistance declared:\n"; value = "   current Ydistance is: %g \n"; break;
    case CmdReactCoord::RC_XCOM: title = "XDistance declared:\n"; value = "   current Xdistance is: %g \n"; break;
    case CmdReactCoord::RC_ANGLE:
        title = "Angle declared:\n";
        value = "   current angle is: %g \n";
        shown = v * mdconst::kDegPerRad;
        break;
    case CmdReactCoord::RC_DIHE:
        title = "Dihedral declared:\n";
        value = calc ? "   current dihedral angle is: %g \n" : "   current angle is: %g \n";
        shown = v * mdconst::kDegPerRad;
        break;
    default:
        // Leaves before the printing below, which would otherwise get null formats.
        return;  // kind 0 declares nothing
    }
    CsysUtility::logpf("%s", title);
    // The text in value is itself the format, so each one set above must hold exactly one %g.
    CsysUtility::logpf(value, shown);
    // One line per group, A and B for a distance and A to D for a dihedral; the bound of 4 keeps
    // the index inside kABCD.
    for (size_t k = 0; k < g.size() && k < 4; k++) logCount(psf, kABCD[k], g[k], verbose);
}
