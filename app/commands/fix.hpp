#pragma once

// "apply_fix": one fix that a finding of the current revision's report offers, applied
// and committed as "Fix: " and the fix's label.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/frame.hpp"
#include "design/build.hpp"
#include "kv-json/value.hpp"
#include "platform/task.hpp"

namespace korvane {

class Desktop;
struct ChangeContext;
namespace exports {
struct Outputs;
}
namespace jobs {
class ClaimGuard;
}

// "apply_fix".
void register_fix_commands(Dispatcher& dispatcher);

// The last step of a claimed change: under the store lock, the build committed as a new
// revision labelled so (kept in the build cache, answered as the project's state) or the
// sentence that stopped it; the claim is released on either road.
Task<Outcome> commit_change_build(Call& call, Desktop& desktop, exports::Outputs& outputs,
                                  std::string id, const ChangeContext& change,
                                  jobs::ClaimGuard& claim,
                                  std::expected<DesignBuild, std::string> outcome,
                                  std::string label);

struct FoundFix {
  kv_json::Value changes;
  std::string label;  // "Fix: " and the fix's label
};

// The fix at `position` of the first finding whose id is exactly `finding`, in a report
// as stored; one of the three sentences below otherwise (a report that cannot be read
// counts as none).
std::expected<FoundFix, std::string> find_fix(const std::optional<kv_json::Value>& report,
                                              std::string_view finding, std::uint64_t position);

// The library items of the library-update form {"library":{"update":[ids]}}: exactly
// those members, and a non-empty array of strings; none for any other record.
std::optional<std::vector<std::string>> library_update_ids(const kv_json::Value& changes);

inline constexpr std::string_view FINDING_GONE =
    "That finding is no longer in this design's checks. Refresh and try again.";
inline constexpr std::string_view FIX_GONE = "That fix is no longer offered. Refresh and try again.";
inline constexpr std::string_view FIX_NEEDS_AI =
    "This fix needs a choice only the AI can make: ask the AI with its prompt.";

}  // namespace korvane
