// Expansion of a design's blocks and parts against the library: block
// instances with their ports and parameters, components with their packages,
// values, pins and terminals, and the findings of unknown blocks, stale
// overrides, unknown parts, packages, values and refused block settings.
//
//   Expansion ex(library);
//   auto params = resolve_block_params(*lib_block, block.params, block.id, findings);
//   OverrideScope scope{block.overrides, findings, {}};
//   std::size_t inst = expand_block(ex, block.id, *lib_block, std::move(params),
//                                   std::nullopt, "", block.name, scope);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-circuit/report.hpp"
#include "kv-json/value.hpp"
#include "kv-library/block.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

struct TerminalOwner {
  enum class Kind : std::uint8_t { pin, port };
  Kind kind = Kind::pin;
  std::size_t owner = 0;   // component or instance index
  std::size_t member = 0;  // pin index in the package, or port index on the instance
};

// What a design id or a block part id became.
struct Expanded {
  enum class Kind : std::uint8_t { component, instance };
  Kind kind = Kind::component;
  std::size_t index = 0;
};

// Ids and what each became, in id byte order, as a map keeps them. The
// tables are filled in id order once and then only read, so they are one
// sorted list: no node to make or free for each of the thousands of ids a
// build gives, and a walk reads them one after another.
class IdTable {
 public:
  using value_type = std::pair<std::string, Expanded>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  const_iterator find(std::string_view id) const noexcept;
  bool contains(std::string_view id) const noexcept { return find(id) != end(); }
  // Throws std::out_of_range for an id the table lacks, as a map's at does.
  const Expanded& at(std::string_view id) const;
  // The id's entry, made with nothing in it when missing.
  Expanded& operator[](std::string_view id) { return emplace(id, Expanded{}).first->second; }
  // Adds the entry unless the id has one; an id after every other goes at the end.
  std::pair<iterator, bool> emplace(std::string_view id, Expanded what);

 private:
  const_iterator lower_bound(std::string_view id) const noexcept;
  std::vector<value_type> entries_;
};

struct PartSpec {
  std::optional<std::size_t> block;
  std::string path;
  std::string part;
  std::optional<std::string> value;
  std::optional<std::string> package;
  std::optional<std::string> name;
  std::optional<std::string> lcsc;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::optional<std::string> extended;
  std::map<std::string, std::string> legend;
  bool dnp = false;
};

// Short texts (pin numbers and names, value texts) hashed and compared a
// word at a time: their first and last words, which overlap in a short
// text, and any words between. A byte at a time cost more than the rest of
// a table lookup, and a call out to compare a few bytes more than the
// comparison; a lookup that calls nothing keeps its registers.
struct TextWords {
  // Folded by a wide multiply whose halves are mixed, so that the low bits
  // a power-of-two table takes are filled too.
  static std::size_t hash(std::string_view text) noexcept {
    constexpr std::uint64_t k1 = 0xA0761D6478BD642Full;
    constexpr std::uint64_t k2 = 0xE7037ED1A0B428DBull;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
      a = word_at(p);
      for (std::size_t at = 8; at + 8 < n; at += 8) a = fold(a ^ word_at(p + at), k1);
      b = word_at(p + n - 8);
    } else if (n >= 4) {
      a = half_at(p);
      b = half_at(p + n - 4);
    } else if (n > 0) {
      a = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
          std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          static_cast<unsigned char>(p[n - 1]);
    }
    return static_cast<std::size_t>(fold(a ^ k1, b ^ k2 ^ n));
  }
  static bool equal(std::string_view x, std::string_view y) noexcept {
    const std::size_t n = x.size();
    if (n != y.size()) return false;
    const char* p = x.data();
    const char* q = y.data();
    if (n >= 8) {
      for (std::size_t at = 0; at + 8 < n; at += 8) {
        if (word_at(p + at) != word_at(q + at)) return false;
      }
      return word_at(p + n - 8) == word_at(q + n - 8);
    }
    if (n >= 4) return half_at(p) == half_at(q) && half_at(p + n - 4) == half_at(q + n - 4);
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
  }

 private:
  static std::uint64_t word_at(const char* at) noexcept {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  static std::uint32_t half_at(const char* at) noexcept {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  }
};

