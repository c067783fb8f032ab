// What a datasheet demands of the circuit around a part: `Check`s naming a
// `Rule` (twelve kinds told apart by "kind"), and the absolute maximum
// voltages of pins (`Limit`). Quantity texts are kept as written ("100nF")
// and read in their unit by whoever uses them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-json/tagged.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/forms.hpp"

namespace kv_library {

using PinPair = std::array<std::string, 2>;

namespace rule {
struct Connect {
  std::vector<std::string> pins;
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct Tie {
  std::vector<std::string> pins;
  TieTo to = TieTo::ground;
  friend bool operator==(const Tie&, const Tie&) = default;
};
struct Capacitor {
  std::vector<std::string> pins;
  std::string value;  // farads
  Per per = Per::pin;
  friend bool operator==(const Capacitor&, const Capacitor&) = default;
};
struct CapacitorBetween {
  PinPair pins;
  std::string value;
  std::optional<std::string> min;
  std::optional<std::string> max;
  friend bool operator==(const CapacitorBetween&, const CapacitorBetween&) = default;
};
struct Series {
  std::vector<std::string> pins;
  std::string value;  // ohms
  friend bool operator==(const Series&, const Series&) = default;
};
struct Pull {
  std::vector<std::string> pins;
  PullDirection direction = PullDirection::up;
  std::optional<std::string> value;
  friend bool operator==(const Pull&, const Pull&) = default;
};
struct Crystal {
  PinPair pins;
  std::string frequency;
  std::optional<std::string> built_in_load;
  friend bool operator==(const Crystal&, const Crystal&) = default;
};
struct Attached {
  std::string interface;
  friend bool operator==(const Attached&, const Attached&) = default;
};
struct Driven {
  std::vector<std::string> pins;
  friend bool operator==(const Driven&, const Driven&) = default;
};
struct NotConnected {
  std::vector<std::string> pins;
  friend bool operator==(const NotConnected&, const NotConnected&) = default;
};
struct Strap {
  std::vector<std::string> pins;
  StrapLevel level = StrapLevel::high;
  friend bool operator==(const Strap&, const Strap&) = default;
};
struct Filtered {
  std::vector<std::string> pins;
  std::vector<std::string> from;
  friend bool operator==(const Filtered&, const Filtered&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<Connect>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Tie>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Capacitor>);
const kv_json::RecordInfo& json_record(kv_json::Tag<CapacitorBetween>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Series>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pull>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Crystal>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Attached>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Driven>);
const kv_json::RecordInfo& json_record(kv_json::Tag<NotConnected>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Strap>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Filtered>);

// One alternative per kind, in the order of RuleKind. Declared beside the
// alternatives, where the codec looks for it.
using Rule = std::variant<Connect, Tie, Capacitor, CapacitorBetween, Series, Pull, Crystal,
                          Attached, Driven, NotConnected, Strap, Filtered>;
inline const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Rule>) {
  return rule_tagging();
}
}  // namespace rule

using Rule = rule::Rule;

struct Check {
  std::string id;
  Rule rule;
  Severity severity = Severity::error;
  std::string message;
  std::optional<std::string> cite;
  bool only_if_connected = false;
  friend bool operator==(const Check&, const Check&) = default;
};

struct Limit {
  std::vector<std::string> pins;
  std::optional<double> min;  // volts
  std::optional<LimitBound> max;
  std::optional<std::string> note;
  friend bool operator==(const Limit&, const Limit&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<Check>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Limit>);

}  // namespace kv_library
