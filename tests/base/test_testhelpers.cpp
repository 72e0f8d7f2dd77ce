// The shared test helpers that other tests trust for their verdicts: the
// JSON reader of reference files and the tolerance compares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/json.h"
#include "common/testutil.h"

using tavirtest::Json;

TEST(TestJson, ReadsNestedDocumentsInOrder)
{
    Json j;
    std::string err;
    ASSERT_TRUE(tavirtest::parseJson(R"( {"a": [1, -2.5e1, true, null], "b": {"topology": {"n": 3}},
        "s": "q\"\\\/\n\u00e9", "c": [{"topology": {"n": 4}}], "e": {}, "f": []} )",
                                     &j, &err))
        << err;
    ASSERT_EQ(j.kind, Json::Object);
    ASSERT_EQ(j.members.size(), 6u);
    EXPECT_EQ(j.members[1].first, "b");
    const Json* a = j.get("a");
    ASSERT_TRUE(a && a->kind == Json::Array && a->items.size() == 4u);
    EXPECT_EQ(a->items[1].number, -25.0);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].kind, Json::Null);
    EXPECT_EQ(j.get("s")->text, "q\"\\/\n\xc3\xa9");
    std::vector<const Json*> tops;
    // The search goes into nested objects and through arrays: one match lies under "b", the other
    // in the array "c", returned in document order.
    j.findAll("topology", &tops);
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[0]->get("n")->number, 3.0);
    EXPECT_EQ(tops[1]->get("n")->number, 4.0);
    EXPECT_EQ(j.findFirst("n")->number, 3.0);
    EXPECT_EQ(j.findFirst("missing"), nullptr);
    EXPECT_EQ(j.get("missing"), nullptr);
}

TEST(TestJson, RefusesBrokenDocuments)
{
    // Besides unfinished input, the list has text after a complete value, a minus without digits,
    // an unknown escape and a raw newline inside a string.
    const char* bad[] = {"", "{", "{\"a\" 1}", "[1,]", "[1 2]", "\"open", "tru", "{\"a\":1} x", "-", "[\"\\x\"]",
                         "[\"a\nb\"]"};
    for (const char* b : bad) {
        Json j;
        std::string err;
        EXPECT_FALSE(tavirtest::parseJson(b, &j, &err)) << b;
        EXPECT_FALSE(err.empty()) << b;
    }
    Json j;
    std::string err;
    EXPECT_FALSE(tavirtest::readJsonFile("/nonexistent/reference.json", &j, &err));
    EXPECT_NE(err.find("cannot open"), std::string::npos);
}

TEST(TestTolerance, RelativeWithAFloorOfOne)
{
    // The allowed error is the tolerance times the reference size: 1000 times 1e-12 is 1e-9, so
    // 0.9e-9 passes and 1.1e-9 fails.
    EXPECT_TRUE(tavirtest::nearRel(1000.0, 1000.0 + 0.9e-9, 1e-12));
    EXPECT_FALSE(tavirtest::nearRel(1000.0, 1000.0 + 1.1e-9, 1e-12));
    EXPECT_TRUE(tavirtest::nearRel(0.0, 0.9e-12, 1e-12));     // absolute below 1
    EXPECT_FALSE(tavirtest::nearRel(0.0, 1.1e-12, 1e-12));
    EXPECT_FALSE(tavirtest::nearRel(1.0, std::nan(""), 1.0));  // NaN never agrees
    // Equal values pass even with tolerance zero, so the comparison includes its limit.
    EXPECT_TRUE(tavirtest::NearRel(2.0, 2.0, 0.0));
    const ::testing::AssertionResult r = tavirtest::NearRel(2.0, 3.0, 1e-3);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("vs reference 2"), std::string::npos) << r.message();
}

TEST(TestTolerance, ArrayCompareNamesTheFirstBadRecordAndComponent)
{
    const double ref[6] = {1, 2, 3, 4, 5, 6};
    double got[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(tavirtest::ArrayNearRel(ref, got, 2, 3, 1e-12));
    // The six values are two records of three components, so flat position 4 is record 1,
    // component 1 (1 * 3 + 1). Position 5 is also wrong, and adds to the count without being
    // named.
    got[4] = 5.1;
    got[5] = 6.1;
    const ::testing::AssertionResult r = tavirtest::ArrayNearRel(ref, got, 2, 3, 1e-12);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("2 of 6 values differ; first at index 1 component 1"), std::string::npos)
        << r.message();
}
