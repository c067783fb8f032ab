#pragma once

#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace korvane::exports {

// "save_csv", "show_export", "export_dsn", "import_routes", "export_options",
// "export_firmware", "export_mechanical", "read_board_3d", "export_pdf" and
// "export_kicad".
void register_export_commands(Dispatcher& dispatcher);

// The suggested name of a saved table: trimmed, a lower-case ".csv" dropped, made
// file-name safe, then ".csv".
std::string csv_default_name(std::string_view name);

}  // namespace korvane::exports
