// The KiCad library import. The model files that KiCad footprints name are paths from
// outside: they are read without following links and without blocking, regular files
// only, within the 64 MiB cap, so a footprint can neither pull in an arbitrary file
// through a link nor hold the worker on a FIFO.

#include "imports/kicad_import.hpp"

#include <sys/stat.h>

#include "boardedit/file_dialog.hpp"
#include "commands/frame.hpp"
#include "desktop/desktop.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"
#include "library/import_paths.hpp"
#include "store/files.hpp"

namespace korvane::imports {

namespace {

// The library's interface types, for the converter's part checks.
class LibraryInterfaces final : public kv_library::InterfaceLookup {
 public:
  explicit LibraryInterfaces(const kv_library::Library& library) : library_(library) {}
  const kv_library::InterfaceType* interface(std::string_view id) const override {
    auto it = library_.interfaces.find(std::string(id));
    return it == library_.interfaces.end() ? nullptr : &it->second.interface;
  }

 private:
  const kv_library::Library& library_;
};

bool ascii_lower_word_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || c == U'\'' || c == U'\u2019';
}

std::expected<void, std::string> write_library_file(const std::filesystem::path& target,
                                                    std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return std::unexpected(error.message());
  return write_file_atomic(target, bytes);
}

// Whether the existing file at `path` holds the part `id`: read within the cap, JSON,
// and a top-level "id" equal to it.
bool holds_part(const std::filesystem::path& path, std::string_view id) {
  auto bytes = read_file_capped(path, PART_FILE_READ_LIMIT, Links::refuse);
  if (!bytes) return false;
  auto value = kv_json::parse_json_value(*bytes);
  if (!value || !value->is_object()) return false;
  const kv_json::Value* found = value->find("id");
  return found != nullptr && found->is_string() && found->string() == id;
}

}  // namespace

std::string path_display_name(const std::filesystem::path& path) {
  // A folder chosen as "…/board/" is named by "board", as a system path view names it.
  std::filesystem::path last = path.filename();
  if (last.empty() && path.has_relative_path()) last = path.parent_path().filename();
  const std::string name = last == ".." ? std::string() : last.string();
  return kv_model::lossy_utf8(name.empty() ? path.string() : name);
}

std::string library_folder_error(std::string_view error) {
  return "Korvane couldn't make your library folder: " + close_sentence(error);
}

std::string close_sentence(std::string_view text) {
  std::string out(kv_model::trim_white_space(text));
  if (out.empty()) return out;
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out += '.';
  return out;
}

std::string as_sentence(std::string_view text) {
  std::string out = close_sentence(text);
  if (out.empty() || out[0] < 'a' || out[0] > 'z') return out;
  std::size_t end = 0;
  while (end < out.size()) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(out, end);
    if (kv_model::is_white_space(c.code)) break;
    end += c.size;
  }
  std::string_view word(out.data(), end);
  while (!word.empty() && (word.back() == ',' || word.back() == ':' || word.back() == ';')) {
    word.remove_suffix(1);
  }
  for (std::size_t at = 0; at < word.size();) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(word, at);
    if (!ascii_lower_word_char(c.code)) return out;
    at += c.size;
  }
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::expected<std::filesystem::path, std::string> check_import_path(std::string_view name,
                                                                    std::string_view folder) {
  auto refuse = [&] {
    return std::unexpected("The import named a file Korvane won't write: " + std::string(name) +
                           ".");
  };
  std::vector<std::string_view> segments;
  for (std::size_t begin = 0;;) {
    const std::size_t slash = name.find('/', begin);
    segments.push_back(name.substr(begin, slash == std::string_view::npos ? slash : slash - begin));
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  if (segments.size() < 2 || segments[0] != folder) return refuse();
  std::filesystem::path out{std::string(segments[0])};
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const std::string_view s = segments[i];
    if (s.empty() || s[0] == '.') return refuse();
    for (const char c : s) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '+';
      if (!ok) return refuse();
    }
    out /= std::string(s);
  }
  for (const auto& component : out) {
    if (component == "." || component == ".." || component.has_root_path()) return refuse();
  }
  return out;
}

