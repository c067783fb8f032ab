// The orders of the KiCad component: what each list it writes, reports or
// picks from is sorted by, so that files and reports depend on the content
// of the lists and never on the order a hash map, the file system or an input
// file delivered them.
//
// Every comparison answers less, equal or greater and is used with a stable
// sort (`stable_sort_by`): items with equal keys keep the order they came in,
// which several results rely on. Maps and sets built "from a list" keep the
// last item of a repeated key (`map_from_list`) and each element once.
//
//   stable_sort_by(parts, [](auto& a, auto& b) {
//     return compare_board_parts_by_name(a.name, b.name);
//   });
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kv-kicad/notes.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

// ---- Key comparisons

// UTF-8 bytes as unsigned values, the shorter text first when one starts the
// other: R10 before R2, GND before gnd, the empty text first.
inline std::strong_ordering byte_order(std::string_view a, std::string_view b) noexcept {
  return a <=> b;
}

// IEEE 754 totalOrder: -NaN, -inf, negatives, -0, +0, positives, +inf, +NaN.
inline std::strong_ordering float_order(double a, double b) noexcept {
  return std::strong_order(a, b);
}

// Plain less-than and greater-than, neither holding counting as equal. Only
// finite values may be compared: with a NaN it would not be an order.
std::weak_ordering lenient_order(double a, double b) noexcept;

// A length in millimetres as whole micrometres: rounded half away from zero,
// held to the signed 64-bit range; NaN gives 0.
std::int64_t micrometre_key(double mm) noexcept;

struct KicadVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend auto operator<=>(const KicadVersion&, const KicadVersion&) = default;
};

// The major and minor number of a version text or folder name: from the
// first ASCII digit, the first "."-piece whole as a 32-bit number, the
// leading digits of the second as the minor (0 when missing or too large).
std::optional<KicadVersion> parse_kicad_version(std::string_view text) noexcept;

// A present version before an absent one; present ones higher first.
std::strong_ordering version_order(const std::optional<KicadVersion>& a,
                                   const std::optional<KicadVersion>& b) noexcept;

// ---- Sorting and building collections

template <class T, class Compare>
void stable_sort_by(std::vector<T>& items, Compare compare) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return compare(a, b) < 0; });
}

// Of each run of neighbours equal under `equal`, only the first stays.
template <class T, class Equal>
void drop_adjacent_repeats(std::vector<T>& items, Equal equal) {
  items.erase(std::unique(items.begin(), items.end(), equal), items.end());
}

// An ordered map from a gathered list: of entries with equal keys the last
// one's value stays (a later entry replaces an earlier one, never the other
// way round).
template <class K, class V, class Less = std::less<>>
std::map<K, V, Less> map_from_list(std::vector<std::pair<K, V>> entries) {
  std::map<K, V, Less> out;
  for (auto& [key, value] : entries) out.insert_or_assign(std::move(key), std::move(value));
  return out;
}

template <class K, class Less = std::less<>>
std::set<K, Less> set_from_list(std::vector<K> entries) {
  return std::set<K, Less>(std::make_move_iterator(entries.begin()),
                           std::make_move_iterator(entries.end()));
}

// ---- The readers, the library index and the library import

// Score higher first (float order), then the id in byte order.
std::strong_ordering compare_kicad_search_hits(double score_a, std::string_view id_a,
                                               double score_b, std::string_view id_b) noexcept;

// A library entry's identifier text "{library}:{name}".
struct LibraryEntryId {
  std::string_view library;
  std::string_view name;
};
// The identifier texts in natural order (`compare_names`).
std::weak_ordering compare_footprint_ids(const LibraryEntryId& a, const LibraryEntryId& b);
bool library_id_less(const LibraryEntryId& a, const LibraryEntryId& b);

// (unit, body style), lower first.
std::strong_ordering compare_symbol_units(const KicadUnit& a, const KicadUnit& b) noexcept;

// Pins of a left or right side from the top down (y grows upwards), and of
// a top or bottom side from the left.
std::strong_ordering compare_pins_top_to_bottom(double y_a, double y_b) noexcept;
std::strong_ordering compare_pins_left_to_right(double x_a, double x_b) noexcept;

