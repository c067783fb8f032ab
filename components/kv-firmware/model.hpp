// The kernel every firmware writer shares: the rules that turn design text
// into C, CMake, Python and Markdown text, the microcontroller families with
// their pin numbering, the STM32 alternate-function and AFIO remap tables,
// and the small naming and matching routines of the pin map.
//
//   kv_firmware::to_ascii("10 µF ±5 %");                    // "10 uF +/-5 %"
//   kv_firmware::mcu_from_part_id("STM32F103C8T6");          // McuFamily::Stm32f1
//   kv_firmware::stm32_af_number("stm32g431cb", "PA9", "usart1", "TX");  // 7
//
// Nothing here fails: text that can't be used gives an empty or absent result.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-model/text.hpp"

namespace kv_circuit {
struct Component;
}
namespace kv_library {
struct Part;
}

namespace kv_firmware {

// ---- Generated-text helpers -------------------------------------------------

// Printable ASCII for a generated source: a few typographic characters get
// readable stand-ins, every other non-ASCII or control character (line breaks
// included) becomes "?".
std::string to_ascii(std::string_view text);

// Design text made safe inside a C block comment: `to_ascii`, then "*/" can no
// longer close the comment and "??" can no longer start a trigraph, either of
// which would turn the rest of a board or part name into flashed code.
std::string c_comment_text(std::string_view text);

// A C string literal of the text (after `to_ascii`), quotes included. A "?"
// after a "?" is written "\?" so no trigraph forms under strict C modes.
std::string c_string(std::string_view text);

// Words of the text in lines of at most `width` bytes, prefix included; a word
// longer than the room stands alone on its line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width,
                                    std::string_view prefix);
// The same lines appended to `out`, each with its prefix and "\n". Behind a
// "//" prefix a line that ends in a backslash gets a "." after it: a line
// comment ending in one would swallow the next line.
void append_wrapped(std::string& out, std::string_view text, std::size_t width,
                    std::string_view prefix);

// The notice every generated file carries: the user owns what we write.
inline constexpr std::string_view GENERATED_NOTICE =
    "This file is yours: you may use, copy, modify and distribute it for any purpose, with or "
    "without changes and without keeping this notice. It is provided as is, without warranty of "
    "any kind.";

// Appends the header comment's lines after the caller's "/*" line.
void c_file_header(std::string& out, std::string_view file_name, std::string_view description,
                   std::string_view board_name);

// Four decimals (ties to even), trailing zeros and point dropped.
std::string format_number(double value);
std::string format_hz(std::uint64_t hz);
std::string format_bitrate(std::uint64_t rate);
std::string md_escape_pipes(std::string_view text);

// An upper-case C identifier made of the text's ASCII letters and digits.
std::string macro_name(std::string_view text);
// `macro_name`, prefixed "NET_" when it would begin with a digit.
std::string net_macro_name(std::string_view text);
std::string join_strings_firmware(std::span<const std::string> texts, std::string_view separator);

std::optional<std::uint32_t> trailing_number(std::string_view name);

struct PortPin {
  char port = 'A';
  std::uint32_t number = 0;
  bool operator==(const PortPin&) const = default;
};
// "P", one upper-case letter, one or two digits: exactly that shape.
std::optional<PortPin> split_port_pin(std::string_view name);
// Any case; port A to K, pin below 16.
std::optional<PortPin> parse_port_pin_name(std::string_view name);

// "{0x9F, 0x00}"; no bytes give "{}".
std::string c_byte_initializer(std::span<const std::uint8_t> bytes);
// Millivolts as volts, two decimals at most: 3300 gives "3.3".
std::string format_volts(std::int32_t millivolts);

// ---- Microcontroller families -----------------------------------------------

enum class McuFamily : std::uint8_t {
  Rp2040 = 0,
  Rp2350 = 1,
  Esp32S3 = 2,
  Esp32C3 = 3,
  Atmega328p = 4,
  Atmega32u4 = 5,
  Attiny85 = 6,
  Stm32g4 = 7,
  Stm32g0 = 8,
  Stm32f1 = 9,
  Ch32v003 = 10,
  Nrf52832 = 11,
  Unknown = 12,
};
using Mcu = McuFamily;

McuFamily mcu_from_part_id(std::string_view part_id);
// The pin's number in the family's own numbering, when the name is one of its GPIOs.
std::optional<std::uint32_t> pin_number(McuFamily family, std::string_view name);
// The name the family's code gives pin n.
std::string port_pin_name(McuFamily family, std::optional<char> port, std::uint32_t n);

