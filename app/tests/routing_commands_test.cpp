// "autoroute", "autoplace", "stitch_vias" and "add_teardrops" in process, on the README's
// example with the real router and placer.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "design/access.hpp"
#include "kv-board/fill.hpp"
#include "example_design.hpp"
#include "jobs/frame.hpp"
#include "kv-json/sink.hpp"
#include "layout/route_job.hpp"
#include "routing/board_edits.hpp"
#include "routing/job_summaries.hpp"
#include "program_fixture.hpp"
#include "routing_shell.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;

struct RoutingCommandsFixture : testing::RoutingShell {
  std::string args(const std::string& id, const std::string& rest = "") {
    return R"({"id":")" + id + R"(","epoch":)" + std::to_string(read(id).epoch) + rest + "}";
  }
  bool wait_running(const std::string& id) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    auto jobs = shell.app->states().get<jobs::Jobs>();
    while (!jobs->running_label(id) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return jobs->running_label(id).has_value();
  }
  std::string last_label(const std::string& id) {
    const Project p = read(id);
    return p.history.empty() ? std::string() : p.history.back().label;
  }
};

using testing::error_text;
using testing::keys_of;
using testing::reply_of;

TEST(AutorouteCommand, RoutesTheExampleOnceThenFindsNothingMore) {
  RoutingCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const std::size_t before = f.read(id).revisions.size();
  const kv_json::Value first = reply_of(f.call("autoroute", f.args(id, R"(,"options":{"timeLimit":5})")));
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"project", "changed", "stopped", "summary", "stats"}));
  EXPECT_TRUE(first.find("changed")->as_bool());
  EXPECT_FALSE(first.find("stopped")->as_bool());
  EXPECT_TRUE(first.find("summary")->string().starts_with("Routed ")) << first.find("summary")->string();
  EXPECT_EQ(f.read(id).revisions.size(), before + 1);
  EXPECT_EQ(f.last_label(id), "Auto-route");
  {
    StoreLock store(*f.desktop);
    auto picture = store->read_current_thumbnail(id);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->substr(1, 3), "PNG");  // the routed revision keeps its picture
  }

  const kv_json::Value again =
      reply_of(f.call("autoroute", f.args(id, R"(,"options":{"timeLimit":5,"keepExisting":true})")));
  EXPECT_FALSE(again.find("changed")->as_bool()) << again.find("summary")->string();
  EXPECT_EQ(f.read(id).revisions.size(), before + 1);
}

// Over loopback the page sees the real router's progress: every "route-progress" event
// names the project and the job, and a stage and iteration come at most every 100 ms.
TEST(AutorouteCommand, OverLoopbackProgressComesAtMostEveryTenthOfASecond) {
  testing::InProcessProgram program(4);
  jobs::register_job_commands(program.shell.dispatcher);
  routing::register_routing_commands(program.shell.dispatcher);
  ASSERT_TRUE(program.server);
  auto connection = program.connect();
  const std::string id = kv_json::parse_json_value(program.invoke(*connection, "create_project").body)
                             ->find("id")->string();
  ASSERT_EQ(program.invoke(*connection, "commit_edit",
                           R"({"id":")" + id + R"(","epoch":0,"label":"start","design":)" +
                               testing::example_text() + "}")
                .status,
            200);

  testing::EventClient page(program.server->port(), program.headers());
  ASSERT_EQ(page.status(), 101);
  // A marker event tells when the page is listening, and again when the run is over.
  constexpr std::string_view MARKER = "library-changed";
  const auto mark = [&] {
    for (int i = 0; i < 2500 && !program.shell.app->emit(MARKER, "{}"); ++i) std::this_thread::sleep_for(2ms);
  };
  mark();
  ASSERT_NE(page.read().value_or("").find(MARKER), std::string::npos);
  struct Seen {
    std::chrono::steady_clock::time_point at;
    kv_json::Value event;
  };
  std::vector<Seen> seen;
  std::thread reader([&] {
    while (auto text = page.read()) {
      auto event = kv_json::parse_json_value(*text).value_or(kv_json::Value());
      if (event.is_object() && event.find("event") && event.find("event")->string() == MARKER) return;
      seen.push_back({std::chrono::steady_clock::now(), std::move(event)});
    }
  });
  std::uint64_t epoch = 0;
  {
    StoreLock store(*program.desktop);
    epoch = store->read_project(id).value().epoch;
  }
  const auto routed =
      program.invoke(*connection, "autoroute",
                     R"({"id":")" + id + R"(","epoch":)" + std::to_string(epoch) + R"(,"options":{"timeLimit":5}})");
  mark();
  reader.join();
  ASSERT_EQ(routed.status, 200) << routed.body.substr(0, 300);

  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::chrono::steady_clock::time_point>> by_key;
  std::string job;
  for (const Seen& s : seen) {
    if (s.event.find("event")->string() != "route-progress") continue;
    const kv_json::Value& payload = *s.event.find("payload");
    EXPECT_EQ(payload.find("projectId")->string(), id);
    if (job.empty()) job = payload.find("job")->string();
    EXPECT_EQ(payload.find("job")->string(), job);
    by_key[{payload.find("stage")->string(), payload.find("iteration")->as_u64()}].push_back(s.at);
  }
  EXPECT_FALSE(by_key.empty()) << "no route-progress event";
  for (const auto& [key, times] : by_key) {
    for (std::size_t i = 1; i < times.size(); ++i) {
      // Stamped on arrival, which trails the throttle by a varying delay on a loaded
      // machine; half the interval still tells a throttle from none.
      EXPECT_GE(times[i] - times[i - 1], 50ms) << key.first << " " << key.second;
    }
  }
}

