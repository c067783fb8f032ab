// The assistant's dispatcher over a real turn: cancellation, budgets and their answers,
// get_design, build_design on the example board (changes, whole designs, the provisional
// board, the turn's marks), the commit of a build, the design report, and builds that
// serialize under the turn's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "copilot/tools/build_design.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/design_report.hpp"
#include "copilot/tools/dispatch.hpp"
#include "copilot/tools/get_design.hpp"
#include "copilot_test_support.hpp"
#include "example_design.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/assistant_view.hpp"
#include "kv-model/write_design.hpp"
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

kv_model::Design copilot_dispatch_design_of(const Value& value) {
  auto design = design_from_value(value);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error());
  return design ? std::move(*design) : kv_model::Design{};
}

Value copilot_dispatch_example_value() {
  return json(testing::example_text());
}

DesignBuild built(const kv_model::Design& design) {
  auto context = BuildContext::detached();
  auto build = DesignBuild::build(design, BuildLibrary{library(), nullptr}, *context, false, {});
  EXPECT_TRUE(build.has_value()) << (build ? "" : build.error());
  return build ? std::move(*build) : DesignBuild{};
}

// A turn over a design, with recording sinks.
struct Turn {
  explicit Turn(const kv_model::Design& design)
      : context(std::make_shared<ToolContext>(
            runtime(), built(design), BuildLibrary{library(), nullptr}, BuildContext::detached())) {
    context->status = [this](std::string_view kind, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + " " + std::string(text));
    };
    context->builds = [this](const DesignBuild&, std::uint64_t number) {
      std::lock_guard lock(mutex);
      builds.push_back(number);
    };
  }
  Turn() : Turn(copilot_dispatch_design_of(copilot_dispatch_example_value())) {}

  ToolResult call(ToolKind kind, std::string_view arguments = "{}") {
    return runtime().block_on(dispatch_tool(context, kind, json(arguments)));
  }
  Value answer(ToolKind kind, std::string_view arguments = "{}") {
    return json(call(kind, arguments).text_result_for_llm);
  }
  TurnState& state() { return context->state; }

  SharedToolContext context;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::uint64_t> builds;
};

TEST(CopilotDispatch, CancellationComesFirst) {
  Turn turn;
  turn.context->cancel.cancel();
  for (auto kind : ALL_TOOLS) {
    auto result = turn.call(kind, R"({"bad": 1})");
    EXPECT_EQ(result.text_result_for_llm, R"({"error":"The user cancelled this change."})")
        << tool_name(kind);
    EXPECT_EQ(result.result_type, "failure");
  }
  EXPECT_EQ(turn.state().budgets, TurnBudgets{});
  EXPECT_TRUE(turn.lines.empty());
}

// Every counted branch at its limit: the last unit still answers (0 left), the next one
// is refused with the counter's text and counts nothing.
TEST(CopilotDispatch, EveryCountedBranchAtItsLimit) {
  struct Case {
    ToolKind tool;
    Budget budget;
    std::string_view arguments;
  } cases[] = {
      {ToolKind::search_library, Budget::lookups, R"({"text":"can"})"},
      {ToolKind::get_part, Budget::lookups, R"({"id":"rp2040"})"},
      {ToolKind::estimate_order, Budget::lookups, "{}"},
      {ToolKind::read_datasheet, Budget::datasheet_reads, R"({"part":"x"})"},
      {ToolKind::place_parts, Budget::builds, "{}"},
      {ToolKind::route_board, Budget::builds, "{}"},
      {ToolKind::build_design, Budget::builds, R"({"changes":{"title":"Last"}})"},
      {ToolKind::propose_part, Budget::proposals, "{}"},
      {ToolKind::render_view, Budget::pictures, "{}"},
  };
  for (const auto& c : cases) {
    Turn turn;
    auto& count = turn.state().budgets.counts[static_cast<std::size_t>(c.budget)];
    const auto limit = budget_limit(c.budget);
    count = limit - 1;
    auto last = turn.answer(c.tool, c.arguments);
    ASSERT_TRUE(last.is_object()) << tool_name(c.tool);
    EXPECT_EQ(*last.object().find(left_key(c.budget)), Value(0)) << tool_name(c.tool);
    EXPECT_EQ(count, limit);
    turn.lines.clear();
    auto refused = turn.call(c.tool, c.arguments);
    EXPECT_EQ(refused.text_result_for_llm,
              "{\"error\":\"" + std::string(refusal_text(c.budget)) + "\"}")
        << tool_name(c.tool);
    EXPECT_EQ(count, limit) << tool_name(c.tool);
    EXPECT_TRUE(turn.lines.empty()) << tool_name(c.tool);
  }
}

