#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boardsetup/setup.hpp"
#include "design/record_rules.hpp"
#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/library.hpp"
#include "kv-library/user_parts.hpp"

#include <unistd.h>

namespace korvane {
namespace {

TEST(RecordRules, StripNullMembers) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {R"({"a":null,"b":{"c":null,"d":1},"e":[null,{"f":null}],"g":"x"})",
       R"({"b":{"d":1},"e":[null,{}],"g":"x"})"},
      {R"([null,1])", R"([null,1])"},
      {R"(null)", R"(null)"},
      {R"({"z":2,"a":null,"m":3})", R"({"z":2,"m":3})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv_json::to_compact(strip_null_members(*kv_json::parse_json_value(c.in))), c.out)
        << c.in;
}

TEST(RecordRules, PartPathMap) {
  auto good = part_path_map({{"r1", "10k"}, {"can/xcvr", "TJA1051"}});
  ASSERT_TRUE(good);
  EXPECT_EQ(good->size(), 2u);
  EXPECT_EQ(good->at(*kv_model::parse_part_path("can/xcvr")), "TJA1051");
  EXPECT_FALSE(part_path_map({{"r1", "10k"}, {"a/b/c/d", "x"}}));  // four levels
  EXPECT_FALSE(part_path_map({{"", "x"}}));
  EXPECT_TRUE(part_path_map({})->empty());
}

TEST(RecordRules, NetsOnItems) {
  kv_board::BuiltBoard board;
  board.nets = {{"GND", 0}, {"VBUS", 0}, {"SDA", 0}};
  auto pad = [](std::optional<std::size_t> net) {
    kv_board::BoardPad p;
    p.net = net;
    return p;
  };
  board.pads = {pad(0), pad(1), pad(std::nullopt), pad(0), pad(2), pad(9)};
  kv_board::BoardPart part;
  part.pads = {0, 5};
  EXPECT_EQ(nets_on_items(board, part, {"GND", "SDA"}),
            (std::vector<std::string>{"GND", "GND", "SDA"}));
  EXPECT_TRUE(nets_on_items(board, part, {}).empty());
}

TEST(RecordRules, CapacitorPairs) {
  const kv_library::Library library = kv_library::builtin_library();
  auto component = [](std::string path, std::string part,
                      std::optional<kv_library::Category> category) {
    kv_circuit::Component c;
    c.path = std::move(path);
    c.part = std::move(part);
    c.category = category;
    return c;
  };
  using kv_library::Category;
  kv_circuit::Circuit circuit;
  circuit.components = {component("c1", "capacitor", Category::passive),
                        component("u1", "rp2040", Category::mcu),
                        component("r1", "resistor", Category::passive),
                        component("y1", "crystal", Category::crystal),
                        component("j1", "usb-c", Category::connector),
                        component("x1", "generic", std::nullopt)};
  const std::vector<std::vector<ComponentPair>> groups = {
      {{"c1", "u1"}, {"r1", "u1"}, {"c1", "y1"}},
      {{"c1", "j1"}, {"c1", "x1"}, {"c1", "gone"}, {"gone", "u1"}, {"c1", "r1"}},
  };
  EXPECT_EQ(capacitor_pairs(groups, circuit, library),
            (std::vector<ComponentPair>{{"c1", "u1"}, {"c1", "x1"}}));
}

TEST(RecordRules, FirstNonblankLine) {
  struct Case {
    std::string_view text;
    std::optional<std::string> line;
  } cases[] = {
      {"\n   \n  ABCD-1234 \r\nmore", "ABCD-1234"},
      {"code\r\n", "code"},
      {"", std::nullopt},
      {" \r\n\t\n", std::nullopt},
      {"last", "last"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_nonblank_line(c.text), c.line) << c.text;
}

// Rules found built under other names, against their tables.
TEST(RecordRules, BuiltAlready) {
  using boardsetup::usb_impedance_hint;
  EXPECT_EQ(usb_impedance_hint("default", {"D+", "usb_dp"}), 90.0);
  EXPECT_EQ(usb_impedance_hint("default", {"U-SB"}), std::nullopt);
  EXPECT_EQ(usb_impedance_hint("default", {}), std::nullopt);
  EXPECT_EQ(usb_impedance_hint("USB-pair", {}), 90.0);

  struct Hex {
    std::uint8_t byte;
    std::string_view text;
  } hexes[] = {{0, "0x00"}, {15, "0x0F"}, {16, "0x10"}, {255, "0xFF"}, {10, "0x0A"}};
  for (const Hex& h : hexes) EXPECT_EQ(kv_library::hex_byte_text(h.byte), h.text);

  const auto dir =
      std::filesystem::temp_directory_path() / ("kv_json_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "d.json");
  for (const char* name : {"a.json", "b.JSON", "c.json.bak", "json"})
    std::ofstream(dir / name) << "{}";
  auto listed = kv_library::json_file_paths(dir);
  std::vector<std::string> names;
  for (const auto& p : listed) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "d.json"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvane
