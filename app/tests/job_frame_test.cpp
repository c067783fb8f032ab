// The long-job frame and "refill_zones", in process: the claim and its refusals, the
// `Jobs` entry, "cancel_job" with and without keep, the throttled progress of a stand-in
// router, the claim released after a throwing engine, and the refill's revisions and
// cold fills.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "example_design.hpp"
#include "commands/design.hpp"
#include "commands/fix.hpp"
#include "commands/preview.hpp"
#include "commands/projects.hpp"
#include "commands/settings.hpp"
#include "design/access.hpp"
#include "design/editor.hpp"
#include "design/library_update.hpp"
#include "kv-library/snapshot.hpp"
#include "jobs/frame.hpp"
#include "kv-json/parse.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using korvane::testing::example_text;

// ---- a stand-in router: progress every millisecond, the job token as "stop and keep",
// the claim token as "cancel" ----

std::atomic<bool> engine_throws{false};
std::atomic<int> engine_run_ms{3000};

struct StubRoute {
  bool stopped = false;
};

Task<std::expected<StubRoute, std::string>> stub_engine(jobs::JobRun& run) {
  if (engine_throws) throw std::runtime_error("the engine broke");
  AppHandle app = run.call.app();
  auto report = jobs::route_progress_callback(
      run.change.ticket, [app](std::string_view payload) { app->emit("route-progress", payload); });
  co_return co_await on_blocking_pool(run.call, [&]() -> std::expected<StubRoute, std::string> {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(engine_run_ms.load());
    while (true) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (run.change.ticket.token.is_cancelled())
        return std::unexpected(std::string("Routing cancelled."));
      if (run.job_token.is_cancelled()) return StubRoute{true};
      if (elapsed >= limit) return StubRoute{false};
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
      report(jobs::RouteStatus{.iteration = static_cast<std::uint64_t>(ms / 250),
                               .done = static_cast<std::uint64_t>(ms),
                               .total = 1000,
                               .stage = static_cast<std::uint8_t>(ms < 500 ? 0 : 1)});
      std::this_thread::sleep_for(1ms);
    }
  });
}

Outcome stub_commit(ProjectStore& store, jobs::JobRun& run, StubRoute& routed) {
  const bool stopped = run.job_token.is_cancelled() && !run.change.ticket.token.is_cancelled();
  EXPECT_EQ(stopped, routed.stopped);
  DesignBuild build;
  build.design = run.change.design;
  build.report.engine = "native";
  auto committed = store.commit_revision(
      run.change.ticket, build.store_view(),
      store.history_entry(stopped ? "Auto-route (stopped early)" : "Auto-route",
                          RevisionSource::route),
      {}, std::nullopt);
  if (!committed) return std::unexpected(committed.error());
  auto view = store.current_revision(std::move(*committed));
  if (!view) return std::unexpected(view.error());
  return jobs::project_state_reply(std::move(*view));
}

// "autoroute" with a "kind" argument, so one stand-in serves as any kind of job.
Task<Outcome> stub_body(Call& call) {
  auto id = call.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto epoch = call.u64("epoch");
  if (!epoch) co_return std::unexpected(epoch.error());
  auto kind = call.u64("kind");
  if (!kind) co_return std::unexpected(kind.error());
  co_return co_await jobs::run_long_job(call, *id, *epoch, static_cast<jobs::JobKind>(*kind),
                                        &stub_engine, &stub_commit);
}

struct Event {
  std::chrono::steady_clock::time_point at;
  std::string name;
  kv_json::Value payload;
};

struct Fixture {
  Fixture() {
    register_design_commands(shell.dispatcher);
    register_preview_commands(shell.dispatcher);
    register_settings_commands(shell.dispatcher);
    jobs::register_job_commands(shell.dispatcher);
    register_fix_commands(shell.dispatcher);
    shell.dispatcher.register_task("autoroute", &stub_body);
    fs::create_directories(dir.path() / "projects");
    desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings::defaults(), UniqueFd());
    shell.app->states().manage(desktop);
    shell.app->set_event_sink([this](std::string_view name, std::string_view payload) {
      std::lock_guard lock(events_mutex);
      events.push_back(
          {std::chrono::steady_clock::now(), std::string(name),
           kv_json::parse_json_value(payload).value_or(kv_json::Value{})});
      return true;
    });
    engine_throws = false;
    engine_run_ms = 3000;
  }
  ~Fixture() { shell.app->set_event_sink({}); }

  std::future<Answer> send(std::string command, std::string body) {
    return shell.send(std::move(command), std::move(body));
  }
  static Answer wait(std::future<Answer>& answer) { return testing::ShellFixture::wait(answer); }
  Answer call(std::string command, std::string body) {
    return shell.request(std::move(command), std::move(body));
  }

  // A project with the design committed; its id.
  std::string project(const std::string& design_json) {
    std::string id;
    {
      StoreLock store(*desktop);
      id = store->create_project("Job").value().id;
    }
    Answer a = call("commit_edit", R"({"id":")" + id + R"(","epoch":0,"label":"start","design":)" +
                                       design_json + "}");
    EXPECT_EQ(a.kind, Answer::Kind::json) << a.body.substr(0, 300);
    return id;
  }
  Project read(const std::string& id) {
    StoreLock store(*desktop);
    return store->read_project(id).value();
  }
  std::string job(const std::string& command, const std::string& id, std::uint64_t epoch,
                  const std::string& rest = "") {
    return R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch) + rest + "}";
  }
  bool claimed() {
    StoreLock store(*desktop);
    return store->active_change().has_value();
  }
  std::optional<std::string_view> running(const std::string& id) {
    return shell.app->states().get<jobs::Jobs>()->running_label(id);
  }
  // Waits until the project's job is registered (the engine then runs).
  bool wait_running(const std::string& id) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!running(id) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    return running(id).has_value();
  }

  testing::ShellFixture shell{4};
  testing::TempDir dir;
  std::shared_ptr<Desktop> desktop;
  std::mutex events_mutex;
  std::vector<Event> events;
};

std::string no_board_design() {
  return R"({"version":1,"title":"Bare"})";
}

std::string error_text(const Answer& a) {
  EXPECT_EQ(a.kind, Answer::Kind::error) << a.body.substr(0, 200);
  return a.body;
}

TEST(JobFrame, ClaimsRefusalsAndCancels) {
  Fixture f;
  const std::string a = f.project(no_board_design());
  const std::string b = f.project(no_board_design());
  const std::string route_kind = R"(,"kind":1)";
  const std::string refill_kind = R"(,"kind":2)";

  struct Row {
    const char* name;
    std::string kind;     // of the running stand-in on A
    std::string second;   // the command sent while it runs
    std::string second_project;
    std::string second_reply;  // its failure
    std::optional<bool> keep;  // then "cancel_job" on A with this keep
    std::string first_reply;   // the stand-in's answer: a failure, or "" for a revision
    const char* label;         // the revision's label when it committed
  };
  const Row rows[] = {
      {"two jobs at once on one project", route_kind, "autoroute", "a",
       "A change to this design is already running.", false, std::string(jobs::CANCELLED_UNCHANGED),
       nullptr},
      {"a refill on B while A holds the claim", route_kind, "refill_zones", "b",
       "Another design is being changed. Wait for it or cancel it first.", false,
       std::string(jobs::CANCELLED_UNCHANGED), nullptr},
      {"keep on an auto-route stops early and commits", route_kind, "refill_zones", "a",
       "A change to this design is already running.", true, "", "Auto-route (stopped early)"},
      {"keep on a refill is a cancel", refill_kind, "refill_zones", "a",
       "A change to this design is already running.", true, std::string(jobs::CANCELLED_UNCHANGED),
       nullptr},
      {"a preview of the claimed project waits", route_kind, "preview_edit", "a",
       std::string(WAIT_FOR_CHANGE), false, std::string(jobs::CANCELLED_UNCHANGED), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t revisions = f.read(a).revisions.size();
    auto first = f.send("autoroute", f.job("autoroute", a, f.read(a).epoch, row.kind));
    ASSERT_TRUE(f.wait_running(a));
    const std::string other = row.second_project == "a" ? a : b;
    std::string rest;
    if (row.second == "autoroute") rest = route_kind;
    if (row.second == "preview_edit") rest = R"(,"generation":1,"changes":{"title":"P"})";
    EXPECT_EQ(error_text(f.call(row.second, f.job(row.second, other, f.read(other).epoch, rest))),
              row.second_reply);
    // The refused call left the running job's entry alone.
    EXPECT_TRUE(f.running(a).has_value());
    f.call("cancel_job",
           R"({"id":")" + a + R"(","keep":)" + (*row.keep ? "true" : "false") + "}");
    Answer answered = Fixture::wait(first);
    if (row.first_reply.empty()) {
      ASSERT_EQ(answered.kind, Answer::Kind::json) << answered.body.substr(0, 200);
      EXPECT_EQ(f.read(a).revisions.size(), revisions + 1);
      EXPECT_EQ(f.read(a).history.back().label, row.label);
    } else {
      EXPECT_EQ(error_text(answered), row.first_reply);
      EXPECT_EQ(f.read(a).revisions.size(), revisions);
    }
    // The claim and the entry are gone: a new job right after succeeds.
    EXPECT_FALSE(f.claimed());
    EXPECT_FALSE(f.running(a).has_value());
  }

  // A stale epoch claims nothing and makes no entry.
  const std::uint64_t epoch = f.read(a).epoch;
  EXPECT_EQ(error_text(f.call("refill_zones", f.job("refill_zones", a, epoch + 1))),
            "This design changed in the meantime. Refresh and try again.");
  EXPECT_EQ(error_text(f.call("refill_zones", f.job("refill_zones", a, epoch - 1))),
            "This design changed in the meantime. Refresh and try again.");
  EXPECT_FALSE(f.claimed());
  EXPECT_FALSE(f.running(a).has_value());

  // "cancel_job" on a project with nothing running changes nothing.
  const Project before = f.read(b);
  Answer cancelled = f.call("cancel_job", R"({"id":")" + b + R"(","keep":true})");
  EXPECT_EQ(cancelled.kind, Answer::Kind::json);
  EXPECT_EQ(f.read(b), before);

  // A short run on B commits and leaves nothing behind.
  engine_run_ms = 50;
  Answer routed = f.call("autoroute", f.job("autoroute", b, before.epoch, route_kind));
  ASSERT_EQ(routed.kind, Answer::Kind::json) << routed.body.substr(0, 200);
  EXPECT_EQ(f.read(b).history.back().label, "Auto-route");
  EXPECT_FALSE(f.claimed());
}

// A throwing engine still releases the claim: the next change of any project succeeds.
TEST(JobFrame, AThrowingEngineReleasesTheClaim) {
  Fixture f;
  const std::string a = f.project(no_board_design());
  const std::string b = f.project(no_board_design());
  engine_throws = true;
  Answer failed = f.call("autoroute", f.job("autoroute", a, f.read(a).epoch, R"(,"kind":1)"));
  EXPECT_EQ(failed.kind, Answer::Kind::error);
  EXPECT_NE(failed.body.find("the engine broke"), std::string::npos) << failed.body;
  EXPECT_FALSE(f.claimed());
  EXPECT_FALSE(f.running(a).has_value());
  engine_throws = false;
  engine_run_ms = 10;
  for (const std::string& id : {a, b}) {
    Answer next = f.call("autoroute", f.job("autoroute", id, f.read(id).epoch, R"(,"kind":1)"));
    EXPECT_EQ(next.kind, Answer::Kind::json) << next.body.substr(0, 200);
  }
}

// The stand-in reports every millisecond; the front end gets at most one event per
// 100 ms for a stage and iteration, each carrying the change id as "job".
TEST(JobFrame, ProgressIsThrottled) {
  Fixture f;
  const std::string a = f.project(no_board_design());
  engine_run_ms = 1200;
  Answer routed = f.call("autoroute", f.job("autoroute", a, f.read(a).epoch, R"(,"kind":1)"));
  ASSERT_EQ(routed.kind, Answer::Kind::json) << routed.body.substr(0, 200);
  std::lock_guard lock(f.events_mutex);
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::chrono::steady_clock::time_point>>
      by_key;
  std::string job;
  for (const Event& e : f.events) {
    if (e.name != "route-progress") continue;
    ASSERT_TRUE(e.payload.is_object());
    EXPECT_EQ(e.payload.find("projectId")->string(), a);
    if (job.empty()) job = e.payload.find("job")->string();
    EXPECT_EQ(e.payload.find("job")->string(), job);
    by_key[{e.payload.find("stage")->string(), e.payload.find("iteration")->as_u64()}].push_back(
        e.at);
  }
  EXPECT_EQ(job.size(), 36u);
  // Stages "preparing" (iterations 0, 1) then "routing" (2, 3, 4).
  EXPECT_GE(by_key.size(), 4u);
  std::size_t total = 0;
  for (const auto& [key, times] : by_key) {
    total += times.size();
    EXPECT_LE(times.size(), 4u) << key.first << " " << key.second;
    for (std::size_t i = 1; i < times.size(); ++i) {
      // The sink stamps each event when it arrives, which trails the throttle by a varying
      // delay on a loaded machine; half the interval still tells a throttle from none.
      EXPECT_GE(times[i] - times[i - 1], 50ms) << key.first << " " << key.second;
    }
  }
  EXPECT_LE(total, 20u);
}

std::string without_zones(const std::string& design) {
  auto value = kv_json::parse_json_value(design).value();
  kv_json::Value* zones = value.find("layout")->find("zones");
  EXPECT_TRUE(zones != nullptr);
  if (zones) *zones = kv_json::parse_json_value("[]").value();
  return write_json_value(value);
}

TEST(RefillZones, WritesARevisionEachTimeFromColdFills) {
  Fixture f;
  const std::string id = f.project(example_text());
  auto context = project_build_context(*f.desktop, id);

  // A warm cache first: a build of the current design reuses the committed fills.
  {
    auto warm = f.call("read_board", R"({"id":")" + id + R"(","source":{"kind":"revision"}})");
    ASSERT_EQ(warm.kind, Answer::Kind::bytes);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Project before = f.read(id);
    Answer refilled = f.call("refill_zones", f.job("refill_zones", id, before.epoch));
    ASSERT_EQ(refilled.kind, Answer::Kind::json) << refilled.body.substr(0, 300);
    const Project after = f.read(id);
    EXPECT_EQ(after.revisions.size(), before.revisions.size() + 1);
    EXPECT_EQ(after.epoch, before.epoch + 1);
    EXPECT_EQ(after.history.back().label, "Refill zones");
    EXPECT_EQ(after.history.back().source, RevisionSource::editor);
    auto state = kv_json::parse_json_value(refilled.body).value();
    EXPECT_EQ(state.find("epoch")->as_u64(), after.epoch);
    // Cold: every outline built anew, nothing reused.
    auto cache = context->fill_and_check.lock();
    EXPECT_EQ(cache->fill_cache.reused, 0u);
    EXPECT_GT(cache->fill_cache.outlines_built, 0u);
  }
  EXPECT_FALSE(f.claimed());
  EXPECT_FALSE(f.running(id).has_value());
}

TEST(RefillZones, BoardWithoutZonesAndDesignWithoutBoard) {
  Fixture f;
  const std::string zoneless = f.project(without_zones(example_text()));
  Answer refilled = f.call("refill_zones", f.job("refill_zones", zoneless, f.read(zoneless).epoch));
  ASSERT_EQ(refilled.kind, Answer::Kind::json) << refilled.body.substr(0, 300);
  EXPECT_EQ(f.read(zoneless).history.back().label, "Refill zones");

  // Without a board: refused, no revision, and the fill cache is left as it was.
  const std::string bare = f.project(no_board_design());
  auto context = project_build_context(*f.desktop, bare);
  {
    auto design = design_from_value(kv_json::parse_json_value(example_text()).value()).value();
    auto built = DesignBuild::build(design, project_build_library(*f.desktop, bare), *context,
                                    false, StopFlag{});
    ASSERT_TRUE(built.has_value());
  }
  ASSERT_TRUE(context->fill_and_check.lock()->last.has_value());
  const Project before = f.read(bare);
  EXPECT_EQ(error_text(f.call("refill_zones", f.job("refill_zones", bare, before.epoch))),
            jobs::NO_ZONES_TO_FILL);
  EXPECT_EQ(f.read(bare), before);
  EXPECT_TRUE(context->fill_and_check.lock()->last.has_value());
  EXPECT_FALSE(f.claimed());
}

// ---- "apply_fix" ----

TEST(FindFix, FormsAndRefusals) {
  auto report = kv_json::parse_json_value(R"({"engine":"native","findings":[
    {"id":"a","kind":"erc","severity":"error","text":"t","fixes":[
      {"label":"Set it","changes":{"title":"X"}},{"label":"Ask the AI","prompt":"p"}]},
    {"id":"a","kind":"erc","severity":"error","text":"t2","fixes":[{"label":"Second","changes":{}}]},
    {"id":"b","kind":"drc","severity":"warning","text":"t"}]})")
                    .value();
  struct Case {
    const char* finding;
    std::uint64_t position;
    std::string expect;  // the label, or the sentence
  };
  const Case cases[] = {
      {"a", 0, "Fix: Set it"},
      {"a", 1, std::string(FIX_NEEDS_AI)},
      {"a", 2, std::string(FIX_GONE)},  // the first match only: the second "a" is not used
      {"b", 0, std::string(FIX_GONE)},
      {"A", 0, std::string(FINDING_GONE)},  // exact comparison
      {"a ", 0, std::string(FINDING_GONE)},
      {"", 0, std::string(FINDING_GONE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.finding) + " " + std::to_string(c.position));
    auto found = find_fix(report, c.finding, c.position);
    EXPECT_EQ(found ? found->label : found.error(), c.expect);
  }
  EXPECT_EQ(find_fix(std::nullopt, "a", 0).error(), FINDING_GONE);
  EXPECT_EQ(find_fix(kv_json::parse_json_value("[1]").value(), "a", 0).error(), FINDING_GONE);
}

TEST(FindFix, LibraryUpdateForm) {
  struct Case {
    const char* changes;
    std::optional<std::vector<std::string>> ids;
  };
  const Case cases[] = {
      {R"({"library":{"update":["r-0603","c-0603"]}})", std::vector<std::string>{"r-0603", "c-0603"}},
      {R"({"library":{"update":["one"]}})", std::vector<std::string>{"one"}},
      {R"({"library":{"update":[]}})", std::nullopt},
      {R"({"library":{"update":["a",1]}})", std::nullopt},
      {R"({"library":{"update":"a"}})", std::nullopt},
      {R"({"library":{"update":["a"],"pin":["b"]}})", std::nullopt},
      {R"({"library":{"update":["a"]},"title":"T"})", std::nullopt},
      {R"({"library":[]})", std::nullopt},
      {R"({"title":"T"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    EXPECT_EQ(library_update_ids(kv_json::parse_json_value(c.changes).value()), c.ids);
  }
}

// A revision whose report is the given one, committed straight through the store.
void commit_report(Fixture& f, const std::string& id, const std::string& report_json) {
  StoreLock store(*f.desktop);
  const Project project = store->read_project(id).value();
  auto claim = store->begin_change(id, project.epoch).value();
  StoreBuild build;
  build.design = store->current_design(project).value();
  build.report = parse_report(report_json).value();
  ASSERT_TRUE(store->commit_revision(claim.ticket, build,
                                     store->history_entry("crafted", RevisionSource::editor), {},
                                     std::nullopt));
  store->release_change(claim.ticket.change_id);
}

std::string fix_args(const std::string& id, std::uint64_t epoch, const std::string& finding,
                     std::uint64_t fix) {
  return R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch) + R"(,"finding":")" + finding +
         R"(","fix":)" + std::to_string(fix) + "}";
}

TEST(ApplyFix, RefusalsReleaseTheClaimAndLabelsAreCut) {
  Fixture f;
  std::string id;
  {
    StoreLock store(*f.desktop);
    id = store->create_project("Fix").value().id;
  }
  // No revision, so no report.
  EXPECT_EQ(error_text(f.call("apply_fix", fix_args(id, 0, "a", 0))), FINDING_GONE);

  const std::string long_label(76, 'x');
  commit_report(f, id, R"({"engine":"native","findings":[
    {"id":"long","kind":"erc","severity":"error","text":"t","fixes":[
      {"label":")" + long_label + R"(","changes":{"title":"Fixed"}}]},
    {"id":"ai","kind":"erc","severity":"error","text":"t","fixes":[{"label":"Ask","prompt":"p"}]},
    {"id":"lib","kind":"library","severity":"warning","text":"t","fixes":[
      {"label":"Update","changes":{"library":{"update":["a","b"]}}}]},
    {"id":"empty","kind":"library","severity":"warning","text":"t","fixes":[
      {"label":"Update","changes":{"library":{"update":[]}}}]}]})");
  const std::uint64_t epoch = f.read(id).epoch;
  struct Row {
    std::string finding;
    std::uint64_t fix;
    std::uint64_t epoch;
    std::string reply;
  };
  const Row rows[] = {
      {"long", 1, epoch, std::string(FIX_GONE)},
      {"gone", 0, epoch, std::string(FINDING_GONE)},
      {"ai", 0, epoch, std::string(FIX_NEEDS_AI)},
      {"lib", 0, epoch, std::string(NO_PINNED_LIBRARY)},
      {"long", 0, epoch + 1, "This design changed in the meantime. Refresh and try again."},
  };
  const Project before = f.read(id);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.finding);
    EXPECT_EQ(error_text(f.call("apply_fix", fix_args(id, row.epoch, row.finding, row.fix))),
              row.reply);
    EXPECT_FALSE(f.claimed());
  }
  // The empty update list is an ordinary change record, which the change reader refuses.
  const std::string empty = error_text(f.call("apply_fix", fix_args(id, epoch, "empty", 0)));
  EXPECT_NE(empty.find("library"), std::string::npos) << empty;
  EXPECT_EQ(f.read(id), before);

  Answer fixed = f.call("apply_fix", fix_args(id, epoch, "long", 0));
  ASSERT_EQ(fixed.kind, Answer::Kind::json) << fixed.body.substr(0, 300);
  const Project after = f.read(id);
  EXPECT_EQ(after.revisions.size(), before.revisions.size() + 1);
  EXPECT_EQ(after.history.back().label, ("Fix: " + long_label).substr(0, 79) + "…");
  EXPECT_EQ(kv_json::parse_json_value(fixed.body).value().find("design")->find("title")->string(),
            "Fixed");
  EXPECT_FALSE(f.claimed());
}

// The example board with two faults whose checks offer fixes: a block override that
// names no part (electrical check) and a via that joins nothing (design-rule check). Every fix with a change record is applied in turn, and the finding
// it repairs is gone from the next report.
TEST(ApplyFix, RealFixesClearTheirFindings) {
  Fixture f;
  std::ifstream in(fs::path(KV_TEST_DATA_DIR) / "fixable-board.json", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string id = f.project(bytes.str());
  auto report_of = [&](const Answer& state) {
    return kv_json::parse_json_value(state.body).value().find("report")->find("findings")->array();
  };
  auto current = [&] {
    return f.call("open_project", R"({"id":")" + id + "\"}");
  };
  register_project_commands(f.shell.dispatcher);
  std::set<std::string> tried;
  int applied = 0;
  while (true) {
    const Answer state = current();
    ASSERT_EQ(state.kind, Answer::Kind::json);
    std::optional<std::pair<std::string, std::uint64_t>> next;
    for (const kv_json::Value& finding : report_of(state)) {
      const std::string fid = finding.find("id")->string();
      const kv_json::Value* fixes = finding.find("fixes");
      if (fixes == nullptr || tried.contains(fid)) continue;
      for (std::size_t i = 0; i < fixes->array().size(); ++i) {
        const kv_json::Value* changes = fixes->array()[i].find("changes");
        if (changes == nullptr || library_update_ids(*changes)) continue;
        next = std::pair(fid, i);
        break;
      }
      if (next) break;
    }
    if (!next) break;
    tried.insert(next->first);
    SCOPED_TRACE(next->first);
    const std::uint64_t epoch = kv_json::parse_json_value(state.body).value().find("epoch")->as_u64();
    Answer fixed = f.call("apply_fix", fix_args(id, epoch, next->first, next->second));
    ASSERT_EQ(fixed.kind, Answer::Kind::json) << fixed.body.substr(0, 300);
    ++applied;
    for (const kv_json::Value& finding : report_of(fixed))
      EXPECT_NE(finding.find("id")->string(), next->first);
    EXPECT_TRUE(f.read(id).history.back().label.starts_with("Fix: "));
  }
  for (const char* expected : {"erc.block.override", "drc.dangling-via"}) {
    bool seen = false;
    for (const std::string& fid : tried) seen = seen || fid.starts_with(expected);
    EXPECT_TRUE(seen) << expected << " was not offered";
  }
  EXPECT_GE(applied, 2);
}


