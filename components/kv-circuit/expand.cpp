#include "kv-circuit/expand.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>

#include "kv-circuit/flatten.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/short_text.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/names.hpp"

namespace kv_circuit {

namespace {
// Byte order (unsigned), then length, as the texts' own order, but compared
// in place: ids are a few bytes each, and a call out per step costs more.
bool id_before(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}
}  // namespace

IdTable::const_iterator IdTable::lower_bound(std::string_view id) const noexcept {
  return std::lower_bound(
      entries_.begin(), entries_.end(), id,
      [](const value_type& e, std::string_view key) { return id_before(e.first, key); });
}

IdTable::const_iterator IdTable::find(std::string_view id) const noexcept {
  // A block's table holds a few dozen ids, many of one length: a walk that
  // looks at the length and the first and last bytes passes nearly every
  // other id without a call, where the search compares whole ids at each
  // step; past some thirty entries the search costs less. Ids are unique:
  // both find the one entry.
  constexpr std::size_t walked = 32;
  if (entries_.size() <= walked && !id.empty()) {
    return std::find_if(entries_.begin(), entries_.end(), [id](const value_type& e) {
      return e.first.size() == id.size() && e.first.front() == id.front() &&
             e.first.back() == id.back() && std::string_view(e.first) == id;
    });
  }
  const auto at = lower_bound(id);
  return at != entries_.end() && at->first == id ? at : entries_.end();
}

const Expanded& IdTable::at(std::string_view id) const {
  const auto it = find(id);
  if (it == entries_.end()) throw std::out_of_range("no entry for the id");
  return it->second;
}

std::pair<IdTable::iterator, bool> IdTable::emplace(std::string_view id, Expanded what) {
  if (entries_.empty() || id_before(entries_.back().first, id)) {
    // The id's text is made in its entry, not made and then moved there.
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(id),
                          std::forward_as_tuple(what));
    return {entries_.end() - 1, true};
  }
  const auto at = entries_.begin() + (lower_bound(id) - entries_.cbegin());
  if (at->first == id) return {at, false};
  return {entries_.emplace(at, std::string(id), what), true};
}

