#pragma once

// Pictures and datasheets brought into a chat message: "pick_files" shows the open-file
// dialog for the one purpose "attach", "attach_files" answers pictures inline as Base64
// and keeps PDFs in the project's "assets" folder, once per content.

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace korvane::imports {

void register_attachment_commands(Dispatcher& dispatcher);

inline constexpr std::uint64_t PICTURE_LIMIT = 5'000'000;
inline constexpr std::size_t MOST_ATTACHED = 6;

// The media type of a picture's extension (any case), none for a PDF or anything else.
std::optional<std::string_view> picture_type(std::string_view extension);

}  // namespace korvane::imports
