// Declaring the restraints that hold one group's centre inside or outside
// bounds along z or about an origin, off a wall, at its position, or at a
// distance from a line or a plane, in the single-group form and in the
// forms that declare one restraint per residue (or per atom, for pos).
#include <cmath>
#include <utility>

#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord_declare.h"
#include "molsys/mdreactcoord_declare_util.h"

using namespace rcdeclare;

namespace {

// How the log speaks of a bounded kind.
struct tboundkind_ {
    int kind;
    const char* what;       // "ZRange restraint" in the invalid-definition messages
    const char* single;     // title of the single-group form
    const char* residue;    // title of the per-residue form
    const char* current;    // current-value line of the single form (null: none)
    const char* bounds;     // "range is" / "blocking range is" line (null for walls)
    const char* count;      // count line of the per-residue form (null: none)
    bool radial;            // about an origin
    bool countInside;       // count values strictly between the bounds (else outside)
};

const tboundkind_ BOUND_KINDS[] = {
    {CmdReactCoord::RC_ZRANGE, "ZRange restraint", "ZRange restraint declared:\n",
     "ZRange restraint declared:\n", "   current Zdistance is: %g \n", "   range is : %g to %g \n",
     "   total %d groups is out of range currently\n", false, false},
    {CmdReactCoord::RC_ZBLOCK, "ZBlock restraint", "ZBlock restraint declared:\n",
     "ZBlock restraint declared:\n", "   current Zdistance is: %g \n", "   blocking range is : %g to %g \n",
     "   total %d groups is in block range currently\n", false, true},
    {CmdReactCoord::RC_ZWALL, "ZWall restraint", "Zwall restraint declared:\n",
     "ZWall restraint declared:\n", nullptr, nullptr, nullptr, false, true},
    {CmdReactCoord::RC_RRANGE, "RRange restraint", "RRange restraint declared:\n",
     "RRange restraint declared:\n", "   current radius is: %g \n", "   range is : %g to %g \n",
     "   total %d groups is out of range currently\n", true, false},
    {CmdReactCoord::RC_RBLOCK, "RBlock restraint", "RBlock restraint declared:\n",
     "RBlock restraint declared:\n", "   current radius is: %g \n", "   blocking range is : %g to %g \n",
     "   total %d groups is in blocking range currently\n", true, true},
    {CmdReactCoord::RC_RWALL, "RWall restraint", "Rwall restraint declared:\n",
     "Rwall restraint declared:\n", "   current radius is: %g \n", nullptr,
     "   total %d groups is in blocking range currently\n", true, true},
};

const tboundkind_& boundKind(int kind)
{
    for (const tboundkind_& b : BOUND_KINDS)
        if (b.kind == kind) return b;
    return BOUND_KINDS[0];
}

// the wall line of zwall (cutoff only) and rwall (cutoff and switch)
void logWall(const CmdReactCoord& rc)
{
    if (rc.m_itype == CmdReactCoord::RC_ZWALL)
        CsysUtility::logpf("   wall position: %g, cutoff: %g, switch: \n", rc.m_refval, rc.m_upper);
    else
        CsysUtility::logpf("   wall position: %g, cutoff %g, switch %g\n", rc.m_refval, rc.m_upper, rc.m_P[0]);
}

void logBoundsAndOrigin(const tboundkind_& b, const CmdReactCoord& rc)
{
    if (b.bounds)
        CsysUtility::logpf(b.bounds, rc.m_refval, rc.m_upper);
    else
        logWall(rc);
    if (b.radial) CsysUtility::logpf("   origin at: %g %g %g\n", rc.m_Q[0], rc.m_Q[1], rc.m_Q[2]);
    logForce(rc.m_kforce);
}

}  // namespace

