#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/design_json.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/write_design.hpp"
#include "kv-model/write_support.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;
using testing::parse_text;
using testing::read_file;

// Every design the tests round-trip: the fixtures and the reader's valid cases.
std::vector<std::pair<std::string, kv_json::Value>> valid_documents() {
  std::vector<std::pair<std::string, kv_json::Value>> docs;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    docs.emplace_back(entry.path().filename().string(), parse_text(read_file(entry.path())));
  }
  kv_json::Value cases = load("design_read_cases.json");
  for (const auto& c : cases.array()) {
    const kv_json::Value* path = c.find("path");
    if (path == nullptr || !path->is_null()) continue;
    kv_json::Value doc;
    if (const auto* whole = c.find("doc")) {
      doc = *whole;
    } else if (const auto* text = c.find("text")) {
      doc = parse_text(text->string());
    } else {
      kv_json::Object object;
      object.insert("version", kv_json::Value(1));
      object.insert("title", kv_json::Value("t"));
      if (const auto* with = c.find("with")) {
        for (const auto& member : with->object()) object.insert(member.key, member.value);
      }
      doc = kv_json::Value(std::move(object));
    }
    docs.emplace_back(c.find("case")->string(), std::move(doc));
  }
  return docs;
}

// Object keys in reverse order, all the way down.
kv_json::Value reversed_keys(const kv_json::Value& v) {
  if (v.is_array()) {
    kv_json::Value out = v;
    for (auto& item : out.array()) item = reversed_keys(item);
    return out;
  }
  if (!v.is_object()) return v;
  kv_json::Object out;
  const auto& object = v.object();
  for (std::size_t i = object.size(); i > 0; --i) {
    out.insert(object.at(i - 1).key, reversed_keys(object.at(i - 1).value));
  }
  return kv_json::Value(std::move(out));
}

TEST(WriteDesign, WrittenDesignsReadBackEqualAndStable) {
  for (const auto& [name, doc] : valid_documents()) {
    SCOPED_TRACE(name);
    auto design = read_design(doc);
    ASSERT_TRUE(design.has_value()) << to_string(design.error());
    const kv_json::Value written = write_design(*design).value();
    auto again = read_design(written);
    ASSERT_TRUE(again.has_value()) << to_string(again.error());
    EXPECT_EQ(*again, *design);
    const std::string text = kv_json::to_compact(written);
    EXPECT_EQ(kv_json::to_compact(write_design(*again).value()), text);
    // Already canonical: sorting and integer-making change nothing.
    EXPECT_EQ(kv_json::to_compact(kv_json::canonical_json(written)), text);
    // The order of the input's keys makes no difference.
    auto shuffled = read_design(reversed_keys(doc));
    ASSERT_TRUE(shuffled.has_value()) << to_string(shuffled.error());
    EXPECT_EQ(kv_json::to_compact(write_design(*shuffled).value()), text);
  }
}

// The one-pass builder against the value layer's own way: a plain tree in
// declaration order, then canonical_json.
TEST(WriteDesign, BuilderAgreesWithCanonicalJson) {
  for (const auto& [name, doc] : valid_documents()) {
    SCOPED_TRACE(name);
    auto design = read_design(doc);
    ASSERT_TRUE(design.has_value()) << to_string(design.error());
    design->version = DESIGN_VERSION;
    EXPECT_EQ(kv_json::to_compact(write_design(*design).value()),
              kv_json::to_compact(kv_json::canonical_json(kv_json::to_json_value(*design))));
  }
}

// What custom writers may hand the builder: keys out of order, a key twice (the
// later value wins), objects long enough to be indexed, whole floats.
TEST(CanonicalBuilder, AgreesWithCanonicalJsonOnAnyOrder) {
  const auto drive = [](kv_json::Sink& sink) {
    sink.begin_object();
    for (int i = 40; i > 0; --i) {
      sink.key("k" + std::to_string(i * 7 % 41));
      sink.f64(i % 2 ? i : i + 0.5);
    }
    sink.key("b");
    sink.begin_array(2);
    sink.begin_object();
    for (const char* k : {"z", "a", "m", "a", "B", "z"}) {
      sink.key(k);
      sink.string(k + std::string("!"));
    }
    sink.end_object();
    sink.begin_object();
    sink.end_object();
    sink.end_array();
    sink.key("a");
    sink.i64(-3);
    sink.key("b");
    sink.f64(-0.0);
    sink.end_object();
  };
  CanonicalBuilder builder;
  drive(builder);
  kv_json::ValueBuilder plain;
  drive(plain);
  const std::string text = kv_json::to_compact(builder.take());
  EXPECT_EQ(text, kv_json::to_compact(kv_json::canonical_json(plain.take())));
  EXPECT_EQ(text.substr(0, 28), R"({"a":-3,"b":0,"k1":6.5,"k10")");
}

