// estimate_order on the README's example board (built for the generic process, which has
// no price model) with kv-fabs's built-in profiles and a saved catalogue: the choice of
// house and process, the quantity and panel bounds, the assembly reader's forms and
// sentences, the readiness order, and the answer's members in order.
#include <gtest/gtest.h>

#include <memory>

#include "catalog_pool.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/estimate_order.hpp"
#include "copilot_test_support.hpp"
#include "example_design.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "store/project_store.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

using kv_json::Value;
using testing::json;
using testing::keys_of;
using testing::library;
using testing::runtime;

std::shared_ptr<const DesignBuild> build_of(const kv_model::Design& design) {
  auto context = BuildContext::detached();
  auto build = DesignBuild::build(design, BuildLibrary{library(), nullptr}, *context, false, {});
  EXPECT_TRUE(build.has_value());
  return std::make_shared<const DesignBuild>(build ? std::move(*build) : DesignBuild{});
}

const std::shared_ptr<const DesignBuild>& example() {
  static const auto build = build_of(*design_from_value(json(testing::example_text())));
  return build;
}

OrderArgs args_of(std::string_view text) {
  auto args = kv_json::from_text<OrderArgs>(text);
  EXPECT_TRUE(args.has_value()) << text;
  return args ? *args : OrderArgs{};
}

std::string compact(const Value* value) {
  return value == nullptr ? std::string("(none)") : kv_json::to_compact(*value);
}