// Where the pin texts of one package's pin table lead, made once per package
// and build: the positions of each number, and of each name or alias (a pin
// listed once under a text it answers to), in table order; and whether a
// pin's name is no other pin's. The same answers a walk of the table gives.
class PackagePinIndex {
 public:
  explicit PackagePinIndex(std::span<const kv_library::Pin> pins);
  // Whether the index describes this very table (the same storage and size).
  bool describes(std::span<const kv_library::Pin> pins) const noexcept {
    return pins.data() == pins_.data() && pins.size() == pins_.size();
  }
  // The lookups are inline: nearly every rule and the netlist ask them of
  // every pin text they read, and a call costs as much as the lookup.
  std::span<const std::size_t> numbered(std::string_view number) const noexcept {
    return by_number_.find(number);
  }
  // "#N" by number, else by name or alias.
  std::span<const std::size_t> named(std::string_view reference) const noexcept {
    if (reference.starts_with('#')) return numbered(reference.substr(1));
    return by_name_.find(reference);
  }
  bool name_unique(std::size_t pin) const { return unique_name_[pin]; }

 private:
  // Each text's positions, a run in one flat list, found through open
  // addressing over a power-of-two table at most half full with a cheap
  // hash of the text's bytes: pin texts are short and asked for often.
  struct Table {
    struct Entry {
      std::string_view text;
      std::size_t first = 0;  // in positions
      std::size_t count = 0;
    };
    std::vector<Entry> entries;
    std::vector<std::uint32_t> slots;  // an entry's position plus one; 0: a free slot
    std::vector<std::size_t> positions;
    // Room for up to `texts` texts, then each text's entry, made on first
    // sight; then the positions laid out from (entry, position) pairs in
    // position order.
    void start(std::size_t texts);
    std::uint32_t entry_of(std::string_view text);
    void lay_out(std::span<const std::pair<std::uint32_t, std::uint32_t>> listed);
    std::span<const std::size_t> find(std::string_view text) const noexcept {
      if (slots.empty()) return {};
      const std::size_t mask = slots.size() - 1;
      for (std::size_t at = TextWords::hash(text) & mask; slots[at] != 0; at = (at + 1) & mask) {
        const Entry& e = entries[slots[at] - 1];
        if (TextWords::equal(e.text, text)) return {positions.data() + e.first, e.count};
      }
      return {};
    }
  };
  std::span<const kv_library::Pin> pins_;
  Table by_number_;
  Table by_name_;
  std::vector<bool> unique_name_;
};

struct ExpandedPart {
  // What nearly every check of a build reads of each part comes first, so
  // that a walk over the parts finds it on one or two lines of each: the
  // whole record spans several.
  const kv_library::LibraryPart* library_part = nullptr;
  const kv_library::Resolved* package = nullptr;
  std::size_t first_terminal = 0;
  bool dnp = false;
  // The package's pin index, shared by every part of the build on that
  // package; asked only while it describes the package's pins, else the
  // lookups below walk the table.
  std::shared_ptr<const PackagePinIndex> pin_index;
  std::optional<std::size_t> block;
  std::string path;
  std::string part;
  std::optional<kv_model::ParsedValue> parsed;
  // parsed's canonical text when the expansion made it; else value_text
  // formats parsed itself.
  std::shared_ptr<const std::string> parsed_text;
  std::optional<std::string> value;
  std::optional<std::string> lcsc;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::optional<std::string> name;
  std::optional<std::string> extended;
  std::string designator;
  std::map<std::string, std::string> legend;

