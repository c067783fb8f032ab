#pragma once

// The design as a KiCad project folder, written where it never replaces a KiCad project
// the user already has; and the local time stamp its date comes from.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/frame.hpp"

namespace korvane::exports {

// The first 48 characters of the title's file slug ("board" when nothing is left).
std::string kicad_project_name_for(std::string_view title);

// The folder to write into: the chosen folder when it is empty, or when it is named like
// the project and holds none of the project's own KiCad files; otherwise the subfolder
// named like the project, or the first of "{name}-2", "{name}-3", ... that holds none of
// them. A folder that can't be listed counts as not empty.
std::filesystem::path kicad_export_folder(const std::filesystem::path& chosen, std::string_view name);

// "YYYY-MM-DDTHH:MM:SS", ".mmm" when the milliseconds are not zero, and the offset
// "+HH:MM"/"-HH:MM" from the local zone (a bias outside -840...720 minutes gives +00:00).
std::string format_local_timestamp(const std::tm& local, long gmtoff_seconds, int milliseconds);
std::string local_timestamp();

Task<Outcome> export_kicad_body(Call& call);

}  // namespace korvane::exports
