// The periodic cell: lattice types, shape matrix, FFT sizes, the stored cell
// record, the image list, wrapping and the minimum image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"
#include "base/mdrandom.h"
#include "numeric/mdxyzcoord.h"
#include "numeric_testutil.h"

namespace {
using numtest::NearRel;

CmdCrystalUnit Cell(const char* type, double a, double b = 0, double c = 0) {
  CmdCrystalUnit cell;
  const double p[6] = {a, b, c, 90, 90, 90};
  EXPECT_TRUE(cell.Init(type, p)) << type;
  return cell;
}

void ExpectH(const CmdCrystalUnit& cell, const double* want, double tol) {
  for (int i = 0; i < 6; i++) EXPECT_TRUE(NearRel(cell.m_xtlabc[i], want[i], tol)) << i << ": " << cell.m_xtlabc[i];
}

const double kOctaAngle = 109.47122063449069;
}  // namespace

// ---- lattice types ------------------------------------------------------------

TEST(CrystalUnit, NewCellIsUnset) {
  CmdCrystalUnit cell;
  EXPECT_FALSE(cell.IsValid());
  EXPECT_EQ(cell.m_type, -1);
  EXPECT_EQ(cell.GetA(), -1.0);
  EXPECT_EQ(cell.GetGamma(), 90.0);
  EXPECT_EQ(cell.GetNumImgTrans(), 0);
  EXPECT_EQ(cell.GetNumDegFree(), 0);
  EXPECT_STREQ(cell.GetBoxType().c_str(), "Unknown");
}

TEST(CrystalUnit, Cubic30) {
  CmdCrystalUnit cell = Cell("CUBIC", 30);
  EXPECT_EQ(cell.GetA(), 30.0);
  EXPECT_EQ(cell.GetB(), 30.0);
  EXPECT_EQ(cell.GetC(), 30.0);
  EXPECT_EQ(cell.GetAlpha(), 90.0);
  EXPECT_DOUBLE_EQ(cell.GetVolume(), 27000.0);
  const double h[6] = {30, 0, 30, 0, 0, 30};
  ExpectH(cell, h, 1e-14);
  EXPECT_TRUE(NearRel(cell.m_xtlinv[0], 1.0 / 30, 1e-14));
  EXPECT_EQ(cell.GetNumImgTrans(), 26);
  EXPECT_EQ(cell.GetNumDegFree(), 1);
  EXPECT_EQ(cell.GetBestFFTX(), 32);
  EXPECT_STREQ(cell.GetBoxType().c_str(), "Cubic");
  EXPECT_TRUE(cell.IsRectangularBox());
  EXPECT_TRUE(cell.IsOrthorhombic());
}

TEST(CrystalUnit, Keywords) {
  numtest::LogCapture log;
  CmdCrystalUnit cell;
  const double p[6] = {20, 99, 40, 90, 90, 90};
  EXPECT_FALSE(cell.Init("cubical", p));  // cubic must match whole
  EXPECT_NE(log.text().find("Invalid crystall cell type!!!"), std::string::npos);
  EXPECT_EQ(cell.m_type, -1);
  EXPECT_TRUE(cell.Init(CmdString("Tetragonal"), p));
  EXPECT_EQ(cell.GetA(), 20.0);
  EXPECT_EQ(cell.GetB(), 20.0);
  EXPECT_EQ(cell.GetC(), 40.0);
  EXPECT_EQ(cell.GetNumDegFree(), 2);
  EXPECT_TRUE(cell.Init("orthorhombic", p));
  EXPECT_EQ(cell.GetB(), 99.0);
  EXPECT_EQ(cell.GetNumDegFree(), 3);
  EXPECT_FALSE(cell.IsOrthorhombic());  // kept as the system defines it: types 0 and 2 only
}

TEST(CrystalUnit, UnbuildableTypesAreRefused) {
  const double p[6] = {30, 30, 40, 90, 90, 120};
  for (const char* kw : {"hexa", "rhombohedral", "monoclinic", "triclinic", "user"}) {
    numtest::LogCapture log;
    CmdCrystalUnit cell = Cell("cubic", 10);
    EXPECT_FALSE(cell.Init(kw, p)) << kw;
    EXPECT_NE(log.text().find("is not supported"), std::string::npos) << kw;
    EXPECT_TRUE(cell.IsValid()) << kw;  // unchanged
    EXPECT_EQ(cell.GetA(), 10.0);
  }
  numtest::LogCapture log;
  CmdCrystalUnit cell;
  EXPECT_FALSE(cell.Init(3, p));
  EXPECT_FALSE(cell.Init(42, p));
  EXPECT_EQ(cell.m_type, -1);
}

TEST(CrystalUnit, TruncatedOctahedron40) {
  CmdCrystalUnit cell = Cell("octa", 40);
  for (int k = 3; k < 6; k++) EXPECT_NEAR(cell.m_xcell[k], kOctaAngle, 1e-12);
  EXPECT_EQ(cell.GetNumImgTrans(), 14);
  EXPECT_EQ(cell.GetNumDegFree(), 1);
  const double d = 200.0 / (3.0 * std::sqrt(3.0));
  const double h[6] = {d, -0.2 * d, d, -0.2 * d, -0.2 * d, d};
  ExpectH(cell, h, 1e-13);
  double H[9];
  cell.GetXtlABCMatrix(H);
  for (int k = 0; k < 3; k++)  // every column is a lattice vector of length 40
    EXPECT_NEAR(std::sqrt(H[k] * H[k] + H[3 + k] * H[3 + k] + H[6 + k] * H[6 + k]), 40.0, 1e-12);
  EXPECT_TRUE(NearRel(cell.GetVolume(), 4.0 / (3.0 * std::sqrt(3.0)) * 40 * 40 * 40, 1e-12));
  // the volume is also det H
  const double det = H[0] * (H[4] * H[8] - H[5] * H[7]) - H[1] * (H[3] * H[8] - H[5] * H[6]) +
                     H[2] * (H[3] * H[7] - H[4] * H[6]);
  EXPECT_TRUE(NearRel(det, cell.GetVolume(), 1e-12));
  EXPECT_NEAR(cell.GetMinBoxLength(), 40.0, 1e-12);
  EXPECT_STREQ(cell.GetBoxType().c_str(), "Octahedron");
  EXPECT_FALSE(cell.IsRectangularBox());
}

