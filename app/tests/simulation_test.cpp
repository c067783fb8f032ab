// The simulation commands: one run per project, the kept ngspice status, the run options,
// failures as objects, and whole runs over loopback with a fake ngspice (which answers
// its version and then sleeps) and with Debian's ngspice on small circuits.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "library_commands_fixture.hpp"
#include "program_fixture.hpp"
#include "sim/commands.hpp"
#include "sim/run.hpp"
#include "sim/simulations.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::sim::NgspiceStatus;
using korvane::sim::Simulations;
using korvane::testing::EnvVar;
using korvane::testing::InProcessProgram;
using korvane::testing::TempDir;

bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

// A shell script standing in for ngspice: "-v" prints `banner` and exits with `code`;
// a run sleeps (replaced by sleep, so ending the group ends it).
fs::path fake_ngspice(const fs::path& folder, std::string_view banner, int code = 0,
                      const std::string& run = "exec sleep 30") {
  fs::create_directories(folder);
  const fs::path path = folder / "ngspice";
  std::ofstream(path) << "#!/bin/sh\nif [ \"$1\" = \"-v\" ]; then echo '" << banner << "'; exit "
                      << code << "; fi\n"
                      << run << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

kv_json::Value simulation_parsed(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text.substr(0, 200);
  return value ? std::move(*value) : kv_json::Value();
}

TEST(SimulationRuns, NewerRunStopsTheOlderAndKeepsItsEntry) {
  Simulations simulations;
  std::optional<korvane::sim::RunGuard> first(simulations.begin("a"));
  std::optional<korvane::sim::RunGuard> other(simulations.begin("b"));
  std::optional<korvane::sim::RunGuard> second(simulations.begin("a"));
  EXPECT_TRUE(first->flag().is_stopped());
  EXPECT_FALSE(second->flag().is_stopped());
  EXPECT_FALSE(other->flag().is_stopped());
  EXPECT_EQ(first->run(), 0u);
  EXPECT_EQ(second->run(), 2u);
  // The older run's end leaves the newer run's entry.
  first.reset();
  EXPECT_EQ(simulations.current_run("a"), second->run());
  simulations.cancel("nobody");
  EXPECT_FALSE(second->flag().is_stopped());
  simulations.cancel("a");
  EXPECT_TRUE(second->flag().is_stopped());
  EXPECT_FALSE(other->flag().is_stopped());
  EXPECT_EQ(simulations.current_run("a"), second->run());  // a cancelled run keeps its entry
  second.reset();
  EXPECT_EQ(simulations.current_run("a"), std::nullopt);
  EXPECT_EQ(simulations.current_run("b"), other->run());
}

TEST(SimulationOptions, ReaderAndWorkingValues) {
  struct Case {
    std::string json;
    std::optional<std::uint64_t> buckets;
    std::optional<double> time_limit;
    std::string error;  // empty: the read succeeds
  };
  const Case cases[] = {
      {"{}", std::nullopt, std::nullopt, ""},
      {R"({"buckets":8,"timeLimit":30})", 8, 30.0, ""},
      {R"({"buckets":null,"timeLimit":0.5})", std::nullopt, 0.5, ""},
      {"[null,null]", std::nullopt, std::nullopt, ""},
      {"[1000,30]", 1000, 30.0, ""},
      {"[]", {}, {}, "invalid length 0, expected struct Options with 2 elements"},
      {"[1000]", {}, {}, "invalid length 1, expected struct Options with 2 elements"},
      {"[1000,30,1]", {}, {}, "invalid length 3, expected fewer elements in array"},
      {R"({"buckets":-1})", {}, {}, "invalid value: integer `-1`, expected u64"},
      {R"({"buckets":600.5})", {}, {}, "invalid type: floating point `600.5`, expected u64"},
      {R"({"buckets":"600"})", {}, {}, "invalid type: string \"600\", expected u64"},
      {R"({"Buckets":1})", {}, {}, "unknown field `Buckets`, expected `buckets` or `timeLimit`"},
      {"7", {}, {}, "invalid type: integer `7`, expected struct Options"},
  };
  for (const Case& c : cases) {
    auto read = korvane::sim::read_options(simulation_parsed(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error().text();
      EXPECT_EQ(read->buckets, c.buckets) << c.json;
      EXPECT_EQ(read->time_limit, c.time_limit) << c.json;
    } else {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error().text(), c.error) << c.json;
    }
  }

  struct Working {
    korvane::sim::Options options;
    double seconds;
    std::size_t buckets;
  };
  const Working rows[] = {
      {{}, 60, 600},
      {{3, 0.2}, 1, 16},
      {{100000, 10000}, 600, 4000},
      {{5, 0}, 1, 16},
      {{600, std::nan("")}, 60, 600},
      {{4000, 600}, 600, 4000},
  };
  for (const Working& row : rows) {
    const auto settings = korvane::sim::run_settings(row.options);
    EXPECT_EQ(settings.seconds, row.seconds);
    EXPECT_EQ(settings.buckets, row.buckets);
  }
}

struct StatusCase : ::testing::Test {
  TempDir dir;
  kv_process::ProcessLauncher launcher;
  Simulations simulations;
  NgspiceStatus status(bool refresh) { return simulations.ngspice_status(launcher, refresh, std::nullopt); }
};

TEST_F(StatusCase, DetectedOnceUntilRefreshed) {
  const fs::path program = fake_ngspice(dir.path() / "a", "** ngspice-42 : fake");
  EnvVar variable("KORVANE_NGSPICE", program.string());
  const auto first = status(false);
  EXPECT_TRUE(first.available);
  EXPECT_EQ(first.version, "42");
  EXPECT_EQ(first.program, program.string());
  EXPECT_EQ(first.source, "environment");
  EXPECT_EQ(first.problem, std::nullopt);
  fs::remove(program);
  // Kept, though the program is gone.
  const auto kept = status(false);
  EXPECT_TRUE(kept.available);
  EXPECT_EQ(kept.program, program.string());
  const auto again = status(true);
  EXPECT_FALSE(again.available);
  EXPECT_EQ(again.program, std::nullopt);
  EXPECT_EQ(again.source, std::nullopt);
  ASSERT_TRUE(again.problem.has_value());
  EXPECT_EQ(korvane::sim::ngspice_status_json(again),
            R"({"available":false,"version":null,"program":null,"source":null,"problem":)" +
                kv_json::to_compact(kv_json::Value(*again.problem)) + R"(,"license":")" +
                std::string(korvane::sim::NGSPICE_LICENSE) + R"("})");
}

