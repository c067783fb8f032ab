#include "kv-json/parse.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kv-json/sink.hpp"

namespace {

using kv_json::Kind;
using kv_json::Next;
using kv_json::parse_json_value;
using kv_json::Reader;

// The compact text of the parsed value, or the error's text.
std::string parse_outcome(std::string_view text) {
  auto v = parse_json_value(text);
  if (!v) return "error: " + v.error().text();
  return kv_json::to_compact(*v);
}

struct ParseCase {
  std::string text;
  std::string expected;
};

TEST(Parse, WholeTexts) {
  const std::vector<ParseCase> cases = {
      // End of input and leftovers.
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"   ", "error: EOF while parsing a value at line 1 column 3"},
      {"{} \t\r\n", "{}"},
      {"{} a", "error: trailing characters at line 1 column 4"},
      {"1 2", "error: trailing characters at line 1 column 3"},
      {"\f1", "error: expected value at line 1 column 1"},
      // A byte-order mark is refused by name at the start, and is a stray byte elsewhere.
      {"\xEF\xBB\xBF{}",
       "error: a UTF-8 byte-order mark is not allowed before the JSON text at line 1 column 1"},
      {"\xEF\xBB\xBF",
       "error: a UTF-8 byte-order mark is not allowed before the JSON text at line 1 column 1"},
      {" \xEF\xBB\xBF{}", "error: expected value at line 1 column 2"},
      {"[\xEF\xBB\xBF]", "error: expected value at line 1 column 2"},
      {"\xEF\xBB{}", "error: expected value at line 1 column 1"},
      // Words.
      {"null", "null"},
      {" true ", "true"},
      {"false", "false"},
      {"tru", "error: EOF while parsing a value at line 1 column 3"},
      {"trux", "error: expected ident at line 1 column 4"},
      {"nul1", "error: expected ident at line 1 column 4"},
      {"x", "error: expected value at line 1 column 1"},
      // Arrays.
      {"[]", "[]"},
      {"[ 1 , [2] ,{} ]", "[1,[2],{}]"},
      {"[1,]", "error: trailing comma at line 1 column 4"},
      {"[1,\n]", "error: trailing comma at line 2 column 1"},
      {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
      {"[", "error: EOF while parsing a list at line 1 column 1"},
      {"[1", "error: EOF while parsing a list at line 1 column 2"},
      {"[1,", "error: EOF while parsing a value at line 1 column 3"},
      {"[,1]", "error: expected value at line 1 column 2"},
      {"]", "error: expected value at line 1 column 1"},
      // Objects; a repeated key keeps its first place and takes the last value.
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a" 1})", "error: expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "error: expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "error: key must be a string at line 1 column 2"},
      {R"({,})", "error: key must be a string at line 1 column 2"},
      {R"({"a":1,})", "error: trailing comma at line 1 column 8"},
      {"{", "error: EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "error: EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "error: EOF while parsing a value at line 1 column 5"},
      {R"({"a":1,)", "error: EOF while parsing a value at line 1 column 7"},
      {"{\n  \"a\": x\n}", "error: expected value at line 2 column 8"},
      // Strings and escapes.
      {R"("a\"\\\/\b\f\n\r\t")", R"("a\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u20AC\ud83d\ude00")", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {R"("\u0000")", R"("\u0000")"},
      {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
      {R"("\x")", "error: invalid escape at line 1 column 3"},
      {R"("\u12G4")", "error: invalid escape at line 1 column 6"},
      {R"("\u12")", "error: EOF while parsing a string at line 1 column 6"},
      {R"("\uDC00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800x")", "error: unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "error: unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"",
       "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      // A failure at a line feed counts it as the end of its line.
      {"\"a\nb\"",
       "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {"\"\xFF\"", "error: invalid unicode code point at line 1 column 2"},
      {"\"a\xC0\xAF\"", "error: invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "error: invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "error: invalid unicode code point at line 1 column 2"},
      {"\"\xE2\x82", "error: EOF while parsing a string at line 1 column 3"},
      // Numbers.
      {"01", "error: invalid number at line 1 column 2"},
      {"-", "error: EOF while parsing a value at line 1 column 1"},
      {"-x", "error: invalid number at line 1 column 2"},
      {"1.", "error: EOF while parsing a value at line 1 column 2"},
      {"1.x", "error: invalid number at line 1 column 3"},
      {"1e", "error: EOF while parsing a value at line 1 column 2"},
      {"1e+", "error: EOF while parsing a value at line 1 column 3"},
      {"1ex", "error: invalid number at line 1 column 3"},
      {"+1", "error: expected value at line 1 column 1"},
      {".5", "error: expected value at line 1 column 1"},
      {"1e400", "error: number out of range at line 1 column 5"},
      {"[-1.5e99999999999999999999]", "error: number out of range at line 1 column 26"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0.0000000000e999999", "0.0"},
      {"1.50", "1.5"},
      {"1E2", "100.0"},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_outcome(c.text), c.expected) << "input: " << c.text;
}

TEST(Parse, NumberKinds) {
  struct NumberCase {
    std::string text;
    Kind kind;
    std::string compact;
  };
  const std::vector<NumberCase> cases = {
      {"5", Kind::U64, "5"},
      {"0", Kind::U64, "0"},
      {"-5", Kind::I64, "-5"},
      {"-0", Kind::F64, "-0.0"},
      {"1e2", Kind::F64, "100.0"},
      {"1.0", Kind::F64, "1.0"},
      {"18446744073709551615", Kind::U64, "18446744073709551615"},
      {"18446744073709551616", Kind::F64, "1.8446744073709552e+19"},
      {"-9223372036854775808", Kind::I64, "-9223372036854775808"},
      {"-9223372036854775809", Kind::F64, "-9.223372036854776e+18"},
      {"0.1", Kind::F64, "0.1"},
      {"-2.5e-3", Kind::F64, "-0.0025"},
      {"123.4500", Kind::F64, "123.45"},
      {"0.30000000000000004", Kind::F64, "0.30000000000000004"},
      {"9007199254740993.0", Kind::F64, "9007199254740992.0"},
      {"1e22", Kind::F64, "1e+22"},
      {"1e23", Kind::F64, "1e+23"},
      {"12345e-27", Kind::F64, "1.2345e-23"},
      {"2.2250738585072011e-308", Kind::F64, "2.225073858507201e-308"},
  };
  for (const NumberCase& c : cases) {
    auto v = parse_json_value(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(kv_json::to_compact(*v), c.compact) << c.text;
  }
  EXPECT_TRUE(std::signbit(parse_json_value("-0")->as_f64()));
}

// Floats of every hard kind read to the very bits strtod gives (correctly rounded),
// alone, inside an array (where most of a document's numbers are read) and through
// the pull reader: halfway cases between two doubles, 17 and 19 significant digits,
// exact quotients of long significands, subnormals, the ends of the range and huge
// exponents. A number past the largest double fails wherever it stands.
TEST(Parse, FloatsReadAsStrtodDoes) {
  const std::vector<std::string> texts = {
      "0.1", "-0.1", "0.0", "-0.0", "0.000", "12.5", "-12.25", "90.0", "0.30000000000000004",
      "123.45678901234567", "-149.99999999999997", "0.12345678901234567", "1.7976931348623157",
      "1844674407370955161.5", "9.999999999999999999", "0.9999999999999999999",
      "0.0000000000000000001", "1.0000000000000000001",
      // Halfway between two doubles, written exactly: ties to even, either way.
      "9007199254740993.0", "9007199254740995.0", "900719925474099.25", "4503599627370497.5",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      // Just beside halfway, in 19 digits.
      "1.000000000000000111", "1.000000000000000110", "12.00000000000000088817841970012523",
      "123.4567890123456789", "5.551115123125782702e-17",
      // Subnormals and the ends of the range.
      "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "1e-308", "1e-324", "-1e-324",
      "1.7976931348623157e308", "1.7976931348623158e308", "1e308", "1e-400", "-1e-400",
      "0.0000000000e999999", "1e-99999999999999999999", "123456789012345678901234567890.5",
      "0.000000000000000000000000000000123456789012345678901234567890"};
  for (const std::string& text : texts) {
    const double expected = std::strtod(text.c_str(), nullptr);
    for (const std::string& doc : {text, "[" + text + "," + text + "]", "{\"x\":" + text + "}"}) {
      auto v = parse_json_value(doc);
      ASSERT_TRUE(v) << doc << ": " << v.error().text();
      const kv_json::Value& first =
          v->is_array() ? v->array()[0] : (v->is_object() ? v->object().at(0).value : *v);
      ASSERT_TRUE(first.is_f64()) << doc;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(first.as_f64()),
                std::bit_cast<std::uint64_t>(expected))
          << doc;
    }
    Reader r(text);
    auto n = r.read_number();
    ASSERT_TRUE(n) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(n->f64), std::bit_cast<std::uint64_t>(expected)) << text;
  }
  for (const std::string text : {"1.7976931348623159e308", "1e309", "-1e400", "1e99999999999999"}) {
    EXPECT_EQ(parse_outcome("[" + text + "]"),
              "error: number out of range at line 1 column " + std::to_string(text.size() + 1));
  }
}

namespace {

// The tree (in compact text, which tells number kinds and every bit of a float) or the
// failure, read by the pull reader's careful path.
std::string careful_outcome(std::string_view text) {
  Reader r(text);
  auto v = r.read_value();
  if (!v) return "error: " + v.error().text();
  if (auto end = r.finish(); !end) return "error: " + end.error().text();
  return kv_json::to_compact(*v);
}

std::string digits(std::mt19937_64& rng, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + rng() % 10);
  return out;
}

}  // namespace

// Whole texts take a fast pass that leaves anything unusual to the careful reader:
// both must give the same tree, the same number bits and the same failure.
TEST(Parse, WholeTextAgreesWithTheCarefulReader) {
  std::mt19937_64 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {  // numbers of every length and form
    std::string t = rng() % 3 == 0 ? "-" : "";
    const int int_digits = static_cast<int>(rng() % 21);
    t += int_digits == 0 ? "0" : std::to_string(1 + rng() % 9) + digits(rng, int_digits - 1);
    if (rng() % 4 != 0) t += "." + digits(rng, 1 + static_cast<int>(rng() % 22));
    if (rng() % 8 == 0) t += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    texts.push_back(t);
  }
  char buffer[64];
  for (int i = 0; i < 20000; ++i) {  // 19 digits just off a halfway point between doubles
    const double x = std::ldexp(static_cast<double>(rng() >> 11), -53) * 150.0 + 1.0;
    const long double middle = (static_cast<long double>(x) + std::nextafter(x, 1000.0)) / 2;
    const int fraction = x < 10 ? 18 : (x < 100 ? 17 : 16);
    std::snprintf(buffer, sizeof buffer, "%.*Lf", fraction, middle);
    texts.push_back(buffer);
  }
  const std::string doc =
      R"({"a": [1, -2.5, "x\u00e9\"", {"k\n": null, "k\n": true}], "b": {"c": [[], {}]},)"
      R"( "a": 0.1, "u": "\ud83d\ude00", "w":"\u00e9t\u00e9", "n": -0, "e": 1e-400})";
  texts.push_back(doc);
  std::string lengths = "[";  // strings and keys of every length around the short forms
  for (int n = 0; n <= 40; ++n) {
    const std::string text = digits(rng, n);
    lengths += (n ? ",\"" : "\"") + text + "\",{\"" + text + "\":" + std::to_string(n) + "}";
  }
  texts.push_back(lengths + "]");
  // Strings of other scripts, cut and damaged sequences, escapes among them, at
  // every offset around the 8- and 16-byte scans.
  static const std::string_view PIECES[] = {"a",
                                            "0123456789abcdef",
                                            "\xC3\xA9",
                                            "\xE2\x82\xAC",
                                            "\xF0\x9F\x98\x80",
                                            "\xEF\xBF\xBF",
                                            "\xF4\x8F\xBF\xBF",
                                            "\xC2",
                                            "\xE2\x82",
                                            "\xF0\x9F\x98",
                                            "\x80",
                                            "\xBF",
                                            "\xC0\xAF",
                                            "\xE0\x9F\xBF",
                                            "\xED\xA0\x80",
                                            "\xF0\x8F\xBF\xBF",
                                            "\xF4\x90\x80\x80",
                                            "\xF5\x80",
                                            "\xFF",
                                            "\\n",
                                            "\\u00e9",
                                            "\\\"",
                                            "\\ud83d\\ude00",
                                            "\\x",
                                            "\x01",
                                            " "};
  for (int i = 0; i < 30000; ++i) {
    std::string t = "[\"";
    for (int k = static_cast<int>(rng() % 14); k > 0; --k) {
      t += PIECES[rng() % (sizeof PIECES / sizeof PIECES[0])];
    }
    t += rng() % 2 ? "\",{\"k\":1}]" : "\"]";
    texts.push_back(t);
  }
  for (int i = 0; i < 4000; ++i) {  // damaged copies
    std::string t = doc;
    const std::size_t at = rng() % t.size();
    static const char bytes[] = " ,:[]{}\"0-.e\\u\x01\xC3\xFF";
    if (rng() % 2) {
      t[at] = bytes[rng() % (sizeof bytes - 1)];
    } else {
      t.erase(at, 1 + rng() % 3);
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    auto fast = parse_json_value(t);
    ASSERT_EQ(fast ? kv_json::to_compact(*fast) : "error: " + fast.error().text(),
              careful_outcome(t))
        << t;
  }
}

