// Package words: the alias matcher, the package text reader and the
// footprint suggestion, as golden tables (text and pin table → display name,
// candidates and notes, or the sentence); every suggestion builds.
#include <gtest/gtest.h>

#include "kv-json/record_io.hpp"
#include "kv-library/wizard/package_text.hpp"
#include "kv-library/wizard/suggest.hpp"

namespace kv_library {
namespace {

std::vector<std::string> package_words_numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

std::vector<std::string> plus(std::vector<std::string> a, std::vector<std::string> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string alias_outcome(std::string_view word, bool codes = false) {
  auto m =
      codes ? match_package_alias(word, package_codes) : match_package_alias(word, package_aliases);
  if (!m) return "none";
  std::string out(m->alias->name);
  if (m->pins) out += " " + std::to_string(*m->pins);
  if (m->wide) out += " wide";
  return out;
}

TEST(PackageWords, AliasMatch) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"soic8", "SOIC 8"},
      {"soic16w", "SOIC 16 wide"},
      {"soic", "SOIC"},
      {"sot25", "SOT-23 5"},
      {"sot23", "SOT-23"},
      {"sot236", "SOT-23 6"},
      {"sot-23-5", "SOT-23 5"},
      {"sot363", "SC-70 6"},
      {"sc88a", "SC-70 5"},
      {"sod123f", "SOD-123"},
      {"sot23f", "none"},
      {"soic8n", "none"},
      {"8soic", "SOIC 8"},
      {"16tssop", "TSSOP 16"},
      {"x8soic", "none"},
      {"vqfn32", "VQFN 32"},
      {"soic-", "SOIC"},
      {"so_8", "SO 8"},
      {"", "none"},
      {"s", "none"},
      {"htssop20", "HTSSOP 20"},
      {"sot223", "SOT-223"},
      {"sop8", "SOP 8"},
      {"qfn-56", "QFN 56"},
  };
  for (const auto& [word, expected] : rows) EXPECT_EQ(alias_outcome(word), expected) << word;
  EXPECT_EQ(alias_outcome("dgk", true), "VSSOP 8");
  EXPECT_EQ(match_package_alias("dgk", package_codes)->alias->height, 1.1);
}

std::string text_outcome(std::string_view text) {
  auto t = parse_package_text(text);
  if (!t) return t.error();
  std::string out(t->family.alias->name);
  auto add = [&](std::string_view key, std::optional<double> v) {
    if (v) out += " " + std::string(key) + "=" + kv_json::to_json_text(kv_json::Value(*v));
  };
  if (t->family.pins) out += " pins=" + std::to_string(*t->family.pins);
  if (t->body) {
    out += " body=" + kv_json::to_json_text(kv_json::Value(t->body->first)) + "x" +
           kv_json::to_json_text(kv_json::Value(t->body->second));
  }
  add("height", t->height);
  add("pitch", t->pitch);
  add("span", t->span);
  add("leadWidth", t->lead_width);
  add("leadLength", t->lead_length);
  add("ball", t->ball);
  add("land", t->land);
  if (t->exposed_pad == ExposedPadState::mentioned) out += " ep";
  if (t->exposed_pad == ExposedPadState::sized) {
    out += " ep=" + kv_json::to_json_text(kv_json::Value(t->pad.first)) + "x" +
           kv_json::to_json_text(kv_json::Value(t->pad.second));
  }
  if (t->chip_code) out += " chip=" + *t->chip_code;
  if (t->pin_count) out += " count=" + std::to_string(*t->pin_count);
  if (t->mil) out += " mil=" + std::to_string(*t->mil);
  if (t->wide) out += " wide";
  return out;
}