TEST(AutorouteCommand, CancelWithoutKeepChangesNothingAndWithKeepStopsEarly) {
  RoutingCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const std::size_t before = f.read(id).revisions.size();
  auto cancelled = f.send("autoroute", f.args(id, R"(,"options":{"timeLimit":60})"));
  ASSERT_TRUE(f.wait_running(id));
  f.call("cancel_job", R"({"id":")" + id + R"(","keep":false})");
  EXPECT_EQ(error_text(RoutingCommandsFixture::wait(cancelled)), jobs::CANCELLED_UNCHANGED);
  EXPECT_EQ(f.read(id).revisions.size(), before);

  auto kept = f.send("autoroute", f.args(id, R"(,"options":{"timeLimit":60})"));
  ASSERT_TRUE(f.wait_running(id));
  // The example routes in a few tenths of a second once its board is drawn (the commit's
  // picture draws it first): stop it well inside that.
  std::this_thread::sleep_for(50ms);
  f.call("cancel_job", R"({"id":")" + id + R"(","keep":true})");
  const kv_json::Value stopped = reply_of(RoutingCommandsFixture::wait(kept));
  EXPECT_TRUE(stopped.find("stopped")->as_bool());
  const std::string& summary = stopped.find("summary")->string();
  if (stopped.find("changed")->as_bool()) {
    EXPECT_EQ(f.last_label(id), "Auto-route (stopped early)");
    EXPECT_TRUE(summary.starts_with("Stopped early. Routed ")) << summary;
  } else {
    EXPECT_TRUE(summary.starts_with("Nothing more could be routed: ")) << summary;
  }
}

TEST(AutorouteCommand, ADesignWithoutABoardIsRefused) {
  RoutingCommandsFixture f;
  const std::string id = f.project(R"({"version":1,"title":"Bare"})");
  EXPECT_EQ(error_text(f.call("autoroute", f.args(id))), layout::NO_BOARD_TO_ROUTE);
}

TEST(AutoplaceCommand, WritesEveryKeyAndFitsOnlyWhenAsked) {
  RoutingCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const kv_json::Value placed =
      reply_of(f.call("autoplace", f.args(id, R"(,"options":{"starts":1,"effort":0.2})")));
  EXPECT_EQ(keys_of(placed), (std::vector<std::string>{"project", "changed", "summary", "placed", "unplaced",
                                                       "constraints", "fit", "notes", "metrics", "fitted",
                                                       "repinned"}));
  EXPECT_TRUE(placed.find("fitted")->is_null());
  EXPECT_EQ(keys_of(*placed.find("fit")),
            (std::vector<std::string>{"fits", "partsArea", "boardArea", "density", "suggested", "note"}));
  if (placed.find("changed")->as_bool()) {
    EXPECT_EQ(f.last_label(id), "Auto-place");
  }

  const kv_json::Value fitted = reply_of(
      f.call("autoplace", f.args(id, R"(,"options":{"starts":1,"effort":0.2,"fitBoard":true})")));
  const kv_json::Value* board = fitted.find("fitted");
  ASSERT_TRUE(board && board->is_object()) << kv_json::to_compact(fitted).substr(0, 300);
  EXPECT_EQ(keys_of(*board), (std::vector<std::string>{"size", "corners"}));
}

TEST(BoardEditCommands, TeardropsAndStitchingAnswerChangeRecords) {
  RoutingCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const kv_json::Value drops = reply_of(f.call("add_teardrops", f.args(id)));
  EXPECT_EQ(keys_of(drops), (std::vector<std::string>{"changes", "addedTracks", "addedVias", "summary"}));
  EXPECT_EQ(drops.find("summary")->string(), routing::teardrop_summary(drops.find("addedTracks")->as_u64()));
  const kv_json::Value* tracks = drops.find("changes")->find("layout");
  if (drops.find("addedTracks")->as_u64() > 0) {
    ASSERT_TRUE(tracks);
    for (const kv_json::Value& t : tracks->find("tracks")->array()) {
      EXPECT_TRUE(t.find("id")->string().starts_with("td"));
    }
  }

  EXPECT_EQ(error_text(f.call("stitch_vias", f.args(id, R"(,"request":{"zone":"nope","pitch":2})"))),
            "There's no zone `nope` on this board.");
  const std::string stale = R"({"id":")" + id + R"(","epoch":999,"tracks":null})";
  EXPECT_EQ(error_text(f.call("add_teardrops", stale)), DESIGN_CHANGED);
}