namespace {

// The loader refuses blocks nested deeper than this below the design block;
// a snapshot may hold unchecked blocks, so the expansion stops here too.
constexpr std::size_t max_nesting = 2;

std::string value_example(const kv_library::ValueSpec& spec) {
  if (!spec.unit) return spec.choices.empty() ? std::string() : spec.choices.front();
  switch (*spec.unit) {
    case kv_library::Unit::ohm:
      return "10k";
    case kv_library::Unit::farad:
      return "100nF";
    case kv_library::Unit::henry:
      return "10uH";
    case kv_library::Unit::hertz:
      return "12MHz";
    case kv_library::Unit::volt:
      return "24V";
    case kv_library::Unit::ampere:
      return "500mA";
    case kv_library::Unit::watt:
      return "1/4W";
  }
  return {};
}

std::size_t nesting_of(const Expansion& ex, std::optional<std::size_t> parent) {
  std::size_t depth = 0;
  for (auto p = parent; p; p = ex.instances[*p].parent) ++depth;
  return depth;
}

void report_unknown_part(Expansion& ex, const ExpandedPart& spec, const kv_model::Part* design_part,
                         Findings& findings) {
  const kv_library::Library& lib = *ex.library;
  if (lib.block(spec.part)) {
    findings.push(Finding::make("erc.part.unknown", spec.path, Severity::error,
                                "`" + spec.path + "` uses `" + spec.part +
                                    "`, which is a block, not a part: add it under `blocks` as "
                                    "{\"id\": \"" +
                                    spec.path + "\", \"block\": \"" + spec.part + "\"}")
                      .with_part(spec.path));
    return;
  }
  const std::vector<std::string> ids = suggest_ids(lib, spec.part, ItemKind::part);
  Finding f = Finding::make("erc.part.unknown", spec.path, Severity::error,
                            "`" + spec.path + "` uses part `" + spec.part +
                                "`, which the library doesn't have: " +
                                did_you_mean_hint(lib, ids, ItemKind::part))
                  .with_part(spec.path);
  std::optional<std::string> best;
  if (design_part) best = best_suggestion(lib, spec.part, ItemKind::part);
  if (design_part && best) {
    kv_model::Part fixed = *design_part;
    fixed.part = *best;
    kv_json::Array parts;
    parts.push_back(part_entry(fixed));
    kv_json::Object changes;
    json_map_insert_circuit(changes, "parts", kv_json::Value(std::move(parts)));
    f = std::move(f).with_changes("Use `" + *best + "`", std::move(changes));
  } else {
    f = std::move(f).with_prompt("Find the part `" + spec.path +
                                 "` should be with search_library, check its pins with "
                                 "get_part, and use its id.");
  }
  findings.push(std::move(f));
}

// The package a part gets, and whether the requested one stood (else the
// finding is pushed and the part falls back to the default or the first).
std::pair<const kv_library::Resolved*, bool> choose_package(Expansion& ex, const ExpandedPart& spec,
                                                            std::optional<std::string_view> package,
                                                            const kv_library::LibraryPart& lp,
                                                            Findings& findings) {
  std::vector<Expansion::PackageChoice>& choices = ex.package_choices[&lp];
  for (const Expansion::PackageChoice& choice : choices) {
    if (choice.requested == package) return {choice.chosen, true};
  }
  auto chosen = lp.resolved(package);
  if (chosen) {
    choices.push_back(
        {package ? std::optional<std::string>(std::in_place, *package) : std::nullopt, *chosen});
    return {*chosen, true};
  }
  std::vector<std::string_view> names;
  for (const kv_library::Package& p : lp.part.packages) names.push_back(p.name);
  findings.push(Finding::make("erc.part.package", spec.path, Severity::error,
                              "`" + spec.path + "`: " + chosen.error())
                    .with_part(spec.path)
                    .with_prompt("Set `package` of `" + spec.path + "` to one of " +
                                 join_and_quoted_str(names, 12) + " (" + lp.part.name + ")."));
  if (auto fallback = lp.resolved(std::nullopt)) return {*fallback, false};
  if (!lp.packages.empty()) return {&lp.packages.front(), false};
  return {nullptr, false};
}

void check_value(Expansion& ex, ExpandedPart& c, const kv_library::LibraryPart& lp,
                 Findings& findings, Expansion::PartLookup* memo) {
  if (!lp.part.value) return;
  const kv_library::ValueSpec& spec = *lp.part.value;
  // Lowered only for a message: most values need none.
  auto label = [&] { return ascii_lower(spec.label); };
  const std::string& pname = lp.part.name;
  auto report = [&](std::string message) {
    findings.push(Finding::make("erc.part.value", c.path, Severity::error, std::move(message))
                      .with_part(c.path));
  };
  if (!c.value) {
    if (spec.required) {
      report("`" + c.path + "` (" + pname + ") needs a `value`: its " + label() + ", such as `" +
             value_example(spec) + "`");
    }
    return;
  }
  if (!spec.unit) {
    if (!spec.choices.empty() &&
        std::find(spec.choices.begin(), spec.choices.end(), *c.value) == spec.choices.end()) {
      report("`" + c.path + "` (" + pname + "): `" + *c.value + "` is not a " + label() +
             "; use one of " + join_and_quoted(spec.choices, 12));
    }
    return;
  }
  const Expansion::ReadValue* found = nullptr;
  // The kept texts are compared in place, a word at a time: most are a few bytes.
  if (memo && memo->read && TextWords::equal(memo->read_text, *c.value)) {
    found = memo->read;
  } else {
    const kv_model::Quantity quantity = unit_quantity(*spec.unit);
    auto& table = ex.values[static_cast<std::size_t>(quantity)];
    // A text met before is found by its bytes; only a new one makes its key,
    // and the reading and its text are made with the entry.
    auto known = table.find(std::string_view(*c.value));
    if (known == table.end()) {
      known = table.try_emplace(*c.value).first;
      Expansion::ReadValue& entry = known->second;
      entry.parsed = kv_model::parse_value(*c.value, quantity);
      if (entry.parsed) entry.text = std::make_shared<const std::string>(entry.parsed->fmt());
    }
    found = &known->second;
    if (memo) {
      memo->read = found;
      memo->read_text = *c.value;
    }
  }
  const Expansion::ReadValue& read = *found;
  if (!read.parsed) {
    report("`" + c.path + "` (" + pname + "): " + read.parsed.error());
    return;
  }
  c.parsed = *read.parsed;
  c.parsed_text = read.text;
}

}  // namespace

kv_model::Quantity unit_quantity(kv_library::Unit unit) {
  using kv_library::Unit;
  using kv_model::Quantity;
  switch (unit) {
    case Unit::ohm:
      return Quantity::Resistance;
    case Unit::farad:
      return Quantity::Capacitance;
    case Unit::henry:
      return Quantity::Inductance;
    case Unit::hertz:
      return Quantity::Frequency;
    case Unit::volt:
      return Quantity::Voltage;
    case Unit::ampere:
      return Quantity::Current;
    case Unit::watt:
      return Quantity::Power;
  }
  return Quantity::Resistance;
}

bool pin_is_named(const kv_library::Pin& pin, std::string_view spec) {
  if (spec.starts_with('#')) return pin.number == spec.substr(1);
  return pin.answers_to(spec);
}

std::vector<std::size_t> pins_named(std::span<const kv_library::Pin> pins, std::string_view spec) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (pin_is_named(pins[i], spec)) out.push_back(i);
  }
  return out;
}