TEST(CrystalUnit, SingularShapeAndBadNumbersAreNeverUsed) {
  numtest::LogCapture log;
  CmdCrystalUnit zero;
  const double p0[6] = {0, 0, 0, 90, 90, 90};
  EXPECT_FALSE(zero.Init(0, p0));
  EXPECT_NE(log.text().find("singular"), std::string::npos);
  EXPECT_FALSE(zero.IsValid());
  CmdXYZCoord pt(3.0, 0.0, 0.0);
  EXPECT_FALSE(zero.Image2Cell(&pt));
  EXPECT_EQ(pt.x, 3.0);

  CmdCrystalUnit cell = Cell("cubic", 10);
  const double bad[6] = {std::nan(""), 0, 0, 90, 90, 90}, huge[6] = {1e200, 0, 0, 90, 90, 90};
  EXPECT_FALSE(cell.Init(0, bad));
  EXPECT_FALSE(cell.Update(bad));
  EXPECT_FALSE(cell.Init(6, huge));  // its metric tensor would overflow
  EXPECT_NE(log.text().find("is not a usable number"), std::string::npos);
  EXPECT_EQ(cell.GetA(), 10.0);
  EXPECT_TRUE(cell.IsValid());
}

TEST(CrystalUnit, UpdateExtendAndFreeParameters) {
  CmdCrystalUnit cell = Cell("cubic", 30);
  const double p31[6] = {31, 0, 0, 0, 0, 0};
  EXPECT_TRUE(cell.Update(p31));
  EXPECT_EQ(cell.GetC(), 31.0);
  const double h31[6] = {31, 0, 31, 0, 0, 31};
  ExpectH(cell, h31, 1e-14);

  CmdCrystalUnit ext = Cell("cubic", 30);
  ext.Extend(1, 1, 1);
  EXPECT_EQ(ext.GetA(), 31.0);
  EXPECT_DOUBLE_EQ(ext.GetVolume(), 31.0 * 31 * 31);
  const double h30[6] = {30, 0, 30, 0, 0, 30};
  ExpectH(ext, h30, 1e-14);
  EXPECT_NEAR(ext.GetImgTransMat()[3 * 21], 30.0, 1e-14);  // image (1, 0, 0)

  CmdCrystalUnit rect = Cell("rect", 20, 30, 40);
  const double s = 1.1;
  rect.PutXTL(&s);
  const double hr[6] = {22, 0, 33, 0, 0, 44};
  ExpectH(rect, hr, 1e-14);
  EXPECT_NEAR(rect.GetA(), 22, 1e-13);
  EXPECT_NEAR(rect.GetB(), 33, 1e-13);
  EXPECT_NEAR(rect.GetC(), 44, 1e-13);
  EXPECT_NEAR(rect.GetVolume(), 22.0 * 33 * 44, 1e-9);
  double back[6] = {0};
  rect.GetXTL(back);
  EXPECT_NEAR(back[0], 1.1, 1e-14);

  // pressure tensor reduced to the free parameters
  const double T[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double f[6];
  rect.GetForceTensor(T, f);
  EXPECT_DOUBLE_EQ(f[0], 1 * 20 + 5 * 30 + 9 * 40);
  CmdCrystalUnit octa = Cell("octa", 40);
  octa.GetForceTensor(T, f);
  EXPECT_DOUBLE_EQ(f[0], 15 - 0.2 * (2 + 3 + 4 + 6 + 7 + 8));
  EXPECT_EQ(f[1], 0.0);
}

TEST(CrystalUnit, InitFromAnotherCell) {
  CmdCrystalUnit src = Cell("octa", 40), dst, unset;
  dst.SetBoxCenter(1, 2, 3);
  EXPECT_FALSE(dst.Init(&unset));
  EXPECT_EQ(dst.m_type, -1);
  EXPECT_TRUE(dst.Init(&src));
  EXPECT_EQ(dst.m_type, 6);
  EXPECT_EQ(dst.GetNumImgTrans(), 14);
  EXPECT_EQ(dst.m_xcell_stored[0], 40.0);
  EXPECT_EQ(dst.GetBoxCenter().z, 3.0);  // the centre is not copied
}

TEST(CrystalUnit, FFTSizes) {
  const struct {
    double x;
    int n;
  } cases[] = {{30, 32},  {45, 48},  {50, 54}, {80.5, 96}, {100, 108},   {9, 10},
               {0.5, 2},  {99999, -1}, {100000.5, -1}, {std::nan(""), -1}, {64, 64}};
  for (const auto& c : cases) EXPECT_EQ(CmdCrystalUnit::GetBestFFTWDim(c.x), c.n) << c.x;
}

TEST(CrystalUnit, PrintUnsetAndSet) {
  CmpiUtility::EnableOutput(true);
  FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  CmdCrystalUnit().Print(fp);
  EXPECT_EQ(numtest::ReadAll(fp), " box is not initiated yet!\n");
  std::fclose(fp);
  fp = std::tmpfile();
  Cell("cubic", 30).Print(fp);
  const std::string t = numtest::ReadAll(fp);
  std::fclose(fp);
  EXPECT_NE(t.find(" type: Cubic\n XCell : 30 30 30 90 90 90\n Volume: 27000\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" # of image trans: 26\n"), std::string::npos);
}

// ---- stored cell record -------------------------------------------------------

namespace {
std::vector<unsigned char> Bytes(FILE* fp) {
  const std::string s = numtest::ReadAll(fp);
  return std::vector<unsigned char>(s.begin(), s.end());
}
FILE* FromBytes(const std::vector<unsigned char>& b) {
  FILE* fp = std::tmpfile();
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), fp);
  std::rewind(fp);
  return fp;
}
}  // namespace

TEST(CrystalUnitRecord, RoundTripNativeAndSwapped) {
  const CmdCrystalUnit octa = Cell("octa", 37.5);
  FILE* fp = std::tmpfile();
  ASSERT_TRUE(octa.SaveData(fp));
  std::vector<unsigned char> b = Bytes(fp);
  std::fclose(fp);
  ASSERT_EQ(b.size(), 4u + 6 * 8);
  int type;
  std::memcpy(&type, b.data(), 4);
  EXPECT_EQ(type, 6);

  fp = FromBytes(b);
  CmdCrystalUnit back;
  EXPECT_TRUE(back.LoadData(fp, false));
  std::fclose(fp);
  EXPECT_EQ(back.m_type, 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(back.m_xtlabc[i], octa.m_xtlabc[i]);

  // the same record as written on a machine of the other byte order
  std::vector<unsigned char> sw(b);
  std::reverse(sw.begin(), sw.begin() + 4);
  for (int k = 0; k < 6; k++) std::reverse(sw.begin() + 4 + 8 * k, sw.begin() + 12 + 8 * k);
  fp = FromBytes(sw);
  CmdCrystalUnit back2;
  EXPECT_TRUE(back2.LoadData(fp, true));
  std::fclose(fp);
  EXPECT_EQ(back2.m_type, 6);
  EXPECT_EQ(back2.GetA(), 37.5);
}

TEST(CrystalUnitRecord, UnsetCellLoadsAsNoCell) {
  FILE* fp = std::tmpfile();
  ASSERT_TRUE(CmdCrystalUnit().SaveData(fp));
  const std::vector<unsigned char> b = Bytes(fp);
  std::fclose(fp);
  fp = FromBytes(b);
  CmdCrystalUnit cell = Cell("cubic", 20);
  EXPECT_TRUE(cell.LoadData(fp, false));
  std::fclose(fp);
  EXPECT_EQ(cell.m_type, -1);
  EXPECT_FALSE(cell.IsValid());
  EXPECT_EQ(cell.GetNumImgTrans(), 0);
  // and the engine's direct form
  CmdCrystalUnit other = Cell("cubic", 20);
  const double unset[6] = {-1, -1, -1, 90, 90, 90};
  EXPECT_FALSE(other.Init(-1, unset));
  EXPECT_EQ(other.m_type, -1);
}

TEST(CrystalUnitRecord, BadRecordsAreRefused) {
  numtest::LogCapture log;
  const CmdCrystalUnit cubic = Cell("cubic", 25);
  FILE* fp = std::tmpfile();
  ASSERT_TRUE(cubic.SaveData(fp));
  const std::vector<unsigned char> good = Bytes(fp);
  std::fclose(fp);

  std::vector<unsigned char> truncated(good.begin(), good.end() - 3);
  std::vector<unsigned char> hexa(good);
  const int three = 3;
  std::memcpy(hexa.data(), &three, 4);
  std::vector<unsigned char> nanlen(good);
  const double nan = std::nan("");
  std::memcpy(nanlen.data() + 4, &nan, 8);
  for (const auto* rec : {&truncated, &hexa, &nanlen}) {
    fp = FromBytes(*rec);
    CmdCrystalUnit cell = Cell("cubic", 10);
    EXPECT_FALSE(cell.LoadData(fp, false));
    std::fclose(fp);
    EXPECT_EQ(cell.GetA(), 10.0);  // unchanged
  }
  EXPECT_NE(log.text().find("failed on reading cell parameter"), std::string::npos);
}

// A cell the pressure coupling moved (new parameters through the shape
// matrix, PutXTL) and then rebuilt (Reinit) is the cell its stored record
// loads to, member for member and bit for bit: a run continued from a state
// file goes on with the same shape, inverse, volume and images.  The cubic
// length is one whose (a + a + a) / 3 is not a.
TEST(CrystalUnitRecord, PistonMovedCellLoadsBackExactly) {
  struct Case {
    const char* type;
    double a, b, c;
    double moved[3];  // the free parameters after the move (GetXTL's units)
  } cases[] = {
      {"cubic", 30, 30, 30, {29.99806247546818, 0, 0}},
      {"cubic", 18.6, 18.6, 18.6, {18.613009453186512, 0, 0}},
      {"tetragonal", 30, 0, 32, {29.99806247546818, 32.00417727, 0}},
      {"rect", 30, 31, 32, {0.99993541584894, 0, 0}},
      {"orthorhombic", 30, 31, 32, {29.99806247546818, 31.0007, 31.99913}},
      {"octa", 36, 0, 0, {36.000147959999993, 0, 0}},
      {"octa", 36, 0, 0, {36.00029592, 0, 0}},
      {"octa", 40, 0, 0, {40.00271811, 0, 0}},
  };
  for (const Case& k : cases) {
    CmdCrystalUnit cell;
    const double p[6] = {k.a, k.b, k.c, 90, 90, 90};
    ASSERT_TRUE(cell.Init(k.type, p)) << k.type;
    double x[6] = {0, 0, 0, 0, 0, 0};
    cell.GetXTL(x);
    for (int j = 0; j < cell.GetNumDegFree(); j++) x[j] = k.moved[j];
    cell.PutXTL(x);
    const CmdCrystalUnit moved = cell;
    cell.Reinit();
    ASSERT_TRUE(cell.IsValid()) << k.type;
    // a right-angled cell is rebuilt to the very shape the move gave it
    if (cell.IsRectangularBox())
      for (int i = 0; i < 6; i++) EXPECT_EQ(cell.m_xtlabc[i], moved.m_xtlabc[i]) << k.type << " H " << i;

    FILE* fp = std::tmpfile();
    ASSERT_TRUE(cell.SaveData(fp));
    std::rewind(fp);
    CmdCrystalUnit back;
    ASSERT_TRUE(back.LoadData(fp, false)) << k.type;
    std::fclose(fp);
    const std::string what = std::string(k.type) + " " + std::to_string(k.moved[0]);
    EXPECT_EQ(back.m_type, cell.m_type) << what;
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(back.m_xcell[i], cell.m_xcell[i]) << what << " parameter " << i;
      EXPECT_EQ(back.m_xtlabc[i], cell.m_xtlabc[i]) << what << " H " << i;
      EXPECT_EQ(back.m_xtlinv[i], cell.m_xtlinv[i]) << what << " inverse " << i;
    }
    for (int i = 0; i < 9; i++) {
      EXPECT_EQ(back.m_frac2orth[i], cell.m_frac2orth[i]) << what << " F " << i;
      EXPECT_EQ(back.m_orth2frac[i], cell.m_orth2frac[i]) << what << " F^-1 " << i;
    }
    EXPECT_EQ(back.m_volume, cell.m_volume) << what;
    ASSERT_EQ(back.m_nimgtrans, cell.m_nimgtrans) << what;
    for (int j = 0; j < cell.m_nimgtrans; j++)
      for (int d = 0; d < 3; d++) EXPECT_EQ(back.m_imgtrans[j][d], cell.m_imgtrans[j][d]) << what << " image " << j;
    EXPECT_EQ(back.GetMinBoxLength(), cell.GetMinBoxLength()) << what;
    // the move itself is kept: Reinit changes the parameters by rounding at most
    EXPECT_TRUE(NearRel(cell.m_xtlabc[0], k.type[0] == 'r' ? k.moved[0] * k.a : k.moved[0], 1e-14)) << what;
  }
}

// ---- images -------------------------------------------------------------------

TEST(CrystalUnitImages, OrderAndHalfListFlags) {
  const int order[26][3] = {{-1, -1, -1}, {-1, 0, -1}, {-1, 1, -1}, {0, -1, -1}, {0, 0, -1}, {0, 1, -1}, {-1, -1, 0},
                            {-1, 0, 0},   {-1, 1, 0},  {0, -1, 0},  {0, 1, 0},   {-1, -1, 1}, {-1, 0, 1}, {-1, 1, 1},
                            {0, -1, 1},   {0, 0, 1},   {0, 1, 1},   {1, 1, 1},   {1, 0, 1},  {1, -1, 1}, {1, 1, 0},
                            {1, 0, 0},    {1, -1, 0},  {1, 1, -1},  {1, 0, -1},  {1, -1, -1}};
  const bool flags[26] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const CmdCrystalUnit cell = Cell("ortho", 10, 20, 30);
  const double* T = cell.GetImgTransMat();
  const bool* B = cell.GetImgTransB();
  int nflag = 0;
  for (int j = 0; j < 26; j++) {
    for (int k = 0; k < 3; k++) EXPECT_EQ(cell.m_imgtrans_index[j][k], order[j][k]) << j;
    EXPECT_EQ(B[j], flags[j]) << j;
    nflag += B[j];
    const double want[3] = {10.0 * order[j][0], 20.0 * order[j][1], 30.0 * order[j][2]};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(T[3 * j + k], want[k], 1e-13);
  }
  EXPECT_EQ(nflag, 13);
  EXPECT_NEAR(cell.GetMinBoxLength(), 10.0, 1e-13);

  const CmdCrystalUnit octa = Cell("octa", 40);
  int noct = 0;
  for (int j = 0; j < 14; j++) {
    noct += octa.GetImgTransB()[j];
    const double* t = octa.GetImgTransMat() + 3 * j;
    const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    EXPECT_TRUE(std::fabs(len - 40.0) < 1e-9 || std::fabs(len - 80.0 / std::sqrt(3.0)) < 1e-9) << j << " " << len;
  }
  EXPECT_EQ(noct, 7);
  // every image has its inverse in the list, and exactly one of the two is flagged
  for (int a = 0; a < 14; a++) {
    int inv = -1;
    for (int b = 0; b < 14; b++)
      if (octa.m_imgtrans_index[b][0] == -octa.m_imgtrans_index[a][0] &&
          octa.m_imgtrans_index[b][1] == -octa.m_imgtrans_index[a][1] &&
          octa.m_imgtrans_index[b][2] == -octa.m_imgtrans_index[a][2])
        inv = b;
    ASSERT_GE(inv, 0) << a;
    EXPECT_NE(octa.GetImgTransB()[a], octa.GetImgTransB()[inv]) << a;
  }
}

TEST(CrystalUnitImages, MinimumImage) {
  const CmdCrystalUnit c10 = Cell("cubic", 10), c8 = Cell("cubic", 8);
  struct Case {
    const CmdCrystalUnit* cell;
    CmdXYZCoord p, q;
    double d2;
    int image;
  } cases[] = {
      {&c10, CmdXYZCoord(4.0, 0.0, 0.0), CmdXYZCoord(-4.0, 0.0, 0.0), 4.0, 21},
      {&c8, CmdXYZCoord(4.0, 0.0, 0.0), CmdXYZCoord(-4.0, 0.0, 0.0), 0.0, 21},
      {&c10, CmdXYZCoord(1.0, 0.0, 0.0), CmdXYZCoord(0.0, 0.0, 0.0), 1.0, -1},
      {&c10, CmdXYZCoord(5.0, 0.0, 0.0), CmdXYZCoord(0.0, 0.0, 0.0), 25.0, -1},  // the direct one wins the tie
  };
  for (const Case& c : cases) {
    int img = 99;
    EXPECT_NEAR(c.cell->ComputeClosedDistS(c.p, c.q, &img), c.d2, 1e-12);
    EXPECT_EQ(img, c.image);
    EXPECT_NEAR(c.cell->GetClosedDist(c.p, c.q), std::sqrt(c.d2), 1e-12);
  }
}

TEST(CrystalUnitImages, MinimumImageFindsEveryNeighbour) {
  // q = p - T_j + delta: the nearest image of q is q + T_j, at |delta|
  numtest::Lcg r(5);
  for (const CmdCrystalUnit& cell : {Cell("ortho", 21, 23, 27), Cell("octa", 33)}) {
    for (int j = 0; j < cell.GetNumImgTrans(); j++) {
      const double* t = cell.GetImgTransMat() + 3 * j;
      const double p[3] = {3 * r.next(), 3 * r.next(), 3 * r.next()};
      const double dl[3] = {r.next(), r.next(), r.next()};
      const double q[3] = {p[0] - t[0] + dl[0], p[1] - t[1] + dl[1], p[2] - t[2] + dl[2]};
      int img = -5;
      EXPECT_NEAR(cell.ComputeClosedDistS(p, q, &img), dl[0] * dl[0] + dl[1] * dl[1] + dl[2] * dl[2], 1e-10);
      EXPECT_EQ(img, j);
    }
  }
}

TEST(CrystalUnitImages, MinimumImageAgainstBruteForceLattice) {
  // Brute force over the lattice vectors H (i, j, k), |i|, |j|, |k| <= 3, for
  // pairs of points wrapped into the cell. The first-shell search must agree
  // whenever the nearest lattice vector is in the first shell, and never be
  // below the true minimum. (An independent check of the octahedral lattice
  // with MDAnalysis' distance_array agreed with this brute force.)
  numtest::Lcg r(17);
  for (const CmdCrystalUnit& cell : {Cell("ortho", 21, 23, 27), Cell("octa", 40)}) {
    double H[9];
    cell.GetXtlABCMatrix(H);
    int firstshell = 0;
    for (int trial = 0; trial < 500; trial++) {
      CmdXYZCoord p(40 * r.next(), 40 * r.next(), 40 * r.next()), q(40 * r.next(), 40 * r.next(), 40 * r.next());
      cell.Image2Cell(&p);
      cell.Image2Cell(&q);
      const double d[3] = {p.x - q.x, p.y - q.y, p.z - q.z};
      double best = 1e300;
      int bi = 0, bj = 0, bk = 0;
      for (int i = -3; i <= 3; i++)
        for (int j = -3; j <= 3; j++)
          for (int k = -3; k <= 3; k++) {
            double s = 0.0;
            for (int c = 0; c < 3; c++) {
              const double e = d[c] - (H[c * 3] * i + H[c * 3 + 1] * j + H[c * 3 + 2] * k);
              s += e * e;
            }
            if (s < best - 1e-9) {
              best = s;
              bi = i;
              bj = j;
              bk = k;
            }
          }
      int img = -2;
      const double ours = cell.ComputeClosedDistS(p, q, &img);
      EXPECT_GE(ours, best - 1e-9);
      bool inshell = bi == 0 && bj == 0 && bk == 0;
      for (int m = 0; m < cell.GetNumImgTrans(); m++)
        if (cell.m_imgtrans_index[m][0] == bi && cell.m_imgtrans_index[m][1] == bj &&
            cell.m_imgtrans_index[m][2] == bk)
          inshell = true;
      if (!inshell) continue;
      firstshell++;
      EXPECT_NEAR(ours, best, 1e-9 * std::fmax(best, 1.0)) << trial;
    }
    EXPECT_GT(firstshell, 490);
  }
}

TEST(CrystalUnitWrap, RightAngledPoints) {
  const CmdCrystalUnit c10 = Cell("cubic", 10);
  const struct {
    double in, out;
  } cases[] = {{5.0, 5.0},     {-5.0, -5.0}, {5.5, -4.5},        {-27.0, 3.0},
               {15.0, 5.0},    {-15.0, -5.0}, {1234567.25, -2.75}, {0.0, 0.0}};
  for (const auto& c : cases) {
    CmdXYZCoord p(c.in, 0.0, 0.0);
    EXPECT_EQ(c10.Image2Cell(&p), c.in != c.out) << c.in;
    EXPECT_NEAR(p.x, c.out, 1e-9) << c.in;
  }
  CmdCrystalUnit shifted = Cell("rect", 10, 20, 30);
  shifted.SetBoxCenter(100, 0, 0);
  CmdXYZCoord p(0.0, 11.0, -16.0);
  EXPECT_TRUE(shifted.Image2Cell(&p));
  EXPECT_TRUE(p.IsEqual(CmdXYZCoord(100.0, -9.0, 14.0)));

  EXPECT_FALSE(c10.isPointOutsideBox(CmdXYZCoord(5, 5, 5)));
  EXPECT_TRUE(c10.isPointOutsideBox(CmdXYZCoord(5.0000001, 0, 0)));
}

// A margin moves every face out by grow/2 (in for grow < 0): a point just
// inside or just outside each face of the cell so moved, along the face's
// normal, for every face of the octahedron (its 14 image translations) and
// of a box, with grow 0, above 0 and below 0.
TEST(CrystalUnitWrap, MarginMovesEveryFace)
{
    const CmdCrystalUnit octa = Cell("octa", 30), box = Cell("orth", 20, 26, 32);
    for (const CmdCrystalUnit* cell : {&octa, &box}) {
        const double* t = cell->GetImgTransMat();
        // the faces: every image translation of the octahedron; a box's six
        // along its axes
        std::vector<std::vector<double>> faces;
        if (cell == &octa)
            for (int j = 0; j < cell->GetNumImgTrans(); j++) faces.push_back({t[3 * j], t[3 * j + 1], t[3 * j + 2]});
        else
            for (int k = 0; k < 3; k++)
                for (double sign : {-1.0, 1.0}) {
                    std::vector<double> v(3, 0.0);
                    v[k] = sign * cell->m_xcell[k];
                    faces.push_back(v);
                }
        for (const std::vector<double>& f : faces) {
            const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            for (double grow : {0.0, 3.0, -3.0, -10.0}) {
                for (double delta : {-0.01, 0.01}) {
                    const double r = 0.5 * (len + grow) + delta;  // from the centre, towards the face
                    const CmdXYZCoord p(f[0] / len * r, f[1] / len * r, f[2] / len * r);
                    EXPECT_EQ(cell->isPointOutsideBox(p, grow), delta > 0)
                        << cell->GetBoxType().c_str() << " face " << f[0] << "," << f[1] << "," << f[2] << " grow "
                        << grow << " delta " << delta;
                }
            }
        }
    }
    // the centre stays inside until the faces meet there
    EXPECT_FALSE(octa.isPointOutsideBox(CmdXYZCoord(0.0, 0.0, 0.0), -29.9));
    EXPECT_FALSE(box.isPointOutsideBox(CmdXYZCoord(0.0, 0.0, 0.0), -19.9));
}

TEST(CrystalUnitWrap, NonFiniteCoordinatesAreRefused) {
  numtest::LogCapture log;
  const CmdCrystalUnit c10 = Cell("cubic", 10), octa = Cell("octa", 30);
  for (const CmdCrystalUnit* cell : {&c10, &octa}) {
    CmdXYZCoord p(std::nan(""), 0.0, 0.0);
    EXPECT_FALSE(cell->Image2Cell(&p));
    EXPECT_TRUE(std::isnan(p.x));
    double xyz[6] = {40.0, 0.0, 0.0, 1.0, INFINITY, 0.0};
    EXPECT_EQ(cell->Image2Cell(2, xyz), -1);
    EXPECT_NE(xyz[0], 40.0);  // the finite point is still wrapped
    EXPECT_TRUE(std::isinf(xyz[4]));
  }
  EXPECT_NE(log.text().find("is not a finite position"), std::string::npos);
}

TEST(CrystalUnitWrap, OctahedronPoints) {
  const CmdCrystalUnit octa = Cell("octa", 30);
  numtest::Lcg r(9);
  for (int i = 0; i < 200; i++) {
    const double scale = i < 100 ? 60.0 : 1e5;  // near, and far enough to need the fractional shortcut
    CmdXYZCoord p(scale * r.next(), scale * r.next(), scale * r.next());
    const CmdXYZCoord orig(p);
    octa.Image2Cell(&p);
    EXPECT_FALSE(octa.isPointOutsideBox(p)) << i;
    // moved by a whole lattice vector
    const double d[3] = {p.x - orig.x, p.y - orig.y, p.z - orig.z};
    double s[3];
    octa.O2F(d, s);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(s[k], std::round(s[k]), 1e-7) << i;
    // inside, the point is its own nearest image of the centre
    EXPECT_NEAR(octa.ComputeClosedDistS(p, CmdXYZCoord()), p.SMagnitude(), 1e-9);
  }
  // the array rule takes one step only: a point two cells out stays outside
  const double* t = octa.GetImgTransMat();  // image 0, a hexagonal-face neighbour
  double xyz[3] = {2.0 * t[0] + 0.1, 2.0 * t[1], 2.0 * t[2]};
  EXPECT_EQ(octa.Image2Cell(1, xyz), 1);
  EXPECT_TRUE(octa.isPointOutsideBox(CmdXYZCoord(xyz)));
  CmdXYZCoord rest(xyz);
  EXPECT_TRUE(octa.Image2Cell(&rest));
  EXPECT_TRUE(rest.IsEqual(CmdXYZCoord(0.1, 0.0, 0.0)));
}

TEST(CrystalUnitWrap, EngineGroupsMoveWhole) {
  const CmdCrystalUnit c10 = Cell("cubic", 10);
  // atoms by topology index; the map sends topology atom i to slot 3 - i
  double xyz[12] = {0};
  auto at = [&](int topo) { return xyz + 3 * (3 - topo); };
  at(0)[0] = 4.0;  // group 0 straddles the face, its centre 4.75 is inside
  at(1)[0] = 5.5;
  at(2)[0] = 6.0;  // group 1 lies outside: centre 6.5
  at(3)[0] = 7.0;
  int g0[2] = {0, 1}, g1[2] = {2, 3};
  const tmdcore_atomgroup_ groups[3] = {{2, g0}, {0, nullptr}, {2, g1}};
  const int map[4] = {3, 2, 1, 0};
  EXPECT_EQ(c10.Image2Cell(3, groups, xyz, nullptr, map), 1);
  EXPECT_EQ(at(0)[0], 4.0);
  EXPECT_EQ(at(1)[0], 5.5);
  EXPECT_EQ(at(2)[0], -4.0);
  EXPECT_EQ(at(3)[0], -3.0);
  // with masses the heavy atom decides: centre 5.35 (the box centre of the
  // two would be 4.75) -> moved
  const double masses[4] = {1.0, 1.0, 1.0, 9.0};  // indexed by slot: topology atom 0 is heavy
  at(0)[0] = 5.5;
  at(1)[0] = 4.0;
  at(2)[0] = 0.0;
  at(3)[0] = 0.0;
  EXPECT_EQ(c10.Image2Cell(1, groups, xyz, masses, map), 1);
  EXPECT_EQ(at(0)[0], -4.5);
  EXPECT_EQ(at(1)[0], -6.0);

  // the octahedron counts the atoms moved
  const CmdCrystalUnit octa = Cell("octa", 30);
  const double* t = octa.GetImgTransMat() + 3 * 5;
  double oxyz[6] = {-t[0] + 0.5, -t[1], -t[2], -t[0] - 0.5, -t[1], -t[2]};
  int og[2] = {0, 1};
  const tmdcore_atomgroup_ ogroup = {2, og};
  EXPECT_EQ(octa.Image2Cell(1, &ogroup, oxyz, nullptr, nullptr), 2);
  EXPECT_NEAR(oxyz[0], 0.5, 1e-12);
  EXPECT_NEAR(oxyz[3], -0.5, 1e-12);
  EXPECT_NEAR(oxyz[1], 0.0, 1e-12);
}

// A molecule moved by a lattice vector of up to four cell lengths comes back
// whole, in one wrap, to where it was, in every shape of cell that can be
// built (a group left outside would make the first shell of images miss its
// pairs).
TEST(CrystalUnitWrap, EngineGroupsComeBackFromAnyLatticeMove) {
  struct Shape {
    const char* type;
    double a, b, c;
  };
  const Shape shapes[] = {{"cubic", 30, 0, 0},     {"tetragonal", 30, 0, 36}, {"rectangular", 30, 33, 36},
                          {"orthorhombic", 30, 33, 36}, {"octahedron", 40, 0, 0}};
  const int moves[][3] = {{1, 0, 0},  {2, 0, -2}, {-2, 2, 0}, {3, -1, 2},  {-4, 0, 4},
                          {4, 4, -4}, {0, -3, 3}, {4, -4, 1}, {-4, -4, -4}, {2, 3, -1}};
  // a bent three-atom molecule near the centre of the cell
  const double mol[9] = {2.0, -1.5, 3.0, 2.9, -0.9, 3.4, 1.2, -0.8, 3.6};
  int atoms[3] = {0, 1, 2};
  const tmdcore_atomgroup_ group = {3, atoms};
  const double masses[3] = {16.0, 1.0, 1.0};
  for (const Shape& s : shapes) {
    const CmdCrystalUnit cell = Cell(s.type, s.a, s.b, s.c);
    ASSERT_TRUE(cell.IsValid()) << s.type;
    for (const auto& m : moves) {
      SCOPED_TRACE(testing::Message() << s.type << " move " << m[0] << " " << m[1] << " " << m[2]);
      double t[3], xyz[9];
      cell.F2O(m, t);
      for (int k = 0; k < 9; k++) xyz[k] = mol[k] + t[k % 3];
      for (const double* w : {(const double*)nullptr, masses}) {
        double x[9];
        std::copy(xyz, xyz + 9, x);
        EXPECT_GT(cell.Image2Cell(1, &group, x, w, nullptr), 0);
        for (int k = 0; k < 9; k++) EXPECT_NEAR(x[k], mol[k], 1e-9) << k;
        // in place now: a second wrap moves nothing
        EXPECT_EQ(cell.Image2Cell(1, &group, x, w, nullptr), 0);
      }
    }
  }
}

TEST(CrystalUnitWrap, ImageToUnit) {
  const CmdCrystalUnit c10 = Cell("cubic", 10);
  double r[3] = {-1.0, 10.0, 3.0};
  EXPECT_TRUE(c10.Imagetounit(r));
  EXPECT_EQ(r[0], 9.0);
  EXPECT_EQ(r[1], 0.0);
  EXPECT_EQ(r[2], 3.0);
  const CmdCrystalUnit octa = Cell("octa", 30);
  double q[3] = {-50.0, 20.0, 70.0}, s[3];
  EXPECT_TRUE(octa.Imagetounit(q));
  octa.Orth2Frac(q, s);
  for (int k = 0; k < 3; k++) {
    EXPECT_GE(s[k], -1e-12);
    EXPECT_LT(s[k], 1.0);
  }
}

TEST(CrystalUnitWrap, TopologyGroupTakesOneStep) {
  CmdPSF psf;
  for (double x : {16.0, 17.0, 4.0, 5.5}) {
    CmdPSF_Atom a;
    const double p[3] = {x, 0.0, 0.0};
    a.SetCrd(p);
    a.m_index = psf.GetAtomCount();
    psf.m_atoms.push_back(a);
  }
  psf.m_box = Cell("cubic", 10);
  const int far[2] = {0, 1}, straddle[2] = {2, 3};
  CmdPSF_AtomGroup gfar(far, 2), gstraddle(straddle, 2);
  // centre 16.5: one step takes it by one translation only
  EXPECT_TRUE(psf.Image2Cell(&gfar));
  EXPECT_EQ(psf.m_atoms[0].m_crd.x, 6.0);
  EXPECT_TRUE(psf.Image2Cell(&gfar));
  EXPECT_EQ(psf.m_atoms[0].m_crd.x, -4.0);
  EXPECT_EQ(psf.m_atoms[1].m_crd.x, -3.0);
  EXPECT_FALSE(psf.Image2Cell(&gfar));
  EXPECT_FALSE(psf.Image2Cell(&gstraddle));  // centre 4.75 is inside
  EXPECT_EQ(psf.m_atoms[3].m_crd.x, 5.5);
}

// ---- reach of the first shell ---------------------------------------------------

namespace {
// is index triple n one of the cell's first-shell translations (or 0)?
bool inFirstShell(const CmdCrystalUnit& cell, const int* n) {
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) return true;
  for (int j = 0; j < cell.GetNumImgTrans(); j++)
    if (cell.m_imgtrans_index[j][0] == n[0] && cell.m_imgtrans_index[j][1] == n[1] &&
        cell.m_imgtrans_index[j][2] == n[2])
      return true;
  return false;
}

// the nearest any two of the points come through a translation outside the
// first shell (brute force over translations of up to 4 cell vectors)
double nearestBeyondFirstShell(const CmdCrystalUnit& cell, const std::vector<double>& x) {
  double best = HUGE_VAL;
  const size_t n = x.size() / 3;
  for (int a = -4; a <= 4; a++)
    for (int b = -4; b <= 4; b++)
      for (int c = -4; c <= 4; c++) {
        const int idx[3] = {a, b, c};
        if (inFirstShell(cell, idx)) continue;
        double t[3];
        cell.F2O(idx, t);
        for (size_t i = 0; i < n; i++)
          for (size_t j = 0; j < n; j++) {
            double d2 = 0.0;
            for (int k = 0; k < 3; k++) d2 += std::pow(x[3 * j + k] + t[k] - x[3 * i + k], 2);
            best = std::min(best, std::sqrt(d2));
          }
      }
  return best;
}
}  // namespace