TEST(CopilotDispatch, LeftValuesAndArgumentsAfterTheCount) {
  Turn turn;
  for (int i = 0; i < 6; ++i) turn.call(ToolKind::get_part, R"({"id":"x"})");
  // The 7th lookup, with arguments that don't read, still counts and answers 53 left.
  auto answer = turn.call(ToolKind::search_library, R"({"text":"x","kind":"blocks"})");
  EXPECT_EQ(answer.text_result_for_llm,
            R"({"error":"Invalid search_library arguments: unknown variant `blocks`, expected )"
            R"(one of `part`, `block`, `footprint`","libraryLookupsLeftThisTurn":53})");
  EXPECT_EQ(turn.state().budgets.used(Budget::lookups), 7u);
  turn.lines.clear();

  // route_board's bad arguments are a failed build: numbered, kept as the failure note.
  auto route = turn.answer(ToolKind::route_board, R"({"nets":null})");
  EXPECT_EQ(kv_json::to_compact(route),
            R"({"ok":false,"error":"Invalid route_board arguments: invalid type: null, )"
            R"(expected a sequence","buildsLeftThisTurn":39,"note":"Nothing changed; the last )"
            R"(successful build is still the draft."})");
  EXPECT_EQ(turn.state().failure_note,
            "Invalid route_board arguments: invalid type: null, expected a sequence");
  ASSERT_EQ(turn.lines.size(), 1u);
  EXPECT_TRUE(turn.lines[0].starts_with("status Build 1 failed: Invalid route_board"));

  auto design = turn.answer(ToolKind::get_design);
  EXPECT_EQ(*design.object().find("buildsLeftThisTurn"), Value(39));
  EXPECT_EQ(*design.object().find("libraryLookupsLeftThisTurn"), Value(53));
  EXPECT_EQ(*design.object().find("datasheetReadsLeftThisTurn"), Value(12));
}

TEST(CopilotGetDesign, MembersInOrder) {
  Turn turn;
  auto answer = turn.answer(ToolKind::get_design);
  EXPECT_EQ(keys_of(answer),
            (std::vector<std::string>{"design", "report", "buildsLeftThisTurn",
                                      "libraryLookupsLeftThisTurn", "datasheetReadsLeftThisTurn",
                                      "circuit", "bom"}));
  EXPECT_EQ(turn.lines, std::vector<std::string>{"status Reading the current design\u2026"});
  EXPECT_TRUE(answer.object().find("bom")->is_null());
  const auto& circuit = *answer.object().find("circuit");
  EXPECT_EQ(keys_of(circuit),
            (std::vector<std::string>{"nets", "pinAssignments", "rails", "regulators", "brief"}));
  // The design as the assistant reads it: routing summarised, tracks left out.
  const auto& layout = *answer.object().find("design")->object().find("layout");
  EXPECT_FALSE(layout.object().contains("tracks"));
  EXPECT_TRUE(layout.object().contains("routing"));

  // A turn without a circuit and with a selection.
  turn.state().circuit.reset();
  turn.context->selection = {"r1"};
  answer = turn.answer(ToolKind::get_design);
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"design", "report", "buildsLeftThisTurn",
                                                       "libraryLookupsLeftThisTurn",
                                                       "datasheetReadsLeftThisTurn", "selection"}));
  EXPECT_EQ(turn.state().budgets, TurnBudgets{});
}