void PackagePinIndex::Table::start(std::size_t texts) {
  std::size_t size = 4;
  while (size < 2 * texts) size *= 2;
  slots.assign(size, 0);
  entries.reserve(texts);
}

std::uint32_t PackagePinIndex::Table::entry_of(std::string_view text) {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = TextWords::hash(text) & mask;
  for (; slots[at] != 0; at = (at + 1) & mask) {
    if (TextWords::equal(entries[slots[at] - 1].text, text)) return slots[at] - 1;
  }
  entries.push_back({text, 0, 0});
  slots[at] = static_cast<std::uint32_t>(entries.size());
  return slots[at] - 1;
}

void PackagePinIndex::Table::lay_out(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> listed) {
  for (const auto& [entry, pin] : listed) ++entries[entry].count;
  std::size_t first = 0;
  for (Entry& e : entries) {
    e.first = first;
    first += e.count;
    e.count = 0;
  }
  positions.resize(first);
  for (const auto& [entry, pin] : listed) {
    Entry& e = entries[entry];
    positions[e.first + e.count++] = pin;
  }
}

PackagePinIndex::PackagePinIndex(std::span<const kv_library::Pin> pins)
    : pins_(pins), unique_name_(pins.size(), false) {
  // Each table is filled in two passes: every text a pin answers to finds
  // or makes its entry, noting (entry, pin) in pin order, and then each
  // entry's pins are laid out in one flat list. No list per text, no node
  // per text: a package's index is a few blocks.
  std::size_t name_texts = 0;
  for (const kv_library::Pin& p : pins) name_texts += 1 + p.aliases.size();
  by_number_.start(pins.size());
  by_name_.start(name_texts);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> numbered;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> named;
  numbered.reserve(pins.size());
  named.reserve(name_texts);
  // By name entry: the last pin listed under it, plus one; and how many
  // pins bear it as their name (aliases aside).
  std::vector<std::uint32_t> last_listed(name_texts, 0);
  std::vector<std::uint32_t> bearers(name_texts, 0);
  std::vector<std::uint32_t> name_entry(pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const kv_library::Pin& p = pins[i];
    const auto pin = static_cast<std::uint32_t>(i);
    numbered.emplace_back(by_number_.entry_of(p.number), pin);
    // A pin goes once under each text it answers to, however often the text repeats.
    auto add = [&](std::string_view text) {
      const std::uint32_t e = by_name_.entry_of(text);
      if (last_listed[e] != pin + 1) {
        named.emplace_back(e, pin);
        last_listed[e] = pin + 1;
      }
      return e;
    };
    name_entry[i] = add(p.name);
    ++bearers[name_entry[i]];
    for (const std::string& a : p.aliases) add(a);
  }
  for (std::size_t i = 0; i < pins.size(); ++i) unique_name_[i] = bearers[name_entry[i]] == 1;
  by_number_.lay_out(numbered);
  by_name_.lay_out(named);
}

namespace {
bool name_unique(std::span<const kv_library::Pin> pins, std::size_t pin) {
  return std::count_if(pins.begin(), pins.end(),
                       [&](const kv_library::Pin& p) { return p.name == pins[pin].name; }) == 1;
}

bool name_unique(const ExpandedPart& part, std::size_t pin) {
  if (const PackagePinIndex* index = part.index()) return index->name_unique(pin);
  return name_unique(part.pins(), pin);
}

// A text written whole into its sized, empty string.
void write_joined(std::string& out, std::string_view a, char sep, std::string_view b) {
  const std::size_t size = a.size() + (sep ? 1 : 0) + b.size();
  out.resize_and_overwrite(size, [&](char* at, std::size_t) {
    kv_json::copy_few(at, a.data(), a.size());
    if (sep) at[a.size()] = sep;
    kv_json::copy_few(at + size - b.size(), b.data(), b.size());
    return size;
  });
}
}  // namespace

std::string ExpandedPart::pin_ref(std::size_t pin) const {
  const auto ps = pins();
  // The index's answer read in place, as name_unique gives it: the rules ask
  // a pin's reference of many pins, and the call cost about a third of it.
  const PackagePinIndex* const found = index();
  const bool by_name = found ? found->name_unique(pin) : name_unique(ps, pin);
  std::string out;
  write_joined(out, path, by_name ? '.' : '#', by_name ? ps[pin].name : ps[pin].number);
  return out;
}

std::string ExpandedPart::pin_label(std::size_t pin) const {
  const auto ps = pins();
  if (name_unique(*this, pin)) return path + "." + ps[pin].name;
  return path + "#" + ps[pin].number + " (" + ps[pin].name + ")";
}

std::vector<std::size_t> ExpandedPart::pins_named(std::string_view reference) const {
  if (const PackagePinIndex* index = this->index()) {
    const auto found = index->named(reference);
    return {found.begin(), found.end()};
  }
  return kv_circuit::pins_named(pins(), reference);
}

