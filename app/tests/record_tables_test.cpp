// The library's records against their key tables: each record written with every member
// set reads back to the same text in both targets (value tree and text), the members in
// their table's order and left out under their table's condition; and a sweep over every
// built-in part, block and interface file, whose value written as text must equal the
// text target byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "brannox-ai/account/errors.hpp"
#include "datasheets/text.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/block.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-library/wizard/suggest.hpp"
#include "kv-library/wizard/validate.hpp"
#include "library/kicad.hpp"
#include "library/lookup.hpp"
#include "library/previews.hpp"
#include "library/views.hpp"

namespace {

namespace fs = std::filesystem;
using kv_json::Value;

std::string record_tables_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path library_data() {
  return fs::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "components" /
         "kv-library" / "data";
}

// Reads the text as a T and writes it back in both targets: each must give the text.
template <class T>
void same_in_both_targets(std::string_view text) {
  auto record_tables_read = kv_json::from_text<T>(text);
  ASSERT_TRUE(record_tables_read) << record_tables_read.error().text() << "\n" << text;
  EXPECT_EQ(kv_json::to_json_text(*record_tables_read), text);
  EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(*record_tables_read)), text);
}

// Every key of the object is in the table, in the table's order.
void keys_in_table_order(const Value& object, std::span<const std::string_view> table,
                         const std::string& where) {
  ASSERT_TRUE(object.is_object()) << where;
  std::size_t next = 0;
  for (const auto& member : object.object()) {
    std::size_t at = next;
    while (at < table.size() && table[at] != member.key) ++at;
    EXPECT_LT(at, table.size()) << where << ": `" << member.key << "` out of order or unknown";
    if (at < table.size()) next = at + 1;
  }
}

constexpr std::string_view DRAFT_PART_KEYS[] = {
    "version",    "id",          "name",         "description",
    "category",   "keywords",    "manufacturer", "mpns",
    "reference",  "value",       "pins",         "pinsFromFootprint",
    "interfaces", "bootloaders", "power",        "absoluteMaximum",
    "checks",     "crystal",     "packages",     "defaultPackage",
    "thermal",    "temperature", "ratings",      "tvs",
    "symbol",     "sourcing",    "lifecycle",    "datasheet",
    "provenance", "notes"};
constexpr std::string_view DRAFT_PIN_KEYS[] = {
    "number",      "name", "type",   "aliases",    "activeLow",  "functions", "group",
    "description", "pull", "levels", "ledCurrent", "confidence", "page"};
constexpr std::string_view DRAFT_PACKAGE_KEYS[] = {"name", "aliases", "description", "footprint",
                                                   "body", "symbol",  "page"};
constexpr std::string_view DRAFT_DATASHEET_KEYS[] = {"title",  "revision", "url",     "file",
                                                     "sha256", "pages",    "sections"};
constexpr std::string_view CITATION_KEYS[] = {"title",  "revision", "url",    "sections",
                                              "covers", "file",     "sha256", "pages"};
constexpr std::string_view PROVENANCE_KEYS[] = {"sources", "crossChecks", "notes", "checked"};

TEST(DraftRecords, EveryMemberInOrder) {
  same_in_both_targets<kv_library::DraftPin>(
      R"({"number":"5","name":"RESET","type":"input","aliases":["RST"],"activeLow":true,)"
      R"("functions":[{"spi0":"SCK"},{"uart1":"TX"}],"group":"control","description":"Reset.",)"
      R"("confidence":0.75,"page":3})");
  same_in_both_targets<kv_library::DraftPackage>(
      R"({"name":"SOT-23-5","aliases":["SC-74A"],"description":"SOT-23-5, 0.95 mm pitch",)"
      R"("footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}},)"
      R"("page":12})");
  same_in_both_targets<kv_library::DraftDatasheet>(
      R"({"title":"TPS7A02","revision":"Rev. C","url":"https://example.com/t.pdf","file":"t.pdf",)"
      R"("sha256":"ab","pages":[3,7],"sections":"7.3"})");
  // The draft's options all absent and lists all empty: no key at all.
  same_in_both_targets<kv_library::DraftPart>("{}");
  same_in_both_targets<kv_library::DraftPart>(R"({"version":1})");
  same_in_both_targets<kv_library::DraftPin>(R"({"number":"1"})");
  // A number read as an integer is written as text; "activeLow" false is left out.
  auto pin = kv_json::from_text<kv_library::DraftPin>(R"({"number":12,"activeLow":false})");
  ASSERT_TRUE(pin) << pin.error().text();
  EXPECT_EQ(kv_json::to_json_text(*pin), R"({"number":"12"})");
}

