#include "kv-kicad/export/project_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "kv-kicad/export/project.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-model/error.hpp"
#include "kv-schematic/lib.hpp"

namespace kv_kicad {

namespace ks = kv_schematic;

std::string kicad_project_name(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already mapped
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '_' || c == '.';
    if (kept) {
      out += char(c);
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  const auto trimmed = [](char c) { return c == '-' || c == '.'; };
  std::size_t b = 0, e = out.size();
  while (b < e && trimmed(out[b])) ++b;
  while (e > b && trimmed(out[e - 1])) --e;
  out = out.substr(b, std::min<std::size_t>(e - b, 48));
  return out.empty() ? "korvane" : out;
}

std::uint64_t kicad_project_seed(std::string_view name, std::string_view title) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto feed = [&](std::string_view bytes) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  };
  feed(name);
  feed("\n");
  feed(title);
  return h;
}

namespace {

std::string system_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The whole text to a file: no short write left unnoticed, flushed to disk.
int write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    contents.remove_prefix(std::size_t(n));
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

std::expected<void, std::string> write_project_file(const std::filesystem::path& folder,
                                                    std::string_view relative,
                                                    std::string_view contents,
                                                    std::vector<std::string>& files) {
  const std::filesystem::path target = folder / std::filesystem::path(std::string(relative));
  const std::filesystem::path parent = target.parent_path();
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error)
    return std::unexpected("couldn't make the folder " + parent.string() + ": " + error.message());
  // Beside the target, so the rename stays on one file system.
  std::filesystem::path temporary = target;
  temporary += ".korvane-part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::unexpected("couldn't write " + std::string(relative) + ": " +
                           system_message(errno));
  int failure = write_all(fd, contents);
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected("couldn't write " + std::string(relative) + ": " +
                           system_message(failure));
  }
  files.emplace_back(relative);
  return {};
}

// ---- the read-back check ---------------------------------------------------------

namespace {

using PinIndex = std::map<std::pair<std::string, std::string>, std::size_t>;
// A pin the read-back doesn't list.
constexpr std::size_t NONE = std::size_t(-1);

PinIndex pin_index(std::span<const ReadBackNet> read_back) {
  PinIndex out;
  for (std::size_t i = 0; i < read_back.size(); ++i) {
    for (const auto& pin : read_back[i].pins) out[pin] = i;  // a later net wins
  }
  return out;
}

}  // namespace

LabelRepair repair_split_nets(std::span<const kv_circuit::Net> nets,
                              std::span<const ReadBackNet> read_back,
                              const ks::GeneratedSchematic& schematic) {
  LabelRepair out;
  const PinIndex index = pin_index(read_back);
  std::unordered_map<std::string_view, const ks::SchematicSymbol*> by_designator;
  for (const ks::SchematicSymbol& s : schematic.symbols)
    by_designator.try_emplace(s.designator, &s);
  for (const kv_circuit::Net& net : nets) {
    // Read-back index to the members on it, in member order.
    std::map<std::size_t, std::vector<const kv_circuit::NetMember*>> groups;
    for (const kv_circuit::NetMember& m : net.members) {
      if (auto it = index.find({m.designator, m.number}); it != index.end())
        groups[it->second].push_back(&m);
    }
    if (groups.size() < 2) continue;
    auto main = groups.begin();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      if (it->second.size() > main->second.size()) main = it;
    }
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      if (it == main) continue;
      for (const kv_circuit::NetMember* m : it->second) {
        out.left_off.push_back(m->designator + "." + m->number + " (" + net.name + ")");
      }
    }
    for (const auto& [i, members] : groups) {
      const kv_circuit::NetMember& first = *members.front();
      auto symbol = by_designator.find(first.designator);
      if (symbol == by_designator.end()) continue;
      const auto& pins = symbol->second->pins;
      auto pin = std::find_if(pins.begin(), pins.end(),
                              [&](const ks::SchematicPin& p) { return p.number == first.number; });
      if (pin == pins.end()) continue;
      ks::SchematicLabel label;
      label.id = "label:pin:" + pin->id;
      label.kind = ks::LabelKind::local;
      label.net = net.name;
      label.text = net.name;
      label.at = pin->at;
      label.direction = pin->direction;
      label.sheet = symbol->second->sheet;
      out.labels.push_back(std::move(label));
    }
  }
  return out;
}

KicadNetNames compare_read_back(std::span<const kv_circuit::Net> nets,
                                std::span<const ReadBackNet> read_back,
                                std::vector<KicadNote>& notes) {
  const PinIndex index = pin_index(read_back);
  // Ascending with "none" first.
  auto indices_of = [&](const kv_circuit::Net& net) {
    std::vector<std::size_t> s;
    for (const kv_circuit::NetMember& m : net.members) {
      auto it = index.find({m.designator, m.number});
      s.push_back(it == index.end() ? NONE : it->second);
    }
    std::sort(s.begin(), s.end(), [](std::size_t a, std::size_t b) {
      return a == NONE ? b != NONE : b == NONE ? false : a < b;
    });
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
  };
  std::vector<std::string> not_connected, joined;
  std::map<std::size_t, std::string> claims;
  std::map<std::size_t, std::set<std::string, std::less<>>> on_index;
  std::vector<std::vector<std::size_t>> sets;
  for (const kv_circuit::Net& net : nets) {
    sets.push_back(indices_of(net));
    const auto& s = sets.back();
    if (s.size() >= 2 || (s.size() == 1 && s[0] == NONE)) not_connected.push_back(net.name);
    for (std::size_t i : s) {
      if (i == NONE) continue;
      on_index[i].insert(net.name);
      auto [claim, fresh] = claims.try_emplace(i, net.name);
      if (!fresh && claim->second != net.name) joined.push_back(claim->second + " and " + net.name);
    }
  }
  auto joined_text = [](const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
    return out;
  };
  if (!not_connected.empty()) {
    push_warning_note(notes, "KiCad's schematic doesn't connect every pin of " +
                                 joined_text(not_connected, ", "));
  }
  if (!joined.empty()) {
    push_warning_note(
        notes, "KiCad's schematic joins nets Korvane keeps apart: " + joined_text(joined, "; "));
  }
  KicadNetNames out;
  for (std::size_t n = 0; n < nets.size(); ++n) {
    const kv_circuit::Net& net = nets[n];
    if (net.members.empty()) continue;
    const auto& s = sets[n];
    std::string name;
    if (s.size() == 1 && s[0] != NONE && on_index[s[0]].size() == 1 &&
        on_index[s[0]].contains(net.name)) {
      name = read_back[s[0]].name;
    } else {
      name = escape_kicad_net_name(net.name);
      for (const kv_circuit::NetMember& m : net.members)
        out.pin_nets[{m.designator, m.number}] = name;
    }
    out.names[net.name] = std::move(name);
  }
  std::size_t after_pin = 0;
  for (const ReadBackNet& net : read_back) {
    if (net.pins.size() >= 2 && net.named_after_pin && !net.unconnected) ++after_pin;
  }
  if (after_pin > 0) {
    push_info_note(notes, std::to_string(after_pin) + (after_pin == 1 ? " net" : " nets") +
                              " Korvane names after a pin " + (after_pin == 1 ? "is" : "are") +
                              " named by KiCad after one (`Net-(R1-Pad2)`)");
  }
  return out;
}