TEST(LibraryUpdate, IdsAndLabels) {
  EXPECT_EQ(update_ids({"b", "a", "b"}).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(update_ids({}).error(), NOTHING_TO_UPDATE);
  struct Row {
    std::vector<std::string> ids;
    std::vector<std::string> names;
    std::uint64_t tracks, vias;
    const char* label;
  };
  const Row rows[] = {
      {{"led"}, {"LED"}, 0, 0, "Use the library's newer LED"},
      {{"led"}, {" \t"}, 0, 0, "Use the library's newer led"},
      {{"a", "b", "c"}, {"A", "B", "C"}, 0, 0, "Use the library's newer versions of 3 items"},
      {{"led"}, {"LED"}, 2, 1, "Use the library's newer LED, removing 2 tracks and 1 via"},
      {{"led"}, {"LED"}, 1, 0, "Use the library's newer LED, removing 1 track"},
      {{"a", "b"}, {"A", "B"}, 0, 3,
       "Use the library's newer versions of 2 items, removing 3 vias"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(library_update_label(row.ids, row.names, row.tracks, row.vias), row.label);
  }
}

// The example board with its pinned "led" made older (another name, so another hash;
// with `moved_pad`, its pinned 0603 footprint has pad 1 a quarter millimetre further out):
// committed straight through the store, then a title change through "commit_edit", so a
// real build reports the difference and offers its fix. Extra layout entries (JSON
// members of "layout") join the design first.
std::string project_with_stale_led(Fixture& f, const std::string& extra_tracks = "",
                                   const std::string& vias = "", bool moved_pad = false) {
  std::string design = example_text();
  if (!extra_tracks.empty()) {
    const std::size_t at = design.find("\"tracks\"");
    const std::size_t open = design.find('[', at);
    design.insert(open + 1, extra_tracks + ",");
  }
  if (!vias.empty()) {
    const std::size_t at = design.find("\"tracks\"");
    design.insert(at, "\"vias\": [" + vias + "], ");
  }
  const std::string id = f.project(design);
  {
    StoreLock store(*f.desktop);
    const Project project = store->read_project(id).value();
    SharedSnapshot held = store->read_revision_snapshot(id, *project.current_revision());
    EXPECT_TRUE(held && held->items() && held->items()->parts.contains("led"));
    if (!held || !held->items()) return id;
    kv_library::Snapshot older = *held->items();
    kv_library::PartItem& led = older.parts.at("led");
    led.part.name = "Old LED";
    if (moved_pad) {
      for (kv_library::Pad& pad : led.packages.at("0603").footprint.pads) {
        if (pad.number == "1") pad.at[0] -= 0.25;
      }
    }
    led.hash = kv_library::part_item_hash(led);
    auto claim = store->begin_change(id, project.epoch).value();
    StoreBuild build;
    build.design = store->current_design(project).value();
    build.report.engine = "native";
    build.snapshot = make_snapshot(std::move(older));
    EXPECT_TRUE(store->commit_revision(claim.ticket, build,
                                       store->history_entry("older led", RevisionSource::editor),
                                       {}, std::nullopt));
    store->release_change(claim.ticket.change_id);
  }
  Answer edited = f.call("commit_edit", R"({"id":")" + id + R"(","epoch":)" +
                                            std::to_string(f.read(id).epoch) +
                                            R"(,"label":"title","changes":{"title":"Stale"}})");
  EXPECT_EQ(edited.kind, Answer::Kind::json) << edited.body.substr(0, 300);
  return id;
}

std::string pinned_led_name(Fixture& f, const std::string& id) {
  StoreLock store(*f.desktop);
  const Project project = store->read_project(id).value();
  SharedSnapshot held = store->read_revision_snapshot(id, *project.current_revision());
  if (!held || !held->items() || !held->items()->parts.contains("led")) return "(none)";
  return held->items()->parts.at("led").part.name;
}

bool has_finding(const kv_json::Value& state, std::string_view id) {
  for (const kv_json::Value& finding : state.find("report")->find("findings")->array())
    if (finding.find("id")->string() == id) return true;
  return false;
}

// The library's fix of a stale item takes the library's version: the finding is gone
// from the next report, the new revision pins the library's item, and nothing else of
// the design changes (the fix never rips up).
TEST(ApplyFix, LibraryUpdateTakesTheNewerItem) {
  Fixture f;
  register_project_commands(f.shell.dispatcher);
  const std::string id = project_with_stale_led(f);
  ASSERT_EQ(pinned_led_name(f, id), "Old LED");
  Answer opened = f.call("open_project", R"({"id":")" + id + "\"}");
  ASSERT_EQ(opened.kind, Answer::Kind::json);
  ASSERT_TRUE(has_finding(kv_json::parse_json_value(opened.body).value(), "library.updated.led"));
  const Project before = f.read(id);

  Answer fixed = f.call("apply_fix", fix_args(id, before.epoch, "library.updated.led", 0));
  ASSERT_EQ(fixed.kind, Answer::Kind::json) << fixed.body.substr(0, 300);
  EXPECT_FALSE(has_finding(kv_json::parse_json_value(fixed.body).value(), "library.updated.led"));
  const Project after = f.read(id);
  EXPECT_EQ(after.revisions.size(), before.revisions.size() + 1);
  EXPECT_EQ(after.history.back().label, "Fix: Use the library's newer version");
  EXPECT_EQ(pinned_led_name(f, id), "LED");
  {
    StoreLock store(*f.desktop);
    EXPECT_EQ(store->current_design(after).value().layout,
              store->current_design(before).value().layout);
  }
  EXPECT_FALSE(f.claimed());
}

// With rip-up, the unlocked tracks and vias on the pads of a part whose footprint the
// update changes go, at the pads' new places and at their old ones, and the label counts
// them; a locked track there and copper elsewhere stay. A change that leaves the
// footprint alone rips up nothing. A project pinning nothing and an empty list are
// refused before anything is built.
TEST(LibraryUpdate, RipUpRemovesCopperOnTheRenewedPads) {
  Fixture f;
  // led1 sits at (15, 0) turned half round: its pads are at x 14.2 (A, where "t_led"
  // from r1 ends) and 15.8 (K); the older footprint's K sits at 16.025, reaching x 16.475,
  // where "t_old" runs.
  const std::string tracks_text =
      R"({"id":"t_k","net":"GND","layer":"F.Cu","width":0.25,"path":[[15.8,0],[15.8,-3]]},)"
      R"({"id":"t_locked","net":"GND","layer":"F.Cu","width":0.25,"path":[[15.8,0],[15.8,3]],"locked":true},)"
      R"({"id":"t_old","net":"GND","layer":"F.Cu","width":0.25,"path":[[16.4,0],[16.4,-3]]},)"
      R"({"id":"t_far","net":"GND","layer":"F.Cu","width":0.25,"path":[[20,5],[22,5]]})";
  const std::string vias_text =
      R"({"id":"v_k","net":"GND","at":[15.8,0],"drill":0.3,"diameter":0.6},)"
      R"({"id":"v_far","net":"GND","at":[22,5],"drill":0.3,"diameter":0.6})";
  const std::string renamed = project_with_stale_led(f, tracks_text, vias_text);
  const std::string id = project_with_stale_led(f, tracks_text, vias_text, true);
  Runtime& runtime = f.shell.app->runtime();
  auto update_of = [&](const std::string& project, std::vector<std::string> ids, bool rip_up) {
    auto change = open_for_change(*f.desktop, project, f.read(project).epoch);
    EXPECT_TRUE(change) << change.error();
    auto result = runtime.block_on(
        update_library_parts(runtime, *f.desktop, project, std::move(ids), rip_up, *change));
    StoreLock store(*f.desktop);
    store->release_change(change->ticket.change_id);
    return result;
  };
  auto update = [&](std::vector<std::string> ids, bool rip_up) {
    return update_of(id, std::move(ids), rip_up);
  };
  auto name_only = update_of(renamed, {" led ", "led", " "}, true);
  ASSERT_TRUE(name_only) << name_only.error();
  EXPECT_EQ(name_only->label, "Use the library's newer Old LED");
  EXPECT_EQ(name_only->build.design.layout.tracks.size(), 5u);
  EXPECT_EQ(name_only->build.design.layout.vias.size(), 2u);
  EXPECT_EQ(update({}, true).error(), NOTHING_TO_UPDATE);
  EXPECT_EQ(update({"nothing-pinned-like-this"}, true).error(),
            "The design's snapshot has no `nothing-pinned-like-this` to update.");

  auto kept = update({"led", "led"}, false);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->label, "Use the library's newer Old LED");
  EXPECT_EQ(kept->build.design.layout.tracks.size(), 5u);

  auto ripped = update({"led"}, true);
  ASSERT_TRUE(ripped) << ripped.error();
  EXPECT_EQ(ripped->label, "Use the library's newer Old LED, removing 3 tracks and 1 via");
  std::vector<std::string> tracks, vias;
  for (const kv_model::Track& t : ripped->build.design.layout.tracks) tracks.push_back(t.id);
  for (const kv_model::Via& v : ripped->build.design.layout.vias) vias.push_back(v.id);
  std::ranges::sort(tracks);
  EXPECT_EQ(tracks, (std::vector<std::string>{"t_far", "t_locked"}));
  EXPECT_EQ(vias, (std::vector<std::string>{"v_far"}));
  ASSERT_TRUE(ripped->build.snapshot && ripped->build.snapshot->items());
  EXPECT_EQ(ripped->build.snapshot->items()->parts.at("led").part.name, "LED");
  // Nothing was written: the project still pins the older item.
  EXPECT_EQ(pinned_led_name(f, id), "Old LED");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// "preview_edit" then "commit_edit" of the same change: the committed build is the
// preview's own (no second build), and the editor holds no preview afterwards; a fast
// preview is built again.
TEST(PreviewEdit, CommitReusesAFullPreviewOnly) {
  Fixture f;
  const std::string id = f.project(example_text());
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "full");
    const std::uint64_t epoch = f.read(id).epoch;
    const std::string change = fast ? R"({"title":"Fast"})" : R"({"title":"Full"})";
    Answer previewed = f.call(
        "preview_edit", R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch) +
                            R"(,"generation":1,"fast":)" + (fast ? "true" : "false") +
                            R"(,"changes":)" + change + "}");
    ASSERT_EQ(previewed.kind, Answer::Kind::json) << previewed.body.substr(0, 300);
    auto reply = kv_json::parse_json_value(previewed.body).value();
    EXPECT_EQ(reply.find("generation")->as_u64(), 1u);
    EXPECT_EQ(reply.find("report")->find("engine")->string(), "native");
    auto held = f.desktop->editor->cached_build(id, 1);
    ASSERT_TRUE(held && held->board);
    EXPECT_EQ(held->fast, fast);

    // The preview's board and circuit are readable by its generation only.
    Answer board = f.call("read_board", R"({"id":")" + id + R"(","source":{"kind":"preview","generation":1}})");
    EXPECT_EQ(board.kind, Answer::Kind::bytes);
    EXPECT_TRUE(board.body.starts_with("KVB1"));
    Answer circuit = f.call("read_circuit", R"({"id":")" + id + R"(","source":{"kind":"preview","generation":1}})");
    EXPECT_EQ(circuit.kind, Answer::Kind::json);
    EXPECT_EQ(error_text(f.call("read_board", R"({"id":")" + id + R"(","source":{"kind":"preview","generation":2}})")),
              "That preview is no longer current.");

    Answer committed = f.call("commit_edit", R"({"id":")" + id + R"(","epoch":)" +
                                                 std::to_string(epoch) + R"(,"label":"edit","changes":)" +
                                                 change + "}");
    ASSERT_EQ(committed.kind, Answer::Kind::json) << committed.body.substr(0, 300);
    auto cached = f.shell.app->states().get<exports::Outputs>()->builds.get(
        build_key(id, f.read(id).revisions.back()));
    ASSERT_TRUE(cached && cached->board);
    // The very board the preview built, or a new one.
    EXPECT_EQ(cached->board == held->board, !fast);
    EXPECT_EQ(static_cast<bool>(f.desktop->editor->cached_build(id, 1)), fast);
  }
}