TEST(CopilotGetDesign, ModelErrorsGiveThePlainDesign) {
  // A placement that names a parameter which is gone: the design doesn't resolve.
  auto value = copilot_dispatch_example_value();
  value.object().insert("parameters",
                        json(R"([{"id":"x0","label":"Left","value":10,"min":0,"max":20}])"));
  *value.object().find("layout")->object().find("place")->object().find("r1") =
      json(R"({"at":["x0",0]})");
  auto design = copilot_dispatch_design_of(value);
  design.parameters.clear();
  ASSERT_FALSE(kv_model::design_summary_for_assistant(design));
  Turn turn;
  turn.state().design = design;
  auto answer = turn.answer(ToolKind::get_design);
  EXPECT_EQ(*answer.object().find("design"), *kv_model::write_design(design));
}

TEST(CopilotGetDesign, CircuitNetsAndRounding) {
  struct Case {
    std::size_t nets;
    std::size_t listed;
    std::optional<std::uint64_t> not_listed;
  } cases[] = {{0, 0, {}}, {400, 400, {}}, {401, 400, 1}, {450, 400, 50}};
  for (const auto& c : cases) {
    kv_circuit::Circuit circuit;
    for (std::size_t i = 0; i < c.nets; ++i) {
      kv_circuit::Net net;
      net.name = "N" + std::to_string(i);
      circuit.nets.push_back(net);
    }
    kv_circuit::Rail rail;
    rail.net = "+3V3";
    rail.voltage = 3.3;
    rail.load = 0.0123456;
    rail.peak = 1234.5;
    circuit.rails.push_back(rail);
    auto answer = circuit_answer(circuit);
    EXPECT_EQ(answer.find("nets")->array().size(), c.listed);
    const Value* rest = answer.find("netsNotListed");
    EXPECT_EQ(rest ? std::optional(rest->as_u64()) : std::nullopt, c.not_listed) << c.nets;
    const auto& written = answer.find("rails")->array().at(0).object();
    EXPECT_EQ(*written.find("voltage"), Value(3.3));
    EXPECT_EQ(*written.find("load"), Value(0.01235));
    EXPECT_EQ(*written.find("peak"), Value(1235.0));
    EXPECT_FALSE(answer.contains("brief"));
  }
}

TEST(CopilotBuildDesign, AChangeIsBuiltAndCommitted) {
  Turn turn;
  auto answer = turn.answer(
      ToolKind::build_design,
      R"({"changes":{"parts":[{"id":"r2","part":"resistor","value":"10k","package":"0603"}]},)"
      R"("note":" add a pull-up "})");
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"ok", "build", "buildsLeftThisTurn",
                                                       "report", "next", "pinAssignments"}));
  EXPECT_EQ(*answer.object().find("build"), Value(1));
  EXPECT_EQ(*answer.object().find("buildsLeftThisTurn"), Value(39));
  EXPECT_EQ(turn.lines, std::vector<std::string>{"build Build 1: add a pull-up"});
  EXPECT_EQ(turn.builds, std::vector<std::uint64_t>{1});
  auto& state = turn.state();
  ASSERT_TRUE(state.last_build);
  EXPECT_EQ(state.design, state.last_build->design);
  EXPECT_EQ(state.circuit, state.last_build->circuit);
  EXPECT_EQ(state.design.parts.back().id, "r2");
  EXPECT_FALSE(state.failure_note);
}

