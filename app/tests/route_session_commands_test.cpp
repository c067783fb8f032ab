// The interactive route and drag commands in process, on the README's example with the
// real interactive router: a whole route ending in a change "commit_edit" takes, the
// checks of a start, kinds, epochs and ids, a drag, the reply writers and the board copy
// sessions start from.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "design/access.hpp"
#include "design/build.hpp"
#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "routing/route_replies.hpp"
#include "routing/routes.hpp"
#include "program_fixture.hpp"
#include "routing_shell.hpp"
#include "store/project_store.hpp"

namespace korvane {
namespace {

struct RouteSessionCommandsFixture : testing::RoutingShell {
  std::uint64_t epoch(const std::string& id) { return read(id).epoch; }
  // The board of the project's current design.
  DesignBuild build(const std::string& id) {
    kv_model::Design design;
    {
      StoreLock store(*desktop);
      design = store->current_design(store->read_project(id).value()).value();
    }
    auto built = DesignBuild::build(std::move(design), project_build_library(*desktop, id),
                                    *project_build_context(*desktop, id), false, StopFlag{});
    EXPECT_TRUE(built && built->board && built->board->board);
    return std::move(built).value();
  }
};

using testing::error_text;
using testing::keys_of;
using testing::reply_of;

std::string route_session_commands_text(double x) {
  std::string out;
  kv_json::CompactWriter writer(out);
  writer.f64(x);
  return out;
}
std::string at_text(std::array<double, 2> p) {
  return "[" + route_session_commands_text(p[0]) + "," + route_session_commands_text(p[1]) + "]";
}

const std::vector<std::string> PROPOSAL_KEYS = {"net",   "layer",  "width",  "clearance", "via",       "mode",
                                                "posture", "tracks", "vias", "shoved",   "valid",     "reason",
                                                "reached", "completes", "replaces", "collisions", "goal", "length",
                                                "pair"};
const std::vector<std::string> COMMIT_KEYS = {"changes", "completes", "addedTracks", "addedVias",
                                              "moved",   "removed",   "summary"};

// Two pads of one net, both on the top copper, in millimetres.
struct PadPair {
  std::string net;
  std::array<double, 2> from{};
  std::array<double, 2> to{};
};
PadPair two_top_pads(const kv_board::BuiltBoard& board) {
  for (std::size_t net = 0; net < board.nets.size(); ++net) {
    std::vector<std::array<double, 2>> found;
    for (const kv_board::BoardPad& pad : board.pads) {
      if (pad.net == net && pad.on_layer(kv_board::F_CU) && !pad.hole) {
        found.push_back({static_cast<double>(pad.position.x) / 1e6, static_cast<double>(pad.position.y) / 1e6});
      }
    }
    if (found.size() >= 2) return {board.nets[net].name, found[0], found[1]};
  }
  ADD_FAILURE() << "no net with two top pads";
  return {};
}

struct Session {
  RouteSessionCommandsFixture& f;
  std::uint64_t id = 0;
  std::string arg(const std::string& rest = "") const { return R"({"session":)" + std::to_string(id) + rest + "}"; }
  Answer move(std::uint64_t generation, std::array<double, 2> at) const {
    return f.call("route_move", arg(R"(,"at":)" + at_text(at) + R"(,"generation":)" + std::to_string(generation)));
  }
};

std::string start_args(RouteSessionCommandsFixture& f, const std::string& id, std::array<double, 2> at, const std::string& rest = "") {
  return R"({"id":")" + id + R"(","epoch":)" + std::to_string(f.epoch(id)) + R"(,"at":)" + at_text(at) +
         R"(,"layer":"F.Cu")" + rest + "}";
}

Session start(RouteSessionCommandsFixture& f, const std::string& id, std::array<double, 2> at, const std::string& rest = "") {
  const kv_json::Value started = reply_of(f.call("route_start", start_args(f, id, at, rest)));
  const kv_json::Value* session = started.find("session");
  EXPECT_TRUE(session && session->is_u64());
  return Session{f, session && session->is_u64() ? session->as_u64() : 0};
}

TEST(RouteSessionCommands, ARouteFromStartToFinishIsAChangeThatCommitEditTakes) {
  RouteSessionCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const PadPair pads = two_top_pads(*f.build(id).board->board);

  const kv_json::Value started = reply_of(f.call("route_start", start_args(f, id, pads.from)));
  EXPECT_EQ(keys_of(started), (std::vector<std::string>{"session", "proposal", "note"}));
  EXPECT_TRUE(started.find("note")->is_null());
  EXPECT_EQ(keys_of(*started.find("proposal")), PROPOSAL_KEYS);
  EXPECT_EQ(started.find("proposal")->find("net")->string(), pads.net);
  EXPECT_TRUE(started.find("proposal")->find("pair")->is_null());
  const Session s{f, started.find("session")->as_u64()};

  // A generation must be above every earlier one, and the first earlier one is 0.
  EXPECT_EQ(error_text(s.move(0, pads.to)), routing::SUPERSEDED);
  const kv_json::Value moved = reply_of(s.move(1, pads.to));
  EXPECT_EQ(keys_of(moved), PROPOSAL_KEYS);
  EXPECT_FALSE(moved.find("tracks")->array().empty());
  EXPECT_EQ(error_text(s.move(1, pads.to)), routing::SUPERSEDED);

  const std::string posture = moved.find("posture")->string();
  const kv_json::Value toggled = reply_of(f.call("route_set_posture", s.arg()));
  EXPECT_NE(toggled.find("posture")->string(), posture);
  const std::string now = toggled.find("posture")->string();
  const kv_json::Value kept = reply_of(f.call("route_set_posture", s.arg(R"(,"posture":")" + now + "\"")));
  EXPECT_EQ(kept.find("posture")->string(), now);
  const kv_json::Value nulled = reply_of(f.call("route_set_posture", s.arg(R"(,"posture":null)")));
  EXPECT_NE(nulled.find("posture")->string(), now);
  EXPECT_EQ(reply_of(f.call("route_set_mode", s.arg(R"(,"mode":"shove")"))).find("mode")->string(), "shove");
  EXPECT_EQ(error_text(f.call("route_set_mode", s.arg(R"(,"mode":"Shove")"))).find("invalid args `mode`"), 0u);

