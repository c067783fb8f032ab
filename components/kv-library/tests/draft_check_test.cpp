// The draft check: fixture drafts as the assistant proposes them, each with
// its exact issue list; single changes to a clean draft (a table of edits →
// the findings they cause); the built part passes the part check, saves and
// reads back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/library.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-library/wizard/schema.hpp"
#include "kv-library/wizard/validate.hpp"

namespace kv_library {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture interfaces and parts as curated files, and one user part.
Library make_library() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"interfaces/i2c.json", "interfaces/spi.json", "parts/tps7a02.json",
                           "parts/tmp117.json", "parts/attiny85.json"}) {
    files.emplace_back(name, read_file(std::string(KV_TEST_DATA_DIR) + "/" + name));
  }
  std::vector<LibraryEntry> curated;
  for (const auto& [path, text] : files) curated.push_back({path, text});
  Library lib;
  load_library_entries(lib, curated, ItemOrigin::curated);
  EXPECT_TRUE(lib.problems.empty());
  std::string user = files[2].second;
  user.replace(user.find("\"tps7a0233dbv\""), 14, "\"user:my-ldo\"");
  user.replace(user.find("TPS7A0233DBVR"), 13, "MYLDO1");
  const LibraryEntry mine[] = {{"parts/my-ldo.json", user}};
  load_library_entries(lib, mine, ItemOrigin::user);
  EXPECT_TRUE(lib.problems.empty()) << (lib.problems.empty() ? "" : lib.problems[0].message);
  return lib;
}

const Library& draft_check_library() {
  static const Library lib = make_library();
  return lib;
}

kv_json::Value draft_value(const std::string& name) {
  auto v = kv_json::parse_json_value(read_file(std::string(KV_TEST_DATA_DIR) + "/drafts/" + name));
  EXPECT_TRUE(v) << name;
  return v ? *v : kv_json::Value();
}

DraftPart read_draft(const kv_json::Value& value) {
  auto d = parse_draft(value);
  EXPECT_TRUE(d) << (d ? "" : d.error().path + " " + d.error().message);
  return d ? *d : DraftPart{};
}

std::string text_of(const kv_json::Value& v) {
  return kv_json::to_json_text(v);
}

// "severity code path: message" per issue, one a line.
std::string listing(const std::vector<Issue>& issues) {
  std::string out;
  for (const Issue& i : issues) {
    out += kv_json::to_json_value(i.severity).string() + " " + i.code + " " + i.path + ": " +
           i.message + "\n";
  }
  return out;
}

TEST(DraftCheck, CleanDraftBuildsSavesAndReadsBack) {
  DraftPart draft = read_draft(draft_value("tps7a02_draft.json"));
  DraftValidation v = validate_draft(draft, draft_check_library());
  EXPECT_EQ(listing(v.issues),
            "info suggested-footprint packages[0].footprint: Footprint SOT95P280X145-5N, KiCad's "
            "SOT-23-5, from \u201CSOT-23 (DBV), 5 pins\u201D: check it against the package drawing "
            "on page 40.\n");
  ASSERT_EQ(v.issues.size(), 1u);
  ASSERT_EQ(v.issues[0].fix.size(), 2u);
  EXPECT_EQ(v.issues[0].fix[0].path, "packages[0].footprint");
  EXPECT_EQ(kv_json::to_json_text(v.issues[0].fix[0].value),
            R"({"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}})");
  EXPECT_EQ(v.issues[0].fix[1].path, "packages[0].name");
  EXPECT_EQ(kv_json::to_json_text(v.issues[0].fix[1].value), R"("SOT-23-5")");
  ASSERT_TRUE(v.part);
  const Part& part = *v.part;
  EXPECT_EQ(part.id, "user:tps7a0233pdbvr");
  EXPECT_EQ(part.reference, "U");
  EXPECT_EQ(part.verification, Verification::user);
  EXPECT_EQ(part.datasheet, "https://www.ti.com/lit/ds/symlink/tps7a02.pdf");
  ASSERT_EQ(part.packages.size(), 1u);
  EXPECT_EQ(part.packages[0].name, "SOT-23-5");
  EXPECT_EQ(part.packages[0].aliases, std::vector<std::string>{"DBV"});
  ASSERT_EQ(part.provenance.sources.size(), 1u);
  const Citation& source = part.provenance.sources[0];
  EXPECT_EQ(source.pages, (std::vector<std::uint32_t>{3, 4, 5, 40}));
  EXPECT_EQ(source.sections, "pins on PDF p. 3\u20134; package on PDF p. 40");
  EXPECT_EQ(source.sha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  EXPECT_EQ(source.covers, "pin table and package, checked in the Part wizard");
  EXPECT_EQ(part.provenance.notes,
            (std::vector<std::string>{"Made in the Part wizard: its pins and package were checked "
                                      "by the user against the datasheet.",
                                      "The fixed 3.3 V option is assumed from the part number."}));

  auto saved = part_from_draft(draft, draft_check_library(), "2026-11-26");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->provenance.checked, "2026-11-26");
  LibraryLookups lookups(draft_check_library());
  EXPECT_TRUE(check_part(*saved, lookups));
  std::string text;
  saved->write_json(text);
  auto back = parse_part_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, *saved);

  auto bad_date = part_from_draft(draft, draft_check_library(), "2026-2-3");
  ASSERT_FALSE(bad_date);
  EXPECT_EQ(listing(bad_date.error()),
            "error date : The check date: `2026-2-3` is not a date like 2026-11-26.\n");
  EXPECT_TRUE(part_from_draft(draft, draft_check_library(), "2026-13-45"));
  EXPECT_TRUE(part_from_draft_today(draft, draft_check_library()));

  // The saved part opens as a draft that checks the same.
  DraftPart reopened = draft_from_part(*saved);
  DraftValidation again = validate_draft(reopened, draft_check_library());
  EXPECT_EQ(listing(again.issues), "info page pins: Pins 1\u20135 cite no datasheet page.\n");
  ASSERT_TRUE(again.part);
}