// The answer's member at a dotted path, compact, or the failure's sentence.
std::string at(const std::expected<kv_json::Object, std::string>& answer, std::string_view path) {
  if (!answer) return "error: " + answer.error();
  Value whole(*answer);
  const Value* here = &whole;
  while (!path.empty() && here != nullptr) {
    const auto dot = path.find('.');
    const std::string_view key = path.substr(0, dot);
    here = here->is_object() ? here->object().find(key) : nullptr;
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return compact(here);
}

TEST(CopilotEstimateOrder, ChoicesBoundsAndSentences) {
  struct Case {
    std::string arguments;
    std::string path;
    std::string expected;
  } cases[] = {
      // The generic process has no price model: the default house's process of two layers.
      {R"({})", "order.fab", R"("JLCPCB")"},
      {R"({})", "order.process", R"("jlcpcb/2-layer")"},
      {R"({})", "order.assembly", "null"},
      {R"({})", "order.panel", "null"},
      {R"({"process":"  pcbway/2-layer "})", "order.process", R"("pcbway/2-layer")"},
      {R"({"process":"pcbway/2-layer","fab":"nobody"})", "order.fab", R"("PCBWay")"},
      {R"({"process":" nowhere/2-layer "})", "",
       "error: Korvane doesn't know the process `nowhere/2-layer`."},
      {R"({"fab":" oshpark "})", "order.process", R"("oshpark/2-layer")"},
      {R"({"fab":"JLCPCB"})", "",
       "error: Korvane doesn't know the fab `JLCPCB`: use jlcpcb, pcbway, oshpark or generic."},
      {R"({"fab":"generic"})", "order.process", R"("generic/2-layer")"},
      {R"({"quantity":0})", "order.quantity", "1"},
      {R"({"quantity":250000})", "order.quantity", "100000"},
      {R"({"quantity":37})", "order.quantity", "37"},
      {R"({"assembly":false})", "order.assembly", "null"},
      {R"({"assembly":{"sides":["bottom","left","bottom"]}})", "order.assembly.sides",
       R"(["bottom","bottom"])"},
      {R"({"assembly":{"sides":"top","service":7}})", "order.assembly",
       R"({"service":"economic","sides":["top"]})"},
      {R"({"assembly":{"service":"standard"}})", "order.assembly.service", R"("standard")"},
      {R"({"assembly":{"sides":[]}})", "order.assembly.sides", "[]"},
      {R"({"assembly":{"sides":["top"],"side":"top","more":1}})", "",
       "error: `assembly` takes `service` and `sides`, not `side`."},
      {R"({"assembly":"yes"})", "",
       R"(error: `assembly` is true, false or {"service", "sides"}, not "yes".)"},
      {R"({"assembly":[1]})", "",
       R"(error: `assembly` is true, false or {"service", "sides"}, not [1].)"},
      {R"({"panel":{"columns":0,"rows":30}})", "order.panel",
       R"({"columns":1,"rows":20,"boards":20})"},
      {R"({"panel":{"columns":3,"rows":2}})", "order.panel.boards", "6"},
  };
  for (const auto& c : cases) {
    auto answer = estimate_order_answer(example(), args_of(c.arguments), "jlcpcb", nullptr);
    EXPECT_EQ(at(answer, c.path), c.expected) << c.arguments;
  }
}

TEST(CopilotEstimateOrder, HousesAndTheirProcesses) {
  const kv_fabs::ProcessRef own = *kv_fabs::find_process("jlcpcb/2-layer");
  struct Case {
    std::uint32_t layers;
    std::string fab;
    std::string expected;
  } cases[] = {
      {2, "pcbway", "pcbway/2-layer"},
      {7, "jlcpcb", "jlcpcb/2-layer"},  // the design's own house keeps its process
      {1, "oshpark", "OSH Park has no 1-layer process."},
      {2, "OSHPARK", "Korvane doesn't know the fab `OSHPARK`: use jlcpcb, pcbway, oshpark or generic."},
  };
  for (const auto& c : cases) {
    auto found = estimate_process_for_fab(own, c.layers, c.fab);
    EXPECT_EQ(found ? found->process->id : found.error(), c.expected) << c.fab;
  }
}

// Parts are priced only from saved catalogue records, and only for an assembled order.
TEST(CopilotEstimateOrder, PartsAtSavedPrices) {
  auto design = *design_from_value(json(testing::example_text()));
  design.parts.begin()->sourcing.lcsc = "C999001";
  std::next(design.parts.begin())->sourcing.lcsc = "C999404";  // never saved
  const auto build = build_of(design);
  kv_catalog::Catalog catalog(kv_catalog::catalog_settings(std::nullopt, nullptr, nullptr, "test"));
  catalog.remember(kv_catalog::JLCSEARCH_PROVIDER,
                   {testing::catalog_part("C999001", "ZS-1", "Zorbly resistor", "0603")});
  struct Case {
    std::string arguments;
    kv_catalog::Catalog* catalog;
    std::string parts;
  } cases[] = {
      {R"({"assembly":true})", &catalog,
       R"({"lines":2,"priced":1,"oldestCheck":"2024-05-01T12:00:00Z"})"},
      {R"({"assembly":true})", nullptr, R"({"lines":2,"priced":0,"oldestCheck":null})"},
      {R"({})", &catalog, R"({"lines":0,"priced":0,"oldestCheck":null})"},
  };
  for (const auto& c : cases) {
    auto answer = estimate_order_answer(build, args_of(c.arguments), "jlcpcb", c.catalog);
    EXPECT_EQ(at(answer, "parts"), c.parts) << c.arguments;
  }
}

TEST(CopilotEstimateOrder, NoBoardAnswersWhy) {
  kv_model::Design empty;
  auto answer = estimate_order_answer(build_of(empty), OrderArgs{}, "jlcpcb", nullptr);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
}

TEST(CopilotEstimateOrder, ThroughTheDispatcher) {
  auto context = std::make_shared<ToolContext>(runtime(), DesignBuild(*example()),
                                               BuildLibrary{library(), nullptr},
                                               BuildContext::detached());
  std::vector<std::string> lines;
  context->status = [&lines](std::string_view kind, std::string_view text) {
    lines.push_back(std::string(kind) + " " + std::string(text));
  };
  context->catalog = std::make_shared<kv_catalog::Catalog>(
      kv_catalog::catalog_settings(std::nullopt, nullptr, nullptr, "test"));
  auto result = runtime().block_on(
      dispatch_tool(context, ToolKind::estimate_order, json(R"({"assembly":true})")));
  ASSERT_EQ(result.result_type, "success") << result.text_result_for_llm;
  auto answer = json(result.text_result_for_llm);
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"order", "estimate", "parts", "readiness",
                                                       "note", "libraryLookupsLeftThisTurn"}));
  EXPECT_EQ(keys_of(*answer.object().find("order")),
            (std::vector<std::string>{"fab", "process", "quantity", "options", "assembly", "panel",
                                      "boardSize"}));
  EXPECT_EQ(keys_of(*answer.object().find("estimate")),
            (std::vector<std::string>{"currency", "board", "assembly", "parts", "total",
                                      "complete", "missing", "throughHoleSaving"}));
  EXPECT_EQ(*answer.object().find("libraryLookupsLeftThisTurn"), Value(59));
  EXPECT_EQ(lines, (std::vector<std::string>{"status Estimating the order\u2026"}));

  // The open checks: fails, then warnings, then infos, and the counts agree.
  const auto& readiness = answer.object().find("readiness")->object();
  std::uint64_t fails = 0;
  std::uint64_t warnings = 0;
  int last_rank = 0;
  for (const auto& item : readiness.find("open")->array()) {
    const std::string status = item.object().find("status")->string();
    const int rank = status == "fail" ? 0 : status == "warning" ? 1 : 2;
    EXPECT_NE(status, "pass");
    EXPECT_GE(rank, last_rank) << status;
    last_rank = rank;
    fails += rank == 0;
    warnings += rank == 1;
  }
  EXPECT_EQ(*readiness.find("fails"), Value(fails));
  EXPECT_EQ(*readiness.find("warnings"), Value(warnings));
  EXPECT_EQ(*readiness.find("ready"), Value(fails == 0));
}

}  // namespace
}  // namespace korvane
