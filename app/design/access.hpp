#pragma once

// How the commands reach builds: the project's build context and libraries, the "KVBK"
// frame of a board reply, and the report as the front end is shown it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "design/build.hpp"
#include "kv-json/value.hpp"

namespace korvane {

class Desktop;

// The project's build context, made once per project id over its assets folder.
std::shared_ptr<BuildContext> project_build_context(Desktop& desktop, std::string_view id);
// The shared library and the project's library record.
BuildLibrary project_build_library(Desktop& desktop, std::string_view id);

// "KVBK", the key's length (u32 little-endian), the key, then the scene bytes, left out
// when the key equals `known`.
std::string encode_board_reply(std::string_view key, std::string_view scene,
                               std::string_view known);

// A stored or built report as the front end is shown it (capped); a value that is no
// report is passed through unchanged.
std::optional<kv_json::Value> report_value_for_view(std::optional<kv_json::Value> report);

}  // namespace korvane
