#include "kv-json/sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kv-json/escape.hpp"
#include "kv-json/number.hpp"
#include "kv-json/parse.hpp"

namespace {

using kv_json::Value;

TEST(FloatForm, ShortestDigitsInTheFixedLayout) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {12.5, "12.5"},
      {100.0, "100.0"},
      {123.25, "123.25"},
      {-7.5, "-7.5"},
      {0.00001, "0.00001"},
      {0.0009765625, "0.0009765625"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.9999999999999999, "0.9999999999999999"},
      {1.0000000000000002, "1.0000000000000002"},
      {-123.45678901234568, "-123.45678901234568"},
      {999999999999.999, "999999999999.999"},
      {1000000000000.5, "1000000000000.5"},
      {1125899906842623.5, "1125899906842623.5"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e20, "1.2345678901234568e+20"},
      {1e300, "1e+300"},
      {-1e-300, "-1e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [x, text] : cases) {
    EXPECT_EQ(kv_json::f64_text(x), text);
    EXPECT_EQ(kv_json::f64_text_len(x), text.size()) << text;
    // Every form reads back to the same double.
    if (std::isfinite(x)) {
      auto back = kv_json::parse_json_value(text);
      ASSERT_TRUE(back) << text;
      EXPECT_EQ(back->as_f64(), x) << text;
      EXPECT_EQ(std::signbit(back->as_f64()), std::signbit(x)) << text;
    }
  }
}

// The significant digits of a number's text: no sign, point, exponent, or
// leading and trailing zeros.
std::string significant_digits(std::string_view text) {
  std::string d;
  for (const char c : text.substr(0, text.find('e'))) {
    if (c >= '0' && c <= '9') d += c;
  }
  d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
  while (!d.empty() && d.back() == '0') d.pop_back();
  return d;
}

// The fast path for values with few decimals must agree with the shortest
// digits of std::to_chars.
TEST(FloatForm, AgreesWithShortestDigitsOnRandomValues) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 200000; ++i) {
    double x;
    switch (i % 5) {
      case 0:
        x = std::round(std::uniform_real_distribution<double>(-300, 300)(rng) * 100) / 100;
        break;
      case 4: {  // none to four decimals, up to past the short forms' ranges
        const double scale = std::pow(10.0, static_cast<double>(rng() % 5));
        const double magnitude = std::pow(10.0, static_cast<double>(rng() % 15) - 2);
        x = std::round(std::uniform_real_distribution<double>(-magnitude, magnitude)(rng) * scale) /
            scale;
        break;
      }
      case 1:
        x = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
        break;
      case 2:
        x = std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(rng),
                       static_cast<int>(rng() % 120) - 60);
        break;
      default: {
        std::uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
      }
    }
    const std::string ours = kv_json::f64_text(x);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    ASSERT_EQ(significant_digits(ours), significant_digits(std::string_view(buf, r.ptr - buf)))
        << ours;
    ASSERT_EQ(std::strtod(ours.c_str(), nullptr), x) << ours;
    // Sizes measure the same forms without writing them.
    ASSERT_EQ(kv_json::f64_text_len(x), ours.size()) << ours;
  }
}

TEST(Escapes, OnlyWhatJsonRequires) {
  EXPECT_EQ(kv_json::quoted("q\"b\\n\nu\x01/\x7F\xC3\xA9"),
            "\"q\\\"b\\\\n\\nu\\u0001/\x7F\xC3\xA9\"");
  EXPECT_EQ(kv_json::quoted("\b\f\r\t\x1F"), R"("\b\f\r\t\u001f")");
  // Every writer spells the escapes alike, hex digits in lower case.
  const kv_json::Value text("\x1F\x0B\x1a");
  const std::string escaped = R"("\u001f\u000b\u001a")";
  EXPECT_EQ(kv_json::to_compact(text), escaped);
  EXPECT_EQ(kv_json::to_pretty(text), escaped);
  std::string streamed;
  kv_json::CompactWriter writer(streamed);
  writer.string_begin();
  writer.string_piece("\x1F\x0B");
  writer.string_piece("\x1a");
  writer.string_end();
  EXPECT_EQ(streamed, escaped);
  const std::vector<std::pair<std::string, std::size_t>> lengths = {
      {"\t", 2},       {"\x01", 6}, {"\"", 2},
      {"\\", 2},       {"/", 1},    {"\x7F", 1},
      {"\xC3\xA9", 2}, {"", 0},     {std::string(1, '\0'), 6},
  };
  for (const auto& [text, len] : lengths) {
    EXPECT_EQ(kv_json::escaped_len(text), len);
    EXPECT_EQ(kv_json::quoted(text).size(), len + 2);
  }
}

