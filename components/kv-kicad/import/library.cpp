#include "kv-kicad/import/library.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "kv-json/utf8.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/read.hpp"

namespace kv_kicad {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LIBRARY_SUFFIXES[] = {"_SYMBOL_DIR", "_FOOTPRINT_DIR"};

// The path itself, or without its trailing separator ("Lib.pretty/").
fs::path named(const fs::path& path) {
  return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

// The path's extension without its dot, invalid UTF-8 replaced.
std::string extension_text(const fs::path& path) {
  const fs::path ext = named(path).extension();
  return ext.empty() ? std::string() : file_label(ext).substr(1);
}

std::string stem_text(const fs::path& path) {
  const fs::path stem = named(path).stem();
  return stem.empty() ? std::string() : file_label(stem);
}

bool is_own_library_variable(std::string_view name, std::string_view suffix) {
  if (name.size() <= 4) return false;
  if (name.starts_with("KICAD") && name.ends_with(suffix)) return true;
  if (name == "KISYSMOD" && suffix == "_FOOTPRINT_DIR") return true;
  return name == "KISYS3DMOD" && suffix == "_3DMODEL_DIR";
}

void sort_by_path_bytes(std::vector<fs::path>& paths) {
  std::sort(paths.begin(), paths.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  sort_by_path_bytes(out);
  return out;
}

// The walk's own state beside the caller's lists: the tables being read, by
// canonical path, so a table naming itself (or a chain back to it) ends.
struct Walk {
  std::uint64_t& budget;
  std::vector<LibrarySource>& sources;
  std::vector<SkippedItem>& skipped;
  std::vector<fs::path> tables;

  void path(const fs::path& path, const std::optional<GivenLibrary>& given, bool top_level);
  void table(const fs::path& path, const std::string& label);
};

void Walk::table(const fs::path& path, const std::string& label) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) canonical = path;
  if (tables.size() >= LIBRARY_TABLE_MAX_DEPTH ||
      std::find(tables.begin(), tables.end(), canonical) != tables.end()) {
    skipped.push_back({label, "it leads back to a table that is already being read"});
    return;
  }
  auto rows = read_library_table(path, budget);
  if (!rows) {
    skipped.push_back({label, std::move(rows.error())});
    return;
  }
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  tables.push_back(std::move(canonical));
  for (LibTableRow& row : *rows) {
    std::string item = row.name + " in " + label;
    if (row.type != "KiCad") {
      skipped.push_back(
          {std::move(item), row.type + " libraries aren't supported (KiCad's own format is)"});
      continue;
    }
    auto expanded = expand_library_uri(row.uri, folder, LIBRARY_SUFFIXES);
    if (!expanded) {
      skipped.push_back({std::move(item), std::move(expanded.error())});
      continue;
    }
    if (std::holds_alternative<KicadOwn>(*expanded)) {
      skipped.push_back(
          {std::move(item), "it is one of KiCad's own libraries, which Korvane already has"});
      continue;
    }
    const fs::path& target = std::get<fs::path>(*expanded);
    std::error_code status_ec;
    const fs::file_status status = fs::status(target, status_ec);
    if (status_ec || !fs::exists(status)) {
      skipped.push_back({std::move(item), target.string() + " doesn't exist"});
      continue;
    }
    this->path(target, GivenLibrary{std::move(row.name), folder}, false);
  }
  tables.pop_back();
}

void Walk::path(const fs::path& path, const std::optional<GivenLibrary>& given, bool top_level) {
  const std::string label = file_label(path);
  const std::string extension = extension_text(path);
  std::error_code ec;
  const bool is_folder = fs::is_directory(path, ec);

  std::string name;
  fs::path base;
  if (given) {
    name = given->name;
    base = given->folder;
  } else {
    name = stem_text(path);
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    base = parent;
    std::error_code file_ec;
    if (fs::is_regular_file(path, file_ec) && extension_text(parent) == "pretty") {
      const fs::path above = parent.parent_path();
      base = above.empty() ? parent : above;
    }
  }

  if (is_folder) {
    if (extension == "pretty") {
      sources.push_back(FootprintLibrary{std::move(name), list_library_files(path, "kicad_mod"),
                                         std::move(base)});
    } else if (extension == "kicad_symdir") {
      sources.push_back(SymbolLibrary{std::move(name), list_library_files(path, "kicad_sym")});
    } else if (top_level) {
      const std::size_t before = sources.size();
      for (const fs::path& entry : folder_entries(path)) {
        const std::string entry_name = file_label(entry);
        const std::string entry_ext = extension_text(entry);
        if (entry_name == "fp-lib-table" || entry_name == "sym-lib-table" ||
            entry_ext == "pretty" || entry_ext == "kicad_symdir" || entry_ext == "kicad_sym") {
          this->path(entry, std::nullopt, false);
        }
      }
      if (sources.size() == before) {
        skipped.push_back({label, "the folder holds no KiCad symbol or footprint libraries"});
      }
    } else {
      skipped.push_back({label, "isn't a KiCad library folder (.kicad_symdir or .pretty)"});
    }
    return;
  }

  if (label == "fp-lib-table" || label == "sym-lib-table") {
    table(path, label);
  } else if (extension == "lib" || extension == "dcm" || extension == "mod") {
    skipped.push_back(
        {label, "KiCad 5 libraries aren't supported; open them in KiCad 6 or newer and save them "
                "first"});
  } else if (extension == "kicad_sym") {
    sources.push_back(SymbolLibrary{std::move(name), {path}});
  } else if (extension == "kicad_mod") {
    std::string library = given ? given->name : loose_footprints_library_name(path);
    sources.push_back(FootprintLibrary{std::move(library), {path}, std::move(base)});
  } else {
    skipped.push_back({label,
                       "isn't a KiCad library (.kicad_sym, .kicad_mod, .pretty, .kicad_symdir or "
                       "a library table)"});
  }
}

}  // namespace

