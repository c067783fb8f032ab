#include "kv-kicad/import/library_import.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/parts.hpp"
#include "kv-kicad/index/library.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/order.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INDEX_ORIGIN = "KiCad's footprint libraries";

// A footprint read from the imported libraries (or, without origin and
// base, one of KiCad's own from the index).
struct ImportedFootprint {
  KicadLibraryFootprint record;
  std::string origin;
  std::optional<fs::path> base;  // none: brings no model files
  std::set<std::string, std::less<>> pads;  // the pad numbers, kept for the filter search
  std::u32string match_name;  // the name and key lowered once for the filter search
  std::u32string match_key;
};

// A part made by the import, kept whole until the end: writing its JSON and
// checking a footprint part are independent of every other part, so they run
// side by side once every part exists.
struct PendingPart {
  ImportedPart made;  // without its JSON until the end
  kv_library::Part part;
};

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "{library}:{name}" split at its first colon.
std::pair<std::string_view, std::string_view> split_key(std::string_view key) {
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return {key, {}};
  return {key.substr(0, colon), key.substr(colon + 1)};
}

std::string footprint_prefix(std::string_view key) {
  const std::string lower = lower_ascii(std::string(key));
  const auto holds = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (holds("mountinghole")) return "H";
  if (holds("testpoint")) return "TP";
  if (holds("fiducial")) return "FID";
  if (holds("connector") || holds("header") || holds("socket")) return "J";
  return "U";
}

SexprLimits library_limits() { return SexprLimits{}; }

class Import {
 public:
  Import(const kv_library::InterfaceLookup& lookup, const KicadIndex* index)
      : lookup_(lookup), index_(index) {}

  void footprints(const FootprintLibrary& library);
  void symbols(const SymbolLibrary& library);
  void unused_footprints();
  LibraryImport finish();

  std::uint64_t budget = 0;
  std::vector<SkippedItem> skipped;

 private:
  std::optional<ImportedFootprint> find_footprint(const KicadPartInput& input);
  void keep_models(kv_library::Footprint& footprint, const std::optional<fs::path>& base);
  PendingPart finished(std::string id, std::string source, kv_library::Part part, bool kicad);

  const kv_library::InterfaceLookup& lookup_;
  const KicadIndex* index_;
  std::map<std::string, ImportedFootprint, std::less<>> table_;
  std::set<std::string, std::less<>> used_;
  std::unordered_set<std::string> taken_;
  std::map<std::string, PendingPart, std::less<>> parts_;
  ModelStore models_;
  std::vector<KicadNote> notes_;
  std::size_t footprint_parts_ = 0;
};

void Import::footprints(const FootprintLibrary& library) {
  for (const fs::path& file : library.files) {
    const std::string key =
        library.name + ":" + (file.stem().empty() ? std::string() : file_label(file.stem()));
    const std::string label = file_label(file);
    auto text = read_capped_file(budget, file, LIBRARY_FILE_MAX_BYTES);
    if (!text) {
      skipped.push_back({key, std::move(text.error())});
      continue;
    }
    // One file's tree at a time: parsed, converted and dropped.
    auto node = parse_sexpr(*text, library_limits());
    if (!node) {
      skipped.push_back({key, label + ": " + node.error().to_text()});
      continue;
    }
    auto read = read_kicad_footprint_node(*node);
    if (!read) {
      skipped.push_back({key, label + ": " + read.error().to_text()});
      continue;
    }
    auto converted = convert_kicad_footprint(*read, library.name);
    if (!converted) {
      skipped.push_back({key, std::move(converted.error())});
      continue;
    }
    ImportedFootprint entry;
    entry.record = KicadLibraryFootprint{std::move(converted->footprint), library.name,
                                         split_trimmed(read->tags.value_or(""), ' '),
                                         std::move(converted->notes)};
    entry.pads = entry.record.pad_numbers();
    entry.match_key = footprint_filter_subject(key);
    entry.match_name = footprint_filter_subject(split_key(key).second);
    entry.origin = library.name + ".pretty/" + label;
    entry.base = library.base;
    table_.insert_or_assign(key, std::move(entry));
  }
}

