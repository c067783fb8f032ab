// The pieces of a chat turn that stand apart from its session: the running-chats count
// the updater reads, the status lines, the sentences of a cancelled or slow turn, the
// status a hosted turn is finished with, and the assistant's line when the design changed.
//
//   RunningChat running(*updates);            // counted until the command answers
//   progress("status", connecting_line(kind));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "copilot/session_setup.hpp"

namespace korvane::updates {
class Updates;
}

namespace korvane {

// Counts one chat turn in the updater's state for as long as it lives, so an update is
// never installed under a running turn; every way out gives the count back, a throw too.
class RunningChat {
 public:
  explicit RunningChat(updates::Updates& updates);
  ~RunningChat();
  RunningChat(const RunningChat&) = delete;
  RunningChat& operator=(const RunningChat&) = delete;

 private:
  updates::Updates& updates_;
};

inline constexpr std::uint64_t CHAT_TURN_SECONDS = 3'600;
inline constexpr std::uint64_t CHAT_CLEAN_UP_SECONDS = 3;
inline constexpr std::string_view CHANGE_CANCELLED = "Change cancelled.";
inline constexpr std::string_view DESIGN_UPDATED = "Design updated.";

// "Connecting to Copilot…", "Starting the local model…": the back end's name inside a
// sentence.
std::string connecting_line(TurnBackEnd back_end);
std::string starting_line(TurnBackEnd back_end);

// The outcome of a turn cancelled while it waited.
TurnFailure chat_cancelled();
// The outcome of a turn past its 60 minutes: "{Name} took longer than 60 minutes; the saved
// design was kept.", reason slow.
TurnFailure chat_too_slow(TurnBackEnd back_end);

// The status a hosted turn is finished with: 0 after a reply, 1 after a failure, 2 after a
// failure once the change was cancelled.
int hosted_finish_status(bool replied, bool cancelled);

// The assistant's line of a turn that replied: when the design changed, the reply trimmed,
// or "Design updated." when nothing is left; otherwise the reply as it came.
std::string assistant_line(std::string_view reply, bool design_changed);

}  // namespace korvane
