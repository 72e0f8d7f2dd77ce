// The building commands as scripts inside the test process: build (its
// subcommands, its run-control keys, the engine that is not there yet),
// loadmsf with build and append, residue and segment with every refusal and
// its message, and checkmsf with its early stops.  Templates and van der
// Waals values: tests/molsys/data/templates.rtf and templates.prm (written
// by hand); a real system for the full check where the shared data exist.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/template_testutil.h"
#include "interp/cmd_testutil.h"

namespace {

using cmdtest::FileExists;
using cmdtest::WriteFile;
using templtest::find;

// Keeps the fixture path up to and including its last slash and puts the name behind it, so the
// data files are looked for beside templates.rtf. Without a slash find_last_of gives npos, npos +
// 1 wraps to 0, and the bare name comes back.
std::string dataFile(const char* name)
{
    const std::string rtf = templtest::fixture();
    return rtf.substr(0, rtf.find_last_of('/') + 1) + name;
}

// Returns script text, not a result: two command lines, each closed by a newline, so a test can
// put further commands straight behind it. What it loads stays in the process, so later scripts of
// the same test need not repeat it.
std::string loadFF()
{
    return "loadrtf file=" + dataFile("templates.rtf") + "\nloadprm file=" + dataFile("templates.prm") + "\n";
}

// a PDB of residues ALA 1, GLY 2, ALA 3 of segment P: N, CA and C only, and
// one atom (XX) that no template names
const char* const kPdb =
    "ATOM      1  N   ALA P   1       0.000   0.000   0.000  1.00  0.00      P\n"
    "ATOM      2  CA  ALA P   1       1.458   0.000   0.000  1.00  0.00      P\n"
    "ATOM      3  C   ALA P   1       2.009   1.420   0.000  1.00  0.00      P\n"
    "ATOM      4  XX  ALA P   1       9.000   9.000   9.000  1.00  0.00      P\n"
    "ATOM      5  N   GLY P   2       3.332   1.536   0.000  1.00  0.00      P\n"
    "ATOM      6  CA  GLY P   2       3.988   2.839   0.000  1.00  0.00      P\n"
    "ATOM      7  C   GLY P   2       5.504   2.693   0.000  1.00  0.00      P\n"
    "ATOM      8  N   ALA P   3       6.040   1.470   0.000  1.00  0.00      P\n"
    "END\n";

// Fixture for all the tests here. The build command writes its run-control keys into the
// process-wide g_mdcp, so the fields a test may change are copied before it and written back after
// it; otherwise a key stored by one test would be seen by the next. A test that sets a further
// g_mdcp field must add it to both SetUp and TearDown.
class BuildCmds : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        // The base part runs first, because the lines below already write into m_dir.
        cmdtest::CmdTest::SetUp();
        if (!FileExists(templtest::fixture())) GTEST_SKIP() << "fixture absent";
        WriteFile(m_dir / "pep.pdb", kPdb);
        // The position in the list is the only link to the field: TearDown reads index 0 as nstep
        // and 1 to 3 as divX, divY and divZ. A field added here must get the same index there.
        m_saved = {g_mdcp.nstep, g_mdcp.divX, g_mdcp.divY, g_mdcp.divZ};
        // The integer keys have a vector of their own, since a braced list for a vector of double
        // refuses int variables as a narrowing conversion.
        m_ints = {g_mdcp.iintegrationtype, g_mdcp.irandtype, g_mdcp.itrjfmt, g_mdcp.irandseed};
    }
    void TearDown() override
    {
        cmdtest::ReleaseObjects();
        g_mdcp.nstep = m_saved[0];
        g_mdcp.divX = m_saved[1];
        g_mdcp.divY = m_saved[2];
        g_mdcp.divZ = m_saved[3];
        g_mdcp.iintegrationtype = m_ints[0];
        g_mdcp.irandtype = m_ints[1];
        g_mdcp.itrjfmt = m_ints[2];
        g_mdcp.irandseed = m_ints[3];
        cmdtest::CmdTest::TearDown();
    }
    // a script that must fail with the line
    void fails(const std::string& script, const std::string& line)
    {
        // The log is local, so nothing from an earlier script of the test can satisfy the search.
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        // This is a substring search: a caller may pass only the beginning of a long message, and
        // lines logged before or after it do not matter.
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
    // Saved nstep, divX, divY and divZ, in that order.
    std::vector<double> m_saved;
    // Saved iintegrationtype, irandtype, itrjfmt and irandseed, in that order.
    std::vector<int> m_ints;
};

