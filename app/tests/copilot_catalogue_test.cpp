// The assistant's tool catalogue (goldens, the schemas checked by an independent JSON
// Schema validator, names and budgets), the argument readers of every tool, and the
// result forms and text helpers the tools share.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/budgets.hpp"
#include "copilot/tools/catalogue.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/results.hpp"
#include "copilot_test_support.hpp"
#include "jobs/requests.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/search.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path golden_dir() {
  return fs::path(KV_TEST_DATA_DIR) / "copilot";
}

// The offered definitions against their golden file; KV_UPDATE_GOLDENS=1 rewrites it.
void expect_golden(bool pictures, const std::string& file) {
  std::string text = kv_json::to_pretty(tool_definitions_json(pictures)) + "\n";
  const auto path = golden_dir() / file;
  if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
  }
  EXPECT_EQ(text, read_file(path)) << file;
}

TEST(CopilotCatalogue, Goldens) {
  expect_golden(true, "tools.json");
  expect_golden(false, "tools-without-pictures.json");
}

TEST(CopilotCatalogue, NamesOrderAndBudgets) {
  const std::vector<std::string_view> ten = {
      "get_design",  "search_library", "get_part",       "read_datasheet", "build_design",
      "place_parts", "route_board",    "estimate_order", "propose_part",   "render_view"};
  EXPECT_EQ(tool_names(true), ten);
  auto nine = ten;
  nine.pop_back();
  EXPECT_EQ(tool_names(false), nine);

  auto catalogue = tool_catalogue();
  ASSERT_EQ(catalogue.size(), 10u);
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(catalogue[i].kind), i);
    EXPECT_EQ(catalogue[i].name, ten[i]);
    EXPECT_EQ(catalogue[i].description.find("{}"), std::string::npos) << ten[i];
  }
  const auto& build = catalogue[4].description;
  EXPECT_TRUE(build.ends_with("a turn has 40 builds.")) << build;
  const auto& render = catalogue[9].description;
  EXPECT_NE(render.find("uses no builds. A turn has 24 pictures. A view"), std::string::npos);
  EXPECT_TRUE(render.ends_with("(`sinceTheSameView`).")) << render;
  EXPECT_NE(catalogue[1].description.find("at most 5 a search, 6 searches a turn"),
            std::string::npos);
  EXPECT_TRUE(catalogue[1].description.ends_with("share 60 library lookups per turn."));
  EXPECT_NE(catalogue[3].description.find("(at most 6)"), std::string::npos);
  EXPECT_TRUE(catalogue[3].description.ends_with("A turn has 12 reads."));
  EXPECT_TRUE(catalogue[8].description.ends_with("A turn has 6 proposals."));

  // Key order of an object schema, and of the properties.
  EXPECT_TRUE(kv_json::to_compact(catalogue[1].parameters)
                  .starts_with(R"({"type":"object","properties":{"text":{"type":"string",)"));
  std::vector<std::string> keys;
  for (const auto& m : catalogue[1].parameters.object()) keys.push_back(m.key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"type", "properties", "required", "additionalProperties"}));
  keys.clear();
  for (const auto& m : catalogue[1].parameters.object().find("properties")->object())
    keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "kind", "category", "package", "verifiedOnly",
                                            "limit"}));
  EXPECT_EQ(kv_json::to_compact(catalogue[0].parameters),
            R"({"type":"object","properties":{},"additionalProperties":false})");
  // Only search_library and get_part require anything at the top level.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(catalogue[i].parameters.object().contains("required"), i == 1 || i == 2) << ten[i];
  }
  const auto& effort =
      *catalogue[5].parameters.object().find("properties")->object().find("effort");
  EXPECT_TRUE(effort.object().find("minimum")->is_f64());
  EXPECT_TRUE(effort.object().find("maximum")->is_u64());
}