// Long strings take a scan of 32 bytes a step where the processor has it: texts in
// other scripts, mostly well formed, with one damaged or cut sequence now and then,
// escapes and ASCII runs among them, starting and ending at every offset of a step
// and near the end of the text, read as the careful reader reads them.
TEST(Parse, LongStringsAgreeWithTheCarefulReader) {
  static const std::string_view GOOD[] = {"\xD0\xB0\xD0\xB1",
                                          "\xC3\xA9",
                                          "\xE2\x82\xAC",
                                          "\xE7\x94\xB5\xE9\x98\xBB",
                                          "\xF0\x9F\x98\x80",
                                          "\xEF\xBF\xBF",
                                          "\xF4\x8F\xBF\xBF",
                                          "\xE0\xA0\x80",
                                          "\xED\x9F\xBF",
                                          "\xF0\x90\x80\x80",
                                          "\xC2\x80",
                                          "\xDF\xBF",
                                          "\xEE\x80\x80",
                                          " ",
                                          "abc",
                                          "0123456789abcdefghijklmnopqrstuv",
                                          "\\n",
                                          "\\u00e9",
                                          "\\\""};
  static const std::string_view BAD[] = {"\xC2",
                                         "\xE2\x82",
                                         "\xF0\x9F\x98",
                                         "\x80",
                                         "\xBF",
                                         "\xC0\xAF",
                                         "\xC1\xBF",
                                         "\xE0\x9F\xBF",
                                         "\xED\xA0\x80",
                                         "\xF0\x8F\xBF\xBF",
                                         "\xF4\x90\x80\x80",
                                         "\xF5\x80\x80\x80",
                                         "\xF8\x88\x80\x80",
                                         "\xFF",
                                         "\xFE",
                                         "\xC3\xA9\xA9",
                                         "\xE2\x82\xAC\x80",
                                         "\x01",
                                         "\x1F",
                                         "\\x"};
  std::mt19937_64 rng(23);
  for (int i = 0; i < 40000; ++i) {
    std::string t = "[" + std::string(rng() % 3, ' ') + "\"";
    const int pieces = static_cast<int>(rng() % 90);
    const int damaged = rng() % 3 == 0 ? static_cast<int>(rng() % (pieces + 1)) : -1;
    for (int k = 0; k <= pieces; ++k) {
      if (k == damaged) t += BAD[rng() % (sizeof BAD / sizeof BAD[0])];
      if (k < pieces) t += GOOD[rng() % (sizeof GOOD / sizeof GOOD[0])];
    }
    t += rng() % 2 ? "\",{\"k\":1}" : "\"";
    if (rng() % 4 == 0) t.resize(t.size() - rng() % std::min<std::size_t>(t.size(), 40));
    t += "]" + std::string(rng() % 40, ' ');
    auto fast = parse_json_value(t);
    ASSERT_EQ(fast ? kv_json::to_compact(*fast) : "error: " + fast.error().text(),
              careful_outcome(t))
        << t;
  }
}

