// Library parts made of KiCad files: a KiCad symbol with the footprint meant
// for it becomes a checked `kv_library::Part` with packages, citations, notes
// and a category. The library import and the project import both go through
// the same two steps:
//
//   auto input = prepare_kicad_part("Device", symbol);       // pins, drawing
//   auto built = build_kicad_library_part("kicad:Device:R", std::move(*input),
//                                         {footprint}, KicadSource::libraries("9.0.1"));
//
// Everything here is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/symbol/convert.hpp"
#include "kv-kicad/symbol/symbol.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/part.hpp"

namespace kv_kicad {

// The category KiCad's library and symbol names suggest: Device's symbols by
// their name's head (R, C_Small, D_Schottky), any other library by the word it
// begins with (MCU_, Regulator_, Connector_). ASCII case is ignored.
kv_library::Category guess_kicad_category(std::string_view library, std::string_view name);
inline kv_library::Category kicad_part_category(std::string_view library, std::string_view name) {
  return guess_kicad_category(library, name);
}

// The first four ASCII letters, upper-cased ("sw?" gives "SW"); "U" when none.
std::string reference_from_kicad(std::string_view text);

// What a KiCad symbol gives a part, before a footprint is chosen.
struct KicadPartInput {
  std::optional<kv_library::Symbol> symbol;  // none when the drawing was refused
  std::string library;
  std::string name;
  std::vector<std::string> keywords;
  std::string reference;
  std::vector<std::string> footprint_filters;
  std::vector<kv_library::Pin> pins;
  std::vector<std::string> kicad_names;
  kv_library::SideLayout layout;
  std::vector<std::string> notes;
  std::optional<std::string> description;
  std::optional<std::string> datasheet;
  std::optional<std::string> footprint;  // "Library:Footprint"
  std::uint32_t units = 1;
  friend bool operator==(const KicadPartInput&, const KicadPartInput&) = default;
};

// Power and graphic symbols are refused; the rest is converted.
std::expected<KicadPartInput, std::string> prepare_kicad_part(std::string_view library,
                                                              const KicadSymbol& symbol);

// A converted KiCad footprint with the library it came from.
struct KicadLibraryFootprint {
  kv_library::Footprint footprint;
  std::string library;
  std::vector<std::string> tags;
  std::vector<std::string> notes;  // what the footprint's conversion changed

  // "Library:Footprint".
  std::string full_name() const;
  // The numbers of the pads, each once, in byte order; empty numbers left out.
  std::set<std::string, std::less<>> pad_numbers() const;
  friend bool operator==(const KicadLibraryFootprint&, const KicadLibraryFootprint&) = default;
};

// Where the KiCad files came from: KiCad's own libraries at a version (cited
// by the address of the file in KiCad's public repositories), or other files
// named by a text.
struct KicadSource {
  enum class Kind : std::uint8_t { libraries, files };
  Kind kind = Kind::files;
  std::string text;                 // the libraries' version, or the files' description
  std::string host = "gitlab.com";  // of KiCad's public library repositories

