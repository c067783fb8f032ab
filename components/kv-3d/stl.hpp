// Binary STL of the board with its parts, millimetres.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

// The 80-byte header: "Korvane kv-3d, mm: " and the name, bytes of 128 and above left out,
// cut or padded with spaces.
std::string stl_header(std::string_view name);
// One binary STL of the given meshes, exactly 84 + 50 n bytes.
std::string stl_bytes(std::string_view name, const std::vector<const PlainMesh*>& meshes);
// The board slab and every part's meshes in one file.
std::expected<std::string, std::string> board_and_parts_stl(const BoardModel& model,
                                                            std::string_view name);
// A part's label made safe for a file name: other than letters, digits, space, "-", "."
// and "_" becomes "-".
std::string safe_label(std::string_view label);

}  // namespace kv_3d
