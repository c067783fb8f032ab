// LCSC part numbers in their one canonical text: "C" and 1 to 12 decimal
// digits without a leading zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv_catalog {

// The canonical number of a text (surrounding white space, a lower-case c or
// no letter at all accepted), or nothing when it is not an LCSC number.
std::optional<std::string> normalize_lcsc(std::string_view text);

}  // namespace kv_catalog