TEST(DraftCheck, FlawedProposal) {
  DraftValidation v = validate_draft(read_draft(draft_value("tmp117_draft.json")), draft_check_library());
  EXPECT_EQ(
      listing(v.issues),
      "error pad-without-pin packages[0]: The WSON-6 footprint has pad 7 with no pin: the pin "
      "table "
      "has 6 pins and the footprint 7 pads.\n"
      "error missing-signal interfaces[0].signals: A I2C target needs `SCL`.\n"
      "warning in-library mpns[0]: The library already has TMP117AIDRVR as `tmp117aidrv` (in the "
      "library): designs can use it as it is.\n"
      "warning uncertain pins[2]: The AI isn't sure of pin 3 (/ALERT) (confidence 0.55): check "
      "the row against the datasheet on page 3.\n"
      "warning pin-type pins[4].type: Pin 5 (V+) is typed `input` but looks like a supply pin: "
      "type it `power-in`, so ERC checks it as one.\n"
      "warning assumed packages[0].description: The footprint assumes what \u201CWSON-6 2 x 2 mm, "
      "0.65 mm pitch, exposed pad 1.5 x 1.1 mm\u201D leaves out: Terminals 0.25\u20130.35 mm wide "
      "and 0.3\u20130.5 mm long, typical for 0.65 mm pitch (JEDEC MO-220). 0.75 mm high, typical "
      "for WSON. Body \u00B10.1 mm. The pin table has no pin for the exposed pad, numbered 7 "
      "here.\n"
      "info active-low-name pins[2].name: Library parts write `/ALERT` as `ALERT` with "
      "`activeLow`, so references stay easy to type.\n"
      "info page pins: Pins 4 cite no datasheet page.\n"
      "info suggested-footprint packages[0].footprint: Footprint SON65P200X200X75-7N, KiCad's "
      "DFN-6-1EP_2x2mm_P0.65mm_EP1.1x1.5mm, from \u201CWSON-6 2 x 2 mm, 0.65 mm pitch, exposed "
      "pad 1.5 x 1.1 mm\u201D: check it against the package drawing on page 52.\n");
  // The two edits of the active-low info and the one of the type warning.
  ASSERT_EQ(v.issues[6].fix.size(), 2u);
  EXPECT_EQ(
      text_of(issue_to_value(v.issues[6])),
      R"({"severity":"info","code":"active-low-name","path":"pins[2].name","message":"Library parts write `/ALERT` as `ALERT` with `activeLow`, so references stay easy to type.","fix":[{"path":"pins[2].name","value":"ALERT"},{"path":"pins[2].activeLow","value":true}]})");
  EXPECT_EQ(
      text_of(issue_to_value(v.issues[4]))
              .find(R"("fix":[{"path":"pins[4].type","value":"power-in"}])") != std::string::npos,
      true);
  EXPECT_FALSE(v.part);
}

