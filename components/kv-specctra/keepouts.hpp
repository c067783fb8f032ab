// What the router's copper must keep away from (outline holes, cut-outs, keep-outs,
// drilled holes without copper around them, copper marks) and the inner planes.
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string_view>

#include "kv-board/board.hpp"
#include "kv-specctra/dsn.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/writer.hpp"

namespace kv_specctra {

struct KeepoutCounts {
  std::size_t keepouts = 0;
  std::size_t planes = 0;
};

// One line: "(" kind " " quoted name " " shape, the clearance class when given, ")".
void write_keepout(SexprWriter& writer, std::string_view kind, std::string_view name,
                   std::string_view shape, std::string_view clearance_class,
                   KeepoutCounts& counts);

std::expected<void, SpecctraError> write_keepouts_and_planes(
    SexprWriter& writer, const kv_board::BuiltBoard& board, const NetNames& nets,
    const std::set<kv_board::CopperCode>& planes, KeepoutCounts& counts);

}  // namespace kv_specctra
