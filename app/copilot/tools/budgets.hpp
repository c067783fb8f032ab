// The assistant's ten tools and what one chat turn may spend on them. Each limit is
// defined once here: the dispatcher enforces it, the catalogue writes it into the
// tools' descriptions and the chat's instructions quote it.
//
//   TurnBudgets budgets;
//   if (!budgets.try_use(Budget::lookups)) return tool_failure(refusal_text(Budget::lookups));
//   budgets.left(Budget::lookups)   // 59 after the first lookup
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane {

// The tools in catalogue order; the value is the tool's place in the catalogue.
enum class ToolKind : std::uint8_t {
  get_design = 0,
  search_library = 1,
  get_part = 2,
  read_datasheet = 3,
  build_design = 4,
  place_parts = 5,
  route_board = 6,
  estimate_order = 7,
  propose_part = 8,
  render_view = 9,
};

inline constexpr std::array<ToolKind, 10> ALL_TOOLS = {
    ToolKind::get_design,     ToolKind::search_library, ToolKind::get_part,
    ToolKind::read_datasheet, ToolKind::build_design,   ToolKind::place_parts,
    ToolKind::route_board,    ToolKind::estimate_order, ToolKind::propose_part,
    ToolKind::render_view,
};

// "get_design" ... "render_view".
std::string_view tool_name(ToolKind kind);

// The per-turn limits and the two per-call ones the descriptions quote.
inline constexpr std::uint64_t BUILDS_PER_TURN = 40;
inline constexpr std::uint64_t LOOKUPS_PER_TURN = 60;
inline constexpr std::uint64_t ONLINE_SEARCHES_PER_TURN = 6;
inline constexpr std::uint64_t HITS_PER_ONLINE_SEARCH = 5;
inline constexpr std::uint64_t DATASHEET_READS_PER_TURN = 12;
inline constexpr std::uint64_t PAGES_PER_READ = 6;
inline constexpr std::uint64_t PICTURES_PER_TURN = 24;
inline constexpr std::uint64_t PROPOSALS_PER_TURN = 6;

// One counter of a turn.
enum class Budget : std::uint8_t {
  builds,
  lookups,
  online_searches,
  datasheet_reads,
  pictures,
  proposals
};

inline constexpr std::string_view NO_BUILDS_LEFT =
    "No builds left this turn. Tell the user what you made and what remains.";
inline constexpr std::string_view NO_LOOKUPS_LEFT =
    "No library lookups left this turn. Build with the parts you have read, and tell the user "
    "what you couldn't look up.";
inline constexpr std::string_view NO_DATASHEET_READS_LEFT =
    "No datasheet reads left this turn. Work with what you have read, and tell the user what "
    "you couldn't check.";
inline constexpr std::string_view NO_PICTURES_LEFT =
    "No pictures left this turn. Work with what you have seen, and tell the user what you "
    "couldn't check.";
inline constexpr std::string_view NO_PROPOSALS_LEFT =
    "No part proposals left this turn: tell the user what you proposed and what they should "
    "check.";

inline constexpr std::string_view BUILDS_LEFT_KEY = "buildsLeftThisTurn";
inline constexpr std::string_view LOOKUPS_LEFT_KEY = "libraryLookupsLeftThisTurn";
inline constexpr std::string_view ONLINE_SEARCHES_LEFT_KEY = "onlineCatalogSearchesLeftThisTurn";
inline constexpr std::string_view DATASHEET_READS_LEFT_KEY = "datasheetReadsLeftThisTurn";
inline constexpr std::string_view PICTURES_LEFT_KEY = "rendersLeftThisTurn";
inline constexpr std::string_view PROPOSALS_LEFT_KEY = "proposalsLeftThisTurn";

std::uint64_t budget_limit(Budget budget);
// The refusal when the counter is used up; empty for the online searches, which never
// refuse (the search stays offline).
std::string_view refusal_text(Budget budget);
// The member that answers carry with what is left.
std::string_view left_key(Budget budget);

// What a turn has used, counter by counter; every counter starts at zero.
struct TurnBudgets {
  std::array<std::uint64_t, 6> counts{};

  std::uint64_t used(Budget budget) const { return counts[static_cast<std::size_t>(budget)]; }
  // The limit minus what is used, never below zero.
  std::uint64_t left(Budget budget) const;
  // Counts one when the counter is below its limit; false (nothing counted) when it is not.
  bool try_use(Budget budget);
  bool operator==(const TurnBudgets&) const = default;
};

}  // namespace korvane
