// The KiCad project import: the files of the project read in order, parts
// made of the board's footprints (matched to the schematic's symbols) or of
// the schematic's symbols alone, their connections assembled into nets, and
// the design checked by the model before it is handed back.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kv-kicad/board/board.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/classes.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-kicad/import/settings.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t NEWEST_BOARD = 20260207;

std::string shown(const fs::path& path) { return kv_model::lossy_utf8(path.string()); }

// A file as the import lists it: relative to the project folder with "/"
// between names, or whole when it lies elsewhere.
std::string relative_name(const fs::path& file, const fs::path& folder) {
  if (folder.empty()) return kv_model::lossy_utf8(file.generic_string());
  const fs::path relative = file.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return shown(file);
  return kv_model::lossy_utf8(relative.generic_string());
}

double round_six(double v) {
  const double r = std::round(v * 1'000'000.0) / 1'000'000.0;
  return r == 0 ? 0.0 : r;
}

double number_or_zero(const kv_model::Expr& e) {
  const double* v = std::get_if<double>(&e.value);
  return v ? *v : 0.0;
}

// A component's field: trimmed, none when missing, blank or "~".
std::optional<std::string> field(const KicadComponent& c, std::string_view name) {
  auto it = c.fields.find(name);
  if (it == c.fields.end()) return std::nullopt;
  std::string v(kv_model::trim_white_space(it->second));
  if (v.empty() || v == "~") return std::nullopt;
  return v;
}

std::optional<kv_model::PinRef> pin_ref_by_number(std::string_view id, std::string_view number) {
  auto ref = kv_model::parse_pin_ref(std::string(id) + "#" + std::string(number));
  if (!ref) return std::nullopt;
  return std::move(*ref);
}

// The parts of one import, their ids, designators and sources.
struct PartList {
  std::set<std::string, std::less<>> ids;
  std::set<std::string, std::less<>> designators;
  std::vector<kv_model::Part> parts;
  std::map<kv_model::PartPath, std::string> designator_map;
  std::map<PartOrigin, std::uint64_t> counts;

  std::optional<std::string> add(std::string_view reference, const PartChoice& choice, bool dnp,
                                 std::vector<KicadNote>& notes) {
    if (parts.size() >= IMPORT_PART_LIMIT) return std::nullopt;
    std::string id = unique_name(id_from_kicad_name(reference, "p_"), ids);
    auto path = kv_model::parse_part_path(id);
    if (!path) return std::nullopt;
    if (kv_model::is_designator(reference)) {
      if (designators.insert(std::string(reference)).second) {
        designator_map.emplace(*path, std::string(reference));
      } else {
        push_warning_note(notes, std::string(reference) + " is used twice; the second one (" + id +
                                     ") gets a new designator");
      }
    } else {
      push_info_note(notes, std::string(reference) +
                                " isn't a designator Korvane uses (1 to 4 capital letters and a "
                                "number); " + id + " gets a new one");
    }
    ++counts[choice.made_from];
    kv_model::Part part;
    part.id = id;
    part.part = choice.part;
    part.value = choice.value;
    part.package = choice.package;
    part.dnp = dnp;
    part.sourcing.lcsc = choice.lcsc;
    part.sourcing.mpn = choice.mpn;
    part.sourcing.manufacturer = choice.manufacturer;
    parts.push_back(std::move(part));
    return id;
  }
};

using PinSet = std::set<kv_model::PinRef>;

struct Connections {
  std::map<std::string, PinSet, std::less<>> named;
  std::vector<std::vector<kv_model::PinRef>> unnamed;
  PinSet no_connect;
};

