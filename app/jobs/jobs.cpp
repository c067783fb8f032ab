#include "jobs/jobs.hpp"

#include <cmath>
#include <memory>
#include <mutex>

#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-json/sink.hpp"

namespace korvane::jobs {

namespace {

constexpr std::string_view PHASES[] = {"clusters", "global", "legalize",
                                       "anneal",   "polish", "done"};
constexpr std::string_view STAGES[] = {"preparing", "routing",  "negotiating",
                                       "pours",     "checking", "finishing"};
constexpr std::uint8_t DONE_PHASE = 5;

std::string_view word(std::span<const std::string_view> words, std::uint8_t i) {
  return i < words.size() ? words[i] : std::string_view("unknown");
}

// Under 100 ms: no whole second and at most 99,999,999 ns.
bool recent(MonoTime last, MonoTime now) {
  const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
  return gap >= 0 && gap <= 99'999'999;
}

struct ProgressState {
  std::string project_id;
  std::string change_id;
  Emitter emit;
  Clock now;
  std::mutex mutex;
  std::optional<MonoTime> last_time;
  std::uint8_t last_step = 0;
  std::uint64_t last_iteration = 0;
};

std::shared_ptr<ProgressState> progress_state(const ChangeTicket& ticket, Emitter emit, Clock now) {
  auto state = std::make_shared<ProgressState>();
  state->project_id = ticket.project_id;
  state->change_id = ticket.change_id;
  state->emit = std::move(emit);
  state->now = now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); });
  return state;
}

}  // namespace

std::string_view job_label(JobKind kind) {
  switch (kind) {
    case JobKind::AutoPlace:
      return "Auto-place";
    case JobKind::AutoRoute:
      return "Auto-route";
    case JobKind::RefillZones:
      return "Refill zones";
    case JobKind::Chat:
      return "Chat";
  }
  return {};
}

JobGuard Jobs::begin(const ChangeTicket& ticket, JobKind kind) {
  CancellationToken token;
  {
    auto entries = entries_.lock();
    (*entries)[ticket.project_id] = JobEntry{ticket.change_id, token, kind};
  }
  return JobGuard(ticket.project_id, ticket.change_id, this, std::move(token));
}

JobGuard::JobGuard(JobGuard&& other) noexcept
    : project_id_(std::move(other.project_id_)),
      change_id_(std::move(other.change_id_)),
      jobs_(std::exchange(other.jobs_, nullptr)),
      token_(other.token_) {}

JobGuard::~JobGuard() {
  if (jobs_ == nullptr) return;
  auto entries = jobs_->entries_.lock();
  auto it = entries->find(project_id_);
  if (it != entries->end() && it->second.change_id == change_id_) entries->erase(it);
}

void Jobs::cancel(std::string_view project_id, bool keep, Desktop& desktop) {
  std::string change_id;
  {
    auto entries = entries_.lock();
    auto it = entries->find(project_id);
    if (it == entries->end()) return;
    if (keep && it->second.kind == JobKind::AutoRoute) {
      it->second.token.cancel();
      return;
    }
    change_id = it->second.change_id;
  }
  StoreLock store(desktop);
  const auto& active = store->active_change();
  if (active && active->change_id == change_id) active->token.cancel();
}

std::optional<std::string_view> Jobs::running_label(std::string_view project_id) {
  auto entries = entries_.lock();
  auto it = entries->find(project_id);
  if (it == entries->end() || it->second.kind == JobKind::Chat) return std::nullopt;
  return job_label(it->second.kind);
}

std::function<void(const PlaceStatus&)> place_progress_callback(const ChangeTicket& ticket,
                                                                Emitter emit, Clock now) {
  auto state = progress_state(ticket, std::move(emit), std::move(now));
  return [state](const PlaceStatus& status) {
    {
      std::lock_guard lock(state->mutex);
      const MonoTime at = state->now();
      const bool quiet = status.phase != DONE_PHASE && state->last_time &&
                         state->last_step == status.phase && recent(*state->last_time, at);
      if (quiet) return;
      state->last_step = status.phase;
      state->last_time = at;
    }
    std::string payload;
    kv_json::CompactWriter w(payload);
    w.begin_object();
    w.key("projectId");
    w.string(state->project_id);
    w.key("job");
    w.string(state->change_id);
    w.key("phase");
    w.string(word(PHASES, status.phase));
    w.key("done");
    if (std::isfinite(status.done)) {
      w.f64(status.done);
    } else {
      w.null();
    }
    w.end_object();
    state->emit(payload);
  };
}

std::function<void(const RouteStatus&)> route_progress_callback(const ChangeTicket& ticket,
                                                                Emitter emit, Clock now) {
  auto state = progress_state(ticket, std::move(emit), std::move(now));
  return [state](const RouteStatus& status) {
    {
      std::lock_guard lock(state->mutex);
      const MonoTime at = state->now();
      const bool quiet = state->last_time && state->last_step == status.stage &&
                         state->last_iteration == status.iteration && recent(*state->last_time, at);
      if (quiet) return;
      state->last_step = status.stage;
      state->last_iteration = status.iteration;
      state->last_time = at;
    }
    std::string payload;
    kv_json::CompactWriter w(payload);
    w.begin_object();
    w.key("projectId");
    w.string(state->project_id);
    w.key("job");
    w.string(state->change_id);
    w.key("stage");
    w.string(word(STAGES, status.stage));
    w.key("iteration");
    w.u64(status.iteration == UINT64_MAX ? 0 : status.iteration);
    w.key("done");
    w.u64(status.done);
    w.key("total");
    w.u64(status.total);
    w.end_object();
    state->emit(payload);
  };
}

}  // namespace korvane::jobs