  const kv_json::Value fixed = reply_of(f.call("route_fix", s.arg(R"(,"at":)" + at_text(pads.to))));
  EXPECT_EQ(keys_of(fixed), PROPOSAL_KEYS);
  const kv_json::Value finished = reply_of(f.call("route_finish", s.arg()));
  EXPECT_EQ(keys_of(finished), COMMIT_KEYS);
  EXPECT_GT(finished.find("addedTracks")->as_u64(), 0u) << finished.find("summary")->string();
  EXPECT_EQ(error_text(f.call("route_finish", s.arg())), routing::SESSION_ENDED);

  // Finishing wrote nothing; the change is the editor's to commit.
  const std::uint64_t before = f.epoch(id);
  const std::size_t revisions = f.read(id).revisions.size();
  const Answer committed =
      f.call("commit_edit", R"({"id":")" + id + R"(","epoch":)" + std::to_string(before) +
                                R"(,"label":"Route","changes":)" + kv_json::to_compact(*finished.find("changes")) + "}");
  EXPECT_EQ(committed.kind, Answer::Kind::json) << committed.body.substr(0, 300);
  EXPECT_EQ(f.read(id).revisions.size(), revisions + 1);
}

TEST(RouteSessionCommands, AStartIsCheckedAgainstTheProjectFirst) {
  RouteSessionCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const PadPair pads = two_top_pads(*f.build(id).board->board);
  const std::string e = std::to_string(f.epoch(id));
  const std::string at = R"(,"at":)" + at_text(pads.from);
  struct Case {
    std::string args;
    std::string answer;  // the sentence, or its start
  };
  const std::vector<Case> cases = {
      {R"({"id":")" + id + R"(","epoch":999)" + at + R"(,"layer":"F.Cu"})", std::string(DESIGN_CHANGED)},
      // A draft is refused even with the right epoch, and only after the epoch check.
      {R"({"id":")" + id + R"(","epoch":)" + e + at + R"(,"layer":"F.Cu","source":{"kind":"draft","turn":"t"}})",
       std::string(routing::AI_IS_CHANGING)},
      {R"({"id":")" + id + R"(","epoch":999)" + at + R"(,"layer":"F.Cu","source":{"kind":"draft","turn":"t"}})",
       std::string(DESIGN_CHANGED)},
      {R"({"id":")" + id + R"(","epoch":)" + e + at + R"(,"layer":"X.Cu"})", "invalid args `layer`"},
      {R"({"id":")" + id + R"(","epoch":)" + e + R"(,"at":[1],"layer":"F.Cu"})", "invalid args `at`"},
      {R"({"id":")" + id + R"(","epoch":)" + e + R"(,"at":[-500,-500],"layer":"F.Cu"})",
       "Start the route on a pad, a track or a via"},
  };
  for (const Case& c : cases) {
    const std::string answer = error_text(f.call("route_start", c.args));
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.args;
  }
  EXPECT_EQ(f.shell.app->states().get<routing::Routes>()->sessions.size(), 0u);

  // A net with no partner falls back to one track without a note; "source" null is the
  // committed revision.
  const kv_json::Value single =
      reply_of(f.call("route_start", start_args(f, id, pads.from, R"(,"pair":true,"source":null)")));
  EXPECT_TRUE(single.find("note")->is_null());
  EXPECT_TRUE(single.find("proposal")->find("pair")->is_null());
}

TEST(RouteSessionCommands, KindsEpochsAndIdsAcrossProjects) {
  RouteSessionCommandsFixture f;
  const std::string a = f.project(testing::example_text());
  const std::string b = f.project(testing::example_text());
  const PadPair pads = two_top_pads(*f.build(a).board->board);

  const Session first = start(f, a, pads.from);
  const Session other = start(f, b, pads.from);
  EXPECT_EQ(other.id, first.id + 1);
  const Session again = start(f, a, pads.from);
  EXPECT_EQ(again.id, other.id + 1);
  // The new start in project a ended its older session; b's is untouched.
  EXPECT_EQ(error_text(first.move(1, pads.to)), routing::SESSION_ENDED);
  EXPECT_EQ(reply_of(other.move(1, pads.to)).find("net")->string(), pads.net);

  // A drag move on a route raises its generation and leaves it usable.
  EXPECT_EQ(error_text(f.call("route_drag_move", again.arg(R"(,"at":[0,0],"generation":5)"))), routing::NOT_A_DRAG);
  EXPECT_EQ(error_text(again.move(5, pads.to)), routing::SUPERSEDED);
  EXPECT_EQ(keys_of(reply_of(again.move(6, pads.to))), PROPOSAL_KEYS);
  // A drag end on a route refuses and the route is gone.
  EXPECT_EQ(error_text(f.call("route_drag_end", again.arg())), routing::NOT_A_DRAG);
  EXPECT_EQ(error_text(again.move(7, pads.to)), routing::SESSION_ENDED);

  // The project changed under b's session: its finish commits nothing and ends it.
  const Answer renamed = f.call("commit_edit", R"({"id":")" + b + R"(","epoch":)" + std::to_string(f.epoch(b)) +
                                                   R"(,"label":"again","design":)" + testing::example_text() + "}");
  ASSERT_EQ(renamed.kind, Answer::Kind::json) << renamed.body.substr(0, 200);
  EXPECT_EQ(error_text(f.call("route_finish", other.arg())), DESIGN_CHANGED);
  EXPECT_EQ(error_text(f.call("route_finish", other.arg())), routing::SESSION_ENDED);
  EXPECT_EQ(f.call("route_cancel", other.arg()).body, "null");
}

TEST(DragCommands, ATrackIsDraggedAndItsMovesAreTheCommit) {
  RouteSessionCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const Answer routed = f.call("autoroute", R"({"id":")" + id + R"(","epoch":)" + std::to_string(f.epoch(id)) +
                                                R"(,"options":{"timeLimit":5}})");
  ASSERT_EQ(routed.kind, Answer::Kind::json) << routed.body.substr(0, 300);
  const DesignBuild build = f.build(id);
  const kv_board::BuiltBoard& board = *build.board->board;
  const PadPair pads = two_top_pads(board);
  std::optional<std::pair<std::array<double, 2>, kv_board::CopperCode>> grab;
  for (const kv_board::BoardTrack& track : board.tracks) {
    for (const kv_board::TrackPiece& piece : track.pieces) {
      const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece);
      if (!line) continue;
      const double length = std::hypot(static_cast<double>(line->b.x - line->a.x), static_cast<double>(line->b.y - line->a.y));
      if (length < 2e6) continue;
      grab = {{{(line->a.x + line->b.x) / 2e6, (line->a.y + line->b.y) / 2e6}}, track.layer};
      break;
    }
    if (grab) break;
  }
  ASSERT_TRUE(grab) << "the routed example has no straight segment of 2 mm";
  const std::string layer = std::string(kv_board::copper_layer_name(grab->second));
  auto drag_args = [&](std::array<double, 2> at) {
    return R"({"id":")" + id + R"(","epoch":)" + std::to_string(f.epoch(id)) + R"(,"at":)" + at_text(at) +
           R"(,"layer":")" + layer + R"(","mode":"shove"})";
  };