std::optional<std::size_t> ExpandedPart::first_pin_named(std::string_view reference) const {
  if (const PackagePinIndex* index = this->index()) {
    const auto found = index->named(reference);
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  const auto ps = pins();
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (kv_circuit::pin_is_named(ps[i], reference)) return i;
  }
  return std::nullopt;
}

bool ExpandedPart::pin_is_named(std::size_t pin, std::string_view reference) const {
  const auto ps = pins();
  return pin < ps.size() && kv_circuit::pin_is_named(ps[pin], reference);
}

bool ExpandedPart::is_series_resistor() const {
  // ValueKind::from_name gives Resistor for exactly the id "resistor" (its
  // match is whole and case-sensitive): the id is compared to that one name
  // rather than looked up among them all, as the resistor queries ask this of
  // every link.
  if (part == "resistor") return true;
  return parsed && parsed->quantity == kv_model::Quantity::Resistance && library_part &&
         library_part->part.category == kv_library::Category::passive && package &&
         package->pins.size() == 2;
}

std::optional<std::string> value_text(const ExpandedPart& part) {
  if (part.parsed) return part.parsed_text ? *part.parsed_text : part.parsed->fmt();
  return part.value;
}

std::size_t expand_part(Expansion& ex, PartSpec spec, const kv_model::Part* design_part,
                        Findings& findings) {
  return expand_part_from(ex, spec, design_part, findings);
}

namespace {
// Whether every pin a legend names is on the part's package: a legend for
// other pins is dropped whole.
bool legend_fits(const ExpandedPart& c, const std::map<std::string, std::string>& legend) {
  if (!c.package || c.package->pins.empty() || legend.empty()) return false;
  return std::all_of(legend.begin(), legend.end(), [&](const auto& e) {
    return std::any_of(c.package->pins.begin(), c.package->pins.end(),
                       [&](const kv_library::Pin& p) { return p.number == e.first; });
  });
}

// Room for `more` terminals. Parts have a few pins each, most of them: the
// first room made is four a part the caller made room for, so that a build
// moves its terminals seldom if ever, where doubling from the first part's
// pins moved every terminal about once.
void make_terminal_room(Expansion& ex, std::size_t more) {
  std::vector<TerminalOwner>& t = ex.terminals;
  if (t.capacity() - t.size() >= more) return;
  t.reserve(std::max({2 * t.capacity(), t.size() + more, 4 * ex.components.capacity()}));
}

// A part's pin terminals in pin order, as a range: the list takes them in
// one insert, each made in its place, where a push of each checked the
// list's room and reloaded its end at every pin.
struct PinTerminals {
  using iterator_category = std::forward_iterator_tag;
  using value_type = TerminalOwner;
  using difference_type = std::ptrdiff_t;
  using pointer = const TerminalOwner*;
  using reference = TerminalOwner;
  std::size_t part = 0;
  std::size_t pin = 0;
  TerminalOwner operator*() const noexcept { return {TerminalOwner::Kind::pin, part, pin}; }
  PinTerminals& operator++() noexcept {
    ++pin;
    return *this;
  }
  PinTerminals operator++(int) noexcept {
    PinTerminals before = *this;
    ++pin;
    return before;
  }
  friend bool operator==(const PinTerminals& a, const PinTerminals& b) noexcept {
    return a.pin == b.pin;
  }
};

// The rest of a part's expansion, its record already last in the list with
// its texts: the library part and package it names, its value, pin index
// and terminals, and the findings against them, which read the texts in
// the record.
//
// A block part's lookups (memo, for the part id the block gives it) answer
// what they can and keep what the tables answer.
void settle_part(Expansion& ex, ExpandedPart& c, std::optional<std::string_view> package,
                 const kv_model::Part* design_part, Findings& findings,
                 Expansion::PartLookup* memo) {
  const std::size_t index = ex.components.size() - 1;
  const kv_library::LibraryPart* lp = nullptr;
  if (memo && memo->looked_up) {
    lp = memo->part;
  } else {
    // Parts of a build share few library items: each id is looked up once.
    auto known = ex.library_parts.find(std::string_view(c.part));
    if (known == ex.library_parts.end()) {
      known = ex.library_parts.emplace(c.part, ex.library->part(c.part)).first;
    }
    lp = known->second;
    if (memo) {
      memo->looked_up = true;
      memo->part = lp;
    }
  }
  c.library_part = lp;
  if (!lp) {
    report_unknown_part(ex, c, design_part, findings);
  } else {
    if (memo && memo->package && memo->requested.has_value() == package.has_value() &&
        (!package || TextWords::equal(*memo->requested, *package))) {
      c.package = memo->package;
    } else {
      const auto [chosen, stood] = choose_package(ex, c, package, *lp, findings);
      c.package = chosen;
      if (memo && stood) {
        memo->package = chosen;
        memo->requested =
            package ? std::optional<std::string>(std::in_place, *package) : std::nullopt;
      }
    }
    check_value(ex, c, *lp, findings, memo);
  }
  if (c.package) {
    if (memo && memo->pin_index && memo->indexed == c.package) {
      c.pin_index = *memo->pin_index;
    } else {
      auto& shared = ex.pin_indexes[c.package];
      if (!shared) shared = std::make_shared<const PackagePinIndex>(c.package->pins);
      c.pin_index = shared;
      if (memo) {
        memo->indexed = c.package;
        memo->pin_index = &shared;
      }
    }
  }
  c.first_terminal = ex.terminals.size();
  const std::size_t pin_count = c.pins().size();
  make_terminal_room(ex, pin_count);
  ex.terminals.insert(ex.terminals.end(), PinTerminals{index, 0}, PinTerminals{index, pin_count});
  if (!lp) ex.unresolved.insert(c.path);
}
}  // namespace

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::size_t expand_part_from(Expansion& ex, PartSpec& spec,
                                        const kv_model::Part* design_part, Findings& findings) {
  const std::size_t index = ex.components.size();
  // The description's texts go straight into the part made in its place:
  // copied in place when short, as ids and values mostly are (moving a short
  // text copies its bytes through a call), else their storage moved.
  ExpandedPart& c = ex.components.emplace_back();
  c.block = spec.block;
  kv_json::take_text(c.path, spec.path);
  kv_json::take_text(c.part, spec.part);
  if (spec.value) kv_json::take_text(c.value.emplace(), *spec.value);
  if (spec.name) kv_json::take_text(c.name.emplace(), *spec.name);
  if (spec.lcsc) kv_json::take_text(c.lcsc.emplace(), *spec.lcsc);
  if (spec.mpn) kv_json::take_text(c.mpn.emplace(), *spec.mpn);
  if (spec.manufacturer) kv_json::take_text(c.manufacturer.emplace(), *spec.manufacturer);
  if (spec.extended) kv_json::take_text(c.extended.emplace(), *spec.extended);
  c.dnp = spec.dnp;
  Expansion::RecentPart* recent = nullptr;
  for (Expansion::RecentPart& r : ex.recent_parts) {
    if (r.used && TextWords::equal(r.id, c.part)) {
      recent = &r;
      break;
    }
  }
  if (!recent) {
    recent = &ex.recent_parts[ex.next_recent];
    ex.next_recent = (ex.next_recent + 1) % ex.recent_parts.size();
    recent->id = c.part;
    recent->used = true;
    // Forgotten by their marks alone: the kept texts are read only behind them.
    Expansion::PartLookup& last = recent->lookups;
    last.looked_up = false;
    last.package = nullptr;
    last.pin_index = nullptr;
    last.read = nullptr;
  }
  settle_part(ex, c, spec.package ? std::optional<std::string_view>(*spec.package) : std::nullopt,
              design_part, findings, &recent->lookups);
  if (legend_fits(c, spec.legend)) c.legend = std::move(spec.legend);
  return index;
}

