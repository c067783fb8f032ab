// Ball-grid arrays: ball names (a row name and a column number, A1 to YY420)
// and the footprint generator.
// Rows take the 20 letters of BGA_ROW_LETTERS (no I, O, Q, S, X or Z): one
// letter for rows 0 to 19, two letters for rows 20 to 419 (AA, AB, ..., YY).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kv-library/footprint/generator.hpp"

namespace kv_library {

inline constexpr std::string_view BGA_ROW_LETTERS = "ABCDEFGHJKLMNPRTUVWY";

// The name of a 0-based row; rows from 420 on have none.
std::optional<std::string> ball_row_name(std::uint32_t row);

// (row index, column number as written) of a ball name: white space around it
// and letter case are ignored; A0 gives (0, 0) since the grid is the caller's
// to check. Nothing for a name that is not a row name and a 32-bit number.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ball_name(std::string_view text);

// The "bga" generator: one round land per ball, row A on top, named by row
// and column; the land is the maker's or derived from the ball diameter.
BuildResult bga_footprint(const BgaParams& p);

}  // namespace kv_library