std::optional<ImportedFootprint> Import::find_footprint(const KicadPartInput& input) {
  if (input.footprint) {
    if (const auto it = table_.find(*input.footprint); it != table_.end()) return it->second;
    // Presence first: a failed lookup searches the index for a suggestion.
    if (index_ != nullptr && index_->has_footprint(*input.footprint)) {
      if (auto found = index_->footprint(*input.footprint)) {
        return ImportedFootprint{std::move(*found), std::string(INDEX_ORIGIN), std::nullopt, {}, {}, {}};
      }
    }
  }
  std::vector<FootprintFilterPattern> filters;
  filters.reserve(input.footprint_filters.size());
  for (const std::string& f : input.footprint_filters) filters.push_back(footprint_filter_pattern(f));
  for (const auto& [key, entry] : table_) {
    const bool matched = std::any_of(filters.begin(), filters.end(), [&](const auto& f) {
      return footprint_filter_matches(f, entry.match_name, entry.match_key);
    });
    if (!matched) continue;
    if (input.pins.empty()) return entry;
    const auto& pads = entry.pads;
    const bool covered = !entry.record.footprint.pads.empty() &&
                         std::all_of(input.pins.begin(), input.pins.end(), [&](const auto& pin) {
                           return pads.contains(pin.number);
                         });
    if (covered) return entry;
  }
  return std::nullopt;
}

void Import::keep_models(kv_library::Footprint& footprint, const std::optional<fs::path>& base) {
  if (!base) return;
  std::vector<KicadNote> notes;
  keep_model(models_, footprint, *base, notes);
  append_notes(notes_, std::move(notes));
}

PendingPart Import::finished(std::string id, std::string source, kv_library::Part part,
                             bool kicad) {
  if (kicad) {
    if (std::find(part.provenance.notes.begin(), part.provenance.notes.end(),
                  KICAD_LIBRARY_LICENCE_NOTE) == part.provenance.notes.end()) {
      part.provenance.notes.emplace_back(KICAD_LIBRARY_LICENCE_NOTE);
    }
    part.verification = kv_library::Verification::kicad;
  } else {
    part.verification = kv_library::Verification::user;
  }
  std::string file = part_file_name(id);
  const auto verification = part.verification;
  return PendingPart{ImportedPart{std::move(id), std::move(source), std::move(file), {}, verification},
                     std::move(part)};
}

void Import::symbols(const SymbolLibrary& library) {
  struct Kept {
    std::string label;
    KicadSymbolLib lib;
  };
  std::vector<Kept> kept;
  for (const fs::path& file : library.files) {
    const std::string label = file_label(file);
    auto text = read_capped_file(budget, file, LIBRARY_FILE_MAX_BYTES);
    if (!text) {
      skipped.push_back({label, std::move(text.error())});
      continue;
    }
    auto lib = read_kicad_symbol_lib(*text, library_limits());
    if (!lib) {
      skipped.push_back({label, label + ": " + lib.error().to_text()});
      continue;
    }
    kept.push_back({label, std::move(*lib)});
  }
  std::vector<const KicadSymbol*> all;
  for (const Kept& k : kept) {
    for (const KicadSymbol& s : k.lib.symbols) all.push_back(&s);
  }
  const KicadSymbolsByName parents = kicad_symbols_by_name(all);

  // Turning each symbol into a part's pins and drawing depends on no other
  // part, so it runs side by side; what follows takes ids, footprints and
  // model files in the libraries' order.
  struct Prepared {
    const Kept* kept = nullptr;
    const KicadSymbol* symbol = nullptr;
    std::expected<KicadPartInput, std::string> input = std::unexpected(std::string());
  };
  std::vector<Prepared> prepared;
  for (const Kept& k : kept) {
    for (const KicadSymbol& symbol : k.lib.symbols) prepared.push_back({&k, &symbol});
  }
  tbb::parallel_for(std::size_t{0}, prepared.size(), [&](std::size_t i) {
    Prepared& p = prepared[i];
    auto resolved = resolve_kicad_extends(*p.symbol, parents);
    if (!resolved) {
      p.input = std::unexpected(resolved.error().to_text());
      return;
    }
    p.input = prepare_kicad_part(library.name, *resolved);
  });

  for (Prepared& p : prepared) {
    const Kept& k = *p.kept;
    const KicadSymbol& symbol = *p.symbol;
    const std::string key = library.name + ":" + symbol.name;
    auto& input = p.input;
    if (!input) {
      skipped.push_back({key, std::move(input.error())});
      continue;
    }
    auto footprint = find_footprint(*input);
    if (!footprint) {
      skipped.push_back(
          {key, input->footprint
                    ? "its footprint " + *input->footprint +
                          " isn't among the imported libraries or KiCad's"
                    : std::string("it names no footprint and its filters match none of the "
                                  "imported ones")});
      continue;
    }
    const std::string footprint_key =
        footprint->record.library + ":" + footprint->record.footprint.name;
    used_.insert(footprint_key);

    bool kicad = false;
    if (index_ != nullptr && index_->has_symbol(key) && index_->has_footprint(footprint_key)) {
      const auto own_symbol = index_->symbol(key);
      const auto own_footprint = index_->footprint(footprint_key);
      kicad = own_symbol && same_symbol_pins(*own_symbol, *input) && own_footprint &&
              same_footprint_fab(own_footprint->footprint, footprint->record.footprint);
    }
    keep_models(footprint->record.footprint, footprint->base);
    std::string id = make_part_id(library.name, symbol.name, taken_);
    const KicadLibraryFootprint candidates[] = {std::move(footprint->record)};
    auto built = build_kicad_library_part(id, std::move(*input), candidates,
                                          KicadSource::files(k.label + " and " + footprint->origin));
    if (!built) {
      skipped.push_back({key, std::move(built.error())});
      continue;
    }
    parts_.insert_or_assign(id, finished(id, key, std::move(built->part), kicad));
  }
}

