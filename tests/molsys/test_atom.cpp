// Atom record: coordinate flag, exclusion table, hydrogen tests, the column
// tables of the PSF, CRD and PDB atom lines, the MSF atom line and the
// formatters.  The standard PSF and CRD lines are the first atom of
// ../shared/data/adk (adk.psf, adk_open.crd), copied here by hand; the other
// lines are written by the formatters or by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "base/mdstring.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf_atom.h"

namespace {

// A typical protein atom used by the formatter tests.
CmdPSF_Atom sampleAtom()
{
    // Only these fields are set; weight, friction, B-factor, move flag and the CHEQ reals keep
    // their constructor values, and the byte-exact test below expects those defaults in its text.
    // The coordinates are exact in binary, so no rounding enters the expected lines.
    CmdPSF_Atom a;
    a.m_segname = "PROT";
    a.m_resid = 12;
    a.m_resname = "ALA";
    a.m_name = "CA";
    a.m_typename = "CT1";
    a.m_crd.Set(1.5, -2.25, 3.125);
    a.m_charge = 0.07;
    a.m_mass = 12.011;
    a.m_radius = 2.275;
    return a;
}

// Two things make an atom count as placed: the flag that SetCrd raises and ResetCoordinates drops,
// or a coordinate far enough from the unset marker. The two are tested apart, because UnsetCoord
// puts the marker back without touching the flag.
TEST(Atom, CoordinateFlag)
{
    CmdPSF_Atom a;
    EXPECT_FALSE(a.IsCrdInitiated());
    const double p[3] = {1, 2, 3};
    a.SetCrd(p);
    EXPECT_TRUE(a.IsCrdInitiated());
    a.ResetCoordinates();
    EXPECT_FALSE(a.IsCrdInitiated());
    a.SetCrd(p);
    a.UnsetCoord();
    EXPECT_TRUE(a.IsCrdInitiated());  // the flag survives UnsetCoord
    EXPECT_DOUBLE_EQ(a.m_crd.x, CmdPSF_Atom::UNSETCRD);

    // SetCrd is not called here, so the answer rests on the distance of z from the marker alone.
    // The tolerance lies between the two values tried, 5e-5 and 5e-4.
    CmdPSF_Atom b;
    b.m_crd.z = 9999.99905;  // 5e-5 away: still unset
    EXPECT_FALSE(b.IsCrdInitiated());
    b.m_crd.z = 9999.9995;  // 5e-4 away: placed
    EXPECT_TRUE(b.IsCrdInitiated());
}

TEST(Atom, ExclusionTableStaysAscending)
{
    CmdPSF_Atom a;
    // A lookup in a table that has no entries yet must answer false.
    EXPECT_FALSE(a.IsInBondtable(0));
    // The values arrive unsorted and 3 comes twice: each is put in its ascending place and the
    // repeat is dropped, which leaves 3, 5, 9.
    for (int v : {5, 3, 9, 3}) a.AddAI2BondTable(v);
    EXPECT_EQ(a.m_bondtable, (std::vector<int>{3, 5, 9}));
    // A miss is tried between two entries (4) and beyond the last one (10), the two ways a search
    // in a sorted list can end without a hit.
    EXPECT_FALSE(a.IsInBondtable(4));
    EXPECT_TRUE(a.IsInBondtable(9));
    EXPECT_TRUE(a.IsInBondtable(3));
    EXPECT_FALSE(a.IsInBondtable(10));
}

TEST(Atom, HydrogenAndHeavyAtoms)
{
    CmdPSF_Atom a;
    // The mass alone is enough: 1.008 makes a hydrogen even of an atom whose type name is that of
    // a carbon.
    a.m_mass = 1.008;
    a.m_typename = "CT3";
    EXPECT_TRUE(a.IsHydrogen());
    a.m_mass = 12.011;
    // With a carbon mass the type name decides, and it is compared as a whole: "h" counts, while
    // "HA" does not although it starts with the same letter.
    a.m_typename = "h";
    EXPECT_TRUE(a.IsHydrogen());
    a.m_typename = "HA";
    EXPECT_FALSE(a.IsHydrogen());
    // The limit for a heavy atom is exclusive: 3.0 itself is not heavy, 3.0001 is.
    a.m_mass = 3.0;
    EXPECT_FALSE(a.IsHeavyAtom());
    a.m_mass = 3.0001;
    EXPECT_TRUE(a.IsHeavyAtom());
    // Every ordered comparison with NaN is false, so a heavy-atom test written as "mass > 3" would
    // answer false here. The expected answer is true, which a rewrite of the condition has to
    // keep.
    a.m_mass = std::nan("");
    EXPECT_TRUE(a.IsHeavyAtom());
}

// One value for each line parser of the atom; for PSF and CRD the L stands for the extended and
// the S for the standard column layout.
enum Format { PSFL, PSFS, CRDL, CRDS, PDB, MSF };

bool parse(CmdPSF_Atom* a, Format f, const std::string& line)
{
    const CmdString s(line.c_str());
    switch (f) {
    case PSFL: return a->SetByCharmmPSFFmtl(s);
    case PSFS: return a->SetByCharmmPSFFmts(s);
    case CRDL: return a->SetByCharmmCRDFmtl(s);
    case CRDS: return a->SetByCharmmCRDFmts(s);
    case PDB: return a->SetByPDBFmt(s);
    case MSF: return a->SetByTavirMSFFmt(s);
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of a function that must return a bool.
    return false;
}

// Overwrites as many characters as the new text has, so the columns behind it stay in place if the
// text is padded to the full column width. The string comes in by value, so the caller's line can
// serve for the next case.
std::string replaceAt(std::string s, size_t pos, const std::string& with)
{
    s.replace(pos, with.size(), with);
    return s;
}

// One line to parse and what it must give. Refused lines carry a null check, since there is no
// result to look at.
struct LineCase {
    const char* what;
    Format format;
    std::string line;
    bool ok;
    std::function<void(const CmdPSF_Atom&)> check;  // on the atom afterwards
};

TEST(Atom, ColumnTables)
{
    // The two CHEQ reals get values that differ from each other, from zero and from the 7.0 preset
    // in the loop below, so a mixed-up, missing or skipped column shows.
    CmdPSF_Atom cheq = sampleAtom();
    cheq.m_ech = 0.5;
    cheq.m_eha = -0.25;
    const std::string psfl = cheq.FormatChmPsfL(7, 22).c_str();  // 116 characters
    // The cases cut and overwrite this line at fixed offsets; if the formatter's width changed
    // they would hit other columns, so the test stops here. The residue number starts at offset
    // 20, the charge at 52, the mass at 66, and the CHEQ reals fill 88 to 101 and 102 to 115.
    ASSERT_EQ(psfl.size(), 116u);
    const std::string psfs =
        "       1 4AKE 1    MET  N      56  -0.300000       14.0070           0   0.00000     "
        "-0.301140E-02";
    const std::string crds = "    1    1 MET  N    -11.92100  26.30700  10.41000 4AKE 1      0.00000";
    const std::string crdl = sampleAtom().FormatChmCrd(5).c_str();
    const std::string pdb = "ATOM     12  CB  LYS A  38      -1.250  22.500   3.000  0.50 12.30      PROT";

    // Most length cases sit on the edge of a column. The extended PSF move flag ends at character
    // 88, so 87 is refused; the standard one ends at 70, so 69 is refused; a standard CRD needs
    // its 50 characters up to the end of z, and a PDB line needs 54.
    const LineCase cases[] = {
        {"extended PSF, 116 chars: both CHEQ reals", PSFL, psfl, true,
         [](const CmdPSF_Atom& a) {
             // The line was written with atom number 7: PSF files count from 1, m_index from 0.
             // This is also why atom number 0 is refused below.
             EXPECT_EQ(a.m_index, 6);
             EXPECT_STREQ(a.m_segname.c_str(), "PROT");
             EXPECT_EQ(a.m_resid, 12);
             EXPECT_STREQ(a.m_resname.c_str(), "ALA");
             EXPECT_STREQ(a.m_name.c_str(), "CA");
             EXPECT_EQ(a.m_itype, 22);
             EXPECT_DOUBLE_EQ(a.m_charge, 0.07);
             EXPECT_DOUBLE_EQ(a.m_mass, 12.011);
             EXPECT_EQ(a.m_imove, 0);
             EXPECT_DOUBLE_EQ(a.m_ech, 0.5);
             EXPECT_DOUBLE_EQ(a.m_eha, -0.25);
         }},
        {"extended PSF, 102 chars: first CHEQ real only", PSFL, psfl.substr(0, 102), true,
         [](const CmdPSF_Atom& a) {
             // 102 characters end exactly with the first CHEQ real. The missing second one becomes
             // 0 instead of keeping the preset 7.0.
             EXPECT_DOUBLE_EQ(a.m_ech, 0.5);
             EXPECT_EQ(a.m_eha, 0.0);
         }},
        {"extended PSF, 101 chars: no CHEQ reals", PSFL, psfl.substr(0, 101), true,
         [](const CmdPSF_Atom& a) {
             // One character less cuts into the first real, and a column that is not complete
             // counts as absent, not as a shorter number.
             EXPECT_EQ(a.m_ech, 0.0);
             EXPECT_EQ(a.m_eha, 0.0);
         }},
        {"extended PSF, 87 chars", PSFL, psfl.substr(0, 87), false, nullptr},
        {"extended PSF, blank residue number", PSFL, replaceAt(psfl, 20, "        "), false, nullptr},
        {"extended PSF, charge not a number", PSFL, replaceAt(psfl, 52, "           nan"), false, nullptr},
        {"extended PSF, atom number 0", PSFL, replaceAt(psfl, 0, "         0"), false, nullptr},
        {"extended PSF, atom number beyond int", PSFL, replaceAt(psfl, 0, "9999999999"), false, nullptr},
        {"standard PSF (adk atom 1)", PSFS, psfs, true,
         [](const CmdPSF_Atom& a) {
             EXPECT_EQ(a.m_index, 0);
             EXPECT_STREQ(a.m_segname.c_str(), "4AKE");
             EXPECT_EQ(a.m_resid, 1);
             EXPECT_STREQ(a.m_resname.c_str(), "MET");
             EXPECT_STREQ(a.m_name.c_str(), "N");
             EXPECT_EQ(a.m_itype, 56);
             EXPECT_DOUBLE_EQ(a.m_charge, -0.3);
             EXPECT_DOUBLE_EQ(a.m_mass, 14.007);
             EXPECT_DOUBLE_EQ(a.m_ech, 0.0);
             // The file gives -0.301140E-02. An exponent with E is read, while the D form in a
             // case further down makes the line unreadable.
             EXPECT_DOUBLE_EQ(a.m_eha, -0.0030114);
         }},
        {"standard PSF, 69 chars", PSFS, psfs.substr(0, 69), false, nullptr},
        {"standard CRD (adk atom 1), 70 chars", CRDS, crds, true,
         [](const CmdPSF_Atom& a) {
             EXPECT_EQ(a.m_resid, 1);
             EXPECT_STREQ(a.m_resname.c_str(), "MET");
             EXPECT_STREQ(a.m_name.c_str(), "N");
             EXPECT_DOUBLE_EQ(a.m_crd.x, -11.921);
             EXPECT_DOUBLE_EQ(a.m_crd.y, 26.307);
             EXPECT_DOUBLE_EQ(a.m_crd.z, 10.41);
             EXPECT_STREQ(a.m_segname.c_str(), "4AKE");
             EXPECT_EQ(a.m_bfactor, 0.0);
             // The parser fills m_crd but does not raise the flag, so for such an atom
             // IsCrdInitiated goes by the distance from the unset marker.
             EXPECT_FALSE(a.m_bCrdSet);
         }},
        {"standard CRD, 50 chars: no segment, no weighting", CRDS, crds.substr(0, 50), true,
         [](const CmdPSF_Atom& a) {
             EXPECT_STREQ(a.m_segname.c_str(), "unk");
             // A weighting of -1 means the line had none; the full line above, whose column holds
             // 0.00000, gives 0.0.
             EXPECT_EQ(a.m_bfactor, -1.0);
             EXPECT_DOUBLE_EQ(a.m_crd.z, 10.41);
         }},
        {"standard CRD, 60 chars: residue identifier replaces the sequence number", CRDS,
         replaceAt(crds, 56, "12  ").substr(0, 60), true,
         [](const CmdPSF_Atom& a) {
             // The sequence number column still says 1; the identifier after the segment name,
             // here 12, wins when the line is long enough to have it.
             EXPECT_EQ(a.m_resid, 12);
             EXPECT_EQ(a.m_bfactor, -1.0);
         }},
        {"standard CRD, 49 chars", CRDS, crds.substr(0, 49), false, nullptr},
        {"extended CRD, 140 chars", CRDL, crdl, true,
         [](const CmdPSF_Atom& a) {
             // Unlike the standard line, which may stop after z, the extended one needs all of its
             // 140 characters: the next case drops the last one and is refused.
             EXPECT_STREQ(a.m_resname.c_str(), "ALA");
             EXPECT_STREQ(a.m_name.c_str(), "CA");
             EXPECT_DOUBLE_EQ(a.m_crd.y, -2.25);
             EXPECT_STREQ(a.m_segname.c_str(), "PROT");
             EXPECT_EQ(a.m_resid, 12);
             EXPECT_EQ(a.m_bfactor, -1.0);
         }},
        {"extended CRD, 139 chars", CRDL, crdl.substr(0, 139), false, nullptr},
        {"extended CRD, infinite x", CRDL, replaceAt(crdl, 40, "                 inf"), false, nullptr},
        {"PDB ATOM with chain and segment identifier", PDB, pdb, true,
         [](const CmdPSF_Atom& a) {
             EXPECT_STREQ(a.m_name.c_str(), "CB");
             EXPECT_STREQ(a.m_resname.c_str(), "LYS");
             EXPECT_EQ(a.m_resid, 38);
             EXPECT_DOUBLE_EQ(a.m_crd.x, -1.25);
             EXPECT_DOUBLE_EQ(a.m_crd.z, 3.0);
             EXPECT_DOUBLE_EQ(a.m_weight, 0.5);
             EXPECT_DOUBLE_EQ(a.m_bfactor, 12.3);
             // The chain column holds A, but a segment identifier that is not blank takes
             // precedence; the next case cuts it off and gets the chain.
             EXPECT_STREQ(a.m_segname.c_str(), "PROT");
         }},
        {"PDB, blank segment identifier keeps the chain", PDB, pdb.substr(0, 66), true,
         [](const CmdPSF_Atom& a) { EXPECT_STREQ(a.m_segname.c_str(), "A"); }},
        {"PDB, lower-case hetatm", PDB, replaceAt(pdb, 0, "hetatm"), true,
         [](const CmdPSF_Atom& a) { EXPECT_EQ(a.m_resid, 38); }},
        {"PDB, 54 chars", PDB, pdb.substr(0, 54), true,
         [](const CmdPSF_Atom& a) { EXPECT_DOUBLE_EQ(a.m_weight, 0.7); }},
        {"PDB, 53 chars", PDB, pdb.substr(0, 53), false, nullptr},
        {"PDB, other record", PDB, replaceAt(pdb, 0, "REMARK"), false, nullptr},
        {"PDB, blank residue number", PDB, replaceAt(pdb, 22, "    "), false, nullptr},
        // a column that is not wholly a number makes the line unreadable
        {"PDB, occupancy not a number", PDB, replaceAt(pdb, 54, "   abc"), false, nullptr},
        {"PDB, x a number and letters", PDB, replaceAt(pdb, 30, "  1.5abc"), false, nullptr},
        {"PDB, x two numbers", PDB, replaceAt(pdb, 30, "0  -7.75"), false, nullptr},
        {"extended PSF, charge a number and more", PSFL, replaceAt(psfl, 52, "  0.900000Einf"), false, nullptr},
        {"extended PSF, mass with a Fortran exponent", PSFL, replaceAt(psfl, 66, "     1.2011D+1"), false,
         nullptr},
        {"extended CRD, x a number and letters", CRDL, replaceAt(crdl, 40, "             0.024x0"), false, nullptr},
        {"standard CRD, sequence number a number and letters", CRDS, replaceAt(crds, 5, "   1x"), false, nullptr},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF_Atom a;
        a.m_ech = a.m_eha = 7.0;  // a PSF read always resets both CHEQ reals
        // The PDB case of 54 characters ends before the occupancy and expects this value back: an
        // absent column leaves the weight alone.
        a.m_weight = 0.7;
        EXPECT_EQ(parse(&a, c.format, c.line), c.ok);
        // A null check must not be called, as an empty std::function throws; after a refused line
        // only the return value is tested.
        if (c.ok && c.check) c.check(a);
    }
}

TEST(Atom, FormattersAreByteExact)
{
    const CmdPSF_Atom a = sampleAtom();
    EXPECT_STREQ(a.FormatChmPsfL(5, 22).c_str(),
                 "         5 PROT     12       ALA      CA         22           0.07        12.011"
                 "       0             0    -0.0030114");
    EXPECT_STREQ(a.FormatChmCrd(5).c_str(),
                 "         5        12  ALA       CA              1.5000000000       -2.2500000000"
                 "        3.1250000000  PROT      12             -1.0000000000");
    // The last words show defaults that sampleAtom leaves alone: friction 0, weight 1, first CHEQ
    // real 0, second -0.0030114, B-factor -1. The type is written by name here, where the PSF line
    // has a number.
    EXPECT_STREQ(a.FormatTavirMSFFmt(4).c_str(),
                 "ATOM           4     PROT       12      ALA       CA      CT1          1.5        -2.25"
                 "        3.125       0.07     12.011        0          0      2.275          1          0 "
                 "-0.0030114         -1");
    EXPECT_STREQ(a.FormatPDB(5).c_str(),
                 "ATOM      5  CA  ALA    12       1.500  -2.250   3.125  1.00 -1.00      PROT");
}

TEST(Atom, PsfTypeColumnFromTheForceField)
{
    // A force field with a single type. m_itype is an index into m_atomtypes, while the PSF column
    // shows that entry's m_charmmid, so index 0 must print the same line as an explicit 22.
    CdaZuro ff;
    CdaZuro_AtomType t;
    t.m_name = "CT1";
    t.m_charmmid = 22;
    ff.m_atomtypes.push_back(t);
    CmdPSF_Atom a = sampleAtom();
    a.m_itype = 0;
    EXPECT_STREQ(a.FormatChmPsfL(5, &ff).c_str(), a.FormatChmPsfL(5, 22).c_str());
    // without a type of that force field the column says -1
    a.m_itype = 1;
    EXPECT_EQ(std::string(a.FormatChmPsfL(5, &ff).c_str()).substr(47, 4), "  -1");
    a.m_itype = 0;
    // The index would be valid again, but without a force field there is nothing to look it up in.
    EXPECT_EQ(std::string(a.FormatChmPsfL(5, (const CdaZuro*)nullptr).c_str()).substr(47, 4), "  -1");
}

TEST(Atom, PdbFormatterKeepsColumns)
{
    CmdPSF_Atom a = sampleAtom();
    a.m_resid = 10005;
    std::string s = a.FormatPDB(123456).c_str();
    // The serial column is five wide and keeps the last five digits of 123456.
    EXPECT_EQ(s.substr(6, 5), "23456");
    // four columns modulo 10000 and a blank insertion-code column, as other
    // readers take them; an insertion code stays in its column
    EXPECT_EQ(s.substr(22, 8), "   5    ");
    EXPECT_EQ(s.substr(30, 8), "   1.500");
    a.m_resid = 120000;
    a.m_icode = 'B';
    // 120000 modulo 10000 is 0, printed in four columns with the insertion code right behind it.
    EXPECT_EQ(std::string(a.FormatPDB(1).c_str()).substr(22, 8), "   0B   ");
    a.m_icode = 0;
    a.m_resid = 5;
    // s still holds the record made before the last changes, with the name CA. Names of up to
    // three letters start in the second of the four name columns; a name of four, such as HG11
    // below, fills them all.
    EXPECT_EQ(s.substr(12, 4), " CA ");
    a.m_name = "HG11";
    a.m_resname = "LYSH";
    s = a.FormatPDB(1).c_str();
    EXPECT_EQ(s.substr(12, 4), "HG11");
    // The residue name is cut to its three columns, so LYSH loses its last letter and would not
    // read back whole.
    EXPECT_EQ(s.substr(17, 3), "LYS");
    a.m_name = "N";
    EXPECT_EQ(std::string(a.FormatPDB(1).c_str()).substr(12, 4), " N  ");
    a.m_name = "CG1";
    EXPECT_EQ(std::string(a.FormatPDB(1).c_str()).substr(12, 4), " CG1");
    // the record reads back through the PDB parser
    CmdPSF_Atom b;
    ASSERT_TRUE(b.SetByPDBFmt(a.FormatPDB(1)));
    EXPECT_STREQ(b.m_name.c_str(), "CG1");
    EXPECT_EQ(b.m_resid, 5);
    EXPECT_STREQ(b.m_segname.c_str(), "PROT");
}

TEST(Atom, HugeValuesDoNotOverflow)
{
    CmdPSF_Atom a = sampleAtom();
    a.m_crd.Set(1e300, -1.7976931348623157e308, 2.5);
    a.m_charge = -1.7976931348623157e308;
    a.m_bfactor = 1e308;
    // The smallest int, written as a difference because 2147483648 does not fit an int as a
    // literal.
    a.m_resid = -2147483647 - 1;
    const std::string crd = a.FormatChmCrd(2147483647).c_str();
    // Fixed notation with ten decimals spells out all digits: 1e300 alone takes 301 before the
    // point, and y takes 309. A buffer sized for the normal 140 characters would be overrun.
    EXPECT_GT(crd.size(), 600u);
    const std::string msf = a.FormatTavirMSFFmt(2147483647).c_str();
    EXPECT_NE(msf.find(" 1e+300 -1.7976931348623157e+308 "), std::string::npos) << msf;
    const std::string psf = a.FormatChmPsfL(2147483647, 22).c_str();
    // The PSF charge switches to an exponent with six digits, so even the lowest double stays
    // within its 14 columns.
    EXPECT_NE(psf.find("-1.79769e+308"), std::string::npos);
    EXPECT_GT(std::string(a.FormatPDB(1).c_str()).size(), 300u);
    // the MSF line carries the digits that read back exactly
    CmdPSF_Atom b;
    ASSERT_TRUE(b.SetByTavirMSFFmt(CmdString(msf.c_str())));
    EXPECT_EQ(b.m_crd.x, 1e300);
    EXPECT_EQ(b.m_charge, -1.7976931348623157e308);
    EXPECT_EQ(b.m_resid, -2147483647 - 1);
}

TEST(Atom, MsfLineRoundTrip)
{
    CmdPSF_Atom a = sampleAtom();
    a.m_index = 41;
    a.m_imove = 1;
    a.m_friction = 5.0;
    a.m_weight = 0.25;
    a.m_ech = 0.125;
    a.m_bfactor = 17.5;
    CmdPSF_Atom b;
    ASSERT_TRUE(b.SetByTavirMSFFmt(a.FormatTavirMSFFmt(41)));
    // The MSF line carries the number as given, with no shift by one as in the PSF.
    EXPECT_EQ(b.m_index, 41);
    EXPECT_STREQ(b.m_segname.c_str(), "PROT");
    EXPECT_EQ(b.m_resid, 12);
    EXPECT_STREQ(b.m_resname.c_str(), "ALA");
    EXPECT_STREQ(b.m_name.c_str(), "CA");
    EXPECT_STREQ(b.m_typename.c_str(), "CT1");
    EXPECT_DOUBLE_EQ(b.m_crd.z, 3.125);
    EXPECT_DOUBLE_EQ(b.m_charge, 0.07);
    EXPECT_DOUBLE_EQ(b.m_mass, 12.011);
    EXPECT_EQ(b.m_imove, 1);
    EXPECT_DOUBLE_EQ(b.m_friction, 5.0);
    EXPECT_DOUBLE_EQ(b.m_radius, 2.275);
    EXPECT_DOUBLE_EQ(b.m_weight, 0.25);
    EXPECT_DOUBLE_EQ(b.m_ech, 0.125);
    EXPECT_EQ(b.m_eha, -0.0030114);
    EXPECT_DOUBLE_EQ(b.m_bfactor, 17.5);
}

// Every real of the MSF line reads back as the same double, however many
// digits it takes: masses and charges with more than six decimals, values
// with no short decimal form, a coordinate moved by less than 1e-6 A.
TEST(Atom, MsfLineKeepsEveryBit)
{
    // Among them are the smallest and the largest positive double, a negative zero, and sums such
    // as 0.1 + 0.2 that need 17 digits to read back unchanged.
    const double values[] = {
        1.0079410000000001, 3.141592653589793, 1.0 / 3.0, -12.879601710628512 + 1.234e-7, 0.1 + 0.2,
        -0.0030114, 5e-324, 1.7976931348623157e308, -0.0, 123456789.123456789, 1e-7, 9999.999,
    };
    for (double v : values) {
        SCOPED_TRACE(v);
        CmdPSF_Atom a = sampleAtom();
        a.m_crd.Set(v, -v, v * 0.5);
        a.m_charge = v;
        a.m_mass = -v;
        a.m_friction = v;
        a.m_radius = v;
        a.m_weight = v;
        a.m_ech = v;
        a.m_eha = -v;
        a.m_bfactor = v;
        CmdPSF_Atom b;
        ASSERT_TRUE(b.SetByTavirMSFFmt(a.FormatTavirMSFFmt(0)));
        const double got[] = {b.m_crd.x, b.m_crd.y, b.m_crd.z, b.m_charge, b.m_mass, b.m_friction,
                              b.m_radius, b.m_weight, b.m_ech, b.m_eha, b.m_bfactor};
        // Same order as the list above; v * 0.5 is computed again rather than doubled back, since
        // half of 5e-324 rounds to zero.
        const double want[] = {v, -v, v * 0.5, v, -v, v, v, v, v, -v, v};
        // The bytes are compared because == takes 0.0 and -0.0 as equal and would miss a lost
        // sign.
        for (size_t k = 0; k < sizeof got / sizeof got[0]; ++k)
            EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(double)), 0) << "field " << k << ": " << got[k];
    }
    // the moved coordinate is another number in the file than the unmoved one
    CmdPSF_Atom a = sampleAtom(), moved = sampleAtom();
    // With six decimals both coordinates would print as -12.879602, so the small move would vanish
    // from the file.
    a.m_crd.x = -12.879601710628512;
    moved.m_crd.x = a.m_crd.x + 1.234e-7;
    EXPECT_STRNE(a.FormatTavirMSFFmt(0).c_str(), moved.FormatTavirMSFFmt(0).c_str());
}

