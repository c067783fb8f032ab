#include "kv-model/ids.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kv_model {
namespace {

constexpr std::string_view ID_TAIL =
    "is not a valid id: use a letter, then letters, digits or underscores (at most 40)";
constexpr std::string_view HINT =
    "write part.PIN (`mcu.GPIO4`), part#number (`mcu#57`), block.port (`can.CANH`) or "
    "part.interface (`mcu.spi0`)";
constexpr std::string_view PIN_NAME_RULE =
    "pin names have 1 to 32 letters, digits or `_ + - ~ / . !`, and don't start with `.`";

std::string s(std::string_view v) {
  return std::string(v);
}

// An empty message means the text is accepted.
template <class T>
std::string message_of(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

TEST(Ids, IdsAndTheirMessages) {
  for (const std::string_view good : {"R_led", "r1", "mcu", "j_can"}) {
    EXPECT_TRUE(is_valid_id(good)) << good;
  }
  EXPECT_TRUE(is_valid_id(std::string(40, 'a')));
  for (const std::string_view bad : {"1r", "_r", "r-led", "r led", "ré", ""}) {
    EXPECT_FALSE(is_valid_id(bad)) << bad;
  }
  EXPECT_FALSE(is_valid_id(std::string(41, 'a')));
  EXPECT_EQ(message_of(check_id("")),
            "an id can't be empty: use a letter, then letters, digits or underscores (at most 40)");
  EXPECT_EQ(message_of(check_id("r led")), "`r led` " + s(ID_TAIL));
  EXPECT_TRUE(check_id("r1"));
}

TEST(Ids, PartPaths) {
  struct Case {
    std::string_view text;
    std::string message;  // empty: parses
  };
  const std::vector<Case> cases = {
      {"can/xcvr", ""},
      {"mcu/power/c1", ""},
      {"", "a part path can't be empty"},
      {"can//xcvr", "`can//xcvr` has an empty id; join ids with a single `/`, as in `can/xcvr`"},
      {"/can", "`/can` has an empty id; join ids with a single `/`, as in `can/xcvr`"},
      {"can/", "`can/` has an empty id; join ids with a single `/`, as in `can/xcvr`"},
      {"a/b/c/d", "`a/b/c/d` is 4 ids deep; blocks nest two deep, so a path has at most 3 ids"},
      {"a//b/c/d", "`a//b/c/d` is 5 ids deep; blocks nest two deep, so a path has at most 3 ids"},
      {"can/1x", "`can/1x`: `1x` " + s(ID_TAIL)},
      {"1x", "`1x`: `1x` " + s(ID_TAIL)},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(parse_part_path(c.text)), c.message) << c.text;

  const PartPath path = *parse_part_path("mcu/power/c1");
  EXPECT_EQ(path.ids(), (std::vector<std::string_view>{"mcu", "power", "c1"}));
  EXPECT_EQ(path.depth(), 3u);
  EXPECT_EQ(path.root(), "mcu");
  EXPECT_EQ(parse_part_path("r_led")->root(), "r_led");
  EXPECT_EQ(parse_part_path("r_led")->depth(), 1u);
}

// A path covers itself and what lies below it, compared as bytes.
TEST(Ids, PartPathCovers) {
  struct Case {
    std::string_view outer, inner;
    bool covers;
  };
  const std::vector<Case> cases = {
      {"can", "can", true},       {"can", "can/xcvr", true},    {"mcu", "mcu/rp2040/c1", true},
      {"can/xcvr", "can", false}, {"can", "can1", false},       {"led", "led_ok", false},
      {"Can", "can", false},      {"can/x", "can/xcvr", false}, {"can/x", "can/x/u1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_part_path(c.outer)->covers(*parse_part_path(c.inner)), c.covers)
        << c.outer << " " << c.inner;
  }
}

TEST(Ids, NetNamesAndPatterns) {
  const std::string name_tail =
      " is not a net name: use 1 to 64 letters, digits or `_ + - . / ~ !` (such as `GND`, "
      "`+3V3`, `USB_D+`)";
  for (const std::string& good :
       {s("GND"), s("+3V3"), s("USB_D+"), s("a/b"), std::string(64, 'N')}) {
    EXPECT_TRUE(check_net_name(good)) << good;
  }
  EXPECT_EQ(check_net_name("").error(), "a net name can't be empty");
  for (const std::string& bad : {std::string(65, 'N'), s("USB D+"), s("CAN*")}) {
    EXPECT_EQ(check_net_name(bad).error(), "`" + bad + "`" + name_tail);
  }

  const std::string pattern_tail =
      " is not a net name or pattern: use letters, digits and `_ + - . / ~ !`, with `*` for any "
      "characters and `?` for one";
  EXPECT_TRUE(check_net_pattern("USB_D?"));
  EXPECT_TRUE(check_net_pattern("*"));
  EXPECT_EQ(check_net_pattern("").error(), "a net name or pattern can't be empty");
  for (const std::string& bad : {s("USB D?"), std::string(65, '*')}) {
    EXPECT_EQ(check_net_pattern(bad).error(), "`" + bad + "`" + pattern_tail);
  }
}

TEST(Ids, NetPatternMatching) {
  struct Case {
    std::string_view pattern, name;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"A*B*C", "AxxBxxC", true},
      {"A*B", "AB", true},
      {"*", "", true},
      {"", "", true},
      {"", "A", false},
      {"A?B", "AB", false},
      {"a", "A", false},
      {"USB_D?", "USB_D+", true},
      {"USB_D?", "USB_D-", true},
      {"USB_D?", "USB_D", false},
      {"USB_D?", "USB_DP1", false},
      {"CAN*", "CAN", true},
      {"CAN*", "CANH", true},
      {"CAN*", "CAN_TX", true},
      {"GND", "GND", true},
      {"GND", "GNDA", false},
      {"*A", "BAB", false},
      {"*A*", "BAB", true},
      {"?", "Ω", true},  // one character, two bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net_pattern_matches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(Ids, NetPatternFullOfStarsStaysFast) {
  // A backtracking matcher tries every split of the name among the stars:
  // exponential here. This must answer at once.
  std::string pattern;
  for (int i = 0; i < 32; ++i) pattern += "*a";
  pattern += "b";
  const std::string name(5000, 'a');
  EXPECT_FALSE(net_pattern_matches(pattern, name));
  EXPECT_TRUE(net_pattern_matches(pattern.substr(0, pattern.size() - 1), name));
}

TEST(Ids, PinSpecs) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"GPIO4", ""},
      {"~RESET", ""},
      {"P0.12", ""},
      {"#57", ""},
      {"#A.1", ""},
      {"", "``: the pin name is missing"},
      {"#", "`#`: the pin number is missing after `#`"},
      {".x", "`.x`: " + s(PIN_NAME_RULE)},
      {"#5 7", "`#5 7`: pin numbers have 1 to 16 letters, digits or `_ . -` (`#57`, `#A1`)"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(parse_pin_spec(c.text)), c.message) << c.text;
  EXPECT_TRUE(parse_pin_name(std::string(32, 'P')));
  EXPECT_EQ(parse_pin_name(std::string(33, 'P')).error(), PIN_NAME_RULE);
  EXPECT_TRUE(parse_pin_number(std::string(16, '1')));
  EXPECT_FALSE(parse_pin_number(std::string(17, '1')));
  EXPECT_EQ(parse_pin_spec("#57")->fmt(), "#57");
  EXPECT_EQ(parse_pin_spec("GPIO4")->fmt(), "GPIO4");
}

TEST(Ids, PinReferences) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"mcu.GPIO4", ""},
      {"mcu#57", ""},
      {"can/xcvr.TXD", ""},
      {"u1.P0.12", ""},
      {"j1#A.1", ""},
      {"", "a pin reference can't be empty; " + s(HINT)},
      {"mcu", "`mcu` names no pin; " + s(HINT)},
      {".GPIO4", "`.GPIO4` names no part or block before the pin; " + s(HINT)},
      {"#1", "`#1` names no part or block before the pin; " + s(HINT)},
      {"mcu#", "in pin reference `mcu#`: the pin number is missing after `#`"},
      {"mcu.", "in pin reference `mcu.`: the pin name is missing"},
      {"u1..x", "in pin reference `u1..x`: " + s(PIN_NAME_RULE)},
      {"mcu.#57", "in pin reference `mcu.#57`: " + s(PIN_NAME_RULE)},
      {"1u.X", "in pin reference `1u.X`: `1u`: `1u` " + s(ID_TAIL)},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(parse_pin_ref(c.text)), c.message) << c.text;

  const PinRef ref = *parse_pin_ref("u1.P0.12");
  EXPECT_EQ(ref.path.text(), "u1");
  EXPECT_EQ(ref.pin, (PinSpec{PinSpec::Kind::Name, "P0.12"}));
  for (const std::string_view text : {"mcu#57", "u1.P0.12", "can/xcvr.TXD", "j1#A.1"}) {
    EXPECT_EQ(parse_pin_ref(text)->fmt(), text);
  }
}

