// The snapshot change report: one row per sentence, each made by changing one
// thing in the library after the snapshot was taken.
#include "kv-library/snapshot_changes.hpp"

#include <gtest/gtest.h>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "library_fixture.hpp"

namespace kv_library {
namespace {

const Library& snapshot_changes_library() {
  static const Library lib = testing::fixture_library();
  return lib;
}

const Snapshot& snapshot() {
  static const Snapshot snap =
      *Snapshot::for_design(snapshot_changes_library(), Needs{}.part("tmp117aidrv").block("b"));
  return snap;
}

TEST(ChangeWording, NumbersListsAndHoles) {
  const std::pair<double, std::string_view> mm[] = {
      {1.003, "1.00"}, {-0.001, "0.00"}, {-0.004, "0.00"}, {0.125, "0.12"},
      {0.375, "0.38"}, {1.0, "1.00"},    {-1.006, "-1.01"}};
  for (const auto& [value, text] : mm) EXPECT_EQ(format_mm(value), text) << value;

  std::vector<std::string> names;
  for (int i = 1; i <= 10; ++i) names.push_back(std::to_string(i));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(list_names(names), "1, 10, 2, 3, 4, 5, 6, 7 and 2 more");
  EXPECT_EQ(list_names(std::span(names).first(8)), "1, 10, 2, 3, 4, 5, 6, 7");

  Pad pad;
  EXPECT_EQ(drill_text(pad), "no hole");
  pad.drill = Drill{};
  EXPECT_EQ(drill_text(pad), "a hole");
  pad.drill->diameter = 1;
  EXPECT_EQ(drill_text(pad), "\u00f81.00 mm");
  pad.drill->slot = Point{0.6, 1.2};
  EXPECT_EQ(drill_text(pad), "0.60 \u00d7 1.20 mm slot");

  Pad paste;
  paste.layers = {Layer::f_paste, Layer::f_mask};
  Pad hole;
  hole.drill = Drill{};
  Pad smd;
  smd.number = "1";
  smd.layers = {Layer::f_cu};
  const std::vector<Pad> pads = {paste, hole, smd};
  const auto copper = copper_pads_by_number(pads);
  ASSERT_EQ(copper.size(), 2u);
  EXPECT_EQ(copper.begin()->first, "");
}

std::vector<std::string> texts(const std::vector<ChangeDetail>& details) {
  std::vector<std::string> out;
  for (const ChangeDetail& d : details) out.push_back(d.text);
  return out;
}

TEST(ChangeWording, FootprintDifferences) {
  Footprint base;
  base.name = "SOT-23";
  for (int i = 1; i <= 3; ++i) {
    base.pads.push_back(Pad::smd(std::to_string(i), PadShape::rect, {i * 1.0, 0}, {1.0, 0.5}));
  }
  using Edit = void (*)(Footprint&);
  const std::pair<Edit, std::vector<std::string>> rows[] = {
      {[](Footprint&) {}, {}},
      {[](Footprint& f) { f.name = "SOT-23-3"; }, {"Footprint SOT-23 becomes SOT-23-3."}},
      {[](Footprint& f) { f.pads[0].at[0] += 0.0005; }, {}},
      {[](Footprint& f) { f.pads[0].at[0] += 0.0006; }, {"Pad 1 moves (up to 0.00 mm)."}},
      {[](Footprint& f) { f.pads[0].size[0] = 1.003; },
       {"Pad 1 changes size (1.00 \u00d7 0.50 \u2192 1.00 \u00d7 0.50 mm)."}},
      {[](Footprint& f) {
         f.pads[0].size[0] = 1.1;
         f.pads[1].size[0] = 1.2;
       },
       {"Pads 1, 2 change size (pad 2: 1.00 \u00d7 0.50 \u2192 1.20 \u00d7 0.50 mm)."}},
      {[](Footprint& f) { f.pads.push_back(f.pads[1]); },
       {"Pad 2 is made of a different number of pieces."}},
      {[](Footprint& f) {
         Pad hole = f.pads[0];
         hole.number = "";
         hole.drill = Drill{3.2, std::nullopt, std::nullopt};
         f.pads.push_back(hole);
       },
       {"Pads added: an unnumbered pad."}},
      {[](Footprint& f) {
         f.pads.push_back(Pad::paste_aperture({0, 0}, {1, 1}));
       },
       {"The solder paste openings change."}},
      {[](Footprint& f) {
         f.pin1 = Point{0, 0};
       },
       {"The silkscreen or fab drawing changes."}},
      {[](Footprint& f) { f.pads[2].die_length = 1; }, {}},
      {[](Footprint& f) { f.description = "other"; }, {}},
      {[](Footprint& f) {
         f.pads[0].layers.push_back(Layer::b_cu);
         f.pads[1].shape = PadShape::oval;
         f.courtyard = {{0, 0}, {2, 0}, {2, 1}};
       },
       {"Pad 2 changes shape.", "Pad 1 changes type or layers.",
        "The courtyard changes (0.00 \u00d7 0.00 mm \u2192 2.00 \u00d7 1.00 mm)."}},
  };
  for (const auto& [edit, expected] : rows) {
    Footprint changed = base;
    edit(changed);
    std::vector<ChangeDetail> details;
    describe_footprint_changes(base, changed, "SOT-23", details);
    EXPECT_EQ(texts(details), expected) << (expected.empty() ? "" : expected[0]);
    for (const ChangeDetail& d : details) EXPECT_EQ(d.package, "SOT-23");
  }
  // An unnumbered mounting hole whose drill grows.
  Footprint holed = base;
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {0, 5}, {3.2, 3.2}, {});
  hole.drill = Drill{3.2, std::nullopt, std::nullopt};
  holed.pads.push_back(hole);
  Footprint bigger = holed;
  bigger.pads.back().drill->diameter = 3.5;
  std::vector<ChangeDetail> details;
  describe_footprint_changes(holed, bigger, "M3", details);
  EXPECT_EQ(texts(details),
            (std::vector<std::string>{
                "An unnumbered pad gets a different hole (\u00f83.20 mm \u2192 \u00f83.50 mm)."}));
}

// Applies an edit to one library part and reports against the snapshot.
std::vector<LibraryChange> report_after(void (*edit)(LibraryPart&)) {
  Library lib = snapshot_changes_library().clone();
  LibraryPart part = *lib.part("tmp117aidrv");
  edit(part);
  lib.parts["tmp117aidrv"] = std::make_shared<const LibraryPart>(std::move(part));
  return snapshot_changes(snapshot(), lib);
}

TEST(SnapshotChanges, PartSentences) {
  EXPECT_TRUE(snapshot_changes(snapshot(), snapshot_changes_library()).empty());
  using Edit = void (*)(LibraryPart&);
  const std::pair<Edit, std::vector<std::string>> rows[] = {
      {[](LibraryPart& p) { p.packages[0].footprint.pads[0].at[1] += 0.1; },
       {"Pad 1 moves (up to 0.10 mm)."}},
      {[](LibraryPart& p) {
         for (int i = 0; i < 10; ++i) {
           Pin pin = p.packages[0].pins[0];
           pin.number = "x" + std::to_string(i);
           p.packages[0].pins.push_back(pin);
         }
       },
       {"Pins added: x0, x1, x2, x3, x4, x5, x6, x7 and 2 more."}},
      {[](LibraryPart& p) {
         Lcsc offer;
         offer.number = "C9999";
         p.part.sourcing.lcsc.push_back(offer);
       },
       {"LCSC numbers added: C9999."}},
      {[](LibraryPart& p) {
         p.packages[0].pins[0].name = "SDA2";
         p.packages[0].pins[0].type = ElectricalType::passive;
       },
       {"Pin 1 is renamed SCL \u2192 SDA2.", "Pin 1 (SDA2) becomes passive (was input)."}},
      {[](LibraryPart& p) { p.packages[0].pins[0].description = "changed"; },
       {"The definition changed."}},
      {[](LibraryPart& p) { p.family = "tmp{n}"; }, {"The definition changed."}},
      {[](LibraryPart& p) {
         p.part.name = "TMP117 sensor";
         p.part.category = Category::other;
       },
       {"Changed: its category, its name."}},
      {[](LibraryPart& p) { p.part.verification = Verification::verified; },
       {"Its verification becomes verified (was user)."}},
      {[](LibraryPart& p) { p.part.interfaces.clear(); },
       {"Its interfaces (which pins carry which signals) change."}},
  };
  for (const auto& [edit, expected] : rows) {
    const auto report = report_after(edit);
    ASSERT_EQ(report.size(), 1u) << expected[0];
    const LibraryChange& c = report[0];
    EXPECT_EQ(c.kind, ItemKind::part);
    EXPECT_EQ(c.id, "tmp117aidrv");
    EXPECT_EQ(c.name, "TMP117");
    EXPECT_FALSE(c.removed);
    EXPECT_EQ(c.pinned, snapshot().parts.at("tmp117aidrv").hash);
    EXPECT_TRUE(c.library && *c.library != c.pinned);
    EXPECT_EQ(texts(c.details), expected);
  }
  // Footprint sentences sort before pin sentences, whatever order they came in.
  const auto mixed = report_after([](LibraryPart& p) {
    p.part.name = "renamed";
    p.packages[0].pins[0].name = "SDA2";
    p.packages[0].footprint.pads[0].at[1] += 0.1;
  });
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(texts(mixed[0].details),
            (std::vector<std::string>{"Pad 1 moves (up to 0.10 mm).",
                                      "Pin 1 is renamed SCL \u2192 SDA2.", "Changed: its name."}));
  EXPECT_TRUE(mixed[0].touches_footprint());
  EXPECT_TRUE(mixed[0].touches_connections());
}

TEST(SnapshotChanges, RemovedItemsBlocksAndInterfaces) {
  Library lib = snapshot_changes_library().clone();
  lib.parts.erase("tmp117aidrv");
  lib.blocks.at("c").block.parts[0].block = "b";
  lib.interfaces.at("i2c").interface.description = "changed";
  lib.interfaces.at("i2c").interface.signals.pop_back();
  const auto report = snapshot_changes(snapshot(), lib);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_TRUE(report[0].removed);
  EXPECT_EQ(report[0].library, std::nullopt);
  EXPECT_EQ(texts(report[0].details),
            (std::vector<std::string>{
                "The library no longer has this part; the design keeps its copy."}));
  EXPECT_TRUE(report[0].touches_footprint());
  EXPECT_EQ(report[1].kind, ItemKind::block);
  EXPECT_EQ(texts(report[1].details), (std::vector<std::string>{"inner becomes b (was d)."}));
  EXPECT_FALSE(report[1].touches_footprint());
  EXPECT_EQ(report[2].kind, ItemKind::interface);
  EXPECT_EQ(texts(report[2].details),
            (std::vector<std::string>{"Its definition changed: description, signals."}));
  EXPECT_EQ(report[2].details[0].area, ChangeArea::pins);
  const std::string json = kv_json::to_json_text(report[0]);
  EXPECT_EQ(json, R"({"kind":"part","id":"tmp117aidrv","name":"TMP117","removed":true,"pinned":")" +
                      report[0].pinned +
                      R"(","details":[{"area":"data","text":"The library no longer has this part; )"
                      R"(the design keeps its copy."}]})");
  EXPECT_EQ(changed_keys(*kv_json::parse_json_value(R"({"a":1,"b":{"x":1,"y":2},"c":1})"),
                         *kv_json::parse_json_value(R"({"a":1.0,"b":{"y":2,"x":1},"d":1})")),
            (std::vector<std::string>{"a", "c", "d"}));
}

}  // namespace
}  // namespace kv_library
