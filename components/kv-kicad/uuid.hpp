// Reproducible uuids for exported KiCad files: a uuid depends only on the
// export's seed and a text naming the object, so a repeated export keeps its
// uuids and KiCad keeps the links between them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_kicad {

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, variant bits 10.
std::string stable_uuid(const std::uint64_t& seed, std::string_view name);

// One part of a uuid name: "%" written "%25" and "/" "%2F", so that parts
// joined by "/" never run together into another object's name; a part
// without either character is unchanged.
std::string uuid_name_part(std::string_view text);
// The parts escaped and joined by "/": {"pin", "x/U1", "3"} gives "pin/x%2FU1/3".
std::string uuid_name(std::initializer_list<std::string_view> parts);

// Each pin number of a placed symbol with the uuid of "pin/{key}/{number}",
// both escaped, in the order given.
std::vector<std::pair<std::string, std::string>> pin_uuids(const std::vector<std::string>& numbers,
                                                           std::string_view key,
                                                           std::uint64_t seed);

}  // namespace kv_kicad