TEST(Ids, PinOrPart) {
  EXPECT_TRUE(std::holds_alternative<PartPath>(parse_pin_or_part("r_led")->value));
  EXPECT_TRUE(std::holds_alternative<PartPath>(parse_pin_or_part("can/xcvr")->value));
  EXPECT_TRUE(std::holds_alternative<PinRef>(parse_pin_or_part("mcu.GPIO7")->value));
  EXPECT_EQ(parse_pin_or_part("mcu#57")->fmt(), "mcu#57");
  EXPECT_EQ(parse_pin_or_part("can/xcvr")->fmt(), "can/xcvr");
  EXPECT_EQ(parse_pin_or_part("r led").error(), "`r led`: `r led` " + s(ID_TAIL));
  EXPECT_EQ(parse_pin_or_part("mcu.").error(), "in pin reference `mcu.`: the pin name is missing");
}

TEST(Ids, PinReferenceOrder) {
  // Path first, names before numbers, then the pin's bytes.
  std::vector<PinRef> refs = {*parse_pin_ref("mcu2.i2c0"), *parse_pin_ref("mcu#12"),
                              *parse_pin_ref("mcu.uart0"), *parse_pin_ref("mcu.spi0")};
  std::sort(refs.begin(), refs.end());
  std::vector<std::string> texts;
  for (const PinRef& r : refs) texts.push_back(r.fmt());
  EXPECT_EQ(texts, (std::vector<std::string>{"mcu.spi0", "mcu.uart0", "mcu#12", "mcu2.i2c0"}));
}