  // A drag that cannot start registers nothing and leaves the project's route open.
  const Session route = start(f, id, pads.from);
  EXPECT_FALSE(error_text(f.call("route_drag_start", drag_args({-500, -500}))).empty());
  EXPECT_EQ(keys_of(reply_of(route.move(1, pads.to))), PROPOSAL_KEYS);

  const kv_json::Value started = reply_of(f.call("route_drag_start", drag_args(grab->first)));
  EXPECT_EQ(keys_of(started), (std::vector<std::string>{"session", "dragged"}));
  EXPECT_EQ(keys_of(*started.find("dragged")), (std::vector<std::string>{"moved", "valid", "reason", "reached", "collisions"}));
  const Session drag{f, started.find("session")->as_u64()};
  EXPECT_EQ(error_text(route.move(2, pads.to)), routing::SESSION_ENDED);
  EXPECT_EQ(error_text(f.call("route_move", drag.arg(R"(,"at":[0,0],"generation":1)"))), routing::NOT_A_ROUTE);

  const std::array<double, 2> to{grab->first[0] + 0.2, grab->first[1] + 0.2};
  const std::string move = R"(,"at":)" + at_text(to) + R"(,"generation":)";
  EXPECT_EQ(error_text(f.call("route_drag_move", drag.arg(move + "0"))), routing::SUPERSEDED);
  const kv_json::Value step = reply_of(f.call("route_drag_move", drag.arg(move + "2")));
  EXPECT_EQ(keys_of(step), (std::vector<std::string>{"moved", "valid", "reason", "reached", "collisions"}));
  EXPECT_EQ(error_text(f.call("route_drag_move", drag.arg(move + "2"))), routing::SUPERSEDED);
  const kv_json::Value ended = reply_of(f.call("route_drag_end", drag.arg()));
  EXPECT_EQ(keys_of(ended), COMMIT_KEYS);
  EXPECT_EQ(ended.find("moved")->as_u64() > 0, !step.find("moved")->array().empty()) << ended.find("summary")->string();
  EXPECT_EQ(error_text(f.call("route_drag_end", drag.arg())), routing::SESSION_ENDED);

