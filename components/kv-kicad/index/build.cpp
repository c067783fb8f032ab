#include "kv-kicad/index/build.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

namespace fs = std::filesystem;
namespace kl = kv_library;

namespace {
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> listing(const fs::path& dir, std::string_view ext, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ext && (folders ? e.is_directory() : e.is_regular_file()))
      out.push_back(e.path());
  }
  // In byte order of the names they give ("X" before "X-1" and "X+"), not
  // of the file names ("X-1.kicad_mod" before "X.kicad_mod").
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return std::pair(a.stem().string(), a.string()) < std::pair(b.stem().string(), b.string());
  });
  return out;
}

std::vector<std::string> split_white(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Runs `work(i)` for i in [0, n) on up to `threads` threads; each result goes
// to its own slot, so the output does not depend on the thread count.
template <class F>
void for_each_index(std::size_t n, unsigned threads, F&& work) {
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < n; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(run);
  run();
  for (auto& t : pool) t.join();
}

struct BuiltSymbol {
  std::string name;
  std::optional<std::string> parent;
  IndexSymbolEntry entry;
  std::string record;
};
struct SymbolLibrary {
  std::string name;
  std::vector<BuiltSymbol> symbols;
  std::vector<std::string> left_out;
};

// A power symbol converts as any other; only the part builder refuses it, so
// its record is the conversion's result under the name it has.
KicadSymbol as_convertible(KicadSymbol s) {
  s.power.reset();
  for (KicadProperty& p : s.properties) {
    if (p.name == "Reference" && p.value.starts_with('#')) p.value.erase(0, 1);
  }
  return s;
}

SymbolLibrary build_symbol_library(const fs::path& path) {
  SymbolLibrary lib;
  lib.name = path.stem().string();
  auto text = read_file(path);
  if (!text) {
    lib.left_out.push_back(lib.name + ": the file can't be read");
    return lib;
  }
  auto read = read_kicad_symbol_lib(*text, SexprLimits{});
  if (!read) {
    lib.left_out.push_back(lib.name + ": " + read.error().to_text());
    return lib;
  }
  KicadSymbolsByName by_name;
  for (const KicadSymbol& s : read->symbols) by_name.emplace(s.name, &s);
  for (const KicadSymbol& s : read->symbols) {
    const std::string key = lib.name + ":" + s.name;
    auto resolved = resolve_kicad_extends(s, by_name);
    if (!resolved) {
      lib.left_out.push_back(key + ": " + resolved.error().to_text());
      continue;
    }
    auto in = prepare_kicad_part(lib.name, as_convertible(std::move(*resolved)));
    if (!in) {
      lib.left_out.push_back(key + ": " + in.error());
      continue;
    }
    BuiltSymbol b;
    b.name = s.name;
    b.parent = s.extends;
    IndexSymbolEntry& e = b.entry;
    e.library = lib.name;
    e.name = s.name;
    e.description = in->description;
    e.keywords = in->keywords;
    e.reference = in->reference;
    e.datasheet = in->datasheet;
    e.footprint = in->footprint;
    e.footprint_filters = in->footprint_filters;
    e.pin_count = static_cast<std::uint32_t>(in->pins.size());
    e.unit_count = in->units;
    e.category = guess_kicad_category(lib.name, s.name);
    IndexWriter w;
    encode_index_symbol(
        w, SymbolRecord{std::move(in->pins), std::move(in->kicad_names), std::move(in->symbol),
                        std::move(in->layout), std::move(in->notes)});
    b.record = std::move(w.bytes);
    lib.symbols.push_back(std::move(b));
  }
  std::stable_sort(lib.symbols.begin(), lib.symbols.end(),
                   [](const BuiltSymbol& a, const BuiltSymbol& b) { return a.name < b.name; });
  return lib;
}

struct BuiltFootprint {
  IndexFootprintEntry entry;
  std::string record;
  std::optional<std::string> failure;
};

BuiltFootprint build_footprint(const fs::path& path, const std::string& library) {
  BuiltFootprint b;
  const std::string name = path.stem().string();
  const std::string key = library + ":" + name;
  auto text = read_file(path);
  if (!text) {
    b.failure = key + ": the file can't be read";
    return b;
  }
  auto read = read_kicad_footprint_file(*text, SexprLimits{});
  if (!read) {
    b.failure = key + ": " + read.error().to_text();
    return b;
  }
  auto converted = convert_kicad_footprint(*read, library);
  if (!converted) {
    b.failure = key + ": " + converted.error();
    return b;
  }
  const kl::Footprint& f = converted->footprint;
  IndexFootprintEntry& e = b.entry;
  e.library = library;
  e.name = name;
  e.description = read->descr.value_or("");
  if (read->tags) e.tags = split_white(*read->tags);
  std::set<std::string_view> numbers;
  for (const kl::Pad& p : f.pads) {
    if (!p.number.empty()) numbers.insert(p.number);
  }
  e.pin_count = static_cast<std::uint32_t>(numbers.size());
  e.mount = f.attributes.mount;
  e.category = guess_kicad_category(library, name);
  IndexWriter w;
  encode_index_footprint(w, f);
  w.put_texts(converted->notes);
  b.record = std::move(w.bytes);
  return b;
}
}  // namespace