TEST_F(StatusCase, FoundButFailingItsVersionQuery) {
  const fs::path program = fake_ngspice(dir.path() / "b", "broken", 3);
  EnvVar variable("KORVANE_NGSPICE", program.string());
  const auto found = status(false);
  EXPECT_FALSE(found.available);
  EXPECT_EQ(found.program, program.string());
  EXPECT_EQ(found.source, "environment");
  EXPECT_EQ(found.version, std::nullopt);
  ASSERT_TRUE(found.problem.has_value());
  EXPECT_TRUE(found.problem->starts_with("Korvane found ngspice but couldn't run it: ")) << *found.problem;
  EXPECT_TRUE(found.problem->ends_with(" Reinstall Korvane, or set KORVANE_NGSPICE to a working ngspice."))
      << *found.problem;
}

TEST_F(StatusCase, EmptyVariableCountsAsUnsetAndNothingFound) {
  const fs::path folder = dir.path() / "path";
  fake_ngspice(folder, "ngspice-41");
  EnvVar variable("KORVANE_NGSPICE", std::string());
  {
    EnvVar path("PATH", folder.string());
    const auto found = status(true);
    EXPECT_TRUE(found.available) << found.problem.value_or("");
    EXPECT_EQ(found.source, "bundled");
    EXPECT_EQ(found.program, (folder / "ngspice").string());
  }
  EnvVar path("PATH", (dir.path() / "empty").string());
  const auto none = status(true);
  EXPECT_FALSE(none.available);
  EXPECT_EQ(none.program, std::nullopt);
  EXPECT_EQ(none.version, std::nullopt);
  EXPECT_EQ(none.source, std::nullopt);
  EXPECT_TRUE(none.problem.has_value() && !none.problem->empty());
}

