// Building one ion as a system of its own (see the header).
#include "molsys/mdpsf_ion.h"

#include <cmath>
#include <cstdio>

#include "base/mdpsf_typename.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_files.h"

namespace {

// The atoms of the coordinate file; false, with a message, when it is
// missing or cannot be read.  A format the readers do not know reads nothing.
bool readIonFile(const tion_request_& req, CmdPSF* ion)
{
    // No file given counts as success with an empty ion, which sends BuildIonSystem on to building
    // from the template name.
    if (req.crdfile.isEmpty()) return true;
    if (!CsysUtility::IsFileExist(req.crdfile.c_str())) {
        CsysUtility::logpfs("** file %s not found\n", req.crdfile.c_str());
        return false;
    }
    // With an unknown format, ok stays true and the ion stays empty, so BuildIonSystem goes on
    // with req.name as if no file had been given.
    bool ok = true;
    if (req.crdfmt.isSameNoCase("pdb"))
        ok = CmdPSF_Reader(*ion).LoadPDBFile(req.crdfile, false, 0);
    else if (req.crdfmt.isOneOfNoCase(CmdString("chm"), CmdString("charmm")))
        ok = CmdPSF_Reader(*ion).LoadCharmmCrd(req.crdfile.c_str(), false);
    if (!ok) {
        // a reader stopped part way keeps what it read: nothing of it is used
        ion->Clear();
        CsysUtility::logpfs("** failed to read ion file %s\n", req.crdfile.c_str());
    }
    return ok;
}

// The atoms read rebuilt from their templates, under the given name.
bool rebuildFromTemplates(const tion_request_& req, CdaZuro* ff, CmdPSF* ion)
{
    // Only the residue name is overwritten; segment, number and insertion code stay as read, so
    // the renaming does not merge residues.
    if (req.name.isNotEmpty()) {
        const CmdPSF_TypeName name(req.name);
        for (CmdPSF_Atom& a : ion->m_atoms) a.m_resname = name;
    }
    if (CmdPSF_Editor(*ion).Build(ion, ff)) return true;
    // The ion may hold no atoms at this point, so the count is tested before atom 0 is asked for
    // its name.
    CsysUtility::logpfs("** failed to build ion %s from the residue templates\n",
                        ion->GetAtomCount() > 0 ? ion->GetAtomResn(0).c_str() : "");
    return false;
}

}  // namespace

int AssignAtomRadii(CmdPSF* psf, CdaZuro* ff)
{
    if (!psf->BuildPara(ff)) psf->AssignAtomTypes(ff);
    int missing = 0;
    // The tests run in this order because m_itype must be non-negative and ff present before the
    // radius lookup; without a force field every atom counts as missing.
    for (const CmdPSF_Atom& a : psf->m_atoms)
        if (a.m_itype < 0 || !ff || ff->GetTypeVdw(a.m_itype) < 0) ++missing;
    return missing;
}

// props is written only on success, whereas ion can still hold atoms after a failure, for example
// when it has two residues.
bool BuildIonSystem(const tion_request_& req, CdaZuro* ff, CmdPSF* ion, tion_props_* props)
{
    ion->Clear();
    if (!ff) {
        CsysUtility::logpfs("** no force field loaded\n");
        return false;
    }
    // a radius that is no number would keep every grid point
    if (!std::isfinite(req.radius)) {
        CsysUtility::logpfs("** invalid ion radius %g\n", req.radius);
        return false;
    }
    if (!readIonFile(req, ion)) return false;
    // Atoms from the file take precedence: the name then only relabels them. The template alone is
    // used when the file gave none, and with neither the ion stays empty and is refused below.
    if (ion->GetAtomCount() == 0 && req.name.isNotEmpty()) {
        CmdPSF_Editor(*ion).AddResidue(CmdPSF_TypeName("ION"), 1, CmdPSF_TypeName(req.name), ff);
        const double origin[3] = {0.0, 0.0, 0.0};
        for (CmdPSF_Atom& a : ion->m_atoms) a.SetCrd(origin);
    } else if (ion->GetAtomCount() > 0 && !rebuildFromTemplates(req, ff, ion)) {
        return false;
    }
    if (ion->GetAtomCount() == 0) {
        if (req.name.isNotEmpty())
            CsysUtility::logpfs("** bad ion name %s\n", req.name.c_str());
        else
            CsysUtility::logpfs("** failed to build ion\n");
        return false;
    }
    // The count is kept until the residue check is done, so an ion with several residues is
    // reported as that even if atoms also lack radii.
    const int untyped = AssignAtomRadii(ion, ff);
    if (ion->GetResidueCount() > 1) {
        if (req.multiNamesFile)
            CsysUtility::logpfs("** bad ion file, there are multi-types ions in the file %s\n", req.crdfile.c_str());
        else
            CsysUtility::logpfs("** bad ion file, there are multi-types ions found\n");
        return false;
    }
    if (untyped > 0) {
        CsysUtility::logpfs("** %d atoms of ion %s have no force-field type or van der Waals radius\n", untyped,
                            ion->GetAtomResn(0).c_str());
        return false;
    }
    // The default -1 and a plain 0 both select the ion's own radius, while 1.5 is taken as given.
    props->radius = req.radius < 1e-10 ? ion->GetMolVdWRadii() : req.radius;
    props->charge = ion->GetTotalCharge();
    props->resname = ion->GetAtomResn(0);
    return true;
}

CmdPSF_AtomGroup AppendIon(CmdPSF* psf, CmdPSF* ion, CdaZuro* ff)
{
    const CmdPSF_TypeName seg("ION");
    // The number is taken before the ion joins, so its own atoms do not count: with residues 1 to
    // 3 in segment ION it becomes 4. One number for all atoms makes them a single residue.
    const int resid = psf->GetUnunsedIRes(seg);
    for (CmdPSF_Atom& a : ion->m_atoms) {
        a.m_segname = seg;
        a.m_resid = resid;
        a.m_icode = 0;
    }
    // The old count is the index of the first appended atom: a one-atom ion added to 100 atoms
    // gives a group holding just index 100.
    const int first = psf->GetAtomCount();
    CmdPSF_Editor(*psf).Append(ion);
    AssignAtomRadii(psf, ff);
    CmdPSF_AtomGroup group;
    for (int k = first; k < psf->GetAtomCount(); ++k) group.Add(k);
    return group;
}

bool WriteIonGridText(const CmdString& path, const std::vector<CmdXYZCoord>& points)
{
    CsysOutFile out;
    if (!out.Open(path.c_str(), CsysUtility::m_mainargv.backup) || !out.fp()) {
        CsysUtility::logpfs("** failed to open file %s for writing\n", path.c_str());
        return false;
    }
    for (const CmdXYZCoord& p : points) {
        // A failed write leaves the loop instead of returning, so that it is reported at the same
        // place as a failed Commit.
        if (std::fprintf(out.fp(), "%g %g %g\n", p.x, p.y, p.z) < 0) {
            out.fail();
            break;
        }
    }
    // Output is buffered, so successful fprintf calls do not prove the data was written; the
    // result of Commit decides.
    if (out.Commit()) return true;
    CsysUtility::errorp("** failed on writing file \"%s\"%s\n", path.c_str(),
                        CsysUtility::ErrorCause(out.error()).c_str());
    return false;
}