std::string licence_exception_from_copyright(std::string_view text) {
  const auto open = text.find('"');
  if (open == std::string_view::npos) return {};
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  std::string out;
  bool blank = false;
  for (char c : text.substr(open + 1, close - open - 1)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

KicadResult<KicadIndexBuild> build_kicad_index(const KicadIndexSources& src) {
  const auto sym_files = listing(src.symbols, ".kicad_sym", false);
  const auto fp_dirs = listing(src.footprints, ".pretty", true);
  if (sym_files.empty() && fp_dirs.empty())
    return std::unexpected(KicadError{
        "no KiCad libraries under " + src.symbols.string() + " and " + src.footprints.string(),
        std::nullopt});

  std::vector<SymbolLibrary> sym_libs(sym_files.size());
  for_each_index(sym_files.size(), src.threads,
                 [&](std::size_t i) { sym_libs[i] = build_symbol_library(sym_files[i]); });

  struct FootprintLibrary {
    std::string name;
    std::vector<fs::path> files;
    std::vector<BuiltFootprint> built;
  };
  std::vector<FootprintLibrary> fp_libs;
  std::vector<std::pair<std::size_t, std::size_t>> jobs;
  for (const fs::path& d : fp_dirs) {
    FootprintLibrary lib{d.stem().string(), listing(d, ".kicad_mod", false), {}};
    lib.built.resize(lib.files.size());
    for (std::size_t k = 0; k < lib.files.size(); ++k) jobs.emplace_back(fp_libs.size(), k);
    fp_libs.push_back(std::move(lib));
  }
  for_each_index(jobs.size(), src.threads, [&](std::size_t i) {
    auto [l, k] = jobs[i];
    fp_libs[l].built[k] = build_footprint(fp_libs[l].files[k], fp_libs[l].name);
  });

  // Library names: every library that gives an entry, in byte order.
  std::map<std::string, std::uint64_t> numbers;
  for (const auto& l : sym_libs) {
    if (!l.symbols.empty()) numbers.emplace(l.name, 0);
  }
  for (const auto& l : fp_libs) {
    if (std::any_of(l.built.begin(), l.built.end(), [](const auto& b) { return !b.failure; }))
      numbers.emplace(l.name, 0);
  }
  IndexContent content;
  for (auto& [name, n] : numbers) {
    n = content.library_names.size();
    content.library_names.push_back(name);
  }

  KicadIndexBuild out;
  auto place = [&](auto& entry, std::string record, const std::string& library,
                   const std::string*& open_library, bool& open_kind_symbols, bool symbols) {
    if (content.chunks.empty() || open_library == nullptr || *open_library != library ||
        open_kind_symbols != symbols || content.chunks.back().size() >= KICAD_INDEX_CHUNK_RECORDS) {
      content.chunks.emplace_back();
    }
    open_library = &library;
    open_kind_symbols = symbols;
    entry.chunk = static_cast<std::uint32_t>(content.chunks.size() - 1);
    entry.record = static_cast<std::uint32_t>(content.chunks.back().size());
    content.chunks.back().push_back(std::move(record));
  };
  const std::string* open_library = nullptr;
  bool open_symbols = true;

  for (auto& lib : sym_libs) {
    for (std::string& l : lib.left_out) out.left_out.push_back(std::move(l));
    std::map<std::string, std::size_t, std::less<>> positions;
    const std::size_t first = content.symbols.size();
    for (std::size_t i = 0; i < lib.symbols.size(); ++i)
      positions.emplace(lib.symbols[i].name, first + i);
    for (BuiltSymbol& b : lib.symbols) {
      IndexContent::Symbol s{std::move(b.entry), numbers.at(lib.name), std::nullopt};
      if (b.parent) {
        if (auto it = positions.find(*b.parent); it != positions.end()) s.parent = it->second;
      }
      place(s.entry, std::move(b.record), lib.name, open_library, open_symbols, true);
      content.symbols.push_back(std::move(s));
    }
  }
  for (auto& lib : fp_libs) {
    for (BuiltFootprint& b : lib.built) {
      if (b.failure) {
        out.left_out.push_back(std::move(*b.failure));
        continue;
      }
      IndexContent::Footprint f{std::move(b.entry), numbers.at(lib.name)};
      place(f.entry, std::move(b.record), lib.name, open_library, open_symbols, false);
      content.footprints.push_back(std::move(f));
    }
  }

  IndexInfo& info = content.info;
  info.format = KICAD_INDEX_FORMAT;
  info.kicad_version = src.kicad_version;
  info.sources = src.sources;
  info.license = "CC-BY-SA-4.0";
  info.license_exception = licence_exception_from_copyright(src.license_text);
  info.license_text = src.license_text;
  info.attribution =
      "KiCad's symbol and footprint libraries, by the KiCad Library Team and contributors";
  info.changes =
      "Symbols and footprints converted to Korvane's parts, symbols and footprints; entries that "
      "don't convert are left out.";
  info.symbols = content.symbols.size();
  info.footprints = content.footprints.size();
  info.converter = "kv-kicad-index";

  out.symbols = content.symbols.size();
  out.footprints = content.footprints.size();
  out.chunks = content.chunks.size();
  out.bytes = encode_kicad_index(content);
  return out;
}

}  // namespace kv_kicad
