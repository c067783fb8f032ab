// The assistant's table of the built-in blocks, written from the block files
// so that the design-format guide can never promise a parameter, default or
// port that the library does not have.
//
//   std::string table = kv_library::block_table(lib);   // header and one row a block
//   std::string row = kv_library::block_table_row(lib.blocks.at("rp2040-core").block);
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kv-library/block.hpp"

namespace kv_library {

class Library;

// The 87 built-in block ids in the table's order: cores first, then power,
// buses, user interface, drivers, sensors and board furniture, `test-points` last.
std::span<const std::string_view> block_table_order();

// One Markdown row: the id, what the block is for (its description's first
// sentence), the parameters (default first; flags "on" or "off") and the
// ports (runs of numbered ports as `GPIO0`–`GPIO29`; ports that only some
// configurations have in parentheses).
std::string block_table_row(const Block& block);

// The header, its rule and one row for each block of the table order that the
// library holds, each line ending in a line break.
std::string block_table(const Library& library);

}  // namespace kv_library
