#include "kv-circuit/sourcing.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kv-circuit/flatten.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

using kv_library::JlcClass;
using kv_library::Lcsc;
using kv_model::Quantity;

bool design_sourcing_empty(const ExpandedPart& part) {
  return !part.lcsc && !part.mpn && !part.manufacturer;
}

const kv_library::Part* library_part(const ExpandedPart& part) {
  return part.library_part != nullptr ? &part.library_part->part : nullptr;
}

std::optional<std::string> first_mpn(const kv_library::Part& part) {
  if (part.mpns.empty()) return std::nullopt;
  return part.mpns.front();
}

// A stronger dielectric may stand in for a weaker one, never the reverse.
int dielectric_rank(kv_model::Dielectric d) {
  using D = kv_model::Dielectric;
  switch (d.value()) {
    case D::C0G:
      return 9;
    case D::U2J:
      return 8;
    case D::X8R:
      return 7;
    case D::X7R:
      return 6;
    case D::X7S:
      return 5;
    case D::X7T:
      return 4;
    case D::X6S:
      return 3;
    case D::X5R:
      return 2;
    case D::Y5V:
    case D::Z5U:
      return 1;
  }
  return 0;
}

std::optional<double> rating_of(const kv_model::ParsedValue& value, Quantity quantity) {
  for (const kv_model::Rating& r : value.ratings) {
    if (r.quantity == quantity) return r.value;
  }
  return std::nullopt;
}

bool rating_fits(Quantity quantity, double wanted, std::optional<double> offered) {
  switch (quantity) {
    case Quantity::Resistance:
      return offered && *offered <= wanted * 1.000000001;
    case Quantity::Capacitance:
      return offered && std::abs(*offered - wanted) <= 0.02 * std::abs(wanted);
    case Quantity::Inductance:
    case Quantity::Frequency:
      return !offered || std::abs(*offered - wanted) <= 0.02 * std::abs(wanted);
    case Quantity::Voltage:
    case Quantity::Current:
    case Quantity::Power:
      return offered && *offered >= wanted * 0.999999999;
  }
  return false;
}

bool cheaper_class(const Lcsc& entry) {
  return entry.jlc && (*entry.jlc == JlcClass::basic || *entry.jlc == JlcClass::preferred);
}

// Case A: the design names the number; a part bought by value lends nothing.
ComponentSourcing from_design(const ExpandedPart& part) {
  const kv_library::Part* lib = library_part(part);
  const kv_library::Part* fallback = lib != nullptr && !lib->value ? lib : nullptr;
  ComponentSourcing s;
  s.lcsc = part.lcsc;
  s.mpn = part.mpn;
  if (!s.mpn && fallback != nullptr) s.mpn = first_mpn(*fallback);
  s.manufacturer = part.manufacturer;
  if (!s.manufacturer && fallback != nullptr) s.manufacturer = fallback->manufacturer;
  s.chosen = "design";
  return s;
}

// Case C: a part bought by its number, the entry of its package.
ComponentSourcing by_number(const kv_library::Library& library, const ExpandedPart& part,
                            const kv_library::Part& lib) {
  const Lcsc* entry = nullptr;
  if (part.package != nullptr) {
    for (const Lcsc& e : lib.sourcing.lcsc) {
      if (e.package && *e.package == part.package->name) {
        entry = &e;
        break;
      }
    }
  }
  if (entry == nullptr) {
    for (const Lcsc& e : lib.sourcing.lcsc) {
      if (!e.package) {
        entry = &e;
        break;
      }
    }
  }
  ComponentSourcing s;
  if (entry == nullptr) {
    s.mpn = first_mpn(lib);
    s.manufacturer = lib.manufacturer;
    return s;
  }
  s.lcsc = entry->number;
  s.mpn = entry->mpn ? entry->mpn : first_mpn(lib);
  s.manufacturer = entry->manufacturer ? entry->manufacturer : lib.manufacturer;
  s.jlc = entry->jlc;
  s.chosen = "library";
  if (s.jlc == JlcClass::extended) {
    for (const kv_library::ListedAlternative& alt : library.listed_alternatives(lib.id)) {
      if (alt.lcsc == nullptr || !alt.lcsc->jlc) continue;
      s.cheaper.push_back(Cheaper{alt.part->part.id, alt.lcsc->package, alt.lcsc->number,
                                  *alt.lcsc->jlc, alt.alternate});
    }
  }
  return s;
}

const Lcsc* first_fitting(const ExpandedPart& part, const std::vector<const Lcsc*>& candidates,
                          bool cheaper_only) {
  for (const Lcsc* c : candidates) {
    if (cheaper_only && !cheaper_class(*c)) continue;
    if (entry_fits_value(part, *c)) return c;
  }
  return nullptr;
}