std::string safe_device_name(std::string_view name) {
  const std::string stem = kv_model::ascii_lower(name.substr(0, name.find('.')));
  bool reserved = stem == "con" || stem == "prn" || stem == "aux" || stem == "nul";
  if (!reserved && stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt"))) {
    reserved = stem[3] >= '1' && stem[3] <= '9';
  }
  return reserved ? "_" + std::string(name) : std::string(name);
}

std::expected<LibraryWrite, std::string> write_imported_files(
    const std::filesystem::path& library, std::span<const kv_kicad::ImportedPart> parts,
    std::span<const std::pair<std::string, std::filesystem::path>> models) {
  LibraryWrite out;
  for (const auto& [file, source] : models) {
    auto relative = check_import_path(file, "models");
    if (!relative) return std::unexpected(std::move(relative.error()));
    const std::filesystem::path target = library / *relative;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      ++out.models;
      continue;
    }
    auto bytes = read_file_capped(source, MODEL_SOURCE_LIMIT, Links::refuse);
    std::expected<void, std::string> written =
        bytes ? write_library_file(target, *bytes) : std::unexpected(bytes.error());
    if (written) {
      ++out.models;
      continue;
    }
    out.notes.push_back({true, as_sentence("the 3D model " + path_display_name(source) +
                                           " couldn't be copied into your library (" +
                                           written.error() + "), so its part shows without it")});
  }
  for (const kv_kicad::ImportedPart& part : parts) {
    auto relative = check_import_path(part.file, "parts");
    if (!relative) return std::unexpected(std::move(relative.error()));
    const std::filesystem::path folder = relative->parent_path();
    const std::string name = safe_device_name(kv_model::lossy_utf8(relative->filename().string()));
    const std::string base = name.ends_with(".json") ? name.substr(0, name.size() - 5) : name;
    std::optional<std::filesystem::path> chosen;
    bool replaced = false;
    for (unsigned i = 1; i <= FILE_NAME_TRIES && !chosen; ++i) {
      const std::filesystem::path candidate =
          folder / (i == 1 ? name : base + "-" + std::to_string(i) + ".json");
      struct stat info {};
      if (::lstat((library / candidate).c_str(), &info) != 0) {
        chosen = candidate;
      } else if (S_ISREG(info.st_mode) && holds_part(library / candidate, part.id)) {
        chosen = candidate;
        replaced = true;
      }
    }
    if (!chosen) {
      return std::unexpected("Korvane couldn't find a free file name for " + part.id +
                             " in your library.");
    }
    if (auto written = write_library_file(library / *chosen, part.json); !written) {
      return std::unexpected("Korvane couldn't add " + part.id +
                             " to your library: " + written.error() + ".");
    }
    out.parts.push_back(
        {part.id, part.source, chosen->generic_string(), part.verification, replaced});
  }
  return out;
}

void write_written_parts(std::span<const WrittenPart> parts, kv_json::Sink& w) {
  w.begin_array();
  for (const WrittenPart& part : parts) {
    w.begin_object();
    w.key("id");
    w.string(part.id);
    w.key("kicad");
    w.string(part.kicad);
    w.key("file");
    w.string(part.file);
    w.key("verification");
    kv_json::write_enum(kv_library::json_enum(kv_json::Tag<kv_library::Verification>{}),
                        static_cast<std::uint32_t>(part.verification), w);
    w.key("replaced");
    w.boolean(part.replaced);
    w.end_object();
  }
  w.end_array();
}

void write_import_note(bool warning, std::string_view text, kv_json::Sink& w) {
  w.begin_object();
  w.key("level");
  w.string(warning ? "warning" : "info");
  w.key("text");
  w.string(text);
  w.end_object();
}

void LibraryWrite::report_unloaded(const kv_library::Library& library) {
  for (const WrittenPart& part : parts) {
    for (const kv_library::LoadProblem& problem : library.problems) {
      if (problem.path == part.file || problem.path.ends_with("/" + part.file)) {
        notes.push_back({true, part.file + " didn't load into your library: " + problem.message});
        break;
      }
    }
  }
}

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

