// The loading and saving commands run as scripts inside the test process, so
// that the current system can be inspected between commands: loads of the
// real Ala3 system of the shared data (CHARMM PSF with its CRD and PDB),
// saves in every format, the coordinate loads, and every refusal and failure
// with its message, a failed load leaving the current system and engine as
// they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "interp/cmd_testutil.h"

namespace {

using cmdtest::FileExists;
using cmdtest::ReadFile;
using cmdtest::WriteFile;

// Ends in a slash, so a file name can be appended to it directly.
const std::string kAla = tavirtest::sharedDataDir() + "/ala_ala_ala/";

// The script lines that load Ala3 with its force field and coordinates.
std::string loadAla()
{
    // The topology and parameter files come first because a CHARMM PSF is refused while no force
    // field is loaded, as FailedLoadLeavesSystemAndEngine checks. The text ends in a newline, so a
    // test can append its own commands to it.
    return "loadrtf file=" + kAla + "top_all22_prot.inp\n" + "loadprm file=" + kAla + "par_all22_prot.inp\n" +
           "loadpsf file=" + kAla + "ala_ala_ala.psf fmt=charmm crdfile=" + kAla + "ala_ala_ala.crd crdfmt=chm\n";
}

// Drops each line that holds "Created date:", so that two saves made at different times can be
// compared as text. The other lines keep their order and each gets a newline: "a\nCreated date:
// x\nb" becomes "a\nb\n". A missing newline at the end of the text is therefore no difference.
std::string noDate(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find("Created date:") == std::string::npos) out += line + "\n";
        // When the last line has no newline, end is text.size(), and this step puts at beyond it,
        // which ends the loop.
        at = end + 1;
    }
    return out;
}

// Runs scripts against the global system, engine and force field, and gives the globals back after
// each test. The tests read g_psf and g_core directly between two calls of Run, so a test that
// deletes one of them must also set it to null.
class LoadSave : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        TAVIR_SKIP_WITHOUT_SHARED_DATA();
        CsysUtility::m_mainargv.backup = false;  // CmdTest gives the flag back
    }
    void TearDown() override
    {
        // Done here and not at the end of a test body, because a failed ASSERT leaves the body
        // early. The rank goes back to 0 for the same reason: a test that stopped with rank 1
        // would otherwise keep later saves from writing their files.
        cmdtest::ReleaseObjects();
        CmpiUtility::m_inode = 0;
        cmdtest::CmdTest::TearDown();
    }
};

TEST_F(LoadSave, LoadAndSaveEveryFormat)
{
    std::string log;
    // An ASSERT, since the checks below follow g_psf. The two coordinate saves reach the same
    // format by different words, CHM and charmmcrd, and the files are compared further down.
    ASSERT_TRUE(Run(loadAla() +
                        "savepsf out.psf fmt=charmm\n"
                        "savecrd file=out.crd format=CHM\n"
                        "savepdb out.pdb\n"
                        "savemsf out.msf\n"
                        "savecoord file=other.crd fmt=charmmcrd\n",
                    &log))
        << log;
    ASSERT_NE(g_psf, nullptr);
    EXPECT_EQ(g_psf->GetAtomCount(), 33);
    for (const char* l : {"Loaded MSF file successfully\n", " Loaded coordinates file successfully\n",
                          "System topology is stored to file \"out.psf\" successfully\n",
                          "coordinates are stored to file \"out.crd\" successfully\n",
                          "coordinates are stored to file \"out.pdb\" successfully\n",
                          "System topology is stored to file \"out.msf\" successfully\n", "\t# of atoms: 33\n"})
        EXPECT_NE(log.find(l), std::string::npos) << l;
    EXPECT_EQ(Var("natom"), "33");
    // The 18 characters are the whole first line with its newline, so one more or one less flag in
    // the header fails here.
    EXPECT_EQ(ReadFile(m_dir / "out.psf").substr(0, 18), "PSF EXT CMAP CHEQ\n");
    // One cross-term is right for three residues: it takes the backbone angles on both sides of a
    // residue, and only the middle one has a neighbour on each side.
    EXPECT_NE(ReadFile(m_dir / "out.psf").find("         1 !NCRTERM: cross-terms\n"), std::string::npos);
    EXPECT_NE(ReadFile(m_dir / "out.crd").find("        33  EXT\n"), std::string::npos);
    EXPECT_EQ(noDate(ReadFile(m_dir / "out.crd")), noDate(ReadFile(m_dir / "other.crd")));
    EXPECT_NE(ReadFile(m_dir / "out.pdb").find("ATOM     33  OT2 ALA     3"), std::string::npos);

    // the own file and our PSF load again and save the same
    const CmdPSF* before = g_psf;
    // Save, load and save again: if reading lost or changed something that the file holds, the
    // second file would differ from the first.
    ASSERT_TRUE(Run("loadmsf out.msf\nsavemsf again.msf\n", &log)) << log;
    // The load puts another object into g_psf, so the old pointer is only compared here and not
    // followed.
    EXPECT_NE(g_psf, before);
    EXPECT_EQ(noDate(ReadFile(m_dir / "out.msf")), noDate(ReadFile(m_dir / "again.msf")));
    // The same round trip for the CHARMM formats. The PSF load names no coordinate file, so the
    // coordinates come from the loadcrd after it. The force field loaded at the start still serves
    // the PSF, and the script mixes the words chm and charmm for the same format.
    ASSERT_TRUE(Run("loadpsf file=out.psf fmt=chm\nloadcrd out.crd fmt=charmm\nsavepsf again.psf fmt=chm\n"
                    "savecrd again.crd fmt=chm\n",
                    &log))
        << log;
    EXPECT_EQ(noDate(ReadFile(m_dir / "out.psf")), noDate(ReadFile(m_dir / "again.psf")));
    EXPECT_NE(log.find(" total 33 of 33 atoms assigned\n"), std::string::npos);
}

