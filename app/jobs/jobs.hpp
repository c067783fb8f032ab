#pragma once

// The job registry: which long job (auto-place, auto-route, zone refill) runs on which
// project, with a job-level token that means "stop early and keep what you have", and the
// thinned progress events of the placer and the router.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async_sync.hpp"
#include "platform/sync.hpp"
#include "store/project_store.hpp"

namespace korvane {

class Desktop;

namespace jobs {

// A chat turn is registered too, so "cancel_job" reaches it; it has no job label, since
// the updater names a running chat in its own words.
enum class JobKind : std::uint8_t { AutoPlace, AutoRoute, RefillZones, Chat };
std::string_view job_label(JobKind kind);

struct JobEntry {
  std::string change_id;
  CancellationToken token;
  JobKind kind = JobKind::AutoPlace;
};

class Jobs;

// Held by a running job; dropping it removes the project's entry only while the entry is
// still this run's.
class JobGuard {
 public:
  JobGuard(JobGuard&& other) noexcept;
  JobGuard& operator=(JobGuard&&) = delete;
  ~JobGuard();
  const CancellationToken& token() const { return token_; }
  const std::string& change_id() const { return change_id_; }

 private:
  friend class Jobs;
  JobGuard(std::string project_id, std::string change_id, Jobs* jobs, CancellationToken token)
      : project_id_(std::move(project_id)),
        change_id_(std::move(change_id)),
        jobs_(jobs),
        token_(std::move(token)) {}
  std::string project_id_;
  std::string change_id_;
  Jobs* jobs_;  // nullptr once moved from
  CancellationToken token_;
};

class Jobs {
 public:
  static constexpr std::string_view TYPE_NAME = "korvane::jobs::Jobs";

  // Registers a run; an entry of an earlier run of the project is replaced without its
  // token being cancelled.
  JobGuard begin(const ChangeTicket& ticket, JobKind kind);
  // With keep, an auto-route run stops early and keeps its result; otherwise the store's
  // change is cancelled when it is the job's. The registry's lock is released before the
  // store's is taken.
  void cancel(std::string_view project_id, bool keep, Desktop& desktop);
  std::optional<std::string_view> running_label(std::string_view project_id);

 private:
  friend class JobGuard;
  // Holders carry on after a failed holder: the map is only ever replaced entry by entry.
  PoisonMutex<std::map<std::string, JobEntry, std::less<>>> entries_;
};

// The placer's and the router's progress records.
struct PlaceStatus {
  double done = 0;
  std::uint8_t phase = 0;  // clusters, global, legalize, anneal, polish, done
};
struct RouteStatus {
  std::uint64_t iteration = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint8_t stage = 0;  // preparing, routing, negotiating, pours, checking, finishing
};

// Sends one payload (JSON text) as the job's event; failures are the emitter's to ignore.
using Emitter = std::function<void(std::string_view payload)>;
using Clock = std::function<MonoTime()>;

std::function<void(const PlaceStatus&)> place_progress_callback(const ChangeTicket& ticket,
                                                                Emitter emit, Clock now = {});
std::function<void(const RouteStatus&)> route_progress_callback(const ChangeTicket& ticket,
                                                                Emitter emit, Clock now = {});

inline constexpr std::string_view CANCELLED_UNCHANGED = "Cancelled; the design is unchanged.";

// A failure of a change that was cancelled is the cancellation, whatever the engine said.
template <class T>
std::expected<T, std::string> cancelled_outcome(std::expected<T, std::string> outcome,
                                                const ChangeTicket& ticket) {
  if (!outcome && ticket.token.is_cancelled()) {
    return std::unexpected(std::string(CANCELLED_UNCHANGED));
  }
  return outcome;
}

}  // namespace jobs
}  // namespace korvane
