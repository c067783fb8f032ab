// A chat turn's drafts: each successful build the assistant makes during a turn becomes
// the project's current draft, which the board views and exports open as the revision
// "draft" while the turn runs. A project has at most one draft, in memory only; a newer
// draft of any turn replaces it.
//
//   auto publish = draft_publisher(app, project_id, turn_id);
//   publish(build, 1);                            // stored, then "design-progress" "draft" "1"
//   auto keyed = find_turn_draft(desktop, project_id, turn_id);   // "<id>:draft:<turn>:1"
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "design/build.hpp"
#include "exports/outputs.hpp"
#include "kv-json/value.hpp"
#include "shell/app.hpp"

namespace korvane {

class Desktop;

inline constexpr std::string_view DRAFT_NOT_CURRENT = "That draft is no longer current.";

// One project's draft: the turn that made it, its number within the turn, the build's
// report as the front end is shown it, the design as written canonically, and the build.
struct TurnDraft {
  std::string turn_id;
  std::uint64_t n = 0;
  Report report;
  kv_json::Value design;
  std::shared_ptr<const DesignBuild> build;
};

// Makes the draft's copies first, then swaps it in under the drafts lock, so the lock is
// held for the swap alone. A drafts lock left by a failed holder is a fatal error: the
// map may be half-changed and nothing can say which draft is current.
void store_turn_draft(Desktop& desktop, std::string_view project_id, std::string_view turn_id,
                      const DesignBuild& build, std::uint64_t n);

// The project's draft when it belongs to the turn; none otherwise.
std::shared_ptr<const TurnDraft> current_turn_draft(Desktop& desktop, std::string_view project_id,
                                                   std::string_view turn_id);
// The project's draft when the turn named is the one that made it, keyed
// "<projectId>:draft:<turnId>:<n>"; DRAFT_NOT_CURRENT otherwise.
std::expected<KeyedBuild, std::string> find_turn_draft(Desktop& desktop,
                                                       std::string_view project_id,
                                                       std::string_view turn_id);

// The turn's draft publisher: stores the draft with the `Desktop` of the application, then
// sends "design-progress" {"projectId", "turnId", "kind": "draft", "text": "<n>"} after
// the lock is released. Callable from any thread, any number of times.
using DraftPublisher = std::function<void(const DesignBuild& build, std::uint64_t n)>;
DraftPublisher draft_publisher(AppHandle app, std::string project_id, std::string turn_id);

}  // namespace korvane