TEST(WriteDesign, WholeNumbersWrittenEitherWayGiveOneText) {
  const char* a =
      R"({"version": 1, "title": "t", "parameters": [{"id": "w", "label": "W", "value": 2, "min": 0, "max": 10}],
          "board": {"outline": {"kind": "rect", "size": [24, 16]}, "thickness": 1.2},
          "layout": {"place": {"r1": {"at": [3, -4], "rotate": 90}}}})";
  const char* b =
      R"({"layout": {"place": {"r1": {"rotate": 90.0, "at": [3.0, -4.0]}}},
          "board": {"thickness": 1.2, "outline": {"size": [24.0, 16.0], "kind": "rect"}},
          "parameters": [{"max": 1e1, "min": 0.0, "value": 2.0, "label": "W", "id": "w"}],
          "title": "t", "version": 1})";
  auto da = read_design(parse_text(a));
  auto db = read_design(parse_text(b));
  ASSERT_TRUE(da.has_value() && db.has_value());
  const std::string text = kv_json::to_compact(write_design(*da).value());
  EXPECT_EQ(kv_json::to_compact(write_design(*db).value()), text);
  EXPECT_EQ(
      text,
      R"({"board":{"outline":{"kind":"rect","size":[24,16]},"thickness":1.2},)"
      R"("layout":{"place":{"r1":{"at":[3,-4],"rotate":90}}},)"
      R"("parameters":[{"id":"w","label":"W","max":10,"min":0,"value":2}],"title":"t","version":1})");
}

// Reads one record of the named type and writes it back in canonical form.
template <class T>
std::string rewrite(const kv_json::Value& in) {
  auto record = kv_json::from_value<T>(in);
  EXPECT_TRUE(record.has_value()) << (record ? "" : record.error().message);
  if (!record) return {};
  return kv_json::to_compact(kv_json::canonical_json(kv_json::to_json_value(*record)));
}

std::string rewrite_as(std::string_view type, const kv_json::Value& in) {
  if (type == "Design") {
    auto design = read_design_tracked(in);
    EXPECT_TRUE(design.has_value());
    return design ? kv_json::to_compact(write_design(*design).value()) : std::string();
  }
  if (type == "Board") return rewrite<Board>(in);
  if (type == "Schematic") return rewrite<Schematic>(in);
  if (type == "Assembly") return rewrite<Assembly>(in);
  if (type == "Placement") return rewrite<Placement>(in);
  if (type == "Part") return rewrite<Part>(in);
  if (type == "PartOverride") return rewrite<PartOverride>(in);
  if (type == "SymbolStyle") return rewrite<SymbolStyle>(in);
  if (type == "DesignNet") return rewrite<DesignNet>(in);
  if (type == "Track") return rewrite<Track>(in);
  if (type == "Via") return rewrite<Via>(in);
  if (type == "Zone") return rewrite<Zone>(in);
  if (type == "Keepout") return rewrite<Keepout>(in);
  if (type == "LayoutGraphic") return rewrite<LayoutGraphic>(in);
  if (type == "Outline") return rewrite<Outline>(in);
  if (type == "Cutout") return rewrite<Cutout>(in);
  if (type == "PlacementConstraint") return rewrite<PlacementConstraint>(in);
  if (type == "BriefItem") return rewrite<BriefItem>(in);
  if (type == "Parameter") return rewrite<Parameter>(in);
  if (type == "NetClass") return rewrite<NetClass>(in);
  if (type == "Block") return rewrite<Block>(in);
  ADD_FAILURE() << "no record " << type;
  return {};
}

TEST(WriteDesign, LeavesOutWhatHoldsItsDefault) {
  kv_json::Value cases = load("write_cases.json");
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    const std::string expected = kv_json::to_compact(*c.find("out"));
    EXPECT_EQ(rewrite_as(c.find("record")->string(), *c.find("in")), expected);
  }
}

// The reader turns a plain decimal text into a number, so only a record made in code
// holds the text "0"; it is an expression, never a default.
TEST(WriteDesign, ExpressionTextIsNeverADefault) {
  Placement placement;
  placement.rotate = Expr{std::string("0")};
  EXPECT_EQ(kv_json::to_compact(kv_json::canonical_json(kv_json::to_json_value(placement))),
            R"({"at":[0,0],"rotate":"0"})");
}

template <class E>
void expect_spellings_round_trip() {
  for (std::size_t i = 0; i < enum_words<E>().size(); ++i) {
    const auto value = static_cast<E>(i);
    const kv_json::Value written = kv_json::to_json_value(value);
    ASSERT_TRUE(written.is_string());
    EXPECT_EQ(written.string(), enum_words<E>()[i]);
    EXPECT_EQ(kv_json::from_value<E>(written), value);
  }
}