// The fast pass gathers each depth's elements in a list that a container either takes
// over or is copied out of; containers whose sizes rise, fall and jump at the same
// depth (long after short, short after long, objects with repeated keys and past the
// pairwise check among them) must read as the careful reader reads them.
TEST(Parse, ContainersOfChangingSizesAgreeWithTheCarefulReader) {
  std::mt19937_64 rng(5);
  std::vector<int> sizes;
  for (int n = 1; n <= 24; ++n) sizes.push_back(n);
  for (int n = 24; n >= 1; --n) sizes.push_back(n);
  for (int i = 0; i < 400; ++i) sizes.push_back(1 + static_cast<int>(rng() % (rng() % 8 ? 6 : 60)));
  std::string doc = "[";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int n = sizes[i];
    if (i > 0) doc += ',';
    doc += "{\"points\":[";
    for (int k = 0; k < n; ++k) {
      doc += (k ? ",[" : "[") + std::to_string(k) + "." + std::to_string(rng() % 100) + ",-" +
             std::to_string(rng() % 1000) + "]";
    }
    doc += "],\"attributes\":{";
    for (int k = 0; k < n; ++k) {
      // Now and then a key again: the object's own insertion keeps its first place.
      const int key = rng() % 10 == 0 && k > 0 ? static_cast<int>(rng() % k) : k;
      doc += (k ? ",\"" : "\"") + std::string(1 + key % 20, static_cast<char>('a' + key % 26)) +
             std::to_string(key) + "\":\"" + std::string(static_cast<std::size_t>(k % 30), 'v') +
             "\"";
    }
    doc += "}}";
  }
  doc += "]";
  auto fast = parse_json_value(doc);
  ASSERT_TRUE(fast);
  EXPECT_EQ(kv_json::to_compact(*fast), careful_outcome(doc));
}