// g++ 12 takes the variant's members for uninitialised when the list grows
// and moves them, which they never are.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::vector<kv_model::DesignNet> assemble_nets(const Connections& c, NetNameMap& names) {
  std::vector<kv_model::DesignNet> out;
  std::set<kv_model::PinRef> used;
  for (const auto& [name, pins] : c.named) {
    std::vector<kv_model::PinRef> kept;
    for (const auto& pin : pins) {
      if (used.insert(pin).second) kept.push_back(pin);
    }
    if (!kept.empty()) out.push_back(kv_model::NamedNet{names.design_name(name), std::move(kept)});
  }
  for (const auto& pins : c.unnamed) {
    std::vector<kv_model::PinRef> kept;
    for (const auto& pin : pins) {
      if (used.insert(pin).second) kept.push_back(pin);
    }
    if (kept.size() >= 2) out.push_back(kv_model::ConnectNet{std::move(kept)});
  }
  std::vector<kv_model::PinRef> nc;
  for (const auto& pin : c.no_connect) {
    if (!used.contains(pin)) nc.push_back(pin);
  }
  if (!nc.empty()) out.push_back(kv_model::NcNet{std::move(nc)});
  return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

struct Run {
  const kv_library::Library& library;
  const KicadIndex* index;
  KicadProjectFiles files;
  fs::path folder;  // "." for a bare file name
  std::vector<KicadNote> notes;
  std::vector<std::string> read;
  std::uint64_t budget = 0;
  NetNameMap names;
  PartList parts;
  Connections connections;
  std::map<kv_model::PartPath, kv_model::Placement> place;
};

// Board path: every footprint a part, matched to a schematic symbol.
std::expected<void, std::string> board_parts(Run& run, PartImportContext& context,
                                             const ImportedBoard& board,
                                             const std::optional<KicadNetlist>& netlist,
                                             const std::string& board_name) {
  std::unordered_map<std::string, const KicadComponent*> by_path, by_reference;
  if (netlist) {
    for (const KicadComponent& c : netlist->components) {
      for (const std::string& p : c.paths) by_path.try_emplace(p, &c);
      by_reference.try_emplace(c.reference, &c);
    }
  }
  auto match = [&](const std::optional<std::string>& path,
                   const std::string& reference) -> const KicadComponent* {
    if (path) {
      if (auto it = by_path.find(*path); it != by_path.end()) return it->second;
    }
    if (auto it = by_reference.find(reference); it != by_reference.end()) return it->second;
    return nullptr;
  };
  std::set<std::string, std::less<>> imported;
  BoardPadNets board_nets;
  std::set<std::string> remark_keys;
  std::vector<bool> matched(board.footprints.size(), false);
  for (std::size_t f = 0; f < board.footprints.size(); ++f) {
    const PlacedFootprint& fp = board.footprints[f];
    const KicadComponent* component = match(fp.schematic_path, fp.designator);
    matched[f] = component != nullptr;
    std::optional<std::string_view> nickname;
    if (auto colon = fp.name.find(':'); colon != std::string::npos) {
      nickname = std::string_view(fp.name).substr(0, colon);
    }
    auto converted = convert_kicad_footprint(fp.footprint, nickname);
    if (!converted) {
      push_warning_note(run.notes, fp.designator + ": its footprint " + fp.name +
                                       " couldn't be used (" + converted.error() + "); it was left out");
      continue;
    }
    std::optional<std::string> value = fp.value;
    if (!value && component) value = field(*component, "Value");
    PartSource source;
    source.reference = fp.designator;
    source.footprint = &converted->footprint;
    source.footprint_id = fp.name;
    source.footprint_notes = converted->notes;
    source.origin = component ? std::string_view(component->sheet) : std::string_view(board_name);
    if (component) {
      source.symbol = &component->symbol;
      source.lib_id = component->lib_id;
      source.fields = &component->fields;
    }
    if (value) source.value = *value;
    source.on_board = true;
    auto choice = build_kicad_part(context, source, run.notes);
    if (!choice) {
      push_warning_note(run.notes, fp.designator + " couldn't be imported: " + choice.error());
      continue;
    }
    // The part is drawn with KiCad's footprint when it was made of it.
    if (choice->made_from == PartOrigin::project) {
      for (const std::string& remark : converted->notes) {
        std::string key;
        push_digit_pattern(key, remark);
        if (remark_keys.insert(key).second) {
          push_info_note(run.notes, fp.designator + " (and footprints like it): " + remark);
        }
      }
    }
    const bool dnp = fp.dnp || (component && component->dnp);
    std::string reference = fp.designator;
    if (component && !kv_model::is_designator(fp.designator) &&
        kv_model::is_designator(component->reference)) {
      push_info_note(run.notes, fp.designator + " on the board is " + component->reference +
                                    " in the schematic, a designator Korvane uses (1 to 4 capital "
                                    "letters and a number), so it's " + component->reference);
      reference = component->reference;
    }
    auto id = run.parts.add(reference, *choice, dnp, run.notes);
    if (!id) return std::unexpected("the board has more than " + std::to_string(IMPORT_PART_LIMIT) + " parts");
    const std::string pair_reference = component ? component->reference : fp.designator;
    imported.insert(pair_reference);
    if (choice->offset[0] != 0 || choice->offset[1] != 0 || choice->rotation != 0) {
      push_info_note(run.notes, fp.designator +
                                    " uses Korvane's footprint, placed to put its pads where KiCad's were");
    }
    auto path = kv_model::parse_part_path(*id);
    if (!path) return std::unexpected("the part id " + *id + " isn't a part path");
    run.place.insert_or_assign(*path, kicad_part_placement(fp.placement, choice->offset, choice->rotation));
    for (const PadNet& pad : fp.pads) {
      if (pad.number.empty() || !choice->pins.contains(pad.number)) continue;
      auto pin = pin_ref_by_number(*id, pad.number);
      if (!pin) {
        push_warning_note(run.notes, fp.designator + ": pad `" + pad.number +
                                         "` isn't a pin number Korvane uses; its connection was left out");
        continue;
      }
      if (pad.net && !pad.net->empty() && !pad.net->starts_with("unconnected-")) {
        board_nets[*pad.net].emplace(pair_reference, pad.number);
        run.connections.named[*pad.net].insert(*pin);
      } else if (pad.pin_type && pad.pin_type->find("no_connect") != std::string::npos) {
        run.connections.no_connect.insert(*pin);
      }
    }
  }
  if (!netlist) return {};
  for (const DrawnFootprint& drawn : board.drawn_footprints) {
    if (const KicadComponent* c = match(drawn.schematic_path, drawn.reference)) imported.insert(c->reference);
  }
  for (const KicadComponent& c : netlist->components) {
    if (c.on_board && !imported.contains(c.reference)) {
      push_warning_note(run.notes, c.reference + " is on the schematic but not on the board, so it wasn't imported");
    }
  }
  for (std::size_t f = 0; f < board.footprints.size(); ++f) {
    if (!board.footprints[f].board_only && !matched[f]) {
      push_warning_note(run.notes, board.footprints[f].designator + " is on the board but not on the schematic");
    }
  }
  report_disagreements(netlist->nets, board_nets, imported, run.notes);
  return {};
}

