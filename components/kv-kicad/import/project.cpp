#include "kv-kicad/import/project.hpp"

#include <algorithm>
#include <system_error>

#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view KICAD5_ADVICE =
    "Korvane imports KiCad 6 to 10 projects, so open it in KiCad 6 or newer and save it first";
constexpr std::size_t TITLE_CHARACTERS = 90;

std::string shown(const fs::path& path) { return kv_model::lossy_utf8(path.string()); }

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string pin_texts(const KicadPinSet& pins) {
  std::string out;
  for (const auto& [reference, number] : pins) {
    if (!out.empty()) out += ", ";
    out += reference + "." + number;
  }
  return out;
}

}  // namespace

std::optional<std::string> kicad_file_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<fs::path> project_file(const fs::path& folder, std::string_view stem,
                                     std::string_view extension) {
  fs::path path = folder / (std::string(stem) + "." + std::string(extension));
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::expected<KicadProjectFiles, std::string> choose_kicad_project(const fs::path& chosen) {
  fs::path path = chosen;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // Listed once for projects and, when there is none, once more for a
    // KiCad 5 one.
    auto list = [&](std::string_view extension, std::vector<fs::path>& out) -> std::error_code {
      std::error_code error;
      fs::directory_iterator it(path, error), end;
      for (; !error && it != end; it.increment(error)) {
        if (kicad_file_extension(it->path()) == extension) out.push_back(it->path());
      }
      return error;
    };
    std::vector<fs::path> projects;
    if (auto error = list("kicad_pro", projects)) {
      return std::unexpected("couldn't read " + shown(chosen) + ": " + error.message());
    }
    if (projects.size() >= 2) {
      return std::unexpected(shown(chosen) + " holds several KiCad projects; open one of them");
    }
    if (projects.empty()) {
      std::vector<fs::path> old;
      if (auto error = list("pro", old)) {
        return std::unexpected("couldn't read " + shown(chosen) + ": " + error.message());
      }
      if (!old.empty()) {
        return std::unexpected(shown(chosen) + " holds a KiCad 5 project; " +
                               std::string(KICAD5_ADVICE));
      }
      return std::unexpected(shown(chosen) + " holds no KiCad project (.kicad_pro)");
    }
    path = projects.front();
  }
  const auto extension = kicad_file_extension(path);
  const std::string folded = extension ? lower_ascii(*extension) : std::string();
  if (folded == "pro" || folded == "sch") {
    return std::unexpected(shown(path) + " is from KiCad 5; " + std::string(KICAD5_ADVICE));
  }
  if (folded != "kicad_pro" && folded != "kicad_sch" && folded != "kicad_pcb") {
    return std::unexpected(shown(path) +
                           " isn't a KiCad project (.kicad_pro), schematic (.kicad_sch) or "
                           "board (.kicad_pcb)");
  }
  if (!fs::is_regular_file(path, ec)) return std::unexpected("there's no file " + shown(path));
  KicadProjectFiles files;
  files.folder = path.parent_path();
  // The stem of a name like "x.kicad_pcb" is "x"; the extension is cut off
  // as written, whatever its case.
  const std::string file_name = path.filename().string();
  const std::string stem = file_name.substr(0, file_name.size() - extension->size() - 1);
  files.name = kv_model::lossy_utf8(stem);
  files.project = project_file(files.folder, stem, "kicad_pro");
  files.schematic = project_file(files.folder, stem, "kicad_sch");
  files.board = project_file(files.folder, stem, "kicad_pcb");
  if (!files.schematic && !files.board) {
    return std::unexpected("the project " + files.name + " has no schematic or board");
  }
  return files;
}

std::string kicad_project_title(const std::optional<std::string>& schematic_title,
                                std::string_view project_name) {
  const std::string_view source = schematic_title ? std::string_view(*schematic_title) : project_name;
  std::size_t end = 0;
  for (std::size_t count = 0; end < source.size() && count < TITLE_CHARACTERS; ++count) {
    end += kv_model::decode_utf8(source, end).size;
  }
  std::string title(source.substr(0, end));
  if (kv_model::trim_white_space(title).empty()) return "KiCad project";
  return title;
}

std::optional<std::string> list_changed_net_names(
    std::span<const std::pair<std::string, std::string>> changed) {
  if (changed.empty()) return std::nullopt;
  std::string text = std::to_string(changed.size()) + " net name" +
                     (changed.size() == 1 ? "" : "s") + " changed to Korvane's characters: ";
  for (std::size_t i = 0; i < changed.size() && i < 5; ++i) {
    if (i > 0) text += ", ";
    text += "`" + changed[i].first + "` is `" + changed[i].second + "`";
  }
  if (changed.size() > 5) text += ", \u2026";
  return text;
}

void report_disagreements(std::span<const KicadSchematicNet> schematic_nets,
                          const BoardPadNets& board_nets,
                          const std::set<std::string, std::less<>>& imported_references,
                          std::vector<KicadNote>& notes) {
  std::map<std::pair<std::string, std::string>, std::size_t> schematic_net_of;
  for (std::size_t i = 0; i < schematic_nets.size(); ++i) {
    for (const auto& pin : schematic_nets[i].pins) schematic_net_of.emplace(pin, i);
  }
  std::map<std::pair<std::string, std::string>, const std::string*> board_net_of;
  for (const auto& [name, pads] : board_nets) {
    for (const auto& pad : pads) board_net_of.insert_or_assign(pad, &name);
  }
  std::vector<std::string> differences;
  for (const auto& [name, pads] : board_nets) {
    std::set<std::size_t> found;
    for (const auto& pad : pads) {
      if (auto it = schematic_net_of.find(pad); it != schematic_net_of.end()) found.insert(it->second);
    }
    if (found.size() >= 2) {
      differences.push_back("the board's net " + name + " joins " + pin_texts(pads) +
                            " that the schematic keeps apart");
    }
  }
  for (const KicadSchematicNet& net : schematic_nets) {
    KicadPinSet imported;
    std::set<std::string_view> board_names;
    bool missing = false;
    for (const auto& pin : net.pins) {
      if (!imported_references.contains(pin.first)) continue;
      imported.insert(pin);
      if (auto it = board_net_of.find(pin); it != board_net_of.end()) {
        board_names.insert(*it->second);
      } else {
        missing = true;
      }
    }
    if (board_names.size() >= 2 || (missing && imported.size() >= 2)) {
      differences.push_back("the schematic's " + net.name.value_or("an unnamed net") + " joins " +
                            pin_texts(imported) + " but the board doesn't");
    }
  }
  if (differences.empty()) return;
  for (std::size_t i = 0; i < differences.size() && i < DISAGREEMENT_NOTE_LIMIT; ++i) {
    push_warning_note(notes, differences[i]);
  }
  if (differences.size() > DISAGREEMENT_NOTE_LIMIT) {
    push_warning_note(notes, "\u2026 and " +
                                 std::to_string(differences.size() - DISAGREEMENT_NOTE_LIMIT) +
                                 " more differences between the schematic and the board");
  }
  push_warning_note(notes,
                    "the board and the schematic disagree; the board's connections were imported "
                    "(update the PCB from the schematic in KiCad to make them agree)");
}

}  // namespace kv_kicad