TEST(Parse, NestingBudget) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json_value(ok));
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_outcome(too_deep), "error: recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_outcome(objects), "error: recursion limit exceeded at line 1 column 636");
  // The budget is given back: siblings do not add up.
  std::string wide = "[";
  for (int i = 0; i < 200; ++i) wide += std::string(i ? ",[[]]" : "[[]]");
  EXPECT_TRUE(parse_json_value(wide + "]"));
  const std::string brackets(200, '[');
  Reader deep(brackets);
  EXPECT_EQ(deep.skip_value().error().text(), "recursion limit exceeded at line 1 column 128");
}

// The pull reader as record readers drive it.
TEST(Reader, ByteOrderMarkIsNamed) {
  Reader r("\xEF\xBB\xBF{\"a\":1}");
  auto next = r.peek();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().text(),
            "a UTF-8 byte-order mark is not allowed before the JSON text at line 1 column 1");
  Reader skipping("\xEF\xBB\xBF{}");
  auto skipped = skipping.skip_value();
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message, "a UTF-8 byte-order mark is not allowed before the JSON text");
}

TEST(Reader, ObjectsAndArraysStreamed) {
  Reader r(R"( {"name": "R1", "at": [1.5, -2], "skip": {"x": [true, null]}, "n": 7} )");
  std::string scratch;
  ASSERT_EQ(*r.peek(), Next::Object);
  ASSERT_TRUE(r.begin_object());
  std::vector<std::string> seen;
  for (int guard = 0; guard < 10; ++guard) {
    auto key = r.next_key(scratch);
    ASSERT_TRUE(key) << key.error().text();
    if (!*key) break;
    const std::string k(**key);
    if (k == "name") {
      seen.push_back(k + "=" + std::string(*r.read_string(scratch)));
    } else if (k == "at") {
      ASSERT_TRUE(r.begin_array());
      std::string items;
      while (*r.next_element()) items += kv_json::to_compact(r.read_number()->to_value()) + ";";
      ASSERT_TRUE(r.end_array());
      seen.push_back(k + "=" + items);
    } else if (k == "n") {
      auto n = r.read_number();
      ASSERT_EQ(n->kind, Kind::U64);
      seen.push_back(k + "=" + std::to_string(n->u64));
    } else {
      ASSERT_TRUE(r.skip_value());
    }
  }
  ASSERT_TRUE(r.end_object());
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(seen, (std::vector<std::string>{"name=R1", "at=1.5;-2;", "n=7"}));
}

