// Reproducible uuids for exported KiCad files: a uuid depends only on the
// export's seed and a text naming the object, so a repeated export keeps its
// uuids and KiCad keeps the links between them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_kicad {

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, variant bits 10.
std::string stable_uuid(const std::uint64_t& seed, std::string_view name);

// Each pin number of a placed symbol with the uuid of "pin/{key}/{number}",
// in the order given.
std::vector<std::pair<std::string, std::string>> pin_uuids(const std::vector<std::string>& numbers,
                                                           std::string_view key,
                                                           std::uint64_t seed);

}  // namespace kv_kicad
