// SipHash-1-3 against the values CPython gives (it hashes bytes with SipHash-1-3, and
// PYTHONHASHSEED=0 makes both keys zero), across the word boundary.
#include "kv-model/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SipHash13, MatchesReferenceValuesWholeAndInPieces) {
  struct Case {
    std::string text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"abcdefghijklmno", 0x1fd27a29b0e9dc7aULL},
      {"abcdefghijklmnop", 0x94f60d3d29e6a312ULL},
      {"KVB1hello world, scene bytes", 0x5663cd351761e60bULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv_model::siphash13(c.text), c.hash) << c.text;
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      kv_model::SipHasher13 h;
      h.write(std::string_view(c.text).substr(0, cut));
      h.write(std::string_view(c.text).substr(cut));
      EXPECT_EQ(h.finish(), c.hash) << c.text << " cut at " << cut;
    }
  }
}

}  // namespace
