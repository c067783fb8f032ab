// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "routing/board_edits.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/preview.hpp"
#include "commands/route_args.hpp"
#include "design/access.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "kv-interactive/stitch.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/error.hpp"
#include "kv-route/teardrop.hpp"

namespace korvane::routing {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

using SharedBuild = std::shared_ptr<const DesignBuild>;

// The committed revision's build with its board, once the front end is known to look at
// the current epoch and no other change of the project runs. Both are checked before any
// build is asked for.
Task<std::expected<SharedBuild, std::string>> edit_build(Call& call, Desktop& desktop, exports::Outputs& outputs,
                                                         std::string id, std::uint64_t epoch) {
  auto checked = co_await on_blocking_pool(call, [&]() -> std::expected<void, std::string> {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    const auto& claim = store->active_change();
    if (claim && claim->project_id == project->id) return std::unexpected(std::string(WAIT_FOR_CHANGE));
    if (project->epoch != epoch) return std::unexpected(std::string(DESIGN_CHANGED));
    return {};
  });
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto getting = BuildCache::get_or_build(call, desktop, outputs, std::move(id), CurrentRevisionSource{});
  auto built = co_await std::move(getting);
  if (!built) co_return std::unexpected(std::move(built.error()));
  SharedBuild build = std::move(built->second);
  if (!build->board || !build->board->board) {
    auto reason = built_board(*build);
    co_return std::unexpected(reason ? std::string(NO_BOARD_YET) : std::move(reason.error()));
  }
  co_return build;
}

Task<Outcome> stitch_vias_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(request, call.value<kv_interactive::Stitch>("request"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = edit_build(call, **desktop, **outputs, std::move(*id), *epoch);
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  co_return co_await on_blocking_pool(call, [&]() -> Outcome {
    auto stitched = kv_interactive::stitch_zone(*(*build)->board->board, *request);
    if (!stitched) return std::unexpected(std::move(stitched.error()));
    return answer_value(route_commit_value(*stitched));
  });
}

// "tracks": absent, null or empty means every track.
std::expected<std::vector<std::string>, std::string> track_ids(const Call& call) {
  if (!call.has("tracks")) return std::vector<std::string>{};
  auto value = call.value<std::optional<std::vector<std::string>>>("tracks");
  if (!value) return std::unexpected(std::move(value.error()));
  return value->value_or(std::vector<std::string>{});
}

Task<Outcome> add_teardrops_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(tracks, track_ids(call));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  auto building = edit_build(call, **desktop, **outputs, std::move(*id), *epoch);
  auto build = co_await std::move(building);
  if (!build) co_return std::unexpected(std::move(build.error()));
  co_return co_await on_blocking_pool(call, [&]() -> Outcome {
    kv_model::Changes changes;
    changes.layout.emplace().tracks = kv_route::teardrops(*(*build)->board->board, *tracks, false);
    const std::uint64_t added = changes.layout->tracks.size();
    auto written = kv_model::write_changes(changes);
    if (!written) return std::unexpected(kv_model::to_string(written.error()));
    kv_json::Object reply;
    reply.insert("changes", std::move(*written));
    reply.insert("addedTracks", kv_json::Value(added));
    reply.insert("addedVias", kv_json::Value(std::uint64_t{0}));
    reply.insert("summary", kv_json::Value(teardrop_summary(added)));
    return answer_value(kv_json::Value(std::move(reply)));
  });
}

#undef TRY_ARG

}  // namespace

std::string teardrop_summary(std::uint64_t added) {
  if (added == 0) return std::string(NO_TEARDROPS);
  if (added == 1) return "Added 1 teardrop.";
  return "Added " + std::to_string(added) + " teardrops.";
}

kv_json::Value route_commit_value(const kv_interactive::RouteCommit& commit) {
  kv_json::Object out;
  out.insert("changes", commit.changes);
  out.insert("completes", kv_json::Value(commit.completes));
  out.insert("addedTracks", kv_json::Value(commit.added_tracks));
  out.insert("addedVias", kv_json::Value(commit.added_vias));
  out.insert("moved", kv_json::Value(commit.moved));
  out.insert("removed", kv_json::Value(commit.removed));
  out.insert("summary", kv_json::Value(commit.summary));
  return kv_json::Value(std::move(out));
}

void register_stitch_and_teardrop_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("stitch_vias", &stitch_vias_body);
  dispatcher.register_task("add_teardrops", &add_teardrops_body);
}

}  // namespace korvane::routing