TEST(WriteDesign, EverySpellingWritesAndReadsBack) {
  expect_spellings_round_trip<BriefStatus>();
  expect_spellings_round_trip<BoardEdge>();
  expect_spellings_round_trip<MaskColor>();
  expect_spellings_round_trip<SilkColor>();
  expect_spellings_round_trip<Finish>();
  expect_spellings_round_trip<KeepoutItem>();
  expect_spellings_round_trip<ZoneConnect>();
  expect_spellings_round_trip<Islands>();
  expect_spellings_round_trip<Side>();
  expect_spellings_round_trip<AssemblySide>();
  expect_spellings_round_trip<Align>();
  expect_spellings_round_trip<Sheet>();
  expect_spellings_round_trip<Draw>();
  EXPECT_EQ(kv_json::to_json_value(MaskColor::matte_green).string(), "matte-green");
  EXPECT_EQ(kv_json::to_json_value(Finish::hasl_lead_free).string(), "hasl-lead-free");
  EXPECT_EQ(kv_json::to_json_value(Sheet::a2).string(), "A2");
}

// The record form counts what its writers would write before the canonical form,
// floats as floats (2.0 is 3 bytes).
TEST(DesignSize, CountEqualsTheWrittenText) {
  for (const auto& [name, doc] : valid_documents()) {
    SCOPED_TRACE(name);
    auto design = read_design(doc);
    ASSERT_TRUE(design.has_value());
    const std::string text = kv_json::to_compact(kv_json::to_json_value(*design));
    EXPECT_EQ(design_json_size(*design), text.size());
    EXPECT_TRUE(check_json_size(*design, "The design would be").has_value());
  }
  Design d = new_design("t");
  d.parameters.push_back(Parameter{"w", "W", 2.0, 0.0, 1e16, 1.5e-7});
  // {"version":1,"title":"t","parameters":[{"id":"w","label":"W","value":2.0,"min":0.0,
  //  "max":1e+16,"step":1.5e-7}]}
  EXPECT_EQ(design_json_size(d), 111u);
}

TEST(DesignSize, LimitIsInclusive) {
  // {"version":1,"title":"…"} is 24 bytes around the title.
  Design at_limit = new_design(std::string(JSON_SIZE_LIMIT - 24, 'x'));
  ASSERT_EQ(design_json_size(at_limit), JSON_SIZE_LIMIT);
  EXPECT_TRUE(check_json_size(at_limit, "The design would be").has_value());
  Design over = new_design(std::string(JSON_SIZE_LIMIT - 23, 'x'));
  auto refused = check_json_size(over, "The design would be");
  ASSERT_FALSE(refused.has_value());
  ASSERT_EQ(refused.error().errors.size(), 1u);
  EXPECT_EQ(refused.error().errors[0].path, "");
  EXPECT_EQ(refused.error().errors[0].message, "The design would be 8.0 MB; the limit is 8 MB.");
}

// Written as null, a number that is not finite would make the document unreadable:
// the size check refuses it at its path, and the writer will not write it.
TEST(DesignSize, RefusesNumbersThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<void(Design&)> spoil;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&](Design& d) { d.board->thickness = Expr{nan}; }, "board.thickness",
       "must be a finite number, not NaN."},
      {[&](Design& d) { d.board->copper.inner = -inf; }, "board.copper.inner",
       "must be a finite number, not -inf."},
      {[&](Design& d) {
         d.layout.tracks.push_back(
             Track{"t1", "GND", CopperLayer::Front, Expr{0.2}, {XyPair{Expr{0.0}, Expr{inf}}}});
       },
       "layout.tracks[t1].path[0][1]", "must be a finite number, not inf."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Design d = new_design("t");
    d.board = Board{};
    c.spoil(d);
    auto refused = check_json_size(d, "The design would be");
    ASSERT_FALSE(refused.has_value());
    ASSERT_EQ(refused.error().errors.size(), 1u);
    EXPECT_EQ(refused.error().errors[0].path, c.path);
    EXPECT_EQ(refused.error().errors[0].message, c.message);
  }
}

// An engine's result held in memory can carry such a number: the writer answers the
// error to its caller instead of stopping the program.
TEST(WriteDesign, RefusesANumberThatIsNotFinite) {
  Design d = new_design("t");
  d.board = Board{};
  d.board->thickness = Expr{std::numeric_limits<double>::quiet_NaN()};
  const auto written = write_design(d);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(),
            ModelErrors::single("board.thickness", "must be a finite number, not NaN."));
}

}  // namespace
}  // namespace kv_model