TEST(CopilotBuildDesign, FailuresChangeOnlyTheNote) {
  struct Case {
    std::string_view arguments;
    std::string_view status;  // the build line
    std::string_view error;
  } cases[] = {
      {R"({"board":{"layers":4},"note":"x","layout":{}})", "updating the design",
       "Invalid build_design arguments: `board`, `layout` must go inside `changes` "
       "(`{\"changes\": {\"board\": \u2026}}`), with `note` beside it."},
      {R"({"changes":{"title":"T"},"note":3})", "updating the design",
       "Invalid build_design arguments: invalid type: integer `3`, expected a string"},
      {"{}", "updating the design", ONE_OF_CHANGES_OR_DESIGN},
      {R"({"changes":{},"design":{},"note":"both"})", "both", ONE_OF_CHANGES_OR_DESIGN},
      {R"({"changes":{"removeParts":["nope"]}})", "updating the design", ""},
  };
  for (const auto& c : cases) {
    Turn turn;
    const auto before = turn.state().design;
    auto result = turn.call(ToolKind::build_design, c.arguments);
    EXPECT_EQ(result.result_type, "failure") << c.arguments;
    auto answer = json(result.text_result_for_llm);
    EXPECT_EQ(keys_of(answer),
              (std::vector<std::string>{"ok", "error", "buildsLeftThisTurn", "note"}));
    const auto& error = answer.object().find("error")->string();
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error) << c.arguments;
    }
    ASSERT_EQ(turn.lines.size(), 2u) << c.arguments;
    EXPECT_EQ(turn.lines[0], "build Build 1: " + std::string(c.status));
    EXPECT_EQ(turn.lines[1], "status Build 1 failed: " + error);
    EXPECT_EQ(turn.state().failure_note, error);
    EXPECT_EQ(turn.state().design, before);
    EXPECT_FALSE(turn.state().last_build);
    EXPECT_TRUE(turn.builds.empty());
    EXPECT_EQ(turn.state().budgets.used(Budget::builds), 1u);
  }
}

TEST(CopilotBuildDesign, TheNoteInsideChanges) {
  struct Case {
    std::string_view arguments;
    std::string_view line;
  } cases[] = {
      {R"({"changes":{"title":"T","note":"retitle"}})", "build Build 1: retitle"},
      {R"({"changes":{"title":"T","note":5},"note":"  "})", "build Build 1: updating the design"},
      {R"({"changes":{"title":"T","note":"inner"},"note":"outer"})", "build Build 1: outer"},
  };
  for (const auto& c : cases) {
    Turn turn;
    auto result = turn.call(ToolKind::build_design, c.arguments);
    EXPECT_EQ(result.result_type, "success") << result.text_result_for_llm;
    EXPECT_EQ(turn.lines, std::vector<std::string>{std::string(c.line)});
    EXPECT_EQ(turn.state().design.title, "T");
  }
}

TEST(CopilotBuildDesign, ProvisionalBoard) {
  auto value = copilot_dispatch_example_value();
  value.object().shift_remove("board");
  value.object().shift_remove("layout");
  const auto boardless = copilot_dispatch_design_of(value);
  struct Case {
    std::string_view board;
    std::uint32_t layers;
    std::optional<std::string> process;
  } cases[] = {
      {R"({"layers":4})", 4, "jlcpcb/4-layer"},
      {R"({"process":"jlcpcb/4-layer"})", 4, "jlcpcb/4-layer"},
      {R"({})", 2, "jlcpcb/2-layer"},
  };
  for (const auto& c : cases) {
    Turn turn(boardless);
    auto answer = turn.answer(ToolKind::build_design,
                              std::string(R"({"changes":{"board":)") + std::string(c.board) + "}}");
    ASSERT_EQ(*answer.object().find("ok"), Value(true)) << kv_json::to_compact(answer);
    EXPECT_TRUE(answer.object().contains("board")) << c.board;
    const auto& board = turn.state().design.board;
    ASSERT_TRUE(board) << c.board;
    EXPECT_EQ(board->layers, c.layers) << c.board;
    EXPECT_EQ(board->process, c.process) << c.board;
    EXPECT_TRUE(turn.state().provisional_outline);
    // An outline the change gives clears the mark; a change elsewhere leaves it.
    turn.call(ToolKind::build_design, R"({"changes":{"title":"Other"}})");
    EXPECT_TRUE(turn.state().provisional_outline);
    turn.call(ToolKind::build_design,
              R"({"changes":{"board":{"outline":{"kind":"rect","size":[50,40]}}}})");
    EXPECT_FALSE(turn.state().provisional_outline);
  }
  // A design with a board gets nothing provisional.
  Turn turn;
  auto answer = turn.answer(ToolKind::build_design, R"({"changes":{"board":{"layers":2}}})");
  EXPECT_FALSE(answer.object().contains("board"));
  EXPECT_FALSE(turn.state().provisional_outline);
}

