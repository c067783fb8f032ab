// What taking the library's current version of a design's snapshot items
// would change, in plain sentences: for each pinned part, block and interface
// type that the library now holds differently (or no longer holds), one entry
// with its details, footprint sentences first.
//
//   for (const auto& change : kv_library::snapshot_changes(snapshot, library)) ...
//   std::string json = kv_json::to_json_text(changes);   // the updates command's result
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"
#include "kv-library/snapshot.hpp"

namespace kv_library {

// The order is the order details are sorted in.
enum class ChangeArea : std::uint8_t { footprint, pins, contents, symbol, sourcing, drawing, data };
enum class ItemKind : std::uint8_t { part, block, interface };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ChangeArea>);
const kv_json::EnumInfo& json_enum(kv_json::Tag<ItemKind>);

struct ChangeDetail {
  ChangeArea area = ChangeArea::data;
  std::optional<std::string> package;
  std::string text;
  friend bool operator==(const ChangeDetail&, const ChangeDetail&) = default;
};

struct LibraryChange {
  ItemKind kind = ItemKind::part;
  std::string id;
  std::string name;
  bool removed = false;
  std::string pinned;                  // the snapshot item's stored hash
  std::optional<std::string> library;  // the library version's hash
  std::vector<ChangeDetail> details;

  // Whether taking it moves copper (gone from the library, or a footprint
  // sentence) or changes what connects (a pins or contents sentence).
  bool touches_footprint() const noexcept;
  bool touches_connections() const noexcept;

  friend bool operator==(const LibraryChange&, const LibraryChange&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<ChangeDetail>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LibraryChange>);

std::vector<LibraryChange> snapshot_changes(const Snapshot& snapshot, const Library& library);

// ---- the wording ----

// Two decimals, the nearest hundredth of the exact value (ties to even); never "-0.00".
std::string format_mm(double mm);
// At most eight names joined by ", ", then " and {n} more" for the rest.
std::string list_names(std::span<const std::string> names);
// "no hole", "{w} × {l} mm slot", "ø{d} mm" or "a hole".
std::string drill_text(const Pad& pad);
// "{width} × {height} mm" of the points' extent.
std::string courtyard_extent(std::span<const Point> points);
// "Pad 1 moves", "An unnumbered pad moves", "Pads 1, 2 move".
std::string pad_sentence(std::span<const std::string> names, std::string_view singular,
                         std::string_view plural);
std::string pad_detail(std::size_t count, std::string_view pad, std::string_view detail);
// The pads on copper (or drilled), grouped by number (byte order).
std::map<std::string, std::vector<const Pad*>> copper_pads_by_number(std::span<const Pad> pads);
// Appends the sentences for the differences between two footprints.
void describe_footprint_changes(const Footprint& old_fp, const Footprint& new_fp,
                                std::string_view package, std::vector<ChangeDetail>& details);

// The word a verification state is written with.
std::string verification_text(Verification v);
// The top-level keys, in byte order, present on one side only or whose JSON
// values differ (1 and 1.0 differ; key order inside a value does not count).
// A side that is not an object counts as one without keys.
std::vector<std::string> changed_keys(const kv_json::Value& old_value,
                                      const kv_json::Value& new_value);
std::vector<std::string> changed_block_keys(const Block& old_block, const Block& new_block);

// The keys of A that B lacks, in A's order (byte order).
template <class A, class B>
std::vector<std::string> keys_missing_from(const A& a, const B& b) {
  std::vector<std::string> out;
  for (const auto& [key, _] : a) {
    if (!b.contains(key)) out.push_back(key);
  }
  return out;
}

}  // namespace kv_library
