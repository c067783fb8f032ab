#include "exports/freerouting.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "design/build.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "store/files.hpp"

namespace korvane::exports {

namespace fs = std::filesystem;

namespace {

bool bare_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// "a", "a and b", "a, b and c".
std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string shell_quote(std::string_view text) {
  if (!text.empty() && std::ranges::all_of(text, bare_word_char)) return std::string(text);
  // Inside single quotes a POSIX shell expands nothing; a quote itself closes the
  // quoted part, is written escaped, and opens a new one.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string freerouting_command(std::string_view file_name,
                                const std::array<std::string, 3>& router_args) {
  const fs::path design(file_name);
  const std::string session = fs::path(design).replace_extension("ses").string();
  std::string line = "java -jar freerouting-2.6.0.jar --gui.enabled=false -de ";
  line += shell_quote(file_name);
  line += " -do ";
  line += shell_quote(session);
  for (const auto& arg : router_args) {
    line += ' ';
    line += arg;
  }
  line += " --usage_and_diagnostic_data.disable_analytics=true";
  return line;
}

std::vector<ExportNote> freerouting_notes(const DesignBuild& build,
                                          const kv_specctra::DsnExport& written) {
  std::vector<ExportNote> notes;
  if (!written.unplaced_parts.empty()) {
    std::vector<std::string> names;
    for (const auto& path : written.unplaced_parts) {
      std::string name = path;
      if (build.circuit) {
        for (const auto& component : build.circuit->components) {
          if (component.path == path) {
            name = component.designator;
            break;
          }
        }
      }
      names.push_back(std::move(name));
    }
    notes.push_back(
        {"warning",
         names.size() == 1
             ? names.front() +
                   " isn't placed on the board, so the file leaves it out: place it first to "
                   "route its nets."
             : joined_names(names) +
                   " aren't placed on the board, so the file leaves them out: place them first "
                   "to route their nets."});
  }
  const kv_board::BuiltBoard* board =
      build.board && build.board->board ? build.board->board.get() : nullptr;
  if (board != nullptr && !board->barriers.empty()) {
    notes.push_back({"info",
                     "The isolation barriers' gaps go to Freerouting as clearance rules between "
                     "the nets on each side, so its routes keep them."});
  }
  if (board != nullptr && std::ranges::any_of(board->zones, [](const kv_board::BoardZone& zone) {
        return std::ranges::any_of(zone.layers, [](kv_board::CopperCode layer) {
          return layer == kv_board::F_CU || layer == kv_board::B_CU;
        });
      })) {
    notes.push_back({"info",
                     "Copper pours on the outer layers aren't sent: Freerouting routes their nets "
                     "with tracks, and Korvane pours around them when you import the routes."});
  }
  notes.push_back({"info",
                   "Tracks and vias you drew or locked go as wiring Freerouting keeps; "
                   "Auto-route's own are left out, to be routed again."});
  notes.push_back({"info",
                   "Run the command in the folder you saved to, with Java and Freerouting "
                   "installed, then import the session it writes: Import routes."});
  return notes;
}

std::expected<std::string, std::string> read_session_file(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty()) name = "The file";
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected("Could not read " + name + ": " + ec.message());
  if (size > SESSION_MAX_BYTES) {
    return std::unexpected(name + " is too big to be a Freerouting session (" +
                           std::to_string(size >> 20) + " MB).");
  }
  auto bytes = read_file_capped(path, SESSION_MAX_BYTES);
  if (!bytes) return std::unexpected("Could not read " + name + ": " + bytes.error());
  return kv_model::lossy_utf8(*bytes);
}

std::vector<RouteError> route_errors(const kv_board::DrcReport& report,
                                     const std::vector<kv_model::ResolvedTrack>& tracks,
                                     const std::vector<kv_model::ResolvedVia>& vias) {
  std::set<std::string> session_nets;
  for (const auto& track : tracks) session_nets.insert(track.net);
  for (const auto& via : vias) session_nets.insert(via.net);
  std::vector<RouteError> errors;
  for (const auto& finding : report.findings) {
    if (finding.severity != kv_board::Severity::error || finding.rule == "unrouted" ||
        finding.waived) {
      continue;
    }
    RouteError error;
    error.text = finding.message;
    for (const auto& place : finding.places) {
      if (place.at) {
        error.at = place.at;
        error.layer = place.layer;
        break;
      }
    }
    std::set<std::string> nets;
    for (const auto& place : finding.places) {
      if (place.net) nets.insert(*place.net);
    }
    error.nets.assign(nets.begin(), nets.end());
    error.is_new = std::ranges::any_of(error.nets, [&](const std::string& net) {
      return session_nets.contains(net);
    });
    errors.push_back(std::move(error));
  }
  std::ranges::stable_partition(errors, [](const RouteError& e) { return e.is_new; });
  if (errors.size() > ROUTE_ERRORS_MAX) errors.resize(ROUTE_ERRORS_MAX);
  return errors;
}

std::string route_import_json(const RouteImport& import) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("file");
  w.string(import.file);
  w.key("stats");
  w.value(import.stats);
  w.key("warnings");
  w.begin_array();
  for (const auto& warning : import.warnings) w.string(warning);
  w.end_array();
  w.key("errors");
  w.begin_array();
  for (const auto& error : import.errors) {
    w.begin_object();
    w.key("text");
    w.string(error.text);
    w.key("at");
    if (error.at) {
      w.begin_array();
      w.f64(error.at->first);
      w.f64(error.at->second);
      w.end_array();
    } else {
      w.null();
    }
    w.key("layer");
    if (error.layer) {
      w.string(*error.layer);
    } else {
      w.null();
    }
    w.key("nets");
    w.begin_array();
    for (const auto& net : error.nets) w.string(net);
    w.end_array();
    w.key("new");
    w.boolean(error.is_new);
    w.end_object();
  }
  w.end_array();
  w.key("changes");
  w.value(import.changes);
  w.end_object();
  return out;
}

}  // namespace korvane::exports