  // A route finish on a drag refuses and the drag is gone.
  const Session second{f, reply_of(f.call("route_drag_start", drag_args(grab->first))).find("session")->as_u64()};
  EXPECT_EQ(error_text(f.call("route_finish", second.arg())), routing::NOT_A_ROUTE);
  EXPECT_EQ(error_text(f.call("route_drag_end", second.arg())), routing::SESSION_ENDED);
}

TEST(RouteReplies, EveryKeyIsWrittenAndOptionalsAreNull) {
  kv_interactive::RouteView view;
  view.net = "GND";
  view.width = 0.25;
  view.via = {0.3, 0.6};
  view.tracks.push_back({kv_board::B_CU, 0.25, {{1.0, -2.5}, {2.0, -2.5}}, true});
  view.shoved.push_back({kv_interactive::MovableRef::Kind::Via, "v1", {1.0, -2.5}, 0, 0, {}});
  view.replaces_tracks = {"t1"};
  EXPECT_EQ(kv_json::to_compact(routing::route_proposal_value(view)),
            R"({"net":"GND","layer":"F.Cu","width":0.25,"clearance":0.0,"via":{"drill":0.3,"diameter":0.6},)"
            R"("mode":"walkaround","posture":"diagonalFirst","tracks":[{"layer":"B.Cu","width":0.25,)"
            R"("points":[[1.0,-2.5],[2.0,-2.5]],"fixed":true}],"vias":[],"shoved":[{"kind":"via","id":"v1",)"
            R"("at":[1.0,-2.5]}],"valid":true,"reason":null,"reached":false,"completes":false,)"
            R"("replaces":{"tracks":["t1"],"vias":[]},"collisions":[],"goal":null,"length":0.0,"pair":null})");

  kv_interactive::DragStep step;
  step.valid = false;
  step.reason = "Too close.";
  step.moved.push_back({kv_interactive::MovableRef::Kind::Track, "t2", {}, kv_board::IN1_CU, 0.2, {{0.0, 0.0}, {1.0, 0.0}}});
  step.collisions.push_back({"track `t9`", {std::nan(""), 1.5}});
  EXPECT_EQ(kv_json::to_compact(routing::drag_started_value(4, step)),
            R"({"session":4,"dragged":{"moved":[{"kind":"track","id":"t2","layer":"In1.Cu","width":0.2,)"
            R"("points":[[0.0,0.0],[1.0,0.0]]}],"valid":false,"reason":"Too close.","reached":false,)"
            R"("collisions":[{"what":"track `t9`","at":[null,1.5]}]}})");
}