// The program with the simulation commands and a page on /events.
struct SimProgram : InProcessProgram {
  SimProgram() : InProcessProgram(4) {
    korvane::sim::register_simulation_commands(shell.dispatcher);
  }
  std::string project(const std::string& design) {
    auto page = connect();
    const std::string id =
        kv_json::parse_json_value(invoke(*page, "create_project").body)->find("id")->string();
    auto committed = invoke(*page, "commit_edit",
                            R"({"id":")" + id + R"(","epoch":0,"design":)" + design +
                                R"(,"label":"Design"})");
    EXPECT_EQ(committed.status, 200) << committed.body.substr(0, 300);
    return id;
  }
  korvane::testing::HttpReply simulate(const std::string& id, const std::string& setup,
                                       const std::string& options = "null") {
    auto page = connect();
    return invoke(*page, "simulate",
                  R"({"id":")" + id + R"(","source":{"kind":"revision"},"setup":)" + setup +
                      R"(,"options":)" + options + "}");
  }
  std::shared_ptr<Simulations> simulations() { return shell.app->states().get<Simulations>(); }
  fs::path sim_folder() const { return dir.path() / "cache" / "sim"; }
};

// Resistors and a capacitor from the built-in library, nets by name.
std::string passives(const std::string& parts, const std::string& nets) {
  return R"({"version":1,"title":"Passives","parts":[)" + parts + R"(],"nets":[)" + nets + "]}";
}

std::string kind_of(const korvane::testing::HttpReply& reply) {
  auto value = simulation_parsed(reply.body);
  const auto* kind = value.is_object() ? value.find("kind") : nullptr;
  return kind && kind->is_string() ? kind->string() : std::string();
}

// The member, or a failure and null when it isn't there.
const kv_json::Value& simulation_at(const kv_json::Value& value, std::string_view key) {
  static const kv_json::Value none;
  const kv_json::Value* member = value.is_object() ? value.find(key) : nullptr;
  if (!member) ADD_FAILURE() << "no " << key << " in " << kv_json::to_compact(value).substr(0, 300);
  return member ? *member : none;
}

bool wait_for_run(Simulations& simulations, const std::string& id, std::optional<std::uint64_t> after) {
  for (int i = 0; i < 2000; ++i) {
    auto run = simulations.current_run(id);
    if (run && run != after) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(Simulate, FailuresAsObjectsBeforeAnyRun) {
  SimProgram program;
  TempDir fake;
  // A run of this ngspice leaves a mark; none of these calls may start one.
  const fs::path mark = fake.path() / "started";
  EnvVar variable("KORVANE_NGSPICE",
                  fake_ngspice(fake.path() / "bin", "ngspice-42", 0, "touch '" + mark.string() + "'").string());
  const std::string id = program.project(korvane::testing::example_text());
  auto page = program.connect();
  auto shown = program.invoke(*page, "simulation_netlist",
                              R"({"id":")" + id + R"(","source":{"kind":"revision"},"setup":{}})");
  EXPECT_EQ(shown.status, 200) << shown.body.substr(0, 200);
  struct Case {
    std::string command;
    std::string body;
    std::string kind;
    std::string message;  // its beginning
  };
  const Case cases[] = {
      {"simulation_netlist", R"({"id":")" + id + R"(","source":{"kind":"revision"},"setup":5})",
       "setup", "The simulation's settings can't be used: invalid type: integer `5`"},
      {"simulate", R"({"id":")" + id + R"(","source":{"kind":"revision"},"setup":{"Scope":1}})",
       "setup", "The simulation's settings can't be used: unknown field `Scope`"},
      {"simulate", R"({"id":")" + id + R"(","source":{"kind":"preview","generation":7},"setup":{}})",
       "setup", "That preview is no longer current."},
      {"simulation_netlist", R"({"id":")" + id + R"(","source":{"kind":"draft","turn":"t"},"setup":{}})",
       "setup", "That draft is no longer current."},
      // Nine million steps: refused on the results' estimate before ngspice starts.
      {"simulate",
       R"({"id":")" + id +
           R"(","source":{"kind":"revision"},"setup":{"analyses":[{"kind":"tran","stop":1,"step":1.1e-7}]}})",
       "tooLarge", ""},
  };
  for (const Case& c : cases) {
    auto reply = program.invoke(*page, c.command, c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    auto value = simulation_parsed(reply.body);
    ASSERT_TRUE(value.is_object()) << reply.body;
    EXPECT_EQ(value.find("kind")->string(), c.kind) << reply.body;
    EXPECT_TRUE(value.find("message")->string().starts_with(c.message)) << reply.body;
    if (c.kind == "tooLarge") {
      EXPECT_TRUE(value.find("estimate") && value.find("limit")) << reply.body;
      if (value.find("limit")) {
        EXPECT_EQ(value.find("limit")->as_u64(), korvane::sim::RESULTS_LIMIT);
      }
    }
  }
  // The settings are refused without the project being read: an id naming nothing.
  auto unread = program.invoke(*page, "simulation_netlist",
                               R"({"id":"nobody","source":{"kind":"revision"},"setup":[1,2,3,4,5,6,7,8,9,10]})");
  EXPECT_EQ(kind_of(unread), "setup") << unread.body;
  auto options = program.invoke(*page, "simulate",
                                R"({"id":")" + id +
                                    R"(","source":{"kind":"revision"},"setup":{},"options":[]})");
  EXPECT_EQ(options.status, 400);
  EXPECT_EQ(options.body, "\"invalid args `options` for command `simulate`: invalid length 0, "
                          "expected struct Options with 2 elements\"");
  EXPECT_FALSE(fs::exists(mark));
  // No run is left registered, and "sim" holds no run folder.
  EXPECT_EQ(program.simulations()->current_run(id), std::nullopt);
  if (fs::exists(program.sim_folder())) {
    EXPECT_TRUE(fs::is_empty(program.sim_folder()));
  }
}