  static KicadSource libraries(std::string version) {
    return {Kind::libraries, std::move(version)};
  }
  static KicadSource files(std::string description) {
    return {Kind::files, std::move(description)};
  }
  friend bool operator==(const KicadSource&, const KicadSource&) = default;
};

// The citation of one KiCad file; `kind` is "symbol" or "footprint".
kv_library::Citation kicad_citation(const KicadSource& source, std::string_view kind,
                                    std::string_view name, std::string_view file,
                                    std::string_view covers);

// One package per footprint whose ASCII lower-cased name isn't in `used` yet
// (it is added): named after the footprint, holding it, with its aliases that
// differ from the name.
std::vector<kv_library::Package> packages_from_footprints(
    std::span<const KicadLibraryFootprint* const> footprints, std::set<std::string>& used);

// Every "#{number}" of a left-out pin taken out of the four side lists.
void remove_left_out_pins(kv_library::SideLayout& layout,
                          const std::set<std::string, std::less<>>& numbers);

struct KicadPartBuild {
  kv_library::Part part;
  std::vector<kv_library::Resolved> resolved;  // one per package
  std::vector<std::string> notes;
  bool kicad_drawing_kept = false;
};

inline constexpr std::string_view KICAD_LIBRARY_LICENCE_NOTE =
    "From KiCad's libraries, CC-BY-SA-4.0 with the KiCad libraries' design exception.";

// The part of a prepared symbol and its footprint candidates (usually one):
// pins matched against pads, packages, citations, notes, the library's check,
// and KiCad's drawing kept when no pin was dropped or added.
std::expected<KicadPartBuild, std::string> build_kicad_library_part(
    std::string_view id, KicadPartInput input, std::span<const KicadLibraryFootprint> candidates,
    const KicadSource& source);

// The part's indented JSON document, as the library's part files hold it:
// two spaces a level, ending in exactly one line feed.
std::string write_part_json(const kv_library::Part& part);

// ---- Ids of new parts and fit tests ----

// The id of a part made of a KiCad symbol and footprint: `id_slug` of the name
// (at most 48 characters), "-", and the 32-bit FNV-1a hash of the compact
// JSON text [pins,footprint,layout] as 8 hex digits. The same symbol with the
// same footprint always gives the same id; any change to those JSON forms
// renames every part made so.
std::string new_part_id(std::string_view name, const kv_library::Footprint& footprint,
                        std::span<const kv_library::Pin> pins,
                        const kv_library::SideLayout& layout);
// The id with "-" and the lower-cased prefix, the prefix becoming the
// reference; without a prefix the id and reference stay.
std::string id_with_prefix(std::string id, std::string& reference,
                           std::optional<std::string_view> prefix);

// The same (number, name, type) triples, order and repeats aside.
bool symbols_fit(std::span<const kv_library::Pin> a, std::span<const kv_library::Pin> b);
// Number, type, shape, x, y, width, height and rotation (three decimals),
// drill and sorted layers, separated by blanks.
std::string pad_description(const kv_library::Pad& pad);
// The graphic's kind, layer and geometry.
std::string graphic_description(const kv_library::Graphic& graphic);
// The same copper, mask and paste drawings and the same pads (each measure to
// three decimals), in any order; other drawings aside.
bool footprints_fit(const kv_library::Footprint& a, const kv_library::Footprint& b);

// Two prepared symbols with the same pins (symbols_fit); two footprints with
// the same copper, mask and paste drawings and pads (footprints_fit). The
// library import uses them to tell KiCad's own, unchanged items.
inline bool same_symbol_pins(const KicadPartInput& a, const KicadPartInput& b) {
  return symbols_fit(a.pins, b.pins);
}
inline bool same_footprint_fab(const kv_library::Footprint& a, const kv_library::Footprint& b) {
  return footprints_fit(a, b);
}

// ---- Small steps of the part builders ----

// The search keys of the present texts that are 3 or more characters long.
std::vector<std::string> name_search_keys(const std::optional<std::string>& a,
                                          const std::optional<std::string>& b,
                                          const std::optional<std::string>& c);
// The LED colour words the text holds as byte runs, in the table's order:
// red, orange, amber, yellow, green, blue, white, warm-white, ir, uv.
std::vector<std::string_view> led_colour_words(std::string_view text);
// The colour of an LED named so: the text trimmed, lower-cased, blanks and
// "_" made "-", then the longest colour word it holds (table order on a tie).
std::optional<std::string_view> led_colour(std::string_view text);
// "{footprint name}: {text}" for each text.
std::vector<std::string> prefix_with_footprint_name(const kv_library::Footprint& footprint,
                                                    std::span<const std::string> texts);
// Each point turned counter-clockwise by `degrees` about the origin, then moved.
std::vector<kv_library::Point> rotate_and_move_points(std::span<const kv_library::Point> points,
                                                      double degrees, kv_library::Point offset);
// One text per graphic on F.Cu, B.Cu, F.Mask, B.Mask, F.Paste or B.Paste, in
// order; equal texts mean equal graphics.
std::vector<std::string> fab_graphic_texts(std::span<const kv_library::Graphic> graphics);

}  // namespace kv_kicad