TEST(DraftRecords, EveryBuiltInPartAsADraft) {
  std::size_t parts = 0;
  for (const auto& entry : fs::directory_iterator(library_data() / "parts")) {
    auto part = kv_library::parse_part_json(record_tables_read(entry.path()));
    if (!part) continue;  // a family file: its members are parts of their own
    ++parts;
    const kv_library::DraftPart draft = kv_library::draft_from_part(*part);
    const Value value = draft.to_value();
    const std::string where = entry.path().filename().string();
    EXPECT_EQ(kv_json::to_compact(value), kv_json::to_json_text(draft)) << where;
    keys_in_table_order(value, DRAFT_PART_KEYS, where);
    if (const Value* pins = value.find("pins")) {
      for (const Value& p : pins->array()) keys_in_table_order(p, DRAFT_PIN_KEYS, where + " pin");
    }
    if (const Value* packages = value.find("packages")) {
      for (const Value& p : packages->array()) {
        keys_in_table_order(p, DRAFT_PACKAGE_KEYS, where + " package");
        const Value* generator = p.find("footprint");
        ASSERT_NE(generator, nullptr) << where;
        std::vector<std::string> keys;
        for (const auto& m : generator->object()) keys.push_back(m.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"generator", "params"})) << where;
      }
    }
    if (const Value* datasheet = value.find("datasheet")) {
      keys_in_table_order(*datasheet, DRAFT_DATASHEET_KEYS, where + " datasheet");
    }
    if (const Value* provenance = value.find("provenance")) {
      keys_in_table_order(*provenance, PROVENANCE_KEYS, where + " provenance");
      for (const Value& c : provenance->find("sources")->array()) {
        keys_in_table_order(c, CITATION_KEYS, where + " citation");
      }
    }
  }
  EXPECT_GT(parts, 150u);
}

TEST(CitationRecords, TitleAlwaysAndPagesLast) {
  same_in_both_targets<kv_library::Citation>(
      R"({"title":"","revision":"Rev.3.0","url":"https://example.com/d.pdf","sections":"6.1",)"
      R"("covers":"pins","file":"d.pdf","sha256":"00ff","pages":[1,4]})");
  same_in_both_targets<kv_library::Citation>(R"({"title":""})");
  same_in_both_targets<kv_library::Provenance>(R"({"sources":[]})");
  same_in_both_targets<kv_library::Provenance>(
      R"({"sources":[{"title":"T"}],"crossChecks":["KiCad's symbol"],"notes":["n"],"checked":"2026-01-02"})");
}

TEST(TextEncoders, HexStringAndPercentEncode) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xab};
  EXPECT_EQ(korvane::datasheets::hex_string(bytes), "000fab");
  EXPECT_EQ(korvane::datasheets::hex_string({}), "");
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c :
       {Case{"1.1.0", "1.1.0"}, Case{"a b/c", "a%20b%2Fc"}, Case{"\xc3\xa9", "%C3%A9"},
        Case{"~_-.", "~_-."}, Case{"", ""}, Case{"AZaz09", "AZaz09"}, Case{"\x7f+", "%7F%2B"}}) {
    EXPECT_EQ(brannox_ai::account::percent_encode(c.in), c.out) << c.in;
  }
}

