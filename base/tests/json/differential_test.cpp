// Mutated inputs: the strict parser must agree with Boost.JSON's own strict parse
// on what is well formed, and never crash. Lone surrogate escapes and numbers past
// the range of a double are where the two differ by design, so mutations avoid them.

#include <random>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <gtest/gtest.h>

#include "test_records.h"

namespace {

namespace json = murmelo::json;

const std::string kSeed =
    R"({"id":"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60","kind":"group","title":"T\u00e9 \"x\"\n",)"
    R"("last_seq":-12,"n":[1,2.5,-0,1e3,true,false,null,{"a":{}},[]],"s":"\u00e9\ud83d\ude00 \u20ac",)"
    R"("members":[{"id":"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b61","username":"u","display_name":"U","status":"active"}]})";

TEST(Differential, AgreesWithBoostOnMutatedText) {
  std::mt19937 rng(20240501);
  const std::string alphabet = "{}[]\":,\\u0123456789.eE+-tfnrlsa \t\n\x01\x7f\xc3\xa9\xff\xed";
  boost::json::parse_options opt;
  opt.max_depth = 127;
  int well_formed = 0;
  int records = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = kSeed;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1 + rng() % 3); break;
      }
    }
    boost::system::error_code ec;
    boost::json::value theirs = boost::json::parse(text, ec, {}, opt);
    auto ours = json::parse(text);
    well_formed += ours.has_value() ? 1 : 0;
    // Mutations may create a lone surrogate escape, which Boost lets through.
    bool surrogate_case = !ec && !ours && ours.error().reason.find("surrogate") != std::string::npos;
    if (!surrogate_case) {
      EXPECT_EQ(!ec, ours.has_value()) << text;
    }
    if (!ec && ours) {
      EXPECT_EQ(theirs, *ours) << text;
    }
    // The record readers must not crash either way, and text and value agree.
    auto by_text = json::read_text<fixture::Summary>(text, json::Rules::stored);
    records += by_text.has_value() ? 1 : 0;
    if (ours) {
      auto by_value = json::read_value<fixture::Summary>(*ours);
      // Repeated keys fail only on text.
      if (by_text) {
        EXPECT_TRUE(by_value) << text;
      }
      if (by_text && by_value) {
        EXPECT_EQ(*by_text, *by_value) << text;
      }
    } else {
      EXPECT_FALSE(by_text) << text;
    }
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(well_formed, 300);
  EXPECT_LT(well_formed, 2700);
  EXPECT_GT(records, 100);
}

}  // namespace
