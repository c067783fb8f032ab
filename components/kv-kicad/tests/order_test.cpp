#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-kicad/order.hpp"

namespace kv_kicad {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The items sorted stably by `compare`, as their texts.
template <class T, class Compare, class Show>
std::vector<std::string> sorted(std::vector<T> items, Compare compare, Show show) {
  stable_sort_by(items, compare);
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(show(item));
  return out;
}

using OrderTexts = std::vector<std::string>;

TEST(KicadOrder, KeyComparisons) {
  auto texts = [](OrderTexts t) { return sorted(t, byte_order, [](auto& s) { return s; }); };
  EXPECT_EQ(texts({"R2", "R10", "", "r1", "R1", "U1A", "U1"}),
            (OrderTexts{"", "R1", "R10", "R2", "U1", "U1A", "r1"}));
  EXPECT_TRUE((byte_order("\xC3\xA4", "\xC3\xA5")) < 0);  // bytes unsigned
  EXPECT_TRUE((byte_order("z", "\xC3\xA4")) < 0);

  const std::vector<double> values = {1.0, -NaN, INF, 0.0, -0.0, NaN, -INF, -2.5};
  auto floats = sorted(values, float_order, [](double v) {
    return std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : std::to_string(v);
  });
  EXPECT_EQ(floats, (OrderTexts{"-nan", std::to_string(-INF), "-2.500000", "-0.000000", "0.000000",
                           "1.000000", std::to_string(INF), "nan"}));

  EXPECT_EQ(lenient_order(1.0, 1.0), std::weak_ordering::equivalent);
  EXPECT_EQ(lenient_order(-0.0, 0.0), std::weak_ordering::equivalent);
  EXPECT_EQ(lenient_order(1.0, 2.0), std::weak_ordering::less);
}

TEST(KicadOrder, MicrometreKeys) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {1.27, 1270},       {1.0004, 1000},     {1.0001, 1000},  {0.0005, 1},
      {-0.0005, -1},      {-0.0004, 0},       {2.5e-3, 3},     {NaN, 0},
      {INF, std::numeric_limits<std::int64_t>::max()},
      {-INF, std::numeric_limits<std::int64_t>::min()},
      {9.3e15, std::numeric_limits<std::int64_t>::max()},
      {-9.3e15, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [mm, key] : cases) EXPECT_EQ(micrometre_key(mm), key) << mm;
}

TEST(KicadOrder, Versions) {
  using V = std::optional<KicadVersion>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"8.0", KicadVersion{8, 0}},          {"10.0", KicadVersion{10, 0}},
      {"8.0.1", KicadVersion{8, 0}},        {"KiCad 9.0.3", KicadVersion{9, 0}},
      {"7", KicadVersion{7, 0}},            {"7.99rc", KicadVersion{7, 99}},
      {"7.x", KicadVersion{7, 0}},          {"7.99999999999", KicadVersion{7, 0}},
      {"nightly", std::nullopt},            {"", std::nullopt},
      {"9a.1", std::nullopt},               {"4294967296.0", std::nullopt},
      {"4294967295.1", KicadVersion{4294967295u, 1}},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(parse_kicad_version(text), version) << text;

  // Folders 8.0, 10.0, nightly, 9.0 and 8.0.1 are tried newest first, the
  // unversioned last, 8.0 and 8.0.1 in listing order.
  std::vector<std::filesystem::path> folders = {"C:/KiCad/8.0", "C:/KiCad/10.0", "C:/KiCad/nightly",
                                                "C:/KiCad/9.0", "C:/KiCad/8.0.1", "C:/KiCad/"};
  EXPECT_EQ(sorted(folders, compare_install_folders, [](auto& p) { return p.string(); }),
            (OrderTexts{"C:/KiCad/10.0", "C:/KiCad/9.0", "C:/KiCad/8.0", "C:/KiCad/8.0.1",
                   "C:/KiCad/nightly", "C:/KiCad/"}));
  EXPECT_EQ(sorted(OrderTexts{"KiCad 8.0", "KiCad", "KiCad 9.0"}, compare_uninstall_entries,
                   [](auto& s) { return s; }),
            (OrderTexts{"KiCad 9.0", "KiCad 8.0", "KiCad"}));
  EXPECT_TRUE((compare_install_candidates({8, 0}, {9, 0})) > 0);
  EXPECT_TRUE((compare_install_candidates({10, 0}, {9, 9})) < 0);
}