// Each schema is meta-checked (Draft 2020-12) and validated against arguments it must
// accept and refuse, by python3-jsonschema rather than by our own reading of the schema.
TEST(CopilotCatalogue, SchemasValidateTheirExamples) {
  struct Examples {
    std::size_t tool;
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
  } examples[] = {
      {0, {"{}"}, {R"({"x":1})"}},
      {1,
       {R"({"text":"can"})", R"({"text":"","kind":"block","limit":25,"verifiedOnly":true})"},
       {"{}", R"({"text":"a","limit":26})", R"({"text":"a","kind":"footprint"})",
        R"({"text":"a","category":"mcus"})"}},
      {2, {R"({"id":"rp2040","package":"QFN-56"})"}, {"{}", R"({"id":3})"}},
      {3,
       {"{}", R"({"part":"x","pages":[1,6]})"},
       {R"({"pages":[]})", R"({"pages":[0]})", R"({"pages":[1,2,3,4,5,6,7]})"}},
      {4,
       {R"({"changes":{},"note":"x","reroute":false})", R"({"design":{}})"},
       {R"({"board":{}})", R"({"changes":[]})"}},
      {5,
       {R"({"fitBoard":true})", R"({"fitBoard":{"room":"more","width":20}})",
        R"({"effort":0.2,"starts":8,"seed":0,"aspect":0.5})"},
       {R"({"fitBoard":{"room":"less"}})", R"({"effort":0.1})", R"({"starts":9})",
        R"({"aspect":0})", R"({"seed":-1})"}},
      {6, {R"({"nets":["GND"],"timeLimit":120})"}, {R"({"timeLimit":0.5})", R"({"grid":1})"}},
      {7,
       {R"({"quantity":5,"assembly":true,"panel":{"columns":2,"rows":3}})",
        R"({"assembly":{"service":"economic","sides":["top"]}})"},
       {R"({"panel":{"columns":2}})", R"({"quantity":0})", R"({"assembly":{"sides":["left"]}})"}},
  };
  kv_json::Array cases;
  auto catalogue = tool_catalogue();
  for (const auto& tool : catalogue) {
    kv_json::Object entry;
    entry.insert("name", kv_json::Value(tool.name));
    entry.insert("schema", tool.parameters);
    kv_json::Array accepted, refused;
    for (const auto& e : examples) {
      if (e.tool != static_cast<std::size_t>(tool.kind)) continue;
      for (const auto& text : e.accepted) accepted.push_back(json(text));
      for (const auto& text : e.refused) refused.push_back(json(text));
    }
    entry.insert("accepted", kv_json::Value(std::move(accepted)));
    entry.insert("refused", kv_json::Value(std::move(refused)));
    cases.push_back(kv_json::Value(std::move(entry)));
  }
  testing::TempDir dir;
  std::ofstream(dir.path() / "cases.json") << kv_json::to_compact(kv_json::Value(std::move(cases)));
  std::ofstream(dir.path() / "check.py") << R"PY(
import json, sys
from jsonschema import Draft202012Validator
bad = 0
for case in json.load(open(sys.argv[1])):
    Draft202012Validator.check_schema(case["schema"])
    v = Draft202012Validator(case["schema"])
    for a in case["accepted"]:
        if not v.is_valid(a): print(case["name"], "refused", json.dumps(a)); bad += 1
    for r in case["refused"]:
        if v.is_valid(r): print(case["name"], "accepted", json.dumps(r)); bad += 1
sys.exit(1 if bad else 0)
)PY";
  const std::string command = "python3 " + (dir.path() / "check.py").string() + " " +
                              (dir.path() / "cases.json").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
}

