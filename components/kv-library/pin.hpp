// A part's pin table: one `Pin` per physical pin, with its pull, logic levels
// and peripheral functions, and the lookups that turn a pin reference into
// pins. A reference beginning "#" selects by number ("#5"), any other text by
// name or alias, byte for byte; every lookup answers in table order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/range.hpp"

namespace kv_library {

struct Pull {
  PullDirection direction = PullDirection::up;
  std::optional<Range> ohms;
  std::optional<Range> current;  // amperes
  bool configurable = false;
  std::optional<std::string> note;
  friend bool operator==(const Pull&, const Pull&) = default;
};

// The supply pin and voltage at which a set of logic levels holds.
struct SupplyPoint {
  std::string pin;
  double volts = 0.0;
  friend bool operator==(const SupplyPoint&, const SupplyPoint&) = default;
};

struct LogicLevels {
  std::optional<SupplyPoint> at;
  std::optional<Level> vil;
  std::optional<Level> vih;
  std::optional<Level> vol;
  std::optional<Level> voh;
  std::optional<double> iol;  // amperes
  std::optional<double> ioh;
  std::optional<std::string> note;
  friend bool operator==(const LogicLevels&, const LogicLevels&) = default;
};

struct Pin {
  std::string number;  // as printed in the datasheet: "1", "A12"
  std::string name;
  ElectricalType type = ElectricalType::input;
  std::vector<std::string> aliases;
  bool active_low = false;
  std::vector<PinFunction> functions;
  std::optional<std::string> group;
  std::optional<std::string> description;
  std::optional<Pull> pull;
  std::vector<LogicLevels> levels;
  std::optional<Range> led_current;  // amperes

  // The text is the pin's name or one of its aliases.
  bool answers_to(std::string_view text) const noexcept;
  bool has_function(std::string_view peripheral, std::string_view signal) const noexcept;

  friend bool operator==(const Pin&, const Pin&) = default;
};

using PinRefs = std::vector<const Pin*>;

// The pins whose name or an alias is the text; whose number is the text.
PinRefs pins_with_name(const std::vector<Pin>& pins, std::string_view name);
PinRefs pins_with_number(const std::vector<Pin>& pins, std::string_view number);
// "#N" by number, anything else by name or alias; possibly none.
PinRefs select_pins(const std::vector<Pin>& pins, std::string_view reference);
// As select_pins, or "`{quoted}` is not a pin of {part}: {hint}".
std::expected<PinRefs, std::string> find_pin(const std::vector<Pin>& pins,
                                             std::string_view reference, std::string_view quoted,
                                             std::string_view part);
// One pin per pad number, named as numbered, all of one type.
std::vector<Pin> pins_from_footprint(const std::vector<std::string>& numbers, ElectricalType type);

const kv_json::RecordInfo& json_record(kv_json::Tag<Pull>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SupplyPoint>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LogicLevels>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pin>);

}  // namespace kv_library