TEST(Atom, MsfReadsEveryLineItWrites)
{
    // an empty type name and a name with a blank inside still give 19 words
    CmdPSF_Atom a = sampleAtom();
    a.m_typename.clear();
    a.m_name = "C A";
    a.m_segname.clear();
    // Starting from a filled atom shows that the empty words really overwrite CT1 and PROT; a
    // fresh atom could not prove that as clearly.
    CmdPSF_Atom b = sampleAtom();
    ASSERT_TRUE(b.SetByTavirMSFFmt(a.FormatTavirMSFFmt(0)));
    EXPECT_TRUE(b.m_typename.IsEmpty());
    EXPECT_TRUE(b.m_segname.IsEmpty());
    EXPECT_STREQ(b.m_name.c_str(), "C A");
    // The mass stands behind the odd words, so a wrong split would shift it.
    EXPECT_DOUBLE_EQ(b.m_mass, 12.011);
}

TEST(Atom, MsfRefusesShortOrBadLines)
{
    CmdPSF_Atom a = sampleAtom();
    std::string line = a.FormatTavirMSFFmt(3).c_str();
    // 18 words: the last column removed
    const std::string shortline = line.substr(0, line.find_last_not_of(' ', line.rfind(' ')) + 1);
    CmdPSF_Atom b;
    EXPECT_FALSE(b.SetByTavirMSFFmt(CmdString(shortline.c_str())));
    EXPECT_STREQ(b.m_name.c_str(), "unk");
    // The replacement is six characters like "12.011", so only the value changes and not the
    // layout.
    const std::string nanline = replaceAt(line, line.find("12.011"), "   nan");
    EXPECT_FALSE(b.SetByTavirMSFFmt(CmdString(nanline.c_str())));
    EXPECT_STREQ(b.m_name.c_str(), "unk");  // nothing was taken from the refused line
    EXPECT_EQ(b.m_index, 0);
}

