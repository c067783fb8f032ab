#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/design_json.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;
using testing::parse_text;
using testing::read_file;

// A case gives its document whole ("doc"), as JSON text ("text"), or as the members
// that follow "version": 1 and "title" ("with").
kv_json::Value design_read_case_document(const kv_json::Value& c) {
  if (const auto* doc = c.find("doc")) return *doc;
  if (const auto* text = c.find("text")) return parse_text(text->string());
  kv_json::Object object;
  object.insert("version", kv_json::Value(1));
  object.insert("title", kv_json::Value("t"));
  if (const auto* with = c.find("with")) {
    for (const auto& member : with->object()) object.insert(member.key, member.value);
  }
  return kv_json::Value(std::move(object));
}

TEST(ParseDesign, GoldenCases) {
  kv_json::Value cases = load("design_read_cases.json");
  ASSERT_TRUE(cases.is_array());
  for (const auto& c : cases.array()) {
    const std::string name = c.find("case")->string();
    SCOPED_TRACE(name);
    auto result = parse_design(design_read_case_document(c));
    // A document that reads but does not validate lists every error validation finds.
    if (const kv_json::Value* errors = c.find("errors")) {
      ASSERT_FALSE(result.has_value());
      std::vector<std::pair<std::string, std::string>> expected, found;
      for (const auto& e : errors->array()) {
        expected.emplace_back(e.array()[0].string(), e.array()[1].string());
      }
      for (const auto& e : result.error().errors) found.emplace_back(e.path, e.message);
      EXPECT_EQ(found, expected);
      continue;
    }
    const kv_json::Value* path = c.find("path");
    if (path->is_null()) {
      // These rows pin the reader's forms; whether the design also validates is the
      // business of the check and resolution tables.
      auto read = read_design(design_read_case_document(c));
      EXPECT_TRUE(read.has_value()) << to_string(read.error());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().errors.size(), 1u);
    EXPECT_EQ(result.error().errors[0].path, path->string());
    EXPECT_EQ(result.error().errors[0].message, c.find("message")->string());
  }
}

TEST(ParseDesign, FixturesReadClean) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    SCOPED_TRACE(entry.path().filename().string());
    auto design = parse_design(parse_text(read_file(entry.path())));
    EXPECT_TRUE(design.has_value()) << to_string(design.error());
  }
}

// The record tables and codecs write what they read: a design written through them
// reads back as the same design.
TEST(ParseDesign, TablesWriteWhatTheyRead) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    SCOPED_TRACE(entry.path().filename().string());
    auto design = parse_design(parse_text(read_file(entry.path())));
    ASSERT_TRUE(design.has_value());
    auto again = parse_design(kv_json::to_json_value(*design));
    ASSERT_TRUE(again.has_value()) << to_string(again.error());
    EXPECT_EQ(*again, *design);
  }
}

TEST(ParseDesign, MinimalDesignTakesEveryDefault) {
  auto design = parse_design(load("designs/minimal.json"));
  ASSERT_TRUE(design.has_value());
  Design expected;
  expected.version = 1;
  expected.title = "Blank";
  EXPECT_EQ(*design, expected);
  EXPECT_TRUE(design->layout.is_empty());
  EXPECT_TRUE(design->schematic.is_default());
  EXPECT_TRUE(design->assembly.is_default());
}

TEST(ParseDesign, ReadsValuesAndDefaults) {
  auto design = parse_design(load("designs/four_layer_board.json"));
  ASSERT_TRUE(design.has_value());
  const Board& board = *design->board;
  EXPECT_EQ(board.layers, 4u);
  EXPECT_EQ(board.copper, (Copper{2, 0.5}));
  EXPECT_EQ(board.mask, MaskColor::matte_black);
  EXPECT_EQ(board.finish, Finish::hasl_lead_free);
  EXPECT_TRUE(board.rules.is_empty());
  const auto& outline = std::get<PolygonOutline>(board.outline);
  ASSERT_EQ(outline.points.size(), 5u);
  EXPECT_EQ(std::get<Arc>(outline.points[2]).to, Expr{360.0});

  const Layout& layout = design->layout;
  EXPECT_EQ(layout.place.at(*parse_part_path("j_can")).rotate, Expr::from_text("90 + 180"));
  EXPECT_EQ(layout.place.at(*parse_part_path("r_term")).side, Side::bottom);
  // The array form of a track, with "bottom" as a copper layer name.
  EXPECT_EQ(layout.tracks[1].layer, CopperLayer::Back);
  EXPECT_FALSE(layout.tracks[1].auto_routed);
  EXPECT_TRUE(layout.tracks[0].auto_routed);
  EXPECT_TRUE(std::holds_alternative<TrackArc>(layout.tracks[0].path[2]));
  const Zone& zone = layout.zones[0];
  EXPECT_EQ(zone.connect, ZoneConnect::solid);
  EXPECT_EQ(zone.islands, Islands::remove);
  EXPECT_EQ(zone.priority, 1u);
  EXPECT_FALSE(zone.outline.has_value());
  const auto& rect = std::get<RectArea>(*layout.zones[1].outline);
  EXPECT_FALSE(rect.corners.has_value());
  EXPECT_EQ(rect.rotate, Expr{0.0});
  EXPECT_EQ(layout.keepouts[0].forbid, (std::vector{KeepoutItem::tracks, KeepoutItem::vias}));
  EXPECT_EQ(layout.graphics[0].layer, BoardLayer::BackSilkscreen);
  const auto& line = std::get<LineGraphic>(layout.graphics[1].shape);
  EXPECT_EQ(line.width, Expr{0.15});
  const auto& away = std::get<AwayConstraint>(layout.constraints[3].kind);
  EXPECT_EQ(away.min, Expr::from_text("inset * 2"));
  EXPECT_EQ(design->assembly.side, AssemblySide::both);
}

