#include "jobs/frame.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "design/thumbnail.hpp"
#include "exports/schematic.hpp"
#include "kv-model/write_design.hpp"
#include "shell/managed.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::jobs {

ClaimGuard::~ClaimGuard() {
  if (released_) return;
  // A road that did not reach the release: the store lock is taken here, even one a
  // failed holder left marked, since the claim is a single field that is always whole.
  auto store = desktop_->store.lock();
  (*store)->release_change(change_id_);
}

void ClaimGuard::release(ProjectStore& store) {
  store.release_change(change_id_);
  released_ = true;
}

Outcome project_state_reply(OpenedProject view) {
  view.report = report_value_for_view(std::move(view.report));
  return answer_value(view);
}

namespace {

// The canonical value with the layout's tracks and vias in the order of their texts.
std::optional<kv_json::Value> comparable(const kv_model::Design& design) {
  auto value = kv_model::write_design(design);
  if (!value) return std::nullopt;
  if (kv_json::Value* layout = value->find("layout"); layout && layout->is_object()) {
    for (const char* list : {"tracks", "vias"}) {
      kv_json::Value* items = layout->find(list);
      if (items == nullptr || !items->is_array() || items->array().size() < 2) continue;
      std::vector<std::pair<std::string, kv_json::Value>> keyed;
      for (kv_json::Value& item : items->array())
        keyed.emplace_back(write_json_value(item), std::move(item));
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t i = 0; i < keyed.size(); ++i) items->array()[i] = std::move(keyed[i].second);
    }
  }
  return std::move(*value);
}

}  // namespace

Task<void> draw_thumbnail(JobRun& run, DesignBuild& build) {
  const SharedLibrary library = co_await on_blocking_pool(
      run.call, [&] { return run.desktop.design_library(run.change.project.id); });
  build.thumbnail = co_await on_blocking_pool(
      run.call, [&] { return thumbnail_bytes(design_thumbnail(build, library.get())); });
}

bool same_design(const kv_model::Design& a, const kv_model::Design& b) {
  auto x = comparable(a);
  auto y = comparable(b);
  return x && y && *x == *y;
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

// Every zone filled from scratch: the project's fill cache is emptied first (and stays
// so when the build fails), then the design is built against the claim token.
Task<std::expected<DesignBuild, std::string>> refill_engine(JobRun& run) {
  if (!run.change.design.board) co_return std::unexpected(std::string(NO_ZONES_TO_FILL));
  // The context's lock may be held by a running build of the project: waited for on the
  // blocking pool.
  co_await on_blocking_pool(run.call, [&] { run.context->clear_fills(); });
  auto building = build_design_async(run.call.app()->runtime(), run.change.design, run.library,
                                     run.context, run.change.ticket.token, false);
  auto built = co_await std::move(building);
  if (built) co_await draw_thumbnail(run, *built);
  co_return built;
}

// A new revision every time, even when the fills came out the same: the user asked for a
// refill and sees it in the history.
Outcome commit_refill(ProjectStore& store, JobRun& run, DesignBuild& built) {
  const StoreBuild written = built.store_view();
  auto committed =
      store.commit_revision(run.change.ticket, written,
                            store.history_entry(REFILL_LABEL, RevisionSource::editor), {},
                            std::nullopt);
  if (!committed) return std::unexpected(std::move(committed.error()));
  run.outputs.builds.insert(build_key(run.change.project.id, committed->current_revision()),
                            std::make_shared<const DesignBuild>(std::move(built)));
  if (auto revision = committed->current_revision())
    exports::prebuild_schematic(run.desktop.app, run.change.project.id, *revision);
  auto view = store.current_revision(std::move(*committed));
  if (!view) return std::unexpected(std::move(view.error()));
  return project_state_reply(std::move(*view));
}

Task<Outcome> refill_zones_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  co_return co_await run_long_job(call, std::move(*id), *epoch, JobKind::RefillZones,
                                  &refill_engine, &commit_refill);
}

#undef TRY_ARG

}  // namespace

void register_job_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("refill_zones", &refill_zones_body);
}

}  // namespace korvane::jobs
