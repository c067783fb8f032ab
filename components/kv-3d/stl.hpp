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
// The board slab and every part's meshes in one file named "board and parts".
std::expected<std::string, std::string> board_and_parts_stl(const BoardModel& model);
// A zip of "board.stl" and one "parts/<label>.stl" per placed part, deflated and dated
// 1980-01-01 00:00:00.
std::expected<std::string, std::string> board_and_parts_stl_zip(const BoardModel& model);
// The designator and the part's path, or the path alone, made safe.
std::string part_file_label(const PartModel& part);
// A part's label made safe for a file name: other than letters, digits, space, "-", "."
// and "_" becomes "-".
std::string safe_label(std::string_view label);

}  // namespace kv_3d