// Element reading of records in array form: the reader takes as many
// elements as it wants, then closes the list.
TEST(Reader, ElementsAndLeftovers) {
  struct ElementCase {
    std::string text;
    int take;  // elements read before closing
    std::string expected;
  };
  const std::vector<ElementCase> cases = {
      {"[]", 0, "ok"},
      {"[ ]", 1, "no element"},  // ']' answers that no element is left, also first
      {"[1, ]", 2, "error: trailing comma at line 1 column 5"},
      {"[1,2]", 1, "error: trailing characters at line 1 column 4"},
      {"[1, ]", 1, "error: trailing comma at line 1 column 5"},
      {"[1 2]", 1, "error: trailing characters at line 1 column 4"},
      {"[1", 1, "error: EOF while parsing a list at line 1 column 2"},
      {"[1,2]", 2, "ok"},
      {"[1,", 2, "error: EOF while parsing a value at line 1 column 3"},
      {"[", 1, "error: EOF while parsing a list at line 1 column 1"},
  };
  for (const ElementCase& c : cases) {
    Reader r(c.text);
    std::string got;
    ASSERT_TRUE(r.begin_array());
    for (int i = 0; i < c.take && got.empty(); ++i) {
      auto more = r.next_element();
      if (!more) {
        got = "error: " + more.error().text();
      } else if (!*more) {
        got = "no element";
      } else if (auto n = r.read_number(); !n) {
        got = "error: " + n.error().text();
      }
    }
    if (got.empty()) {
      auto e = r.end_array();
      got = e ? "ok" : "error: " + e.error().text();
    }
    EXPECT_EQ(got, c.expected) << c.text << " taking " << c.take;
  }
}

