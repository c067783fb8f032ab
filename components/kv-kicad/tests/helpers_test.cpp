#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/sexpr/read.hpp"

namespace kv_kicad {
namespace {

using kv_library::ElectricalType;
using HelpersTexts = std::vector<std::string>;

TEST(KicadHelpers, SearchWords) {
  const std::vector<std::pair<std::string, HelpersTexts>> cases = {
      {"LM358, dual op-amp (3.3V+).", {"lm358", "dual", "op", "amp", "3.3v+"}},
      {"...abc...", {"abc"}},
      {"C++", {"c++"}},
      {"1.27mm", {"1.27mm"}},
      {"--", {}},
      {"\xC3\x84" "BC-D\xC3\xA9" "f", {"\xC3\xA4" "bc", "d\xC3\xA9" "f"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(search_words(text), words) << text;
}

TEST(KicadHelpers, ExportPinTypes) {
  using T = ElectricalType;
  const std::set<std::string, std::less<>> flagged = {"VBUS"};
  struct Case {
    std::string name;
    std::vector<ExportPin> pins;
    std::vector<T> types;
  };
  const std::vector<Case> cases = {
      {"two power outputs of one key", {{T::power_out, "V", "k"}, {T::power_out, "V", "k"}},
       {T::power_out, T::passive}},
      {"two inputs", {{T::input, "N", "k"}, {T::input, "N", "k"}}, {T::input, T::input}},
      {"unspecified after a recorded pin", {{T::input, "N", "k"}, {T::unspecified, "N", "k"}},
       {T::input, T::passive}},
      {"unspecified first", {{T::unspecified, "N", "k"}}, {T::unspecified}},
      {"output on a flagged net", {{T::output, "VBUS", ""}}, {T::passive}},
      {"input on a flagged net", {{T::input, "VBUS", ""}}, {T::input}},
      {"power in on a flagged net", {{T::power_in, "VBUS", "k"}}, {T::power_in}},
      {"empty keys never compared", {{T::power_out, "V", ""}, {T::power_out, "V", ""}},
       {T::power_out, T::power_out}},
      {"different nets", {{T::power_out, "A", "k"}, {T::power_out, "B", "k"}},
       {T::power_out, T::power_out}},
      {"no net", {{T::power_out, std::nullopt, "k"}, {T::power_out, std::nullopt, "k"}},
       {T::power_out, T::power_out}},
      // A pin made passive is what is recorded, so it changes nothing later.
      {"passive recorded", {{T::output, "N", "k"}, {T::output, "N", "k"}, {T::input, "N", "k"}},
       {T::output, T::passive, T::input}},
  };
  for (const auto& c : cases) EXPECT_EQ(export_pin_types(c.pins, flagged), c.types) << c.name;

  EXPECT_EQ(kicad_pin_conflict(KicadPinType::Input, KicadPinType::Unspecified), PinConflict::Warning);
  EXPECT_EQ(kicad_pin_conflict(KicadPinType::Unspecified, KicadPinType::Input), PinConflict::Warning);
  EXPECT_EQ(kicad_pin_conflict(KicadPinType::PowerOut, KicadPinType::Output), PinConflict::Error);
  EXPECT_EQ(kicad_pin_conflict(KicadPinType::Free, KicadPinType::Unspecified), PinConflict::Ok);
  // KiCad's matrix is symmetric; a mistyped cell would break that.
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 12; ++c) {
      EXPECT_EQ(kicad_pin_conflict(static_cast<KicadPinType>(r), static_cast<KicadPinType>(c)),
                kicad_pin_conflict(static_cast<KicadPinType>(c), static_cast<KicadPinType>(r)))
          << r << "," << c;
    }
  }
}

TEST(KicadHelpers, SheetWires) {
  const std::vector<SheetWire> wires = {
      {"A", {{0, 0}, {10, 0}, {10, 5}, {12, 7}, {12, 7}}, 1},
      {"B", {{0, 0}, {10, 0}}, 1},
      {"B", {{3, 3}}, 1},
  };
  auto segments = axis_wire_segments(wires, "A");
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_TRUE(segments[0].horizontal);
  EXPECT_EQ(segments[0].length, 10.0);
  EXPECT_FALSE(segments[1].horizontal);
  EXPECT_EQ(segments[1].length, 5.0);

  EXPECT_TRUE(touches_other_net_wire(wires, {10.0000005, 0}, 1, "A"));
  EXPECT_FALSE(touches_other_net_wire(wires, {10.000002, 0}, 1, "A"));
  const std::vector<SheetWire> only_b(wires.begin() + 1, wires.end());
  EXPECT_FALSE(touches_other_net_wire(only_b, {5, 0}, 1, "B"));
  EXPECT_FALSE(touches_other_net_wire(wires, {5, 0}, 2, "A"));
  EXPECT_TRUE(touches_other_net_wire(wires, {5, 0}, 1, "A"));
}

TEST(KicadHelpers, KicadVersionNames) {
  struct Row {
    std::optional<std::int64_t> schematic, board;
    HelpersTexts names;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, {}},
      {20231120, 20241229, {"KiCad 8.0", "KiCad 9.0"}},
      {20241229, 20241229, {"KiCad 9.0"}},  // 9.0 for both kinds: one name
      {20211123, std::nullopt, {"KiCad 6.0"}},
      {std::nullopt, 20211014, {"KiCad 6.0"}},
      {std::nullopt, 20211015, {"KiCad 7.0"}},  // one past a bound is the next release
      {20230121, 20221018, {"KiCad 7.0"}},
      {20260306, 20260206, {"KiCad 10.0"}},
      {20260307, 20260207, {}},  // newer than every known release
      {20250115, 20240108, {"KiCad 10.0", "KiCad 8.0"}},  // sorted as text
      {1, -5, {"KiCad 6.0"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kicad_version_names(row.schematic, row.board), row.names)
        << row.schematic.value_or(0) << " " << row.board.value_or(0);
  }
}

TEST(KicadHelpers, CleanBoardText) {
  EXPECT_EQ(clean_board_text("a\tb\nc\x7f" "d\xC2\x85" "e", 200), "a b\nc d e");
  const std::string long_text(300, 'x');
  EXPECT_EQ(clean_board_text(long_text, 200), std::string(200, 'x'));
  // Characters, not bytes.
  EXPECT_EQ(clean_board_text("\xC3\xA4\xC3\xA4\xC3\xA4", 2), "\xC3\xA4\xC3\xA4");
}

TEST(KicadHelpers, SmallPieces) {
  auto json = kv_json::parse_json_value(R"([" a ", 3, "", "  ", "b", {"c": 1}])");
  ASSERT_TRUE(json);
  EXPECT_EQ(bus_alias_members(json->array()), (HelpersTexts{"a", "b"}));
  auto members = parse_sexpr("(members \" x \" y 3 (z) \"\")");
  ASSERT_TRUE(members);
  EXPECT_EQ(bus_alias_members(members->args()), (HelpersTexts{"x", "y", "3"}));

  const std::uint8_t bytes[] = {0, 10, 255};
  EXPECT_EQ(kv_json::to_compact(hex_byte_texts(bytes)), R"(["0x00","0x0A","0xFF"])");
  EXPECT_EQ(kv_json::to_compact(via_size_entry(0.6, 0.3)), R"({"diameter":0.6,"drill":0.3})");

  const std::array<KicadPoint, 4> c = {{{0.1, 0.3}, {1, 2}, {2, -1}, {3.7, 0.9}}};
  EXPECT_EQ(cubic_bezier_point(c, 12, 0), c[0]);
  EXPECT_EQ(cubic_bezier_point(c, 12, 12), c[3]);
  const auto mid = cubic_bezier_point(c, 16, 8);
  EXPECT_NEAR(mid.x, 0.125 * 0.1 + 0.375 * 1 + 0.375 * 2 + 0.125 * 3.7, 1e-12);

  EXPECT_EQ(split_trimmed(" 1, 2,,3 ,", ','), (HelpersTexts{"1", "2", "3"}));
  EXPECT_EQ(split_trimmed("", ','), HelpersTexts{});
  EXPECT_EQ(reference_letters("sw_push12ab"), "SWPU");
  EXPECT_EQ(reference_letters("r\xC3\xA4" "1"), "R");
  EXPECT_EQ(reference_letters("123"), "");

  kv_library::Footprint a, b;
  a.pads.resize(2);
  a.pads[0].number = "2";
  a.pads[1].number = "1";
  b.pads.resize(2);
  b.pads[0].number = "10";
  b.pads[1].number = "1";
  const std::vector<kv_library::Footprint> fps = {a, b};
  const auto numbers = pad_number_union(fps);
  EXPECT_EQ(HelpersTexts(numbers.begin(), numbers.end()), (HelpersTexts{"1", "10", "2"}));
}

TEST(KicadHelpers, Subfolders) {
  const auto root = std::filesystem::temp_directory_path() / ("kv-kicad-sub-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  std::ofstream(root / "file") << "x";
  std::filesystem::create_directory_symlink(root / "a", root / "link");
  auto found = subfolders(root);
  std::vector<std::string> names;
  for (const auto& p : found) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (HelpersTexts{"a", "b", "link"}));
  EXPECT_TRUE(subfolders(root / "missing").empty());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kv_kicad
