// Small lookups that fill members of tool answers: the parts near a spot of the board,
// the catalogue numbers among a search's hits, and a datasheet's outline.
//
//   parts_near(board, {12.5, 3.0}, 2.0)    // {"C2", "R1"}: nearest first, at most 6
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_board {
struct BuiltBoard;
}

namespace korvane {

inline constexpr std::size_t PARTS_NEAR_LISTED = 6;
inline constexpr std::size_t OUTLINE_PAGES_PER_KIND = 8;

// The placed parts whose extent lies within `distance` mm of the spot (mm), nearest
// first, ties by name in byte order, at most 6.
std::vector<std::string> parts_near(const kv_board::BuiltBoard& board, std::array<double, 2> at,
                                    double distance);

// The "lcsc" texts of the hits that have one.
std::set<std::string> hit_lcsc_numbers(std::span<const kv_json::Value> hits);

// The section a datasheet page holds, as the datasheet search sees it.
enum class PageSection : std::uint8_t {
  pin_table,
  electrical_characteristics,
  typical_application,
  package_dimensions,
  none,
};
struct PageClassifier {
  std::function<bool(std::string_view page)> is_contents_page;
  std::function<PageSection(std::string_view page)> page_section;
};

// {"pin table": [pages], "electrical characteristics": …, …}: the kinds that have pages,
// in kind order, at most 8 pages each, counted from 1; contents pages count as none.
kv_json::Object datasheet_outline(std::span<const std::string> pages,
                                  const PageClassifier& classifier);

}  // namespace korvane