TEST(CopilotBuildDesign, FittedOutlineIsLeftAlone) {
  Turn turn;
  turn.state().outline_fitted = true;
  auto refused = turn.answer(ToolKind::build_design,
                             R"({"changes":{"board":{"outline":{"kind":"rect","size":[50,40]}}}})");
  EXPECT_TRUE(refused.object().find("error")->string().starts_with(
      "Nothing changed: `place_parts` fitted the board's outline"));
  auto kept = turn.answer(ToolKind::build_design, R"({"changes":{"title":"T"}})");
  EXPECT_EQ(*kept.object().find("ok"), Value(true));
  auto whole = copilot_dispatch_example_value();
  whole.object().shift_remove("board");
  auto removed =
      turn.call(ToolKind::build_design, "{\"design\":" + kv_json::to_compact(whole) + "}");
  EXPECT_EQ(removed.result_type, "failure");
}

TEST(CopilotBuildDesign, ASilkscreenTextMovesOncePerTurn) {
  auto with_logo = [](std::string_view at, std::string_view words) {
    auto value = copilot_dispatch_example_value();
    value.object().find("layout")->object().insert(
        "graphics",
        json(std::string(R"([{"id":"title","layer":"F.Silkscreen","kind":"text",)") +
             R"("text":")" + std::string(words) + R"(","at":)" + std::string(at) + "}]"));
    return value;
  };
  auto whole = [](const Value& design) {
    return "{\"design\":" + kv_json::to_compact(design) + "}";
  };
  Turn turn(copilot_dispatch_design_of(with_logo("[0,10]", "A")));
  // New words in place are no move.
  EXPECT_EQ(turn.call(ToolKind::build_design, whole(with_logo("[0,10]", "B"))).result_type,
            "success");
  EXPECT_TRUE(turn.state().moved_texts.empty());
  EXPECT_EQ(turn.call(ToolKind::build_design, whole(with_logo("[1,10]", "B"))).result_type,
            "success");
  EXPECT_EQ(turn.state().moved_texts, std::set<std::string>{"title"});
  auto again = turn.answer(ToolKind::build_design, whole(with_logo("[2,10]", "B")));
  EXPECT_EQ(again.object().find("error")->string(),
            "Nothing changed: the silkscreen text `title` was moved once this turn already. "
            "Leave it where it is (mention a collision it causes in your reply), or remove it; "
            "make the rest of this build's changes again without moving it.");
}

TEST(CopilotBuildDesign, AWholeDesignKeepsTheWorkingDesignators) {
  auto value = copilot_dispatch_example_value();
  value.object().insert("designators", json(R"({"r1":"R7"})"));
  Turn turn(copilot_dispatch_design_of(value));
  const auto working = turn.state().design.designators;
  ASSERT_TRUE(std::ranges::any_of(
      working, [](const auto& e) { return e.first.text() == "r1" && e.second == "R7"; }));
  auto answer = turn.answer(ToolKind::build_design, "{\"design\":" + testing::example_text() + "}");
  ASSERT_EQ(*answer.object().find("ok"), Value(true)) << kv_json::to_compact(answer);
  EXPECT_EQ(turn.state().design.designators, working);
}