// A system saved in the own format and loaded again gives an engine whose
// every energy term is the same double: coordinates moved by less than
// 1e-6 A, a cell of lengths with many digits and PME make every digit of the
// atoms' reals and of the cell count.
TEST_F(LoadSave, OwnFormatGivesTheSameEnergyBitForBit)
{
    std::string log;
    // The energy is computed before the save and nothing changes the system in between, so the
    // file holds the state that the reference energies belong to.
    ASSERT_TRUE(Run(loadAla() +
                        "atom translate select=\"resid 1\" vector=1.234e-7,0.1,0.3333333333333333\n"
                        "atom fric select=all value=5.123456789\n"
                        "cell type=orth a=31.234567890123 b=32.1 c=33.33333333333333\n"
                        "nonbond type=pme nbcutoff=10 swcutoff=8 nblcutoff=12\n"
                        "energy\n"
                        "savemsf w.msf\n",
                    &log))
        << log;
    ASSERT_NE(g_core, nullptr);
    // A copy, because the second script gives g_core another engine and the first one's array must
    // not be read after that.
    std::vector<double> before(g_core->m_ene, g_core->m_ene + ENE_NAMED);
    // Neither the cell nor the nonbond settings are given again: the script relies on what the
    // file and the running process still hold.
    ASSERT_TRUE(Run("loadmsf w.msf\nenergy\n", &log)) << log;
    EXPECT_NE(log.find(" mdcore initiated\n"), std::string::npos) << log;  // an engine of the loaded system
    // Compares bytes, not values: == would take 0.0 and -0.0 as equal, and would call a NaN
    // different from itself even with the same bits.
    for (int k = 0; k < ENE_NAMED; ++k)
        EXPECT_EQ(std::memcmp(&before[(size_t)k], &g_core->m_ene[k], sizeof(double)), 0)
            << kEneTerms[k].name << ": " << before[(size_t)k] << " then " << g_core->m_ene[k];
    // Two zeros would also pass the loop above, so this term must have a real value for its
    // comparison to mean anything.
    EXPECT_NE(before[ENE_EWKSUM], 0.0);
}

