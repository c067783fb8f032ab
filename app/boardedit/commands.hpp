#pragma once

#include <string_view>

#include "commands/dispatcher.hpp"

namespace korvane::boardedit {

// "pick_logo", "pick_drawing", "import_drawing", "save_logo", "list_drawings" and
// "read_picture".
void register_board_edit_commands(Dispatcher& dispatcher);

inline constexpr std::string_view IMPORT_STOPPED = "The import";
inline constexpr std::string_view SAVE_LOGO_STOPPED = "Saving the logo";
inline constexpr std::string_view LIST_STOPPED = "Reading the drawings";
inline constexpr std::string_view PICTURE_STOPPED = "Reading the picture";

}  // namespace korvane::boardedit