// Each record this table owns, written with every member set (and with a preset, which
// the record writes in place of the dimensions it stands for).
TEST(GeneratorRecords, EveryMemberInOrder) {
  for (
      std::string_view text : {
          R"({"generator":"sod","params":{"package":"SOD-123","density":"nominal"}})",
          R"({"generator":"sod","params":{"dims":{"span":[3.55,3.85],"terminalLength":[0.25,0.4],"terminalWidth":[0.5,0.7],"bodyLength":2.7,"bodyWidth":1.6,"height":1.1},"density":"most"}})",
          R"({"generator":"melf","params":{"package":"MiniMELF","density":"least"}})",
          R"({"generator":"molded-body","params":{"package":"SMA","polarized":true,"density":"nominal"}})",
          R"({"generator":"sot223","params":{"tab":"2","density":"nominal"}})",
          R"({"generator":"sot89","params":{"density":"nominal"}})",
          R"({"generator":"dpak","params":{"package":"TO-252-2","density":"nominal"}})",
          R"({"generator":"bga","params":{"rows":4,"columns":4,"pitch":0.5,"ball":0.3,"land":0.25,"body":[2.5,2.5,0.6],"missing":["A1"],"density":"nominal"}})",
          R"({"generator":"crystal-smd","params":{"package":"3225-4","terminalsOnly":false,"density":"nominal"}})",
          R"({"generator":"crystal-hc49-smd","params":{"padSize":[5.5,2.0],"padPitch":9.5,"body":[11.4,4.7,4.2]}})",
          R"({"generator":"electrolytic","params":{"diameter":6.3,"height":5.4,"padSize":[3.5,1.6],"padPitch":4.6}})",
          R"({"generator":"power-inductor","params":{"body":[4.0,4.0,2.0],"padSize":[1.5,3.6],"padPitch":2.9}})",
          R"({"generator":"tactile-switch","params":{"package":"6x6-smd","terminals":[]}})",
      }) {
    SCOPED_TRACE(text);
    same_in_both_targets<kv_library::FootprintGenerator>(text);
  }
}

// Each level writes its word in both targets; the IPC letters are read, never written.
TEST(DensityWords, WordsWrittenLettersRead) {
  struct Case {
    kv_library::Density level;
    std::string_view word, letter;
  };
  for (const Case& c : {Case{kv_library::Density::most, "\"most\"", "\"A\""},
                        Case{kv_library::Density::nominal, "\"nominal\"", "\"B\""},
                        Case{kv_library::Density::least, "\"least\"", "\"C\""}}) {
    EXPECT_EQ(kv_json::to_json_text(c.level), c.word);
    EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(c.level)), c.word);
    for (std::string_view name : {c.word, c.letter}) {
      auto record_tables_read = kv_json::from_text<kv_library::Density>(name);
      ASSERT_TRUE(record_tables_read) << name;
      EXPECT_EQ(*record_tables_read, c.level) << name;
    }
  }
  for (std::string_view refused : {"\"a\"", "\"Nominal\"", "1", "\"D\""}) {
    EXPECT_FALSE(kv_json::from_text<kv_library::Density>(refused)) << refused;
  }
}

// The sweep: every built-in file read as its record and written in both targets.
template <class T>
std::size_t sweep(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string text = record_tables_read(entry.path());
    auto value = kv_json::parse_json_value(text);
    if (!value || value->find("family")) continue;
    auto record = kv_json::from_value<T>(*value);
    EXPECT_TRUE(record) << entry.path() << ": " << (record ? "" : record.error().text());
    if (!record) continue;
    ++count;
    EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(*record)), kv_json::to_json_text(*record))
        << entry.path();
  }
  return count;
}

TEST(RecordSweep, EveryBuiltInFileInBothTargets) {
  const std::size_t parts = sweep<kv_library::Part>(library_data() / "parts");
  const std::size_t blocks = sweep<kv_library::Block>(library_data() / "blocks");
  const std::size_t interfaces = sweep<kv_library::InterfaceType>(library_data() / "interfaces");
  EXPECT_GT(parts, 150u);
  EXPECT_GT(blocks, 50u);
  EXPECT_GT(interfaces, 10u);
}

