// Geometric subcommands of tell: extension and centres, principal axes,
// residue searches, molecular volume and close contacts of the selection.
#include <cfloat>
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_tell.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/numint2.h"

namespace tellq {

namespace {

// Center, MassCenter and ChargeCenter all answer under these three names, so the names alone do
// not tell a script which kind of centre it holds.
void pubCentre(const CmdXYZCoord& c)
{
    Pub("xce", c.x);
    Pub("yce", c.y);
    Pub("zce", c.z);
}

// The centre of a residue from its selected atoms: mass centre or the
// middle of their bounding box.
CmdXYZCoord residueCentre(const CmdPSF_Residue& r, bool mass)
{
    return mass ? r.m_atoms.GetMassCenter(g_psf) : r.m_atoms.GetCenter(g_psf);
}

// A k of -1 leaves the text empty, but resexpr is still published, so a script can tell "no
// residue" by an empty value. Otherwise the text is the segment name, a blank and the residue
// number text.
void pubResidue(const tellq::twalk_& w, int k)
{
    CmdString s;
    if (k >= 0) s.format("%s %s", w.at((size_t)k).m_segname.c_str(), w.at((size_t)k).GetResidText().c_str());
    Pub("resexpr", s);
}

// The residue with the largest score above the start value (earlier wins
// ties); -1 when none beats it.
template <class Score> int bestResidue(const tellq::twalk_& w, double start, bool larger, Score score)
{
    // Stays -1 until some residue strictly beats the start value.
    int best = -1;
    double bestv = start;
    for (size_t k = 0; k < w.res.size(); ++k) {
        double v = 0.0;
        // A score function may return false to take its residue out of the contest; FarOutBoxRes
        // does so for residues inside the cell.
        if (!score(w.at(k), &v)) continue;
        // Both comparisons are strict, which is what makes the earlier residue win a tie. For
        // scores 9, 25, 25 with larger set, the result is 1.
        if (larger ? v > bestv : v < bestv) {
            bestv = v;
            best = (int)k;
        }
    }
    return best;
}

// Ranks by the squared distance, which gives the same order as the distance without a square root.
// The farthest search starts at 0, so a residue lying exactly on the point cannot win it; the
// nearest search starts at DBL_MAX, so any smaller distance does.
bool squaredDistanceSearch(const ttellopts_& o, bool far)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    tellq::twalk_ w;
    Walk(g, &w);
    const int k = bestResidue(w, far ? 0.0 : DBL_MAX, far, [&](const CmdPSF_Residue& r, double* v) {
        // With masscenter off this is the middle of the residue's bounding box, which ignores how
        // heavy its atoms are.
        const CmdXYZCoord d = residueCentre(r, o.masscenter) - o.center;
        *v = d.Dot(d);
        return true;
    });
    pubResidue(w, k);
    return true;
}

}  // namespace

bool Size(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    CmdXYZCoord lo, hi;
    // The extension and the averages below both derive from these two corners. For x from -4 to
    // 10, xext is 14 and xavg is 3.
    g.GetExtension(&lo, &hi, g_psf);
    const CmdXYZCoord ext = hi - lo;
    CsysUtility::logpf("  ext: %g %g %g\n", ext.x, ext.y, ext.z);
    CsysUtility::logpf("  min: %g %g %g\n", lo.x, lo.y, lo.z);
    CsysUtility::logpf("  max: %g %g %g\n", hi.x, hi.y, hi.z);
    Pub("xext", ext.x);
    Pub("yext", ext.y);
    Pub("zext", ext.z);
    Pub("xmin", lo.x);
    Pub("ymin", lo.y);
    Pub("zmin", lo.z);
    Pub("xmax", hi.x);
    Pub("ymax", hi.y);
    Pub("zmax", hi.z);
    // The middle of the extremes, not the mean over the atoms: a single outlying atom shifts it.
    Pub("xavg", 0.5 * (lo.x + hi.x));
    Pub("yavg", 0.5 * (lo.y + hi.y));
    Pub("zavg", 0.5 * (lo.z + hi.z));
    return true;
}

bool Center(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    pubCentre(g.GetCenter(g_psf));
    return true;
}

bool MassCenter(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    // Unlike Center, this weights the atoms by mass, and it logs the point as well as publishing
    // it.
    const CmdXYZCoord c = g.GetMassCenterPSF(g_psf, nullptr);
    CsysUtility::logpf(" Mass center: %g %g %g\n", c.x, c.y, c.z);
    pubCentre(c);
    return true;
}

bool ChargeCenter(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    const CmdXYZCoord c = g.GetChargeCenter(g_psf, nullptr);
    CsysUtility::logpf(" Charge center: %g %g %g\n", c.x, c.y, c.z);
    pubCentre(c);
    return true;
}