TEST(Simulate, CancelledReplacedAndTimedOut) {
  SimProgram program;
  TempDir fake;
  EnvVar variable("KORVANE_NGSPICE", fake_ngspice(fake.path(), "ngspice-42").string());
  const std::string id = program.project(korvane::testing::example_text());
  auto sims = program.simulations();

  // A newer run stops the older, which answers "cancelled"; "cancel_simulation" stops the newer.
  auto first = std::async(std::launch::async, [&] { return program.simulate(id, "{}"); });
  ASSERT_TRUE(wait_for_run(*sims, id, std::nullopt));
  const auto first_run = sims->current_run(id);
  auto second = std::async(std::launch::async, [&] { return program.simulate(id, "{}"); });
  ASSERT_TRUE(wait_for_run(*sims, id, first_run));
  const auto cancelled = first.get();
  EXPECT_EQ(cancelled.status, 400);
  EXPECT_EQ(cancelled.body, R"({"kind":"cancelled","message":"The simulation was stopped."})");
  const auto second_run = sims->current_run(id);
  EXPECT_NE(second_run, first_run);  // the older run's end left the newer entry
  {
    auto page = program.connect();
    auto none = program.invoke(*page, "cancel_simulation", R"({"id":"nobody"})");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(sims->current_run(id), second_run);
    auto cancel = program.invoke(*page, "cancel_simulation", R"({"id":")" + id + R"("})");
    EXPECT_EQ(cancel.status, 200);
  }
  EXPECT_EQ(kind_of(second.get()), "cancelled");
  EXPECT_EQ(sims->current_run(id), std::nullopt);

  const auto start = std::chrono::steady_clock::now();
  auto timed = program.simulate(id, "{}", R"({"timeLimit":0.2})");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(timed.status, 400);
  auto value = simulation_parsed(timed.body);
  EXPECT_EQ(value.find("kind")->string(), "timedOut") << timed.body;
  EXPECT_EQ(value.find("seconds")->number_as_f64(), 1.0) << timed.body;
  // Each run removed its own folder and left "sim" itself.
  EXPECT_TRUE(fs::is_directory(program.sim_folder()));
  EXPECT_TRUE(fs::is_empty(program.sim_folder()));
}