// Keys written always, among those a table allows.
void has_keys(const Value& object, std::span<const std::string_view> always,
              const std::string& where) {
  for (std::string_view key : always) EXPECT_NE(object.find(key), nullptr) << where << ": " << key;
}

void ascending_keys(const Value* object, const std::string& where) {
  if (object == nullptr) return;
  ASSERT_TRUE(object->is_object()) << where;
  for (std::size_t i = 1; i < object->object().size(); ++i) {
    EXPECT_LT(object->object().at(i - 1).key, object->object().at(i).key) << where;
  }
}

const korvane::LibraryState& builtin_state() {
  static const korvane::SharedLibrary state = korvane::load_library_state(
      "/nonexistent/korvane-record-tables", std::make_shared<korvane::KicadLibraries>());
  return *state;
}

constexpr std::string_view PARAMETER_KEYS[] = {"id",   "label",   "kind",       "choices",
                                               "unit", "default", "description"};
constexpr std::string_view PARAMETER_ALWAYS[] = {"id", "label", "kind", "default"};
constexpr std::string_view PORT_KEYS[] = {"id",      "description", "interface", "role", "exports",
                                          "signals", "direction",   "voltage",   "when"};
constexpr std::string_view PORT_ALWAYS[] = {"id", "description"};
constexpr std::string_view BLOCK_PART_KEYS[] = {"id",      "part",     "block",  "value",
                                                "package", "params",   "name",   "dnp",
                                                "note",    "extended", "legend", "when"};
constexpr std::string_view NOTE_KEYS[] = {"text", "cite"};
constexpr std::string_view BLOCK_VIEW_KEYS[] = {
    "id",    "name",  "description", "category",   "keywords",     "parameters",
    "ports", "parts", "notes",       "provenance", "verification", "origin"};

TEST(BlockRecords, EveryBuiltInBlockView) {
  std::vector<std::string> ids;
  for (const auto& [id, block] : builtin_state().read_library()->blocks) ids.push_back(id);
  ASSERT_GT(ids.size(), 50u);
  for (const std::string& id : ids) {
    auto view = korvane::get_block(builtin_state(), id);
    ASSERT_TRUE(view) << view.error();
    // Every member always, in order.
    std::vector<std::string> keys;
    for (const auto& m : view->object()) keys.push_back(m.key);
    EXPECT_EQ(keys,
              std::vector<std::string>(std::begin(BLOCK_VIEW_KEYS), std::end(BLOCK_VIEW_KEYS)))
        << id;
    for (const Value& p : view->find("parameters")->array()) {
      keys_in_table_order(p, PARAMETER_KEYS, id + " parameter");
      has_keys(p, PARAMETER_ALWAYS, id + " parameter");
    }
    for (const Value& p : view->find("ports")->array()) {
      keys_in_table_order(p, PORT_KEYS, id + " port");
      has_keys(p, PORT_ALWAYS, id + " port");
      ascending_keys(p.find("signals"), id + " signals");
      ascending_keys(p.find("when"), id + " when");
    }
    for (const Value& p : view->find("parts")->array()) {
      keys_in_table_order(p, BLOCK_PART_KEYS, id + " part");
      EXPECT_NE(p.find("id"), nullptr) << id;
      ascending_keys(p.find("params"), id + " params");
      ascending_keys(p.find("legend"), id + " legend");
      ascending_keys(p.find("when"), id + " when");
      if (const Value* dnp = p.find("dnp")) {
        EXPECT_TRUE(dnp->as_bool()) << id << ": a false dnp is left out";
      }
      for (const char* setting : {"value", "package"}) {
        const Value* s = p.find(setting);
        if (s == nullptr || s->is_string()) continue;
        ASSERT_TRUE(s->is_object()) << id;
        EXPECT_EQ(s->object().size(), 1u) << id;
        EXPECT_NE(s->find("param"), nullptr) << id;
      }
    }
    for (const Value& n : view->find("notes")->array()) {
      keys_in_table_order(n, NOTE_KEYS, id + " note");
      EXPECT_NE(n.find("text"), nullptr) << id;
    }
  }
}