TEST_F(LoadSave, FailedLoadLeavesSystemAndEngine)
{
    std::string log;
    // The good file serves the cases whose coordinate file is at fault: there the system file
    // itself reads well and the load fails only afterwards, when a new system already exists
    // beside the current one.
    ASSERT_TRUE(Run(loadAla() + "savemsf good.msf\n", &log)) << log;
    // A bare engine is enough, since the cases only check that the pointer stays the same.
    g_core = new CmdCore;
    CmdPSF* const system = g_psf;
    CmdCore* const engine = g_core;
    const double x0 = g_psf->m_atoms[0].m_crd.x;

    // Each file is broken in its own way: a PSF cut off after 1200 bytes, a CRD that announces 5
    // atoms and lists none, an own-format file that announces 2 atoms and holds one incomplete
    // line, an empty file, a PDB without atom lines, and a PDB whose residue XYZ has no template.
    WriteFile(m_dir / "cut.psf", ReadFile(kAla + "ala_ala_ala.psf").substr(0, 1200));
    WriteFile(m_dir / "short.crd", "* too few\n*\n    5\n");
    WriteFile(m_dir / "bad.msf", "[ATOMS] 2\nATOM 0 A 1 ALA N\n");
    WriteFile(m_dir / "empty.msf", "");
    WriteFile(m_dir / "empty.pdb", "REMARK nothing here\nEND\n");
    WriteFile(m_dir / "nores.pdb", "ATOM      1  N   XYZ A   1       0.024  -0.103  -0.101  1.00  0.00      AAL \n");
    struct Case {
        const char* what;
        std::string line;
        // Searched for as a part of the log. Some entries stop before the end of the printed line,
        // where a path or a further explanation follows.
        const char* message;
    } cases[] = {
        {"missing file", "loadpsf nothere.psf fmt=charmm", "** no file \"nothere.psf\" found \n"},
        {"no file name", "loadmsf fmt=tavir", "** no file \"\" found \n"},
        {"unknown format", "loadmsf good.msf fmt=gro", "** unknow format gro\n** Failed on loading file good.msf\n"},
        {"broken PSF", "loadpsf cut.psf fmt=chm", "** Failed on loading CHARMM PSF file cut.psf\n"},
        {"broken MSF", "loadmsf bad.msf", "** Failed on loading MSF file bad.msf\n"},
        {"coordinate file missing", "loadmsf good.msf crdfile=none.crd crdfmt=chm", "** no file \"none.crd\" found \n"},
        {"coordinates do not fit", "loadmsf good.msf crdfile=short.crd crdfmt=chm",
         "** failed to load CHARMM format coordinate file short.crd\n"},
        {"coordinate format unknown", "loadmsf good.msf crdfile=short.crd crdfmt=xyz",
         "** unknown format \"xyz\" of coordinate file short.crd"},
        {"coordinate format missing", "loadmsf good.msf crdfile=short.crd",
         "** unknown format \"\" of coordinate file"},
        {"trajectory coordinates", "loadmsf good.msf crdfile=short.crd crdfmt=trj",
         "** short.crd is not a trajectory of the own format (tavir, magic QEXTRJFF)"},
        {"append of a broken file", "loadmsf bad.msf append", "** Failed on loading MSF file bad.msf\n"},
        {"template build without a template", "loadmsf nores.pdb fmt=pdb build",
         "** failed to add residue AAL 1 XYZ\n"},
        {"PDB model beyond the file", "loadmsf file=" + kAla + "ala_ala_ala.pdb fmt=pdb model=2",
         "** Failed on loading PDB file"},
        // loads that read no atom fail, name the format tried and, where the
        // file shows it, the format it is in
        {"PSF read as the own format", "loadpsf " + kAla + "ala_ala_ala.psf",
         "ala_ala_ala.psf looks like a CHARMM PSF: use fmt=charmm\n"},
        {"nothing from the own format", "loadpsf " + kAla + "ala_ala_ala.psf",
         "ala_ala_ala.psf as format tavir (formats: tavir, charmm, pdb, chmcrd)\n"},
        {"empty own file", "loadmsf empty.msf", "** no atom read from empty.msf as format tavir"},
        {"empty PDB", "loadmsf empty.pdb fmt=pdb", "** no atom read from empty.pdb as format pdb"},
        {"/dev/null", "loadmsf /dev/null", "** no atom read from /dev/null as format tavir"},
        {"CRD read as PDB", "loadcrd " + kAla + "ala_ala_ala.crd",
         "ala_ala_ala.crd looks like a CHARMM CRD: use fmt=charmm\n"},
        {"no coordinate from a PDB read", "loadcrd " + kAla + "ala_ala_ala.crd",
         "ala_ala_ala.crd read as format pdb (formats: pdb, charmm): the file holds no atom line\n"},
        {"a PSF given to loadcrd", "loadcrd " + kAla + "ala_ala_ala.psf fmt=pdb",
         "ala_ala_ala.psf looks like a CHARMM PSF: load it with loadpsf/loadmsf\n"},
    };
    // The cases share one system and run one after another, so damage done by one load would also
    // show in those after it.
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.line + "\n", &log)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ":\n" << log;
        // The two pointers show that neither object was replaced. The atom count and the first x
        // show that the system was not changed in place either, which matters for the append case
        // and for the failed coordinate files.
        EXPECT_EQ(g_psf, system) << c.what;
        EXPECT_EQ(g_core, engine) << c.what;
        ASSERT_EQ(g_psf->GetAtomCount(), 33) << c.what;
        EXPECT_EQ(g_psf->m_atoms[0].m_crd.x, x0) << c.what;
    }

    // a CHARMM PSF needs the force field that types it
    delete g_ffPara;
    // Set to null so that the load sees no force field and nothing uses or frees the deleted one.
    // This comes last because the CHARMM PSF loads above need the force field.
    g_ffPara = nullptr;
    EXPECT_FALSE(Run("loadpsf file=" + kAla + "ala_ala_ala.psf fmt=charmm\n", &log));
    EXPECT_NE(log.find("** no force field loaded"), std::string::npos) << log;
    EXPECT_EQ(g_psf, system);
}