TEST(RouteBoards, TheCopyIsReusedOnlyForTheSameBuildAndEpoch) {
  RouteSessionCommandsFixture f;
  const std::string id = f.project(testing::example_text());
  const DesignBuild build = f.build(id);
  routing::Routes routes;
  const auto first = routes.board_for(id, "k@1", 3, build).value();
  EXPECT_NE(first.board.get(), build.board->board.get());
  EXPECT_EQ(*first.board, *build.board->board);
  EXPECT_EQ(first.fills != nullptr, build.board->fills != nullptr);
  struct Case {
    std::string key;
    std::uint64_t epoch;
    bool same;
  };
  // Each case is compared with the copy that the one before it left.
  const std::vector<Case> cases = {{"k@1", 3, true}, {"k@2", 3, false}, {"k@2", 4, false}, {"k@2", 4, true}};
  auto kept = first.board;
  for (const Case& c : cases) {
    const auto got = routes.board_for(id, c.key, c.epoch, build).value();
    EXPECT_EQ(got.board == kept, c.same) << c.key << " " << c.epoch;
    EXPECT_EQ(got.epoch, c.epoch);
    kept = got.board;
  }
  EXPECT_EQ(routes.board_for("other", "k@2", 4, build).value().board == kept, false);

  // A new, empty design has nothing to route on; no copy is kept for it.
  auto boardless = DesignBuild::build(kv_model::Design{}, project_build_library(*f.desktop, id),
                                      *project_build_context(*f.desktop, id), false, StopFlag{});
  ASSERT_TRUE(boardless.has_value());
  EXPECT_EQ(routes.board_for("none", "n@1", 0, *boardless).error(), NO_BOARD_YET);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The whole session as the front end drives it, over one kept-alive loopback connection:
// start, two moves, a via, a fix and the finish, whose change "commit_edit" then takes.
TEST(RouteSessionCommands, OverLoopbackASessionEndsInAChangeThatIsCommitted) {
  testing::InProcessProgram program(4);
  routing::register_routing_commands(program.shell.dispatcher);
  auto page = program.connect();
  auto send = [&](const std::string& command, const std::string& body) {
    const testing::HttpReply reply = program.invoke(*page, command, body);
    EXPECT_EQ(reply.status, 200) << command << ": " << reply.body.substr(0, 300);
    return kv_json::parse_json_value(reply.body).value_or(kv_json::Value());
  };
  const std::string id = send("create_project", "{}").find("id")->string();
  auto epoch = [&] {
    StoreLock store(*program.desktop);
    return std::to_string(store->read_project(id).value().epoch);
  };
  send("commit_edit", R"({"id":")" + id + R"(","epoch":)" + epoch() + R"(,"label":"start","design":)" +
                          testing::example_text() + "}");
  DesignBuild build;
  {
    kv_model::Design design;
    {
      StoreLock store(*program.desktop);
      design = store->current_design(store->read_project(id).value()).value();
    }
    build = DesignBuild::build(std::move(design), project_build_library(*program.desktop, id),
                               *project_build_context(*program.desktop, id), false, StopFlag{})
                .value();
  }
  const PadPair pads = two_top_pads(*build.board->board);
  const std::array<double, 2> middle{(pads.from[0] + pads.to[0]) / 2, (pads.from[1] + pads.to[1]) / 2 + 1.5};

  const kv_json::Value started =
      send("route_start", R"({"id":")" + id + R"(","epoch":)" + epoch() + R"(,"at":)" + at_text(pads.from) +
                              R"(,"layer":"top","mode":"walkaround"})");
  const std::string session = R"({"session":)" + std::to_string(started.find("session")->as_u64());
  send("route_move", session + R"(,"at":)" + at_text(middle) + R"(,"generation":1})");
  send("route_move", session + R"(,"at":)" + at_text(pads.to) + R"(,"generation":2})");
  const kv_json::Value via = send("route_via", session + R"(,"at":)" + at_text(middle) + R"(,"layer":"B.Cu"})");
  EXPECT_EQ(via.find("layer")->string(), "B.Cu");
  ASSERT_EQ(via.find("vias")->array().size(), 1u);
  // The head went to "at" first, and the via stands there.
  const kv_json::Value& placed = *via.find("vias")->array()[0].find("at");
  EXPECT_NEAR(placed.array()[0].number_as_f64(), middle[0], 0.01);
  EXPECT_NEAR(placed.array()[1].number_as_f64(), middle[1], 0.01);
  send("route_fix", session + R"(,"at":)" + at_text(pads.to) + "}");
  const kv_json::Value finished = send("route_finish", session + "}");
  EXPECT_EQ(finished.find("addedVias")->as_u64(), 1u) << finished.find("summary")->string();

  const std::string epoch_before = epoch();
  send("commit_edit", R"({"id":")" + id + R"(","epoch":)" + epoch() + R"(,"label":"Route","changes":)" +
                          kv_json::to_compact(*finished.find("changes")) + "}");
  EXPECT_NE(epoch(), epoch_before);
  StoreLock store(*program.desktop);
  const kv_model::Design now = store->current_design(store->read_project(id).value()).value();
  EXPECT_EQ(now.layout.vias.size(), build.design.layout.vias.size() + 1);
}

}  // namespace
}  // namespace korvane