// Two points along x in a 10 A cube, 10.9 A apart: the pair through the
// translation of two cell lengths meets at 9.1 A, which a reach of 9.5 A
// misses by 0.4 A; within the cell nothing is missed up to a reach of
// 20 A less the spread.  Points on one line along an axis are missed by
// just what is reported.
TEST(CrystalUnitReach, PairsTwoCellLengthsApart) {
  struct Case {
    const char* type;
    double a, b, c;
    std::vector<double> x;
    double reach, shortfall;
  };
  const Case cases[] = {
      {"cubic", 10, 0, 0, {-0.5, 0, 0, 10.4, 0, 0}, 9.5, 0.4},
      {"cubic", 10, 0, 0, {-0.5, 0, 0, 10.4, 0, 0}, 9.1, 0.0},
      {"cubic", 10, 0, 0, {0.0, 0, 0, 9.99, 0, 0}, 10.0, 0.0},
      {"orth", 10, 12, 15, {0, -1, 0, 0, 12.5, 0, 1, 2, 3}, 11.0, 0.5},
      {"orth", 10, 12, 15, {0, 0, -1, 0, 0, 15.5, 1, 2, 3}, 11.0, 0.0},
  };
  for (const Case& k : cases) {
    const CmdCrystalUnit cell = Cell(k.type, k.a, k.b, k.c);
    const double s = cell.FirstShellShortfall((int)k.x.size() / 3, k.x.data(), k.reach);
    EXPECT_NEAR(s, k.shortfall, 1e-12) << k.type << " reach " << k.reach;
    // what it reports is what the pair beyond the first shell misses
    EXPECT_NEAR(s, std::max(0.0, k.reach - nearestBeyondFirstShell(cell, k.x)), 1e-12) << k.type;
  }
  // no cell, no images to miss
  CmdCrystalUnit none;
  const double p[6] = {0, 0, 0, 1, 0, 0};
  EXPECT_EQ(none.FirstShellShortfall(2, p, 50.0), 0.0);
}