// The length is counted a block at a time; the escaping itself goes byte by byte. On
// texts mixing plain words with every escaped byte at every offset, short ones and
// ones of several blocks with few flagged bytes, they agree.
TEST(Write, EscapedLengthMatchesTheEscapedText) {
  std::mt19937_64 rng(3);
  static const char BYTES[] = {'a',    ' ',    '~',    '"',    '\\', '\x00', '\x1f', '\x20',
                               '\x21', '\x7f', '\x80', '\xff', '\n', '\x5b', '\x5d'};
  for (int i = 0; i < 100000; ++i) {
    std::string text(i % 2 == 0 ? rng() % 40 : rng() % 300, 'x');
    const std::uint64_t one_in = i % 4 < 2 ? 3 : 97;
    for (char& c : text) {
      if (rng() % one_in == 0) c = BYTES[rng() % sizeof BYTES];
    }
    std::string escaped;
    kv_json::append_escaped(escaped, text);
    ASSERT_EQ(kv_json::escaped_len(text), escaped.size()) << ::testing::PrintToString(text);
  }
}

// The count of the byte counter is the length of the compact text, for
// every kind of value.
TEST(Sinks, CountEqualsCompactLength) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"null", 4},
      {"true", 4},
      {"false", 5},
      {"0", 1},
      {"-1", 2},
      {"18446744073709551615", 20},
      {"-9223372036854775808", 20},
      {"1.0", 3},
      {"1.50", 3},
      {"1e2", 5},
      {"1e16", 5},
      {"0.000001", 4},
      {"-0.0", 4},
      {R"("a\tb")", 6},
      {R"("")", 2},
      {"[]", 2},
      {"{}", 2},
      {"[1]", 3},
      {"[1, 2]", 5},
      {R"({"k": [null, {"x": "\u0001"}]})", 27},
      {"{\n  \"a\": 1,\n  \"a\": 22\n}", 8},
      // Lists whose scalars are counted in runs, between and around containers.
      {R"([[1.5,-2.25],"ab",0.001,[],{},1e-5,999999999999.999,1e12,-0.0,true,null,3,-4,0.1234])",
       98},
      {R"([{"a":[0.5]},2.5,[[7.125,8]],[]])", 32},
  };
  for (const auto& [text, count] : cases) {
    Value v = *kv_json::parse_json_value(text);
    EXPECT_EQ(kv_json::compact_size(v), count) << text;
    EXPECT_EQ(kv_json::to_compact(v).size(), count) << text;
    kv_json::JsonSizeCounter walked;
    kv_json::write_value(walked, v);  // member by member, through the virtual calls
    EXPECT_EQ(walked.count(), count) << text;
  }
  EXPECT_EQ(kv_json::compact_size(Value(std::numeric_limits<double>::quiet_NaN())), 4u);
}

// One writer, four sinks: the same calls give the same text, count and tree.
void write_sample(kv_json::Sink& s) {
  s.begin_object(5);
  s.key("title");
  s.string("Board \"A\"");
  s.key("empty");
  s.begin_array();
  s.end_array();
  s.key("at");
  s.begin_array(2);
  s.f64(2.0);
  s.f64(std::nan(""));
  s.end_array();
  s.key("ref");
  s.string_begin();
  s.string_piece("mcu");
  s.string_piece("#");
  s.string_piece("57\n");
  s.string_end();
  s.key("nested");
  s.begin_object();
  s.key("n");
  s.i64(-3);
  s.key("u");
  s.u64(7);
  s.key("none");
  s.begin_object();
  s.end_object();
  s.key("b");
  s.boolean(false);
  s.key("z");
  s.null();
  s.end_object();
  s.end_object();
}

