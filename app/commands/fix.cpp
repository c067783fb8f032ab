// "apply_fix": the claim, the fix found in the claimed revision's report, the changed
// design built against the claim token, and the commit; the claim is released under the
// store lock on every road. A fix is never coalesced and never reuses a preview.

#include "commands/fix.hpp"

#include "exports/schematic.hpp"
#include "commands/preview.hpp"
#include "design/access.hpp"
#include "design/build.hpp"
#include "design/library_update.hpp"
#include "design/report.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "jobs/frame.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/error.hpp"
#include "kv-model/patch.hpp"
#include "shell/managed.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane {

std::expected<FoundFix, std::string> find_fix(const std::optional<kv_json::Value>& report,
                                              std::string_view finding, std::uint64_t position) {
  if (!report) return std::unexpected(std::string(FINDING_GONE));
  auto read = kv_json::from_value<Report>(*report);
  if (!read) return std::unexpected(std::string(FINDING_GONE));
  for (const ReportFinding& f : read->findings) {
    if (f.id != finding) continue;
    if (position >= f.fixes.size()) return std::unexpected(std::string(FIX_GONE));
    const ReportFix& fix = f.fixes[static_cast<std::size_t>(position)];
    if (!fix.changes) return std::unexpected(std::string(FIX_NEEDS_AI));
    return FoundFix{*fix.changes, "Fix: " + fix.label};
  }
  return std::unexpected(std::string(FINDING_GONE));
}

std::optional<std::vector<std::string>> library_update_ids(const kv_json::Value& changes) {
  if (!changes.is_object() || changes.object().size() != 1) return std::nullopt;
  const kv_json::Value* library = changes.find("library");
  if (library == nullptr || !library->is_object() || library->object().size() != 1)
    return std::nullopt;
  const kv_json::Value* update = library->find("update");
  if (update == nullptr || !update->is_array() || update->array().empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const kv_json::Value& item : update->array()) {
    if (!item.is_string()) return std::nullopt;
    ids.push_back(item.string());
  }
  return ids;
}

Task<Outcome> commit_change_build(Call& call, Desktop& desktop, exports::Outputs& outputs,
                                  std::string id, const ChangeContext& change,
                                  jobs::ClaimGuard& claim,
                                  std::expected<DesignBuild, std::string> outcome,
                                  std::string label) {
  co_return co_await on_blocking_pool(call, [&]() -> Outcome {
    Outcome reply = std::unexpected(std::string());
    StoreLock store(desktop);
    if (outcome) {
      const StoreBuild written = outcome->store_view();
      auto committed = store->commit_revision(change.ticket, written,
                                              store->history_entry(label, RevisionSource::editor),
                                              {}, std::nullopt);
      if (committed) {
        outputs.builds.insert(build_key(id, committed->current_revision()),
                              std::make_shared<const DesignBuild>(std::move(*outcome)));
        if (auto revision = committed->current_revision())
          exports::prebuild_schematic(desktop.app, id, *revision);
        auto view = store->current_revision(std::move(*committed));
        reply = view ? jobs::project_state_reply(std::move(*view))
                     : Outcome(std::unexpected(std::move(view.error())));
      } else {
        reply = std::unexpected(std::move(committed.error()));
      }
    } else {
      reply = std::unexpected(std::move(outcome.error()));
    }
    claim.release(*store);
    return reply;
  });
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

Task<Outcome> apply_fix_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(finding, call.text("finding"));
  TRY_ARG(position, call.u64("fix"));
  TRY_ARG(state, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  Desktop& desktop = **state;

  auto claimed =
      co_await on_blocking_pool(call, [&] { return open_for_change(desktop, *id, *epoch); });
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  const ChangeContext change = std::move(*claimed);
  jobs::ClaimGuard claim(desktop, change.ticket.change_id);

  std::expected<DesignBuild, std::string> outcome = std::unexpected(std::string());
  auto found = find_fix(change.report, *finding, *position);
  if (!found) {
    outcome = std::unexpected(std::move(found.error()));
  } else if (auto ids = library_update_ids(found->changes)) {
    // The revision is labelled with the fix's own label, not the update's.
    auto updating = update_library_parts(call.app()->runtime(), desktop, *id, std::move(*ids),
                                         false, change);
    auto updated = co_await std::move(updating);
    if (updated) {
      outcome = std::move(updated->build);
    } else {
      outcome = std::unexpected(std::move(updated.error()));
    }
  } else {
    auto changes = kv_model::parse_changes(found->changes);
    auto applied = changes ? kv_model::apply_changes(change.design, std::move(*changes))
                           : std::expected<kv_model::Design, kv_model::ModelErrors>(
                                 std::unexpected(std::move(changes.error())));
    if (!applied) {
      outcome = std::unexpected(kv_model::to_string(applied.error()));
    } else {
      BuildLibrary library =
          co_await on_blocking_pool(call, [&] { return project_build_library(desktop, *id); });
      auto building =
          build_design_async(call.app()->runtime(), std::move(*applied), std::move(library),
                             project_build_context(desktop, *id), change.ticket.token, false);
      outcome = co_await std::move(building);
      // The thumbnail is rendered here on the blocking pool once the render tool exists.
    }
  }

  auto committing = commit_change_build(call, desktop, **outputs, *id, change, claim,
                                        std::move(outcome), found ? found->label : std::string());
  co_return co_await std::move(committing);
}

#undef TRY_ARG

}  // namespace

void register_fix_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("apply_fix", &apply_fix_body);
}

}  // namespace korvane
