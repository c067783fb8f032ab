// The part choice of a KiCad project import: five ways tried in order, the
// first that gives a part wins.
#include <algorithm>
#include <cctype>
#include <string>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/import/parts.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/values.hpp"

namespace kv_kicad {

namespace {

constexpr std::size_t VALUE_MAX_CHARS = 60;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view after_last_colon(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct Kind {
  kv_model::ValueKind kind;
  std::string_view id;  // the generic part's id
};

std::optional<Kind> passive_kind(const PartSource& source) {
  using V = kv_model::ValueKind;
  if (source.lib_id) {
    const std::string name = lower(after_last_colon(*source.lib_id));
    const auto in = [&](std::initializer_list<std::string_view> names) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (in({"r", "r_us", "r_small", "r_small_us"})) return Kind{V::Resistor, "resistor"};
    if (in({"c", "cp", "c_small", "cp_small", "c_polarized", "c_polarized_small"})) {
      return Kind{V::Capacitor, "capacitor"};
    }
    if (in({"l", "l_small"})) return Kind{V::Inductor, "inductor"};
    if (in({"ferritebead", "ferritebead_small"})) return Kind{V::Ferrite, "ferrite"};
    if (in({"crystal", "crystal_small", "crystal_gnd24", "crystal_gnd24_small"})) {
      return Kind{V::Crystal, "crystal"};
    }
    if (in({"fuse", "polyfuse", "fuse_small", "polyfuse_small"})) return Kind{V::Fuse, "fuse"};
    if (in({"led", "led_small", "led_filled", "led_small_filled"})) return Kind{V::Led, "led"};
    return std::nullopt;
  }
  const std::size_t colon = source.footprint_id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view library = source.footprint_id.substr(0, colon);
  if (library == "Resistor_SMD") return Kind{V::Resistor, "resistor"};
  if (library == "Capacitor_SMD") return Kind{V::Capacitor, "capacitor"};
  if (library == "Inductor_SMD") return Kind{V::Inductor, "inductor"};
  if (library == "Crystal") return Kind{V::Crystal, "crystal"};
  if (library == "Fuse") return Kind{V::Fuse, "fuse"};
  if (library == "LED_SMD") return Kind{V::Led, "led"};
  return std::nullopt;
}

std::optional<std::string> passive_value(const Kind& kind, const PartSource& source) {
  if (!source.value) return std::nullopt;
  const std::string_view text = trim(*source.value);
  if (kind.kind == kv_model::ValueKind::Led) {
    const auto colour = led_colour(text);
    if (!colour) return std::nullopt;
    return std::string(*colour);
  }
  if (!kv_model::check_value_for_kind(kind.kind, text)) return std::nullopt;
  return std::string(text);
}

bool four_digits(std::string_view s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0603" of R_0603_1608Metric.
std::optional<std::string> size_code(std::string_view name) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_') {
      segments.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::string_view next = segments[i + 1];
    if (four_digits(segments[i]) && next.size() == 10 && four_digits(next.substr(0, 4)) &&
        next.substr(4) == "Metric") {
      return std::string(segments[i]);
    }
  }
  return std::nullopt;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

void add_sourcing(PartChoice& choice, const PartSource& source) {
  FieldSourcing sourcing = symbol_sourcing(source.fields);
  choice.lcsc = std::move(sourcing.lcsc);
  choice.mpn = std::move(sourcing.mpn);
  choice.manufacturer = std::move(sourcing.manufacturer);
}

// The value of a made part: none when it repeats the name it is compared with.
std::optional<std::string> made_value(const PartSource& source, std::string_view name,
                                      bool compare_whole) {
  if (!source.value) return std::nullopt;
  const std::string cut = take_chars_kicad(*source.value, VALUE_MAX_CHARS);
  if ((compare_whole ? std::string(*source.value) : cut) == name) return std::nullopt;
  return cut;
}

// The designator's prefix when it differs from the symbol's reference.
std::optional<std::string_view> reference_override(const PartSource& source,
                                                   std::string_view symbol_reference) {
  const auto parts = kv_model::split_designator(source.reference);
  if (parts && parts->prefix != symbol_reference) return parts->prefix;
  return std::nullopt;
}

bool courtyards_equal(const kv_library::Footprint& a, const kv_library::Footprint& b) {
  return a.courtyard.size() == b.courtyard.size() &&
         std::equal(a.courtyard.begin(), a.courtyard.end(), b.courtyard.begin(),
                    [](const auto& p, const auto& q) { return p[0] == q[0] && p[1] == q[1]; });
}

std::optional<PartChoice> first_fit(const kv_library::LibraryPart& entry, const PartSource& source,
                                    const std::optional<std::string>& value) {
  for (const kv_library::Resolved& package : entry.packages) {
    if (auto choice = fit_package(entry.part, package, source, value)) return choice;
  }
  return std::nullopt;
}

std::expected<PartChoice, std::string> store(PartImportContext& context, std::string id,
                                             std::string source_text, const kv_library::Part& part,
                                             PartOrigin origin, const PartSource& source,
                                             std::optional<std::string> value) {
  const kv_library::LibraryLookups lookup(*context.library);
  auto choice = context.add_part(std::move(id), std::move(source_text), part, origin, lookup);
  if (!choice) return choice;
  choice->value = std::move(value);
  add_sourcing(*choice, source);
  return choice;
}

}  // namespace

std::expected<PartChoice, std::string> build_kicad_part(PartImportContext& context,
                                                        const PartSource& source,
                                                        std::vector<KicadNote>& notes) {
  const kv_library::Footprint& footprint = *source.footprint;
  const std::string footprint_name(after_last_colon(source.footprint_id));
  const std::optional<Kind> kind = passive_kind(source);
  bool curated_steps = !kind.has_value();

  // 1. A generic passive with its value.
  if (kind) {
    const kv_library::LibraryPart* generic = context.library->part(kind->id);
    if (generic != nullptr) {
      if (auto value = passive_value(*kind, source)) {
        std::vector<const kv_library::Resolved*> candidates;
        const auto code = size_code(footprint_name);
        const kv_library::Resolved* sized = nullptr;
        if (code) {
          if (auto r = generic->resolved(*code)) sized = *r;
        }
        if (sized != nullptr) {
          candidates.push_back(sized);
        } else {
          for (const kv_library::Resolved& package : generic->packages) {
            const auto& aliases = package.footprint.aliases;
            if (std::any_of(aliases.begin(), aliases.end(), [&](const std::string& alias) {
                  return equal_ignoring_case(alias, footprint_name) ||
                         equal_ignoring_case(alias, source.footprint_id);
                })) {
              candidates.push_back(&package);
            }
          }
        }
        for (const kv_library::Resolved* package : candidates) {
          if (auto choice = fit_package(generic->part, *package, source, value)) return *choice;
        }
      }
    }
  }

  // 2. A curated part by the search keys of the value, the symbol name and the MPN.
  if (curated_steps) {
    std::optional<std::string> value(source.value ? std::optional<std::string>(*source.value)
                                                  : std::nullopt);
    std::optional<std::string> symbol_name;
    if (source.lib_id) symbol_name = std::string(after_last_colon(*source.lib_id));
    const auto keys = name_search_keys(value, symbol_name, symbol_sourcing(source.fields).mpn);
    const std::string value_key = value ? kv_library::search_key(*value) : std::string();
    for (const std::string& key : keys) {
      const auto listed = context.parts_by_key.find(key);
      if (listed == context.parts_by_key.end()) continue;
      for (const kv_library::LibraryPart* entry : listed->second) {
        std::optional<std::string> part_value;
        if (value) {
          bool named = kv_library::search_key(entry->part.name) == value_key;
          for (const std::string& mpn : entry->part.mpns) {
            named = named || kv_library::search_key(mpn) == value_key;
          }
          if (!named) part_value = take_chars_kicad(*value, VALUE_MAX_CHARS);
        }
        if (auto choice = first_fit(*entry, source, part_value)) return *choice;
      }
    }
  }

  // 3. A curated connector or mechanical part by its footprint name.
  if (curated_steps) {
    bool connector_library = !source.lib_id;
    if (source.lib_id) {
      const std::size_t colon = source.lib_id->find(':');
      const std::string_view library =
          colon == std::string_view::npos ? std::string_view() : source.lib_id->substr(0, colon);
      connector_library = colon != std::string_view::npos &&
                          (library == "Jumper" || library == "Connector" ||
                           library == "Mechanical" || library == "Connector_Generic");
    }
    if (connector_library) {
      if (const auto listed = context.parts_by_footprint.find(lower(footprint_name));
          listed != context.parts_by_footprint.end()) {
        for (const auto& [entry, package_name] : listed->second) {
          const auto package = entry->resolved(package_name);
          if (!package) continue;
          if (auto choice = fit_package(entry->part, **package, source, std::nullopt)) return *choice;
        }
      }
    }
  }

  // 4. KiCad's own symbol and footprint from the index.
  // Both names are looked up first: a failed lookup would search the index
  // for a suggestion that the choice never shows.
  if (source.lib_id && source.symbol != nullptr && context.index != nullptr &&
      context.index->has_symbol(*source.lib_id) && context.index->has_footprint(source.footprint_id)) {
    const std::string lib_id(*source.lib_id);
    auto own_symbol = context.index->symbol(lib_id);
    auto own_footprint = context.index->footprint(source.footprint_id);
    if (own_symbol && own_footprint) {
      auto converted = prepare_kicad_part(lib_id_library(lib_id), *source.symbol);
      const bool unchanged = converted && same_symbol_pins(*converted, *own_symbol) &&
                             same_footprint_fab(own_footprint->footprint, footprint) &&
                             courtyards_equal(own_footprint->footprint, footprint) &&
                             keepouts_equal(own_footprint->footprint.keepouts, footprint.keepouts);
      if (unchanged) {
        const auto override_prefix = reference_override(source, own_symbol->reference);
        const auto kicad_id = kicad_part_id(lib_id);
        if (!override_prefix && own_symbol->footprint == source.footprint_id && kicad_id) {
          auto part = context.index->part(lib_id);
          if (!part) return std::unexpected(kicad_error_text(part.error()));
          return store(context, *kicad_id, lib_id, part->part, PartOrigin::kicad_libraries, source,
                       made_value(source, own_symbol->name, true));
        }
        KicadPartInput input = *own_symbol;
        std::string reference = input.reference;
        std::string id = id_with_prefix(
            new_part_id(input.name, own_footprint->footprint, input.pins, input.layout), reference,
            override_prefix);
        input.reference = reference;
        const std::string symbol_name = input.name;
        const KicadLibraryFootprint candidates[] = {*own_footprint};
        auto built = build_kicad_library_part(id, std::move(input), candidates,
                                              KicadSource::libraries(context.index->info.kicad_version));
        if (!built) {
          push_warning_note(notes, std::string(source.reference) + ": KiCad's " + lib_id +
                                       " doesn't fit " + std::string(source.footprint_id) + ": " +
                                       built.error());
        } else {
          return store(context, id, lib_id, built->part, PartOrigin::kicad_libraries, source,
                       made_value(source, symbol_name, true));
        }
      }
    }
  }

  // 5. The project's own symbol and footprint, else the pads.
  kv_library::Footprint copy = footprint;
  keep_model(context.models, copy, context.folder, notes);
  if (source.lib_id && source.symbol != nullptr) {
    const std::string lib_id(*source.lib_id);
    auto converted = prepare_kicad_part(lib_id_library(lib_id), *source.symbol);
    if (!converted) {
      push_warning_note(notes, std::string(source.reference) + ": its symbol " + lib_id +
                                   " couldn't be used (" + converted.error() +
                                   "); its pins come from the footprint's pads");
    } else {
      std::string reference = converted->reference;
      std::string id = id_with_prefix(new_part_id(converted->name, copy, converted->pins,
                                                  converted->layout),
                                      reference, reference_override(source, converted->reference));
      converted->reference = reference;
      const std::string symbol_name = converted->name;
      const KicadLibraryFootprint candidates[] = {
          KicadLibraryFootprint{copy, lib_id_library(source.footprint_id), {},
                                std::vector<std::string>(source.footprint_notes.begin(),
                                                         source.footprint_notes.end())}};
      auto built = build_kicad_library_part(id, std::move(*converted), candidates,
                                            KicadSource::files(std::string(source.origin)));
      if (!built) {
        push_warning_note(notes, std::string(source.reference) + ": its symbol " + lib_id +
                                     " doesn't fit its footprint (" + built.error() +
                                     "); its pins come from the footprint's pads");
      } else {
        return store(context, id, lib_id, built->part, PartOrigin::project, source,
                     made_value(source, symbol_name, false));
      }
    }
  }
  const std::string copy_name = copy.name;
  kv_library::Part part = part_from_pads(std::move(copy), source.footprint_id, source.reference,
                                         std::nullopt, KicadSource::files(std::string(source.origin)),
                                         source.footprint_notes);
  std::string id = part.id;
  return store(context, std::move(id), std::string(source.footprint_id), part, PartOrigin::project,
               source, made_value(source, copy_name, false));
}

}  // namespace kv_kicad