TEST(ParseDesign, TrimsFreeTextsAndDropsEmptySettings) {
  auto design = parse_design(load("designs/usb_led_board.json"));
  ASSERT_TRUE(design.has_value());
  EXPECT_EQ(design->title, "USB blinky");
  EXPECT_EQ(design->board->process, "jlcpcb/2-layer");
  const Part& usb = design->parts[1];
  EXPECT_EQ(usb.note, "power only");
  EXPECT_EQ(usb.attributes.at("Field"), "x");
  EXPECT_FALSE(design->parts[3].name.has_value());  // blank name became absent
  const Block& ldo = design->blocks[0];
  EXPECT_EQ(std::get<std::string>(ldo.params.at("current")), "600mA");
  EXPECT_EQ(std::get<double>(ldo.params.at("gain")), 2.5);
  EXPECT_EQ(std::get<bool>(ldo.params.at("enable")), true);
  EXPECT_EQ(ldo.overrides.at(*parse_part_path("c_out")).sourcing->lcsc, "C45783");
  const Layout& layout = design->layout;
  EXPECT_FALSE(layout.vias[0].layers.has_value());  // the full span is a through via
  EXPECT_EQ(layout.place.at(*parse_part_path("led_ok")).side, Side::bottom);
  // A designator placement that sets nothing goes; one that sets something stays.
  EXPECT_EQ(layout.designators.size(), 1u);
  const auto& legends = layout.legends.at(*parse_part_path("j_usb"));
  ASSERT_EQ(legends.size(), 1u);
  EXPECT_EQ(legends.at("1").text, "VBUS");
  EXPECT_EQ(std::get<TextGraphic>(layout.graphics[0].shape).text, "blinky\nrev A");
  EXPECT_EQ(design->schematic.symbols.size(), 1u);  // rotate 0 stays, mirror false goes
  EXPECT_EQ(design->checks.waived[0].note, "debug header not fitted");
  EXPECT_EQ(design->brief[1].status, BriefStatus::open);
  EXPECT_EQ(design->pinmux.begin()->second.at("RX").text, "3");
  EXPECT_TRUE(std::holds_alternative<ConnectNet>(design->nets[3]));
}

TEST(ParseDesign, TrimUsesUnicodeWhiteSpaceAndKeepsIds) {
  kv_json::Value doc = parse_text(
      "{\"version\": 1, \"title\": \"\\u00a0Board\\u3000\", \"parts\": ["
      "{\"id\": \" r1\", \"part\": \" resistor \", \"value\": \"\\u200b10k\\u200b\"}],"
      "\"board\": {\"outline\": {\"kind\": \"rect\", \"size\": [1, 1]}, \"process\": \"  \"},"
      "\"layout\": {\"vias\": [{\"id\": \"v\", \"net\": \"N\", \"at\": [0, 0], \"drill\": 0.3,"
      " \"diameter\": 0.6, \"layers\": [\"B.Cu\", \"F.Cu\"]}],"
      " \"zones\": [{\"id\": \"z\", \"net\": \"N\", \"layers\": [], \"thermal\": {\"gap\": 1}}]}}");
  auto design = read_design(doc);
  ASSERT_TRUE(design.has_value());
  EXPECT_EQ(design->title, "Board");
  EXPECT_EQ(design->parts[0].id, " r1");
  EXPECT_EQ(design->parts[0].part, " resistor ");
  EXPECT_EQ(design->parts[0].value, "\u200b10k\u200b");
  EXPECT_FALSE(design->board->process.has_value());
  EXPECT_TRUE(design->layout.vias[0].layers.has_value());
  EXPECT_TRUE(design->layout.zones[0].thermal.has_value());
}

