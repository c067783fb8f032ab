#include "kv-circuit/name_keys.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kv-circuit/text.hpp"

namespace kv_circuit {
namespace {

int sign(std::weak_ordering o) {
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

int sign(int c) {
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Every pair of names orders by its keys as compare_names orders it.
void expect_same_order(const std::vector<std::string>& names) {
  std::string keys;
  std::vector<NameKeySpan> spans;
  for (const std::string& n : names) spans.push_back(append_name_key(keys, n));
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      const int by_key = sign(name_key(keys, spans[i]).compare(name_key(keys, spans[j])));
      ASSERT_EQ(by_key, sign(compare_names(names[i], names[j])))
          << "`" << names[i] << "` against `" << names[j] << "`";
    }
  }
}

TEST(NameKeys, OrderAsCompareNamesOnATable) {
  expect_same_order({"",
                     "0",
                     "00",
                     "000",
                     "01",
                     "1",
                     "10",
                     "9",
                     "a",
                     "A",
                     "aB",
                     "Ab",
                     "ab1",
                     "AB2",
                     "R1",
                     "R01",
                     "R10",
                     "R2",
                     "R2a",
                     "R2A",
                     "R",
                     "R_1",
                     "N0_GND",
                     "N10_GND",
                     "N1_GND",
                     "GND",
                     "gnd",
                     "+3V3",
                     "3V3",
                     "V3V3",
                     "NET12",
                     "NET012",
                     "NET12_2",
                     "x-y",
                     "x.y",
                     "x~y",
                     "\xc3\xa9",
                     "e",
                     "E",
                     "z9",
                     "z10",
                     "z009",
                     "a/b",
                     "a/b1",
                     "a/b10",
                     "a/b9c",
                     "a1b2c3",
                     "a1b2c03",
                     std::string(300, '7'),
                     std::string(299, '7') + "8",
                     std::string(400, '1'),
                     "0" + std::string(300, '7'),
                     "x" + std::string(256, '9')});
}

TEST(NameKeys, OrderAsCompareNamesOnRandomNames) {
  const std::string alphabet = "aAbBzZ0019_-./+~\xc3\xa9";
  std::mt19937 rng(1701);
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    std::string n;
    const std::size_t length = rng() % 9;
    for (std::size_t k = 0; k < length; ++k) n.push_back(alphabet[rng() % alphabet.size()]);
    names.push_back(n);
  }
  expect_same_order(names);
}

TEST(NameKeys, SpansPointIntoOneSharedBuffer) {
  std::string keys;
  const NameKeySpan a = append_name_key(keys, "R12");
  const NameKeySpan b = append_name_key(keys, "C3");
  EXPECT_EQ(a.offset, 0U);
  EXPECT_EQ(b.offset, a.size);
  EXPECT_EQ(keys.size(), a.size + b.size);
  EXPECT_LT(name_key(keys, b), name_key(keys, a));
  // A later key may move the buffer: spans stay good where views would not.
  const NameKeySpan c = append_name_key(keys, "R012");
  EXPECT_EQ(name_key(keys, c), name_key(keys, a));
}

// Where two heads differ the texts order as the heads do; equal heads say
// nothing, short texts and texts with NUL bytes included.
TEST(NameKeys, TextHeadsOrderAsTheirTexts) {
  const std::vector<std::string> texts = {
      "",     "a",        std::string("a\0", 2), "ab",     "abcdefgh", "abcdefghi", "abcdefgi", "b",
      "\xff", "n12_core", "n12_core/x",          "n2_core"};
  for (const std::string& x : texts) {
    for (const std::string& y : texts) {
      const std::uint64_t hx = text_head(x), hy = text_head(y);
      if (hx < hy) {
        EXPECT_LT(x, y) << x << " / " << y;
      }
      if (hx > hy) {
        EXPECT_GT(x, y) << x << " / " << y;
      }
    }
  }
  EXPECT_EQ(text_head("abcdefgh"), text_head("abcdefghi"));
  EXPECT_EQ(text_head("A"), std::uint64_t{0x41} << 56);
}

// The head is the first eight bytes placed one by one, whatever the length
// and wherever the text starts: every length to past a word, at odd offsets,
// with bytes above 0x7F that a signed char would spread.
TEST(NameKeys, TextHeadIsTheFirstEightBytesPlacedOneByOne) {
  const std::string buffer =
      "\x01\xfe"
      "aB9_\x80/x\x7fZ0\xffq";
  for (std::size_t offset = 0; offset < 3; ++offset) {
    for (std::size_t n = 0; offset + n <= buffer.size(); ++n) {
      const std::string_view text(buffer.data() + offset, n);
      std::uint64_t expected = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        expected = expected << 8 | (b < n ? static_cast<unsigned char>(text[b]) : 0U);
      }
      EXPECT_EQ(text_head(text), expected) << "offset " << offset << ", length " << n;
    }
  }
}

// Two texts of one length are one text unless some byte differs, wherever it
// lies: every length to past two words, a change at each place in turn.
TEST(NameKeys, SameTextTellsEveryDifferingByte) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a(n, 'x');
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(same_text(a, std::string(a))) << "length " << n;
    EXPECT_FALSE(same_text(a, a + "y")) << "length " << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string b = a;
      b[i] = '\xff';
      EXPECT_FALSE(same_text(a, b)) << "length " << n << ", byte " << i;
    }
  }
}

}  // namespace
}  // namespace kv_circuit