// Random molecules wrapped whole stick out of the cell: whenever nothing is
// reported missing, no pair beyond the first shell comes within the reach;
// and with every atom inside the cell a reach of 12 A (0.4 of the shortest
// translation of the octahedron) is served.
TEST(CrystalUnitReach, NothingMissedWhenNoneIsReported) {
  CmdRandomMach rng;
  rng.Init(2718);
  struct Case {
    const char* type;
    double a, b, c;
  };
  for (const Case& k : {Case{"cubic", 20, 0, 0}, Case{"orth", 18, 22, 25}, Case{"octa", 30, 0, 0}}) {
    const CmdCrystalUnit cell = Cell(k.type, k.a, k.b, k.c);
    for (double out : {0.0, 2.0, 5.0}) {
      std::vector<double> x;
      for (int i = 0; i < 40; i++) {
        double p[3];
        for (int d = 0; d < 3; d++) p[d] = (rng.GenRanNum(0) - 0.5) * 2.0 * k.a;
        CmdXYZCoord q(p[0], p[1], p[2]);
        cell.Image2Cell(&q);
        // a member of a wrapped molecule, up to `out` from its centre
        for (double v : {q.x, q.y, q.z}) x.push_back(v + out * (2.0 * rng.GenRanNum(0) - 1.0) / std::sqrt(3.0));
      }
      const double beyond = nearestBeyondFirstShell(cell, x);
      for (double reach : {4.0, 8.0, 12.0, 16.0}) {
        const double s = cell.FirstShellShortfall((int)x.size() / 3, x.data(), reach);
        if (s == 0.0) EXPECT_GE(beyond, reach) << k.type << " out " << out << " reach " << reach;
        if (out == 0.0 && reach <= 12.0) EXPECT_EQ(s, 0.0) << k.type << " reach " << reach;
      }
    }
  }
}