TEST(DraftCheck, DesignDataIssuesCarryTheirSchema) {
  kv_json::Value v = draft_value("tps7a02_draft.json");
  v.object().insert("category", kv_json::Value("sensor"));
  v.object().insert("power", kv_json::Value(kv_json::Array{}));
  v.object().insert("absoluteMaximum", kv_json::Value(kv_json::Array{}));
  v.object().shift_remove("temperature");
  DraftValidation result = validate_draft(read_draft(v), draft_check_library());
  const kv_json::Value whole = part_draft_schema();
  int seen = 0;
  for (const Issue& i : result.issues) {
    if (i.code != "no-power" && i.code != "no-absolute-maximum" && i.code != "no-temperature") {
      EXPECT_FALSE(i.schema) << i.code;
      continue;
    }
    ++seen;
    ASSERT_TRUE(i.schema) << i.code;
    EXPECT_EQ(*i.schema, *whole.find("properties")->find(i.path)) << i.code;
  }
  EXPECT_EQ(seen, 3);
}

// Walks a path of keys and [i] positions, creating objects on the way.
kv_json::Value* at_path(kv_json::Value& root, std::string_view path) {
  kv_json::Value* at = &root;
  while (!path.empty()) {
    if (path.front() == '.') path.remove_prefix(1);
    if (path.front() == '[') {
      std::size_t close = path.find(']');
      std::size_t i = std::stoul(std::string(path.substr(1, close - 1)));
      if (!at->is_array() || at->array().size() <= i) return nullptr;
      at = &at->array()[i];
      path.remove_prefix(close + 1);
      continue;
    }
    std::size_t stop = std::min(path.find('.'), path.find('['));
    std::string_view key = path.substr(0, stop);
    if (!at->is_object()) *at = kv_json::Value(kv_json::Object{});
    at = &at->object().get_or_insert(key);
    path.remove_prefix(std::min(stop, path.size()));
  }
  return at;
}

struct Edit {
  std::string_view path;
  std::string_view json;  // "-" removes the member
};

struct DraftCheckRow {
  std::vector<Edit> edits;
  std::string expected;  // the listing
};

std::string outcome(const std::vector<Edit>& edits) {
  kv_json::Value v = draft_value("tps7a02_draft.json");
  // A clean base: the package named and its suggestion taken.
  *at_path(v, "packages[0].name") = kv_json::Value("SOT-23-5");
  *at_path(v, "packages[0].footprint") =
      *kv_json::parse_json_value(R"({"generator":"sot","params":{"package":"SOT-23-5"}})");
  for (const Edit& e : edits) {
    if (e.json == "-") {
      std::string_view path = e.path;
      std::size_t dot = path.rfind('.');
      kv_json::Value* parent = dot == std::string_view::npos ? &v : at_path(v, path.substr(0, dot));
      parent->object().shift_remove(dot == std::string_view::npos ? path : path.substr(dot + 1));
      continue;
    }
    auto value = kv_json::parse_json_value(e.json);
    EXPECT_TRUE(value) << e.json;
    *at_path(v, e.path) = *value;
  }
  auto draft = parse_draft(v);
  if (!draft) return "parse " + draft.error().path + ": " + draft.error().message;
  DraftValidation result = validate_draft(*draft, draft_check_library());
  EXPECT_EQ(result.part.has_value(),
            std::none_of(result.issues.begin(), result.issues.end(),
                         [](const Issue& i) { return i.severity == Severity::error; }));
  return listing(result.issues);
}

