// The design-rule check: findings with ids that stay stable across runs (so that a design's
// waivers keep matching), the places they point at, the item fingerprints that tell an
// incremental run what changed, and the driver that runs the rule families as parallel
// arms, carries earlier pair findings over for unchanged items, waives, sorts and counts.
//
//   DrcReport first = *run_drc(board, &fills, connectivity, {});
//   DrcOptions again;  again.previous = &first;      // incremental when the rules match
//   auto second = run_drc(edited, &fills2, connectivity2, again);
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-json/value.hpp"
#include "kv-library/enums.hpp"
#include "kv-model/schematic.hpp"

namespace kv_board {

using Severity = kv_library::Severity;

// The error of the board engine's cancellable operations: a message, or cancelled.
using BoardError = FillError;
// "the operation was cancelled", or the message unchanged.
std::string cancellable_error_fmt(const BoardError& error);

enum class DrcPlaceKind : std::uint8_t {
  Pad = 0,
  Track = 1,
  Via = 2,
  Fill = 3,
  Component = 4,
  Marking = 5,
  Keepout = 6,
  Board = 7,
};

struct DrcPlace {
  DrcPlaceKind kind = DrcPlaceKind::Board;
  std::string key;
  std::string item;
  std::optional<std::string> net;
  std::optional<std::string> layer;
  std::optional<std::pair<double, double>> at;  // mm
  bool operator==(const DrcPlace&) const = default;

  // The key from kind and item ("z:{item}:{layer}" for fills, "b:" whatever the item);
  // the point from nm to mm, zero always positive.
  static DrcPlace make(DrcPlaceKind kind, std::string item, std::optional<std::string> net,
                       std::optional<std::string> layer, std::optional<Point> at);
};

struct DrcFinding {
  std::string id;
  std::string_view rule;  // static text
  Severity severity = Severity::error;
  std::string message;
  std::vector<DrcPlace> places;
  std::optional<std::string> source;
  std::optional<std::string> waived;
  std::optional<kv_json::Value> fix;
  bool operator==(const DrcFinding&) const = default;

  // "drc.{rule}.{key}...", every character outside "!".."~" as "_", cut at 200 bytes.
  static DrcFinding make(std::string_view rule, const std::vector<std::string>& keys,
                         Severity severity, std::string message, std::vector<DrcPlace> places);
};

std::string finding_id(std::string_view rule, const std::vector<std::string>& keys);

// Severity, then rule, then id; texts byte by byte.
std::strong_ordering drc_finding_cmp(const DrcFinding& a, const DrcFinding& b);
// Keeps the first finding of each id, in list order.
void dedup_findings_by_id(std::vector<DrcFinding>& findings);
// Each waiver's id to its note; the later of two waivers of one id wins.
std::map<std::string, std::string> waiver_map(const std::vector<kv_model::Waiver>& waivers);

struct DrcReport {
  std::optional<std::size_t> changed_keys;
  std::string process;
  std::size_t errors = 0;
  std::size_t warnings = 0;
  std::size_t notes = 0;
  std::size_t waived = 0;
  std::uint64_t pairs = 0;
  std::vector<DrcFinding> findings;
  std::map<std::string, std::uint64_t> fingerprints;
  bool operator==(const DrcReport&) const = default;
};

struct DrcOptions {
  std::vector<kv_model::Waiver> waivers;
  const DrcReport* previous = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// What every family reads; shared by all arms, never changed.
struct DrcContext {
  const BuiltBoard* board = nullptr;
  const std::vector<ZoneFill>* fills = nullptr;
  const std::unordered_set<std::string>* changed = nullptr;  // absent: check everything
  const std::atomic<bool>* cancel = nullptr;

  bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
  // Without a changed set every key takes part; with one only the keys in it.
  bool in_changed(const std::string& key) const {
    return changed == nullptr || changed->contains(key);
  }
};

// ---- the builders every family uses ----

// A board copper item by kind code and index: 0 pad, 1 track, 2 via, 3 copper graphic (an
// index into the board's drawings).
struct CopperRef {
  std::uint8_t kind = 0;
  std::size_t index = 0;
  std::size_t sub = 0;
  bool operator==(const CopperRef&) const = default;
};

// Layer code 0 to 3, or 4 for none.
DrcPlace drc_place(const DrcContext& context, CopperRef item, std::uint8_t layer,
                   std::optional<Point> at);
// The place key drc_place gives the item, without building the place.
std::string copper_place_key(const BuiltBoard& board, CopperRef item);
DrcPlace fill_place(const DrcContext& context, std::size_t fill, std::optional<Point> at);
std::string item_phrase(const DrcContext& context, CopperRef item);
// "Korvane recommends {rec} for {fab} (its minimum is {min})" or "{fab} needs at least {min}".
std::string limit_phrase(const DrcContext& context, bool recommended, Coord minimum,
                         Coord recommendation);
// The url of the profile source the process cites for the rule, when there is one.
std::optional<std::string> rule_source(const BuiltBoard& board, std::string_view rule);
// "{profile id}/{process id}", the design's process key without a profile, else empty.
std::string process_id(const BuiltBoard& board);
// The id of the part or board graphic that owns a drawing.
std::string drawing_owner_id(const BuiltBoard& board, const BoardGraphic& graphic);

// ---- fingerprints ----

std::map<std::string, std::uint64_t> drc_fingerprints(const BuiltBoard& board,
                                                      const std::vector<ZoneFill>* fills);

// ---- families and the stage ----

using FindingList = std::vector<DrcFinding>;

// One entry per family; the stage calls each with the context and its own list. The
// families of other checks append nothing until they are given.
struct DrcFamilies {
  std::function<std::expected<std::uint64_t, BoardError>(const DrcContext&, FindingList&)> copper;
  std::function<std::expected<void, BoardError>(const DrcContext&, FindingList&)> sizes;
  std::function<void(const DrcContext&, FindingList&)> impedance;
  std::function<std::expected<void, BoardError>(const DrcContext&, FindingList&)> silk;
  std::function<std::expected<void, BoardError>(const DrcContext&, FindingList&)> parts;
  std::function<void(const DrcContext&, const Connectivity&, FindingList&)> nets;
};
// The copper family and five families that append nothing.
DrcFamilies default_families();

struct StageResult {
  std::uint64_t pairs = 0;
  // copper, sizes, impedance, silkscreen, parts, nets
  std::vector<FindingList> lists;
};

// Copper | (silkscreen | sizes, impedance, cancel test, parts, nets). Every arm runs to its
// end; the copper arm's error wins, then the sequential arm's, then the silkscreen arm's.
std::expected<StageResult, BoardError> drc_run_families(const DrcContext& context,
                                                        const DrcOptions& options,
                                                        const Connectivity& connectivity,
                                                        const DrcFamilies& families);

std::expected<DrcReport, BoardError> run_drc(const BuiltBoard& board,
                                             const std::vector<ZoneFill>* fills,
                                             const Connectivity& connectivity,
                                             const DrcOptions& options);
// The same with the families given (tests script them).
std::expected<DrcReport, BoardError> run_drc(const BuiltBoard& board,
                                             const std::vector<ZoneFill>* fills,
                                             const Connectivity& connectivity,
                                             const DrcOptions& options,
                                             const DrcFamilies& families);

}  // namespace kv_board