TEST(Sinks, OneWriterFourTargets) {
  const std::string expected =
      R"({"title":"Board \"A\"","empty":[],"at":[2.0,null],"ref":"mcu#57\n",)"
      R"("nested":{"n":-3,"u":7,"none":{},"b":false,"z":null}})";
  std::string compact;
  kv_json::CompactWriter cw(compact);
  write_sample(cw);
  EXPECT_EQ(compact, expected);

  kv_json::JsonSizeCounter counter;
  write_sample(counter);
  EXPECT_EQ(counter.count(), expected.size());

  kv_json::ValueBuilder builder;
  write_sample(builder);
  Value built = builder.take();
  EXPECT_EQ(kv_json::to_compact(built), expected);

  std::string pretty;
  kv_json::PrettyWriter pw(pretty);
  write_sample(pw);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"title\": \"Board \\\"A\\\"\",\n"
            "  \"empty\": [],\n"
            "  \"at\": [\n"
            "    2.0,\n"
            "    null\n"
            "  ],\n"
            "  \"ref\": \"mcu#57\\n\",\n"
            "  \"nested\": {\n"
            "    \"n\": -3,\n"
            "    \"u\": 7,\n"
            "    \"none\": {},\n"
            "    \"b\": false,\n"
            "    \"z\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(*kv_json::parse_json_value(pretty), built);
  EXPECT_EQ(kv_json::to_pretty(built), pretty);
}

TEST(Sinks, WholeValuesInsideAWrite) {
  const Value inner = *kv_json::parse_json_value(R"({"a":[1,{"b":null}]})");
  auto drive = [&](kv_json::Sink& s) {
    s.begin_array();
    s.u64(1);
    s.value(inner);
    s.value(inner);
    s.end_array();
  };
  std::string text;
  kv_json::CompactWriter cw(text);
  drive(cw);
  EXPECT_EQ(text, R"([1,{"a":[1,{"b":null}]},{"a":[1,{"b":null}]}])");
  kv_json::JsonSizeCounter c;
  drive(c);
  EXPECT_EQ(c.count(), text.size());
  kv_json::ValueBuilder b;
  drive(b);
  EXPECT_EQ(kv_json::to_compact(b.take()), text);
}

}  // namespace

// The checked mode: the first string, key or number that could not be read back is
// named with its place; what reads back passes through unchanged.
TEST(CheckedSink, NamesWhatCannotBeReadBack) {
  using kv_json::Sink;
  struct Case {
    void (*write)(Sink&);
    const char* expected;  // empty: accepted
  };
  const Case cases[] = {
      {[](Sink& s) { s.string("\xC3\xA9 ok"); }, ""},
      {[](Sink& s) { s.string("\xFF"); }, ".: text is not valid UTF-8."},
      {[](Sink& s) {
         s.begin_object();
         s.key("a");
         s.begin_array();
         s.f64(1.5);
         s.f64(std::numeric_limits<double>::quiet_NaN());
         s.end_array();
         s.end_object();
       },
       "a[1]: must be a finite number, not NaN."},
      {[](Sink& s) {
         s.begin_array();
         s.begin_object();
         s.key("x\xC0");
         s.null();
         s.end_object();
         s.end_array();
       },
       "[0].?: key is not valid UTF-8."},
      {[](Sink& s) {
         s.begin_object();
         s.key("t");
         s.string_begin();  // one character split across two pieces
         s.string_piece("\xE2\x82");
         s.string_piece("\xAC");
         s.string_end();
         s.key("u");
         s.string_begin();
         s.string_piece("\xE2\x82");
         s.string_end();
         s.end_object();
       },
       "u: text is not valid UTF-8."},
      {[](Sink& s) {
         s.begin_array();
         s.f64(-std::numeric_limits<double>::infinity());
         s.f64(std::numeric_limits<double>::infinity());
         s.end_array();
       },
       "[0]: must be a finite number, not -inf."},
  };
  for (const auto& c : cases) {
    std::string checked_text, plain_text;
    kv_json::CompactWriter checked_writer(checked_text), plain_writer(plain_text);
    kv_json::CheckedSink checked(checked_writer);
    c.write(checked);
    c.write(plain_writer);
    EXPECT_EQ(checked.error().value_or(""), c.expected) << plain_text;
    EXPECT_EQ(checked_text, plain_text);
  }
}