std::optional<std::string> resolve_block_text(const kv_library::Setting& setting,
                                              const kv_library::Configuration& parameters) {
  if (const auto* text = std::get_if<std::string>(&setting)) return *text;
  const auto& ref = std::get<kv_library::SettingParam>(setting);
  auto it = parameters.find(ref.param);
  if (it == parameters.end() || !it->second.is_string()) return std::nullopt;
  return it->second.string();
}

namespace {
// A block's part positions in id order (ties by position), with the runs of
// one id and each part's lookups, made once per build for every instance of
// the block.
Expansion::BlockParts& block_parts_of(Expansion& ex, const kv_library::Block& block) {
  Expansion::BlockParts& order = ex.block_parts[&block];
  if (order.describes(block.parts)) return order;
  const std::vector<kv_library::BlockPart>& parts = block.parts;
  order.parts = parts.data();
  order.count = parts.size();
  order.by_id.resize(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) order.by_id[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.by_id.begin(), order.by_id.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return parts[a].id < parts[b].id; });
  order.run_ends.assign(parts.size(), 0);
  for (std::size_t k = 0; k < parts.size();) {
    std::size_t end = k + 1;
    while (end < parts.size() && parts[order.by_id[end]].id == parts[order.by_id[k]].id) ++end;
    order.run_ends[k] = static_cast<std::uint32_t>(end);
    k = end;
  }
  order.lookups.assign(parts.size(), {});
  return order;
}

// A block part's text setting, read in place: the text, or the parameter's
// text in the configuration; none where the parameter holds no text.
std::optional<std::string_view> block_text(const kv_library::Setting& setting,
                                           const kv_library::Configuration& parameters) {
  if (const auto* text = std::get_if<std::string>(&setting)) return std::string_view(*text);
  const auto& ref = std::get<kv_library::SettingParam>(setting);
  auto it = parameters.find(ref.param);
  if (it == parameters.end() || !it->second.is_string()) return std::nullopt;
  return std::string_view(it->second.string());
}


