// Small steps that the KiCad readers, importers and writers share: search
// words, the pin types a schematic sheet gives its pins, wire queries of the
// sheet writer, board text clean-up, bus alias members, folder listing, and
// the small JSON pieces of the project and part files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-kicad/sexpr/sexpr.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_kicad {

// The search words of a text: runs of letters, digits, "." and "+", dots
// trimmed from both ends, lower-cased, in text order with repeats.
std::vector<std::string> search_words(std::string_view text);

// KiCad's default pin-to-pin rule, row and column in KiCad's pin-type order.
enum class PinConflict : std::uint8_t { Ok, Warning, Error };
PinConflict kicad_pin_conflict(KicadPinType row, KicadPinType column) noexcept;
// The KiCad pin type of a library electrical type ("free" has none).
KicadPinType kicad_pin_type_of(kv_library::ElectricalType type) noexcept;

struct ExportPin {
  kv_library::ElectricalType type = kv_library::ElectricalType::unspecified;
  std::optional<std::string> net;
  std::string key;  // pins sharing a key and a net must not conflict; empty: never compared
};
// One type per pin, in pin order: a pin on a net that carries a power flag,
// or one that would conflict with an earlier pin of its key on its net, is
// written passive, so KiCad's check of the sheet reports nothing Korvane's
// own check has already judged.
std::vector<kv_library::ElectricalType> export_pin_types(
    std::span<const ExportPin> pins, const std::set<std::string, std::less<>>& flagged_nets);

struct SheetWire {
  std::string net;
  std::vector<KicadPoint> points;
  std::uint64_t group = 0;
};
struct AxisSegment {
  double length = 0;
  KicadPoint from, to;
  std::uint64_t group = 0;
  bool horizontal = false;
};
// The horizontal and vertical pieces of the net's wires, wire by wire;
// slanted and zero-length pieces are left out.
std::vector<AxisSegment> axis_wire_segments(std::span<const SheetWire> wires, std::string_view net);
// Whether a wire of another net in the same group passes through the point.
bool touches_other_net_wire(std::span<const SheetWire> wires, KicadPoint point,
                            std::uint64_t group, std::string_view net);

// At most `limit` characters of the text, control characters other than a
// line feed (and U+007F to U+009F) turned into spaces.
std::string clean_board_text(std::string_view text, std::size_t limit);

// The non-blank members of a bus alias, trimmed, in order: the strings of a
// JSON array, or the atoms after a (members ...) head.
std::vector<std::string> bus_alias_members(const kv_json::Array& values);
std::vector<std::string> bus_alias_members(std::span<const Sexpr> atoms);

// The folders inside a folder (links followed), in listing order; none when
// it cannot be listed.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);

// ["0x00", "0x0A", "0xFF"].
kv_json::Value hex_byte_texts(std::span<const std::uint8_t> bytes);
// {"diameter": d, "drill": h}.
kv_json::Value via_size_entry(double diameter, double drill);

// The point of the cubic curve at t = i / n; exactly P0 at 0 and P3 at n.
KicadPoint cubic_bezier_point(const std::array<KicadPoint, 4>& control, unsigned n, unsigned i);

// Every pad number of the footprints, once each, in byte order.
std::set<std::string, std::less<>> pad_number_union(std::span<const kv_library::Footprint> footprints);

// The pieces between separators, trimmed of white space; empty ones skipped.
std::vector<std::string> split_trimmed(std::string_view text, char separator);

// The first four ASCII letters of the text, upper-cased.
std::string reference_letters(std::string_view text);

// The KiCad releases that wrote a schematic root file and a board file of the
// given format versions (either may be absent): "KiCad 8.0" and the like,
// sorted as text without repeats. A version newer than the last known
// release of its file kind names none.
std::vector<std::string> kicad_version_names(std::optional<std::int64_t> schematic_version,
                                             std::optional<std::int64_t> board_version);

// The imported net classes to keep (the one with the id "default" and every
// class with a net) and to drop, each in the order given. `C` has `id` and
// `nets`.
template <class C>
std::pair<std::vector<C>, std::vector<C>> split_net_classes(std::vector<C> classes) {
  std::pair<std::vector<C>, std::vector<C>> out;
  for (C& c : classes) {
    (c.id == "default" || !c.nets.empty() ? out.first : out.second).push_back(std::move(c));
  }
  return out;
}

}  // namespace kv_kicad
