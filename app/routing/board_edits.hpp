// "stitch_vias" and "add_teardrops": additions to the board of the committed revision,
// answered as a change record the front end previews and commits like any edit. Neither
// writes the project.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "kv-interactive/commit.hpp"
#include "kv-json/value.hpp"

namespace korvane::routing {

inline constexpr std::string_view NO_TEARDROPS = "No track ends in a pad or via that a teardrop would widen.";

// "Added 1 teardrop.", "Added {n} teardrops.", or NO_TEARDROPS for none.
std::string teardrop_summary(std::uint64_t added);

// {"changes", "completes", "addedTracks", "addedVias", "moved", "removed", "summary"}.
kv_json::Value route_commit_value(const kv_interactive::RouteCommit& commit);

void register_stitch_and_teardrop_commands(Dispatcher& dispatcher);

}  // namespace korvane::routing