// (KiCad name, new name) pairs in byte order.
using NetRename = std::pair<std::string, std::string>;
std::strong_ordering compare_net_renames(const NetRename& a, const NetRename& b) noexcept;

// Warnings before information.
std::strong_ordering compare_kicad_notes(const KicadNote& a, const KicadNote& b) noexcept;

// By the version read from the folder's last path component (invalid text
// read as U+FFFD), then the uninstall key's name: newest first, names
// without a version after all others.
std::strong_ordering compare_install_folders(const std::filesystem::path& a,
                                             const std::filesystem::path& b);
std::strong_ordering compare_uninstall_entries(std::string_view a, std::string_view b) noexcept;
// Found installations: higher version first.
std::strong_ordering compare_install_candidates(const KicadVersion& a,
                                                const KicadVersion& b) noexcept;

// ---- The writers and the project export

std::strong_ordering compare_board_parts_by_name(std::string_view a, std::string_view b) noexcept;
std::strong_ordering compare_kicad_symbols_by_name(const KicadSymbol& a,
                                                   const KicadSymbol& b) noexcept;

struct ViaDimension {
  double diameter = 0;
  double drill = 0;
};
// Diameter, then drill, both in float order.
std::strong_ordering compare_via_dimensions(const ViaDimension& a, const ViaDimension& b) noexcept;
// The project file's lists: sorted, then each value equal (==) to the one
// kept before it dropped (-0 equals 0; a NaN equals nothing and stays).
std::vector<ViaDimension> sorted_via_dimensions(std::vector<ViaDimension> pairs);
std::vector<double> sorted_track_widths(std::vector<double> widths);

// Horizontal pieces first, then the longer first (lengths finite).
struct LabelSegmentKey {
  bool horizontal = false;
  double length = 0;
};
std::weak_ordering compare_label_segments(const LabelSegmentKey& a,
                                          const LabelSegmentKey& b) noexcept;

// A positioned text of a sheet, by whole micrometres then text.
struct LabelPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string text;
  friend auto operator<=>(const LabelPosition&, const LabelPosition&) = default;
};
struct PlacedText {
  double x_mm = 0;
  double y_mm = 0;
  std::string text;
};
std::set<LabelPosition> label_positions(const std::vector<PlacedText>& texts);

// ---- The import side

std::strong_ordering compare_pad_positions(const KicadPoint& a, const KicadPoint& b) noexcept;
std::strong_ordering compare_by_leading_text(std::string_view a, std::string_view b) noexcept;

// The key of a visible pin of a symbol being converted: unit, position in
// micrometres, the library pin's name (absent first).
struct StackedPinKey {
  std::uint32_t unit = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::optional<std::string> name;
  friend auto operator<=>(const StackedPinKey&, const StackedPinKey&) = default;
};
StackedPinKey stacked_pin_key(std::uint32_t unit, double x_mm, double y_mm,
                              std::optional<std::string> name);

// One pad of a footprint: its number (may be empty) and centre.
struct PadCentre {
  std::string number;
  KicadPoint position;
};
// The mean centre of each pad number; when no pad has a number, the pads by
// x then y, named "#0", "#1", ... in that order.
std::map<std::string, KicadPoint, std::less<>> pad_centres_by_number(
    const std::vector<PadCentre>& pads);

// (number, name, type name) of each pin: two parts have the same pins when
// their sets are equal.
using PinTriple = std::tuple<std::string, std::string, std::string>;

// Of symbols sharing a name, the one gathered last.
KicadSymbolsByName kicad_symbols_by_name(const std::vector<const KicadSymbol*>& symbols);

// A pin reference as the design names it: the part, then a pin given by name
// before one given by number, then the pin text.
struct PinRefKey {
  std::string part;
  bool by_number = false;
  std::string pin;
  friend auto operator<=>(const PinRefKey&, const PinRefKey&) = default;
};

// ---- The board import, the parts import, the search index, paste windows

// Larger area first (float order).
std::strong_ordering compare_outlines_by_area(double area_a, double area_b) noexcept;
// The longer word first; equal lengths tie.
std::strong_ordering compare_colour_words(std::string_view a, std::string_view b) noexcept;
std::strong_ordering compare_search_terms(std::string_view a, std::string_view b) noexcept;
void sort_cut_heights(std::vector<std::int64_t>& heights);

}  // namespace kv_kicad
