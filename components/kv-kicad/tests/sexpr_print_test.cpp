#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {
namespace {

struct FixedCase {
  double value;
  unsigned decimals;
  std::string text;
};

TEST(SexprNumber, FixedDecimals) {
  const std::vector<FixedCase> cases = {
      {1.5, 6, "1.5"},
      {5.0, 6, "5"},
      {0.1234567, 6, "0.123457"},
      {-0.0000001, 6, "0"},
      {-0.0001, 3, "0"},
      {-0.0, 6, "0"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {0.5, 0, "0"},
      {100.0, 0, "100"},
      {1e21, 6, "1" + std::string(21, '0')},
      {std::numeric_limits<double>::infinity(), 6, "0"},
      {-std::numeric_limits<double>::infinity(), 6, "0"},
      {std::nan(""), 6, "0"},
      {0.1, 20, "0.10000000000000000555"},  // the exact binary value, not the shortest
      {1.005, 2, "1"},                      // 1.005 is 1.00499999... in binary
      {-12.6, 0, "-13"},
      {1.27, 4, "1.27"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_sexpr_number(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  }
  EXPECT_EQ(format_sexpr_number(0.1, 65535),
            "0.1000000000000000055511151231257827021181583404541015625");
}

// The plain rule the formatter must keep: the exact binary value rounded to
// the count with ties to even, trailing zeros and point dropped, "-0" as "0".
std::string fixed_reference(double value, unsigned decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                               static_cast<int>(decimals));
  std::string text(buf, r.ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

TEST(SexprNumber, AgreesWithExactRoundingAcrossMagnitudes) {
  std::mt19937_64 random(7);
  std::vector<double> values{0.0000005, -0.0000005, 1.0000005, 2.5e-7, 0.5, 1.5, 2.5,
                             123456.7890125, 1e15 + 0.5, 4503599627370497.0, 1e-300, 0.3};
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t nm = static_cast<std::int64_t>(random() % 2'000'000'000) - 1'000'000'000;
    values.push_back(static_cast<double>(nm) / 1e6);  // board lengths in millimetres
    values.push_back(static_cast<double>(nm) / 1e6 + 5e-7);  // near a half step
    const double scale = std::pow(10.0, static_cast<int>(random() % 40) - 20);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * scale);
  }
  std::size_t mismatches = 0;
  for (const double value : values) {
    for (unsigned decimals = 0; decimals <= 17; ++decimals) {
      const std::string got = format_sexpr_number(value, decimals);
      if (got != fixed_reference(value, decimals) && ++mismatches <= 5) {
        ADD_FAILURE() << value << " at " << decimals << ": " << got;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

struct SigCase {
  double value;
  std::string text;
};

TEST(SexprNumber, SignificantDigits) {
  const std::vector<SigCase> cases = {
      {90, "90"},
      {12.3456789012, "12.3456789"},
      {0.000123, "0.000123"},
      {1e-20, "0"},
      {12345678901.4, "12345678901"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::nan(""), "0"},
      {-90, "-90"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.3333333333"},
  };
  for (const auto& c : cases) {
    auto node = Sexpr::list("v").num_sig(c.value);
    EXPECT_EQ(node.items[1].text, c.text) << c.value;
  }
  // The fixed form drops the sign of minus zero; this one keeps it.
  EXPECT_EQ(Sexpr::list("v").num(-0.0, 6).items[1].text, "0");
}

TEST(SexprBuild, BuildersChainAndAtomsIgnoreAppends) {
  auto node = Sexpr::list("at").num(1.5, 6).num(-2, 6).num_sig(90);
  EXPECT_EQ(node.to_text(), "(at 1.5 -2 90)\n");
  auto atom = Sexpr::symbol("x").sym("y");
  EXPECT_TRUE(atom.items.empty());
  EXPECT_EQ(Sexpr::from_int(std::numeric_limits<std::int64_t>::min()).text, "-9223372036854775808");
  EXPECT_EQ(Sexpr::list("version").push(Sexpr::from_int(20260206)).to_text(),
            "(version 20260206)\n");
  EXPECT_EQ(Sexpr::list("hide").yes_no("bold", false).to_text(), "(hide\n\t(bold no)\n)\n");
}

struct PrintCase {
  Sexpr node;
  std::string text;
};

TEST(SexprPrint, Examples) {
  const auto gr_poly = Sexpr::list("gr_poly")
                           .push(Sexpr::list("pts")
                                     .push(Sexpr::list("xy").num(0, 6).num(0, 6))
                                     .push(Sexpr::list("xy").num(10, 6).num(0, 6))
                                     .push(Sexpr::list("xy").num(10, 6).num(5, 6)))
                           .push(Sexpr::list("layer").str("Edge.Cuts"));
  const std::vector<PrintCase> cases = {
      {gr_poly,
       "(gr_poly\n\t(pts\n\t\t(xy 0 0) (xy 10 0) (xy 10 5)\n\t)\n\t(layer \"Edge.Cuts\")\n)\n"},
      {Sexpr::empty_list(), "()\n"},
      {Sexpr::list("s").str(""), "(s \"\")\n"},
      {Sexpr::list("s").str("a\nb\rc\"d\\e\tf\x01"), "(s \"a\\nb\\rc\\\"d\\\\e\tf\x01\")\n"},
      {Sexpr::symbol("word"), "word\n"},
      {Sexpr::string("w"), "\"w\"\n"},
      // A word that would not read back as one bare token is quoted.
      {Sexpr::list("justify").sym("a b").sym("").sym("\"q").sym("(x)").sym("a\"b"),
       "(justify \"a b\" \"\" \"\\\"q\" \"(x)\" a\"b)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.node.to_text(), c.text);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SexprPrint, XyRunsShareLinesUntilColumn99) {
  auto pts = Sexpr::list("pts");
  for (int i = 0; i < 40; ++i) {
    pts = std::move(pts).push(Sexpr::list("xy").num(i * 1.25, 6).num(-i * 2.5, 6));
  }
  const auto root = Sexpr::list("poly").push(std::move(pts));
  const auto lines = lines_of(root.to_text());
  // (poly, (pts, the xy lines, the closing ) of pts, the closing ) of poly
  ASSERT_GT(lines.size(), 5u);
  std::size_t xy_count = 0;
  for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
    const std::string& line = lines[i];
    ASSERT_EQ(line.substr(0, 3), "\t\t(");
    const std::size_t last = line.rfind(" (xy ");
    xy_count += 1;
    for (std::size_t p = line.find(") (xy"); p != std::string::npos;
         p = line.find(") (xy", p + 1)) {
      ++xy_count;
    }
    if (i + 3 < lines.size()) {
      EXPECT_GE(line.size(), 99u) << line;  // the line was full
      ASSERT_NE(last, std::string::npos);
      EXPECT_LT(last, 99u) << line;  // the last xy began before column 99
    }
  }
  EXPECT_EQ(xy_count, 40u);
  EXPECT_EQ(lines[lines.size() - 2], "\t)");
}

TEST(SexprPrint, LongAtomListsWrapAfterColumn72) {
  auto layers = Sexpr::list("layers");
  for (int i = 0; i < 30; ++i) layers = std::move(layers).str("In" + std::to_string(i) + ".Cu");
  const auto text = Sexpr::list("pad").push(std::move(layers)).to_text();
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(0, 9), "\t(layers ");
  for (std::size_t i = 1; i + 3 < lines.size(); ++i) {
    // A line ends once it passed column 72 (its next atom moved on).
    EXPECT_GE(lines[i].size(), 72u) << lines[i];
    EXPECT_EQ(lines[i + 1].substr(0, 2), "\t\t");
  }
  EXPECT_EQ(lines[lines.size() - 2], "\t)");  // the wrapped list closes on its own line
  EXPECT_EQ(lines.back(), ")");
}

TEST(SexprPrint, HashAtomIsNeverFirstOnALine) {
  auto list = Sexpr::list("refs");
  for (int i = 0; i < 20; ++i) list = std::move(list).sym("#PWR0" + std::to_string(i));
  const auto text = list.to_text();
  for (const auto& line : lines_of(text)) {
    const auto first = line.find_first_not_of('\t');
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(line[first], '#') << line;
  }
  auto back = parse_sexpr(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(same_tree(*back, list));
}

TEST(SexprPrint, ParsedTextsPrintAndReadBackTheSame) {
  const std::vector<std::string> texts = {
      "(kicad_pcb (version 20241229) (generator \"pcbnew\")\n"
      " (net 1 \"/a b\") (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal))\n"
      " (gr_poly (pts (xy 1 2) (xy 3 4) (arc (start 0 0) (mid 1 1) (end 2 0))) (layer "
      "\"Edge.Cuts\"))\n"
      " (footprint \"R\" (property \"Reference\" \"#PWR01\") (x #FLG a\"b 1. .5 -0 1e3)))",
      "(a \"\\t\\x01\\377\\303\\251\" \"\" ())",
      "(((((())))))",
  };
  for (const auto& t : texts) {
    auto first = parse_sexpr(t);
    if (!first) {
      EXPECT_EQ(first.error().message, "a string isn't valid UTF-8") << t;
      continue;
    }
    const std::string printed = first->to_text();
    auto second = parse_sexpr(printed);
    ASSERT_TRUE(second) << printed << second.error().to_text();
    EXPECT_TRUE(same_tree(*first, *second)) << printed;
    EXPECT_EQ(second->to_text(), printed);
  }
}

TEST(SexprPrint, DeepTreesPrintWithoutRecursion) {
  // Each line is indented by its depth, so the text grows with the square of it.
  Sexpr root = Sexpr::list("a");
  for (int i = 0; i < 5'000; ++i) root = Sexpr::list("a").push(std::move(root));
  const std::string text = root.to_text();
  EXPECT_EQ(text.substr(0, 4), "(a\n\t");
  EXPECT_EQ(text.substr(text.size() - 3), "\n)\n");
}

TEST(SexprLookup, ChildAndHasSymbol) {
  auto tree = parse_sexpr("(fp (layer \"A\") (layer \"B\") \"locked\" () (\"layer\" 1) locked)");
  ASSERT_TRUE(tree);
  const Sexpr* layer = tree->child("layer");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->items[1].text, "A");
  EXPECT_EQ(tree->child("fp"), nullptr);
  EXPECT_TRUE(tree->has_symbol("locked"));
  auto str_only = parse_sexpr("(fp \"locked\")");
  EXPECT_FALSE(str_only->has_symbol("locked"));
  EXPECT_FALSE(Sexpr::symbol("x").has_symbol("x"));
  EXPECT_TRUE(Sexpr::number("1e3").is_number());
  EXPECT_FALSE(Sexpr::string("1").is_number());
  EXPECT_EQ(Sexpr::number("+2.").as_number(), 2.0);
  EXPECT_EQ(Sexpr::number("1e-400").as_number(), 0.0);
  EXPECT_EQ(Sexpr::number("1e400").as_number(), std::nullopt);  // no finite value
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

// Items printed straight into text must match the tree printer byte for
// byte at every depth, across line wraps and with texts that need escaping.
TEST(SexprDirectPrint, MatchesTreePrinter) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  for (std::size_t depth = 1; depth <= 4; ++depth) {
    for (std::size_t count : {0u, 1u, 7u, 300u}) {
      std::vector<double> xy;
      Sexpr pts = Sexpr::list("pts");
      for (std::size_t i = 0; i < count; ++i) {
        // Whole, short and long numbers so wraps fall at varied places.
        const double x = i % 3 == 0 ? std::round(coordinate(random)) : coordinate(random);
        const double y = i % 5 == 0 ? 0.5 : coordinate(random);
        xy.push_back(x);
        xy.push_back(y);
        pts = std::move(pts).push(Sexpr::list("xy").num(x, 6).num(y, 6));
      }
      Sexpr tree = std::move(pts);
      for (std::size_t d = depth; d-- > 0;) {
        tree = Sexpr::list("n" + std::to_string(d)).push(std::move(tree));
      }
      std::string direct;
      for (std::size_t d = 0; d < depth; ++d) {
        if (d > 0) direct += '\n' + std::string(d, '\t');
        direct += "(n" + std::to_string(d);
      }
      append_sexpr_pts(direct, depth, xy, 6);
      for (std::size_t d = depth; d-- > 0;) direct += (d > 0 ? "\n" + std::string(d, '\t') : "\n") + ")";
      direct += '\n';
      EXPECT_EQ(direct, tree.to_text()) << "depth " << depth << ", " << count << " points";
    }
  }

  const Sexpr via = Sexpr::list("kicad_pcb").push(
      Sexpr::list("via")
          .push(Sexpr::list("locked").sym("yes"))
          .push(Sexpr::list("at").num(147, 6).num(-0.25, 6))
          .push(Sexpr::list("net").str("a \"b\"\\c\nd")));
  std::string direct = "(kicad_pcb\n";
  SexprItemWriter(direct, "via", 1)
      .open("locked").sym("yes").close()
      .open("at").num(147, 6).num(-0.25, 6).close()
      .open("net").str("a \"b\"\\c\nd").close()
      .finish();
  direct += ")\n";
  EXPECT_EQ(direct, via.to_text());
}

}  // namespace
}  // namespace kv_kicad