// Case D: a generic part bought by its value.
ComponentSourcing by_value(const ExpandedPart& part, const kv_library::Part& lib) {
  if (!part.value) return {};
  std::optional<std::string_view> package;
  if (part.package != nullptr) package = part.package->name;
  const Lcsc* entry = first_fitting(part, lib.lcsc_offers(*part.value, package), false);
  if (entry == nullptr) return {};
  ComponentSourcing s;
  s.lcsc = entry->number;
  s.mpn = entry->mpn;
  s.manufacturer = entry->manufacturer;
  s.jlc = entry->jlc;
  s.chosen = "library";
  if (entry->value) {
    std::optional<kv_model::ParsedValue> read;
    if (part.parsed) {
      if (auto v = kv_model::parse_value(*entry->value, part.parsed->quantity)) read = *v;
    }
    s.rated = read ? read->fmt() : *entry->value;
  }
  if (s.jlc == JlcClass::extended) {
    for (const kv_library::Package& p : lib.packages) {
      const Lcsc* c = first_fitting(part, lib.lcsc_offers(*part.value, p.name), true);
      if (c == nullptr) continue;
      s.cheaper.push_back(Cheaper{lib.id, p.name, c->number, *c->jlc, false});
    }
  }
  return s;
}

}  // namespace

bool entry_fits_value(const ExpandedPart& part, const Lcsc& entry) {
  if (!part.parsed) return true;
  if (!entry.value) return false;
  const kv_model::ParsedValue& want = *part.parsed;
  auto read = kv_model::parse_value(*entry.value, want.quantity);
  if (!read) return false;
  // Every parsed value carries its main measure; an offer larger than asked
  // is no substitute (a bigger resistor, a bigger capacitor).
  if (read->value > want.value + 1e-9) return false;
  if (want.dielectric) {
    if (!read->dielectric) return false;
    if (dielectric_rank(*read->dielectric) < dielectric_rank(*want.dielectric)) return false;
  }
  for (const kv_model::Rating& r : want.ratings) {
    if (!rating_fits(r.quantity, r.value, rating_of(*read, r.quantity))) return false;
  }
  return true;
}

ComponentSourcing choose_sourcing(const kv_library::Library& library, const ExpandedPart& part) {
  if (!design_sourcing_empty(part)) return from_design(part);
  const kv_library::Part* lib = library_part(part);
  if (lib == nullptr) return {};
  if (!lib->value) return by_number(library, part, *lib);
  return by_value(part, *lib);
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::vector<ComponentSourcing> choose_all_sourcing(const Expansion& expansion) {
  std::vector<ComponentSourcing> out;
  out.reserve(expansion.components.size());
  // Identical passives are common; each distinct one searches the offers once.
  // A part bought by value is decided by its library entry, its value text
  // and its package's name alone (one entry is always one part id), so
  // these are the key; its texts are the parts' and the library's own,
  // which outlive it. The cache only spares searches and its order is never
  // read, so it is a hash table. Its hash reads the library entry, the
  // package name's length and the whole value: a design may hold thousands
  // of values of one shape, which a hash of a few of their bytes would heap
  // into one bucket. The texts decide equality, a package's by its storage
  // first: parts on one package share its name's. A value the expansion
  // read is known by its canonical text's record instead, made once per
  // quantity and value text: one library entry reads every value as one
  // quantity, so for an entry the record stands for the text, and neither
  // hash nor comparison reads a byte of it.
  struct Key {
    const kv_library::LibraryPart* entry;
    const std::string* read;  // the value's canonical text as the expansion read it, if it did
    std::string_view value;
    std::string_view package;
    bool operator==(const Key& o) const noexcept {
      return entry == o.entry && read == o.read && (read || TextWords::equal(value, o.value)) &&
             ((package.data() == o.package.data() && package.size() == o.package.size()) ||
              package == o.package);
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.entry);
      h = (h ^ (k.package.size() << 32)) * 0x9E3779B97F4A7C15ull;
      h = (h ^ (k.read ? reinterpret_cast<std::uintptr_t>(k.read) : TextWords::hash(k.value))) *
          0x9E3779B97F4A7C15ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  std::unordered_map<Key, ComponentSourcing, KeyHash> cache;
  // Room for the few distinct ones a design holds, so that the table is not
  // grown (and every key hashed again) while it fills.
  cache.reserve(64);
  for (const ExpandedPart& part : expansion.components) {
    const kv_library::Part* lib = library_part(part);
    if (design_sourcing_empty(part) && lib != nullptr && lib->value && part.value) {
      const Key key{
          part.library_part, part.parsed ? part.parsed_text.get() : nullptr, *part.value,
          part.package != nullptr ? std::string_view(part.package->name) : std::string_view()};
      auto it = cache.find(key);
      if (it == cache.end()) {
        it = cache.emplace(key, choose_sourcing(*expansion.library, part)).first;
      }
      out.push_back(it->second);
    } else {
      out.push_back(choose_sourcing(*expansion.library, part));
    }
    ComponentSourcing& s = out.back();
    if (s.chosen == "library" && s.jlc == JlcClass::extended) {
      if (part.extended) {
        s.extended = part.extended;
      } else if (lib != nullptr && lib->sourcing.extended) {
        s.extended = lib->sourcing.extended;
      } else {
        s.extended.reset();
      }
    }
  }
  return out;
}

}  // namespace kv_circuit