namespace {

// Positions held in parts, as the processes of a parallel run hold their
// own atoms: each part measures its lowest and highest projection, the
// lowest and the highest of the parts meet.  Counts the calls.
struct Parts {
  std::vector<std::vector<double>> x;
  int calls = 0;
};

void partSpreads(void* ctx, int m, const double* dirs, double* out) {
  Parts* p = static_cast<Parts*>(ctx);
  p->calls++;
  std::vector<double> lo((size_t)m, HUGE_VAL), hi((size_t)m, -HUGE_VAL), l((size_t)m), h((size_t)m);
  for (const std::vector<double>& part : p->x) {
    CmdCrystalUnit::SpreadsAlong((int)part.size() / 3, part.data(), m, dirs, l.data(), h.data());
    for (int k = 0; k < m; k++) {
      lo[(size_t)k] = std::min(lo[(size_t)k], l[(size_t)k]);
      hi[(size_t)k] = std::max(hi[(size_t)k], h[(size_t)k]);
    }
  }
  for (int k = 0; k < m; k++) out[k] = hi[(size_t)k] - lo[(size_t)k];
}

}  // namespace

// The reach measured part by part (one part empty) is bit for bit the reach
// of all the positions at once, short or not; the directions of the
// translations beyond the first shell are measured in one more call, and
// only when the first spreads leave one of them nearer than the reach.
TEST(CrystalUnitReach, PartsGiveTheReachOfTheWhole) {
  CmdRandomMach rng;
  rng.Init(4711);
  struct Case {
    const char* type;
    double a, b, c;
  };
  for (const Case& k : {Case{"cubic", 10, 0, 0}, Case{"orth", 18, 22, 25}, Case{"octa", 30, 0, 0}}) {
    const CmdCrystalUnit cell = Cell(k.type, k.a, k.b, k.c);
    for (double spread : {0.5, 1.0, 1.6}) {
      std::vector<double> x;
      for (int i = 0; i < 30; i++)
        for (int d = 0; d < 3; d++) x.push_back((rng.GenRanNum(0) - 0.5) * spread * k.a);
      for (double reach : {6.0, 9.0, 14.0}) {
        const double whole = cell.FirstShellShortfall((int)x.size() / 3, x.data(), reach);
        Parts parts;
        parts.x = {std::vector<double>(x.begin(), x.begin() + 30), {}, std::vector<double>(x.begin() + 30, x.end())};
        const double measured = cell.FirstShellShortfall(reach, &partSpreads, &parts);
        EXPECT_EQ(measured, whole) << k.type << " spread " << spread << " reach " << reach;
        EXPECT_GE(parts.calls, 1);
        EXPECT_LE(parts.calls, 2);
        if (whole > 0.0) EXPECT_EQ(parts.calls, 2) << k.type << " spread " << spread << " reach " << reach;
      }
    }
  }
}

