// Symbol instances: a library symbol converted once to grid units, and the
// queries every stage asks of it under a turn and a mirror: oriented pins, the
// texts of a placed symbol and the box it covers. Also the one text width
// estimate of the whole generator.
//
//   SymbolInstance s = schematic_symbol(library_symbol, 4);
//   auto texts = symbol_texts(s, {false, 1}, "R1", "10k", TextSide::split);
//   GridBox box = symbol_extent(s, {false, 1}, texts);
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "kv-library/symbol.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// The estimated advance width, in millimetres, of a text of that height.
double text_width(std::string_view text, double size) noexcept;

// The box of one library graphic in grid units (none for an empty polyline).
std::optional<GridBox> graphic_box(const kv_library::symbol::Graphic& graphic);

// The library pins in grid units, +y down.
std::vector<InstancePin> instance_pins(const std::vector<kv_library::SymbolPin>& pins);

// A copy of a symbol's drawing items, one for one.
std::vector<kv_library::symbol::Graphic> copy_graphics(const kv_library::Symbol& symbol);

// The instance of a library symbol, with the part's symbol class as its kind.
SymbolInstance schematic_symbol(const kv_library::Symbol& symbol, std::uint8_t kind);

// A point or a side under an orientation: turned first, then mirrored.
GridPoint orient_point(GridPoint p, Orientation o) noexcept;
PinSide orient_side(PinSide s, Orientation o) noexcept;
// The unit step of a side: right (1, 0), bottom (0, 1), left (-1, 0), top (0, -1).
GridPoint side_vector(PinSide s) noexcept;

std::pair<std::int32_t, std::int32_t> pin_point(const SymbolInstance& s, Orientation o,
                                                std::size_t pin);
PinSide pin_side(const SymbolInstance& s, Orientation o, std::size_t pin);
std::vector<OrientedPin> oriented_pins(const SymbolInstance& s, Orientation o);

// Pin i and every later pin on its point and side, in order.
std::vector<std::size_t> stacked_pins(const std::vector<InstancePin>& pins, std::size_t i);

// The signed offsets, along the unit step of `direction`, from the reference
// pin of every pin facing `wanted` under the orientation, but the two left out.
std::vector<std::int32_t> side_pin_offsets(const SymbolInstance& s, Orientation o,
                                           std::size_t skip_a, std::size_t skip_b, PinSide wanted,
                                           std::size_t reference, PinSide direction);

// The body box turned and mirrored, its corners ordered again.
GridBox oriented_box(const SymbolInstance& s, Orientation o) noexcept;

// The first orientation (unmirrored turns 0..3, then mirrored) that makes the
// pin point to the wanted side.
Orientation orientation_for_side(const SymbolInstance& s, std::size_t pin, PinSide wanted);

// Where a text run from..to on the top or bottom side can stand clear of the
// pins that cross it, or none when no pin on that side is in the way.
std::optional<GridPoint> text_beside_pins(const std::vector<OrientedPin>& pins, const GridBox& box,
                                          PinSide side, double from, double to);

// The pin numbers, pin names, reference and value of a placed symbol, relative
// to its origin. An empty value counts as none.
std::vector<SymbolText> symbol_texts(const SymbolInstance& s, Orientation o,
                                     std::string_view reference,
                                     std::optional<std::string_view> value, TextSide side);

// The box one text covers, relative to the text's frame.
GridBox text_box(const SymbolText& text) noexcept;

// The oriented body, every pin's point and inner end, and the texts' boxes.
GridBox symbol_extent(const SymbolInstance& s, Orientation o, const std::vector<SymbolText>& texts);

// Grows a box to hold another or a point; NaN candidates are ignored.
void include(GridBox& box, const GridBox& other) noexcept;
void include(GridBox& box, GridPoint p) noexcept;

}  // namespace kv_schematic
