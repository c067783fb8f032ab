// Part drafts: reading (table of texts → the draft written back or the one
// parse issue), saved parts opened as drafts, and pins through both gates.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/part.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-library/wizard/schema.hpp"

namespace kv_library {
namespace {

std::string draft_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Part fixture_part(const std::string& name) {
  std::string text = draft_read_file(std::string(KV_TEST_DATA_DIR) + "/parts/" + name);
  auto part = parse_part_json(text);
  EXPECT_TRUE(part) << name << ": " << part.error().text();
  return part ? *part : Part{};
}

// "ok <draft written back>" or "<path> | <message>" with "schema" when the
// issue carries a schema.
std::string draft_outcome(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) return "bad test text";
  auto draft = parse_draft(*value);
  if (draft) return "ok " + kv_json::to_json_text(*draft);
  const Issue& issue = draft.error();
  EXPECT_EQ(issue.code, "parse");
  EXPECT_EQ(issue.severity, Severity::error);
  EXPECT_TRUE(issue.fix.empty());
  return issue.path + " | " + issue.message + (issue.schema ? " +schema" : "");
}

constexpr std::string_view DRAFT_KEYS =
    "expected one of `version`, `id`, `name`, `description`, `category`, `keywords`, "
    "`manufacturer`, `mpns`, `reference`, `value`, `pins`, `pinsFromFootprint`, `interfaces`, "
    "`bootloaders`, `power`, `absoluteMaximum`, `checks`, `crystal`, `packages`, "
    "`defaultPackage`, `thermal`, `temperature`, `ratings`, `tvs`, `symbol`, `sourcing`, "
    "`lifecycle`, `datasheet`, `provenance`, `notes`";

TEST(Draft, ReadTable) {
  struct Row {
    std::string_view text;
    std::string expected;
  };
  const std::string pin_keys =
      "expected one of `number`, `name`, `type`, `aliases`, `activeLow`, `functions`, `group`, "
      "`description`, `pull`, `levels`, `ledCurrent`, `confidence`, `page`";
  // clang-format off
  const Row rows[] = {
      {"{}", "ok {}"},
      {"[]", "ok {}"},
      {"[1]", R"(ok {"version":1})"},
      {R"({"pins":[{}]})", R"(ok {"pins":[{}]})"},
      {R"({"pins":[{"number":5,"name":"VDD","type":"power-in","confidence":0.4,"page":3}]})",
       R"(ok {"pins":[{"number":"5","name":"VDD","type":"power-in","confidence":0.4,"page":3}]})"},
      {R"({"pins":[{"confidence":1.5,"page":0}],"version":2})", R"(ok {"version":2,"pins":[{"confidence":1.5,"page":0}]})"},
      {R"({"pins":[{"page":-1}]})", "pins[0].page | invalid value: integer `-1`, expected u32"},
      {R"({"pins":[{"page":2.5}]})", "pins[0].page | invalid type: floating point `2.5`, expected u32"},
      {R"({"version":"1"})", R"(version | invalid type: string "1", expected u32)"},
      {R"({"verification":"user"})", "verification | unknown field `verification`, " + std::string(DRAFT_KEYS)},
      {R"({"pins":[{"number":"1","pull":{}}]})", "pins[0].pull | missing field `direction` +schema"},
      {R"({"pins":[{},{},{"pull":"up"}]})", R"(pins[2].pull | invalid type: string "up", expected struct Pull +schema)"},
      {R"({"pins":[{"number":-1}]})", "pins[0].number | pin numbers can't be negative"},
      {R"({"pins":[{"confidence":0.5,"Confidence":1}]})", "pins[0].Confidence | unknown field `Confidence`, " + pin_keys},
      {R"({"name":null,"category":null,"symbol":null,"datasheet":null,"provenance":null})", "ok {}"},
      {R"({"pins":null})", "pins | invalid type: null, expected a sequence"},
      {R"({"packages":null})", "packages | invalid type: null, expected a sequence"},
      {R"({"notes":null})", "notes | invalid type: null, expected a sequence"},
      {R"({"datasheet":"https://x.example/ds.pdf"})", R"(datasheet | invalid type: string "https://x.example/ds.pdf", expected struct DraftDatasheet)"},
      {R"({"name":"A","name":"B"})", R"(ok {"name":"B"})"},
      {R"("draft")", R"( | invalid type: string "draft", expected struct DraftPart)"},
      {"3", " | invalid type: integer `3`, expected struct DraftPart"},
      {"[null,null,null,null,null,[],null,[],null,null,[],null,[],[],[],[],[],null,[],null,[],null,null,[],null,null,null,null,null,[],1]",
       " | invalid length 31, expected fewer elements in array"},
      {"[null,null,null,null,null,[],null,[],null,null,[[7],[\"8\",\"B\"]]]", R"(ok {"pins":[{"number":"7"},{"number":"8","name":"B"}]})"},
      {"[null,null,null,null,null,[],null,[],null,null,[[],[],[-1]]]", "[10][2][0] | pin numbers can't be negative"},
      {R"({"pins":[[null,null,null,[],false,{"spi0":"SCK"}]]})", "pins[0][5] | invalid type: map, expected a sequence"},
      {R"({"packages":[[null,[],null,null,null,null,3]]})", R"(ok {"packages":[{"page":3}]})"},
      {R"({"packages":[[null,null]]})", "packages[0][1] | invalid type: null, expected a sequence"},
      {R"({"datasheet":[null,null,null,null,null,[3,7]]})", R"(ok {"datasheet":{"pages":[3,7]}})"},
      {R"({"datasheet":[null,null,null,null,null,[-1]]})", "datasheet[5][0] | invalid value: integer `-1`, expected u32"},
      {R"({"packages":[[null,[],null,null,null,null,null,null]]})", "packages[0] | invalid length 8, expected fewer elements in array"},
      {R"({"temperature":{"min":"hot"}})", R"(temperature.min | invalid type: string "hot", expected f64 +schema)"},
      {R"({"interfaces":[{"id":"i2c","type":"i2c","role":"target","signals":{},"speed":1}]})", "interfaces[0].speed | invalid type: integer `1`, expected struct Range +schema"},
      {R"({"packages":[{"name":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5"}},"description":"SOT-23-5","page":12}]})",
       R"(ok {"packages":[{"name":"SOT-23-5","description":"SOT-23-5","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}},"page":12}]})"},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_EQ(draft_outcome(row.text), row.expected) << row.text;
}