  // The package's pins; empty without a package.
  std::span<const kv_library::Pin> pins() const noexcept {
    if (!package) return {};
    return package->pins;
  }
  // "{path}.{name}" when the name is unique on the package, else "{path}#{number}".
  std::string pin_ref(std::size_t pin) const;
  // As pin_ref, the ambiguous form followed by " ({name})".
  std::string pin_label(std::size_t pin) const;
  // "#N" by number, else by name or alias; positions in package order.
  std::vector<std::size_t> pins_named(std::string_view reference) const;
  // The first position pins_named(reference) would give, without listing them.
  std::optional<std::size_t> first_pin_named(std::string_view reference) const;
  // The index, when it describes the package's pins; asked for every pin
  // lookup, so it is inlined.
  const PackagePinIndex* index() const noexcept {
    if (!pin_index || !pin_index->describes(pins())) return nullptr;
    return pin_index.get();
  }
  // Whether pins_named(reference) holds the position, without listing them.
  bool pin_is_named(std::size_t pin, std::string_view reference) const;
  bool is_series_resistor() const;
  // Fitted: a library part, not do-not-place.
  bool fitted() const noexcept { return library_part != nullptr && !dnp; }
};

// The canonical text of the parsed value, else the value as written.
std::optional<std::string> value_text(const ExpandedPart& part);

struct InstancePort {
  const kv_library::Port* port = nullptr;
  std::optional<std::size_t> terminal;
};

struct ExpandedBlock {
  std::optional<std::size_t> parent;
  std::string path;
  std::vector<InstancePort> ports;
  std::optional<std::string> name;
  const kv_library::Block* block = nullptr;
  kv_library::Configuration parameters;
  IdTable parts;  // block part id -> what it became
};

struct Expansion {
  explicit Expansion(const kv_library::Library& lib) noexcept : library(&lib) {}
  // The kept lookups below point into this expansion's own tables, so a copy
  // would read the original's: an expansion is moved, never copied.
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;
  Expansion(Expansion&&) = default;
  Expansion& operator=(Expansion&&) = default;
  std::vector<ExpandedPart> components;
  std::vector<ExpandedBlock> instances;
  std::vector<TerminalOwner> terminals;
  const kv_library::Library* library;
  IdTable top;  // design id -> what it became
  std::set<std::string, std::less<>> unresolved;
  // The library part each part id names (null: none), looked up once per build.
  // Its texts are short ids and values: hashed and compared a word at a
  // time, inline, where the standard hash and comparison each call out.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return TextWords::hash(text); }
  };
  struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
      return TextWords::equal(a, b);
    }
  };
  std::unordered_map<std::string, const kv_library::LibraryPart*, TextHash, TextEqual>
      library_parts;
  // The package each library part resolved to, per package text asked for
  // (none: the part's default), kept only when the choice stood: parts of a
  // build ask each library part for few packages.
  struct PackageChoice {
    std::optional<std::string> requested;
    const kv_library::Resolved* chosen = nullptr;
  };
  std::unordered_map<const kv_library::LibraryPart*, std::vector<PackageChoice>> package_choices;
  // One pin index per package the build uses.
  std::unordered_map<const kv_library::Resolved*, std::shared_ptr<const PackagePinIndex>>
      pin_indexes;
  // Each value text read once per quantity: parts of a build share few values.
  // A table per quantity, by the quantity's place in its order, keyed by the
  // text alone, so a lookup reads the part's own text where one key made of
  // the quantity and the text was written anew for every part; beside the
  // reading, its canonical text, made once for every part that shares it.
  struct ReadValue {
    std::expected<kv_model::ParsedValue, std::string> parsed;
    std::shared_ptr<const std::string> text;
  };
  static constexpr std::size_t quantities = static_cast<std::size_t>(kv_model::Quantity::Power) + 1;
  std::array<std::unordered_map<std::string, ReadValue, TextHash, TextEqual>, quantities> values;
  // What a part of a library block last found, kept for the block's next
  // instances: the library part its own part id names, the package choice
  // that stood for a requested text, the pin index of a package, and the
  // reading of a value text. Each answer is the table entry the lookup it
  // saves would find, asked only while its question is the same.
  struct PartLookup {
    bool looked_up = false;
    const kv_library::LibraryPart* part = nullptr;
    const kv_library::Resolved* package = nullptr;  // null: no choice kept
    std::optional<std::string> requested;
    const kv_library::Resolved* indexed = nullptr;
    const std::shared_ptr<const PackagePinIndex>* pin_index = nullptr;
    const ReadValue* read = nullptr;
    std::string read_text;
  };
  // A library block's part positions sorted by id (ties by position), and
  // for each run of one id, where it ends; with each part's lookups. Made
  // once per build for every instance of the block, and asked only while
  // it describes the block's parts.
  struct BlockParts {
    const kv_library::BlockPart* parts = nullptr;
    std::size_t count = 0;
    std::vector<std::uint32_t> by_id;
    std::vector<std::uint32_t> run_ends;  // at a run's first position in by_id
    std::vector<PartLookup> lookups;      // by position in the block
    bool describes(std::span<const kv_library::BlockPart> block_parts) const noexcept {
      return parts != nullptr && block_parts.data() == parts && block_parts.size() == count;
    }
  };
  std::unordered_map<const kv_library::Block*, BlockParts> block_parts;
  // The lookups of the last few part ids the parts described by the caller
  // named, the oldest given up first: a design lists parts of a few kinds,
  // in runs or taking turns (a resistor, then its LED).
  struct RecentPart {
    std::string id;
    bool used = false;
    PartLookup lookups;
  };
  std::array<RecentPart, 8> recent_parts;
  std::size_t next_recent = 0;  // the slot a new part id takes
};