namespace {

std::expected<std::vector<ReadBackNet>, std::string> write_and_read_back(
    const std::filesystem::path& folder, std::vector<std::string>& files, std::size_t keep,
    const KicadSheetSet& sheets) {
  files.resize(keep);
  for (const SheetDocument& d : sheets.documents) {
    if (auto written = write_project_file(folder, d.file, d.document.to_text(), files); !written) {
      return std::unexpected(written.error());
    }
  }
  std::uint64_t budget = 0;
  std::vector<KicadNote> ignored;
  auto netlist = read_kicad_netlist(folder / sheets.root_file, folder, budget, ignored);
  if (!netlist)
    return std::unexpected("the schematic written couldn't be read back: " + netlist.error());
  std::vector<ReadBackNet> out;
  for (KicadSchematicNet& net : netlist->nets) {
    ReadBackNet r;
    r.name = net.name.value_or("");
    r.unconnected = r.name.starts_with("unconnected-(");
    r.named_after_pin = net.default_name;
    r.pins = std::move(net.pins);
    out.push_back(std::move(r));
  }
  return out;
}

std::string library_table(std::string_view kind, std::string_view project, std::string_view file,
                          std::string_view word) {
  return "(" + std::string(kind) + "_lib_table\n\t(version 7)\n\t(lib (name \"" +
         std::string(project) + "\")(type \"KiCad\")(uri \"${KIPRJMOD}/" + std::string(file) +
         "\")(options \"\")(descr \"The project's " + std::string(word) + ", from Korvane\"))\n)\n";
}

}  // namespace

