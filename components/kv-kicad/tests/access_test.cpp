#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/tests/sexpr_fixture.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {
namespace {

// The first list of a text, read with its lines.
std::string shown(const KicadError& e) {
  return e.to_text();
}

// The error of a result, or a marker when the call succeeded.
template <class T>
KicadError error_of(const KicadResult<T>& r) {
  return r ? KicadError{"(succeeded)", std::nullopt} : r.error();
}

struct FailCase {
  std::string text;
  std::string call;
  std::string expected;
};

TEST(SexprAccess, FailureMessages) {
  const std::vector<FailCase> cases = {
      {"\n\n\n\n\n\n(at 1)", "at", "line 7: `at` needs a number in position 2"},
      {"(size \"1.27\" 1.27)", "xy", "line 1: `size` needs a number in position 1"},
      {"(id 1.5)", "int0", "line 1: `id` needs a whole number"},
      {"(id 1000000000000001)", "int0", "line 1: `id` needs a whole number"},
      {"(id 1e400)", "int0", "line 1: `id` needs a number in position 1"},
      {"(id x)", "int0", "line 1: `id` needs a number in position 1"},
      {"(color 1 x 3)", "rgba", "line 1: `color` needs a number in position 2"},
      {"(offset (xyz 1 2))", "xyz-child", "line 1: `xyz` needs a number in position 3"},
      {"(\"x\" 1)", "text1", "line 1: `list` needs a value in position 2"},
      {"(a (b))", "text0", "line 1: `a` needs a value in position 1"},
      {"(gr_text \"t\"\n (at 1 2 (layer \"F\")))", "layer",
       "line 1: `gr_text` has no `(layer \u2026)`"},
      {"(n (1 2))", "num0", "line 1: `n` needs a number in position 1"},
      {"(n \"1\")", "num0", "line 1: `n` needs a number in position 1"},
      {"(n 1e)", "num0", "line 1: `n` needs a number in position 1"},
  };
  for (const auto& c : cases) {
    Sexpr n = node(c.text);
    std::optional<KicadError> error;
    if (c.call == "at") error = error_of(n.at());
    if (c.call == "xy") error = error_of(n.xy());
    if (c.call == "int0") error = error_of(n.int_at(0));
    if (c.call == "rgba") error = error_of(n.rgba());
    if (c.call == "text0") error = error_of(n.text_at(0));
    if (c.call == "text1") error = error_of(n.text_at(1));
    if (c.call == "num0") error = error_of(n.number_at(0));
    if (c.call == "layer") error = error_of(n.require("layer"));
    if (c.call == "xyz-child") error = error_of(n.items[1].xyz());
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(shown(*error), c.expected) << c.text;
  }
  // An atom has no line and no head.
  auto atom = Sexpr::symbol("x").text_at(0);
  ASSERT_FALSE(atom);
  EXPECT_EQ(shown(atom.error()), "`list` needs a value in position 1");
  // Lists built in memory carry no line.
  EXPECT_EQ(shown(Sexpr::list("at").at().error()), "`at` needs a number in position 1");
}

TEST(SexprAccess, Values) {
  EXPECT_EQ(node("(at 1 2)").at(), (Sexpr::At{1, 2, std::nullopt}));
  EXPECT_EQ(node("(at 1 2 90)").at(), (Sexpr::At{1, 2, 90.0}));
  EXPECT_EQ(node("(at 1 2 unlocked)").at(), (Sexpr::At{1, 2, std::nullopt}));
  EXPECT_EQ(node("(size 1.27 1.27)").xy(), (std::pair{1.27, 1.27}));
  EXPECT_EQ(node("(version 20260206)").int_at(0), 20260206);
  EXPECT_EQ(node("(id 1000000000000000)").int_at(0), 1'000'000'000'000'000);
  EXPECT_EQ(node("(id -1000000000000000)").int_at(0), -1'000'000'000'000'000);
  EXPECT_EQ(node("(id -0)").int_at(0), 0);
  EXPECT_EQ(node("(id 3e2)").int_at(0), 300);
  EXPECT_EQ(node("(id 3.0)").int_at(0), 3);
  EXPECT_EQ(node("(color 255 0 0)").rgba(), (Sexpr::Rgba{255, 0, 0, 1.0}));
  EXPECT_EQ(node("(color 255 0 0 0.5)").rgba(), (Sexpr::Rgba{255, 0, 0, 0.5}));
  EXPECT_EQ(node("(color 255 0 0 x)").rgba(), (Sexpr::Rgba{255, 0, 0, 1.0}));
  EXPECT_EQ(node("(p 1.5 left \"s\")").text_at(0), "1.5");
  EXPECT_EQ(node("(p 1.5 left \"s\")").text_at(1), "left");
  EXPECT_EQ(node("(p 1.5 left \"s\")").text_at(2), "s");
  auto fp = node("(fp_line (start 0 0) (layer \"F.SilkS\"))");
  auto layer = fp.require("layer");
  ASSERT_TRUE(layer);
  EXPECT_EQ((*layer)->items[1].text, "F.SilkS");
  auto layers = node("(layers \"F.Cu\" (x) *.Mask)");
  EXPECT_EQ(sexpr_atom_texts(layers.args()), (std::vector<std::string>{"F.Cu", "*.Mask"}));
}

struct TruthCase {
  std::string text;
  bool is_true;
};

TEST(SexprAccess, TruthAndFlags) {
  const std::vector<TruthCase> truths = {
      {"(hide)", true},       {"(hide no)", false},    {"(hide \"false\")", false},
      {"(hide False)", true}, {"(hide 0)", true},      {"(hide (no))", true},
      {"(hide yes)", true},   {"(hide false)", false},
  };
  for (const auto& c : truths) EXPECT_EQ(node(c.text).is_true(), c.is_true) << c.text;
  EXPECT_TRUE(Sexpr::symbol("no").is_true());
  const std::vector<TruthCase> flags = {
      {"(effects hide (hide no))", true},
      {"(effects (hide no))", false},
      {"(effects \"hide\")", false},
      {"(effects (hide) (hide no))", true},
      {"(effects)", false},
      {"(hide)", false},
  };
  for (const auto& c : flags) EXPECT_EQ(node(c.text).flag("hide"), c.is_true) << c.text;
}

}  // namespace
}  // namespace kv_kicad
