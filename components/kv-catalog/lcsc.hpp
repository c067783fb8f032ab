// LCSC part numbers in their one canonical text: "C" and 1 to 12 decimal
// digits without a leading zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv_catalog {

// The canonical number of a text (surrounding white space, a lower-case c or
// no letter at all accepted), or nothing when it is not an LCSC number.
std::optional<std::string> normalize_lcsc(std::string_view text);

// An unsigned decimal: one optional leading "+", then only digits 0-9, at
// least one, within the 64-bit range.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text);

// The number of an LCSC text (what follows its first character, read as
// above), or the largest 64-bit value when there is none; for ranking.
std::uint64_t lcsc_number(std::string_view lcsc);

}  // namespace kv_catalog