TEST(Ids, Designators) {
  for (const std::string_view good : {"R7", "JP3", "ABCD99999", "U12"}) {
    EXPECT_TRUE(is_designator(good)) << good;
  }
  for (const std::string_view bad :
       {"R0", "R07", "r7", "R", "7", "ABCDE1", "R123456", "R7a", "", "R100000"}) {
    EXPECT_FALSE(is_designator(bad)) << bad;
  }
  EXPECT_EQ(split_designator("JP12"), (DesignatorParts{"JP", 12}));
  EXPECT_EQ(split_designator("ABCD99999"), (DesignatorParts{"ABCD", 99999}));
  EXPECT_FALSE(split_designator("R0"));
}

TEST(Ids, LibraryIdsAndSlugs) {
  for (const std::string& good : {s("kicad:Device:R"), s("lcsc:C25804"), s("header-1x3-2.54"),
                                  s("usb-c-power"), std::string(100, 'x')}) {
    EXPECT_TRUE(is_library_id(good)) << good;
  }
  for (const std::string& bad : {s("-x"), s(".x"), s("a b"), s(""), std::string(101, 'x')}) {
    EXPECT_FALSE(is_library_id(bad)) << bad;
  }
  EXPECT_TRUE(is_lower_slug("2-layer-after-dark", "."));
  EXPECT_TRUE(is_lower_slug("jlcpcb"));
  EXPECT_FALSE(is_lower_slug("Jlcpcb"));
  EXPECT_FALSE(is_lower_slug("-x"));
  EXPECT_FALSE(is_lower_slug("a.b"));
  EXPECT_FALSE(is_lower_slug(""));
}

