// CmdStringArray and the index sorts of CUtilityMath.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/mdstringarray.h"

TEST(StringArray, LookupJoinAndSplit)
{
    CmdStringArray a;
    EXPECT_EQ(a.size(), 0);
    // No elements give an empty text and one element gives no separator; separators stand only
    // between elements.
    EXPECT_STREQ(a.toString(", ").c_str(), "");
    a.Add("a");
    EXPECT_STREQ(a.toString(", ").c_str(), "a");
    a.Append("B");
    EXPECT_EQ(a.findnocase("b"), 1);
    EXPECT_EQ(a.findnocase("c"), -1);
    // The check for duplicates ignores case: "A" counts as present because of "a", so the size
    // stays 2 and the stored spelling is kept.
    a.AddWithoutReduplication("A");
    EXPECT_EQ(a.size(), 2);
    a.AddWithoutReduplication("c");
    EXPECT_EQ(a.size(), 3);
    EXPECT_STREQ(a.toString(", ").c_str(), "a, B, c");
    EXPECT_STREQ(a.at(1).c_str(), "B");
    EXPECT_STREQ(a[2].c_str(), "c");

    CmdStringArray copy(a);  // copies every string
    a.clear();
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(copy.size(), 3);

    CmdStringArray w;
    w.Add("a");
    CmdString text("x  \"y z\"");
    // The pieces are added behind what the array already holds. The double quotes keep "y z"
    // together and are dropped from the piece, while the source text is unchanged.
    w.SplitString(text);
    EXPECT_STREQ(w.toString("|").c_str(), "a|x|y z");
    EXPECT_STREQ(text.c_str(), "x  \"y z\"");
}

namespace {

std::vector<int> sortInt(bool desc, std::vector<int> keys, int m)
{
    // The keys stay where they are; the result is the order of their indices. The -9 is no valid
    // index, so a place the sort left unfilled would show.
    std::vector<int> idx(keys.size(), -9);
    if (desc) CUtilityMath::QuickSortD(keys.data(), idx.data(), (int)keys.size(), m);
    else CUtilityMath::QuickSortA(keys.data(), idx.data(), (int)keys.size(), m);
    return idx;
}

} // namespace

TEST(IndexSort, IntegerKeys)
{
    // m is how many leading places are put in order. For {3, 9, 1, 9} descending with m = 2, index
    // 1 is exchanged into place 0, then index 3 into place 1, leaving 1, 3, 2, 0: the tail is not
    // sorted. An m of 0 or less leaves the indices in their starting order, and one above the
    // length sorts everything.
    struct { bool desc; std::vector<int> keys; int m; std::vector<int> want; } cases[] = {
        {true, {3, 9, 1, 9}, 2, {1, 3, 2, 0}},
        {true, {3, 9, 1, 9}, 4, {1, 3, 0, 2}},
        {false, {5, 5, 1}, 3, {2, 1, 0}},   // equal keys end reversed by the third key
        {false, {4, 2, 8, 6}, 0, {0, 1, 2, 3}},
        {false, {4, 2, 8, 6}, -1, {0, 1, 2, 3}},
        {false, {4, 2, 8, 6}, 9, {1, 0, 3, 2}},
        {true, {7}, 1, {0}},
    };
    for (auto& c : cases) EXPECT_EQ(sortInt(c.desc, c.keys, c.m), c.want);

    int idx[2] = {-9, -9};
    CUtilityMath::QuickSortA((const int*)nullptr, idx, 0, 3);  // n of 0: nothing touched
    EXPECT_EQ(idx[0], -9);
}

TEST(IndexSort, RealKeysDrawnOneAtATime)
{
    double keys[] = {0.5, 0.1, 0.3};
    int idx[3] = {-9, -9, -9};
    CUtilityMath::QuickSortA(keys, idx, 3, 1, 0);
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 0, 2}));
    // The last argument is the first place to fill. This call continues from the indices of the
    // call before, so idx must be passed on unchanged.
    CUtilityMath::QuickSortA(keys, idx, 3, 1, 1);
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 2, 0}));

    // drawing one per call gives the same order as one full sort
    double k2[] = {2.0, -1.0, 7.5, 3.25, 0.0};
    int step[5], full[5];
    // step holds no values yet; the call with f = 0 sets up the indices, so the calls must run in
    // this order.
    for (int f = 0; f < 5; ++f) CUtilityMath::QuickSortD(k2, step, 5, 1, f);
    CUtilityMath::QuickSortD(k2, full, 5, 5, 0);
    EXPECT_EQ(std::vector<int>(step, step + 5), std::vector<int>(full, full + 5));
    EXPECT_EQ(std::vector<int>(full, full + 5), (std::vector<int>{2, 3, 0, 4, 1}));

    // a NaN key is never exchanged with anything
    double k3[] = {NAN, 1.0, 0.5};
    int i3[3];
    CUtilityMath::QuickSortA(k3, i3, 3, 3, 0);
    // Every ordering comparison with a NaN is false, so index 0 keeps its place and only the other
    // two are sorted.
    EXPECT_EQ(i3[0], 0);
    EXPECT_EQ(std::vector<int>(i3 + 1, i3 + 3), (std::vector<int>{2, 1}));
}

TEST(IndexSort, ExtremeIndex)
{
    int a[] = {2, 7, 7};
    int b[] = {4, 1, 1};
    // Among equal extremes the first index wins: the 7 at 1, not the one at 2.
    EXPECT_EQ(CUtilityMath::GetMaxIndex(a, 3), 1);
    EXPECT_EQ(CUtilityMath::GetMinIndex(b, 3), 1);
    EXPECT_EQ(CUtilityMath::GetMaxIndex(a, 0), -1);
    EXPECT_EQ(CUtilityMath::GetMinIndex(b, -2), -1);
}
