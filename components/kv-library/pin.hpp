// A part's pin table: one `Pin` per physical pin, with its pull, logic levels
// and peripheral functions, and the lookups that turn a pin reference into
// pins. A reference beginning "#" selects by number ("#5"), any other text by
// name or alias, byte for byte; every lookup answers in table order.
#pragma once

#include <expected>
#include <optional>
#include <set>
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

  // A pin of that number, name and type, every other member at its default.
  static Pin make(std::string number, std::string name, ElectricalType type);
  // An unnumbered, unnamed pin of unspecified type and nothing else.
  static Pin default_pin();

  // The text is the pin's name or one of its aliases.
  bool answers_to(std::string_view text) const noexcept;
  bool has_function(std::string_view peripheral, std::string_view signal) const noexcept;
  // The supply pins the logic levels refer to, as written and with repeats:
  // per entry its `at` pin, then the supplies of vil, vih, vol, voh.
  std::vector<std::string_view> level_supply_pins() const;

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
// The pins that list the function (peripheral and signal in one entry).
PinRefs pins_with_function(const std::vector<Pin>& pins, std::string_view peripheral,
                           std::string_view signal);
// Every pin's name, then its aliases, in table order; repeats kept.
std::vector<std::string_view> pin_name_candidates(const std::vector<Pin>& pins);
// The signal of every function of that peripheral, in table order; repeats kept.
std::vector<std::string_view> peripheral_signal_names(const std::vector<Pin>& pins,
                                                      std::string_view peripheral);
// Pins whose number is no pad's; pad numbers that are no pin's (byte order).
PinRefs pins_without_pad(const std::vector<Pin>& pins, const std::set<std::string>& pads);
std::vector<std::string_view> pads_without_pin(const std::set<std::string>& pads,
                                               const std::set<std::string>& pin_numbers);
std::vector<std::string_view> pad_number_list(const std::set<std::string>& pads);
// The first list's texts, then the second's.
std::vector<std::string> join_pin_lists(const std::vector<std::string>& first,
                                        const std::vector<std::string>& second);

// The pins' numbers as a set, byte order.
std::set<std::string> pin_numbers(const std::vector<Pin>& pins);

// The pins of type power-in or power-out whose name is no ground name.
PinRefs supply_pins(const std::vector<Pin>& pins);

// One pin per pad number, named as numbered, all of one type.
std::vector<Pin> pins_from_footprint(const std::vector<std::string>& numbers, ElectricalType type);

const kv_json::RecordInfo& json_record(kv_json::Tag<Pull>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SupplyPoint>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LogicLevels>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pin>);

}  // namespace kv_library
