// What the firmware tests ask of a written text.
#pragma once

#include <string>
#include <string_view>

namespace kv_firmware::text_checks {

// The text holds this whole line, ended by a line break.
inline bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace kv_firmware::text_checks
