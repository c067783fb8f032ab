#pragma once

// Installing the pending release: refused while work that a restart would cut off runs,
// downloaded with progress events, kept once verified, installed once no change is
// being saved, then the program restarts.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "updates/updates.hpp"

namespace korvane {
class ProjectStore;
}  // namespace korvane

namespace korvane::updates {

inline constexpr std::string_view INSTALL_TAIL = "Update when it's done, or stop it first.";
inline constexpr std::string_view ALREADY_UPDATING = "Korvane is already updating.";
inline constexpr std::string_view UP_TO_DATE = "Korvane is up to date.";
inline constexpr std::string_view STILL_SAVING =
    "A design is still being saved. Update when it's done.";
inline constexpr std::chrono::seconds SAVE_WAIT_LIMIT{60};
inline constexpr std::chrono::milliseconds SAVE_POLL{200};
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};

struct GateFree {};
struct GateWait {};  // a change holds the store's slot and nothing else runs on it
struct GateRefuse {
  std::string sentence;
};
using InstallGate = std::variant<GateFree, GateWait, GateRefuse>;

// What the gate found: whether a proposal runs, the changed project's name (when a change
// holds the slot) and the label of its running job.
struct GateFacts {
  bool proposal = false;
  std::optional<std::string> change_project = {};  // "a design" when its record can't be read
  std::optional<std::string> job_label = {};
  std::uint64_t chat_turns = 0;
};
InstallGate install_refusal(const GateFacts& facts);

// Asked with the store lock held.
InstallGate install_blocker(App& app, const ProjectStore& store);

// "update-progress": one event for the first piece, then at most one per 100 ms.
class ProgressThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressThrottle(Clock now) : now_(std::move(now)) {}
  // The payload to send for this piece, or none.
  std::optional<std::string> piece(std::size_t length, std::optional<std::uint64_t> total);
  // The last event's payload: "total" is the server's size or the byte count.
  std::string last(std::uint64_t bytes, std::optional<std::uint64_t> total) const;
  std::uint64_t downloaded() const { return downloaded_; }

 private:
  Clock now_;
  std::uint64_t downloaded_ = 0;
  std::optional<std::chrono::steady_clock::time_point> sent_;
};
std::string progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// The whole install; answers nothing when the program restarts (only a test's restart
// hook returns), or the failure's sentence. Blocks on the network and the store.
std::optional<std::string> install_pending_update(App& app, Updates& updates);
// Waits up to a minute for a change that is being saved, then verifies and installs
// while holding the store lock, and restarts. Answers the sentence that ends it.
std::optional<std::string> install_step(App& app, Updates& updates, const UpdateHandle& release,
                                        const SharedBytes& bytes);

}  // namespace korvane::updates