Outcome pick_kicad_project_body(Call& call) {
  TRY_ARG(folder, call.flag("folder"));
  boardedit::DialogRequest request;
  if (*folder) {
    request.kind = boardedit::DialogKind::folder;
    request.title = "Import the KiCad project in a folder";
  } else {
    request.kind = boardedit::DialogKind::open;
    request.title = "Import a KiCad project";
    request.filters = {
        {"KiCad projects, schematics and boards", {"kicad_pro", "kicad_sch", "kicad_pcb"}}};
  }
  auto chosen = boardedit::run_file_dialog(call.app()->launcher(), request);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen || (*chosen)->empty()) return answer_null();
  std::string out;
  ReplyWriter w(out);
  w.string((*chosen)->front());
  return answer_json_text(std::move(out));
}

Outcome pick_kicad_libraries_body(Call& call) {
  TRY_ARG(folders, call.flag("folders"));
  boardedit::DialogRequest request;
  if (*folders) {
    // The dialog program chooses one folder at a time.
    request.kind = boardedit::DialogKind::folder;
    request.title = "Import KiCad library folders (.pretty)";
  } else {
    request.kind = boardedit::DialogKind::open_many;
    request.title = "Import KiCad libraries";
    request.filters = {{"KiCad symbols and footprints", {"kicad_sym", "kicad_mod"}},
                       {"Library tables and all files", {"*"}}};
  }
  auto chosen = boardedit::run_file_dialog(call.app()->launcher(), request);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::string out;
  ReplyWriter w(out);
  w.begin_array();
  if (*chosen) {
    for (const std::string& path : **chosen) w.string(path);
  }
  w.end_array();
  return answer_json_text(std::move(out));
}

Outcome import_kicad_libraries_body(Call& call) {
  TRY_ARG(texts, call.value<std::vector<std::string>>("paths"));
  TRY_ARG(paths, checked_import_paths(*texts));
  TRY_ARG(state, call.state<Desktop>("app"));
  Desktop& desktop = **state;
  auto folder = desktop.library_dir();
  if (!folder) {
    return std::unexpected(library_folder_error(folder.error()));
  }
  std::expected<kv_kicad::LibraryImport, std::string> converted = std::unexpected(std::string());
  {
    SharedLibrary shared = desktop.library();
    LibraryReadGuard library = shared->read_library();
    const LibraryInterfaces lookup(*library);
    try {
      converted = kv_kicad::import_kicad_libraries(*paths, lookup, desktop.kicad->index());
    } catch (const std::exception&) {
      converted = std::unexpected(std::string(READING_STOPPED));
    }
  }
  if (!converted) {
    return std::unexpected("Korvane couldn't import these libraries: " +
                           close_sentence(converted.error()));
  }
  auto written = write_imported_files(*folder, converted->parts, converted->models);
  if (!written) return std::unexpected(std::move(written.error()));
  if (!written->parts.empty()) {
    SharedLibrary reloaded = desktop.reload_library();
    written->report_unloaded(*reloaded->read_library());
  }

  std::string out;
  ReplyWriter w(out);
  w.begin_object();
  w.key("parts");
  write_written_parts(written->parts, w);
  w.key("models");
  w.u64(written->models);
  w.key("skipped");
  w.begin_array();
  for (const kv_kicad::SkippedItem& item : converted->skipped) {
    w.begin_object();
    w.key("item");
    w.string(item.item);
    w.key("reason");
    w.string(as_sentence(item.reason));
    w.end_object();
  }
  w.end_array();
  w.key("notes");
  w.begin_array();
  for (const ImportNote& n : written->notes) write_import_note(n.warning, n.text, w);
  for (const kv_kicad::KicadNote& n : converted->notes) {
    write_import_note(n.level != 0, as_sentence(n.text), w);
  }
  w.end_array();
  w.end_object();
  if (w.error()) return std::unexpected(*w.error());
  return answer_json_text(std::move(out));
}

#undef TRY_ARG

}  // namespace

void register_kicad_import_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("pick_kicad_project", &run_blocking<pick_kicad_project_body>);
  dispatcher.register_task("pick_kicad_libraries", &run_blocking<pick_kicad_libraries_body>);
  dispatcher.register_task("import_kicad_libraries", &run_blocking<import_kicad_libraries_body>);
}

}  // namespace korvane::imports