// zrange, zblock, zwall, rrange, rblock, rwall
bool CmdReactCoordDeclare::restrainBounded(const CmdPSF* psf, const tmdrc_declare_& o, int kind,
                                           std::vector<CmdReactCoord>* out)
{
    const tboundkind_& b = boundKind(kind);
    const bool wall = kind == CmdReactCoord::RC_ZWALL || kind == CmdReactCoord::RC_RWALL;
    CmdReactCoord rc;
    rc.m_itype = kind;
    rc.m_name = o.name;
    rc.m_refval = o.refval;
    rc.m_upper = o.upper;
    // a wall keeps its position and cutoff as given: the cutoff is a distance
    // from the wall, not a second bound
    if (!wall && rc.m_refval > rc.m_upper) std::swap(rc.m_refval, rc.m_upper);
    rc.m_kforce = o.kforce;
    rc.m_bRefSet = true;
    if (wall) rc.m_P[0] = o.swcutoff;
    if (b.radial) o.origin.Copyto(rc.m_Q);

    if (isPerResidue(o.applyto)) {
        int natoms = 0;
        const std::vector<CmdPSF_AtomGroup> groups = expandGroups(psf, o.group[0], false, o.sorted, &natoms);
        if (groups.empty()) {
            tellEmptyGroup(b.what, GROUP_NAMES[0], o.group[0]);
            return false;
        }
        int counted = 0;
        const SystemArrays arrays(psf);
        for (const CmdPSF_AtomGroup& g : groups) {
            rc.m_groups.assign(1, g);
            out->push_back(rc);
            if (kind == CmdReactCoord::RC_ZWALL) continue;
            const double v = arrays.value(rc);
            const bool inside = v > rc.m_refval && v < rc.m_upper;
            const bool within = v >= rc.m_refval && v <= rc.m_upper;  // false for a value that is not a number
            if (b.countInside ? inside : !within) ++counted;
        }
        CsysUtility::logpf("%s", b.residue);
        logBoundsAndOrigin(b, rc);
        CsysUtility::logpf("   total %d groups, %d atoms included\n", (int)groups.size(), natoms);
        if (b.count) CsysUtility::logpf(b.count, counted);
        return true;
    }

    if (!resolveGroups(psf, o.group, 1, b.what, GROUP_NAMES, &rc)) return false;
    out->push_back(rc);
    CsysUtility::logpf("%s", b.single);
    if (b.current) CsysUtility::logpf(b.current, rc.CalcValue(psf));
    logBoundsAndOrigin(b, rc);
    logGroup(psf, "   group has: %d atoms\n", rc.m_groups[0], o.verbose);
    return true;
}

// pos: one group, or one restraint per residue or per atom
bool CmdReactCoordDeclare::restrainPos(const CmdPSF* psf, const tmdrc_declare_& o, std::vector<CmdReactCoord>* out)
{
    const char* what = "position restraint";
    CmdReactCoord rc;
    rc.m_itype = CmdReactCoord::RC_POS;
    rc.m_name = o.name;
    rc.m_kforce = o.kforce;
    const bool perAtom = isPerAtom(o.applyto);
    if (perAtom || isPerResidue(o.applyto)) {
        int natoms = 0;
        const std::vector<CmdPSF_AtomGroup> groups = expandGroups(psf, o.group[0], perAtom, o.sorted, &natoms);
        if (groups.empty()) {
            tellEmptyGroup(what, GROUP_NAMES[0], o.group[0]);
            return false;
        }
        const SystemArrays arrays(psf);
        for (const CmdPSF_AtomGroup& g : groups) {
            CmdReactCoord one(rc);
            one.m_groups.assign(1, g);
            // the first evaluation on the current structure fixes the
            // reference position (and both flags)
            if (o.init) arrays.value(one);
            out->push_back(std::move(one));
        }
        CsysUtility::logpf("Position restraint declared:\n");
        logForce(rc.m_kforce);
        if (perAtom)
            CsysUtility::logpf("   total %d atoms included\n", natoms);
        else
            CsysUtility::logpf("   total %d groups, %d atoms included\n", (int)groups.size(), natoms);
        return true;
    }
    // the single group takes its reference at its first evaluation
    if (!resolveGroups(psf, o.group, 1, what, GROUP_NAMES, &rc)) return false;
    out->push_back(rc);
    CsysUtility::logpf("Position restraint declared:\n");
    logForce(rc.m_kforce);
    logGroup(psf, "   group has: %d atoms\n", rc.m_groups[0], o.verbose);
    return true;
}