// Builds the same peptide in two ways, from a system already loaded and while loading, and
// compares the connectivity lists. The second half then fills in coordinates and checks that a
// partial result is reported as a failure unless only internal coordinates were asked for.
TEST_F(BuildCmds, BuildMsfAndLoadmsfBuildGiveTheSameSystem)
{
    std::string log;
    ASSERT_TRUE(Run(loadFF() + "loadmsf pep.pdb fmt=pdb\nbuild msf nstep=500\n", &log)) << log;
    EXPECT_NE(log.find(" building segment P\n"), std::string::npos);
    // A run-control key is stored by the msf subcommand too, not just by the one that builds an
    // engine.
    EXPECT_EQ(g_mdcp.nstep, 500);
    // The count comes from the templates, not from the 8 atoms of the file: 10 for each ALA and 7
    // for GLY give 10 + 7 + 10 = 27.
    ASSERT_EQ(g_psf->GetAtomCount(), 27);
    // A copy is needed because the next script replaces the system behind g_psf, and both are
    // compared below.
    const CmdPSF built(*g_psf);
    EXPECT_EQ(find(built, "P", 1, "XX"), -1);
    // Exact equality is meant: a coordinate from the file must pass through the build unchanged,
    // while an atom added by the template (HA1) stays marked as having none.
    EXPECT_EQ(built.m_atoms[(size_t)find(built, "P", 2, "CA")].m_crd.x, 3.988);
    EXPECT_FALSE(built.m_atoms[(size_t)find(built, "P", 2, "HA1")].IsCrdInitiated());

    ASSERT_TRUE(Run("loadmsf pep.pdb fmt=pdb build\n", &log)) << log;
    EXPECT_EQ(templtest::bonds(*g_psf), templtest::bonds(built));
    EXPECT_EQ(templtest::dihedrals(*g_psf), templtest::dihedrals(built));
    EXPECT_EQ(templtest::cmaps(*g_psf), templtest::cmaps(built));

    // the residues missing atoms get them from the internal coordinates;
    // what neither they nor the bonds (whose parameters this force field
    // lacks) reach is named, and the command fails
    EXPECT_FALSE(Run("build unkcrd\n", &log)) << log;
    EXPECT_NE(log.find(" total "), std::string::npos);
    // Counted after the failed command: the atoms it could place keep their new coordinates, so
    // the number must be below that of the untouched copy, and the messages must give the same
    // number.
    const int left = g_psf->GetUnassignedCoordsCount(nullptr);
    EXPECT_EQ(left < built.GetUnassignedCoordsCount(nullptr), true);
    EXPECT_NE(log.find("* " + std::to_string(left) + " atoms stay without coordinates: P 1 ALA HN, "),
              std::string::npos)
        << log;
    // The message uses the name unknowncrd although the script wrote unkcrd; both spellings reach
    // the same subcommand.
    EXPECT_NE(log.find("** build unknowncrd: " + std::to_string(left) + " atoms cannot be placed"), std::string::npos);
    // with internal coordinates only, that is what was asked
    EXPECT_TRUE(Run("build unkcrd method=iconly\n", &log)) << log;
    // Atoms may still be left over here, but the command succeeds and points to the fuller method
    // instead.
    EXPECT_NE(log.find(" build unknowncrd without method=iconly fits them"), std::string::npos) << log;
}

// A residue without a template makes the build fail midway. The test gives the current system a
// cell and an image group first, so that a build which replaced or rebuilt the system before
// failing would show up by their loss.
TEST_F(BuildCmds, FailedBuildKeepsTheSystemItsCellAndGroups)
{
    std::string bad = kPdb;
    // Both names have three letters, so the fixed columns of the PDB lines do not shift. The loop
    // ends because UNK does not contain GLY.
    for (size_t at = bad.find("GLY"); at != std::string::npos; at = bad.find("GLY")) bad.replace(at, 3, "UNK");
    WriteFile(m_dir / "bad.pdb", bad);
    std::string log;
    // Loading without build needs no template, so the unknown residue is accepted here and only
    // refused by the build below.
    ASSERT_TRUE(Run(loadFF() + "loadmsf bad.pdb fmt=pdb\n", &log)) << log;
    // The address is kept, not a copy: the check is that the very same object is still the current
    // system.
    CmdPSF* const system = g_psf;
    const double cell[6] = {20, 20, 20, 90, 90, 90};
    ASSERT_TRUE(g_psf->SetupPBCBox("cubic", cell));
    g_psf->m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0, 1}));
    fails("build msf\n", "** failed to add residue P 2 UNK\n");
    EXPECT_EQ(g_psf, system);
    // All 8 atoms of the file are there, XX included, since nothing has been built from templates.
    EXPECT_EQ(g_psf->GetAtomCount(), 8);
    EXPECT_TRUE(g_psf->m_box.IsValid());
    EXPECT_EQ(g_psf->m_imggroups.size(), 1u);
    // the loading form: the current system stays as well
    fails("loadmsf bad.pdb fmt=pdb build\n", "** Failed on loading PDB file bad.pdb\n");
    EXPECT_EQ(g_psf, system);
}