// Schematic path: every symbol that belongs on the board a part.
std::expected<void, std::string> schematic_parts(Run& run, PartImportContext& context,
                                                 const KicadNetlist& netlist) {
  const ProjectLibraries libraries = read_project_fp_lib_table(run.folder, run.budget, run.notes);
  std::map<std::string, std::pair<std::string, std::set<std::string, std::less<>>>, std::less<>> pins_by_reference;
  for (const KicadComponent& c : netlist.components) {
    if (!c.on_board) {
      push_info_note(run.notes, c.reference + " is excluded from the board in KiCad and wasn't imported");
      continue;
    }
    const auto footprint_id = field(c, "Footprint");
    if (!footprint_id) {
      push_warning_note(run.notes, c.reference + " names no footprint, so it wasn't imported");
      continue;
    }
    auto found = find_schematic_footprint(run.index, libraries, *footprint_id, run.budget);
    if (std::holds_alternative<FootprintNotFound>(found)) {
      push_warning_note(run.notes, c.reference + ": its footprint " + *footprint_id +
                                       " isn't in KiCad's libraries or the project's, so it wasn't imported");
      continue;
    }
    if (const auto* failure = std::get_if<FootprintFailure>(&found)) {
      push_warning_note(run.notes, c.reference + ": its footprint " + *footprint_id +
                                       " couldn't be used (" + failure->error + "); it wasn't imported");
      continue;
    }
    const KicadLibraryFootprint& fp = std::get<KicadLibraryFootprint>(found);
    const auto value = field(c, "Value");
    PartSource source;
    source.reference = c.reference;
    source.footprint = &fp.footprint;
    source.footprint_id = *footprint_id;
    source.footprint_notes = fp.notes;
    source.origin = c.sheet;
    source.symbol = &c.symbol;
    source.lib_id = c.lib_id;
    source.fields = &c.fields;
    if (value) source.value = *value;
    source.on_board = false;
    auto choice = build_kicad_part(context, source, run.notes);
    if (!choice) {
      push_warning_note(run.notes, c.reference + " couldn't be imported: " + choice.error());
      continue;
    }
    auto id = run.parts.add(c.reference, *choice, c.dnp, run.notes);
    if (!id) {
      return std::unexpected("the schematic has more than " + std::to_string(IMPORT_PART_LIMIT) + " parts");
    }
    pins_by_reference[c.reference] = {*id, choice->pins};
  }
  for (const KicadSchematicNet& net : netlist.nets) {
    std::set<kv_model::PinRef> pins;
    for (const auto& [reference, number] : net.pins) {
      auto it = pins_by_reference.find(reference);
      if (it == pins_by_reference.end() || !it->second.second.contains(number)) continue;
      if (auto pin = pin_ref_by_number(it->second.first, number)) pins.insert(*pin);
    }
    if (!net.name || net.default_name) {
      if (pins.size() >= 2) {
        run.connections.unnamed.emplace_back(pins.begin(), pins.end());
      } else if (pins.size() == 1 && net.no_connect) {
        run.connections.no_connect.insert(*pins.begin());
      }
    } else if (!pins.empty()) {
      run.connections.named[*net.name].insert(pins.begin(), pins.end());
    }
  }
  return {};
}

}  // namespace

