// The restrain and reactcoord commands run as scripts inside the test
// process on a hand-made system (two segments, four residues, REF1 and REF2
// written into its MSF file): the command words as a table of lines with
// their result, log line and stored restraint; the per-residue and per-atom
// forms; the first-value rule of a restraint declared without reference;
// removal; and the refusals, each storing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdreactcoord.h"
#include "interp/cmd_testutil.h"

namespace {

using cmdtest::LogCapture;

// Exercises restraint declarations by loading a small system from file, running script lines on it
// and inspecting the lists left in g_psf. SetUp builds nine atoms in a local CmdPSF and writes
// them three times: without reference sets, with REF1 only, and with both. RunOn then starts from
// one of these files, so restraints of an earlier case cannot leak into the next, while plain Run
// continues on whatever system is current. Restraints and reaction coordinates are kept in
// separate lists of the system, and the tests rely on that separation when they count.
class Restrain : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        CsysUtility::m_mainargv.backup = false;  // CmdTest gives the flag back
        CmdPSF psf;
        // atoms 0-2 residue A 1, 3-4 residue A 2, 5-7 residue B 1, 8 residue B 2
        const int resid[9] = {1, 1, 1, 2, 2, 1, 1, 1, 2};
        // The y coordinate is quadratic in the index while x and z are linear, so no three atoms
        // lie on a line and angles between them are well defined. Atom 2, for example, sits at (2,
        // -1, 0.5).
        for (int a = 0; a < 9; ++a) {
            CmdPSF_Atom atom;
            const double p[3] = {1.0 * a, 0.5 * a * a - 3.0, 2.0 - 0.75 * a};
            atom.SetCrd(p);
            // Unequal masses keep a mass-weighted centre apart from the plain average of the
            // positions.
            atom.m_mass = 1.0 + a;
            atom.m_segname = a < 5 ? "A" : "B";
            atom.m_resid = resid[a];
            atom.m_resname = "ALA";
            atom.m_name = "C";
            // The index must equal the position in m_atoms, because the tests use the indices
            // stored in groups to look atoms up there.
            atom.m_index = a;
            psf.m_atoms.push_back(atom);
        }
        // Written before the reference copies are made, so this file carries neither set and
        // serves the refusals that need one missing.
        CmdPSF_Writer(psf).WriteTavirMSF(CmdString((m_dir / "plain.msf").c_str()), nullptr);
        psf.Copy2Ref1();
        psf.Copy2Ref2();
        for (CmdPSF_Atom& a : psf.m_atoms) {
            // The shift grows with the index, 0 for atom 0 and 2.4 for atom 8, so the reference is
            // a stretched shape. A constant shift would be a mere translation, which a fit
            // removes.
            a.m_ref1.x += 0.3 * a.m_index;
            a.m_ref2.y -= 0.2 * a.m_index;
        }
        CmdPSF_Writer(psf).WriteTavirMSF(CmdString((m_dir / "refs.msf").c_str()), nullptr);
        // Clearing the flag is enough to keep REF2 out of the next file; the m_ref2 coordinates
        // themselves stay in the atoms. The file with both sets therefore has to be written first.
        psf.m_bRef2 = false;
        CmdPSF_Writer(psf).WriteTavirMSF(CmdString((m_dir / "ref1.msf").c_str()), nullptr);
    }
    void TearDown() override
    {
        delete g_psf;
        g_psf = nullptr;
        cmdtest::CmdTest::TearDown();
    }
    // Drops the current system and puts a loadmsf line in front of the script, so the lines act on
    // a freshly loaded system with empty lists. The system stays in g_psf for the caller to
    // inspect, and the log also holds the output of the load.
    bool RunOn(const char* msf, const std::string& lines, std::string* log)
    {
        delete g_psf;
        g_psf = nullptr;
        return Run(std::string("loadmsf ") + msf + "\n" + lines, log);
    }
};

const double PI = 3.141592653589793;

