// A KiCad symbol turned into what a library part needs of it: the pin table,
// a library symbol drawn the way KiCad draws it, and a side layout in KiCad's
// pin order from which the library's generator can draw a replacement when
// the drawing can't be kept. Notes say where the result differs from KiCad.
//
//   auto conv = convert_kicad_symbol(symbol);
//   if (!conv) return conv.error();             // a sentence
//   if (auto* s = std::get_if<kv_library::Symbol>(&conv->symbol)) { ... }
//
// Also the pin text rules every KiCad importer shares: pin names, pin
// numbers, alternate functions and unit letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-kicad/symbol/symbol.hpp"
#include "kv-library/part.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/symbol.hpp"

namespace kv_kicad {

// ---- Pin texts ----

// The allowed characters only: ASCII letters and digits and ! + - . / ~ are
// kept, every "_" is kept, any other character becomes "_" unless the output
// already ends in "_"; then "_" is trimmed from both ends.
std::string clean_identifier(std::string_view text);

// A library pin name of a KiCad pin name: markup stripped, trimmed, cleaned,
// at most 32 characters; none for "", "~" and names of no allowed character.
std::optional<std::string> clean_pin_name(std::string_view kicad_name);

// (peripheral, signal) of an alternate function: "SPI0_SCK" gives
// ("spi0", "SCK"), "PWM" gives ("pwm", "PWM"); each side at most 32
// characters. None for "~" and names of no allowed character.
std::optional<kv_library::PinFunction> pin_function_pair(std::string_view kicad_name);

// 1 to 32 characters, each an ASCII letter or digit or one of _ + - ~ / . !
bool is_usable_pin_number(std::string_view text);

// Bijective base-26 letters: 1 "A", 26 "Z", 27 "AA", 703 "AAA"; 0 counts as 1.
std::string suffix_letters(std::uint32_t number);

// The name cut to 32 minus the suffix's length in characters, then the suffix.
std::string fit_name_with_suffix(std::string_view name, std::string_view suffix);

// The characters before the first ASCII digit: "R" of "R12", "" of "12".
std::string designator_prefix(std::string_view text);
// The leading run of ASCII capitals, at most `n` of them: "TP" of "TP3".
std::string capital_prefix(std::string_view text, std::size_t n);

// ---- Symbol conversion ----

// A symbol with more pin numbers than a library footprint can have pads is
// refused before its pins are worked on.
inline constexpr std::size_t KICAD_SYMBOL_PIN_LIMIT = 10000;

struct SymbolConversion {
  // The drawing, or the sentence of the check that refused it.
  std::variant<kv_library::Symbol, std::string> symbol;
  std::vector<kv_library::Pin> pins;     // one per number, in order of first appearance
  std::vector<std::string> kicad_names;  // the KiCad name behind each pin, markup kept
  kv_library::SideLayout layout;
  std::vector<std::string> notes;
  friend bool operator==(const SymbolConversion&, const SymbolConversion&) = default;
};

kv_library::ElectricalType library_pin_type(KicadPinType type);
// "outline" is an outline, "background" and "color" a background, else none.
kv_library::Fill library_fill(std::string_view kicad_fill);
// The side a pin at that angle sits on (it points towards the body): the
// angle in whole degrees, modulo 360; 45-134 bottom, 135-224 right, 225-314
// top, else left. No angle, or one that isn't finite, is 0.
kv_library::Side pin_side(std::optional<double> angle);

// The smallest and largest x of the drawings and pins' connection points;
// none when there is nothing or the result isn't finite.
std::optional<std::pair<double, double>> symbol_x_extent(
    std::span<const KicadSymbolGraphic* const> graphics, std::span<const KicadPin* const> pins);

// Where the named property's text goes: its position to 0.0001 mm and its
// justification; (0, 0) and left when the property is missing or has no effects.
kv_library::Field field_placement(std::span<const KicadProperty> properties, std::string_view name);

// The symbol's pins, drawing and side layout (inheritance already resolved,
// power and graphic symbols already left out by the caller).
std::expected<SymbolConversion, std::string> convert_kicad_symbol(const KicadSymbol& symbol);

}  // namespace kv_kicad