TEST(PackageWords, TextReader) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"SOIC-8", "SOIC pins=8"},
      {"SOT-23-5", "SOT-23 pins=5"},
      {"SOT-25", "SOT-23 pins=5"},
      {"SC-70", "SC-70"},
      {"QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2", "QFN pins=56 body=7.0x7.0 pitch=0.4 ep=3.2x3.2"},
      {"8-pin SOIC", "SOIC count=8"},
      {"7\u00D77\u00D70.9 mm QFN", "QFN body=7.0x7.0 height=0.9"},
      {"7\u00D77\u00D70.9 mm QFN 0.75 mm height", "QFN body=7.0x7.0 height=0.75"},
      {"0.75 mm height 7 x 7 x 0.9 QFN", "QFN body=7.0x7.0 height=0.75"},
      {"TSSOP-20 6.5x4.4 0.65", "TSSOP pins=20 body=6.5x4.4 pitch=0.65"},
      {"TSSOP-20 6.5x4.4 3.0", "TSSOP pins=20 body=6.5x4.4"},
      {"SOIC-8 1.2\u00B10.1", "SOIC pins=8"},
      {"SOIC-8 1.2+/-0.1 4x5", "SOIC pins=8 body=4.0x5.0"},
      {"SOIC-8 4x5 1.2 \u00B1 0.1", "SOIC pins=8 body=4.0x5.0 pitch=1.2"},
      {"TSSOP-16 0,65 mm pitch", "TSSOP pins=16 pitch=0.65"},
      {"QFN-16 exposed pad", "QFN pins=16 ep"},
      {"QFN-16 EP 4.1", "QFN pins=16 ep=4.1x4.1"},
      {"QFN-16 EP4.1", "QFN pins=16 ep=4.1x4.1"},
      {"DBV", "SOT-23"},
      {"0603", "chip pins=2 chip=0603"},
      {"SOIC-16 wide", "SOIC pins=16 wide"},
      {"SOIC-8 150mil", "SOIC pins=8 mil=150"},
      {"SOIC 8 208-mil", "SOIC mil=208"},
      {"DFN-10 2 x 2 mm, 0.4 mm pitch, terminals 0.2 x 0.3 mm, exposed pad 1.5 x 0.9 mm",
       "DFN pins=10 body=2.0x2.0 pitch=0.4 leadWidth=0.2 leadLength=0.3 ep=1.5x0.9"},
      {"SOIC-8 P1.27 lead span 6.0", "SOIC pins=8 pitch=1.27 span=6.0"},
      {"WLCSP 1.53x1.0 mm 0.5 mm pitch ball 0.25", "WLCSP body=1.53x1.0 pitch=0.5 ball=0.25"},
      {"Foo-12",
       "`Foo-12` doesn't name a package Korvane knows: SOIC, SSOP, TSSOP, MSOP, QFN, DFN, SON, "
       "LQFP, TQFP, SOT-23, SC-70, SOT-223, SOT-89, DPAK, SOD, SMA/SMB/SMC, MELF, BGA/DSBGA/WCSP "
       "or a chip size like 0603."},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(text_outcome(text), expected) << text;
}

struct Case {
  std::string_view text;
  std::vector<std::string> pins;
  std::optional<std::string> prefix;
  std::string expected;  // "name | candidates | notes joined by ' / '", or the sentence
};

std::string suggestion_outcome(const Case& c) {
  SuggestionInput in{c.pins, c.prefix};
  auto t = parse_package_text(c.text);
  if (!t) return t.error();
  auto set = suggest_generator(*t, in);
  if (!set) return set.error();
  std::string out = set->name + " |";
  for (const kv_json::Value& v : set->candidates) out += " " + kv_json::to_json_text(v);
  out += " |";
  for (std::size_t i = 0; i < set->notes.size(); ++i) out += (i ? " / " : " ") + set->notes[i];
  // Every candidate reads and builds with the footprint generators.
  for (const kv_json::Value& v : set->candidates) {
    auto g = kv_json::from_value<FootprintGenerator>(v);
    EXPECT_TRUE(g) << c.text << ": " << (g ? "" : g.error().message);
    if (!g) continue;
    auto fp = g->build();
    EXPECT_TRUE(fp) << c.text << ": " << (fp ? "" : fp.error());
  }
  auto built = suggest_footprint(c.text, in);
  EXPECT_TRUE(built) << c.text << ": " << built.error();
  return out;
}