// Each character rule against a plain statement of it, over every byte alone,
// every byte inside and at each end of a valid text, texts at and past each
// length bound, and UTF-8, so a byte the rules' table puts in the wrong class
// shows here whichever rule reads it.
TEST(Ids, CharacterRulesAgreeWithTheirPlainStatement) {
  const auto letter = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  const auto alnum = [&](unsigned char c) { return letter(c) || (c >= '0' && c <= '9'); };
  const auto only = [&](std::string_view text, std::string_view extra) {
    for (const char c : text) {
      if (!alnum(static_cast<unsigned char>(c)) && extra.find(c) == std::string_view::npos)
        return false;
    }
    return true;
  };
  struct Rule {
    std::string_view name;
    bool (*check)(std::string_view);
    std::function<bool(std::string_view)> reference;
  };
  const std::vector<Rule> rules = {
      {"id", [](std::string_view t) { return is_valid_id(t); },
       [&](std::string_view t) {
         return !t.empty() && t.size() <= 40 && letter(static_cast<unsigned char>(t[0])) &&
                only(t, "_");
       }},
      {"net name", [](std::string_view t) { return check_net_name(t).has_value(); },
       [&](std::string_view t) { return !t.empty() && t.size() <= 64 && only(t, "_+-./~!"); }},
      {"net pattern", [](std::string_view t) { return check_net_pattern(t).has_value(); },
       [&](std::string_view t) { return !t.empty() && t.size() <= 64 && only(t, "_+-./~!*?"); }},
      {"pin name", [](std::string_view t) { return parse_pin_name(t).has_value(); },
       [&](std::string_view t) {
         return !t.empty() && t.size() <= 32 && t[0] != '.' && only(t, "_+-~/.!");
       }},
      {"pin number", [](std::string_view t) { return parse_pin_number(t).has_value(); },
       [&](std::string_view t) { return !t.empty() && t.size() <= 16 && only(t, "_.-"); }},
      {"library id", [](std::string_view t) { return is_library_id(t); },
       [&](std::string_view t) {
         return !t.empty() && t.size() <= 100 && alnum(static_cast<unsigned char>(t[0])) &&
                only(t, "._-+/:#");
       }},
  };

  std::vector<std::string> texts = {"",       "a",         "R_led",    "+3V3",
                                    "USB_D+", "mcu.GPIO4", "ré",       "\xCE\xA9",
                                    "\xC3",   "\x80",      "\xFF\xFF", std::string("a\0b", 3)};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    texts.emplace_back(1, c);
    texts.push_back(std::string("a") + c);
    texts.push_back(std::string("a") + c + "b");
    texts.push_back(std::string(1, c) + "a");
  }
  for (const std::size_t bound : {16U, 32U, 40U, 64U, 100U}) {
    for (const std::size_t size : {bound - 1, bound, bound + 1}) {
      texts.emplace_back(size, 'a');
      texts.push_back(std::string(size - 1, 'a') + "_");
      texts.push_back(std::string(size - 1, 'a') + "\xE9");
    }
  }
  for (const Rule& rule : rules) {
    for (const std::string& text : texts) {
      EXPECT_EQ(rule.check(text), rule.reference(text))
          << rule.name << " of bytes " << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace kv_model