TEST(KicadOrder, ReadersAndIndex) {
  struct Hit {
    double score;
    std::string id;
  };
  auto hits = sorted(std::vector<Hit>{{1.0, "kicad:Device:R"}, {1.0, "Device:R_0603"}, {-0.0, "m"},
                                      {0.0, "z"}, {NaN, "n"}, {2.0, "b"}},
                     [](const Hit& a, const Hit& b) {
                       return compare_kicad_search_hits(a.score, a.id, b.score, b.id);
                     },
                     [](const Hit& h) { return h.id; });
  EXPECT_EQ(hits, (OrderTexts{"n", "b", "Device:R_0603", "kicad:Device:R", "z", "m"}));

  struct Fp {
    std::string library, name;
  };
  auto fps = sorted(std::vector<Fp>{{"lib", "X"}, {"Lib", "SOT-23-10"}, {"Lib", "X"}, {"Lib", "SOT-23-5"}},
                    [](const Fp& a, const Fp& b) {
                      return compare_footprint_ids({a.library, a.name}, {b.library, b.name});
                    },
                    [](const Fp& f) { return f.library + ":" + f.name; });
  EXPECT_EQ(fps, (OrderTexts{"Lib:SOT-23-5", "Lib:SOT-23-10", "Lib:X", "lib:X"}));
  EXPECT_TRUE(library_id_less({"Lib", "X"}, {"lib", "X"}));

  std::vector<KicadUnit> units(4);
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{2, 1}, {0, 1}, {1, 2}, {1, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    units[i].unit = pairs[i].first;
    units[i].body_style = pairs[i].second;
  }
  EXPECT_EQ(sorted(units, compare_symbol_units,
                   [](auto& u) { return std::to_string(u.unit) + "_" + std::to_string(u.body_style); }),
            (OrderTexts{"0_1", "1_1", "1_2", "2_1"}));

  auto ys = sorted(std::vector<double>{2.54, 5.08, 2.54, -5.08}, compare_pins_top_to_bottom,
                   [](double y) { return std::to_string(y); });
  EXPECT_EQ(ys.front(), std::to_string(5.08));
  EXPECT_TRUE((compare_pins_left_to_right(-2.54, 2.54)) < 0);

  EXPECT_EQ(sorted(std::vector<NetRename>{{"b", "x"}, {"a", "z"}, {"a", "y"}}, compare_net_renames,
                   [](auto& r) { return r.first + r.second; }),
            (OrderTexts{"ay", "az", "bx"}));

  std::vector<KicadNote> notes = {{"a", NOTE_INFO}, {"b", NOTE_WARNING}, {"c", NOTE_INFO}, {"d", NOTE_WARNING}};
  EXPECT_EQ(sorted(notes, compare_kicad_notes, [](auto& n) { return n.text; }),
            (OrderTexts{"b", "d", "a", "c"}));
}

TEST(KicadOrder, Writers) {
  EXPECT_EQ(sorted(OrderTexts{"R10", "R2", "", "C1", "J1"}, compare_board_parts_by_name,
                   [](auto& s) { return s; }),
            (OrderTexts{"", "C1", "J1", "R10", "R2"}));

  auto vias = sorted_via_dimensions({{0.8, 0.4}, {0.6, 0.3}, {0.6, 0.3}, {0.6, 0.35}, {-0.0, 0.3},
                                     {0.0, 0.3}, {NaN, 0.1}, {NaN, 0.1}});
  std::vector<std::string> shown;
  for (const auto& v : vias) {
    shown.push_back((std::isnan(v.diameter) ? "nan" : std::to_string(v.diameter)) + "/" +
                    std::to_string(v.drill));
  }
  EXPECT_EQ(shown, (OrderTexts{"-0.000000/0.300000", "0.600000/0.300000", "0.600000/0.350000",
                          "0.800000/0.400000", "nan/0.100000", "nan/0.100000"}));
  EXPECT_EQ(sorted_track_widths({0.25, 0.2, 0.25}), (std::vector<double>{0.2, 0.25}));

  struct Piece {
    bool horizontal;
    double length;
    std::string name;
  };
  auto pieces = sorted(std::vector<Piece>{{false, 5, "v5"}, {true, 2, "h2"}, {true, 7, "h7"}, {true, 2, "h2b"}},
                       [](const Piece& a, const Piece& b) {
                         return compare_label_segments({a.horizontal, a.length}, {b.horizontal, b.length});
                       },
                       [](const Piece& p) { return p.name; });
  EXPECT_EQ(pieces, (OrderTexts{"h7", "h2", "h2b", "v5"}));

  auto positions = label_positions({{1.0004, 2, "A"}, {1.0001, 2, "A"}, {1.0001, 2, "B"}, {-1, 0, "A"}});
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_EQ(*positions.begin(), (LabelPosition{-1000, 0, "A"}));
  EXPECT_TRUE(positions.contains(LabelPosition{1000, 2000, "A"}));

  // A later entry of a key replaces an earlier one; a set keeps one of each.
  auto pins = map_from_list<std::string, std::string>({{"3", "a"}, {"10", "b"}, {"3", "c"}, {"2", "d"}});
  OrderTexts walk;
  for (const auto& [number, name] : pins) walk.push_back(number + name);
  EXPECT_EQ(walk, (OrderTexts{"10b", "2d", "3c"}));
}

