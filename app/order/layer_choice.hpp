#pragma once

// Whether a one- or two-layer board could move to a four-layer process of the same
// board house, with the board's price both ways and the design change that makes the
// move.

#include <cstdint>
#include <optional>
#include <string>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-json/record.hpp"

namespace korvane::order {

struct LayerOption {
  std::string process;
  std::string name;
  std::uint32_t layers = 0;
  kv_fab::Priced board;
  bool operator==(const LayerOption&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<LayerOption>);

// The design change that makes the move: {"board": {"layers": 4, "process": ...}}.
struct BoardChange {
  std::uint32_t layers = 4;
  std::string process;
  bool operator==(const BoardChange&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<BoardChange>);
struct LayerChanges {
  BoardChange board;
  bool operator==(const LayerChanges&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<LayerChanges>);

struct LayerChoice {
  std::string fab;
  LayerOption from;
  LayerOption to;
  bool default_options = false;
  LayerChanges changes;
  bool operator==(const LayerChoice&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<LayerChoice>);

// None on a board of four layers or more, or when its house has no four-layer process.
// The four-layer process without controlled impedance is preferred.
std::optional<LayerChoice> layer_choice(const kv_fab::FabInput& input);

}  // namespace korvane::order
