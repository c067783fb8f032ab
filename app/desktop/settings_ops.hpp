#pragma once

// Desktop's settings changes: under the settings lock, copy the held record, change the
// copy, write it to "settings.json", and only then put it in place.

#include <expected>
#include <functional>
#include <string>

#include "settings/settings.hpp"

namespace korvane {

class Desktop;

// The view of the held record, built under the settings lock.
std::string settings_view(Desktop& desktop);

// The change transaction; the change's own message, or the writer's, on failure. The
// held record and the file are then as they were.
std::expected<void, std::string> change_settings(
    Desktop& desktop, const std::function<std::expected<void, std::string>(Settings&)>& change);

// Whether a key is stored for the connection (a failed read counts as none).
bool has_byok_key(Desktop& desktop, std::string_view name);

}  // namespace korvane