TEST(KicadOrder, ImportSide) {
  auto centres = pad_centres_by_number({{"1", {0, 0}}, {"1", {2, 0}}, {"2", {5, 0}}, {"", {9, 9}}});
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_EQ(centres.at("1"), (KicadPoint{1, 0}));
  EXPECT_EQ(centres.at("2"), (KicadPoint{5, 0}));

  std::vector<PadCentre> unnumbered;
  for (int i = 11; i >= 0; --i) unnumbered.push_back({"", {static_cast<double>(i), 0}});
  auto named = pad_centres_by_number(unnumbered);
  OrderTexts walk;
  for (const auto& [name, p] : named) walk.push_back(name);
  EXPECT_EQ(walk[2], "#10");
  EXPECT_EQ(named.at("#0"), (KicadPoint{0, 0}));
  EXPECT_EQ(named.at("#11"), (KicadPoint{11, 0}));
  auto zeros = pad_centres_by_number({{"", {0.0, 1}}, {"", {-0.0, 1}}, {"", {0, 0}}});
  EXPECT_TRUE(std::signbit(zeros.at("#0").x));
  EXPECT_EQ(zeros.at("#1"), (KicadPoint{0, 0}));

  auto keys = set_from_list(std::vector<StackedPinKey>{stacked_pin_key(1, 1.27, 0, "VCC"),
                                                       stacked_pin_key(1, 1.2701, 0, "VCC"),
                                                       stacked_pin_key(1, 1.27, 0, std::nullopt)});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(keys.begin()->name);  // absent before present
  EXPECT_EQ(keys.begin()->x, 1270);

  KicadSymbol a1, a2;
  a1.name = a2.name = "X";
  a2.in_bom = true;
  EXPECT_EQ(kicad_symbols_by_name({&a1, &a2}).at("X"), &a2);

  auto refs = set_from_list(std::vector<PinRefKey>{{"U1", true, "#2"}, {"U1", true, "#10"},
                                                   {"U1", false, "VCC"}, {"U1", true, "#2"}});
  OrderTexts pins;
  for (const auto& r : refs) pins.push_back(r.part + r.pin);
  EXPECT_EQ(pins, (OrderTexts{"U1VCC", "U1#10", "U1#2"}));

  EXPECT_EQ(set_from_list(std::vector<PinTriple>{{"1", "GND", "PowerIn"}, {"2", "A", "Input"}}),
            set_from_list(std::vector<PinTriple>{{"2", "A", "Input"}, {"1", "GND", "PowerIn"},
                                                 {"2", "A", "Input"}}));
  EXPECT_EQ(sorted(OrderTexts{"models/b.step", "models/a.wrl"}, compare_by_leading_text,
                   [](auto& s) { return s; }),
            (OrderTexts{"models/a.wrl", "models/b.step"}));
}

TEST(KicadOrder, BoardPartsIndexAndPaste) {
  struct Outline {
    double area;
    std::string name;
  };
  auto outlines = sorted(std::vector<Outline>{{100, "small"}, {2500, "board"}, {NaN, "nan"}, {2500, "twin"}},
                         [](const Outline& a, const Outline& b) { return compare_outlines_by_area(a.area, b.area); },
                         [](const Outline& o) { return o.name; });
  EXPECT_EQ(outlines, (OrderTexts{"nan", "board", "twin", "small"}));

  // The colour table order breaks ties in length.
  EXPECT_EQ(sorted(OrderTexts{"red", "green", "white", "warm-white", "uv"}, compare_colour_words,
                   [](auto& s) { return s; }),
            (OrderTexts{"warm-white", "green", "white", "red", "uv"}));
  EXPECT_TRUE((compare_search_terms("ab", "abc")) < 0);
  std::vector<std::int64_t> heights = {5, -1, 3, 3};
  sort_cut_heights(heights);
  EXPECT_EQ(heights, (std::vector<std::int64_t>{-1, 3, 3, 5}));
}

}  // namespace
}  // namespace kv_kicad