TEST(Atom, Description)
{
    CmdPSF_Atom a = sampleAtom();
    EXPECT_STREQ(a.GetDesc(false).c_str(), " PROT     12 ALA CA");
    EXPECT_STREQ(a.GetDesc(true).c_str(), " PROT     12 ALA CA 1.500 -2.250 3.125");
    // The code is attached to the number, which moves one column to the left, so the names behind
    // it stay where they were.
    a.m_icode = 'B';
    EXPECT_STREQ(a.GetDesc(false).c_str(), " PROT    12B ALA CA");
}

// Residue ID texts: a number and at most one insertion-code character.
TEST(Atom, ResidueIdText)
{
    // Blanks around the text are allowed, but not between number and code; a sign without digits
    // and a number beyond int are refused.
    struct {
        const char* text;
        bool ok;
        int resid;
        char icode;
    } const cases[] = {
        {"14", true, 14, 0},   {" 1H ", true, 1, 'H'}, {"14A", true, 14, 'A'}, {"-3", true, -3, 0},
        {"-3b", true, -3, 'b'}, {"7'", false, 0, 0},  {"14AB", false, 0, 0},  {"A14", false, 0, 0},
        {"1 A", false, 0, 0},  {"", false, 0, 0},      {"+", false, 0, 0},     {"99999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Presets no case expects, so a success has to write both outputs, including the 0 that
        // means no insertion code.
        int r = 123;
        char i = 'x';
        EXPECT_EQ(CmdPSF_Atom::ParseResidText(c.text, &r, &i), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r, c.resid) << c.text;
        EXPECT_EQ(i, c.icode) << c.text;
        CmdPSF_Atom a;
        a.m_resid = r;
        a.m_icode = i;
        CmdString trimmed(c.text);
        trimmed.trim();
        // The text made from the two values must equal the input without its outer blanks.
        EXPECT_STREQ(a.GetResidText().c_str(), trimmed.c_str());
    }
}

// The insertion code goes through every atom line that has room for it:
// the residue ID columns of PSF and CRD lines, the MSF word and the PDB
// insertion-code column (27); a PDB line with a blank column has none.
TEST(Atom, InsertionCodeRoundTrips)
{
    CmdPSF_Atom a = sampleAtom();
    a.m_icode = 'A';
    const std::string pdb = a.FormatPDB(1).c_str();
    EXPECT_EQ(pdb.substr(22, 5), "  12A");
    // The lambdas hold a by reference, and the first three format it only when called, so the loop
    // has to run before the code of a is cleared further down.
    const std::function<bool(CmdPSF_Atom*)> reads[] = {
        [&](CmdPSF_Atom* b) { return b->SetByCharmmPSFFmtl(a.FormatChmPsfL(1, 22)); },
        [&](CmdPSF_Atom* b) { return b->SetByCharmmCRDFmtl(a.FormatChmCrd(1)); },
        [&](CmdPSF_Atom* b) { return b->SetByTavirMSFFmt(a.FormatTavirMSFFmt(0)); },
        [&](CmdPSF_Atom* b) { return b->SetByPDBFmt(CmdString(pdb.c_str())); },
    };
    for (size_t k = 0; k < 4; ++k) {
        CmdPSF_Atom b;
        ASSERT_TRUE(reads[k](&b)) << k;
        EXPECT_EQ(b.m_resid, 12) << k;
        EXPECT_EQ(b.m_icode, 'A') << k;
        EXPECT_TRUE(b.IsSameResidue(a)) << k;
    }
    CmdPSF_Atom b;
    // A leftover code in the target must be cleared by a blank column, not survive the read.
    b.m_icode = 'Q';
    a.m_icode = 0;
    ASSERT_TRUE(b.SetByPDBFmt(a.FormatPDB(1)));
    EXPECT_EQ(b.m_icode, 0);
    // a residue column with more than a number and a letter cannot be
    // read: the line is refused, not read by its leading number
    for (const char* column : {"12AB    ", "1'      ", "A12     ", "nan     "}) {
        std::string psf = a.FormatChmPsfL(1, 22).c_str();
        // Each text is padded to the eight characters of the residue column at offset 20, so the
        // refusal comes from its content and not from shifted columns.
        psf.replace(20, 8, column);
        CmdPSF_Atom c;
        EXPECT_FALSE(c.SetByCharmmPSFFmtl(CmdString(psf.c_str()))) << column;
    }
}

// What the fixed columns of a PDB record hold: coordinates from -999.999
// to 9999.999 in 8 columns, occupancy and B-factor in 6, residue numbers
// from -999 to 99999 (above 9999 in five columns, without an insertion
// code); segment names are cut to 4 columns.
TEST(Atom, PdbFieldLimits)
{
    // A null overflow means the atom fits. The limits apply to the printed text: -999.9994 rounds
    // to -999.999, which takes 8 characters, while -1000.500 would take 9.
    struct {
        const char* what;
        std::function<void(CmdPSF_Atom*)> set;
        const char* overflow;
    } const cases[] = {
        {"smallest x", [](CmdPSF_Atom* a) { a->m_crd.x = -999.9994; }, nullptr},
        {"x -1000.5", [](CmdPSF_Atom* a) { a->m_crd.x = -1000.5; }, "x coordinate"},
        {"y 10000.5", [](CmdPSF_Atom* a) { a->m_crd.y = 10000.5; }, "y coordinate"},
        {"unset marker", [](CmdPSF_Atom* a) { a->ResetCoordinates(); }, nullptr},
        {"z not a number", [](CmdPSF_Atom* a) { a->m_crd.z = NAN; }, "z coordinate"},
        {"occupancy 1000", [](CmdPSF_Atom* a) { a->m_weight = 1000.0; }, "occupancy (weight)"},
        {"B-factor -100", [](CmdPSF_Atom* a) { a->m_bfactor = -100.0; }, "B-factor"},
        // residue numbers above 9999 wrap; below -999 they do not fit
        {"residue 10000", [](CmdPSF_Atom* a) { a->m_resid = 10000; }, nullptr},
        {"residue 100000", [](CmdPSF_Atom* a) { a->m_resid = 100000; }, nullptr},
        {"residue -999", [](CmdPSF_Atom* a) { a->m_resid = -999; }, nullptr},
        {"residue -1000", [](CmdPSF_Atom* a) { a->m_resid = -1000; }, "residue number"},
        {"residue 10000A",
         [](CmdPSF_Atom* a) {
             a->m_resid = 10000;
             a->m_icode = 'A';
         },
         nullptr},
    };
    for (const auto& c : cases) {
        CmdPSF_Atom a = sampleAtom();
        c.set(&a);
        double v = 0.0;
        const char* got = a.PDBOverflow(&v);
        // The null result is mapped to a word so that a failure message reads clearly.
        EXPECT_STREQ(got ? got : "fits", c.overflow ? c.overflow : "fits") << c.what;
    }
    CmdPSF_Atom a = sampleAtom();
    a.m_crd.x = 1e9;
    double v = 0.0;
    // CRD coordinates have 20 columns with ten decimals: 1e9 needs 21 characters and overflows,
    // while -99999999.5 needs exactly 20 and fits.
    EXPECT_STREQ(a.CrdOverflow(&v), "x coordinate");
    EXPECT_EQ(v, 1e9);
    a.m_crd.x = -99999999.5;
    EXPECT_EQ(a.CrdOverflow(), nullptr);
    // a segment name stays in its 4 columns, cut when longer
    a = sampleAtom();
    for (const char* seg : {"A", "WATB", "WATBOX", "PROTEINA"}) {
        a.m_segname = seg;
        const std::string s = a.FormatPDB(1).c_str();
        // The record ends with the segment identifier in columns 73 to 76. The six columns before
        // it must stay blank, so a long name may not spread to the left either.
        ASSERT_EQ(s.size(), 76u) << seg;
        EXPECT_EQ(s.substr(66, 6), "      ") << seg;
        CmdPSF_Atom b;
        ASSERT_TRUE(b.SetByPDBFmt(CmdString(s.c_str())));
        // Cutting can make names equal: WATBOX comes back as WATB, the same as the case before it.
        EXPECT_EQ(std::string(b.m_segname.c_str()), std::string(seg).substr(0, 4)) << seg;
    }
}

}  // namespace
