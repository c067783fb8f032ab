// The short texts by which a design names its items: ids, part paths, net
// names and patterns, pin names and numbers, pin references, designators,
// library ids and lower-case slugs. Every parse returns the value or a message
// in lower case without a final full stop; the caller adds path and stop.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv_model {

inline constexpr std::size_t ID_MAX_CHARS = 40;
inline constexpr std::size_t PART_PATH_MAX_IDS = 3;
inline constexpr std::size_t NET_NAME_MAX_CHARS = 64;
inline constexpr std::size_t PIN_NAME_MAX_CHARS = 32;
inline constexpr std::size_t PIN_NUMBER_MAX_CHARS = 16;
inline constexpr std::size_t LIBRARY_ID_MAX_CHARS = 100;

// What a JSON reader expects where one of these forms is missing.
inline constexpr std::string_view PART_PATH_EXPECTED = "a part path such as `can/xcvr`";
inline constexpr std::string_view PIN_REF_EXPECTED =
    "a pin reference such as `mcu.GPIO4` or `mcu#57`";
inline constexpr std::string_view PIN_SPEC_EXPECTED =
    "a pin name such as `GPIO2`, or `#` and a pin number";
inline constexpr std::string_view PIN_OR_PART_EXPECTED =
    "a pin reference (`mcu.GPIO7`) or a part or block (`r_led`)";

// A letter, then letters, digits or "_", 1 to 40 characters.
bool is_valid_id(std::string_view text);

// Nothing for a valid id, else the message the checks report for it.
std::expected<void, std::string> check_id(std::string_view text);

// 1 to 3 ids joined by "/"; holds the text exactly as written.
class PartPath {
 public:
  PartPath() = default;  // an empty path, only as a placeholder before a read

  const std::string& text() const { return text_; }
  const std::string& fmt() const { return text_; }
  // Views into this path's text.
  std::vector<std::string_view> ids() const;
  std::size_t depth() const;
  std::string_view root() const;
  // True when `inner` is this path or lies below it: equal bytes, or this path's
  // bytes followed by "/" ("can" covers "can/xcvr", not "can1").
  bool covers(const PartPath& inner) const;

  friend auto operator<=>(const PartPath&, const PartPath&) = default;
  friend bool operator==(const PartPath&, const PartPath&) = default;

 private:
  explicit PartPath(std::string text) : text_(std::move(text)) {}
  friend std::expected<PartPath, std::string> parse_part_path(std::string_view text);
  std::string text_;
};

std::expected<PartPath, std::string> parse_part_path(std::string_view text);

std::expected<void, std::string> check_net_name(std::string_view text);
std::expected<void, std::string> check_net_pattern(std::string_view text);

// Whole-name match; "*" any run (also none), "?" exactly one character.
// Linear in memory and at most |pattern| x |name| steps, whatever the stars.
bool net_pattern_matches(std::string_view pattern, std::string_view name);

// One pin, port or interface of a part or block: by name or by pad number.
// Ordered by kind (names before numbers), then by bytes of the text.
struct PinSpec {
  enum class Kind : std::uint8_t { Name, Number };
  Kind kind = Kind::Name;
  std::string text;

  bool is_number() const { return kind == Kind::Number; }
  std::string fmt() const;  // a name as is, a number after "#"

  friend auto operator<=>(const PinSpec&, const PinSpec&) = default;
  friend bool operator==(const PinSpec&, const PinSpec&) = default;
};

std::expected<PinSpec, std::string> parse_pin_name(std::string_view text);
// The text after "#".
std::expected<PinSpec, std::string> parse_pin_number(std::string_view text);
// "#" and a number, or a name.
std::expected<PinSpec, std::string> parse_pin_spec(std::string_view text);

// part.PIN, part#number, block.port or part.interface. Ordered by path, then
// by pin, which is the order of the design's maps keyed by pin references.
struct PinRef {
  PartPath path;
  PinSpec pin;

  std::string fmt() const;

  friend auto operator<=>(const PinRef&, const PinRef&) = default;
  friend bool operator==(const PinRef&, const PinRef&) = default;
};

std::expected<PinRef, std::string> parse_pin_ref(std::string_view text);

// An entry of a change's "disconnect" list.
struct PinOrPart {
  std::variant<PinRef, PartPath> value;

  std::string fmt() const;
  friend bool operator==(const PinOrPart&, const PinOrPart&) = default;
};

std::expected<PinOrPart, std::string> parse_pin_or_part(std::string_view text);

// 1 to 4 capitals and a number from 1 to 99999 without leading zeros.
bool is_designator(std::string_view text);

struct DesignatorParts {
  std::string_view prefix;  // a view into the text given
  std::uint32_t number = 0;
  friend bool operator==(const DesignatorParts&, const DesignatorParts&) = default;
};

std::optional<DesignatorParts> split_designator(std::string_view text);

bool is_library_id(std::string_view text);

// "a"-"z" or a digit first, then "a"-"z", digits, "-" or one of `further`.
bool is_lower_slug(std::string_view text, std::string_view further = {});

}  // namespace kv_model