// Both targets of the part view agree for every built-in part, and of the footprint
// view for every footprint the parts build.
TEST(PartViewRecords, BothTargetsForEveryBuiltInPart) {
  auto library = builtin_state().read_library();
  std::size_t footprints = 0;
  for (const auto& [id, part] : library->parts) {
    auto value = korvane::part_view(*part, korvane::origin_word(part->origin), std::nullopt);
    ASSERT_TRUE(value) << id << ": " << value.error();
    std::string text;
    kv_json::CompactWriter writer(text);
    EXPECT_FALSE(
        korvane::write_part_view(*part, korvane::origin_word(part->origin), std::nullopt, writer));
    EXPECT_EQ(kv_json::to_compact(*value), text) << id;
    for (const kv_library::Resolved& resolved : part->packages) {
      std::string drawn;
      kv_json::CompactWriter fp(drawn);
      korvane::write_footprint_view(resolved.footprint, fp);
      EXPECT_EQ(kv_json::to_compact(korvane::footprint_view(resolved.footprint)), drawn) << id;
      ++footprints;
    }
  }
  EXPECT_GT(footprints, 200u);
}

// A part with no manufacturer, value, default package, datasheet, family, licence or
// lifecycle writes none of those; its lists are written empty and its sourcing,
// provenance and verification always.
TEST(PartViewRecords, EmptyListsWrittenAbsentOptionsLeftOut) {
  auto library = builtin_state().read_library();
  auto part = library->find_part("fiducial");
  ASSERT_TRUE(part) << part.error();
  auto view = korvane::part_view(**part, "curated", std::nullopt);
  ASSERT_TRUE(view) << view.error();
  for (const char* absent :
       {"manufacturer", "value", "datasheet", "family", "license", "lifecycle"}) {
    EXPECT_EQ(view->find(absent), nullptr) << absent;
  }
  for (const char* empty : {"pins", "interfaces", "power", "absoluteMaximum", "checks"}) {
    ASSERT_NE(view->find(empty), nullptr) << empty;
    EXPECT_EQ(kv_json::to_compact(*view->find(empty)), "[]") << empty;
  }
  EXPECT_EQ(kv_json::to_compact(*view->find("sourcing")), "{}");
  EXPECT_NE(view->find("provenance"), nullptr);
  EXPECT_NE(view->find("verification"), nullptr);
  EXPECT_NE(view->find("packages"), nullptr);
}

TEST(DraftCheckRecords, IssuesAndEditsInBothTargets) {
  for (
      std::string_view text : {
          R"({"severity":"error","code":"no-pins","path":"","message":"No pins."})",
          R"({"severity":"warning","code":"x","path":"pins[3].number","message":"M.","fix":[{"path":"name","value":null},{"path":"pins","value":{"a":[1,"b"]}}],"schema":{"type":"string"}})",
          R"({"severity":"info","code":"","path":"","message":""})",
      }) {
    SCOPED_TRACE(text);
    same_in_both_targets<kv_library::Issue>(text);
    auto issue = kv_json::from_text<kv_library::Issue>(text);
    ASSERT_TRUE(issue);
    // The wizard's replies write issues through the same record.
    EXPECT_EQ(kv_json::to_compact(kv_library::issue_to_value(*issue)), text);
  }
  same_in_both_targets<kv_library::Edit>(R"({"path":"a","value":null})");
}