// Walks through the refusals in the order in which they take effect, then through the run-control
// keys. The expected numbers depend on the calls before them, because a key that is not given
// keeps its earlier value.
TEST_F(BuildCmds, BuildSubcommandsAndTheirKeys)
{
    // no system, no force field, no subcommand
    fails("build\n", "** unknown subcommand \n");
    fails("build msf\n", "Please load a psf first\n");
    std::string log;
    ASSERT_TRUE(Run("loadmsf pep.pdb fmt=pdb\n", &log));
    fails("build msf\n", "** no force field loaded\n");
    fails("build unknowncrd\n", "** no force field loaded\n");
    // No force field is loaded at this point either, so the message shows that the subcommand name
    // is judged before the force field is asked for.
    fails("build msf2\n", "** unknown subcommand msf2\n");
    // With neither a box nor a force field present, the missing box is what gets reported.
    fails("build ionacc\n", "** please setup PBC box first\n");
    ASSERT_TRUE(Run(loadFF(), &log));

    // atoms read from a PDB file have no force-field types, so no engine is
    // built: the run-control keys are stored all the same
    fails("build command=core nstep=1000 integrator=VVER randtype=LCGS trjfmt=tavir randseed=77\n",
          "** force-field parameters are missing for the system (see above)\n");
    // The command has failed, yet all five keys must have arrived: VVER is stored as 2, LCGS as 1
    // and tavir as 0.
    EXPECT_EQ(g_mdcp.nstep, 1000);
    EXPECT_EQ(g_mdcp.iintegrationtype, 2);
    EXPECT_EQ(g_mdcp.irandtype, 1);
    EXPECT_EQ(g_mdcp.itrjfmt, 0);
    EXPECT_EQ(g_mdcp.irandseed, 77);
    // a generator that is none fails every subcommand before a key is stored
    fails("build core integrator=verlet randtype=xyz nstep=5\n", "** randtype=xyz: randtype takes old, new or lcgs\n");
    // The integrator stands before the bad randtype in the script, but it still has to be 2 from
    // the call above: the generator name is checked before any key is stored, whatever the order
    // of the keys.
    EXPECT_EQ(g_mdcp.nstep, 1000);
    EXPECT_EQ(g_mdcp.iintegrationtype, 2);
    EXPECT_EQ(g_mdcp.irandtype, 1);
    // The failure comes from the engine that cannot be built; the point is the second set of
    // names, where verlet is 1, old is 0 and charmm is 1.
    ASSERT_FALSE(Run("build core integrator=verlet randtype=old trjfmt=charmm divX=1024\n", &log));
    EXPECT_EQ(g_mdcp.iintegrationtype, 1);
    EXPECT_EQ(g_mdcp.irandtype, 0);
    EXPECT_EQ(g_mdcp.itrjfmt, 1);
    EXPECT_EQ(g_mdcp.divX, 1024);
    // divX is not given, so its 1024 from the previous call appears in the message beside the bad
    // 1024.5. The refusal puts the dividing parameters back to 1, also the one that was good,
    // while the integrator is still stored (leapfrog is 0).
    ASSERT_FALSE(Run("build mdcore divY=1024.5 integrator=leapfrog\n", &log));
    EXPECT_NE(log.find("** bad topology dividing parameter 1024 1024.5 "), std::string::npos) << log;
    EXPECT_EQ(g_mdcp.divX, 1.0);
    EXPECT_EQ(g_mdcp.divY, 1.0);
    EXPECT_EQ(g_mdcp.iintegrationtype, 0);
}