constexpr std::size_t not_made = static_cast<std::size_t>(-1);
// Blocks with up to this many parts note what each became on the stack.
constexpr std::size_t parts_on_stack = 32;
}  // namespace

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::size_t expand_block(Expansion& ex, std::string path, const kv_library::Block& block,
                                    kv_library::Configuration parameters,
                                    std::optional<std::size_t> parent, std::string_view prefix,
                                    std::optional<std::string> name, OverrideScope& scope) {
  ExpandedBlock inst;
  inst.parent = parent;
  inst.path = std::move(path);
  inst.name = std::move(name);
  inst.block = &block;
  inst.ports.reserve(block.ports.size());
  for (const kv_library::Port& port : block.ports) {
    if (!port.when || kv_library::when_holds(port.when, parameters)) {
      inst.ports.push_back({&port, std::nullopt});
    }
  }
  const std::size_t index = ex.instances.size();
  ex.instances.push_back(std::move(inst));
  for (std::size_t i = 0; i < ex.instances[index].ports.size(); ++i) {
    InstancePort& ip = ex.instances[index].ports[i];
    if (ip.port->exports || !ip.port->signals.empty()) continue;
    ip.terminal = ex.terminals.size();
    make_terminal_room(ex, 1);
    ex.terminals.push_back({TerminalOwner::Kind::port, index, i});
  }
  const std::size_t depth = nesting_of(ex, parent);
  // Its references stay put while nested blocks add theirs: a block nesting
  // itself finds this very entry, already made.
  Expansion::BlockParts& known = block_parts_of(ex, block);
  // What each part became, by its position in the block; the instance's
  // table is filled from it in id order once the parts are made.
  // Room on the stack for up to parts_on_stack entries, of which only the
  // block's own count are made, each marked not made: an array of entries
  // would make all of them first.
  const Expanded unmade{Expanded::Kind::component, not_made};
  alignas(Expanded) std::byte made_here[parts_on_stack * sizeof(Expanded)];
  std::vector<Expanded> made_elsewhere;
  std::span<Expanded> made;
  if (block.parts.size() <= parts_on_stack) {
    auto* const first = reinterpret_cast<Expanded*>(made_here);
    std::uninitialized_fill_n(first, block.parts.size(), unmade);
    made = std::span<Expanded>(std::launder(first), block.parts.size());
  } else {
    made_elsewhere.assign(block.parts.size(), unmade);
    made = made_elsewhere;
  }
  for (std::size_t at = 0; at < block.parts.size(); ++at) {
    const kv_library::BlockPart& bp = block.parts[at];
    if (bp.when && !kv_library::when_holds(bp.when, parameters)) continue;
    const std::string& own = ex.instances[index].path;
    if (!bp.part) {
      if (!bp.block) continue;
      const kv_library::LibraryBlock* nested = ex.library->block(*bp.block);
      if (!nested || depth + 1 > max_nesting) continue;
      std::map<std::string, kv_json::Value> values;
      for (const auto& [pid, v] : bp.params) {
        const kv_json::Value* ref = v.is_object() ? v.find("param") : nullptr;
        if (ref && ref->is_string()) {
          auto it = parameters.find(ref->string());
          values[pid] = it == parameters.end() ? kv_json::Value() : it->second;
        } else {
          values[pid] = v;
        }
      }
      kv_library::Configuration nested_params;
      if (auto r = nested->block.resolve_parameters(values)) {
        nested_params = std::move(*r);
      } else if (auto d = nested->block.resolve_parameters({})) {
        nested_params = std::move(*d);
      }
      std::string child_path;
      write_joined(child_path, own, '/', bp.id);
      std::string nested_prefix;
      write_joined(nested_prefix, prefix, 0, bp.id);
      nested_prefix += '/';
      const std::size_t child =
          expand_block(ex, std::move(child_path), nested->block, std::move(nested_params), index,
                       nested_prefix, bp.name, scope);
      made[at] = {Expanded::Kind::instance, child};
      continue;
    }
    const kv_model::PartOverride* ov = nullptr;
    if (!scope.overrides.empty()) {
      std::string key;
      write_joined(key, prefix, 0, bp.id);
      if (auto kp = kv_model::parse_part_path(key)) {
        auto it = scope.overrides.find(*kp);
        if (it != scope.overrides.end()) {
          scope.applied.insert(key);
          ov = &it->second;
        }
      }
    }
    // The part's record is made last in the list and its texts written in
    // place: the path whole into its sized text, the rest copied once from
    // the override or the block.
    const std::size_t comp = ex.components.size();
    ExpandedPart& c = ex.components.emplace_back();
    c.block = index;
    write_joined(c.path, own, '/', bp.id);
    kv_json::fill_text(c.part, ov && ov->part ? *ov->part : *bp.part);
    if (ov && ov->value) {
      c.value = ov->value;
    } else if (bp.value) {
      if (auto text = block_text(*bp.value, parameters)) {
        write_joined(c.value.emplace(), *text, 0, {});
      }
    }
    std::optional<std::string_view> package;
    if (ov && ov->package) {
      package = *ov->package;
    } else if (bp.package) {
      package = block_text(*bp.package, parameters);
    }
    c.name = ov && ov->name ? ov->name : bp.name;
    if (ov && ov->sourcing) {
      c.lcsc = ov->sourcing->lcsc;
      c.mpn = ov->sourcing->mpn;
      c.manufacturer = ov->sourcing->manufacturer;
    }
    if (!(ov && ov->part)) c.extended = bp.extended;
    c.dnp = ov && ov->dnp ? *ov->dnp : bp.dnp;
    // The lookups kept for the part hold for the part id the block gives it.
    settle_part(ex, c, package, nullptr, scope.findings,
                ov && ov->part ? nullptr : &known.lookups[at]);
    if (legend_fits(c, bp.legend)) c.legend = bp.legend;
    made[at] = {Expanded::Kind::component, comp};
  }
  // Of two parts with one id the later one made stands; each goes in at the
  // table's end, the ids in order.
  const Expansion::BlockParts& order = known;
  auto& table = ex.instances[index].parts;
  table.reserve(order.by_id.size());
  for (std::size_t k = 0; k < order.by_id.size(); k = order.run_ends[k]) {
    for (std::size_t j = order.run_ends[k]; j-- > k;) {
      const std::uint32_t at = order.by_id[j];
      if (made[at].index == not_made) continue;
      table.emplace(block.parts[at].id, made[at]);
      break;
    }
  }
  ex.instances[index].parameters = std::move(parameters);
  return index;
}

