// Integer pairs and the sorted integer lists.
#include <gtest/gtest.h>

#include <vector>

#include "numeric/numint2.h"
#include "numeric_testutil.h"

namespace {
std::vector<int> Items(const CnumVectorInt& v) {
  std::vector<int> r;
  for (unsigned long i = 0; i < v.size(); i++) r.push_back(v[i]);
  return r;
}
CnumVectorInt Make(std::initializer_list<int> l) {
  CnumVectorInt v;
  for (int x : l) v.Add(x);
  return v;
}
}  // namespace

TEST(Int2, SortAndIndex) {
  CnumInt2 p(5, 3), q(4, 4), d;
  // Sorting swaps in place so that first is not above second: (5, 3) becomes (3, 5), and the equal
  // pair (4, 4) keeps its values.
  p.sort();
  q.sort();
  EXPECT_EQ(p.first, 3);
  EXPECT_EQ(p.second, 5);
  EXPECT_EQ(q.first, 4);
  EXPECT_EQ(d.first, -1);
  EXPECT_EQ(d.second, -1);
  numtest::LogCapture log;
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 5);
  EXPECT_EQ(log.text(), "");
  // The log was still empty up to here, so the message can only come from this index past the end,
  // which yields the second member.
  EXPECT_EQ(p[2], 5);
  EXPECT_NE(log.text().find("bad numInt2 index"), std::string::npos);
}

TEST(VectorInt, SortedInsertion) {
  struct Case {
    int v;
    bool nodup;
    std::vector<int> want;
  } cases[] = {
      {3, false, {1, 3, 3, 5}}, {3, true, {1, 3, 5}}, {4, true, {1, 3, 4, 5}},
      {9, true, {1, 3, 5, 9}},  {0, false, {0, 1, 3, 5}},
  };
  for (const Case& c : cases) {
    // Insertion changes the list, so each case starts from a fresh one. The value 3 is already
    // present and tells the two methods apart: {1, 3, 3, 5} against {1, 3, 5}.
    CnumVectorInt v = Make({1, 3, 5});
    if (c.nodup)
      v.addAsscendingNoDuplicate(c.v);
    else
      v.addAsscending(c.v);
    EXPECT_EQ(Items(v), c.want) << c.v;
  }
}

TEST(VectorInt, SearchRemoveAndCongruence) {
  CnumVectorInt v = Make({7, 2, 7});
  // A value that occurs twice is reported at its last position: 7 stands at 0 and 2.
  EXPECT_EQ(v.GetIndex(7), 2);
  EXPECT_EQ(v.GetIndex(8), -1);
  EXPECT_EQ(CnumVectorInt().GetIndex(1), -1);
  v.remove(3);  // index equal to the size: nothing
  EXPECT_EQ(Items(v), (std::vector<int>{7, 2, 7}));
  v.remove(1);
  EXPECT_EQ(Items(v), (std::vector<int>{7, 7}));

  const CnumVectorInt mine = Make({1, 5});
  const CnumVectorInt b8 = Make({8}), b9 = Make({9}), bneg = Make({-1});
  EXPECT_TRUE(mine.IsContainAnyMemberInB(&b8, 3));   // 8 % 3 == 5 % 3
  EXPECT_FALSE(mine.IsContainAnyMemberInB(&b9, 3));
  EXPECT_FALSE(mine.IsContainAnyMemberInB(&bneg, 3));  // -1 % 3 is -1, not 2
  EXPECT_FALSE(mine.IsContainAnyMemberInB(&b8, 0));    // modulo 0: plain equality
  // Modulo 1 every remainder is 0, so 9 matches although neither 1 nor 5 equals it.
  EXPECT_TRUE(mine.IsContainAnyMemberInB(&b9, 1));
}

TEST(VectorInt2, OrderedPairsWithoutRepeats) {
  CnumVectorInt2 v;
  v.addAsscendingNoDuplicate(3, 1);
  v.addAsscendingNoDuplicate(1, 2);
  v.addAsscendingNoDuplicate(1, 2);  // repeat: no change
  v.addAsscendingNoDuplicate(2, 1);  // the reversed pair is a different pair
  // Added last but placed first: order goes by the first number, then by the second.
  v.addAsscendingNoDuplicate(1, 0);
  const int want[4][2] = {{1, 0}, {1, 2}, {2, 1}, {3, 1}};
  ASSERT_EQ(v.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(v.GetFirst(i), want[i][0]);
    EXPECT_EQ(v.GetSecond(i), want[i][1]);
  }
  EXPECT_EQ(v.GetIndex(2, 1), 2);  // last match, either orientation
  EXPECT_EQ(v.GetIndex(0, 1), 0);
  EXPECT_EQ(v.GetIndex(5, 5), -1);
  v.clear();
  EXPECT_EQ(v.size(), 0u);
}

TEST(VectorReal, Basics) {
  CnumVectorReal v;
  v.push_back(1.5);
  v.Add(2.5);
  // An index past the end changes nothing; removing index 0 below then moves 2.5 to the front.
  v.remove(5);
  EXPECT_EQ(v.size(), 2u);
  v.remove(0);
  EXPECT_EQ(v[0], 2.5);
  v.clear();
  EXPECT_EQ(v.size(), 0u);
}