void Import::unused_footprints() {
  // Ids and model files are taken in key order, as before; only the checks run
  // side by side, and their verdicts are applied in that same order.
  std::vector<std::pair<const std::string*, PendingPart>> made;
  for (auto& [key, entry] : table_) {
    if (used_.contains(key)) continue;
    const auto [library, name] = split_key(key);
    std::string id = make_part_id(library, name, taken_);
    const std::string prefix = footprint_prefix(key);
    bool kicad = false;
    if (index_ != nullptr && index_->has_footprint(key)) {
      const auto own = index_->footprint(key);
      kicad = own && same_footprint_fab(own->footprint, entry.record.footprint);
    }
    // Nothing reads the table after this: its footprint moves into the part.
    kv_library::Footprint footprint = std::move(entry.record.footprint);
    keep_models(footprint, entry.base);
    kv_library::Part part = build_footprint_part(std::move(footprint), key, prefix, id,
                                                 entry.origin, entry.record.notes);
    made.emplace_back(&key, finished(id, key, std::move(part), kicad));
  }
  std::vector<std::optional<std::string>> refused(made.size());
  tbb::parallel_for(std::size_t{0}, made.size(), [&](std::size_t i) {
    if (auto checked = kv_library::check_part(made[i].second.part, lookup_); !checked)
      refused[i] = std::move(checked.error());
  });
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (refused[i]) {
      skipped.push_back({*made[i].first, std::move(*refused[i])});
      continue;
    }
    ++footprint_parts_;
    std::string id = made[i].second.made.id;
    parts_.insert_or_assign(std::move(id), std::move(made[i].second));
  }
}

LibraryImport Import::finish() {
  LibraryImport out;
  const std::size_t total = parts_.size();
  push_warning_note(notes_, std::to_string(total) + " parts: " +
                                std::to_string(total - footprint_parts_) + " from symbols, " +
                                std::to_string(footprint_parts_) +
                                " from footprints no symbol uses; " +
                                std::to_string(skipped.size()) + " skipped");
  std::vector<PendingPart*> pending;
  pending.reserve(total);
  for (auto& [id, part] : parts_) pending.push_back(&part);
  tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t i) {
    pending[i]->made.json = write_part_json(pending[i]->part);
  });
  out.parts.reserve(total);
  for (PendingPart* part : pending) out.parts.push_back(std::move(part->made));
  out.models = std::move(models_.models);
  std::stable_sort(out.models.begin(), out.models.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out.notes = std::move(notes_);
  std::stable_sort(out.notes.begin(), out.notes.end(), [](const KicadNote& a, const KicadNote& b) {
    return a.level == NOTE_INFO && b.level != NOTE_INFO;
  });
  out.skipped = std::move(skipped);
  return out;
}

}  // namespace

std::expected<LibraryImport, std::string> import_kicad_libraries(
    std::span<const fs::path> paths, const kv_library::InterfaceLookup& lookup,
    const KicadIndex* index) {
  auto chosen = collect_chosen_libraries(paths);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  Import run(lookup, index);
  run.budget = chosen->budget;
  run.skipped = std::move(chosen->skipped);
  for (const LibrarySource& source : chosen->sources) {
    if (const auto* footprints = std::get_if<FootprintLibrary>(&source)) run.footprints(*footprints);
  }
  for (const LibrarySource& source : chosen->sources) {
    if (const auto* symbols = std::get_if<SymbolLibrary>(&source)) run.symbols(*symbols);
  }
  run.unused_footprints();
  return run.finish();
}

}  // namespace kv_kicad
