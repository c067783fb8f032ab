#pragma once

// Looking one item up by id for the front end and the assistant: a library part or block
// with its origin, a part built on the spot from KiCad's index (shown with its licence
// note, its datasheet link made "https://"), a KiCad footprint, and datasheet links.
// Library ids are read under the library's read lock, held until the view is made;
// the KiCad path takes no lock of the library.
//
//   auto view = get_part(*state, "kicad:Device:R_Small");   // a part record or the sentence
//   auto answer = assistant_item_view(*state, "ne555dr", "SOIC-8");

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/value.hpp"
#include "kv-library/library.hpp"
#include "library/library.hpp"

namespace korvane {

// The host of KiCad's public repositories, where a KiCad footprint's source link points.
inline constexpr std::string_view KICAD_REPOSITORY_HOST = "https://gitlab.com";

inline constexpr std::string_view KICAD_PART_CAUTION =
    "A part from KiCad's libraries: its pins are KiCad's symbol, not checked against the "
    "datasheet, and it has no sourcing (no LCSC number). Read its datasheet with read_datasheet "
    "and check the pins you use before relying on it, and give the design part `sourcing` from "
    "a catalog hit for its exact part number when there is one.";
inline constexpr std::string_view KICAD_NO_FOOTPRINT_NOTE =
    "KiCad's symbol names no footprint of its own: give the design part a `package` from "
    "`footprintChoices`, or use the library's generic part for it.";
inline constexpr std::size_t KICAD_FOOTPRINT_CHOICES = 12;

// The id is at least "kicad:" (its exact six bytes).
bool has_kicad_prefix(std::string_view id);
// A KiCad id that the user hasn't saved into the library: KiCad's index answers it.
bool is_index_kicad_id(const LibraryState& state, std::string_view id);
// A link beginning with exactly "http://" made "https://"; any other left as it is.
std::string secure_link(std::string_view link);

// The part KiCad's index builds for the id (its own footprint as its one package when the
// symbol names one that fits), or the holder's or the index's sentence.
std::expected<kv_library::LibraryPart, std::string> kicad_part_by_id(const LibraryState& state,
                                                                     std::string_view id);

// The assistant's view of the id: a block, a library part (the user's saved KiCad parts
// and those taken in for designs included), a KiCad part built on the spot (with "source"
// and "caution"), or the sentence saying what went wrong and what to do instead.
std::expected<kv_json::Value, std::string> assistant_item_view(const LibraryState& state,
                                                               std::string_view id,
                                                               std::optional<std::string_view> package);

// The front end's part record of the id with its origin ("curated", "user" or "kicad").
std::expected<kv_json::Value, std::string> get_part(const LibraryState& state, std::string_view id);
// The front end's block record with its origin.
std::expected<kv_json::Value, std::string> get_block(const LibraryState& state, std::string_view id);
// The record of a footprint of KiCad's libraries ("Library:Name", a leading "kicad:" dropped).
std::expected<kv_json::Value, std::string> kicad_footprint_view(const LibraryState& state,
                                                                std::string_view name);

struct DatasheetLink {
  std::string name;
  std::string url;
  friend bool operator==(const DatasheetLink&, const DatasheetLink&) = default;
};
// The part's name and datasheet address, or why there is none.
std::expected<DatasheetLink, std::string> datasheet_link(const LibraryState& state,
                                                         std::string_view id);

}  // namespace korvane