// A preview of a stale epoch or a both-forms edit, and the claim's refusal.
TEST(PreviewEdit, Refusals) {
  Fixture f;
  const std::string id = f.project(no_board_design());
  const std::uint64_t epoch = f.read(id).epoch;
  auto args = [&](std::uint64_t e, std::uint64_t g, const std::string& rest) {
    return R"({"id":")" + id + R"(","epoch":)" + std::to_string(e) + R"(,"generation":)" +
           std::to_string(g) + rest + "}";
  };
  EXPECT_EQ(error_text(f.call("preview_edit", args(epoch + 1, 1, R"(,"changes":{"title":"A"})"))),
            DESIGN_CHANGED);
  EXPECT_EQ(error_text(f.call("preview_edit", args(epoch, 2, ""))), ONE_EDIT_FORM);
  // The refusal after admission still superseded older generations.
  EXPECT_EQ(error_text(f.call("preview_edit", args(epoch, 2, R"(,"changes":{"title":"A"})"))),
            SUPERSEDED);
  Answer ok = f.call("preview_edit", args(epoch, 3, R"(,"changes":{"title":"A"})"));
  EXPECT_EQ(ok.kind, Answer::Kind::json) << ok.body.substr(0, 200);
  EXPECT_EQ(error_text(f.call("preview_edit", R"({"id":")" + id + R"(","epoch":0})")),
            "invalid args `generation` for command `preview_edit`: command preview_edit missing "
            "required key generation");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(SameDesign, TrackAndViaOrderIsNotAChange) {
  const auto base = design_from_value(kv_json::parse_json_value(example_text()).value()).value();
  kv_model::Design routed = base;
  kv_model::Track second = routed.layout.tracks.at(0);
  second.id = "t_two";
  routed.layout.tracks.push_back(second);
  kv_model::Design reordered = routed;
  std::reverse(reordered.layout.tracks.begin(), reordered.layout.tracks.end());
  kv_model::Design widened = routed;
  widened.layout.tracks[1].width = kv_model::Expr{0.3};
  kv_model::Design retitled = base;
  retitled.title = "Other";
  EXPECT_TRUE(jobs::same_design(base, base));
  EXPECT_TRUE(jobs::same_design(routed, reordered));
  EXPECT_FALSE(jobs::same_design(base, routed));
  EXPECT_FALSE(jobs::same_design(routed, widened));
  EXPECT_FALSE(jobs::same_design(base, retitled));
}

}  // namespace
}  // namespace korvane
