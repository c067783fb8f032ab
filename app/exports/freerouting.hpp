#pragma once

// The hand-off to Freerouting, which the user runs: the notes on what the design file
// leaves out, the command line to run, and the reply of reading its session back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exports/frame.hpp"
#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"
#include "kv-json/value.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/import.hpp"

namespace korvane {
struct DesignBuild;
}

namespace korvane::exports {

// The text as one argument of a POSIX shell command line: bare when it is made only of
// ASCII letters, digits, ".", "_" and "-", otherwise in single quotes with each "'"
// written '\''; the empty text is ''.
std::string shell_quote(std::string_view text);

// "java -jar freerouting-2.6.0.jar ..." for the design file of that name (no folder).
std::string freerouting_command(std::string_view file_name,
                                const std::array<std::string, 3>& router_args);

// The notes of an export: the parts left out, barriers as rules, outer pours, and the
// two fixed last notes.
std::vector<ExportNote> freerouting_notes(const DesignBuild& build,
                                          const kv_specctra::DsnExport& written);

// The reply of "import_routes".
struct RouteError {
  std::string text;
  std::optional<std::pair<double, double>> at;
  std::optional<std::string> layer;
  std::vector<std::string> nets;
  bool is_new = false;
};
struct RouteImport {
  std::string file;
  kv_json::Value stats;
  std::vector<std::string> warnings;
  std::vector<RouteError> errors;
  kv_json::Value changes;
};
// As JSON text, "at" and "layer" null when absent.
std::string route_import_json(const RouteImport& import);

inline constexpr std::uint64_t SESSION_MAX_BYTES = std::uint64_t{64} << 20;
inline constexpr std::size_t ROUTE_ERRORS_MAX = 200;

// The session file's text: its size checked against the limit before it is read, bytes
// that are not UTF-8 replaced.
std::expected<std::string, std::string> read_session_file(const std::filesystem::path& path);

// The unwaived errors of the routed board (not "unrouted"), those touching a net of the
// session's wires and vias first, at most ROUTE_ERRORS_MAX.
std::vector<RouteError> route_errors(const kv_board::DrcReport& report,
                                     const std::vector<kv_model::ResolvedTrack>& tracks,
                                     const std::vector<kv_model::ResolvedVia>& vias);

}  // namespace korvane::exports