TEST(CopilotBuildDesign, TheFortyFirstBuildIsRefusedSilently) {
  Turn turn;
  turn.state().budgets.counts[static_cast<std::size_t>(Budget::builds)] = 40;
  auto result = turn.call(ToolKind::build_design, R"({"changes":{"title":"T"}})");
  EXPECT_EQ(result.text_result_for_llm,
            std::string("{\"error\":\"") + std::string(NO_BUILDS_LEFT) + "\"}");
  EXPECT_TRUE(turn.lines.empty());
}

// A circuit expansion that waits for the test to let it go, so builds can be held.
std::atomic<int> expansions{0};
std::shared_future<void> released;
std::expected<kv_circuit::Circuit, std::string> held_expander(const kv_model::Design& design,
                                                              const kv_library::Library& lib) {
  if (expansions.fetch_add(1) == 0) released.wait();
  return kv_board::expand_circuit(design, lib);
}

TEST(CopilotDispatch, BuildsSerializeAndGetDesignWaits) {
  Turn turn;
  std::promise<void> gate;
  released = gate.get_future().share();
  expansions = 0;
  set_circuit_expander_for_tests(&held_expander);
  auto first = std::async(std::launch::async, [&] {
    return turn.call(ToolKind::build_design,
                     R"({"changes":{"parts":[{"id":"r9","part":"resistor","value":"1k",)"
                     R"("package":"0603"}]}})");
  });
  while (expansions.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The first build holds the lock: a get_design and a second build wait for it.
  auto reading = std::async(std::launch::async, [&] { return turn.answer(ToolKind::get_design); });
  auto second = std::async(std::launch::async, [&] {
    return turn.call(ToolKind::build_design, R"({"changes":{"removeParts":["r9"]}})");
  });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(expansions.load(), 1);
  gate.set_value();
  EXPECT_EQ(first.get().result_type, "success");
  // The second build saw the first one's part, which it removed.
  EXPECT_EQ(second.get().result_type, "success");
  set_circuit_expander_for_tests(nullptr);
  reading.get();
  EXPECT_EQ(turn.builds, (std::vector<std::uint64_t>{1, 2}));
  for (const auto& part : turn.state().design.parts) EXPECT_NE(part.id, "r9");
}

TEST(CopilotAdoptBuild, ReplacesTheWorkingDesign) {
  Turn turn;
  auto& state = turn.state();
  state.cached_text = "old";
  state.failure_note = "failed";
  DesignBuild next = built(copilot_dispatch_design_of(copilot_dispatch_example_value()));
  next.design.title = "Next";
  next.circuit.reset();
  std::weak_ptr<const kv_circuit::Circuit> old = state.circuit;
  ASSERT_FALSE(old.expired());
  turn.context->start_build.circuit.reset();
  adopt_build(*turn.context, state, next, 7);
  EXPECT_EQ(state.design.title, "Next");
  EXPECT_FALSE(state.circuit);
  EXPECT_TRUE(old.expired());
  EXPECT_FALSE(state.cached_text);
  EXPECT_FALSE(state.failure_note);
  EXPECT_EQ(turn.builds, std::vector<std::uint64_t>{7});
  next.design.title = "Changed after";
  EXPECT_EQ(state.design.title, "Next");
}

TEST(CopilotDispatch, DroppingTheToolSetGivesTheContextBack) {
  Turn turn;
  const auto before = turn.context.use_count();
  {
    turn.context->pictures_allowed = false;
    auto nine = chat_tools(turn.context);
    EXPECT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine.back().name, "propose_part");
    turn.context->pictures_allowed = true;
    auto ten = chat_tools(turn.context);
    EXPECT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.back().handler->kind(), ToolKind::render_view);
    EXPECT_EQ(turn.context.use_count(), before + 19);
  }
  EXPECT_EQ(turn.context.use_count(), before);
}

// ---- the design report ----

