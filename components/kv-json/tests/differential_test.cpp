// Our parser against nlohmann-json on generated and hand-made texts: both
// accept or both refuse, the values agree, and our compact text reads back
// equal.
//
// Where the two libraries define different behaviour, the comparison leaves it
// out:
//   - "-0": nlohmann reads the integer 0, we read the float -0.0; an integer 0
//     of theirs matches a float -0.0 of ours.
//   - a UTF-8 byte-order mark before the text: nlohmann skips it, we refuse it;
//     no generated text starts with one.
//   - nesting: nlohmann has no limit, we refuse the 128th level; generated
//     texts nest at most 8 deep.
// Duplicate keys need no exclusion: nlohmann's ordered_json also keeps the
// first place and takes the last value.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_json::Kind;
using kv_json::Value;
using Theirs = nlohmann::ordered_json;

bool same(const Value& ours, const Theirs& theirs) {
  switch (theirs.type()) {
    case Theirs::value_t::null:
      return ours.is_null();
    case Theirs::value_t::boolean:
      return ours.is_bool() && ours.as_bool() == theirs.get<bool>();
    case Theirs::value_t::number_unsigned:
      return ours.is_u64() && ours.as_u64() == theirs.get<std::uint64_t>();
    case Theirs::value_t::number_integer: {
      const auto n = theirs.get<std::int64_t>();
      if (n == 0) return ours.is_f64() && ours.as_f64() == 0.0 && std::signbit(ours.as_f64());
      return ours.is_i64() && ours.as_i64() == n;
    }
    case Theirs::value_t::number_float: {
      const double x = theirs.get<double>();
      return ours.is_f64() && ours.as_f64() == x && std::signbit(ours.as_f64()) == std::signbit(x);
    }
    case Theirs::value_t::string:
      return ours.is_string() && ours.string() == theirs.get_ref<const std::string&>();
    case Theirs::value_t::array: {
      if (!ours.is_array() || ours.array().size() != theirs.size()) return false;
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (!same(ours.array()[i], theirs[i])) return false;
      }
      return true;
    }
    case Theirs::value_t::object: {
      if (!ours.is_object() || ours.object().size() != theirs.size()) return false;
      std::size_t i = 0;
      for (auto it = theirs.begin(); it != theirs.end(); ++it, ++i) {
        const kv_json::Member& m = ours.object().at(i);
        if (m.key != it.key() || !same(m.value, it.value())) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Returns a description of the disagreement, or an empty string.
std::string compare(const std::string& text) {
  auto ours = kv_json::parse_json_value(text);
  const Theirs theirs = Theirs::parse(text, nullptr, /*allow_exceptions=*/false);
  if (theirs.is_discarded()) {
    return ours ? "we accept, nlohmann refuses" : "";
  }
  if (!ours) return "we refuse (" + ours.error().text() + "), nlohmann accepts";
  if (!same(*ours, theirs)) return "values differ";
  const std::string compact = kv_json::to_compact(*ours);
  auto back = kv_json::parse_json_value(compact);
  if (!back || kv_json::to_compact(*back) != compact) return "compact text does not read back";
  return "";
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  void ws(std::string& out) {
    static const char* const spaces[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
    out += spaces[pick(7)];
  }

  void string(std::string& out) {
    static const char* const pieces[] = {"a",
                                         "R1",
                                         "mcu",
                                         "\\\"",
                                         "\\\\",
                                         "\\/",
                                         "\\n",
                                         "\\t",
                                         "\\u00e9",
                                         "\\u0000",
                                         "\\u001f",
                                         "\\uD83D\\uDE00",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         " ",
                                         "/",
                                         "\x7F",
                                         "\\b\\f\\r",
                                         "\\u20AC",
                                         "K"};
    out += '"';
    const int n = pick(6);
    for (int i = 0; i < n; ++i) out += pieces[pick(21)];
    out += '"';
  }

  void number(std::string& out) {
    switch (pick(9)) {
      case 0:
        out += std::to_string(rng_() % 1000);
        break;
      case 1:
        out += "-" + std::to_string(1 + rng_() % 100000);
        break;
      case 2:
        out += std::to_string(rng_());
        break;
      case 3:
        out += "18446744073709551616";
        break;
      case 4:
        out += "-9223372036854775808";
        break;
      case 5: {
        std::uniform_real_distribution<double> d(-1000.0, 1000.0);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", 1 + pick(17), d(rng_));
        out += buf;
        if (out.find_first_of(".e", out.size() - std::strlen(buf)) == std::string::npos)
          out += ".0";
        break;
      }
      case 6:
        out += std::to_string(pick(10)) + "." + std::to_string(pick(1000)) + "e" +
               (pick(2) ? "-" : "+") + std::to_string(pick(330));
        break;
      case 7:
        out += "1E" + std::to_string(pick(400));
        break;
      default:
        out += "-0.0";
        break;
    }
  }

  void value(std::string& out, int depth) {
    ws(out);
    const int kind = depth >= 7 ? pick(5) : pick(8);
    switch (kind) {
      case 0:
        out += "null";
        break;
      case 1:
        out += pick(2) ? "true" : "false";
        break;
      case 2:
        string(out);
        break;
      case 3:
      case 4:
        number(out);
        break;
      case 5:
      case 6: {
        out += '{';
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
          if (i) out += ',';
          ws(out);
          // A small key set makes repeated keys common.
          out += "\"k" + std::to_string(pick(4)) + "\"";
          ws(out);
          out += ':';
          value(out, depth + 1);
        }
        ws(out);
        out += '}';
        break;
      }
      default: {
        out += '[';
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
          if (i) out += ',';
          value(out, depth + 1);
        }
        ws(out);
        out += ']';
        break;
      }
    }
    ws(out);
  }

 public:
  // A small damage: a byte dropped, inserted, replaced, or the text cut short.
  std::string mutate(std::string text) {
    static const char bytes[] = "{}[],:\"\\0123456789-+.eEtfnul \n\x01\x80\xC3\xFF";
    if (text.empty()) return text;
    const std::size_t at = rng_() % text.size();
    const char b = bytes[pick(sizeof bytes - 1)];
    switch (pick(4)) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, b);
        break;
      case 2:
        text[at] = b;
        break;
      default:
        text.resize(at);
        break;
    }
    return text;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(Differential, GeneratedDocumentsAndDamagedCopies) {
  Generator gen(20240611);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string doc = gen.document();
    ASSERT_EQ(compare(doc), "") << doc;
    ++accepted;
    for (int m = 0; m < 4; ++m) {
      const std::string damaged = gen.mutate(doc);
      ASSERT_EQ(compare(damaged), "") << damaged;
      if (!kv_json::parse_json_value(damaged)) ++refused;
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(refused, 1000);
  EXPECT_GT(accepted, 1000);
}

TEST(Differential, HandMadeTexts) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "{}",
      "[]",
      "[1,]",
      "{\"a\":1,}",
      "[1 2]",
      "01",
      "1.",
      ".1",
      "1e",
      "-",
      "--1",
      "1e400",
      "-1e-400",
      "1e-400",
      "\"\\uD800\"",
      "\"\\uDC00\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\t\"",
      "\"\\x\"",
      "tru",
      "nulll",
      "{\"a\":1,\"a\":[2]}",
      "{\"a\" 1}",
      "[\"\\u0000\"]",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "4.9e-324",
      "2e-324",
      "123456789012345678901234567890",
      "[[[[[[]]]]]]",
      "{\"\":{\"\":{}}}",
      "[1]x",
  };
  for (const std::string& t : texts) EXPECT_EQ(compare(t), "") << t;
}

}  // namespace