TEST(DraftCheckRecords, FootprintSuggestionMembers) {
  kv_library::FootprintSuggestion plain;
  plain.generator = *kv_json::from_text<kv_library::FootprintGenerator>(
      R"({"generator":"sot89","params":{"density":"nominal"}})");
  plain.name = "SOT-89";
  plain.footprint_name = "SOT89";
  EXPECT_EQ(kv_json::to_compact(korvane::footprint_suggestion_value(plain)),
            R"({"name":"SOT-89","footprint":{"generator":"sot89","params":{"density":"nominal"}},)"
            R"("ipcName":"SOT89","pads":[]})");
  kv_library::FootprintSuggestion full = plain;
  full.footprint_alias = "SOT-89-3";
  full.pad_numbers = {"1", "2", "3"};
  full.notes = {"Assumed."};
  EXPECT_EQ(
      kv_json::to_compact(korvane::footprint_suggestion_value(full)),
      R"({"name":"SOT-89","footprint":{"generator":"sot89","params":{"density":"nominal"}},)"
      R"("ipcName":"SOT89","kicadName":"SOT-89-3","pads":["1","2","3"],"assumptions":["Assumed."]})");
}

using RecordTablesTable = std::vector<std::string_view>;

// The part records' key tables, by the member of a part that holds them.
struct PartTables {
  RecordTablesTable power{"pins",     "kind",     "voltage",    "current",   "source", "regulator", "dropout",
              "topology", "feedback", "efficiency", "frequency", "supply", "note"};
  RecordTablesTable feedback{"pin", "reference", "referredTo"};
  RecordTablesTable tvs{"pins",  "to",    "bidirectional", "standoff", "breakdown",
            "clamp", "power", "reverse",       "note",     "cite"};
  RecordTablesTable tvs_reverse{"standoff", "breakdown", "clamp"};
  RecordTablesTable clamp{"volts", "amps", "pulse"};
  RecordTablesTable pulse_power{"watts", "pulse"};
  RecordTablesTable crystal{"frequency",  "loadCapacitance", "esr",          "shuntCapacitance",
                "driveLevel", "tolerancePpm",    "stabilityPpm", "terminals"};
  RecordTablesTable range{"min", "typ", "max"};
  RecordTablesTable check{"id", "rule", "severity", "message", "cite", "onlyIfConnected"};
  RecordTablesTable limit{"pins", "min", "max", "note"};
  RecordTablesTable ratings{"current", "saturation", "trip", "voltage", "power", "note"};
  RecordTablesTable thermal{"packages", "thetaJA", "thetaJC", "maxJunction", "maxDissipation", "note"};
  RecordTablesTable interface {
    "id", "type", "role", "peripheral", "signals", "description", "address", "speed", "identity",
        "modeOf"
  };
  RecordTablesTable identity{"write", "expect", "mask", "reset", "resetUs", "cite"};
  RecordTablesTable address{"fixed", "oneOf", "base", "bits", "pin", "pins", "map", "note"};
  RecordTablesTable bootloader{"interface", "pins", "protocol", "straps", "entry", "cite"};
  RecordTablesTable symbol{"standard", "map", "layout"};
  RecordTablesTable side_layout{"left", "right", "top", "bottom"};
  RecordTablesTable value{"label", "unit", "choices", "required"};
  RecordTablesTable package{"name", "aliases", "footprint", "body", "symbol"};
};

void check_symbol(const PartTables& t, const Value* symbol, const std::string& where) {
  if (symbol == nullptr) return;
  keys_in_table_order(*symbol, t.symbol, where + " symbol");
  if (const Value* layout = symbol->find("layout")) {
    std::vector<std::string> keys;
    for (const auto& m : layout->object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"left", "right", "top", "bottom"})) << where;
  }
}