TEST(Draft, ParseIssueCarriesTheFieldSchema) {
  auto value = kv_json::parse_json_value(R"({"pins":[{},{},{"pull":{"ohms":1}}]})");
  ASSERT_TRUE(value);
  auto draft = parse_draft(*value);
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().path, "pins[2].pull.ohms");
  ASSERT_TRUE(draft.error().schema);
  EXPECT_EQ(*draft.error().schema, part_draft_field_schema("pins.pull"));
  const kv_json::Value* required = draft.error().schema->find("required");
  ASSERT_NE(required, nullptr);
  EXPECT_EQ(kv_json::to_json_text(*required), R"(["direction"])");
}

TEST(Draft, PinsThroughBothGates) {
  Part part = fixture_part("tmp117.json");
  ASSERT_FALSE(part.pins.empty());
  for (const Pin& pin : part.pins) {
    DraftPin row = draft_pin_from_pin(pin);
    EXPECT_FALSE(row.confidence);
    EXPECT_FALSE(row.page);
    EXPECT_EQ(pin_from_draft_pin(row), pin);
  }
  DraftPin full = draft_pin_from_pin(part.pins.front());
  full.confidence = 0.3;
  full.page = 4;
  EXPECT_EQ(pin_from_draft_pin(full), part.pins.front());  // confidence and page dropped
  for (int missing = 0; missing < 3; ++missing) {
    DraftPin row = full;
    if (missing == 0) row.number.reset();
    if (missing == 1) row.name.reset();
    if (missing == 2) row.type.reset();
    EXPECT_FALSE(pin_from_draft_pin(row)) << missing;
  }
}