struct OverrideScope {
  const std::map<kv_model::PartPath, kv_model::PartOverride>& overrides;
  Findings& findings;
  std::set<std::string> applied;
};

// Pin positions in a package that a pin text names ("#N" by number, else by
// name or alias).
std::vector<std::size_t> pins_named(std::span<const kv_library::Pin> pins, std::string_view spec);
// Whether the pin text (`#N`, a name or an alias) names this pin: pins_named's test for one pin.
bool pin_is_named(const kv_library::Pin& pin, std::string_view spec);

std::size_t expand_part(Expansion& ex, PartSpec spec, const kv_model::Part* design_part,
                        Findings& findings);
// As expand_part, the texts taken straight out of the caller's part
// description (the long ones' storage moved), which is left spent: it is
// not moved once more into a parameter on the way.
std::size_t expand_part_from(Expansion& ex, PartSpec& spec, const kv_model::Part* design_part,
                             Findings& findings);

std::size_t expand_block(Expansion& ex, std::string path, const kv_library::Block& block,
                         kv_library::Configuration parameters, std::optional<std::size_t> parent,
                         std::string_view prefix, std::optional<std::string> name,
                         OverrideScope& scope);

Finding report_unknown_block(const kv_library::Library& library, const kv_model::Block& block);
Finding report_stale_override(const ExpandedBlock& instance, std::string_view key);

std::optional<std::string> resolve_block_text(const kv_library::Setting& setting,
                                              const kv_library::Configuration& parameters);

kv_library::Configuration resolve_block_params(
    const kv_library::Block& block, const std::map<std::string, kv_model::ParamValue>& params,
    std::string_view block_id, Findings& findings);

// Design entries as they are written inside change records.
kv_json::Value sourcing_entry(const kv_model::Sourcing& sourcing);
kv_json::Value part_entry(const kv_model::Part& part);
kv_json::Value override_entry(const kv_model::PartOverride& override_);
kv_json::Value block_entry(const kv_model::Block& block);
kv_json::Value param_value(const kv_model::ParamValue& value);

// The quantity a library value unit measures.
kv_model::Quantity unit_quantity(kv_library::Unit unit);

}  // namespace kv_circuit
