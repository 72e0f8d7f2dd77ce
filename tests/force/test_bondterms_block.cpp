// The bonded-terms block of the setup file: round trips of every kind
// (a dihedral with two terms, CMAP parameters, a system without dihedrals),
// byte-reversed reading, and damaged blocks refused without a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "common/testutil.h"
#include "force/mdbondterms.h"

namespace {

// Four atoms with one term of every kind; the dihedral has two cosine terms
// and the CMAP grid 2 x 2 points.
void fill(CmdCore_BondTerms& t, bool dihedrals = true)
{
    t.m_bonds = {{0, 1, 0}, {1, 2, 1}};
    t.m_types_bond = {{450.0, 0.9572}, {300.0, 1.5}};
    t.m_angls = {{0, 1, 2, 0}};
    t.m_types_angl = {{55.0, 1.82}};
    t.m_ureys = {{0, 2, 0}};
    t.m_types_urey = {{10.0, 1.5}};
    if (dihedrals) {
        // The last two numbers are the first place in m_dihe_types and the number of terms, so
        // this dihedral uses places 0 and 1.
        t.m_dihes = {{0, 1, 2, 3, 0, 2}};
        t.m_dihe_types = {0, 1};
        t.m_types_dihe = {{0.2, 1.0, 0.0}, {0.1, 3.0, 3.141592653589793}};
        t.m_imprs = {{3, 0, 1, 2, 0, 1}};
        t.m_impr_types = {0};
        t.m_types_impr = {{20.0, 0.1, 0}};
        t.m_cmaps = {{{0, 1, 2, 3, 1, 2, 3, 0}, 0}};
        // The third number is grid cells per degree: two cells over 360 degrees, each 180 degrees
        // wide.
        t.m_types_cmap = {{2, 0, 2 / 360.0}};
        t.m_cmap_coef.assign(2 * 2 * 16, 0.0);
        // The 64 coefficients run from -3.0 to 12.75 in steps of 0.25, all different and exact in
        // binary, so a misplaced one shows up in an exact comparison.
        for (size_t k = 0; k < t.m_cmap_coef.size(); k++) t.m_cmap_coef[k] = 0.25 * (double)k - 3.0;
    }
    t.m_nbonds = 2, t.m_nangls = 1, t.m_nureys = 1;
    t.m_ndihes = t.m_nimprs = t.m_ncmaps = dihedrals ? 1 : 0;
    t.m_ntypes_bond = 2, t.m_ntypes_angl = 1, t.m_ntypes_urey = 1;
    t.m_ntypes_dihe = dihedrals ? 2 : 0, t.m_ntypes_impr = t.m_ntypes_cmap = dihedrals ? 1 : 0;
}

// Returns the block as bytes by way of a temporary file. The checks here are EXPECT because ASSERT
// can only be used in functions returning void.
std::string saved(const CmdCore_BondTerms& t)
{
    FILE* fp = tmpfile();
    EXPECT_TRUE(t.SaveSetup(fp));
    // Going from writing to reading on one stream needs a repositioning call in between; this one
    // also goes back to the first byte.
    rewind(fp);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

// Feeds the bytes to LoadSetup through a temporary file. natoms is the atom count that the block's
// atom indices are checked against, and the messages are captured so that a caller can search
// them.
bool load(CmdCore_BondTerms& t, const std::string& bytes, bool swap, int natoms, std::string* log = nullptr)
{
    FILE* fp = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    tavirtest::LogCapture cap;
    const bool ok = t.LoadSetup(fp, swap, natoms);
    fclose(fp);
    if (log) *log = cap.text();
    return ok;
}

void expectSame(const CmdCore_BondTerms& a, const CmdCore_BondTerms& b)
{
    // Saving both again compares whatever the block holds in one step, byte for byte.
    EXPECT_EQ(saved(a), saved(b));
    // Must stop here on a mismatch, as the loop below indexes both dihedral lists by a's count.
    ASSERT_EQ(a.m_ndihes, b.m_ndihes);
    for (int k = 0; k < a.m_ndihes; k++) EXPECT_EQ(a.m_dihes[(size_t)k].count, b.m_dihes[(size_t)k].count);
    EXPECT_EQ(a.m_cmap_coef, b.m_cmap_coef);
    // The flags always have room beyond the last bond, in steps of four: 2 bonds give 4 flags, 4
    // bonds would give 8.
    EXPECT_EQ(b.m_icbonds.size(), 4u * (size_t)(b.m_nbonds / 4) + 4);  // owned flags made, cleared
}

// Overwrites four bytes in the host's byte order, so it suits blocks loaded without swapping; at +
// 4 must not exceed the size.
void putI32(std::string& s, size_t at, int32_t v) { memcpy(&s[at], &v, 4); }

// every 4- and 8-byte number of a block reversed, from its layout
std::string reversed(const std::string& s, const CmdCore_BondTerms& t)
{
    std::string r = s;
    size_t p = 0;
    auto ints = [&](long n) {
        for (long k = 0; k < n; k++, p += 4) std::reverse(r.begin() + (long)p, r.begin() + (long)p + 4);
    };
    auto reals = [&](long n) {
        for (long k = 0; k < n; k++, p += 8) std::reverse(r.begin() + (long)p, r.begin() + (long)p + 8);
    };
    ints(22), ints(3L * t.m_nbonds), reals(2L * t.m_ntypes_bond), ints(4L * t.m_nangls), reals(2L * t.m_ntypes_angl);
    ints(3L * t.m_nureys), reals(2L * t.m_ntypes_urey);
    // A dihedral record has no fixed length: four atoms, the term count, then one index per term,
    // hence 7 integers for two terms.
    for (const tbonded_dihe_& d : t.m_dihes) ints(5 + d.count);
    reals(3L * t.m_ntypes_dihe);
    for (const tbonded_dihe_& d : t.m_imprs) ints(5 + d.count);
    // Two reals and an integer take 20 bytes, with no padding between records.
    for (int k = 0; k < t.m_ntypes_impr; k++) reals(2), ints(1);
    ints(9L * t.m_ncmaps);
    // The grid takes 16384 reals whatever its size, room for 32 x 32 cells of 16 coefficients,
    // although this one has only 2 x 2.
    for (int k = 0; k < t.m_ntypes_cmap; k++) ints(1), reals(16384);
    // The walk must end exactly at the block's end, or some number kept its old byte order.
    EXPECT_EQ(p, r.size());
    return r;
}

}  // namespace

TEST(BondedBlock, RoundTripKeepsEveryKind)
{
    CmdCore_BondTerms a, b;
    fill(a);
    const std::string s = saved(a);
    // 88 fixed, 2 bonds, 2 bond, 1 angle, 1 angle, 1 UB, 1 UB parameter,
    // a dihedral of two terms (28 bytes), 2 x 24, an improper of one term
    // (24), 20, one CMAP term (36) and one CMAP parameter (131076)
    EXPECT_EQ(s.size(), 88u + 24 + 32 + 16 + 16 + 12 + 16 + 28 + 48 + 24 + 20 + 36 + 131076);
    ASSERT_TRUE(load(b, s, false, 4));
    expectSame(a, b);
    EXPECT_EQ(b.m_dihes[0].count, 2);
    EXPECT_EQ(b.m_dihe_types, a.m_dihe_types);
}

TEST(BondedBlock, WithoutDihedralsOnlyTheFirstSections)
{
    CmdCore_BondTerms a, b;
    fill(a, false);
    const std::string s = saved(a);
    EXPECT_EQ(s.size(), 88u + 12 * 2 + 16 * 2 + 16 + 16 + 12 + 16);
    // Three atoms are enough, since without the dihedrals the highest index used is 2.
    ASSERT_TRUE(load(b, s, false, 3));
    expectSame(a, b);
    EXPECT_EQ(b.m_ndihes, 0);
}

TEST(BondedBlock, ByteReversedBlockReadsTheSame)
{
    CmdCore_BondTerms a, b;
    fill(a);
    ASSERT_TRUE(load(b, reversed(saved(a), a), true, 4));
    expectSame(a, b);
}

// Each damage is refused with a message naming the field, and the tables
// keep what they held.
TEST(BondedBlock, DamagedBlocksAreRefusedWithoutAChange)
{
    CmdCore_BondTerms a;
    fill(a);
    const std::string good = saved(a);
    // Byte offsets of the first bond record and the first dihedral record, 88 and 204.
    const size_t bond0 = 88, dihe0 = 88 + 24 + 32 + 16 + 16 + 12 + 16;
    struct tcase_ {
        const char* what;
        std::string bytes;
        int natoms;
        const char* label;
    } cases[] = {
        {"cut in the bond records", good.substr(0, bond0 + 5), 4, "bond data"},
        {"cut in the CMAP grid", good.substr(0, good.size() - 100), 4, "cmap type data"},
        {"atom count too small for the dihedral", good, 3, "dihe data"},
        {"negative bond count", good, 4, "the count of bonds (word 1)"},
        {"huge bond count", good, 4, "bond data"},
        {"bond parameter index out of range", good, 4, "bond data"},
        {"bond atom negative", good, 4, "bond data"},
        {"dihedral length huge", good, 4, "dihe data"},
        {"dihedral term index out of range", good, 4, "dihe data t"},
        {"CMAP grid of 33 points", good, 4, "cmap type data"},
    };
    putI32(cases[3].bytes, 0, -1);
    // Unlike -1, this count is refused under the name of the records, not of the count.
    putI32(cases[4].bytes, 0, 2147483647);
    // The third integer of the first bond is its parameter index; 2 is one past the last of two
    // entries.
    putI32(cases[5].bytes, bond0 + 8, 2);
    putI32(cases[6].bytes, bond0 + 12, -1);
    putI32(cases[7].bytes, dihe0 + 16, 2147483647);
    // Byte 24 of the record is the second term index, after four atoms, the count and the first
    // index.
    putI32(cases[8].bytes, dihe0 + 24, 2);
    // The CMAP parameter is the last thing in the block and starts with its grid size; 33 is one
    // more than the stored grid has room for.
    putI32(cases[9].bytes, good.size() - 131076, 33);
    for (tcase_& c : cases) {
        CmdCore_BondTerms b;
        // Starting from filled tables makes both a partial overwrite and a clearing visible in the
        // last check.
        fill(b, false);
        const std::string before = saved(b);
        std::string log;
        EXPECT_FALSE(load(b, c.bytes, false, c.natoms, &log)) << c.what;
        EXPECT_NE(log.find("** "), std::string::npos) << c.what << ": " << log;
        EXPECT_NE(log.find(c.label), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(saved(b), before) << c.what;
    }
}