TEST(CopilotToolArguments, EveryReader) {
  // The message after "Invalid <tool> arguments: ", or "" when the arguments read.
  struct Case {
    ToolKind tool;
    std::string_view arguments;
    std::string_view error;
  } cases[] = {
      {ToolKind::place_parts, "{}", ""},
      {ToolKind::route_board, "{}", ""},
      {ToolKind::search_library, "{}", ""},
      {ToolKind::estimate_order, "{}", ""},
      {ToolKind::read_datasheet, "{}", ""},
      {ToolKind::build_design, "{}", ""},
      {ToolKind::get_part, "{}", "missing field `id`"},
      {ToolKind::get_part, R"({"id":"r","package":"0603"})", ""},
      {ToolKind::place_parts, R"({"allowBottom":null})", "invalid type: null, expected a boolean"},
      {ToolKind::place_parts, R"({"planPins":null})", ""},
      {ToolKind::place_parts, R"({"parts":null})", "invalid type: null, expected a sequence"},
      {ToolKind::route_board, R"({"nets":null})", "invalid type: null, expected a sequence"},
      {ToolKind::route_board, R"({"nets":[]})", ""},
      {ToolKind::place_parts, R"({"seed":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {ToolKind::place_parts, R"({"starts":-1})", "invalid value: integer `-1`, expected usize"},
      {ToolKind::place_parts, R"({"effort":1})", ""},
      {ToolKind::place_parts, R"({"fitBoard":{"room":"more"}})", ""},
      {ToolKind::place_parts, R"({"fitBoard":{"room":"less"}})",
       "data did not match any variant of untagged enum FitBoard"},
      {ToolKind::place_parts, R"({"fitBoard":{"widht":3}})",
       "data did not match any variant of untagged enum FitBoard"},
      {ToolKind::place_parts, R"({"fitBoard":3})",
       "data did not match any variant of untagged enum FitBoard"},
      {ToolKind::estimate_order, R"({"quantity":5000000000})",
       "invalid value: integer `5000000000`, expected u32"},
      {ToolKind::estimate_order, R"({"panel":{"columns":2}})", "missing field `rows`"},
      {ToolKind::estimate_order, R"({"assembly":{"service":"x"},"fab":"jlcpcb"})", ""},
      {ToolKind::place_parts, R"({"Parts":[]})",
       "unknown field `Parts`, expected one of `parts`, `seed`, `effort`, `starts`, "
       "`allowBottom`, `keepPlaced`, `fitBoard`, `aspect`, `planPins`, `reroute`, `note`"},
      {ToolKind::get_part, R"({"id":"x","pkg":"y"})",
       "unknown field `pkg`, expected `id` or `package`"},
      {ToolKind::search_library, R"({"kind":"blocks"})",
       "unknown variant `blocks`, expected one of `part`, `block`, `footprint`"},
      {ToolKind::read_datasheet, R"({"pages":[1,2],"asset":"ds1"})", ""},
      {ToolKind::read_datasheet, R"({"pages":[-1]})", "invalid value: integer `-1`, expected u64"},
      {ToolKind::build_design, R"({"changes":{"title":"x"},"note":7})",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    const kv_json::Value arguments = json(c.arguments);
    std::string error;
    auto take = [&](auto read) {
      if (!read) error = read.error();
    };
    switch (c.tool) {
      case ToolKind::place_parts:
        take(read_arguments<jobs::Request>(c.tool, arguments));
        break;
      case ToolKind::route_board:
        take(read_arguments<jobs::RouteRequest>(c.tool, arguments));
        break;
      case ToolKind::search_library:
        take(read_arguments<LibraryQuery>(c.tool, arguments));
        break;
      case ToolKind::estimate_order:
        take(read_arguments<OrderArgs>(c.tool, arguments));
        break;
      case ToolKind::get_part:
        take(read_arguments<PartArgs>(c.tool, arguments));
        break;
      case ToolKind::read_datasheet:
        take(read_arguments<ReadArgs>(c.tool, arguments));
        break;
      case ToolKind::build_design:
        take(read_arguments<BuildArgs>(c.tool, arguments));
        break;
      default:
        FAIL() << "no reader";
    }
    const std::string expected = c.error.empty() ? ""
                                                 : "Invalid " + std::string(tool_name(c.tool)) +
                                                       " arguments: " + std::string(c.error);
    EXPECT_EQ(error, expected) << tool_name(c.tool) << " " << c.arguments;
  }
  // Values kept as given: "assembly" and a whole design.
  auto order = read_arguments<OrderArgs>(ToolKind::estimate_order,
                                         json(R"({"assembly":{"sides":["top"]}})"));
  ASSERT_TRUE(order);
  EXPECT_EQ(kv_json::to_compact(*order->assembly), R"({"sides":["top"]})");
  EXPECT_EQ(tool_arguments_value(json(R"({"b":1,"a":2})")), json(R"({"b":1,"a":2})"));
}

TEST(CopilotToolResults, FormsAndTexts) {
  auto ok = tool_result(json(R"({"a":1})"), true);
  EXPECT_EQ(ok.text_result_for_llm, R"({"a":1})");
  EXPECT_EQ(ok.result_type, "success");
  EXPECT_FALSE(ok.error);
  auto failed = tool_failure("No builds left this turn.", BUILDS_LEFT_KEY, 0);
  EXPECT_EQ(failed.text_result_for_llm,
            R"({"error":"No builds left this turn.","buildsLeftThisTurn":0})");
  EXPECT_EQ(failed.result_type, "failure");
  EXPECT_EQ(failed.error, failed.text_result_for_llm);
  auto text = tool_text_result("{}", "success");
  EXPECT_EQ(text.text_result_for_llm, "{}");
  EXPECT_FALSE(text.error);

  struct Clip {
    std::string_view text;
    std::size_t n;
    std::string_view clipped;
  } clips[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"ab  cd", 4, "ab\u2026"},
      {"ab\u00a0\u3000cd", 4, "ab\u2026"},  // no-break and ideographic spaces
      {"\u00e9\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
      {"", 0, ""},
  };
  for (const auto& c : clips) EXPECT_EQ(clip_chars(c.text, c.n), c.clipped) << c.text;
  EXPECT_EQ(trimmed_nonempty(std::string(" \u2003note\t")), "note");
  EXPECT_EQ(trimmed_nonempty(std::string(" \u2003")), std::nullopt);
  EXPECT_EQ(trimmed_nonempty(std::nullopt), std::nullopt);
}

TEST(CopilotBudgets, LimitsAndLeft) {
  TurnBudgets budgets;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(budgets.try_use(Budget::lookups));
  EXPECT_EQ(budgets.left(Budget::lookups), 0u);
  EXPECT_FALSE(budgets.try_use(Budget::lookups));
  EXPECT_EQ(budgets.used(Budget::lookups), 60u);
  budgets.counts[static_cast<std::size_t>(Budget::online_searches)] = 9;
  EXPECT_EQ(budgets.left(Budget::online_searches), 0u);
  EXPECT_EQ(budget_limit(Budget::builds), 40u);
  EXPECT_EQ(budget_limit(Budget::datasheet_reads), 12u);
  EXPECT_EQ(budget_limit(Budget::pictures), 24u);
  EXPECT_EQ(budget_limit(Budget::proposals), 6u);
  EXPECT_EQ(left_key(Budget::pictures), "rendersLeftThisTurn");
  EXPECT_TRUE(refusal_text(Budget::online_searches).empty());
}

}  // namespace
}  // namespace korvane