TEST(PackageWords, Suggestions) {
  const auto eight = package_words_numbered(1, 8);
  // clang-format off
  const Case cases[] = {
      {"SOT-23", package_words_numbered(1, 3), {}, R"(SOT-23 | {"generator":"sot","params":{"package":"SOT-23"}} |)"},
      {"SOT-23", package_words_numbered(1, 5), {}, R"(SOT-23-5 | {"generator":"sot","params":{"package":"SOT-23-5"}} |)"},
      {"SOT-25", package_words_numbered(1, 3), {}, R"(SOT-23-5 | {"generator":"sot","params":{"package":"SOT-23-5"}} |)"},
      {"TSOT-23-6", {}, {}, R"(SOT-23-6 | {"generator":"sot","params":{"package":"SOT-23-6"}} | TSOT-23 uses SOT-23's land pattern; its body is thinner (1 mm).)"},
      {"SOT-223", package_words_numbered(1, 4), {}, R"(SOT-223 | {"generator":"sot223","params":{"tab":"4"}} |)"},
      {"SOT-223", {"1", "2", "3", "04"}, {}, R"(SOT-223 | {"generator":"sot223","params":{"tab":"2"}} |)"},
      {"SOT-89", {}, {}, R"(SOT-89 | {"generator":"sot89","params":{}} |)"},
      {"DO-214AC", {}, {}, R"(SMA | {"generator":"molded-body","params":{"package":"SMA"}} |)"},
      {"SOD-123F", {}, {}, R"(SOD-123 | {"generator":"sod","params":{"package":"SOD-123"}} |)"},
      {"0603", {}, "C", R"(0603 | {"generator":"chip","params":{"size":"0603","kind":"capacitor"}} |)"},
      {"0603", {}, "FB", R"(0603 | {"generator":"chip","params":{"size":"0603","kind":"ferrite-bead"}} |)"},
      {"SOIC-8", {}, {}, R"(SOIC-8 | {"generator":"small-outline","params":{"package":"SOIC-8"}} |)"},
      {"SO-8", {}, {}, R"(SO-8 | {"generator":"small-outline","params":{"package":"SOIC-8"}} |)"},
      {"SOIC-16W", {}, {}, R"(SOIC-16W | {"generator":"small-outline","params":{"package":"SOIC-16W"}} |)"},
      {"SOIC-16 wide", {}, {}, R"(SOIC-16W | {"generator":"small-outline","params":{"package":"SOIC-16W"}} |)"},
      {"SOIC-8 208 mil", {}, {}, R"(SOIC-8-208mil | {"generator":"small-outline","params":{"package":"SOIC-8-208mil"}} |)"},
      {"SOIC-8 3.9 x 4.9 mm", {}, {}, R"(SOIC-8 | {"generator":"small-outline","params":{"package":"SOIC-8"}} |)"},
      {"SOIC-8 6 x 4.9 mm", {}, {}, R"(SOIC-8 | {"generator":"small-outline","params":{"pins":8,"pitch":1.27,"leadSpan":[7.9,8.3],"footLength":[0.4,1.27],"leadWidth":[0.31,0.51],"bodyWidth":[5.9,6.1],"bodyLength":[4.8,5.0],"height":1.75}} | Lead span 8.1 mm, the body plus 2.1 mm. / Foot length 0.4–1.27 mm. / Lead width 0.31–0.51 mm, usual for 1.27 mm pitch. / 1.75 mm high. / Body ±0.1 mm and lead span ±0.2 mm, as written values carry no tolerance here.)"},
      {"SOIC-14 208 mil 5.3 x 10.2 mm", {}, {}, R"(SOIC-14 | {"generator":"small-outline","params":{"pins":14,"pitch":1.27,"leadSpan":[7.2,7.6],"footLength":[0.4,1.27],"leadWidth":[0.31,0.51],"bodyWidth":[5.2,5.4],"bodyLength":[10.1,10.3],"height":1.75}} | Lead span 7.4 mm, the body plus 2.1 mm. / Foot length 0.4–1.27 mm. / Lead width 0.31–0.51 mm, usual for 1.27 mm pitch. / 1.75 mm high. / Body ±0.1 mm and lead span ±0.2 mm, as written values carry no tolerance here.)"},
      {"QFN-24 4x4 mm 0.5 mm pitch EP 2.6 x 2.6", plus(package_words_numbered(1, 24), {"25"}), {}, R"(QFN-24 | {"generator":"no-lead","params":{"pinsX":6,"pinsY":6,"pitch":0.5,"bodyX":[3.9,4.1],"bodyY":[3.9,4.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9,"exposedPad":[2.6,2.6]}} {"generator":"no-lead","params":{"pinsX":6,"pinsY":6,"pitch":0.5,"bodyX":[3.9,4.1],"bodyY":[3.9,4.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9,"exposedPad":[2.6,2.6]}} | Terminals 0.18–0.3 mm wide and 0.3–0.5 mm long, typical for 0.5 mm pitch (JEDEC MO-220). / 0.9 mm high, typical for QFN. / Body ±0.1 mm.)"},
      {"WLCSP-4 0.4 mm pitch 0.8 x 0.8 mm land 0.2", {"A1", "A2", "B1", "B2"}, {}, R"(WLCSP-4 | {"generator":"bga","params":{"rows":2,"columns":2,"pitch":0.4,"ball":0.25,"body":[0.8,0.8,0.5],"missing":[],"land":0.2}} | 0.25 mm balls, typical for 0.4 mm pitch: check the package drawing. / 0.2 mm lands: JLCPCB makes lands under 0.25 mm only on an ENIG finish. / 0.5 mm high, typical for WLCSP.)"},
      {"MSOP-10", {}, {}, R"(MSOP-10 | {"generator":"small-outline","params":{"package":"MSOP-10"}} |)"},
      {"MSOP-8", {}, {}, R"(MSOP-8 | {"generator":"small-outline","params":{"package":"MSOP-8"}} |)"},
      {"TSSOP-20", {}, {}, R"(TSSOP-20 | {"generator":"small-outline","params":{"package":"TSSOP-20"}} |)"},
      {"HTSSOP-20 EP 2.4 x 3.3 mm", plus(package_words_numbered(1, 20), {"21"}), {}, R"(HTSSOP-20 | {"generator":"small-outline","params":{"package":"TSSOP-20","exposedPad":{"size":[2.4,3.3]}}} {"generator":"small-outline","params":{"package":"TSSOP-20","exposedPad":{"size":[3.3,2.4]}}} |)"},
      {"SSOP-18 5.3 x 6.5 mm", {}, {}, R"(SSOP-18 | {"generator":"small-outline","params":{"pins":18,"pitch":0.65,"leadSpan":[7.2,7.6],"footLength":[0.45,0.75],"leadWidth":[0.22,0.38],"bodyWidth":[5.2,5.4],"bodyLength":[6.4,6.6],"height":2.0}} | Lead span 7.4 mm, the body plus 2.1 mm. / Foot length 0.45–0.75 mm. / Lead width 0.22–0.38 mm, usual for 0.65 mm pitch. / 2 mm high. / Body ±0.1 mm and lead span ±0.2 mm, as written values carry no tolerance here.)"},
      {"LQFP-48", {}, {}, R"(LQFP-48 | {"generator":"qfp","params":{"package":"LQFP-48"}} |)"},
      {"LQFP-48 7 x 7 mm 0.5 mm pitch", {}, {}, R"(LQFP-48 | {"generator":"qfp","params":{"package":"LQFP-48"}} |)"},
      {"QFP-44 10 x 10 mm 0.8 mm pitch", {}, {}, R"(QFP-44 | {"generator":"qfp","params":{"pinsPerSide":11,"pitch":0.8,"body":[9.9,10.1],"leadSpan":[11.9,12.1],"leadWidth":[0.3,0.45],"height":1.6}} | Lead span 12 mm (the body plus 2 mm), lead width by pitch and 1.6 mm height, as JEDEC MS-026 has them. / Lead width 0.3–0.45 mm.)"},
      {"QFN-16 3 x 3 mm 0.5 mm pitch", {}, {}, R"(QFN-16 | {"generator":"no-lead","params":{"pinsX":4,"pinsY":4,"pitch":0.5,"bodyX":[2.9,3.1],"bodyY":[2.9,3.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9}} | Terminals 0.18–0.3 mm wide and 0.3–0.5 mm long, typical for 0.5 mm pitch (JEDEC MO-220). / 0.9 mm high, typical for QFN. / Body ±0.1 mm. / No exposed pad given; most QFNs have one: add its size if this one does.)"},
      {"QFN-16 3 x 3 mm 0.5 mm pitch EP 1.7 x 1.7 mm", plus(package_words_numbered(1, 16), {"EP"}), {}, R"(QFN-16 | {"generator":"no-lead","params":{"pinsX":4,"pinsY":4,"pitch":0.5,"bodyX":[2.9,3.1],"bodyY":[2.9,3.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9,"exposedPad":[1.7,1.7],"exposedPadNumber":"EP"}} {"generator":"no-lead","params":{"pinsX":4,"pinsY":4,"pitch":0.5,"bodyX":[2.9,3.1],"bodyY":[2.9,3.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9,"exposedPad":[1.7,1.7],"exposedPadNumber":"EP"}} | Terminals 0.18–0.3 mm wide and 0.3–0.5 mm long, typical for 0.5 mm pitch (JEDEC MO-220). / 0.9 mm high, typical for QFN. / Body ±0.1 mm.)"},
      {"DFN-8 2 x 3 mm 0.5 mm pitch", {}, {}, R"(DFN-8 | {"generator":"no-lead","params":{"pinsX":0,"pinsY":4,"pitch":0.5,"bodyX":[2.9,3.1],"bodyY":[1.9,2.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9}} | Terminals 0.18–0.3 mm wide and 0.3–0.5 mm long, typical for 0.5 mm pitch (JEDEC MO-220). / 0.9 mm high, typical for DFN. / Body ±0.1 mm. / Pins along the 2 mm side.)"},
      {"BGA 0.5 mm pitch 1.53 x 1.0 mm", {"A1", "A2", "A3", "B1", "B2", "B3"}, {}, R"(BGA-6 | {"generator":"bga","params":{"rows":2,"columns":3,"pitch":0.5,"ball":0.3,"body":[1.53,1.0,1.5],"missing":[]}} | 0.3 mm balls, typical for 0.5 mm pitch: check the package drawing. / IPC-7351B lands for collapsing balls; the maker's land pattern, when it gives one, is better (`land 0.25 mm`). / 0.24 mm lands: JLCPCB makes lands under 0.25 mm only on an ENIG finish. / 1.5 mm high, typical for BGA.)"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(suggestion_outcome(c), c.expected) << c.text;
}

TEST(PackageWords, Refusals) {
  // clang-format off
  const Case cases[] = {
      {"SOT-23", package_words_numbered(1, 4), {}, "SOT-23 comes with 3, 5 or 6 pins, not 4."},
      {"SOT-23", {}, {}, "How many pins? SOT-23 comes with 3, 5 or 6."},
      {"SC-70", package_words_numbered(1, 3), {}, "SC-70 comes with 5 or 6 pins here, not 3."},
      {"0603", {}, "c", "A 0603 chip holds a resistor, capacitor, inductor, ferrite, diode, LED or fuse: give the part's reference prefix (R, C, L, FB, D, LED or F)."},
      {"0603", {}, "U", "A 0603 chip holds a resistor, capacitor, inductor, ferrite, diode, LED or fuse: give the part's reference prefix (R, C, L, FB, D, LED or F)."},
      {"SOIC-10 wide", {}, {}, "A SOIC-10 at 1.27 mm isn't a JEDEC outline Korvane has: give its body size (`3.9 x 4.9 mm`) and lead span (`6.0 mm span`)."},
      {"MSOP-12", {}, {}, "A MSOP-12 at 0.65 mm isn't a JEDEC outline Korvane has: give its body size (`3.9 x 4.9 mm`) and lead span (`6.0 mm span`)."},
      {"QSOP-16", {}, {}, "A QSOP-16 at 0.635 mm isn't a JEDEC outline Korvane has: give its body size (`3.9 x 4.9 mm`) and lead span (`6.0 mm span`)."},
      {"HTSSOP-20", {}, {}, "The HTSSOP has an exposed pad: give its size from the land pattern or package drawing (`EP 2.4 x 3.3 mm`)."},
      {"SOIC", {}, {}, "How many pins does the SOIC have? Write it like `SOIC-8`."},
      {"SOIC-7", {}, {}, "A SOIC has an even number of pins from 4 to 100, not 7."},
      {"ESSOP-10 EP 2x2", {}, {}, "Give the ESSOP's pin pitch (`1.0 mm pitch`)."},
      {"SOIC-8 0.3 mm pitch", {}, {}, "0.3 mm is finer than the 0.35 mm pitch the generators take."},
      {"LQFP-50", {}, {}, "A LQFP has pins on four sides: 50 isn't a multiple of 4."},
      {"TQFP-4", {}, {}, "A TQFP has pins on four sides: 4 isn't a multiple of 4."},
      {"LQFP-48 10 x 10 mm", {}, {}, "Give the LQFP's pitch (`0.5 mm pitch`)."},
      {"QFP-44 10 x 12 mm", {}, {}, "A 10 x 12 mm QFP isn't square: give its footprint parameters (`qfp` generator) instead."},
      {"QFN-20 3 x 4 mm 0.5 mm pitch", {}, {}, "A QFN-20 3 x 4 mm needs its pins per side: give its footprint parameters (`no-lead` generator) instead."},
      {"DFN-7 2 x 2 mm 0.5 mm pitch", {}, {}, "A DFN has pins on two sides: 7 isn't even."},
      {"DFN-8", {}, {}, "Give the DFN's pitch (`0.5 mm pitch`)."},
      {"QFN-16 3x3 0.5 mm pitch exposed pad", {}, {}, "The QFN has an exposed pad: give its size from the land pattern or package drawing (`EP 3.2 x 3.2 mm`)."},
      {"QFN 0.3 mm pitch 3 x 3", package_words_numbered(1, 16), {}, "0.3 mm is finer than the 0.35 mm pitch the generators take."},
      {"BGA 0.5 mm pitch 1.53 x 1.0 mm", {"A1", "GND"}, {}, "Name the BGA's pins by their balls (A1, A2, B1…) in the pin table: the ball matrix comes from them."},
      {"BGA-8 0.5 mm pitch 1.53 x 1.0 mm", {"A1", "A2", "A3", "B1", "B2", "B3"}, {}, "The BGA has 8 balls, but the pin table names 6."},
      {"BGA 0.5 mm pitch 1.0 x 0.8 mm", {"A1", "A2", "A3", "B1", "B2", "B3"}, {}, "3 × 2 balls at 0.5 mm pitch don't fit a 1 x 0.8 mm body."},
  };
  // clang-format on
  for (const Case& c : cases) {
    SuggestionInput in{c.pins, c.prefix};
    auto t = parse_package_text(c.text);
    ASSERT_TRUE(t) << c.text;
    auto set = suggest_generator(*t, in);
    EXPECT_EQ(set ? "ok" : set.error(), c.expected) << c.text;
  }
}

TEST(PackageWords, ExposedPadNumber) {
  struct Row {
    std::vector<std::string> pins;
    std::optional<std::string> number;
    std::vector<std::string> notes;
  };
  const auto eight = package_words_numbered(1, 8);
  const Row rows[] = {
      {plus(eight, {"9"}), {}, {}},
      {plus(eight, {"EP"}), "EP", {}},
      {eight, {}, {"The pin table has no pin for the exposed pad, numbered 9 here."}},
      {plus(eight, {"0", "9", "EP"}),
       {},
       {"The pin table has several pins outside 1\u20138 (0, 9, EP); the exposed pad is numbered "
        "9."}},
      {{}, {}, {}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> notes;
    EXPECT_EQ(exposed_pad_number(row.pins, 8, notes), row.number);
    EXPECT_EQ(notes, row.notes);
  }
}

TEST(PackageWords, SuggestedFootprint) {
  auto s = suggest_footprint("QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2",
                             {plus(package_words_numbered(1, 56), {"57"}), {}});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->name, "QFN-56");
  EXPECT_EQ(s->generator.generator(), GeneratorName::no_lead);
  ASSERT_EQ(s->pad_numbers.size(), 57u);
  EXPECT_EQ(s->pad_numbers[1], "2");  // natural order: 1, 2, ..., 10
  EXPECT_EQ(s->pad_numbers.back(), "57");
  // A refused first candidate is passed over for the next that builds.
  SuggestionInput htssop{plus(package_words_numbered(1, 20), {"21"}), {}};
  auto set = suggest_generator(*parse_package_text("HTSSOP-20 EP 4 x 3 mm"), htssop);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->candidates.size(), 2u);
  EXPECT_FALSE(kv_json::from_value<FootprintGenerator>(set->candidates[0])->build());
  auto second = suggest_footprint("HTSSOP-20 EP 4 x 3 mm", htssop);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(kv_json::to_json_value(second->generator),
            kv_json::to_json_value(*kv_json::from_value<FootprintGenerator>(set->candidates[1])));
  auto bad = suggest_footprint("Foo-12", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("`Foo-12` doesn't name"));
}

TEST(PackageWords, RangesAndBodies) {
  EXPECT_EQ(kv_json::to_json_text(tolerance_range(0.05, 0.05)), "[0.0,0.1]");
  EXPECT_EQ(kv_json::to_json_text(tolerance_range(1.0005, 0.0)), "[1.001,1.001]");
  EXPECT_EQ(kv_json::to_json_text(tolerance_range(-0.0004, 0.0)), "[0.0,0.0]");
  Body body;
  body.size = {1.8, 1.0, 1.0};
  EXPECT_TRUE(body_matches_text(1.6, std::nullopt, body));
  body.size[0] = 2.0;
  EXPECT_FALSE(body_matches_text(1.6, std::nullopt, body));
  EXPECT_TRUE(body_matches_text(std::nullopt, std::nullopt, body));
  EXPECT_FALSE(body_matches_text(std::nullopt, 0.95, body));  // no leads
  body.leads = Leads{.pitch = 0.955};
  EXPECT_TRUE(body_matches_text(std::nullopt, 0.95, body));
  body.leads->pitch = 0.97;
  EXPECT_FALSE(body_matches_text(std::nullopt, 0.95, body));
  EXPECT_EQ(kv_json::to_json_text(generator_json("sot", kv_json::Value(kv_json::Object{}))),
            R"({"generator":"sot","params":{}})");
}

}  // namespace
}  // namespace kv_library
