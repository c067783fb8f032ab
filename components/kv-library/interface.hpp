// Interface definitions: which signals a kind of connection carries, the roles
// its ends take, which roles may meet and what it needs beside its wires.
// Names are compared byte for byte; lists are scanned in their order.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"
#include "kv-library/enums.hpp"

namespace kv_library {

struct SignalDef {
  std::string name;
  std::optional<std::string> label;  // shown instead of the name: "D+"
  bool required = false;
  std::optional<std::string> pairs_with;
  bool select = false;  // a select line each peripheral has for itself
  std::vector<std::string> aliases;
  std::optional<std::string> description;
  friend bool operator==(const SignalDef&, const SignalDef&) = default;
};

struct RoleDef {
  std::string name;
  std::string description;
  std::map<std::string, Direction> directions;  // by signal name
  friend bool operator==(const RoleDef&, const RoleDef&) = default;
};

namespace requirement {
struct PullUp {
  std::vector<std::string> signals;
  std::string note;
  friend bool operator==(const PullUp&, const PullUp&) = default;
};
struct Termination {
  std::array<std::string, 2> signals;
  std::string value;  // ohms, as written: "120R"
  std::string note;
  std::optional<Severity> severity;
  friend bool operator==(const Termination&, const Termination&) = default;
};
struct DifferentialPair {
  std::array<std::string, 2> signals;
  double impedance = 0.0;  // ohms
  std::string note;
  friend bool operator==(const DifferentialPair&, const DifferentialPair&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PullUp>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Termination>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DifferentialPair>);

// One alternative per kind, in the order of RequirementKind.
using Requirement = std::variant<PullUp, Termination, DifferentialPair>;
inline const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Requirement>) {
  return requirement_tagging();
}
}  // namespace requirement

using Requirement = requirement::Requirement;

struct InterfaceType {
  std::string id;
  std::string name;  // "I2C", as messages name it
  std::string description;
  Topology topology = Topology::bus;
  std::vector<SignalDef> signals;
  std::vector<RoleDef> roles;
  std::vector<std::array<std::string, 2>> links;  // unordered pairs of roles
  std::vector<Requirement> requires_;

  // Reads a parsed definition, naming the place of a refused value.
  static kv_json::PathReadResult<InterfaceType> read_with_path(const kv_json::Value& value);
  kv_json::Value to_value() const;
  void write_json(std::string& out) const;

  // The first signal whose name, then aliases in order, is the text.
  const SignalDef* signal(std::string_view name) const noexcept;
  std::optional<std::string> canonical_signal(std::string_view name) const;
  const RoleDef* role(std::string_view name) const noexcept;
  // Some link joins the two roles, either way round.
  bool roles_linked(std::string_view a, std::string_view b) const noexcept;
  // As role and signal, or the sentence naming what is not there.
  std::expected<const RoleDef*, std::string> find_role(std::string_view role) const;
  std::expected<const SignalDef*, std::string> find_signal(std::string_view signal) const;

  // Whether the definition may enter the library: nothing, or the first
  // problem as a sentence naming the interface by its id.
  std::optional<std::string> check() const;
  // The signals that meet when an end of role a joins an end of role b: pairs
  // (signal at a, its counterpart at b) in signal order; or why they can't
  // meet (roles not linked, two drivers on one signal).
  std::expected<std::vector<std::pair<std::string, std::string>>, std::string> connect(
      std::string_view a, std::string_view b) const;

  friend bool operator==(const InterfaceType&, const InterfaceType&) = default;
};

// "a–b" per link, in order, for sentences that list the links.
std::vector<std::string> link_labels(const std::vector<std::array<std::string, 2>>& links);

const kv_json::RecordInfo& json_record(kv_json::Tag<SignalDef>);
const kv_json::RecordInfo& json_record(kv_json::Tag<RoleDef>);
const kv_json::RecordInfo& json_record(kv_json::Tag<InterfaceType>);

}  // namespace kv_library

// Read from a parsed value (a library file, a draft), a bad number inside a point
// or triple is reported at the point, not at its index.
template <>
inline constexpr bool kv_json::unindexed_points<kv_library::InterfaceType> = true;