TEST(BoardEditCommands, TheTeardropSentences) {
  EXPECT_EQ(routing::teardrop_summary(0), routing::NO_TEARDROPS);
  EXPECT_EQ(routing::teardrop_summary(1), "Added 1 teardrop.");
  EXPECT_EQ(routing::teardrop_summary(7), "Added 7 teardrops.");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(RouteCancelCommand, AnUnknownSessionAnswersLikeACancel) {
  RoutingCommandsFixture f;
  const Answer a = f.call("route_cancel", R"({"session":99})");
  EXPECT_EQ(a.kind, Answer::Kind::json);
  EXPECT_EQ(a.body, "null");
  EXPECT_EQ(error_text(f.call("route_cancel", R"({"session":"x"})")).find("invalid args `session`"), 0u);
}

}  // namespace
}  // namespace korvane


namespace korvane {
namespace {

TEST(BoardEditCommands, StitchingViasSitWhereTheBoardsStitchingPutsThem) {
  RoutingCommandsFixture f;
  kv_json::Value design = kv_json::parse_json_value(testing::example_text()).value();
  kv_json::Value& zone = design.find("layout")->find("zones")->array().at(0);
  // On one layer no via fits (the sentence names the net, as the stitching writes it);
  // poured on both, the vias go where kv-board puts them.
  const kv_json::Value one_layer = reply_of(f.call(
      "stitch_vias", f.args(f.project(kv_json::to_compact(design)), R"(,"request":{"zone":"gnd","pitch":2})")));
  EXPECT_EQ(one_layer.find("addedVias")->as_u64(), 0u);
  EXPECT_TRUE(one_layer.find("summary")->string().starts_with("No stitching vias fit `GND`'s pour there"));

  zone.object().get_or_insert("layers") = kv_json::parse_json_value(R"(["F.Cu","B.Cu"])").value();
  const std::string id = f.project(kv_json::to_compact(design));
  const kv_json::Value stitched = reply_of(
      f.call("stitch_vias", f.args(id, R"(,"request":{"zone":"gnd","pitch":2,"via":[0.3,0.6]})")));
  EXPECT_EQ(keys_of(stitched), (std::vector<std::string>{"changes", "completes", "addedTracks", "addedVias", "moved",
                                                         "removed", "summary"}));
  auto built = DesignBuild::build(design_from_value(design).value(), project_build_library(*f.desktop, id),
                                  *project_build_context(*f.desktop, id), false, StopFlag{});
  ASSERT_TRUE(built && built->board);
  kv_board::StitchRequest request;
  request.net = "GND";
  request.pitch = 2;
  request.drill = 0.3;
  request.diameter = 0.6;
  auto positions = kv_board::stitch_via_positions(*built->board->board, request);
  ASSERT_TRUE(positions.has_value()) << positions.error();
  ASSERT_FALSE(positions->empty());
  const kv_json::Value* vias = stitched.find("changes")->find("layout")->find("vias");
  ASSERT_TRUE(vias && vias->is_array());
  ASSERT_EQ(vias->array().size(), positions->size());
  EXPECT_EQ(stitched.find("addedVias")->as_u64(), positions->size());
  for (std::size_t i = 0; i < positions->size(); ++i) {
    const kv_json::Value& at = *vias->array()[i].find("at");
    EXPECT_NEAR(at.array()[0].number_as_f64(), (*positions)[i].x / 1e6, 1e-6);
    EXPECT_NEAR(at.array()[1].number_as_f64(), (*positions)[i].y / 1e6, 1e-6);
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(AutoplaceCommand, ConstraintsAreSortedByIdAndCountedForTheTool) {
  std::vector<kv_place::ConstraintStatus> constraints = {
      {"near.b", "near", {"U1", "C1"}, false, "3.2 mm apart"},
      {"edge.a", "edge", {"J1"}, true, ""},
      {"near.a", "near", {"U1", "C2"}, true, ""},
  };
  const kv_json::Value value = routing::constraints_value(constraints);
  EXPECT_EQ(value.find("met")->as_u64(), 2u);
  EXPECT_EQ(value.find("notMet")->as_u64(), 1u);
  std::vector<std::string> ids;
  for (const kv_json::Value& c : value.find("list")->array()) ids.push_back(c.find("id")->string());
  EXPECT_EQ(ids, (std::vector<std::string>{"edge.a", "near.a", "near.b"}));
  EXPECT_EQ(kv_json::to_compact(routing::fit_value(kv_place::Fit{})),
            R"({"fits":true,"partsArea":0.0,"boardArea":0.0,"density":0.0,"suggested":null,"note":null})");
}

}  // namespace
}  // namespace korvane
