// The symbol of one package of a part, from the package's (else the part's)
// symbol choice: the automatic layout or a standard symbol, then checked
// against its own drawing rules and the package's pins.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/footprint/footprint.hpp"
#include "kv-library/layout.hpp"
#include "kv-library/part.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_library {

// 2 when the numbered pads stand in exactly two columns of at least two pads,
// one all odd and the other all even (a dual-row header); else 1.
int pad_columns(const std::vector<Pad>& pads);

// `alternative_style` draws the resistor and the potentiometer as zig-zags.
std::expected<Symbol, std::string> build_package_symbol(
    const SymbolSpec& spec, const std::vector<Pin>& pins,
    const std::vector<InterfacePinGroup>& groups, const std::vector<Pad>& pads,
    bool alternative_style, std::string_view part_name);

}  // namespace kv_library
