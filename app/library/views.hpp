#pragma once

// The library as the front end draws and lists it: footprint and symbol drawings in view
// coordinates (millimetres, +Y down, as SVG draws, each coordinate on the 0.001 mm grid),
// the package and pin entries of a part record, and the part record itself. Every view
// is a JSON value whose members keep the order they were added in; optional members are
// left out and flags written only when true; a number that is not finite is written null.
//
//   kv_json::Value drawing = footprint_view(resolved.footprint);
//   auto record = part_view(*part, "curated", std::nullopt);   // or the package's sentence

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/library.hpp"
#include "kv-library/symbol.hpp"
#include "library/library.hpp"

namespace kv_json {
class Sink;
}

namespace korvane {

// A coordinate on the 0.001 grid, halves away from zero, -0 written 0, NaN kept.
double view_round(double v);
// The view point [x, -y] of a footprint or symbol point, both coordinates rounded.
kv_json::Value view_point(kv_library::Point p);

// The SVG path of the circular arc from start through mid to end ("M 0 0 A 1 1 0 0 0 2 0"),
// or of the straight line from start to end ("M 0 0 L 2 0") when the three are collinear.
std::string svg_arc_path(kv_library::Point start, kv_library::Point mid, kv_library::Point end);

// {"viewBox", "pads", "graphics", "courtyard", "pin1"?}: every pad as its copper polygon.
// Each view is either built as a value or written straight into a sink, which a reply
// does without making the tree.
kv_json::Value footprint_view(const kv_library::Footprint& footprint);
void write_footprint_view(const kv_library::Footprint& footprint, kv_json::Sink& sink);
// {"viewBox", "body"?, "graphics", "pins", "reference", "value"}.
kv_json::Value symbol_view(const kv_library::Symbol& symbol);
void write_symbol_view(const kv_library::Symbol& symbol, kv_json::Sink& sink);

// The "model" member of the footprint's own JSON form; none when absent or null.
std::optional<kv_json::Value> model_of(const kv_library::Footprint& footprint);

// One entry per package of the part, in its order, each with its footprint and symbol
// drawings; or the first package's refusal, nothing else.
std::expected<kv_json::Array, std::string> package_views(const kv_library::LibraryPart& part);
// One entry per pin: "number", "name", "type", then "aliases", "activeLow", "functions",
// "group" and "description" where the pin has them.
kv_json::Array pin_views(const std::vector<kv_library::Pin>& pins);
void write_pin_views(const std::vector<kv_library::Pin>& pins, kv_json::Sink& sink);

// The pins a part record lists: the default package's, else the first resolved
// package's, else the part's own.
const std::vector<kv_library::Pin>& record_pins(const kv_library::LibraryPart& part);

// The part record of "get_part": the part's own fields, its pins and package views, the
// origin word ("curated", "user" or "kicad") and the note, written under "license".
std::expected<kv_json::Value, std::string> part_view(const kv_library::LibraryPart& part,
                                                     std::string_view origin,
                                                     const std::optional<std::string>& note);
// The same record written into a sink; the package's sentence, with nothing written, when
// one of its packages is refused.
std::optional<std::string> write_part_view(const kv_library::LibraryPart& part,
                                           std::string_view origin,
                                           const std::optional<std::string>& note,
                                           kv_json::Sink& sink);

// The library status records: {"parts", "blocks", "interfaces"} of the built-in library;
// the same of the user's library then its "folder"; one refused file {"file", "message"}.
kv_json::Value library_counts_value(const LibraryCounts& counts);
kv_json::Value user_library_status_value(const LibraryCounts& counts, std::string_view folder);
kv_json::Value library_issue_value(const LibraryIssue& issue);

// The origin word of a library item: "user" for the user's, else "curated".
std::string_view origin_word(kv_library::ItemOrigin origin);

}  // namespace korvane