TEST(Reader, PositionsForRecordErrors) {
  Reader r("{\"a\": \"x\",\n \"b\": 12}");
  std::string scratch;
  ASSERT_TRUE(r.begin_object());
  ASSERT_EQ(**r.next_key(scratch), "a");
  ASSERT_EQ(*r.peek(), Next::String);  // takes the ':'
  ASSERT_TRUE(r.read_string(scratch));
  // A reader refusing the string places its error after it.
  EXPECT_EQ(r.error_at_peek("invalid type").text(), "invalid type at line 1 column 10");
  EXPECT_EQ(r.error_here("x").text(), "x at line 1 column 9");
  ASSERT_EQ(**r.next_key(scratch), "b");
  EXPECT_EQ(r.position(), (kv_json::TextPosition{2, 4}));
  EXPECT_EQ(r.read_number()->u64, 12u);
  const kv_json::SyntaxError placeless{"missing field", 0, 0};
  EXPECT_EQ(placeless.text(), "missing field");
}

TEST(Reader, ReadValueAtPosition) {
  Reader r(R"([{"k": [1, {"z": null}]}, 2])");
  ASSERT_TRUE(r.begin_array());
  ASSERT_TRUE(*r.next_element());
  auto v = r.read_value();
  ASSERT_TRUE(v);
  EXPECT_EQ(kv_json::to_compact(*v), R"({"k":[1,{"z":null}]})");
  ASSERT_TRUE(*r.next_element());
  EXPECT_EQ(r.read_number()->u64, 2u);
  ASSERT_FALSE(*r.next_element());
  ASSERT_TRUE(r.end_array());
  EXPECT_TRUE(r.finish());
}

}  // namespace
