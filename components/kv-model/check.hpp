// The whole-design check of a design as written: texts, counts, ids, references
// between parts, blocks and nets, the pin map, board, layout, schematic, assembly
// and waivers. Every problem becomes one error at its path; nothing stops early.
//
//   std::vector<kv_model::ModelError> errors = kv_model::check_design(design);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kv-model/design.hpp"
#include "kv-model/error.hpp"
#include "kv-model/layers.hpp"
#include "kv-model/shapes.hpp"

namespace kv_model {

class RemovalHints;

// Every problem of the design, in a fixed order (sections first, then within a
// list its size, its ids, then each item's fields); empty when it passes. Never
// changes the design and gives the same list on every call.
std::vector<ModelError> check_design(const Design& design);

// The working state of one check: the errors found so far and what every section
// may need to know of the whole design.
struct CheckContext {
  explicit CheckContext(const Design& design);

  std::vector<ModelError> errors;
  const Design& design;
  // Ids as written, invalid and repeated ones included; views into the design.
  std::unordered_set<std::string_view> part_ids;
  std::unordered_set<std::string_view> block_ids;
  std::vector<CopperLayer> copper_layers;  // top to bottom; empty without a board
  std::uint32_t layer_count = 0;           // as written; 0 without a board
  std::string root_path;

  // Appends one error; the message is ended as a sentence.
  void add(std::string path, std::string_view message);
  // The path of a section or field below the root path.
  std::string section(std::string_view key) const;

  // A broken design may name one missing id thousands of times; its hint is found
  // once and kept here (first id -> hint text, possibly empty).
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> hints;
  // Many different missing ids would each walk every part and block id; past a few
  // they are looked up in an index of those ids, made on the first miss.
  std::shared_ptr<RemovalHints> hint_index;
};

// Paths: `parent.key` (the key alone under an empty parent) and `parent[i]`.
std::string key_path(std::string_view parent, std::string_view key);
// An item of an id list: its key in brackets, or its index when it has none.
std::string item_path(std::string_view list_path,
                      std::span<const std::optional<std::string_view>> keys, std::size_t index);

// The id rule of every id list: each id valid, and none repeated (named against the
// first item that carried it, by index). `keys` are the list's item keys.
void check_item_ids(CheckContext& ctx, std::string_view list_path,
                    std::span<const std::string_view> ids,
                    std::span<const std::optional<std::string_view>> keys);

// A free text: not empty, at most `max_chars` characters, no control characters
// (at most one error, in that order).
void check_text(CheckContext& ctx, std::string path, std::string_view text, std::size_t max_chars,
                std::string_view noun);
// A list's size against its limit; true when within it.
bool check_count(CheckContext& ctx, std::string path, std::uint64_t count, std::uint64_t max,
                 std::string_view noun);
void check_layer_on_board(CheckContext& ctx, std::string path, CopperLayer layer);
void check_layer_list(CheckContext& ctx, std::string_view path,
                      std::span<const CopperLayer> layers);
void check_area_points(CheckContext& ctx, std::string_view path, const Area& area);
void check_shared_id(CheckContext& ctx, std::string_view list_path, std::size_t index,
                     std::optional<std::string_view> key, std::string_view id,
                     const std::unordered_set<std::string_view>& other_ids,
                     std::string_view other_noun);

// The fields a design part and a block's override share.
struct PartEntryFields {
  std::optional<std::string_view> part;  // the library id
  const std::optional<std::string>* value = nullptr;
  const std::optional<std::string>* package = nullptr;
  const std::optional<std::string>* name = nullptr;
  const std::optional<std::string>* note = nullptr;
  const Sourcing* sourcing = nullptr;  // null: not given
  const std::map<std::string, std::string>* attributes = nullptr;
};
void check_part_entry(CheckContext& ctx, std::string_view path, const PartEntryFields& fields,
                      bool value_required);

// At least three points (or an arc) and at most 2,000; true when within the count.
bool check_polygon_points(CheckContext& ctx, std::string path,
                          std::span<const PolygonPoint> points);
// What is wrong with a part or block path as written (its first id names nothing,
// or it goes on below a part), without the closing full stop; nothing when fine.
std::optional<std::string> part_path_problem(CheckContext& ctx, std::string_view reference);
// A reference that must name one part: a block alone is refused, with `noun` the
// plural of what the caller keeps per part ("designators").
void check_part_ref(CheckContext& ctx, std::string path, std::string_view reference,
                    std::string_view noun);

// The section steps, in the order check_design runs them.
void check_title(CheckContext& ctx);
void check_brief_items(CheckContext& ctx);
void check_parameters(CheckContext& ctx);
void check_blocks(CheckContext& ctx);
void check_part_list(CheckContext& ctx);
void check_nets(CheckContext& ctx);
void check_pin_map(CheckContext& ctx);
void check_designators(CheckContext& ctx);
void check_board_section(CheckContext& ctx, const Board& board);
void check_layout(CheckContext& ctx, std::string_view layout_path);
void check_schematic_section(CheckContext& ctx);
void check_assembly_section(CheckContext& ctx);
void check_waivers(CheckContext& ctx);

}  // namespace kv_model