ReportFinding finding(std::string id, Severity severity = Severity::warning,
                      FindingKind kind = FindingKind::erc) {
  ReportFinding f;
  f.id = std::move(id);
  f.kind = kind;
  f.severity = severity;
  f.text = "t";
  return f;
}

TEST(CopilotDesignReport, Table) {
  Turn turn;
  const auto& context = *turn.context;
  kv_model::Design design = copilot_dispatch_design_of(copilot_dispatch_example_value());
  {
    Report empty;
    EXPECT_EQ(kv_json::to_compact(Value(design_report(context, empty, design, nullptr))),
              R"({"findings":[],"findingCounts":{"errors":0,"warnings":0,"notes":0,"waived":0,)"
              R"("shown":0,"unrouted":0,"unplaced":0},"stats":{}})");
  }
  {
    Report many;
    for (int i = 0; i < 55; ++i)
      many.findings.push_back(
          finding("erc.x." + std::to_string(i), i < 5 ? Severity::error : Severity::info));
    many.findings[0].waived = "ok";
    auto out = design_report(context, many, design, nullptr);
    EXPECT_EQ(out.find("findings")->array().size(), 40u);
    EXPECT_EQ(kv_json::to_compact(*out.find("findingCounts")),
              R"({"errors":4,"warnings":0,"notes":50,"waived":1,"shown":40,"unrouted":0,)"
              R"("unplaced":0})");
  }
  struct Case {
    std::string_view name;
    Value unrouted;  // null: no entry
    bool unrouted_finding;
    bool waived_unplaced;
    std::uint64_t counted;
    bool finished;
  } cases[] = {
      {"stats only", Value(3), false, false, 3, false},
      {"a fraction", Value(2.5), true, false, 0, false},
      {"a text", Value("3"), true, false, 0, false},
      {"waived unplaced", Value(0), false, true, 0, false},
      {"finished", Value(0), false, false, 0, true},
  };
  for (const auto& c : cases) {
    Report report;
    report.stats["layers"] = Value(2);
    report.stats["unrouted"] = c.unrouted;
    if (c.unrouted_finding) report.findings.push_back(finding("drc.unrouted.GND"));
    if (c.waived_unplaced) {
      report.findings.push_back(finding("drc.unplaced.r1"));
      report.findings.back().waived = "later";
    }
    auto out = design_report(context, report, design, nullptr);
    EXPECT_EQ(out.find("findingCounts")->object().find("unrouted")->as_u64(), c.counted) << c.name;
    EXPECT_EQ(*out.find("finished"), Value(c.finished)) << c.name;
    const Value* todo = out.find("layoutToDo");
    EXPECT_EQ(todo != nullptr, c.unrouted_finding || c.waived_unplaced) << c.name;
    if (todo) {
      EXPECT_EQ(keys_of(*todo), (std::vector<std::string>{"unplaced", "unrouted", "note"}));
      EXPECT_EQ(*todo->object().find("unrouted")->object().find("connections"), c.unrouted);
    }
    EXPECT_TRUE(out.find("findings")->array().empty()) << c.name;
  }
}