Finding report_unknown_block(const kv_library::Library& library, const kv_model::Block& block) {
  if (library.part(block.block)) {
    return Finding::make(
               "erc.block.unknown", block.id, Severity::error,
               "Block `" + block.id + "` uses `" + block.block +
                   "`, which is a part, not a block: add it under `parts` as {\"id\": \"" +
                   block.id + "\", \"part\": \"" + block.block + "\"}")
        .with_part(block.id);
  }
  const std::vector<std::string> ids = suggest_ids(library, block.block, ItemKind::block);
  Finding f = Finding::make("erc.block.unknown", block.id, Severity::error,
                            "Block `" + block.id + "` uses `" + block.block +
                                "`, which isn't a block in the library: " +
                                did_you_mean_hint(library, ids, ItemKind::block))
                  .with_part(block.id);
  if (auto best = best_suggestion(library, block.block, ItemKind::block)) {
    kv_model::Block fixed = block;
    fixed.block = *best;
    kv_json::Array blocks;
    blocks.push_back(block_entry(fixed));
    kv_json::Object changes;
    json_map_insert_circuit(changes, "blocks", kv_json::Value(std::move(blocks)));
    return std::move(f).with_changes("Use `" + *best + "`", std::move(changes));
  }
  return std::move(f).with_prompt("Find a block for `" + block.id +
                                  "` with search_library, or build it from parts.");
}

Finding report_stale_override(const ExpandedBlock& instance, std::string_view key) {
  const std::string full = instance.path + "/" + std::string(key);
  const std::string block_text = "`" + instance.path + "` (" + instance.block->name + ")";
  const std::string_view first = key.substr(0, key.find('/'));
  const bool known = std::any_of(instance.block->parts.begin(), instance.block->parts.end(),
                                 [&](const kv_library::BlockPart& bp) { return bp.id == first; });
  std::string reason;
  if (known) {
    reason = "block " + block_text + " leaves `" + std::string(first) +
             "` out with its current parameters, so the override changes nothing";
  } else {
    std::vector<std::string_view> ids;
    for (const auto& [id, what] : instance.parts) {
      if (what.kind == Expanded::Kind::component) ids.push_back(id);
    }
    reason = "block " + block_text + " has no part `" + std::string(key) +
             "`: " + kv_library::names_hint(key, ids);
  }
  kv_json::Array paths;
  paths.emplace_back(full);
  kv_json::Object changes;
  json_map_insert_circuit(changes, "removeOverrides", kv_json::Value(std::move(paths)));
  return Finding::make("erc.block.override", full, Severity::warning,
                       "The override for `" + full + "` applies to nothing: " + reason)
      .with_part(instance.path)
      .with_changes_str("Remove the override", std::move(changes));
}

