#pragma once

// The library commands: the search, one item's view, the library's status and reload,
// a project's library updates and taking them, and the user's own folder.

#include <expected>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "library/library.hpp"
#include "library/search.hpp"

namespace korvane {

class Desktop;

void register_library_commands(Dispatcher& dispatcher);

// The reply of "library_status" and "reload_library": {"curated", "user", "issues",
// "kicad", "installation"}, the KiCad members written while KiCad's libraries still open.
std::string library_status_json(const LibraryState& state);

// Whether the query wants the online catalogue: every source or "catalog" among them,
// any kind or parts, not verified-only, and at least three letters or digits in any
// script in its text.
bool asks_for_catalog(const LibraryQuery& query);

// One of the user's own parts: loaded from the user's folder, and for a "kicad:" id one
// the user saved (KiCad parts taken in for designs carry the user's mark too).
bool is_users_part(const LibraryState& state, std::string_view id,
                   const kv_library::LibraryPart& part);

// Removes the user's part `id` (taken as given) from the library folder and reloads
// the library; the sentence when it isn't there, isn't the user's, comes from a family
// file or can't be removed, and then nothing changes.
std::expected<void, std::string> delete_user_part(Desktop& desktop, std::string_view id);

}  // namespace korvane
