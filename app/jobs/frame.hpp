#pragma once

// The frame of the long jobs that change a design ("refill_zones" now; "autoroute" and
// "autoplace" plug their engine runs into it): the claim of the change, the job's entry
// in `Jobs`, the engine run on the blocking pool, and one revision or nothing, committed
// under the store lock. The claim is released under the store lock on every road out,
// a throwing engine included, so no later change is refused for a claim nobody holds.
//
//   co_return co_await run_long_job(call, id, epoch, JobKind::RefillZones,
//       [](JobRun& run) -> Task<std::expected<DesignBuild, std::string>> { ... },
//       [](ProjectStore& store, JobRun& run, DesignBuild& built) -> Outcome { ... });

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/frame.hpp"
#include "design/access.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "jobs/jobs.hpp"
#include "platform/task.hpp"

namespace korvane::jobs {

// The store's claim of one change, released under the store lock when its holder ends
// without having released it (a throw, a join failure): the claim names its change id,
// so a later change's claim is never touched.
class ClaimGuard {
 public:
  ClaimGuard(Desktop& desktop, std::string change_id)
      : desktop_(&desktop), change_id_(std::move(change_id)) {}
  ClaimGuard(const ClaimGuard&) = delete;
  ClaimGuard& operator=(const ClaimGuard&) = delete;
  ~ClaimGuard();
  // Releases the claim when it is still this change's; the caller holds the store lock.
  void release(ProjectStore& store);

 private:
  Desktop* desktop_;
  std::string change_id_;
  bool released_ = false;
};

// What an engine run is handed: the change it works on, the job's own token (stop early
// and keep), the libraries and the project's build context.
struct JobRun {
  Call& call;
  Desktop& desktop;
  exports::Outputs& outputs;
  const ChangeContext& change;
  CancellationToken job_token;
  BuildLibrary library;
  std::shared_ptr<BuildContext> context;
};

// The "options" argument of a job: the record's defaults when it is missing or null,
// otherwise the record read from it (the command layer's argument message on a fault).
template <class T>
std::expected<T, std::string> job_options(const Call& call) {
  if (!call.has("options")) return T{};
  auto value = call.value<kv_json::Value>("options");
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return T{};
  return call.value<T>("options");
}

// The reply of a committing command: the project's state with its report capped.
Outcome project_state_reply(OpenedProject view);

// Draws the build's revision picture on the blocking pool (the board, else the schematic),
// through the process's picture cache.
Task<void> draw_thumbnail(JobRun& run, DesignBuild& build);

// Whether an engine run changed the design: both written canonically, with the order of
// the layout's tracks and vias left out of the comparison (an engine may lay the same
// copper in another order). A design that cannot be written counts as changed.
bool same_design(const kv_model::Design& a, const kv_model::Design& b);

// The frame, in order: the states; the claim (`open_for_change`, which cancels the
// project's running preview); the `Jobs` entry; the libraries; the engine; then, under
// the store lock, `commit` of a successful result and the claim's release, a failure of
// a cancelled claim answered as CANCELLED_UNCHANGED. The `Jobs` entry goes when the
// frame ends. A failure before the claim claims nothing and makes no entry.
template <class Engine, class Commit>
Task<Outcome> run_long_job(Call& call, std::string id, std::uint64_t epoch, JobKind kind,
                           Engine engine, Commit commit) {
  auto desktop_state = call.state<Desktop>("desktop");
  if (!desktop_state) co_return std::unexpected(std::move(desktop_state.error()));
  auto jobs_state = call.state<Jobs>("jobs");
  if (!jobs_state) co_return std::unexpected(std::move(jobs_state.error()));
  auto outputs_state = call.state<exports::Outputs>("outputs");
  if (!outputs_state) co_return std::unexpected(std::move(outputs_state.error()));
  Desktop& desktop = **desktop_state;

  auto claimed =
      co_await on_blocking_pool(call, [&] { return open_for_change(desktop, id, epoch); });
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  const ChangeContext change = std::move(*claimed);
  ClaimGuard claim(desktop, change.ticket.change_id);
  const JobGuard job = (*jobs_state)->begin(change.ticket, kind);

  BuildLibrary library =
      co_await on_blocking_pool(call, [&] { return project_build_library(desktop, id); });
  JobRun run{call,        desktop,           **outputs_state,
             change,      job.token(),       std::move(library),
             project_build_context(desktop, id)};
  auto result = co_await engine(run);

  co_return co_await on_blocking_pool(call, [&]() -> Outcome {
    StoreLock store(desktop);
    Outcome reply = result ? commit(*store, run, *result)
                           : Outcome(std::unexpected(std::move(result.error())));
    claim.release(*store);
    return cancelled_outcome(std::move(reply), change.ticket);
  });
}

// "refill_zones" ("cancel_job" is a settings-side command over `Jobs::cancel`).
void register_job_commands(Dispatcher& dispatcher);

inline constexpr std::string_view NO_ZONES_TO_FILL =
    "This design has no board yet, so it has no zones to fill.";
inline constexpr std::string_view REFILL_LABEL = "Refill zones";

}  // namespace korvane::jobs