TEST_F(LoadSave, PdbAndTheOtherLoadFormats)
{
    // No force field is loaded in this test: unlike a CHARMM PSF, these two formats give a system
    // without one. The upper-case fmt=PDB also shows that the case of the format word does not
    // matter.
    std::string log;
    // a PDB as the system: atoms without force-field types
    ASSERT_TRUE(Run("loadmsf file=" + kAla + "ala_ala_ala.pdb fmt=PDB\nsavemsf pdb.msf\n", &log)) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 33);
    ASSERT_TRUE(Run("loadmsf file=" + kAla + "ala_ala_ala.crd fmt=chmcrd\n", &log)) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 33);
    // Index 32 is the last of the 33 atoms, so the whole file was read in its order.
    EXPECT_STREQ(g_psf->m_atoms[32].m_name.c_str(), "OT2");
    // a PSF needs types; atoms read from a coordinate file have none
    EXPECT_FALSE(Run("savepsf notyped.psf fmt=chm\n", &log));
    EXPECT_NE(log.find("has no force-field type for a PSF file"), std::string::npos) << log;
    EXPECT_EQ(log.find("successfully"), std::string::npos) << log;
}

TEST_F(LoadSave, LoadCoordinates)
{
    std::string log;
    ASSERT_TRUE(Run(loadAla() + "savepdb ref.pdb\n", &log)) << log;
    // a file with the first 30 atoms only: matched by residue and atom names
    std::string pdb = ReadFile(m_dir / "ref.pdb"), part;
    size_t at = 0;
    for (int n = 0; n < 32; ++n) at = pdb.find('\n', at) + 1;  // 2 remarks, 30 atoms
    WriteFile(m_dir / "part.pdb", pdb.substr(0, at));
    // Zeroed so that an atom the load fills can be told from one it leaves alone: below, atom 0
    // must have a nonzero x and atom 32 must still be at 0.0.
    for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_crd = CmdXYZCoord(0.0, 0.0, 0.0);

    ASSERT_TRUE(Run("loadpdb part.pdb copy2ref1\n", &log)) << log;
    // a warning: the load goes on and succeeds
    EXPECT_NE(log.find("* the coordinates count is not equal to the number of atoms in the PSF\n"
                       "* will try assignment by residue id\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" total 30 of 33 atoms assigned\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded coordinates file successfully\n"), std::string::npos);
    EXPECT_NE(g_psf->m_atoms[0].m_crd.x, 0.0);
    EXPECT_EQ(g_psf->m_atoms[32].m_crd.x, 0.0);
    EXPECT_TRUE(g_psf->m_bRef1);
    EXPECT_EQ(g_psf->m_atoms[0].m_ref1.x, g_psf->m_atoms[0].m_crd.x);

    // With byres the match by residue is asked for, so the log must not announce it as a fallback.
    // No fmt is given, and the file is read as a PDB.
    ASSERT_TRUE(Run("loadcrd file=ref.pdb byres copy2ref2\n", &log)) << log;
    EXPECT_NE(log.find(" total 33 of 33 atoms assigned\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("will try assignment"), std::string::npos) << log;
    EXPECT_TRUE(g_psf->m_bRef2);
    ASSERT_TRUE(Run("loadcrd " + kAla + "ala_ala_ala.crd fmt=chm\n", &log)) << log;
    // An exact comparison is fine here: 0.024 read from decimal text gives the same double as the
    // literal.
    EXPECT_EQ(g_psf->m_atoms[0].m_crd.x, 0.024);

    // the atoms in reverse order and renumbered: neither the order nor the
    // names place them, so nothing is assigned unless seq asks for the order
    std::vector<std::string> atoms;
    // Keeps the ATOM lines only, without the remarks and the end line. The value of e is set in
    // the condition before anything uses it.
    for (size_t b = 0, e; (e = pdb.find('\n', b)) != std::string::npos; b = e + 1)
        if (pdb.compare(b, 4, "ATOM") == 0) atoms.push_back(pdb.substr(b, e - b));
    ASSERT_EQ(atoms.size(), 33u);
    std::string rev;
    // Writes the atoms last to first, with residue numbers that the system does not have: 101 + k
    // / 11 gives 101 for k = 0 to 10, 102 for 11 to 21 and 103 for 22 to 32. The number goes into
    // columns 23 to 26 of the PDB line, and its fixed width of four keeps the coordinates behind
    // it in their columns.
    for (size_t k = 0; k < atoms.size(); ++k) {
        std::string l = atoms[atoms.size() - 1 - k];
        char num[8];
        snprintf(num, sizeof num, "%4d", 101 + (int)k / 11);
        l.replace(22, 4, num);
        rev += l + "\n";
    }
    WriteFile(m_dir / "rev.pdb", rev + "END\n");
    const double x0 = g_psf->m_atoms[0].m_crd.x;
    EXPECT_FALSE(Run("loadcrd rev.pdb\n", &log));
    EXPECT_NE(log.find(" atoms differ in residue or atom name from the coordinate file's atom in their place"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("no coordinates assigned (loadcrd ... seq assigns them by order)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Loaded coordinates file successfully"), std::string::npos) << log;
    // The refused load has not touched the coordinates.
    EXPECT_EQ(g_psf->m_atoms[0].m_crd.x, x0);
    ASSERT_TRUE(Run("loadcrd rev.pdb seq\n", &log)) << log;
    EXPECT_NE(log.find("coordinates assigned by order, as asked\n"), std::string::npos) << log;
    // The first line of the reversed file is the last atom of the original, so atom 0 now has that
    // atom's x, read from columns 31 to 38.
    EXPECT_EQ(g_psf->m_atoms[0].m_crd.x, std::atof(atoms.back().substr(30, 8).c_str()));

    struct Case {
        const char* what;
        std::string line;
        const char* message;
    } cases[] = {
        {"missing file", "loadcrd none.pdb", "** no file \"none.pdb\" found \n"},
        {"unknown format", "loadcrd ref.pdb fmt=xyz", "** fmt=xyz: fmt takes pdb, charmm, chm, trj or tavirtrj"},
        {"not a trajectory", "loadcrd ref.pdb fmt=trj", "** ref.pdb is not a trajectory of the own format (tavir, magic QEXTRJFF)"},
        {"unreadable", "loadcrd ref.pdb fmt=chm", "Not charmm crd file"},
    };
    // ref.pdb exists and is a good PDB, so the format cases fail on the format and not on a
    // missing file.
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.line + "\n", &log)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ":\n" << log;
    }
    // Last, because every check above needs the system. The null pointer is what makes loadcrd
    // report that there is nothing to fill.
    delete g_psf;
    g_psf = nullptr;
    EXPECT_FALSE(Run("loadcrd ref.pdb\n", &log));
    EXPECT_NE(log.find("Please load a psf first\n"), std::string::npos);
}

TEST_F(LoadSave, SaveRefusalsAndFailures)
{
    std::string log;
    struct Case {
        const char* what;
        const char* line;
        const char* message;
    } none[] = {
        {"savemsf without system", "savemsf x.msf", "Please load a psf first\n"},
        {"savecoord without system or engine", "savepdb x.pdb", "MD system is not initiated yet!!"},
    };
    // These run before anything is loaded, with neither a system nor an engine.
    for (const Case& c : none) {
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ":\n" << log;
    }
    // With an engine but still no system, the coordinate save gets past the complaint about an MD
    // system that is not initiated and names the missing psf instead.
    g_core = new CmdCore;
    EXPECT_FALSE(Run("savecrd x.crd fmt=chm\n", &log));
    EXPECT_NE(log.find("Please load a psf first\n"), std::string::npos) << log;

    ASSERT_TRUE(Run(loadAla(), &log)) << log;
    // A regular file used as a folder: opening plain/x.psf fails for every user, root included,
    // which a folder without write permission would not ensure.
    WriteFile(m_dir / "plain", "a file\n");
    const Case cases[] = {
        {"msf format unknown", "savemsf x.gro fmt=gro", "** unknown format: gro"},
        {"coordinate format unknown", "savecoord x.gro fmt=gro", "** unknown format: gro\n"},
        {"no file name", "savepdb fmt=pdb", "* failed on open file \"\" for writing\n"},
        {"unopenable psf", "savepsf plain/x.psf fmt=chm", "* failed on open file \"plain/x.psf\" for writing\n"},
        {"unopenable crd", "savecrd plain/x.crd fmt=chm", "* failed on open file \"plain/x.crd\" for writing\n"},
        {"full disk", "savemsf FULL", "** failed on writing file \"FULL\": No space left on device\n"},
    };
    // FULL: a full device made in the scratch folder
    tavirtest::DeviceNodes dev;
    // Puts the path of the full device in place of the word FULL, in the command and in the
    // expected message alike. The text comes in by value, so the table keeps its placeholder, and
    // a text without the word comes back unchanged.
    const auto withDevice = [&dev](std::string s) {
        const size_t at = s.find("FULL");
        return at == std::string::npos ? s : s.replace(at, 4, dev.full());
    };
    for (const Case& c : cases) {
        // Where the device node could not be made, only this case is left out.
        if (std::string(c.line).find("FULL") != std::string::npos && !dev.ok()) continue;
        EXPECT_FALSE(Run(withDevice(c.line) + "\n", &log)) << c.what;
        EXPECT_NE(log.find(withDevice(c.message)), std::string::npos) << c.what << ":\n" << log;
        // For the full device this is the point of the case: a small file can wait in the stream's
        // buffer, so the error may appear only at the flush or close, and success must not be
        // reported before that.
        EXPECT_EQ(log.find("successfully"), std::string::npos) << c.what << ":\n" << log;
    }
    // The failed save wrote to the device and did not put a regular file in its place.
    if (dev.ok()) EXPECT_TRUE(tavirtest::DeviceNodes::isDevice(dev.full()));
    // a selection that fails fails the save, which writes nothing
    EXPECT_FALSE(Run("savepdb sel.pdb select=\"name CA and\"\n", &log)) << log;
    EXPECT_NE(log.find("* empty selection expr: name CA and\n"), std::string::npos) << log;
    EXPECT_NE(log.find("** invalid selection expr: name CA and\n"), std::string::npos) << log;
    // The selection has to be evaluated before the file is opened, otherwise an empty sel.pdb
    // would be left behind.
    EXPECT_FALSE(FileExists(m_dir / "sel.pdb"));
}

TEST_F(LoadSave, OnlyTheWritingProcessWrites)
{
    std::string log;
    ASSERT_TRUE(Run(loadAla(), &log)) << log;
    // Set after the load, so only the saves run as rank 1.
    CmpiUtility::m_inode = 1;  // a second rank of a shared run; restored in TearDown
    // The saves succeed without writing anything: the script must go on in the same way on every
    // rank, and a failure here would stop this rank while the writing one continued.
    EXPECT_TRUE(Run("savepsf rank1.psf fmt=chm\nsavemsf rank1.msf\nsavepdb rank1.pdb\nsavecrd rank1.crd fmt=chm\n",
                    &log))
        << log;
    for (const char* f : {"rank1.psf", "rank1.msf", "rank1.pdb", "rank1.crd"}) EXPECT_FALSE(FileExists(m_dir / f)) << f;
    // a refusal is the same on every rank
    EXPECT_FALSE(Run("savepdb x.gro fmt=gro\n", &log));
}

}  // namespace