std::size_t source_file_count(const LibrarySource& source) {
  return std::visit([](const auto& library) { return library.files.size(); }, source);
}

std::optional<LibTableRow> read_lib_table_row(const Sexpr& row) {
  if (!row.is_list() || row.args().empty()) return std::nullopt;
  // The value of a (key value) child: its second item when that is an atom.
  const auto value_of = [&](std::string_view key) -> const Sexpr* {
    const Sexpr* child = row.child(key);
    if (child == nullptr || child->items.size() < 2 || child->items[1].is_list()) return nullptr;
    return &child->items[1];
  };
  const Sexpr* name = value_of("name");
  const Sexpr* uri = value_of("uri");
  if (name == nullptr || uri == nullptr) return std::nullopt;
  const Sexpr* type = value_of("type");
  return LibTableRow{name->text, type ? type->text : std::string("KiCad"), uri->text};
}

std::expected<std::vector<LibTableRow>, std::string> read_library_table(const fs::path& path,
                                                                        std::uint64_t& budget) {
  auto text = read_capped_file(budget, path, LIBRARY_TABLE_MAX_BYTES);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string label = file_label(path);
  const auto root = parse_sexpr(*text, SexprLimits{});
  if (!root) return std::unexpected(label + ": " + root.error().to_text());
  const std::string_view head = root->head();
  if (head != "sym_lib_table" && head != "fp_lib_table") {
    return std::unexpected(label + " isn't a KiCad library table");
  }
  std::vector<LibTableRow> rows;
  for (const Sexpr& child : root->args()) {
    if (child.head() != "lib") continue;
    if (auto row = read_lib_table_row(child)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::expected<ExpandedUri, std::string> expand_library_uri(
    std::string_view uri, const fs::path& folder, std::span<const std::string_view> suffixes) {
  std::string out;
  std::size_t i = 0;
  while (i < uri.size()) {
    const std::size_t dollar = uri.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(uri.substr(i));
      break;
    }
    out.append(uri.substr(i, dollar - i));
    const char open = dollar + 1 < uri.size() ? uri[dollar + 1] : '\0';
    if (open != '{' && open != '(') {
      out += '$';
      i = dollar + 1;
      continue;
    }
    const char close = open == '{' ? '}' : ')';
    const std::size_t end = uri.find(close, dollar + 2);
    if (end == std::string_view::npos) {
      return std::unexpected("`" + std::string(uri) + "` has an unclosed `$" + open + "`");
    }
    const std::string_view name = uri.substr(dollar + 2, end - dollar - 2);
    if (name == "KIPRJMOD") {
      out += folder.string();
    } else {
      for (const std::string_view suffix : suffixes) {
        if (is_own_library_variable(name, suffix)) return KicadOwn{};
      }
      const char* value = std::getenv(std::string(name).c_str());
      if (value == nullptr || !kv_json::is_utf8(value)) {
        return std::unexpected("it uses ${" + std::string(name) + "}, which isn't set");
      }
      out += value;
    }
    i = end + 1;
  }
  fs::path path(out);
  if (path.is_absolute()) return path;
  return folder / path;
}

std::vector<fs::path> list_library_files(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (extension_text(it->path()) == extension) out.push_back(it->path());
  }
  sort_by_path_bytes(out);
  return out;
}

std::string loose_footprints_library_name(const fs::path& file) {
  std::string name = stem_text(file.parent_path());
  return name.empty() ? std::string("footprints") : name;
}

void collect_library_sources(const fs::path& path, const std::optional<GivenLibrary>& given,
                             bool top_level, std::uint64_t& budget,
                             std::vector<LibrarySource>& sources,
                             std::vector<SkippedItem>& skipped) {
  Walk walk{budget, sources, skipped, {}};
  walk.path(path, given, top_level);
}

std::expected<ChosenLibraries, std::string> collect_chosen_libraries(
    std::span<const fs::path> paths) {
  ChosenLibraries out;
  for (const fs::path& path : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      out.skipped.push_back({file_label(path), "doesn't exist"});
      continue;
    }
    collect_library_sources(path, std::nullopt, true, out.budget, out.sources, out.skipped);
  }
  std::size_t files = 0;
  for (const LibrarySource& source : out.sources) files += source_file_count(source);
  if (files > IMPORT_MAX_FILES) {
    return std::unexpected("the libraries have " + std::to_string(files) + " files; at most " +
                           std::to_string(IMPORT_MAX_FILES) + " are imported at once");
  }
  return out;
}

std::string make_part_id(std::string_view library, std::string_view name,
                         std::unordered_set<std::string>& taken) {
  std::string id = id_piece(library, 24) + "." + id_piece(name, 39);
  if (taken.insert(id).second) return id;
  const std::string head = id.substr(0, std::min<std::size_t>(id.size(), 56));
  const std::string key = std::string(library) + ":" + std::string(name);
  // The low 24 bits of the 64-bit FNV-1a hash: the last six of its eight
  // low hex digits.
  const auto suffix = [](std::string_view text) { return name_hash(text).substr(2); };
  constexpr unsigned HASH_DRAWS = 16;
  for (unsigned draw = 0; draw < HASH_DRAWS; ++draw) {
    std::string candidate =
        head + "-" + suffix(draw == 0 ? key : key + "#" + std::to_string(draw));
    if (taken.insert(candidate).second) return candidate;
  }
  // Distinct for every count, so this ends.
  const std::string base = head + "-" + suffix(key);
  for (std::uint64_t count = 2;; ++count) {
    std::string candidate = base + "-" + std::to_string(count);
    if (taken.insert(candidate).second) return candidate;
  }
}

}  // namespace kv_kicad