// Every built-in part as its record writes it: each nested record's keys in its table's
// order, and the members a table always writes present.
TEST(PartRecords, EveryBuiltInPartAgainstTheKeyTables) {
  const PartTables t;
  std::size_t seen_power = 0, seen_interfaces = 0, seen_checks = 0;
  for (const auto& entry : fs::directory_iterator(library_data() / "parts")) {
    auto part = kv_library::parse_part_json(record_tables_read(entry.path()));
    if (!part) continue;
    const Value v = kv_json::to_json_value(*part);
    const std::string where = entry.path().filename().string();
    for (const Value& p : v.find("power") ? v.find("power")->array() : kv_json::Array()) {
      ++seen_power;
      keys_in_table_order(p, t.power, where + " power");
      has_keys(p, std::array<std::string_view, 3>{"pins", "kind", "voltage"}, where);
      keys_in_table_order(*p.find("voltage"), t.range, where + " voltage");
      if (const Value* f = p.find("feedback")) {
        keys_in_table_order(*f, t.feedback, where + " feedback");
        if (const Value* r = f->find("referredTo")) {
          EXPECT_NE(r->string(), "ground") << where;
        }
      }
    }
    for (const Value& p : v.find("tvs") ? v.find("tvs")->array() : kv_json::Array()) {
      keys_in_table_order(p, t.tvs, where + " tvs");
      has_keys(p, std::array<std::string_view, 3>{"pins", "standoff", "cite"}, where);
      if (const Value* b = p.find("bidirectional")) {
        EXPECT_TRUE(b->as_bool()) << where;
      }
      for (const Value& c : p.find("clamp") ? p.find("clamp")->array() : kv_json::Array()) {
        std::vector<std::string> keys;
        for (const auto& m : c.object()) keys.push_back(m.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"volts", "amps", "pulse"})) << where;
      }
      if (const Value* r = p.find("reverse")) keys_in_table_order(*r, t.tvs_reverse, where);
      if (const Value* w = p.find("power")) keys_in_table_order(*w, t.pulse_power, where);
    }
    if (const Value* c = v.find("crystal")) keys_in_table_order(*c, t.crystal, where + " crystal");
    for (const Value& c : v.find("checks") ? v.find("checks")->array() : kv_json::Array()) {
      ++seen_checks;
      keys_in_table_order(c, t.check, where + " check");
      has_keys(c, std::array<std::string_view, 4>{"id", "rule", "severity", "message"}, where);
      if (const Value* o = c.find("onlyIfConnected")) {
        EXPECT_TRUE(o->as_bool()) << where;
      }
    }
    for (const Value& l :
         v.find("absoluteMaximum") ? v.find("absoluteMaximum")->array() : kv_json::Array()) {
      keys_in_table_order(l, t.limit, where + " limit");
      EXPECT_NE(l.find("pins"), nullptr) << where;
    }
    if (const Value* r = v.find("ratings")) keys_in_table_order(*r, t.ratings, where + " ratings");
    for (const Value& th : v.find("thermal") ? v.find("thermal")->array() : kv_json::Array()) {
      keys_in_table_order(th, t.thermal, where + " thermal");
    }
    for (const Value& i : v.find("interfaces") ? v.find("interfaces")->array() : kv_json::Array()) {
      ++seen_interfaces;
      keys_in_table_order(i, t.interface, where + " interface");
      if (const Value* id = i.find("identity")) {
        keys_in_table_order(*id, t.identity, where + " identity");
        has_keys(*id, std::array<std::string_view, 2>{"expect", "cite"}, where);
      }
      if (const Value* a = i.find("address"))
        keys_in_table_order(*a, t.address, where + " address");
      if (const Value* sp = i.find("speed")) keys_in_table_order(*sp, t.range, where + " speed");
    }
    for (const Value& b :
         v.find("bootloaders") ? v.find("bootloaders")->array() : kv_json::Array()) {
      keys_in_table_order(b, t.bootloader, where + " bootloader");
    }
    if (const Value* value = v.find("value")) {
      keys_in_table_order(*value, t.value, where + " value");
      if (const Value* r = value->find("required")) {
        EXPECT_FALSE(r->as_bool()) << where;
      }
    }
    check_symbol(t, v.find("symbol"), where);
    for (const Value& p : v.find("packages")->array()) {
      keys_in_table_order(p, t.package, where + " package");
      has_keys(p, std::array<std::string_view, 2>{"name", "footprint"}, where);
      if (const Value* a = p.find("aliases")) {
        EXPECT_FALSE(a->array().empty()) << where;
      }
      check_symbol(t, p.find("symbol"), where + " package");
    }
  }
  EXPECT_GT(seen_power, 20u);
  EXPECT_GT(seen_interfaces, 10u);
  EXPECT_GT(seen_checks, 20u);
}

