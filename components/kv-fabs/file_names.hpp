// The fabrication package's file names: a board's name made a safe stem, the
// profile's templates filled with it, the files a board of a layer count
// gets, and each Gerber file's X2 file function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-fabs/profile.hpp"

namespace kv_fabs {

// A non-empty file-name stem: ASCII letters, digits, "-", "." and "_" kept,
// every run of other characters one "-", "-" and "." trimmed from both ends,
// "board" when nothing is left.
std::string file_slug(std::string_view text);

// The template with every "{board}" replaced by the stem, left to right.
std::string fill_board(std::string_view file, std::string_view stem);

// The archive's name for a board.
std::string archive_name(const Outputs& outputs, std::string_view board);

// The file's name for a board, or none when the profile names no template for it.
std::optional<std::string> file_name(const Outputs& outputs, FileKey key, std::string_view board);

// The files of a board with that many copper layers, in key order.
std::vector<std::pair<FileKey, std::string>> files_for(const Outputs& outputs,
                                                       std::string_view board,
                                                       std::uint32_t layers);

// The Gerber X2 ".FileFunction" value of a file, or none.
std::optional<std::string> file_function(FileKey key, std::uint32_t layers);

}  // namespace kv_fabs