kv_json::Value param_value(const kv_model::ParamValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return kv_json::Value(*b);
  if (const double* d = std::get_if<double>(&value)) return kv_json::Value(*d);
  return kv_json::Value(std::get<std::string>(value));
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN kv_library::Configuration resolve_block_params(
    const kv_library::Block& block, const std::map<std::string, kv_model::ParamValue>& params,
    std::string_view block_id, Findings& findings) {
  std::map<std::string, kv_json::Value> accepted;
  for (const auto& [name, setting] : params) {
    // Named only in a finding: most settings are taken.
    auto subject = [&] { return std::string(block_id) + "." + name; };
    kv_json::Value value = param_value(setting);
    if (const kv_library::Parameter* p = block.parameter(name)) {
      auto refused = p->check_value(value);
      if (!refused) {
        // The settings come in name order, each name once: each goes in at the end.
        accepted.emplace_hint(accepted.end(), name, std::move(value));
        continue;
      }
      const std::string def = kv_json::to_compact(p->default_);
      findings.push(
          Finding::make("erc.block.param", subject(), Severity::error,
                        "Block `" + std::string(block_id) + "` (" + block.name + "): " + *refused +
                            " It uses the default, " + def + ", until this is fixed")
              .with_part(block_id)
              .with_prompt("Set `params." + name + "` of block `" + std::string(block_id) +
                           "` to a value it takes, or remove it to keep the default (" + def +
                           ")."));
      continue;
    }
    std::string hint = "it takes no parameters.";
    if (!block.parameters.empty()) {
      std::vector<std::string_view> ids;
      for (const kv_library::Parameter& p : block.parameters) ids.push_back(p.id);
      hint = kv_library::names_hint(name, ids);
    }
    findings.push(Finding::make("erc.block.param", subject(), Severity::error,
                                "`" + name + "` is not a parameter of block `" +
                                    std::string(block_id) + "` (" + block.name + "): " + hint)
                      .with_part(block_id));
  }
  if (auto r = block.resolve_parameters(accepted)) return std::move(*r);
  if (auto d = block.resolve_parameters({})) return std::move(*d);
  return {};
}

kv_json::Value sourcing_entry(const kv_model::Sourcing& s) {
  kv_json::Object o;
  if (s.lcsc) o.insert("lcsc", kv_json::Value(*s.lcsc));
  if (s.mpn) o.insert("mpn", kv_json::Value(*s.mpn));
  if (s.manufacturer) o.insert("manufacturer", kv_json::Value(*s.manufacturer));
  return kv_json::Value(std::move(o));
}

namespace {
kv_json::Value attributes_entry(const std::map<std::string, std::string>& attributes) {
  kv_json::Object o;
  for (const auto& [k, v] : attributes) o.insert(k, kv_json::Value(v));
  return kv_json::Value(std::move(o));
}
}  // namespace

kv_json::Value part_entry(const kv_model::Part& p) {
  kv_json::Object o;
  o.insert("id", kv_json::Value(p.id));
  o.insert("part", kv_json::Value(p.part));
  if (p.value) o.insert("value", kv_json::Value(*p.value));
  if (p.package) o.insert("package", kv_json::Value(*p.package));
  if (p.name) o.insert("name", kv_json::Value(*p.name));
  if (p.note) o.insert("note", kv_json::Value(*p.note));
  if (p.dnp) o.insert("dnp", kv_json::Value(true));
  if (!p.sourcing.is_empty()) o.insert("sourcing", sourcing_entry(p.sourcing));
  if (!p.attributes.empty()) o.insert("attributes", attributes_entry(p.attributes));
  return kv_json::Value(std::move(o));
}

kv_json::Value override_entry(const kv_model::PartOverride& v) {
  kv_json::Object o;
  if (v.part) o.insert("part", kv_json::Value(*v.part));
  if (v.value) o.insert("value", kv_json::Value(*v.value));
  if (v.package) o.insert("package", kv_json::Value(*v.package));
  if (v.name) o.insert("name", kv_json::Value(*v.name));
  if (v.note) o.insert("note", kv_json::Value(*v.note));
  if (v.dnp) o.insert("dnp", kv_json::Value(*v.dnp));
  if (v.sourcing) o.insert("sourcing", sourcing_entry(*v.sourcing));
  if (!v.attributes.empty()) o.insert("attributes", attributes_entry(v.attributes));
  return kv_json::Value(std::move(o));
}

kv_json::Value block_entry(const kv_model::Block& b) {
  kv_json::Object o;
  o.insert("id", kv_json::Value(b.id));
  o.insert("block", kv_json::Value(b.block));
  if (!b.params.empty()) {
    kv_json::Object params;
    for (const auto& [k, v] : b.params) params.insert(k, param_value(v));
    o.insert("params", kv_json::Value(std::move(params)));
  }
  if (!b.overrides.empty()) {
    kv_json::Object ovs;
    for (const auto& [k, v] : b.overrides) ovs.insert(k.text(), override_entry(v));
    o.insert("overrides", kv_json::Value(std::move(ovs)));
  }
  if (b.name) o.insert("name", kv_json::Value(*b.name));
  if (b.note) o.insert("note", kv_json::Value(*b.note));
  return kv_json::Value(std::move(o));
}

}  // namespace kv_circuit