TEST(DraftCheck, SingleChanges) {
  // clang-format off
  const DraftCheckRow rows[] = {
      {{}, ""},
      {{{"version", "2"}}, "error version version: This draft is version 2; Korvane reads version 1.\n"},
      {{{"id", "\"user:TPS7A02\""}}, "error id id: Part `TPS7A02` is not a valid id: use 1 to 64 lowercase letters, digits, `-`, `_` or `.`, starting with a letter or digit. Try `user:tps7a02`.\n"},
      {{{"id", "\"ti:lm358\""}}, "error id id: `ti:lm358` isn't an id your parts can have: theirs are `user:` and a library id, like `user:ti-lm358`.\n"},
      {{{"name", "-"}, {"description", "-"}, {"category", "-"}, {"mpns", "[]"}}, "error id id: Give the part an id, a part number or a name.\n" "error name name: Give the part a name of 1 to 80 characters: its part number, like `TPS7A02`.\n" "error description description: Describe the part in a sentence (up to 600 characters): what it is and what it does.\n" "warning category category: No category: the part is filed under Other.\n"},
      {{{"name", "\"123456789012345678901234567890123456789012345678901234567890123456789012345678901\""}}, "error name name: Give the part a name of 1 to 80 characters: its part number, like `TPS7A02`.\n"},
      {{{"name", "\"   \""}}, "error name name: Give the part a name of 1 to 80 characters: its part number, like `TPS7A02`.\n"},
      {{{"reference", "\"sw\""}}, "error reference reference: Reference prefix `sw` must be 1 to 4 capital letters (`U`, `R`, `SW`).\n"},
      {{{"reference", "\"ABCDE\""}}, "error reference reference: Reference prefix `ABCDE` must be 1 to 4 capital letters (`U`, `R`, `SW`).\n"},
      {{{"reference", "\"\""}}, "error reference reference: Reference prefix `` must be 1 to 4 capital letters (`U`, `R`, `SW`).\n"},
      {{{"reference", "\"SW\""}}, ""},
      {{{"keywords", "[\"ldo\", \"\"]"}}, "error keyword keywords[1]: Keywords have 1 to 40 characters.\n"},
      {{{"mpns", "[\"tps7a02-33dbvr\"]"}}, "warning in-library mpns[0]: The library already has tps7a02-33dbvr as `tps7a0233dbv` (in the library): designs can use it as it is.\n"},
      {{{"mpns", "[\"myldo-1\"]"}}, ""},
      {{{"id", "\"my-ldo\""}}, "warning replaces id: Your library already has `user:my-ldo` (TPS7A0233); saving replaces it.\n"},
      {{{"interfaces", "[{\"id\":\"bus\",\"type\":\"i2c\",\"role\":\"controller\",\"signals\":{}}]"}}, "error missing-signal interfaces[0].signals: A I2C controller needs `SDA`.\n" "error missing-signal interfaces[0].signals: A I2C controller needs `SCL`.\n"},
      {{{"interfaces", "[{\"id\":\"bus\",\"type\":\"i2c\",\"role\":\"host\",\"signals\":{}}]"}}, "error unknown-role interfaces[0].role: `host` is not a role of I2C: it has `controller`, `target`.\n"},
      {{{"interfaces", "[{\"id\":\"bus\",\"type\":\"spi\",\"role\":\"peripheral\",\"peripheral\":\"spi0\",\"signals\":{\"SCK\":\"SCK\"}}]"}}, "error unknown-function interfaces[0].signals.SCK: No pin has function spi0.SCK: no pin lists a spi0 function.\n"},
      {{{"pins[2].name", "\"/EN\""}}, "error unknown-pin absoluteMaximum[0].pins[1]: `EN` is not a pin of the part: did you mean `/EN` (or `IN`, `GND`)?\n" "info active-low-name pins[2].name: Library parts write `/EN` as `EN` with `activeLow`, so references stay easy to type.\n"},
      {{{"pins[2].name", "\"EN#\""}}, "error name pins[2].name: Pin name `EN#` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no spaces or `#`). Write it `EN` with `activeLow`.\n" "error unknown-pin absoluteMaximum[0].pins[1]: `EN` is not a pin of the part: did you mean `EN#` (or `IN`, `GND`)?\n"},
      {{{"pins[0].type", "\"input\""}}, "warning pin-type pins[0].type: Pin 1 (IN) is typed `input` but looks like a power input (its `power` entry says so): type it `power-in`, so ERC checks it as one.\n"},
      {{{"pins[4].type", "\"power-in\""}}, "warning pin-type pins[4].type: Pin 5 (OUT) is typed `power-in` but looks like a power output (its `power` entry says so): type it `power-out`, so ERC checks it as one.\n"},
      {{{"pins[3].functions", "[{\"spi0\": \"SCK\"}]"}}, "warning pin-type pins[3].functions: Pin 4 (NC) is typed `no-connect` but has alternate functions.\n"},
      {{{"pins[0].confidence", "0.45"}}, "warning uncertain pins[0]: The AI isn't sure of pin 1 (IN) (confidence 0.45): check the row against the datasheet on page 3.\n"},
      {{{"pins[0].confidence", "1.5"}}, "error confidence pins[0].confidence: `confidence` goes from 0 (a guess) to 1 (certain).\n"},
      {{{"pins[0].page", "0"}}, "error page pins[0].page: Pages count from 1.\n"},
      {{{"pins[1].number", "1"}}, "error duplicate-number pins[1].number: Pin number 1 is listed twice (rows 1 and 2).\n" "error pad-without-pin packages[0]: The SOT-23-5 footprint has pad 2 with no pin: the pin table has 5 pins and the footprint 5 pads.\n"},
      {{{"pins[1].type", "-"}}, "error type pins[1].type: Pin 2 (GND) needs its electrical type (`input`, `output`, `bidirectional`, `power-in`…).\n"},
      {{{"packages", "[]"}}, "error no-package packages: Say which package the part comes in: the datasheet's words (`SOIC-8`, `QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2`) or a footprint.\n"},
      {{{"packages[0].footprint", "{\"generator\":\"sot\",\"params\":{\"package\":\"SOT-23-6\"}}"}}, "error pad-without-pin packages[0]: The SOT-23-5 footprint has pad 6 with no pin: the pin table has 5 pins and the footprint 6 pads.\n"},
      {{{"defaultPackage", "\"dbv\""}}, ""},
      {{{"defaultPackage", "\"SOT-23-6\""}}, "error default-package defaultPackage: `SOT-23-6` is not one of the part's packages.\n"},
      {{{"interfaces", "[{\"id\":\"i2c\",\"type\":\"i2c\",\"role\":\"target\",\"signals\":{\"SDA\":\"EN\"}}]"}}, "error missing-signal interfaces[0].signals: A I2C target needs `SCL`.\n"},
      {{{"interfaces", "[{\"id\":\"EN\",\"type\":\"i2x\",\"role\":\"target\",\"signals\":{}}]"}}, "error interface interfaces[0].id: Interface id `EN` is used twice or is also a pin name.\n" "error unknown-interface interfaces[0].type: There's no interface type `i2x`: did you mean `i2c`?\n"},
      {{{"power[0].pins", "[\"#12\"]"}}, "error unknown-pin power[0].pins[0]: `#12` is not a pin of the part: its pins are numbered 1–5.\n" "warning no-power power: Give IN's recommended range from the datasheet (`power`: an `input` entry with `voltage` and `current`; a regulator's outputs as `output` entries with `source`): design checks hold rails and the power budget to it.\n"},
      {{{"checks[0].rule", "{\"kind\":\"connect\",\"pins\":[\"IN\"]}"}}, "error connect-one checks[0].rule: `connect` wires two or more of the part's own pins together. A pin that must be tied to one of several nets (an address pin to GND, VDD, SDA or SCL) is `driven`: never left floating.\n"},
      {{{"checks[0].rule", "{\"kind\":\"attached\",\"interface\":\"usb\"}"}}, "error unknown-interface checks[0].rule.interface: The part has no interface `usb`.\n"},
      {{{"category", "\"sensor\""}, {"power", "[]"}, {"absoluteMaximum", "[]"}, {"temperature", "-"}}, "warning no-power power: Give IN, OUT's recommended range from the datasheet (`power`: an `input` entry with `voltage` and `current`; a regulator's outputs as `output` entries with `source`): design checks hold rails and the power budget to it.\n" "warning no-absolute-maximum absoluteMaximum: Give the absolute maximum ratings of the supply and I/O pins (`absoluteMaximum`): design checks use them to catch a rail or a signal that would overstress a pin.\n" "warning no-temperature temperature: Give the operating temperature range (`temperature`, °C).\n"},
      {{{"category", "\"connector\""}, {"power", "[]"}, {"absoluteMaximum", "[]"}, {"temperature", "-"}}, ""},
      {{{"datasheet.url", "\"ftp://x.example/ds.pdf\""}, {"datasheet.sha256", "\"abc\""}, {"datasheet.file", "\"docs/ds.pdf\""}, {"datasheet.pages", "[0]"}}, "error url datasheet.url: `ftp://x.example/ds.pdf` is not a web address.\n" "error sha256 datasheet.sha256: `sha256` is the PDF's SHA-256, 64 hex digits.\n" "error file datasheet.file: `file` is the PDF's name, without folders.\n" "error page datasheet.pages: Pages count from 1.\n"},
      {{{"datasheet.title", "-"}}, "warning no-datasheet datasheet.title: Give the datasheet's title, as its first page writes it.\n"},
      {{{"datasheet", "-"}}, "warning no-datasheet datasheet: Say which datasheet the pins come from (title and revision), so you can check them later.\n"},
      {{{"thermal", "[{\"packages\":[\"SOT-99\"],\"thetaJA\":100}]"}}, "error part : Thermal data: `SOT-99` is not a package of TPS7A0233: it has `SOT-23-5`.\n"},
  };
  // clang-format on
  for (const DraftCheckRow& row : rows) {
    std::string edits;
    for (const Edit& e : row.edits) edits += std::string(e.path) + "=" + std::string(e.json) + " ";
    EXPECT_EQ(outcome(row.edits), row.expected) << edits;
  }
}

}  // namespace
}  // namespace kv_library