bool Orient(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    // logs the moments, axes and mass centre and publishes xev ... Zax3
    CmdXYZCoord axes[3];
    double moments[3];
    // Has to run first, since it fills axes and moments, which are uninitialised until then and
    // are published by the next call.
    g.PrintPrincipalAxesPSF(g_psf, axes, moments);
    cmdutil::PublishPrincipalAxes(axes, moments);
    return true;
}

bool FarRes(const ttellopts_& o) { return squaredDistanceSearch(o, true); }

bool CloseRes(const ttellopts_& o) { return squaredDistanceSearch(o, false); }

bool FarOutBoxRes(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    // A reference, so the cell is read in place; Select has already made sure that g_psf is there.
    const CmdCrystalUnit& cell = g_psf->m_box;
    // Without a valid cell there is neither an inside nor a centre to measure from, so the search
    // stops before the walk is built.
    if (!cell.IsValid()) {
        CsysUtility::logpfs("** no PBC box setup yet!");
        return false;
    }
    tellq::twalk_ w;
    Walk(g, &w);
    const CmdXYZCoord c = cell.GetBoxCenter();
    // the residue that wrapping would bring nearest the centre by the most
    const int k = bestResidue(w, 0.0, true, [&](const CmdPSF_Residue& r, double* gain) {
        CmdXYZCoord p = residueCentre(r, o.masscenter);
        // Residues whose centre is inside the cell are skipped, so resexpr is empty when nothing
        // lies outside.
        if (!cell.isPointOutsideBox(p)) return false;
        // The distance must be taken before Image2Cell, which moves p into the cell. A centre 30 A
        // from the middle that wraps to 10 A away scores 20. A score of 0 or less does not beat
        // the start value.
        const double d1 = (p - c).Length();
        cell.Image2Cell(&p);
        *gain = d1 - (p - c).Length();
        return true;
    });
    pubResidue(w, k);
    return true;
}

bool Volume(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    // The types are matched to the force field before the volume is computed, because the atoms'
    // radii come from there. Without a force field the radii already in the system are used.
    if (g_ffPara) g_psf->BuildPara(g_ffPara);
    double h = o.gridsize;
    if (!(h >= 0.1)) {
        // Written as a negated comparison so that a NaN also ends up at 0.1; h < 0.1 would let it
        // through. A gridsize of 0.05 becomes 0.1, and 0.5 stays as it is.
        CsysUtility::logpfs(" too small gridsize, set to 0.1");
        h = 0.1;
    }
    CsysUtility::logpf(" probe radius: %g\n", o.rprobe);
    CsysUtility::logpf(" grid size: %g\n", h);
    // A negative result is the sign of a refused grid, so it must be tested before the value is
    // logged or published.
    const double v = g.GetVolume(g_psf, h, o.rprobe);
    // a grid too large to count has been reported; it has no volume to give
    if (v < 0.0) return false;
    CsysUtility::logpf(" volume= %.4f\n", v);
    Pub("molvol", v);
    return true;
}

namespace {

void pubContactAtom(int a, const char* resnumber, const char* atomname)
{
    const CmdPSF_Atom& at = g_psf->m_atoms[(size_t)a];
    Pub("segn", at.m_segname.c_str());
    Pub(resnumber, at.m_resid);
    Pub("resn", at.m_resname.c_str());
    Pub(atomname, at.m_name.c_str());
}

}  // namespace

// A count of zero is an answer and not a failure: ncontacts is published as 0 and the command
// succeeds. The variables that describe an atom are then left untouched, so a script should test
// ncontacts before it reads them.
bool Contacts(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    RefreshFromEngine();
    std::vector<CnumInt2> pairs;
    const int n = g_psf->GetCloseContactsFor(&g.m_atoms, o.cutoff, true, &pairs, true);
    if (n == 0) CsysUtility::logpf(" there are no %g closed contacts found for the atoms selected\n", o.cutoff);
    Pub("ncontacts", n);
    // Only the first pair is described, by its second atom. The n > 0 test guards the access to
    // pairs[0].
    if (n > 0) pubContactAtom(pairs[0].second, "iseq", "atname");
    return true;
}

// Looks for pairs within the selection. It describes the first atom of the first pair, and under
// ires and aname where Contacts uses iseq and atname; scripts depend on that difference.
bool ContactsAmong(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!Select(o, &g)) return false;
    RefreshFromEngine();
    std::vector<CnumInt2> pairs;
    const int n = g_psf->GetCloseContactsAmong(&g.m_atoms, o.cutoff, true, &pairs, true);
    if (n == 0) CsysUtility::logpf(" there are no %g closed contact pairs among the atoms selected\n", o.cutoff);
    Pub("ncontacts", n);
    if (n > 0) pubContactAtom(pairs[0].first, "ires", "aname");
    return true;
}

}  // namespace tellq