// dist2line, dist2plane
bool CmdReactCoordDeclare::restrainLine(const CmdPSF* psf, const tmdrc_declare_& o, int kind,
                                        std::vector<CmdReactCoord>* out)
{
    const bool line = kind == CmdReactCoord::RC_DIST2LINE;
    CmdReactCoord rc;
    if (!resolveGroups(psf, o.group, 1, line ? "dist2line restraint" : "dist2plane restraint", GROUP_NAMES, &rc))
        return false;
    rc.m_name = o.name;
    rc.m_itype = kind;
    const bool perResidue = isPerResidue(o.applyto);
    if (perResidue && !o.refgiven && o.init) {
        CsysUtility::logpfs("**please tell reference value for residues restarin\n");
        return false;
    }
    // a line or plane needs a direction
    const double len = o.linevec.Length();
    if (!(len >= 1e-10)) {
        CsysUtility::logpfs("** Invalid %s restraint definition: %s %g,%g,%g has no length\n",
                            line ? "dist2line" : "dist2plane", line ? "direction" : "normal", o.linevec.x,
                            o.linevec.y, o.linevec.z);
        return false;
    }
    rc.m_kforce = o.kforce;
    const CmdXYZCoord& p = o.linept;
    CmdXYZCoord n = o.linevec;
    n.Normalize();
    if (line) {
        p.Copyto(rc.m_P);
        n.Copyto(rc.m_Q);
        CsysUtility::logpf("Distance restrain to line: point %g,%g,%g vec %g,%g,%g\n", p.x, p.y, p.z, n.x, n.y, n.z);
    } else {
        // the plane a x + b y + c z + d = 0 with a unit normal, so that the
        // value is the distance from the plane
        n.Copyto(rc.m_P);
        rc.m_Q[0] = -n.Dot(p);
        CsysUtility::logpf("Distance restrain to plane: point %g,%g,%g normal vec %g,%g,%g\n", p.x, p.y, p.z,
                           o.linevec.x, o.linevec.y, o.linevec.z);
    }
    if (o.refgiven) {
        rc.m_refval = o.refval;
        rc.m_bRefSet = true;
    } else if (o.init) {
        rc.m_refval = CmdReactCoord(rc).CalcValue(psf);
        rc.m_bRefSet = true;
    }
    if (perResidue) return perResidueLine(psf, o, rc, out);

    out->push_back(rc);
    CsysUtility::logpf("   current distance is: %g \n", rc.CalcValue(psf));
    logReference(rc, 1.0);
    logForce(rc.m_kforce);
    logGroup(psf, "   group A has: %d atoms\n", rc.m_groups[0], o.verbose);
    return true;
}

bool CmdReactCoordDeclare::perResidueLine(const CmdPSF* psf, const tmdrc_declare_& o, const CmdReactCoord& rc,
                                          std::vector<CmdReactCoord>* out)
{
    int natoms = 0;
    const std::vector<CmdPSF_AtomGroup> groups = expandGroups(psf, o.group[0], false, o.sorted, &natoms);
    double vmin = 0.0, vmax = 0.0;
    const SystemArrays arrays(psf);
    for (size_t k = 0; k < groups.size(); ++k) {
        CmdReactCoord one(rc);
        one.m_groups.assign(1, groups[k]);
        const double v = arrays.value(one);
        // the extremes start from the first value
        if (k == 0 || v < vmin) vmin = v;
        if (k == 0 || v > vmax) vmax = v;
        out->push_back(std::move(one));
    }
    CsysUtility::logpf("Total %d residues to line restraint declared:\n", (int)groups.size());
    CsysUtility::logpf("   reference value is : %g \n", rc.m_bRefSet ? rc.m_refval : 0.0);
    CsysUtility::logpf(" current max distance is: %g \n", vmax);
    CsysUtility::logpf(" current min distance is: %g \n", vmin);
    logForce(rc.m_kforce);
    return true;
}