// Runs the successful edits first, each building on the one before, then a table of refusals
// against the resulting system, and at last the checks for a missing force field and a missing
// system.
TEST_F(BuildCmds, ResidueCommandEditsAndRefuses)
{
    std::string log;
    ASSERT_TRUE(Run(loadFF() + "loadmsf pep.pdb fmt=pdb build\n", &log)) << log;
    // The residue name is given in lower case and still finds its template; the log line repeats
    // it as typed.
    ASSERT_TRUE(Run("residue add residue=\"P 4\" newresn=ala\n", &log)) << log;
    EXPECT_NE(log.find(" residue P 4 (ala) added successfully\n total 10 atoms added\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("rebuild"), std::string::npos);  // no engine, no reminder
    // This uses select= and resn=, the table below residue= and newresn=; both pairs of keys are
    // accepted by mutate.
    ASSERT_TRUE(Run("residue mutate select=\"P 2\" resn=ALA\n", &log)) << log;
    EXPECT_NE(log.find(" Mutated P 2 GLY to ALA\n"), std::string::npos);
    // An engine object merely has to exist for the reminder to be printed. It is created only now
    // because the add above checks that no reminder appears without one.
    g_core = new CmdCore;
    ASSERT_TRUE(Run("residue patch residue=\"P 1\" presn=NTER\n", &log)) << log;
    EXPECT_NE(log.find(" patched residue P 1 ALA with NTER\n You need to re-initiate/rebuild MD system !!!!\n"),
              std::string::npos)
        << log;
    // P 2 is reported as ALA because the mutation above already changed it, and P 4 exists only
    // through the add. The order of these scripts therefore matters.
    ASSERT_TRUE(Run("residue cmd=patch residue1=\"P 2\" residue2=\"P 4\" presn=LNK2\n", &log)) << log;
    EXPECT_NE(log.find(" patched residues P 2 ALA, P 4 ALA with LNK2\n"), std::string::npos) << log;

    // Taken after the successful edits, as the baseline for all the refusals below.
    const int natoms = g_psf->GetAtomCount(), nbonds = g_psf->GetBondCount();
    struct Case {
        const char* script;
        const char* line;
    } cases[] = {
        {"residue insert residue=\"P 3\" newresn=ALA\n", "** residue P 3 already exists\n"},
        {"residue add residue=\"P 9\" newresn=NOPE\n", "** invalid residue name NOPE\n"},
        {"residue mutate residue=\"P 9\" newresn=GLY\n", "** no residue P 9 found\n"},
        {"residue mutate residue=\"P 3\" newresn=NOPE\n", "** invalid mutating residue name NOPE\n"},
        {"residue patch residue=\"P 9\" presn=NTER\n", "** no residue P 9 found\n"},
        {"residue patch residue=\"P 1\" residue2=\"Q 4\" presn=DISU\n", "** no residue2 Q 4 found\n"},
        {"residue patch residue=\"P 1\" presn=NOPE\n", "** invalid patching residue name NOPE\n"},
        {"residue patch residue=P presn=NTER\n", "** bad residue expression \"P\": it takes \"<segment> <residue "
                                                  "number>\", an insertion code joined to the number (\"PROA 14A\")\n"},
        {"residue patch residue=\"P x3\" presn=NTER\n", "** bad residue expression \"P x3\": \"x3\" is no residue ID"},
        {"residue patch residue=\"P 1\" residue2=\"P\" presn=DISU\n", "** bad residue2 expression \"P\": it takes"},
        {"residue add newresn=ALA\n", "** no residue given: residue=\"<segment> <residue number>\" is needed\n"},
        {"residue delete residue=\"P 1\"\n", "** unknown residue subcommand delete\n"},
        {"residue\n", "** unknown residue subcommand \n"},
    };
    // All cases run against the same system, so a refusal that left half an edit behind would show
    // in the counts, and the script is printed to tell which case did it.
    for (const Case& c : cases) {
        fails(c.script, c.line);
        EXPECT_EQ(g_psf->GetAtomCount(), natoms) << c.script;
        EXPECT_EQ(g_psf->GetBondCount(), nbonds) << c.script;
    }
    delete g_ffPara;
    // The pointer must be cleared after the delete, since a null g_ffPara is what stands for no
    // force field; a dangling one would be used.
    g_ffPara = nullptr;
    fails("residue add residue=\"P 9\" newresn=ALA\n", "** no force field loaded\n");
    delete g_psf;
    g_psf = nullptr;
    // Both the system and the force field are gone now, and the missing system is the one reported
    // first.
    fails("residue add residue=\"P 9\" newresn=ALA\n", "Please load a psf first\n");
}

// A segment patch may name a template for each end. Both names have to be known before either end
// is touched, otherwise a wrong last name would leave the first residue already patched.
TEST_F(BuildCmds, SegmentCommandChecksBothTemplatesFirst)
{
    std::string log;
    ASSERT_TRUE(Run(loadFF() + "loadmsf pep.pdb fmt=pdb build\n", &log)) << log;
    const CmdPSF before(*g_psf);
    fails("segment patch segn=P first=NTER last=NOPE\n", "** invalid last patching residue name\n");
    EXPECT_EQ(templtest::bonds(*g_psf), templtest::bonds(before));
    // HN of the first residue is the witness: NTER removes it, as the later check shows, so its
    // presence proves that the valid first patch was not applied.
    EXPECT_NE(find(*g_psf, "P", 1, "HN"), -1);
    fails("segment patch segn=P first=NOPE\n", "** invalid first patching residue name\n");
    fails("segment patch segn=Q first=NTER\n", "** no segment Q found\n");
    fails("segment cut segn=P\n", "** unknown segment subcommand cut\n");
    ASSERT_TRUE(Run("segment patch segn=P last=CTER\n", &log)) << log;
    EXPECT_NE(log.find("<< patched last residue P 3 ALA using CTER\n"), std::string::npos);
    // With only last= given the first residue keeps its HN, while OT1 appears on residue 3.
    EXPECT_NE(find(*g_psf, "P", 1, "HN"), -1);
    EXPECT_NE(find(*g_psf, "P", 3, "OT1"), -1);
    ASSERT_TRUE(Run("segment patch segn=P first=NTER\n", &log)) << log;
    EXPECT_NE(log.find("<< patched first residue P 1 ALA using NTER\n"), std::string::npos);
    EXPECT_EQ(find(*g_psf, "P", 1, "HN"), -1);
    // Naming no patch at all is no error.
    ASSERT_TRUE(Run("segment patch segn=P\n", &log)) << log;
    // a segment of one residue takes both patches
    ASSERT_TRUE(Run("residue add residue=\"W 1\" newresn=ALA\nsegment patch segn=W first=NTER last=CTER\n", &log));
    // HT1 comes from the first patch and OT2 from the last, so finding both shows that the second
    // patch did not undo the first on the same residue.
    EXPECT_NE(find(*g_psf, "W", 1, "HT1"), -1);
    EXPECT_NE(find(*g_psf, "W", 1, "OT2"), -1);
}

// checkmsf works in stages and stops at the first one that finds something. The script variables
// for later stages are set to -1 beforehand, a value no count can have, so a stage that did not
// run is told apart from one that found 0.
TEST_F(BuildCmds, CheckmsfStopsAtUntypedAtomsAndAtMissingCoordinates)
{
    fails("checkmsf\n", "Please load a psf first\n");
    std::string log;
    ASSERT_TRUE(Run("loadmsf pep.pdb fmt=pdb\n", &log));
    fails("checkmsf\n", "** no force field loaded\n");
    // the atom whose type the force field lacks, and only it, is bad
    ASSERT_TRUE(Run(loadFF() + "loadmsf pep.pdb fmt=pdb build\nresidue add residue=\"X 1\" newresn=XUK\n"
                               "nuninit=-1\nnbadbonds=-1\ncheckmsf tolbond=0.1\n",
                    &log))
        << log;
    // Finding bad atoms does not make the command fail: the script succeeds and the result is read
    // from the variables.
    EXPECT_EQ(Var("nbadatoms"), "1");
    EXPECT_EQ(Var("nuninit"), "-1");
    EXPECT_EQ(Var("nbadbonds"), "-1");
    EXPECT_NE(log.find(" *there are total 1 atoms with unknown force filed type\n"), std::string::npos) << log;
    // typed, but without coordinates
    ASSERT_TRUE(Run("loadmsf pep.pdb fmt=pdb build\ncheckmsf\n", &log)) << log;
    // Variables outlive a script. nbadatoms and nuninit are now overwritten by the two stages that
    // ran, while nbadbonds, checked below, still holds the -1 set by the previous script.
    EXPECT_EQ(Var("nbadatoms"), "0");
    EXPECT_EQ(Var("nuninit"), std::to_string(g_psf->GetUnassignedCoordsCount(nullptr)));
    // the advice names what to do where build unknowncrd leaves atoms
    EXPECT_NE(log.find(" build unknowncrd places the atoms that internal coordinates or placed bond partners reach; "
                       "the atoms it leaves (it names them) need coordinates from a file (loadcrd)"),
              std::string::npos)
        << log;
    EXPECT_EQ(Var("nbadbonds"), "-1");
}

// Takes a complete tripeptide through the full check: first without findings, then with one
// stretched bond, then with a wide contact distance, and finally with parameters that lack the
// CMAP section. The stretched hydrogen is not put back, so the later steps run on the altered
// system.
TEST_F(BuildCmds, CheckmsfOnARealSystem)
{
    const std::string ala = std::string(TAVIR_SHARED_DIR) + "/data/ala_ala_ala/";
    if (!FileExists(ala + "ala_ala_ala.psf")) GTEST_SKIP() << "shared data absent: " << ala;
    std::string log;
    ASSERT_TRUE(Run("loadrtf file=" + ala + "top_all22_prot.inp\nloadprm file=" + ala +
                        "par_all22_prot.inp\nloadpsf file=" + ala + "ala_ala_ala.psf fmt=charmm crdfile=" + ala +
                        "ala_ala_ala.crd crdfmt=chm\ncheckmsf\n",
                    &log))
        << log;
    for (const char* v : {"nbadatoms", "nuninit", "nbadbonds", "nbadangles", "nbadcontacts"}) EXPECT_EQ(Var(v), "0") << v;
    EXPECT_NE(log.find(" there are no bad bonds\n there are no bad angles\n there are no bad contacts (no nonbonded "
                       "atoms nearer than closecontact=0.8 A)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Var("nbadcmaps"), "0");
    // one hydrogen pushed 0.5 A outwards along its bond: that bond is bad,
    // no angle changes
    CmdPSF_Atom& ha = g_psf->m_atoms[(size_t)find(*g_psf, "AAL", 2, "HA")];
    const CmdXYZCoord ca = g_psf->m_atoms[(size_t)find(*g_psf, "AAL", 2, "CA")].m_crd;
    const double dx = ha.m_crd.x - ca.x, dy = ha.m_crd.y - ca.y, dz = ha.m_crd.z - ca.z;
    // The bond vector times f has length 0.5 whatever the bond length: for a bond of 1.08 A, f is
    // about 0.463, and 0.463 * 1.08 gives 0.5. Moving along the bond keeps its direction from CA,
    // so the angles at CA stay as they were.
    const double f = 0.5 / std::sqrt(dx * dx + dy * dy + dz * dz);
    ha.m_crd = CmdXYZCoord(ha.m_crd.x + f * dx, ha.m_crd.y + f * dy, ha.m_crd.z + f * dz);
    // The shift of 0.5 A exceeds the tolerance of 0.4 A by enough that a small initial deviation
    // of the bond does not matter. With closecontact=0 no distance can fall below the limit, so
    // the moved hydrogen cannot add a contact of that kind.
    ASSERT_TRUE(Run("checkmsf tolbond=0.4 closecontact=0\n", &log)) << log;
    EXPECT_EQ(Var("nbadbonds"), "1");
    EXPECT_EQ(Var("nbadangles"), "0");
    EXPECT_EQ(Var("nbadcontacts"), "0");
    EXPECT_NE(log.find(" number of bad bonds: 1\n"), std::string::npos) << log;
    // the contacts are judged by the distance the line names
    ASSERT_TRUE(Run("checkmsf closecontact=2\n", &log)) << log;
    // ... and the count line names both kinds it adds up
    const std::string n = Var("nbadcontacts");
    // The number depends on the geometry, so it is taken from the variable; total and first part
    // must agree because the second kind counts 0. tolbond is named as 0.3 again: the 0.4 of the
    // previous call does not carry over.
    const std::string counted = " number of bad contacts: " + n + " (" + n +
                                " pairs of nonbonded atoms nearer than closecontact=2 A, 0 pairs of atoms within "
                                "tolbond=0.3 A of a bond's length that no bond joins)\n";
    EXPECT_NE(log.find(counted), std::string::npos) << log;

    // The topology's CMAP lines with parameters that have no CMAP section:
    // the cross term is named with what to do, by checkmsf and by energy.
    std::string prm = cmdtest::ReadFile(ala + "par_all22_prot.inp");
    const size_t from = prm.find("\nCMAP"), to = prm.find("\nNONBONDED");
    // Both markers must be found and in this order, or the erase below would get a meaningless
    // range.
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
    // The text from the newline before CMAP up to the newline before NONBONDED is cut out, so
    // NONBONDED still starts a line of its own.
    prm.erase(from, to - from);
    WriteFile(m_dir / "nocmap.prm", prm);
    const std::string advice = "* the topology gave the system cross terms (CMAP) that the parameter files loaded have "
                               "no CMAP entry for: load the parameter file with the CMAP section";
    ASSERT_TRUE(Run("loadprm file=nocmap.prm\ncheckmsf\n", &log)) << log;
    EXPECT_EQ(Var("nbadcmaps"), "1");
    // The eight types are the two dihedrals of the cross term, four atoms each: C, NH1, CT1, C and
    // then NH1, CT1, C, NH1.
    EXPECT_NE(log.find(" *no FF parameter for cmap type C -- NH1 -- CT1 -- C -- NH1 -- CT1 -- C -- NH1: 1 cmap (the "
                       "first: cmap 0 ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" number of cross terms without parameters: 1\n" + advice), std::string::npos) << log;
    // The same gap that checkmsf only counts makes energy fail, with the same advice.
    EXPECT_FALSE(Run("energy\n", &log));
    EXPECT_NE(log.find("no Cmap type"), std::string::npos) << log;
    EXPECT_NE(log.find(advice), std::string::npos) << log;
}

// The disulfide patch on aa20_vac (CYS 2; LYS 9, SER 16, GLY 6 and LEU 10
// hold no thiol): between a cysteine and a residue of another kind it fails
// with the residue it found wanting and leaves the system as it was, what
// the residue holds (HG1 of LYS and SER) or lacks (GLY, LEU) notwithstanding.
// Between two cysteines (SER 16 mutated) it bridges them.
TEST_F(BuildCmds, DisulfideOnlyBetweenCysteines)
{
    const std::string d = std::string(TAVIR_SHARED_DIR) + "/data/aa20_vac/";
    if (!FileExists(d + "step1_pdbreader.psf")) GTEST_SKIP() << "shared data absent: " << d;
    std::string log;
    ASSERT_TRUE(Run("loadrtf file=" + d + "top_all36_prot.rtf\nloadprm file=" + d +
                        "par_all36m_prot.prm\nloadpsf file=" + d + "step1_pdbreader.psf fmt=charmm crdfile=" + d +
                        "step1_pdbreader.crd crdfmt=chm\n",
                    &log))
        << log;
    // The reference for every refused patch below, down to types and charges.
    const CmdPSF before(*g_psf);
    struct Case {
        int first, second;
        // The digit in front of the atom name tells which of the two residues is meant: with 2 and
        // 9 the lysine is second and lacks 2SG, with 9 and 2 it is first and lacks 1SG. LYS and
        // SER do have an HG1 and are stopped at the sulfur; GLY and LEU are already stopped at
        // HG1.
        const char* missing;
    } cases[] = {
        {2, 9, "** no atom 2SG found in residue PROA 9 LYS\n"},
        {2, 16, "** no atom 2SG found in residue PROA 16 SER\n"},
        {9, 2, "** no atom 1SG found in residue PROA 9 LYS\n"},
        {16, 2, "** no atom 1SG found in residue PROA 16 SER\n"},
        {2, 6, "** no atom 2HG1 found in residue PROA 6 GLY\n"},
        {2, 10, "** no atom 2HG1 found in residue PROA 10 LEU\n"},
    };
    for (const Case& c : cases) {
        const std::string line = "residue patch residue=\"PROA " + std::to_string(c.first) + "\" residue2=\"PROA " +
                                 std::to_string(c.second) + "\" presn=DISU\n";
        SCOPED_TRACE(line);
        EXPECT_FALSE(Run(line, &log));
        EXPECT_NE(log.find(c.missing), std::string::npos) << log;
        EXPECT_NE(log.find("** patch DISU not applied to residue PROA " + std::to_string(c.first) + " and PROA " +
                           std::to_string(c.second) + ": "),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(" patched residues"), std::string::npos) << log;
        // This ends the test on a mismatch, because the loop below uses one index for both atom
        // lists.
        ASSERT_EQ(g_psf->GetAtomCount(), before.GetAtomCount());
        for (int k = 0; k < before.GetAtomCount(); ++k) {
            const CmdPSF_Atom &a = g_psf->m_atoms[(size_t)k], &b = before.m_atoms[(size_t)k];
            EXPECT_EQ(templtest::key(*g_psf, k), templtest::key(before, k));
            // Equal counts and bonds would not reveal a patch that retyped or recharged some atoms
            // before it failed, so each atom is compared as well.
            EXPECT_STREQ(a.m_typename.c_str(), b.m_typename.c_str());
            EXPECT_EQ(a.m_charge, b.m_charge);
        }
        EXPECT_EQ(templtest::bonds(*g_psf), templtest::bonds(before));
        EXPECT_EQ(templtest::angles(*g_psf), templtest::angles(before));
        EXPECT_EQ(templtest::dihedrals(*g_psf), templtest::dihedrals(before));
        EXPECT_EQ(templtest::impropers(*g_psf), templtest::impropers(before));
    }
    // two cysteines: HG1 of both gone, the sulfurs retyped and bonded
    ASSERT_TRUE(Run("residue mutate residue=\"PROA 16\" newresn=CYS\n"
                    "residue patch residue=\"PROA 2\" residue2=\"PROA 16\" presn=DISU\n",
                    &log))
        << log;
    EXPECT_NE(log.find(" patched residues PROA 2 CYS, PROA 16 CYS with DISU\n"), std::string::npos) << log;
    EXPECT_EQ(find(*g_psf, "PROA", 2, "HG1"), -1);
    EXPECT_EQ(find(*g_psf, "PROA", 16, "HG1"), -1);
    const int s2 = find(*g_psf, "PROA", 2, "SG"), s16 = find(*g_psf, "PROA", 16, "SG");
    // find gives -1 for a missing atom, and both results are used as indices below, so the test
    // must stop here in that case.
    ASSERT_GE(s2, 0);
    ASSERT_GE(s16, 0);
    EXPECT_TRUE(g_psf->isBondExist(s2, s16));
    EXPECT_STREQ(g_psf->m_atoms[(size_t)s2].m_typename.c_str(), "SM");
    EXPECT_STREQ(g_psf->m_atoms[(size_t)s16].m_typename.c_str(), "SM");
}

// Saves a built peptide and appends it to the system in memory: refused while the segment names
// are the same, accepted once they differ. The last part covers appending without a current system
// and building without templates.
TEST_F(BuildCmds, LoadmsfAppendsASystem)
{
    std::string log;
    ASSERT_TRUE(Run(loadFF() + "loadmsf pep.pdb fmt=pdb build\nsavemsf one.msf\n", &log)) << log;
    const CmdPSF one(*g_psf);
    // the same residues twice in one segment would be one residue each:
    // refused, nothing changed, the way out named
    fails("loadmsf one.msf append\n",
          "** residue P 1 ALA of the system to append is in the current system too: the two would fuse into one "
          "residue of segment P; give one of them another segment name first (atom segn name=<new> "
          "select=\"segid P\")\n");
    EXPECT_EQ(g_psf->GetAtomCount(), one.GetAtomCount());
    EXPECT_EQ(g_psf->GetBondCount(), one.GetBondCount());
    // The rename acts on the system in memory; the saved file still holds segment P, so the two no
    // longer share a residue.
    ASSERT_TRUE(Run("atom segn name=Q select=all\nloadmsf one.msf append\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 2 * one.GetAtomCount());
    EXPECT_EQ(g_psf->GetSegmentCount(), 2);
    // Three residues in Q and three in P.
    EXPECT_EQ(g_psf->GetResidueCount(), 6);
    EXPECT_EQ(g_psf->GetBondCount(), 2 * one.GetBondCount());
    EXPECT_EQ(g_psf->GetCmapCount(), 2 * one.GetCmapCount());
    const int n = one.GetAtomCount();
    // Appended bonds follow the existing ones, so the first of them sits at index GetBondCount()
    // of the single system. Its atom indices must be raised by the atoms already there: with n =
    // 27, atom 0 of the file becomes atom 27.
    EXPECT_EQ(g_psf->m_bonds[(size_t)one.GetBondCount()].m_i, one.m_bonds[0].m_i + n);
    EXPECT_EQ(g_psf->m_atoms[(size_t)n].m_crd.x, one.m_atoms[0].m_crd.x);
    // without a current system the appended one becomes it
    delete g_psf;
    // Null is how the commands recognise that there is no current system, so the delete alone
    // would not do.
    g_psf = nullptr;
    ASSERT_TRUE(Run("loadmsf file=one.msf append\n", &log)) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), n);
    // the build form needs the templates
    delete g_ffPara;
    g_ffPara = nullptr;
    fails("loadmsf pep.pdb fmt=pdb build\n", "** no force field loaded\n");
    // The refused build leaves the system that was current before it.
    EXPECT_EQ(g_psf->GetAtomCount(), n);
}

}  // namespace