// The size check comes first: a document over the limit gets only the size message,
// whatever else is wrong with it.
// Point lists are read in one pass from a parsed tree when every entry is two
// numbers; random lists, plain or with one entry of another form (an arc, a short or
// long point, a text, null, a deep list), read as the element-wise read reads them:
// the same points, or the same failure at the same path.
template <class Point>
void point_lists_read_as_element_wise(std::uint64_t seed) {
  using List = std::vector<Point>;
  using ElementWise = kv_json::ListOf<kv_json::Codec<Point>>;
  std::mt19937_64 rng(seed);
  const auto number = [&]() -> kv_json::Value {
    switch (rng() % 4) {
      case 0:
        return kv_json::Value(static_cast<std::uint64_t>(rng() % 1000));
      case 1:
        return kv_json::Value(-static_cast<std::int64_t>(1 + rng() % 1000));
      default:
        return kv_json::Value(
            static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0);
    }
  };
  const kv_json::Value odd[] = {
      parse_text(R"({"arc": {"center": [1, 2], "radius": 3, "from": 0, "to": 90}})"),
      parse_text(R"({"arc": {"through": [1, 2], "end": [3, 4]}})"),
      parse_text("[1]"),
      parse_text("[1, 2, 3]"),
      parse_text(R"(["1", 2])"),
      parse_text(R"([1, "2 + 1"])"),
      parse_text("[[1], 2]"),
      parse_text("null"),
      parse_text("[]"),
      parse_text("7"),
      parse_text(std::string(100, '[') + std::string(100, ']')),
  };
  for (int i = 0; i < 3000; ++i) {
    kv_json::Array items;
    for (std::size_t n = rng() % 12; n > 0; --n) {
      items.push_back(kv_json::Value(kv_json::Array{number(), number()}));
    }
    if (rng() % 3 == 0) {
      const std::size_t at = items.empty() ? 0 : rng() % (items.size() + 1);
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                   odd[rng() % (sizeof odd / sizeof odd[0])]);
    }
    kv_json::Value list(std::move(items));
    // Nested as deep as the design's own lists lie, and at the source's limit.
    for (std::size_t depth = rng() % 2 ? 3 : 125 + rng() % 3; depth > 0; --depth) {
      kv_json::Object o;
      o.insert("p", std::move(list));
      list = kv_json::Value(std::move(o));
    }
    const auto read = [&]<class C>() {
      struct Nested {
        static kv_json::ReadStatus read(List& out, kv_json::Source& src, const kv_json::Link& link,
                                        std::size_t& depth) {
          auto next = src.peek();
          if (!next) return std::unexpected(next.error());
          if (*next != kv_json::Next::Object) return C::read(out, src, link);
          if (auto ok = src.begin_object(); !ok) return ok;
          auto key = src.next_key();
          if (!key) return std::unexpected(key.error());
          if (auto ok = src.enter_value(); !ok) return ok;
          ++depth;
          if (auto ok = read(out, src, link.entry("p"), depth); !ok) return ok;
          return src.end_object();
        }
      };
      kv_json::PathTracker track;
      kv_json::ValueSource src(list, &track);
      List out;
      std::size_t depth = 0;
      auto ok = Nested::read(out, src, kv_json::Link{}, depth);
      std::string error = ok ? "" : ok.error().message;
      return std::make_tuple(out, error, track.take());
    };
    const auto fast = read.template operator()<kv_json::Codec<List>>();
    const auto plain = read.template operator()<ElementWise>();
    ASSERT_EQ(std::get<1>(fast), std::get<1>(plain)) << kv_json::to_compact(list);
    ASSERT_TRUE(std::get<0>(fast) == std::get<0>(plain)) << kv_json::to_compact(list);
    ASSERT_TRUE(std::get<2>(fast) == std::get<2>(plain)) << kv_json::to_compact(list);
  }
}

TEST(ParseDesign, PointListsReadAsElementWise) {
  point_lists_read_as_element_wise<PolygonPoint>(5);
  point_lists_read_as_element_wise<TrackPoint>(6);
}

TEST(ParseDesign, SizeLimitComesFirst) {
  // {"version":1,"title":"…"} is 24 bytes around the title's text.
  auto doc = [](std::size_t title_bytes, bool with_fault) {
    kv_json::Object object;
    object.insert("version", kv_json::Value(1));
    object.insert("title", kv_json::Value(std::string(title_bytes, 'x')));
    if (with_fault) object.insert("x", kv_json::Value(0));  // 6 bytes: ,"x":0
    return kv_json::Value(std::move(object));
  };
  EXPECT_TRUE(read_design(doc(8'388'608 - 24, false)).has_value());
  auto over = parse_design(doc(8'388'609 - 30, true));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), ModelErrors::single("", "The design is 8.0 MB; the limit is 8 MB"));
}

}  // namespace
}  // namespace kv_model