// ---- STM32F1 and CH32V003 AFIO remaps -----------------------------------------

struct SignalPin {
  std::string_view signal;
  std::string_view pin;
};

struct RemapOption {
  std::string_view peripheral;  // lower case
  std::uint8_t option = 0;
  std::span<const SignalPin> pins;
};

bool is_ch32v003(std::string_view part_id);
std::span<const RemapOption> remap_table(std::string_view part_id);
// The option whose pins hold every given (signal, pin) pair; with no pairs the
// peripheral's first option.
std::optional<std::uint8_t> remap_option_for(std::string_view part_id, std::string_view peripheral,
                                             std::span<const SignalPin> pairs);
bool remap_has_pin(std::string_view part_id, std::string_view pin, std::string_view peripheral,
                   std::string_view signal);
// The C expression that switches the remap on, without its semicolon.
std::optional<std::string> afio_remap_lines(std::string_view part_id, std::string_view peripheral,
                                            std::uint8_t option);

// ---- STM32G4 and STM32G0 alternate functions ---------------------------------

struct AfEntry {
  std::string_view peripheral;
  std::string_view signal;
  std::uint8_t af = 0;
};

struct AfPin {
  std::string_view pin;
  std::span<const AfEntry> entries;
};

std::span<const AfPin> stm32_af_table(std::string_view part_id);
// The signal counts only up to its first "_" (TX_ALT looks up TX).
std::optional<std::uint8_t> stm32_af_number(std::string_view part_id, std::string_view pin,
                                            std::string_view peripheral, std::string_view signal);
std::string af_macro_name(std::string_view peripheral, std::uint8_t af);

// ---- Naming and matching routines --------------------------------------------

// The words of the text that aren't stop words (nor all digits), as a name.
std::optional<std::string> macro_name_without_words(std::string_view text,
                                                    std::span<const std::string_view> stop_words);
// The name, or NAME_2, NAME_3... whichever is free first; the result is taken.
std::string unique_name(std::set<std::string>& taken, std::string_view name);

enum class DeviceKindTag : std::uint8_t { Mcp2515, Mcp2518fd, Bme280, Sht4x, Ws2812 };

struct DevicePart {
  DeviceKindTag kind = DeviceKindTag::Mcp2515;
  bool variant_named = false;  // Sht4x only
  std::uint8_t address = 0;    // Sht4x with a named variant: 0x44 or 0x45
  bool operator==(const DevicePart&) const = default;
};

// Recognises a device by the beginnings of its part id, MPN and title.
std::optional<DevicePart> device_kind(const kv_circuit::Component& component);
std::string_view device_kind_prefix(DeviceKindTag kind);

// "ssd1315" or "ssd1306" for a 128 x 64 OLED display, by its texts.
std::optional<std::string> oled_controller(const kv_circuit::Component& component,
                                           const kv_library::Part* part);

bool has_afio_remap(const kv_circuit::Component& mcu, std::string_view peripheral,
                    std::string_view signal);
std::optional<std::uint64_t> serial_flash_size(std::string_view part_name);
bool any_name_matches(std::span<const std::string> names, std::span<const std::string_view> wanted);
bool is_crystal_pin_name(std::string_view name);
bool any_crystal_pin_name(std::span<const std::string> names);
std::vector<std::string> lowercase_copies(std::span<const std::string> texts);

// "{pin} ({PERIPHERAL})" for each (pin, peripheral) candidate, in order, whose
// peripheral is not the name of a record in use (exact comparison): where a
// free peripheral could go.
template <class Record>
std::vector<std::string> free_peripheral_pins(
    std::span<const std::pair<std::string, std::string>> candidates,
    std::span<const Record> in_use) {
  std::vector<std::string> out;
  for (const auto& [pin, peripheral] : candidates) {
    bool used = false;
    for (const auto& r : in_use) used = used || r.name == peripheral;
    if (!used) out.push_back(pin + " (" + kv_model::ascii_upper(peripheral) + ")");
  }
  return out;
}

// The entries, in order, whose name is the name of one of the records.
template <class Entry, class Record>
std::vector<Entry> retain_named(std::span<const Entry> entries, std::span<const Record> records) {
  std::vector<Entry> out;
  for (const auto& e : entries) {
    for (const auto& r : records) {
      if (e.name != r.name) continue;
      out.push_back(e);
      break;
    }
  }
  return out;
}

}  // namespace kv_firmware
