// The names an import makes of KiCad's texts: design net names (valid, unique
// and the same for the same KiCad net across the board, the schematic and the
// net classes of one import), part and net-class ids, part file paths, the
// names KiCad files may carry, stacked pin numbers, and the small choices and
// lookups the importers share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-kicad/footprint/footprint.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/pin.hpp"

namespace kv_kicad {

// One character of a net name: kept, "_", or dropped (none). `c` is a Unicode
// scalar value; anything outside ASCII gives "_".
std::optional<char> net_name_char(char32_t c);

// A valid design net name of a KiCad net text (brace escapes decoded first),
// never empty, at most 64 bytes; not yet unique.
std::string clean_net_name(std::string_view kicad);

// The low 32 bits of the text's 64-bit FNV-1a hash as 8 lower-case hex digits.
std::string name_hash(std::string_view text);

// The net names of one import: each KiCad text gets one design name, and a
// design name is never given to two KiCad texts.
struct NetNameMap {
  std::set<std::string, std::less<>> taken;
  std::map<std::string, std::string, std::less<>> by_kicad;

  std::string design_name(std::string_view kicad);
  // The (KiCad text, design name) pairs that differ, by KiCad text, then name.
  std::vector<std::pair<std::string, std::string>> changed_names() const;
};

// An id base from a KiCad reference or net-class name ("U$3" gives "u_3");
// `prefix` ("p_", "class_") goes in front of one that doesn't start with a
// letter. At most 36 bytes, no trailing "_"; not yet unique.
std::string id_from_kicad_name(std::string_view name, std::string_view prefix);

// The name, or the name with "_2", "_3", ... when taken; recorded as taken.
std::string unique_name(std::string name, std::set<std::string, std::less<>>& taken);

// Names of the library symbols a writer emits: a symbol whose base name and
// definition text (its written form and its properties) equal one already
// named takes that name again; any other takes its base name, or the base
// name with "_2", "_3", ... when taken. Symbols are kept by name, so a walk
// lists them in byte order of their names.
class LibrarySymbolNames {
 public:
  std::string name_for(std::string_view base, std::string definition);
  // Name to definition text.
  const std::map<std::string, std::string, std::less<>>& symbols() const { return by_name_; }

 private:
  std::map<std::string, std::string, std::less<>> by_name_;
  std::set<std::string, std::less<>> taken_;
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> made_;
};

// A lower-case id piece of at most `max_chars` characters ("+" written
// "plus"); "part" when nothing usable is left.
std::string id_piece(std::string_view text, std::size_t max_chars);

// The same rule under the name the library and parts imports use: the
// library import cuts library names at 24 and item names at 39, the parts
// import at 48.
inline std::string id_slug(std::string_view text, std::size_t cap) {
  return id_piece(text, cap);
}

// One or more ASCII letters, digits, `_`, `-`, `.` or `+`.
bool is_kicad_id_name(std::string_view name);
// "kicad:Lib:Name" of a KiCad library id "Lib:Name" (split at the first
// ":"), when both names are valid and the id holds at most 100 bytes.
std::optional<std::string> kicad_part_id(std::string_view lib_id);

// "parts/{id}.json", the id file-safe (`push_dashed_name`).
std::string library_part_path(std::string_view id);

// Every pin number a KiCad pin number stands for: a stacked "[1,3,5-7]" gives
// each number, any other text itself. One text gives at most
// STACKED_PIN_LIMIT numbers: a list that would give more stands for itself.
inline constexpr std::size_t STACKED_PIN_LIMIT = 1000;
std::vector<std::string> split_stacked_pin_numbers(std::string_view text);

// The decimal texts from first to last; empty when first > last.
std::vector<std::string> number_texts(std::uint32_t first, std::uint32_t last);

// Character rules; each appends to `out`.
// White space and " | * / : < > ? \ become "_"; everything else is kept.
void push_safe_name(std::string& out, std::string_view text);
// [A-Za-z0-9._+-] kept; one "-" for every other character.
void push_dashed_name(std::string& out, std::string_view text);
// ASCII letters lower-cased, digits kept, one "_" for every other character.
void push_id_chars(std::string& out, std::string_view text);
// Each ASCII digit becomes "#".
void push_digit_pattern(std::string& out, std::string_view text);

// A name without "-Pad" beats one with it; otherwise the smallest in byte
// order, the earliest on a tie. The list is not empty.
std::string preferred_net_name(std::span<const std::string> candidates);

struct PinNetKey {
  std::string designator;
  std::string pin;
  friend auto operator<=>(const PinNetKey&, const PinNetKey&) = default;
};
using PinNetSet = std::set<PinNetKey>;

// Every pin key to the position of the last net holding it.
void index_pins_by_net(std::span<const PinNetSet> nets, std::map<PinNetKey, std::size_t>& out);

// The entry with the longest list, the smaller key on a tie. Not empty.
template <class T>
typename std::map<std::uint64_t, std::vector<T>>::const_iterator largest_net_group(
    const std::map<std::uint64_t, std::vector<T>>& groups) {
  auto best = groups.begin();
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if (it->second.size() > best->second.size()) best = it;
  }
  return best;
}

// "R1.2" for the key (R1, 2), in set order.
std::vector<std::string> pin_dot_texts(const PinNetSet& members);
// The start followed by "/" and each text: ("", [a, b]) gives "/a/b".
std::string join_slash_path(std::string_view start, std::span<const std::string> texts);
// Every pin key to the name of the last net (in name order) holding it.
void index_pins_by_net_name(const std::map<std::string, PinNetSet>& nets,
                            std::map<PinNetKey, std::string>& out);
// Every pin key of the set to the net's name, replacing an earlier one.
void add_net_pins(const PinNetSet& members, std::string_view net,
                  std::map<PinNetKey, std::string>& out);
// The net index of each pin row, none when the map lacks its key.
std::vector<std::optional<std::size_t>> net_of_pin(std::span<const PinNetKey> pins,
                                                   const std::map<PinNetKey, std::size_t>& index);
// Every name of every entry to the entry's position; a later entry wins.
std::map<std::string, std::size_t, std::less<>> index_by_names(
    std::span<const std::vector<std::string>> entries);
// The pad numbers in byte order joined by ", ".
std::string net_tie_group_text(const std::set<std::string>& numbers);

// Where an imported part came from, in this order.
enum class PartOrigin : std::uint8_t { curated, kicad_libraries, project };
// "3 curated", "2 from KiCad's libraries", ... in source order.
std::vector<std::string> source_count_texts(const std::map<PartOrigin, std::uint64_t>& counts);

struct PinTypeRow {
  std::string number, name, type;
  friend auto operator<=>(const PinTypeRow&, const PinTypeRow&) = default;
};
// Number, name and electrical type name ("Passive") of each pin.
std::vector<PinTypeRow> pin_type_rows(std::span<const kv_library::Pin> pins);

struct PadConnection {
  std::string number;
  std::optional<std::string> net;
  std::optional<std::string> pin_type;
  friend bool operator==(const PadConnection&, const PadConnection&) = default;
};
// Each pad's number, net name (none when empty) and pin type.
std::vector<PadConnection> pad_connections(std::span<const KicadPad> pads);

// One comparison line per pad: number, type, shape, position, size, rotation
// (to the micrometre and millidegree), drill and sorted layers.
std::vector<std::string> pad_signature(std::span<const kv_library::Pad> pads);

}  // namespace kv_kicad