TEST(PartRecords, PackageMembers) {
  for (
      std::string_view text : {
          R"({"name":"SOT-23","footprint":{"generator":"sot","params":{"package":"SOT-23","density":"nominal"}}})",
          R"({"name":"SOT-23","aliases":["TO-236"],"footprint":{"generator":"sot","params":{"package":"SOT-23","density":"nominal"}},"symbol":{"layout":{"left":["1"],"right":[],"top":[],"bottom":[]}}})",
      }) {
    auto package = kv_json::from_text<kv_library::Package>(text);
    ASSERT_TRUE(package) << package.error().text();
    EXPECT_EQ(kv_json::to_json_text(*package), text);
  }
  auto no_aliases = kv_json::from_text<kv_library::Package>(
      R"({"name":"X","aliases":[],"footprint":{"generator":"sot89","params":{"density":"nominal"}}})");
  ASSERT_TRUE(no_aliases);
  EXPECT_EQ(kv_json::to_json_text(*no_aliases),
            R"({"name":"X","footprint":{"generator":"sot89","params":{"density":"nominal"}}})");
}

// An enumeration's names in variant order, each written the same in both targets.
template <class E>
std::vector<std::string> written_names(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    const E e = static_cast<E>(i);
    const std::string text = kv_json::to_json_text(e);
    EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(e)), text);
    EXPECT_TRUE(text.size() >= 2 && text.front() == '"') << text;
    out.push_back(text.size() >= 2 ? text.substr(1, text.size() - 2) : text);
  }
  return out;
}

using RecordTablesNames = std::vector<std::string>;

TEST(FootprintEnumerations, NamesInVariantOrder) {
  using namespace kv_library;
  EXPECT_EQ(written_names<Density>(3), (RecordTablesNames{"most", "nominal", "least"}));
  EXPECT_EQ(written_names<MelfPackage>(2), (RecordTablesNames{"MiniMELF", "MELF"}));
  EXPECT_EQ(written_names<BodyOutline>(2), (RecordTablesNames{"rect", "d-shape"}));
  EXPECT_EQ(written_names<PadType>(4), (RecordTablesNames{"smd", "tht", "npth", "connector"}));
  EXPECT_EQ(written_names<PatternPadKind>(3), (RecordTablesNames{"smd", "tht", "npth"}));
  EXPECT_EQ(written_names<Mount>(3), (RecordTablesNames{"smd", "throughHole", "unspecified"}));
  EXPECT_EQ(written_names<Pin1Mark>(4), (RecordTablesNames{"left", "top", "bar", "none"}));
  EXPECT_EQ(written_names<HeaderStyle>(3), (RecordTablesNames{"vertical", "horizontal", "smd"}));
  EXPECT_EQ(written_names<HoleStyle>(3), (RecordTablesNames{"npth", "plated", "platedVias"}));
  EXPECT_EQ(written_names<JstSeries>(4), (RecordTablesNames{"PH", "XH", "SH", "GH"}));
  EXPECT_EQ(written_names<UsbCModel>(1), (RecordTablesNames{"HRO-TYPE-C-31-M-12"}));
  EXPECT_EQ(written_names<UsbMicroBModel>(1), (RecordTablesNames{"XKB-U254-051T-4BH83-F1S"}));
  EXPECT_EQ(written_names<UsbAModel>(1), (RecordTablesNames{"DS1095-WNR0"}));
  EXPECT_EQ(written_names<BarrelJackModel>(1), (RecordTablesNames{"PJ-002A"}));
  EXPECT_EQ(written_names<Rj45Model>(1), (RecordTablesNames{"HR911105A"}));
  EXPECT_EQ(written_names<EncoderModel>(2), (RecordTablesNames{"EC11E", "EC11E-switch"}));
  EXPECT_EQ(written_names<MicroSdModel>(1), (RecordTablesNames{"DM3AT-SF-PEJM5"}));
  EXPECT_EQ(written_names<SmaModel>(1), (RecordTablesNames{"BWSMA-KWE-Z001"}));
}

}  // namespace