std::expected<KicadExportOutput, std::string> export_kicad_project(
    const KicadExportInput& input, const std::filesystem::path& folder) {
  KicadExportOutput out;
  const std::string& title = input.design.title;
  out.project_name = kicad_project_name(input.project_name ? *input.project_name : title);
  const std::string& name = out.project_name;
  const std::uint64_t seed = kicad_project_seed(name, title);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected("couldn't make the folder " + folder.string() + ": " + error.message());

  std::vector<KicadNote> notes;
  const ProjectFootprints project = build_project_library(
      {input.library, input.circuit.components, input.board, input.library_folder, name}, notes);

  ks::GeneratedSchematic schematic;
  try {
    schematic = ks::generate_schematic(input.circuit, input.library, input.design.schematic,
                                       {title, input.date, false});
  } catch (const ks::GeneratorFault& fault) {
    return std::unexpected(std::string("the schematic generator failed: ") + fault.what());
  }

  KicadExportContext context{name, title, input.date, seed, {}};
  for (const kv_circuit::Net& net : input.circuit.nets) {
    if (net.origin != kv_circuit::NetOrigin::pin) context.nets.insert(net.name);
  }

  // The sheets, read back as KiCad reads them; split nets joined by labels.
  std::vector<KicadNote> sheet_notes;
  KicadSheetSet sheets = write_kicad_sheet(schematic, project.symbols, context, sheet_notes);
  auto read_back = write_and_read_back(folder, out.files, 0, sheets);
  if (!read_back) return std::unexpected(read_back.error());
  LabelRepair repair = repair_split_nets(input.circuit.nets, *read_back, schematic);
  if (!repair.labels.empty()) {
    const std::size_t n = repair.left_off.size();
    std::string list;
    for (const std::string& pin : repair.left_off) list += (list.empty() ? "" : ", ") + pin;
    push_warning_note(notes, "the schematic's layout left " + std::to_string(n) +
                                 (n == 1 ? " pin" : " pins") + " off " +
                                 (n == 1 ? "its" : "their") + " net" + (n == 1 ? "" : "s") +
                                 ", so labels of their nets join them: " + list);
    for (ks::SchematicLabel& label : repair.labels) schematic.labels.push_back(std::move(label));
    sheet_notes.clear();
    sheets = write_kicad_sheet(schematic, project.symbols, context, sheet_notes);
    read_back = write_and_read_back(folder, out.files, 0, sheets);
    if (!read_back) return std::unexpected(read_back.error());
  }
  append_notes(notes, std::move(sheet_notes));
  const KicadNetNames net_names = compare_read_back(input.circuit.nets, *read_back, notes);

  // The board.
  if (!input.board) {
    push_info_note(notes, "the design has no board yet, so the project has no .kicad_pcb");
  } else {
    if (input.board->copper_layers.size() == 1) {
      push_info_note(
          notes,
          "KiCad's boards have two copper layers at least, so this board of one is a 2-layer board "
          "in "
          "KiCad, with nothing on B.Cu but the copper KiCad puts around every plated hole; Korvane "
          "imports it back as a board of one while B.Cu stays empty");
    }
    auto resolved = input.design.resolve();
    if (!resolved) return std::unexpected(kv_model::to_string(resolved.error()));
    const ProjectLibrary board_library = board_project_library(project);
    BoardFileInput board(*input.board, board_library);
    board.origin = input.page_position;
    for (const auto& [path, where] : sheets.part_paths) {
      board.sheet_refs.emplace(path, SheetRef{where.path, where.net_prefix, where.file});
    }
    // The board writer takes every pad's net from this map: the pins of nets
    // read back whole carry the name KiCad reads, the others their own.
    board.pad_nets = net_names.pin_nets;
    for (const kv_circuit::Net& net : input.circuit.nets) {
      auto name = net_names.names.find(net.name);
      if (name == net_names.names.end()) continue;
      for (const kv_circuit::NetMember& m : net.members)
        board.pad_nets.try_emplace({m.designator, m.number}, name->second);
    }
    board.net_names = net_names.names;
    board.uuid_seed = seed;
    board.title = title;
    board.fills = input.fills;
    board.date = input.date;
    auto text = write_kicad_pcb(board, notes);
    if (!text) return std::unexpected(text.error());
    if (auto w = write_project_file(folder, name + ".kicad_pcb", *text, out.files); !w)
      return std::unexpected(w.error());
  }

  // The project's libraries.
  std::vector<KicadSymbol> symbols = sheets.symbols;
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const KicadSymbol& a, const KicadSymbol& b) { return a.name < b.name; });
  if (auto w = write_project_file(
          folder, name + ".kicad_sym",
          write_kicad_symbol_lib(KicadSymbolLib::make(std::move(symbols))).to_text(), out.files);
      !w) {
    return std::unexpected(w.error());
  }
  std::vector<const KicadFootprint*> footprints;
  for (const KicadFootprint& f : project.footprints) footprints.push_back(&f);
  std::stable_sort(
      footprints.begin(), footprints.end(),
      [](const KicadFootprint* a, const KicadFootprint* b) { return a->name < b->name; });
  for (const KicadFootprint* f : footprints) {
    std::string file = name + ".pretty/";
    push_safe_name(file, f->name);
    file += ".kicad_mod";
    if (auto w = write_project_file(folder, file, write_kicad_footprint(*f).to_text(), out.files);
        !w) {
      return std::unexpected(w.error());
    }
  }
  for (const ModelCopy& copy : project.model_copies) {
    std::filesystem::create_directories(folder / "3d", error);
    if (error) return std::unexpected("couldn't make the 3d folder: " + error.message());
    // Copied beside its place and renamed over it, like every other file.
    const std::filesystem::path target = folder / "3d" / copy.name;
    std::filesystem::path temporary = target;
    temporary += ".korvane-part";
    std::filesystem::copy_file(copy.source, temporary,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error) std::filesystem::rename(temporary, target, error);
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return std::unexpected("couldn't copy the 3D model " + copy.name + ": " + error.message());
    }
    out.files.push_back("3d/" + copy.name);
  }
  for (const auto& [kind, file, word] : {std::tuple{"sym", name + ".kicad_sym", "symbols"},
                                         std::tuple{"fp", name + ".pretty", "footprints"}}) {
    if (auto w = write_project_file(folder, std::string(kind) + "-lib-table",
                                    library_table(kind, name, file, word), out.files);
        !w) {
      return std::unexpected(w.error());
    }
  }
  if (auto w = write_project_file(folder, name + ".kicad_dru", kicad_design_rules_text(input.board),
                                  out.files);
      !w) {
    return std::unexpected(w.error());
  }
  const kv_json::Value settings =
      kicad_project_settings(name, input.board, net_names.names, sheets.sheets);
  if (auto w =
          write_project_file(folder, name + ".kicad_pro", kicad_project_text(settings), out.files);
      !w) {
    return std::unexpected(w.error());
  }
  out.notes = finish_notes(std::move(notes));
  return out;
}

}  // namespace kv_kicad