kv_model::Placement kicad_part_placement(const kv_model::Placement& kicad, kv_library::Point offset,
                                         double turn) {
  const double x = number_or_zero(kicad.at.x), y = number_or_zero(kicad.at.y);
  const double r = number_or_zero(kicad.rotate);
  const double radians = r * 0.017453292519943295;
  const double s = std::sin(radians), c = std::cos(radians);
  double dx = offset[0] * c - offset[1] * s;
  const double dy = offset[0] * s + offset[1] * c;
  if (kicad.side == kv_model::Side::bottom) dx = -dx;
  double rotate = std::fmod(turn + r, 360.0);
  if (rotate < 0) rotate += 360.0;
  kv_model::Placement out = kicad;
  out.at = {kv_model::expr_number(round_six(x + dx)), kv_model::expr_number(round_six(y + dy))};
  out.rotate = kv_model::expr_number(round_six(rotate));
  return out;
}

std::expected<KicadProjectImport, std::string> import_project_from_kicad(
    const fs::path& chosen, const kv_library::Library& library, const KicadIndex* index) {
  auto files = choose_kicad_project(chosen);
  if (!files) return std::unexpected(std::move(files.error()));
  Run run{library, index, std::move(*files), {}, {}, {}, 0, {}, {}, {}, {}};
  run.folder = run.files.folder.empty() ? fs::path(".") : run.files.folder;

  ProjectSettings settings;
  if (run.files.project) {
    run.read.push_back(relative_name(*run.files.project, run.files.folder));
    auto bytes = read_capped_file(run.budget, *run.files.project, PROJECT_FILE_BYTES);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto read = read_project_settings(*bytes, shown(*run.files.project));
    if (!read) return std::unexpected(std::move(read.error()));
    settings = std::move(*read);
  }
  std::optional<KicadNetlist> netlist;
  if (run.files.schematic) {
    auto read = read_kicad_netlist(*run.files.schematic, run.folder, run.budget, run.notes);
    if (!read) return std::unexpected(std::move(read.error()));
    netlist = std::move(*read);
    run.read.insert(run.read.end(), netlist->files.begin(), netlist->files.end());
  }
  std::optional<KicadBoard> board;
  std::string board_name;
  if (run.files.board) {
    board_name = relative_name(*run.files.board, run.files.folder);
    run.read.push_back(board_name);
    auto bytes = read_capped_file(run.budget, *run.files.board, SCHEMATIC_FILE_BYTES);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto read = read_kicad_board(*bytes, BOARD_LIMITS);
    if (!read) return std::unexpected(board_name + ": " + read.error().to_text());
    board = std::move(*read);
    if (board->version && *board->version >= NEWEST_BOARD) {
      push_warning_note(run.notes, board_name + " is from a KiCad newer than 10; it was read as KiCad 10");
    }
  }
  {
    std::optional<std::int64_t> sch_version, board_version;
    if (netlist && netlist->version) sch_version = *netlist->version;
    if (board && board->version) board_version = *board->version;
    const auto versions = kicad_version_names(sch_version, board_version);
    if (!versions.empty()) {
      std::string text = "the files were made with ";
      for (std::size_t i = 0; i < versions.size(); ++i) text += (i ? " and " : "") + versions[i];
      push_info_note(run.notes, text);
    }
  }
  std::optional<ImportedBoard> imported;
  if (board) {
    auto result = import_kicad_board(*board, run.names, run.notes);
    if (!result) return std::unexpected(std::move(result.error()));
    if (!*result) {
      push_info_note(run.notes, shown(*run.files.board) + " is empty (no outline and no parts)");
      if (!netlist) return std::unexpected("the project " + run.files.name + " has an empty board and no schematic");
    } else {
      imported = std::move(**result);
    }
  }
  PartImportContext context = PartImportContext::make(library, index, run.folder);
  if (imported && (!imported->footprints.empty() || !netlist)) {
    if (auto step = board_parts(run, context, *imported, netlist, board_name); !step) {
      return std::unexpected(step.error());
    }
  } else {
    if (auto step = schematic_parts(run, context, *netlist); !step) return std::unexpected(step.error());
    push_info_note(run.notes, imported ? "the board has no parts yet: the schematic's parts and connections "
                                         "were imported, waiting to be placed"
                                       : "there's no board yet: the schematic's parts and connections were imported");
  }
  std::vector<kv_model::DesignNet> nets = assemble_nets(run.connections, run.names);
  if (nets.size() > IMPORT_NET_LIMIT) {
    return std::unexpected("the project has " + std::to_string(nets.size()) + " nets; Korvane's limit is " +
                           std::to_string(IMPORT_NET_LIMIT));
  }
  const auto changed = run.names.changed_names();
  if (auto note = list_changed_net_names(changed)) push_info_note(run.notes, *note);
  {
    std::string list;
    for (const std::string& t : source_count_texts(run.parts.counts)) list += (list.empty() ? "" : ", ") + t;
    push_info_note(run.notes, std::to_string(run.parts.parts.size()) + " parts: " + list);
  }
  kv_model::Design design;
  design.version = 1;
  design.title = kicad_project_title(netlist ? netlist->title : std::nullopt, run.files.name);
  design.parts = std::move(run.parts.parts);
  design.nets = std::move(nets);
  design.designators = std::move(run.parts.designator_map);
  if (imported) {
    design.board = imported->board;
    design.board->net_classes = import_net_classes(settings, run.names, run.notes);
    apply_project_rules(settings, design.board->rules);
    design.layout.tracks = imported->tracks;
    design.layout.vias = imported->vias;
    design.layout.zones = imported->zones;
    design.layout.keepouts = imported->keepouts;
    design.layout.graphics = imported->graphics;
    design.layout.place = std::move(run.place);
    push_info_note(run.notes,
                   "choose a fab process in the board settings; until then DRC checks KiCad's rules and generic ones");
  } else if (!settings.classes.empty()) {
    push_info_note(run.notes, "net classes come with the board; there's none yet");
  }
  push_info_note(run.notes,
                 "Korvane draws its own schematic, so KiCad's sheets, wires and symbol positions weren't imported");
  if (auto valid = design.validate(); !valid) return std::unexpected(design_check_error(valid.error()));
  KicadProjectImport out;
  std::sort(run.read.begin(), run.read.end());
  run.read.erase(std::unique(run.read.begin(), run.read.end()), run.read.end());
  out.files = std::move(run.read);
  auto finished = std::move(context).finish();
  out.library_parts = std::move(finished.parts);
  out.models = std::move(finished.models);
  out.notes = finish_notes(std::move(run.notes));
  if (imported) out.kicad_centre = imported->origin;
  out.design = std::move(design);
  return out;
}

}  // namespace kv_kicad