TEST(CrystalUnitImages, MinimumImageReachBoundsEveryMinimumImage) {
  // The reach against displacements reduced to their minimum image by brute
  // force over the lattice (|i|, |j|, |k| <= 2): none goes farther, and the
  // farthest sampled come close.  Right-angled cells: half the lengths and
  // half the diagonal; the truncated octahedron of cell length a (a bcc
  // lattice of cube edge 2a/sqrt(3)): corners at a sqrt(15)/6.
  struct tcase_ {
    CmdCrystalUnit cell;
    double radius;
    double along[3];  // 0: not known in closed form
  };
  const tcase_ cases[] = {
      {Cell("cubic", 58.3), 0.5 * 58.3 * std::sqrt(3.0), {29.15, 29.15, 29.15}},
      {Cell("ortho", 21, 23, 27), 0.5 * std::sqrt(21.0 * 21 + 23 * 23 + 27 * 27), {10.5, 11.5, 13.5}},
      {Cell("octa", 40), 40 * std::sqrt(15.0) / 6, {0, 0, 0}},
  };
  numtest::Lcg r(29);
  for (const tcase_& c : cases) {
    double radius = -1, along[3] = {-1, -1, -1};
    ASSERT_TRUE(c.cell.MinimumImageReach(&radius, along));
    EXPECT_NEAR(radius, c.radius, 1e-9 * c.radius);
    for (int k = 0; k < 3; k++)
      if (c.along[k] > 0) EXPECT_NEAR(along[k], c.along[k], 1e-12 * c.along[k]) << k;
    double H[9];
    c.cell.GetXtlABCMatrix(H);
    double far = 0, farAlong[3] = {0, 0, 0};
    for (int trial = 0; trial < 40000; trial++) {
      const double s[3] = {r.next() - 0.5, r.next() - 0.5, r.next() - 0.5};
      double d[3], best[3], b2 = 1e300;
      for (int a = 0; a < 3; a++) d[a] = H[a * 3] * s[0] + H[a * 3 + 1] * s[1] + H[a * 3 + 2] * s[2];
      for (int i = -2; i <= 2; i++)
        for (int j = -2; j <= 2; j++)
          for (int k = -2; k <= 2; k++) {
            double e[3], e2 = 0;
            for (int a = 0; a < 3; a++) {
              e[a] = d[a] - (H[a * 3] * i + H[a * 3 + 1] * j + H[a * 3 + 2] * k);
              e2 += e[a] * e[a];
            }
            if (e2 < b2) {
              b2 = e2;
              std::copy(e, e + 3, best);
            }
          }
      far = std::max(far, std::sqrt(b2));
      for (int a = 0; a < 3; a++) farAlong[a] = std::max(farAlong[a], std::fabs(best[a]));
    }
    EXPECT_LE(far, radius * (1 + 1e-12));
    EXPECT_GT(far, 0.9 * radius);
    for (int a = 0; a < 3; a++) {
      EXPECT_LE(farAlong[a], along[a] * (1 + 1e-12)) << a;
      EXPECT_GT(farAlong[a], 0.97 * along[a]) << a;
    }
  }
  CmdCrystalUnit unset;
  double radius = 1, along[3] = {1, 1, 1};
  EXPECT_FALSE(unset.MinimumImageReach(&radius, along));
  EXPECT_EQ(radius, 0.0);
}