Citation citation(std::string title, std::optional<std::string> url) {
  Citation c;
  c.title = std::move(title);
  c.url = std::move(url);
  c.covers = "pins";
  c.pages = {3};
  return c;
}

TEST(Draft, SavedPartOpensAsDraft) {
  Part part = fixture_part("tps7a02.json");
  part.symbol = SymbolSpec{};
  part.sourcing = Sourcing{};
  part.datasheet = "https://link.example/ds.pdf";
  part.provenance = Provenance{};

  // No citation, a link: a datasheet of the url alone; no provenance.
  DraftPart d = draft_from_part(part);
  EXPECT_EQ(d.version, 1u);
  EXPECT_EQ(d.id, part.id);
  EXPECT_EQ(d.reference, part.reference);
  EXPECT_FALSE(d.symbol);
  EXPECT_FALSE(d.sourcing);
  EXPECT_FALSE(d.provenance);
  ASSERT_TRUE(d.datasheet);
  EXPECT_EQ(kv_json::to_json_text(*d.datasheet), R"({"url":"https://link.example/ds.pdf"})");
  EXPECT_TRUE(d.notes.empty());
  ASSERT_EQ(d.packages.size(), part.packages.size());
  EXPECT_EQ(d.packages[0].name, part.packages[0].name);
  EXPECT_EQ(d.packages[0].footprint, part.packages[0].footprint);
  EXPECT_FALSE(d.packages[0].description);
  EXPECT_FALSE(d.packages[0].page);
  ASSERT_EQ(d.pins.size(), part.pins.size());

  // No citation, no link: no datasheet.
  part.datasheet.reset();
  EXPECT_FALSE(draft_from_part(part).datasheet);

  // One citation without its own url takes the part's link; covers not carried.
  part.datasheet = "https://link.example/ds.pdf";
  part.provenance.sources = {citation("TPS7A02", std::nullopt)};
  part.provenance.checked = "2024-01-02";
  d = draft_from_part(part);
  EXPECT_EQ(kv_json::to_json_text(*d.datasheet),
            R"({"title":"TPS7A02","url":"https://link.example/ds.pdf","pages":[3]})");
  EXPECT_FALSE(d.provenance);  // checked alone is dropped

  // Three citations: the first is the datasheet (its own url wins), the rest
  // stay in order as sources; notes kept, checked dropped.
  part.provenance.sources = {citation("A", "https://a.example"), citation("B", std::nullopt),
                             citation("C", std::nullopt)};
  part.provenance.notes = {"pin 5 differs between tables"};
  d = draft_from_part(part);
  EXPECT_EQ(d.datasheet->url, "https://a.example");
  ASSERT_TRUE(d.provenance);
  ASSERT_EQ(d.provenance->sources.size(), 2u);
  EXPECT_EQ(d.provenance->sources[0].title, "B");
  EXPECT_EQ(d.provenance->sources[1].title, "C");
  EXPECT_EQ(d.provenance->notes, part.provenance.notes);
  EXPECT_FALSE(d.provenance->checked);

  // A standard symbol and an extended note alone are kept.
  part.symbol.standard = StandardSymbol::regulator;
  part.sourcing.extended = "no basic LDO at 200 mA";
  d = draft_from_part(part);
  EXPECT_EQ(d.symbol, part.symbol);
  EXPECT_EQ(d.sourcing, part.sourcing);

  // Written and read back, the draft is the same.
  auto back = parse_draft(d.to_value());
  ASSERT_TRUE(back) << back.error().path << " " << back.error().message;
  EXPECT_EQ(*back, d);
}

}  // namespace
}  // namespace kv_library