// Each line alone on the plain system (with both reference sets where named).
TEST_F(Restrain, CommandWords)
{
    // One row is one script line run on its own system. Refused rows expect nothing stored, and so
    // do the reactcoord rows that succeed, since a reaction coordinate does not enter
    // m_restraints.
    struct Case {
        const char* what;
        const char* msf;
        const char* line;
        bool ok;
        // A fragment to be found anywhere in the log, which lets a row stop before text such as
        // the full list of accepted words or a computed value.
        const char* logged;
        int nstored;
        // Compared only when nstored is not zero; the 0 in the other rows is a filler.
        int kind;
    } cases[] = {
        {"the command word alone", "plain.msf", "restrain", false,
         "** Unknown restrain type unknown: restrain takes clear, reset, release, dist, distance, ", 0, 0},
        {"a key first: the kind word is not looked for", "plain.msf", "restrain k=5 dist group1=\"resid 1\"", false,
         "** unknown or bad arguments: dist ", 0, 0},
        {"type after the kind word wins", "plain.msf",
         "restrain dist type=angle group1=\"atomi 0\" group2=\"atomi 3\" group3=\"atomi 8\" ref=90 k=2", true,
         "   reference value is : 90 \n", 1, CmdReactCoord::RC_ANGLE},
        {"zrange bounds exchanged", "plain.msf", "restrain zrange group1=\"segid A\" ref=5 cutoff=2 k=1", true,
         "   range is : 2 to 5 \n", 1, CmdReactCoord::RC_ZRANGE},
        {"zwall keeps position and cutoff", "plain.msf", "restrain zWall group1=\"segid A\" ref=5 cutoff=2 swcutoff=1",
         true, "   wall position: 5, cutoff: 2, switch: \n", 1, CmdReactCoord::RC_ZWALL},
        {"dist2line direction scaled", "plain.msf",
         "restrain dist2line group1=\"atomi 2\" point=0,0,0 vec=0,0,2 k=3", true,
         "Distance restrain to line: point 0,0,0 vec 0,0,1\n", 1, CmdReactCoord::RC_DIST2LINE},
        {"dist2line without direction", "plain.msf", "restrain dist2line group1=\"atomi 2\" point=0,0,0", false,
         "** Invalid dist2line restraint definition: direction 0,0,0 has no length\n", 0, 0},
        {"rmsd without REF1", "plain.msf", "restrain rmsd group1=all k=1", false,
         "** restrain rmsd compares with the reference set REF1, and none is loaded: load one first (loadcrd ref.crd "
         "fmt=chm copy2ref1)\n",
         0, 0},
        {"drmsd without REF1", "plain.msf", "restrain drmsd group1=all k=1", false,
         "** restrain drmsd compares with the reference sets REF1 and REF2, and REF1 is not loaded: load it first "
         "(loadcrd ref1.crd fmt=chm copy2ref1; REF2 with copy2ref2)\n", 0, 0},
        {"drmsd without REF2", "ref1.msf", "restrain drmsd group1=all k=1", false,
         "** restrain drmsd compares with the reference sets REF1 and REF2, and REF2 is not loaded: load it first "
         "(loadcrd ref2.crd fmt=chm copy2ref2)\n",
         0, 0},
        {"reactcoord rmsd without REF1", "plain.msf", "reactcoord type=rmsd group1=all", false,
         "** reactcoord rmsd compares with the reference set REF1, and none is loaded: load one first", 0, 0},
        {"rmsd with REF1", "ref1.msf", "restrain rmsd fitgroup=all k=1", true, "   calcgroup has: 9 atoms\n", 1,
         CmdReactCoord::RC_RMSD},
        {"drmsd with both", "refs.msf", "restrain deltrmsd group1=all group2=\"segid B\" k=1 verbose=off", true,
         "deltRMSD restraint declared:\n", 1, CmdReactCoord::RC_DRMSD},
        {"a group that selects nothing", "plain.msf", "restrain dist group1=\"resid 9\"", false,
         "** Invalid distance restraint definition: group1=\"resid 9\" matches no atoms\n", 0, 0},
        {"the second group selects nothing", "plain.msf", "restrain dist group1=\"resid 1\" select=\"resid 9\"", false,
         "** Invalid distance restraint definition: group2=\"resid 9\" matches no atoms\n", 0, 0},
        {"no group given", "plain.msf", "restrain angle k=1", false,
         "** Invalid angle restraint definition: group1 is not given (a selection of its atoms)\n", 0, 0},
        {"an rmsd calculation group that selects nothing", "ref1.msf",
         "restrain rmsd fitgroup=all calcgroup=\"resid 9\" k=1", false,
         "** Invalid RMSD restraint definition: calcgroup=\"resid 9\" matches no atoms\n", 0, 0},
        {"reactcoord dihedral, its fourth group selects nothing", "plain.msf",
         "reactcoord type=dihe group1=\"atomi 0\" group2=\"atomi 1\" group3=\"atomi 2\" group4=\"resid 9\"", false,
         "** Invalid dihedral reaction coordinate definition: group4=\"resid 9\" matches no atoms\n", 0, 0},
        {"a number that is not one", "plain.msf", "restrain dist group1=all k=abc", false,
         "** k=abc: k takes a finite number\n", 0, 0},
        {"a vector of two numbers", "plain.msf", "restrain rrange group1=all origin=1,2", false,
         "** origin=1,2: origin takes three finite numbers\n", 0, 0},
        {"an unknown word fails, nothing stored", "plain.msf", "restrain dist group1=all foo=1", false,
         "** unknown or bad arguments: foo=1 ", 0, 0},
        {"per residue selecting nothing", "plain.msf", "restrain rblock group1=\"resid 7\" applyto=residue", false,
         "** Invalid RBlock restraint definition: group1=\"resid 7\" matches no atoms\n", 0, 0},
        {"dist2line per residue without reference", "plain.msf",
         "restrain dist2line group1=all vec=1,0,0 applyto=resid", false,
         "**please tell reference value for residues restarin\n", 0, 0},
        {"reactcoord of an unknown kind", "plain.msf", "reactcoord type=pos group1=all", false,
         "** Unknown reaction coordinate type pos: reactcoord takes dist, distance, ", 0, 0},
        {"reactcoord drmsd, as restrain names it", "refs.msf",
         "reactcoord type=drmsd group1=all group2=\"segid B\" name=dr", true,
         "deltRMSD reaction coordinate declared:\n", 0, 0},
        {"applyto names no form", "plain.msf", "restrain pos group1=\"resid 1\" applyto=atoms k=5", false,
         "** applyto=atoms: applyto takes residue, resid or atom (did you mean atom?)\n", 0, 0},
        {"reactcoord radius of gyration", "plain.msf", "reactcoord type=rgy group1=all name=rg", true,
         "Radius of gyration reaction coordinate declared:\n   current value is: ", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        EXPECT_EQ(RunOn(c.msf, std::string(c.line) + "\n", &log), c.ok) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // The checks below dereference g_psf, so a failed load has to end the test here.
        ASSERT_NE(g_psf, nullptr);
        // This must be an ASSERT, since the first element is read right after it and a missing
        // restraint would put that read out of bounds.
        ASSERT_EQ((int)g_psf->m_restraints.size(), c.nstored);
        if (c.nstored) {
            EXPECT_EQ(g_psf->m_restraints[0].m_itype, c.kind);
            EXPECT_TRUE(g_psf->m_restraints[0].IsValid());
        }
    }
}

// The seven lines are stored in script order, so r[0] is the angle, r[1] the z range, r[2] the
// line, r[3] the plane and r[4] to r[6] the distances.
TEST_F(Restrain, StoredValues)
{
    std::string log;
    ASSERT_TRUE(RunOn("plain.msf",
                      "restrain angle group1=\"atomi 0\" group2=\"atomi 3\" group3=\"atomi 8\" ref=90 k=2 name=a\n"
                      "restrain zrange group1=\"segid A\" ref=5 cutoff=2\n"
                      "restrain dist2line group1=\"atomi 2\" point=0,0,0 vec=0,0,2 k=3\n"
                      "restrain dist2plane group1=\"atomi 2\" point=0,0,5 normal=0,0,2 ref=1\n"
                      "restrain dist group1=\"atomi 4\"\n"
                      "restrain dist group1=\"atomi 4\" group2=\"atomi 1\" init=off\n"
                      "restrain dist group1=\"atomi 4\" group2=\"atomi 1\" init=off\n",
                      &log))
        << log;
    const std::vector<CmdReactCoord>& r = g_psf->m_restraints;
    ASSERT_EQ(r.size(), 7u);
    // Angles are given in degrees and kept in radians: 90 becomes pi / 2.
    EXPECT_EQ(r[0].m_refval, 1.5707963267948966);
    EXPECT_STREQ(r[0].m_name.c_str(), "a");
    // The line gave ref=5 and cutoff=2. The smaller number ends up in m_refval as the lower bound
    // and the larger in m_upper, whichever word carried it.
    EXPECT_EQ(r[1].m_refval, 2.0);
    EXPECT_EQ(r[1].m_upper, 5.0);
    // The direction (0,0,2) has length 2 and is stored divided by it, as (0,0,1).
    EXPECT_EQ(r[2].m_Q[2], 1.0);
    EXPECT_EQ(r[2].m_Q[0], 0.0);
    EXPECT_EQ(r[2].m_kforce, 3.0);
    // the plane z = 5 as a unit normal and its offset
    EXPECT_EQ(r[3].m_P[2], 1.0);
    // With the unit normal (0,0,1) and the point (0,0,5) the offset is -(1 * 5) = -5, so normal
    // times position plus offset gives z - 5, which is zero on the plane.
    EXPECT_EQ(r[3].m_Q[0], -5.0);
    // dist with one group: group B repeats group A, distance 0
    EXPECT_EQ(r[4].m_groups[1].m_atoms, r[4].m_groups[0].m_atoms);
    // With no init word the reference is taken at the declaration, here the distance of a group to
    // itself.
    EXPECT_TRUE(r[4].m_bRefSet);
    EXPECT_EQ(r[4].m_refval, 0.0);
    // without init: the reference waits for the first evaluation; two
    // declarations give two restraints
    EXPECT_FALSE(r[5].m_bRefSet);
    EXPECT_FALSE(r[6].m_bRefSet);
    // The spelling is the one the program prints, so the two have to change together.
    EXPECT_NE(log.find("   reference value will be set to the initiatial value\n"), std::string::npos);
    EXPECT_NE(log.find("   current angle is: "), std::string::npos);
}

// init takes the flag words: "no" and "0" leave the reference to the first
// evaluation as "off" does (they took it from the current structure), and
// a word of neither set declares nothing.
TEST_F(Restrain, InitTakesTheFlagWords)
{
    // The word is appended to the line as it stands. A bare init means on, but init= with an empty
    // value means off; initnow is a second name for the key, and the value may be in capitals.
    const struct {
        const char* word;
        bool now;  // the reference is taken at the declaration
    } cases[] = {
        {"init", true},       {"init=on", true},    {"init=yes", true},  {"init=1", true}, {"initnow=true", true},
        {"init=no", false},   {"init=0", false},    {"init=off", false}, {"init=", false}, {"initnow=NO", false},
        {"init=disable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::string log;
        ASSERT_TRUE(RunOn("plain.msf", std::string("restrain dist group1=\"atomi 4\" group2=\"atomi 1\" ") + c.word + "\n",
                          &log))
            << log;
        // Calling back() on an empty vector is undefined, so the list is checked first.
        ASSERT_FALSE(g_psf->m_restraints.empty());
        EXPECT_EQ(g_psf->m_restraints.back().m_bRefSet, c.now);
    }
    std::string log;
    // The system of the last case is still loaded. The next line goes through Run and not RunOn,
    // because a reload would empty the list and hide whether the refused line had added something.
    const size_t before = g_psf->m_restraints.size();
    EXPECT_FALSE(Run("restrain dist group1=\"atomi 4\" group2=\"atomi 1\" init=nein\n", &log));
    EXPECT_NE(log.find("** init=nein: init takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, nothing "
                       "(off)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_psf->m_restraints.size(), before);
}

TEST_F(Restrain, PerResidueAndPerAtomForms)
{
    std::string log;
    ASSERT_TRUE(RunOn("plain.msf",
                      "restrain rblock group1=all applyto=residue ref=0 cutoff=100 origin=0,0,0 k=1\n"
                      "restrain pos group1=\"segid B\" applyto=atom k=2\n"
                      "restrain pos group1=\"segid A\" applyto=residue init=off k=2\n"
                      "restrain zwall group1=all applyto=resid ref=1 cutoff=3\n"
                      "restrain dist2line group1=all applyto=residue vec=1,0,0 ref=1.5 k=4\n",
                      &log))
        << log;
    const std::vector<CmdReactCoord>& r = g_psf->m_restraints;
    // The sum follows the script: four residues, the four atoms 5 to 8 of segment B, the two
    // residues of segment A, then four residues twice. The blocks therefore start at r[0], r[4],
    // r[8], r[10] and r[14].
    ASSERT_EQ(r.size(), 4u + 4u + 2u + 4u + 4u);
    EXPECT_NE(log.find("   total 4 groups, 9 atoms included\n   total 4 groups is in blocking range currently\n"),
              std::string::npos)
        << log;
    // Residue number 1 occurs in both segments. The group holds atoms 0 to 2 and not 5 to 7, so
    // residues are told apart by segment as well as by number.
    EXPECT_EQ(r[0].m_groups[0].m_atoms, std::vector<int>({0, 1, 2}));
    EXPECT_EQ(r[3].m_groups[0].m_atoms, std::vector<int>({8}));
    // per atom with init: each reference is that atom's position
    for (int k = 0; k < 4; ++k) {
        const CmdReactCoord& p = r[4 + (size_t)k];
        ASSERT_EQ(p.m_groups[0].size(), 1);
        // The single entry of the group is an index into the system's atoms, which leads back to
        // the position the reference was taken from.
        const CmdPSF_Atom& a = g_psf->m_atoms[(size_t)p.m_groups[0][0]];
        EXPECT_TRUE(p.m_bRefPos && p.m_bRefSet);
        EXPECT_EQ(p.m_P[0], a.m_crd.x);
        EXPECT_EQ(p.m_P[2], a.m_crd.z);
    }
    EXPECT_NE(log.find("   total 4 atoms included\n"), std::string::npos);
    // r[8] is the first residue of segment A, declared with init=off, so neither its position nor
    // its value is fixed yet.
    EXPECT_FALSE(r[8].m_bRefPos);
    EXPECT_FALSE(r[8].m_bRefSet);
    // the wall per residue logs no count line
    EXPECT_NE(log.find("ZWall restraint declared:\n   wall position: 1, cutoff: 3, switch: \n   force constant is  : 0 \n"
                       "   total 4 groups, 9 atoms included\n#Tavir>"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Total 4 residues to line restraint declared:\n   reference value is : 1.5 \n"), std::string::npos);
    // The last of the 18 restraints; the one ref value of the line is given to each residue.
    EXPECT_EQ(r[17].m_refval, 1.5);
}

// A restraint without reference takes its first value, logs it with its
// number, then acts harmonically about it.
TEST_F(Restrain, FirstValueRule)
{
    std::string log;
    ASSERT_TRUE(RunOn("plain.msf", "restrain dist group1=\"atomi 0 1\" group2=\"atomi 7\" init=off k=6\n", &log));
    // A reference into the vector, valid only as long as no restraint is added or removed during
    // the test.
    CmdReactCoord& d = g_psf->m_restraints[0];
    const int n = g_psf->GetAtomCount();
    std::vector<double> x(3 * (size_t)n), m((size_t)n);
    std::vector<int> map((size_t)n);
    g_psf->GetCoordinates(x.data());
    g_psf->GetMasses(m.data());
    // The identity map: the arrays are filled in system order, so atom k is found at slot k.
    for (int k = 0; k < n; ++k) map[(size_t)k] = k;
    // The copy is taken before the first evaluation and is used only to compute values, so the
    // expected numbers do not depend on the state that d changes.
    CmdReactCoord probe(d);
    const double v0 = probe.CalcValue(g_psf);
    LogCapture cap;
    // The first evaluation adopts the present distance as its reference, so the deviation and with
    // it the energy are exactly zero.
    EXPECT_EQ(d.DoRestrainForce(1, 0, nullptr, x.data(), m.data(), map.data(), nullptr, nullptr), 0.0);
    char line[128];
    std::snprintf(line, sizeof(line), ".....set #1 restraint reference value to %g\n", v0);
    // Compared as a whole, so the evaluation may log this one line and nothing else.
    EXPECT_EQ(cap.text(), line);
    // Moves atom 7, the only member of the second group, along x. Just the array changes, which is
    // why the new value is then computed from the arrays and not from g_psf.
    x[3 * 7] += 0.25;
    const double v = probe.CalcValue(x.data(), m.data(), map.data(), nullptr, nullptr);
    // With k=6 the energy is 3 * (v - v0) squared. Had the second call taken a new reference, it
    // would return zero again.
    EXPECT_NEAR(d.DoRestrainForce(1, 0, nullptr, x.data(), m.data(), map.data(), nullptr, nullptr),
                0.5 * 6 * (v - v0) * (v - v0), 1e-12);
}

TEST_F(Restrain, RemovalLeavesReactionCoordinates)
{
    std::string log;
    // No system has been loaded by this test yet; removal accepts that and only reports that there
    // is nothing to remove, whereas the declarations at the end fail.
    ASSERT_TRUE(Run("restrain clear\n", &log));
    EXPECT_NE(log.find("*There is no restraints in the system\n"), std::string::npos);
    ASSERT_TRUE(RunOn("plain.msf",
                      "restrain dist group1=all group2=\"atomi 3\"\nreactcoord type=dist group1=all group2=\"atomi 3\"\n"
                      "restrain reset\nrestrain release\n",
                      &log));
    EXPECT_NE(log.find(" all restraints are removed\n"), std::string::npos);
    // reset has already emptied the list, so release, another word for the same removal, finds
    // none. The echoed prompt in the searched text ties the message to that line.
    EXPECT_NE(log.find("#Tavir> restrain release\n*There is no restraints in the system\n"), std::string::npos) << log;
    EXPECT_TRUE(g_psf->m_restraints.empty());
    EXPECT_EQ(g_psf->m_reactcoords.size(), 1u);
    // without a system the declaring commands refuse
    delete g_psf;
    g_psf = nullptr;
    EXPECT_FALSE(Run("restrain dist group1=all\n", &log));
    EXPECT_NE(log.find("please load molecule first\n"), std::string::npos);
    EXPECT_FALSE(Run("reactcoord type=dist group1=all\n", &log));
}

TEST_F(Restrain, ReactionCoordinateLines)
{
    std::string log;
    ASSERT_TRUE(RunOn("refs.msf",
                      "reactcoord type=zdist group1=\"atomi 0\" group2=\"atomi 2\" name=z verbose=off\n"
                      "reactcoord type=dihe select=\"atomi 0\" select=\"atomi 1\" select=\"atomi 4\" "
                      "select=\"atomi 8\"\n"
                      "reactcoord type=rmdsdif groupfit=all groupcalc=\"segid A\"\n",
                      &log))
        << log;
    ASSERT_EQ(g_psf->m_reactcoords.size(), 3u);
    // The distance is signed and runs from the first group to the second: atom 2 has z = 0.5 and
    // atom 0 has z = 2, giving -1.5.
    EXPECT_NE(log.find("Zcom reaction coordinate declared:\n   current Zdistance is: -1.5 \n   group A has: 1 atoms\n"
                       "   group B has: 1 atoms\n"),
              std::string::npos)
        << log;
    // A repeated select= fills the next free group, so the fourth one holds atom 8.
    EXPECT_EQ(g_psf->m_reactcoords[1].m_groups[3].m_atoms, std::vector<int>({8}));
    EXPECT_NE(log.find("deltRMSD reaction coordinate declared:\n   current deltaRMSD is: "), std::string::npos);
    EXPECT_TRUE(g_psf->m_restraints.empty());
    (void)PI;
}

// Declarations survive the own system file.
TEST_F(Restrain, SaveAndLoadTheSystemFile)
{
    std::string log;
    // The script ends by loading the file it has just saved, which replaces the system. What is
    // checked below was therefore read back from disk and is not left over from the declarations.
    ASSERT_TRUE(RunOn("refs.msf",
                      "restrain angle group1=\"atomi 0\" group2=\"atomi 3\" group3=\"atomi 8\" ref=73.25 k=2\n"
                      "restrain pos group1=\"segid B\" applyto=atom k=2\n"
                      "reactcoord type=rmsd group1=all name=r\n"
                      "savemsf out.msf\nloadmsf out.msf\n",
                      &log))
        << log;
    // One angle plus one position restraint for each of the four atoms of segment B.
    ASSERT_EQ(g_psf->m_restraints.size(), 5u);
    // The factor is pi / 180. The comparison is exact, so the file must keep the value in radians
    // to the last bit.
    EXPECT_EQ(g_psf->m_restraints[0].m_refval, 73.25 * 0.017453292519943295);
    ASSERT_EQ(g_psf->m_reactcoords.size(), 1u);
    EXPECT_STREQ(g_psf->m_reactcoords[0].m_name.c_str(), "r");
}

}  // namespace
