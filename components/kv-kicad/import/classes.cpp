#include "kv-kicad/import/classes.hpp"

#include <algorithm>

#include "kv-kicad/board/board.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/board.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/import/library.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

constexpr std::size_t PATTERN_CHARACTERS = 64;

std::optional<kv_model::Expr> size_expr(const std::optional<double>& mm) {
  if (!mm) return std::nullopt;
  return kv_model::expr_number(round_nm(*mm));
}

// A KiCad pattern in the design's characters: "*" and "?" kept, every other
// character mapped as net names are, the first 64 that come out.
std::string clean_pattern(std::string_view text) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < PATTERN_CHARACTERS;) {
    const auto c = kv_model::decode_utf8(text, i);
    i += c.size;
    if (c.code == '*' || c.code == '?') {
      out += static_cast<char>(c.code);
      ++count;
    } else if (auto mapped = net_name_char(c.code)) {
      out += *mapped;
      ++count;
    }
  }
  return out;
}

}  // namespace

std::vector<kv_model::NetClass> import_net_classes(const ProjectSettings& settings,
                                                   NetNameMap& nets, std::vector<KicadNote>& notes) {
  struct Converted {
    std::string kicad;
    kv_model::NetClass cls;
  };
  std::vector<Converted> classes;
  std::set<std::string, std::less<>> ids;
  for (const NetClassSettings& s : settings.classes) {
    if (std::ranges::any_of(classes, [&](const Converted& c) { return c.kicad == s.name; })) continue;
    kv_model::NetClass cls;
    cls.id = unique_name(id_from_kicad_name(s.name, "class_"), ids);
    cls.width = size_expr(s.track_width);
    cls.clearance = size_expr(s.clearance);
    if (s.via_diameter && s.via_drill && *s.via_diameter > *s.via_drill) {
      cls.via = kv_model::ViaSize{*size_expr(s.via_drill), *size_expr(s.via_diameter)};
    }
    if (s.diff_pair_width && s.diff_pair_gap) {
      cls.pair = kv_model::PairSize{*size_expr(s.diff_pair_width), *size_expr(s.diff_pair_gap),
                                    std::nullopt};
    }
    classes.push_back({s.name, std::move(cls)});
  }
  std::map<std::string, std::string, std::less<>> placed;  // name or pattern -> class id
  for (const auto& [class_name, text] : settings.assignments) {
    auto it = std::ranges::find_if(classes, [&](const Converted& c) { return c.kicad == class_name; });
    if (it == classes.end() || it->cls.id == "default") continue;
    const bool pattern = text.find_first_of("*?") != std::string::npos;
    const std::string name = pattern ? clean_pattern(text) : nets.design_name(text);
    const auto valid = pattern ? kv_model::check_net_pattern(name) : kv_model::check_net_name(name);
    if (!valid) {
      push_warning_note(notes, "net class " + class_name + ": `" + text +
                                   "` can't be a Korvane net pattern (" + valid.error() +
                                   ") and was left out");
      continue;
    }
    if (auto seen = placed.find(name); seen != placed.end()) {
      if (seen->second != it->cls.id) {
        push_warning_note(notes, "`" + text + "` is in net classes `" + seen->second + "` and `" +
                                     it->cls.id + "`; Korvane keeps it in `" + seen->second + "`");
      }
      continue;
    }
    placed.emplace(name, it->cls.id);
    it->cls.nets.push_back(name);
  }
  std::vector<kv_model::NetClass> out;
  for (Converted& c : classes) {
    if (c.cls.id == "default" || !c.cls.nets.empty()) {
      out.push_back(std::move(c.cls));
    } else {
      push_info_note(notes, "net class `" + c.cls.id + "` has no nets and wasn't imported");
    }
  }
  return out;
}

ProjectLibraries read_project_fp_lib_table(const std::filesystem::path& folder,
                                           std::uint64_t& budget, std::vector<KicadNote>& notes) {
  ProjectLibraries out;
  const std::filesystem::path table = folder / "fp-lib-table";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(table, ec)) return out;
  auto rows = read_library_table(table, budget);
  if (!rows) {
    push_warning_note(notes, "the project's fp-lib-table couldn't be read: " + rows.error());
    return out;
  }
  constexpr std::string_view suffixes[] = {"_SYMBOL_DIR", "_FOOTPRINT_DIR"};
  for (const LibTableRow& row : *rows) {
    auto uri = expand_library_uri(row.uri, folder, suffixes);
    if (!uri) continue;
    if (const auto* path = std::get_if<std::filesystem::path>(&*uri)) out.insert_or_assign(row.name, *path);
  }
  return out;
}

bool is_plain_footprint_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

SchematicFootprint find_schematic_footprint(const KicadIndex* index,
                                            const ProjectLibraries& libraries,
                                            std::string_view footprint_id, std::uint64_t& budget) {
  const std::size_t colon = footprint_id.find(':');
  if (colon == std::string_view::npos) return FootprintNotFound{};
  const std::string_view nickname = footprint_id.substr(0, colon);
  const std::string_view name = footprint_id.substr(colon + 1);
  if (!is_plain_footprint_name(name)) return FootprintNotFound{};
  if (index != nullptr && index->footprint_ids.contains(std::string(footprint_id))) {
    auto found = index->footprint(footprint_id);
    if (!found) return FootprintFailure{found.error().to_text()};
    return std::move(*found);
  }
  auto library = libraries.find(nickname);
  if (library == libraries.end()) return FootprintNotFound{};
  const std::filesystem::path file = library->second / (std::string(name) + ".kicad_mod");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return FootprintNotFound{};
  auto bytes = read_capped_file(budget, file, SCHEMATIC_FILE_BYTES);
  if (!bytes) return FootprintFailure{std::move(bytes.error())};
  auto footprint = read_kicad_footprint_file(*bytes, BOARD_LIMITS);
  if (!footprint) return FootprintFailure{kv_model::lossy_utf8(file.string()) + ": " + footprint.error().to_text()};
  auto converted = convert_kicad_footprint(*footprint, nickname);
  if (!converted) return FootprintFailure{std::move(converted.error())};
  KicadLibraryFootprint out;
  out.footprint = std::move(converted->footprint);
  out.library = std::string(nickname);
  out.notes = std::move(converted->notes);
  return out;
}

std::string design_check_error(const kv_model::ModelErrors& errors) {
  return "the imported design doesn't pass Korvane's checks: " + kv_model::to_string(errors);
}

}  // namespace kv_kicad