TEST(CopilotDesignReport, SourcingLibraryAndAvoidable) {
  Turn turn;
  auto value = copilot_dispatch_example_value();
  value.object().insert("assembly", json(R"({"exclude":["usb"]})"));
  value.object().find("parts")->array()[0].object().insert("note", Value("  "));
  value.object().find("blocks")->array()[1].object().insert(
      "overrides", json(R"({"c_in":{"note":"the datasheet's input capacitor"}})"));
  const auto design = copilot_dispatch_design_of(value);
  Report report;
  auto sourcing = finding("erc.sourcing.missing");
  for (const char* path : {"usb/r_cc1", "usbx/r", "ldo/c_in", "r1"}) {
    ReportPlace place;
    place.part = path;
    sourcing.places.push_back(place);
  }
  report.findings.push_back(sourcing);
  report.findings.push_back(
      finding("library.updated.library.updated.rp2040", Severity::info, FindingKind::library));
  report.findings.push_back(finding("library.updated.ldo", Severity::info, FindingKind::library));
  report.findings.back().waived = "kept";
  report.stats["layers"] = Value(2);
  turn.context->bom_classes = [](const kv_circuit::Circuit&, const kv_model::Design&) {
    return json(R"({"avoidable":[{"paths":["r1"]},{"paths":["ldo/c_in"]},{"paths":[]},{}]})");
  };
  kv_circuit::Circuit circuit;
  auto out = design_report(*turn.context, report, design, &circuit);
  EXPECT_EQ(keys_of(Value(out)),
            (std::vector<std::string>{"findings", "findingCounts", "stats", "finished",
                                      "sourcingToDo", "libraryUpdates", "avoidableToDo"}));
  EXPECT_EQ(kv_json::to_compact(*out.find("sourcingToDo")->object().find("parts")),
            R"(["usbx/r","ldo/c_in","r1"])");
  EXPECT_EQ(kv_json::to_compact(*out.find("libraryUpdates")->object().find("items")),
            R"([{"id":"rp2040","severity":"info","text":"t"}])");
  EXPECT_EQ(out.find("libraryUpdates")->object().find("count")->as_u64(), 1u);
  EXPECT_EQ(kv_json::to_compact(*out.find("avoidableToDo")->object().find("lines")),
            R"([{"paths":["r1"]},{"paths":[]},{}])");
  EXPECT_EQ(*out.find("finished"), Value(false));
  EXPECT_EQ(out.find("findings")->array().size(), 1u);  // the sourcing finding alone
}

TEST(CopilotLists, IdsAfterPrefixAndNotes) {
  std::vector<ReportFinding> findings;
  for (int i = 0; i < 75; ++i) findings.push_back(finding("drc.unrouted.N" + std::to_string(i)));
  findings.push_back(finding("drc.unrouted."));
  findings.push_back(finding("drc.unroutedX.N"));
  std::vector<const ReportFinding*> refs;
  for (const auto& f : findings) refs.push_back(&f);
  auto ids = finding_ids_after_prefix(refs, "drc.unrouted.");
  EXPECT_EQ(ids.count, 76u);
  ASSERT_EQ(ids.rests.size(), 60u);
  EXPECT_EQ(ids.rests[59], Value("N59"));
  EXPECT_EQ(finding_ids_after_prefix({}, "drc.unplaced.").count, 0u);

  auto value = copilot_dispatch_example_value();
  value.object().find("blocks")->array()[1].object().insert("overrides",
                                                            json(R"({"c_in":{"note":" why "}})"));
  value.object().find("parts")->array()[1].object().insert("note", Value("\u3000"));
  const auto design = copilot_dispatch_design_of(value);
  EXPECT_EQ(part_note(design, "ldo/c_in"), "why");
  EXPECT_EQ(part_note(design, "ldo/c_out"), std::nullopt);
  EXPECT_EQ(part_note(design, "ldo/"), std::nullopt);
  EXPECT_EQ(part_note(design, "led1"), std::nullopt);
  EXPECT_EQ(part_note(design, "nope"), std::nullopt);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// What "nothing changed" means for a build: 0.0 and -0.0 are one number, NaN equals
// nothing, and the number 2 is not the text "2".
TEST(CopilotDesignEquality, NumbersAsTheBuildComparesThem) {
  kv_model::Design a;
  kv_model::Block block;
  block.id = "ldo";
  block.params["vout"] = 0.0;
  a.blocks.push_back(block);
  kv_model::Design b = a;
  b.blocks[0].params["vout"] = -0.0;
  EXPECT_EQ(a, b);
  b.blocks[0].params["vout"] = std::nan("");
  kv_model::Design c = b;
  EXPECT_NE(b, c);
  b.blocks[0].params["vout"] = 2.0;
  c.blocks[0].params["vout"] = std::string("2");
  EXPECT_NE(b, c);
}

}  // namespace
}  // namespace korvane