TEST(Simulate, ExampleProjectWithProgressEvents) {
  if (!have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  EnvVar variable("KORVANE_NGSPICE", std::nullopt);
  SimProgram program;
  const std::string id = program.project(korvane::testing::example_text());
  auto page = korvane::testing::connected_page(program);
  ASSERT_TRUE(page);
  auto http = program.connect();
  auto status = program.invoke(*http, "simulation_status", R"({"refresh":null})");
  ASSERT_EQ(status.status, 200);
  EXPECT_TRUE(simulation_parsed(status.body).find("available")->as_bool()) << status.body;

  auto reply = program.simulate(id, "{}");
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 400);
  auto value = simulation_parsed(reply.body);
  ASSERT_TRUE(value.find("netlist") && value.find("view") && value.find("elapsed"));
  EXPECT_FALSE(value.find("netlist")->find("text")->string().empty());
  EXPECT_FALSE(value.find("view")->find("values")->array().empty()) << reply.body.substr(0, 400);
  EXPECT_GT(value.find("elapsed")->number_as_f64(), 0.0);
  for (const char* stage : {"netlist", "running", "reading"}) {
    auto event = page->read();
    ASSERT_TRUE(event.has_value());
    const std::string text = std::string(stage) == "netlist"   ? "Writing the netlist\u2026"
                             : std::string(stage) == "running" ? "Simulating\u2026"
                                                               : "Reading the results\u2026";
    EXPECT_EQ(*event, R"({"event":"simulation-progress","payload":{"project":")" + id +
                          R"(","stage":")" + stage + R"(","text":")" + text + R"("}})");
  }
  // What "simulation_netlist" shows is what ran.
  auto netlist = program.invoke(*http, "simulation_netlist",
                                R"({"id":")" + id + R"(","source":{"kind":"revision"},"setup":{}})");
  ASSERT_EQ(netlist.status, 200) << netlist.body.substr(0, 300);
  EXPECT_EQ(simulation_parsed(netlist.body).find("text")->string(), value.find("netlist")->find("text")->string());
}

TEST(Simulate, DividerAndRcStepWithNgspice) {
  if (!have_ngspice()) GTEST_SKIP() << "ngspice isn't installed";
  EnvVar variable("KORVANE_NGSPICE", std::nullopt);
  SimProgram program;
  const std::string divider = program.project(passives(
      R"({"id":"r1","part":"resistor","value":"1k","package":"0603"},{"id":"r2","part":"resistor","value":"2k","package":"0603"})",
      R"({"name":"VIN","pins":["r1#1"]},{"name":"MID","pins":["r1#2","r2#1"]},{"name":"GND","pins":["r2#2"]})"));
  auto op = program.simulate(
      divider, R"({"sources":[{"net":"VIN","wave":{"kind":"dc","value":3}}],"railSources":false,"supplyLoads":false})");
  ASSERT_EQ(op.status, 200) << op.body.substr(0, 400);
  bool seen = false;
  const auto op_reply = simulation_parsed(op.body);
  for (const auto& v : simulation_at(simulation_at(op_reply, "view"), "values").array()) {
    if (simulation_at(v, "name").string().find("MID") == std::string::npos) continue;
    seen = true;
    EXPECT_NEAR(simulation_at(v, "value").number_as_f64(), 2.0, 1e-6) << op.body.substr(0, 400);
  }
  EXPECT_TRUE(seen) << op.body.substr(0, 600);

  const std::string rc = program.project(passives(
      R"({"id":"r1","part":"resistor","value":"1k","package":"0603"},{"id":"c1","part":"capacitor","value":"1u","package":"0603"})",
      R"({"name":"VIN","pins":["r1#1"]},{"name":"VOUT","pins":["r1#2","c1#1"]},{"name":"GND","pins":["c1#2"]})"));
  auto tran = program.simulate(
      rc,
      R"({"sources":[{"net":"VIN","wave":{"kind":"step","to":1,"at":0,"rise":1e-9}}],"railSources":false,"supplyLoads":false,)"
      R"("analyses":[{"kind":"tran","stop":5e-3,"step":1e-6,"maxStep":1e-6}]})",
      R"({"buckets":4000})");
  ASSERT_EQ(tran.status, 200) << tran.body.substr(0, 400);
  std::optional<double> crossing;
  const auto tran_reply = simulation_parsed(tran.body);
  for (const auto& plot : simulation_at(simulation_at(tran_reply, "view"), "plots").array()) {
    for (const auto& trace : simulation_at(plot, "traces").array()) {
      if (simulation_at(trace, "name").string() != "VOUT") continue;
      const auto& xs = simulation_at(trace, "x").array();
      const auto& highs = simulation_at(trace, "max").array();
      for (std::size_t i = 0; i < xs.size() && !crossing; ++i) {
        if (highs[i].number_as_f64() >= 1 - std::exp(-1.0)) crossing = xs[i].number_as_f64();
      }
    }
  }
  ASSERT_TRUE(crossing.has_value()) << tran.body.substr(0, 600);
  EXPECT_NEAR(*crossing, 1e-3, 1e-5);
}

}  // namespace
