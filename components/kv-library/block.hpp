// Library blocks: reusable sub-circuits (a regulator with its capacitors, a
// sensor with its pull-ups) whose parameters choose what an instance holds.
// Items carry `when` conditions over the parameters; a configuration gives
// every parameter one value, and an item is present when its condition holds.
//
//   auto read = kv_library::Block::read_with_path(value);   // a blocks/ file
//   auto config = block.resolve_parameters(given);          // an instance's values
//   if (kv_library::when_holds(net.when, *config)) ...
//   if (auto e = kv_library::check_block(block, lookup)) drop(*e);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"
#include "kv-json/value.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/range.hpp"

namespace kv_library {

// Parameter id -> wanted value; every entry must hold.
using When = std::map<std::string, WhenValue>;

// One value for every parameter of a block, by parameter id (byte order).
using Configuration = std::map<std::string, kv_json::Value>;

// A part's `value` or `package`: the text itself, or {"param": id} for the
// text the block's parameter has in the configuration at hand.
struct SettingParam {
  std::string param;
  friend bool operator==(const SettingParam&, const SettingParam&) = default;
};
using Setting = std::variant<std::string, SettingParam>;
const kv_json::Untagged& json_untagged(kv_json::Tag<Setting>);

struct Parameter {
  std::string id;
  std::string label;
  ParameterKind kind = ParameterKind::choice;
  std::vector<std::string> choices;
  std::optional<Unit> unit;
  kv_json::Value default_;  // any JSON value, null included
  std::optional<std::string> description;

  // Whether the value suits the parameter, or the sentence against it.
  std::optional<std::string> check_value(const kv_json::Value& value) const;

  friend bool operator==(const Parameter&, const Parameter&) = default;
};

struct Port {
  std::string id;
  std::string description;
  std::optional<std::string> interface;
  std::optional<std::string> role;
  std::optional<std::string> exports;          // "u1.i2c" or "nested.PORT"
  std::map<std::string, std::string> signals;  // signal -> pin inside the block
  std::optional<Direction> direction;
  std::optional<Range> voltage;
  std::optional<When> when;

  // Carries a whole interface (exported or wired signal by signal).
  bool is_interface_port() const noexcept { return exports.has_value() || !signals.empty(); }

  friend bool operator==(const Port&, const Port&) = default;
};

struct BlockPart {
  std::string id;
  std::optional<std::string> part;
  std::optional<std::string> block;
  std::optional<Setting> value;
  std::optional<Setting> package;
  std::map<std::string, kv_json::Value> params;  // a nested block's parameter values
  std::optional<std::string> name;
  bool dnp = false;
  std::optional<std::string> note;
  std::optional<std::string> extended;
  std::map<std::string, std::string> legend;  // pad number -> silkscreen label
  std::optional<When> when;
  friend bool operator==(const BlockPart&, const BlockPart&) = default;
};

struct BlockNet {
  std::optional<std::string> name;
  std::vector<std::string> pins;
  std::vector<std::string> connect;
  std::optional<When> when;
  friend bool operator==(const BlockNet&, const BlockNet&) = default;
};

struct BlockNc {
  std::vector<std::string> pins;
  std::optional<When> when;
  std::optional<std::string> note;
  friend bool operator==(const BlockNc&, const BlockNc&) = default;
};

struct Placement {
  std::array<double, 2> at{};  // mm
  double rotate = 0.0;         // degrees
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct Near {
  std::string part;
  std::string to;  // a pin reference inside the block
  double max = 0.0;
  friend bool operator==(const Near&, const Near&) = default;
};

struct Group {
  std::vector<std::string> parts;
  double max = 0.0;
  std::optional<std::string> note;
  friend bool operator==(const Group&, const Group&) = default;
};

struct BlockIsolation {
  std::vector<std::string> barrier;
  std::vector<std::string> field;  // parts and ports on the field side
  double gap = 0.0;                // mm
  std::optional<std::string> note;
  std::optional<When> when;
  friend bool operator==(const BlockIsolation&, const BlockIsolation&) = default;
};

struct LayoutTemplate {
  std::optional<std::string> anchor;
  std::map<std::string, Placement> place;
  std::vector<Near> near;
  std::vector<Group> groups;
  // Absent and empty differ: with no list the isolation analysis has nothing
  // to say; with one whose entries all fail their conditions it has none.
  std::optional<std::vector<BlockIsolation>> isolation;

  // None without an `isolation` list; else the entries whose `when` holds.
  std::optional<std::vector<const BlockIsolation*>> active_isolation(
      const Configuration& config) const;

  friend bool operator==(const LayoutTemplate&, const LayoutTemplate&) = default;
};

struct Note {
  std::string text;
  std::optional<std::string> cite;
  friend bool operator==(const Note&, const Note&) = default;
};

struct RegisterWrite {
  std::vector<std::uint8_t> register_;  // address bytes in the order written
  std::optional<std::uint8_t> set;
  std::optional<std::uint8_t> clear;
  std::optional<std::uint8_t> value;
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

struct PinLevel {
  std::string pin;
  BootLevel level = BootLevel::high;
  friend bool operator==(const PinLevel&, const PinLevel&) = default;
};

struct FirmwareStep {
  std::optional<std::string> part;
  std::string text;
  std::string cite;
  std::optional<RegisterWrite> i2c;
  std::optional<PinLevel> gpio;
  std::optional<std::uint32_t> wait_us;
  std::optional<When> when;

  // The rule of one step on its own, or the first sentence against it.
  std::optional<std::string> check() const;

  friend bool operator==(const FirmwareStep&, const FirmwareStep&) = default;
};

class LibraryLookup;

// What a block part resolves to in one configuration: the library part, the
// chosen package and that package as built at load (its pins and pads).
struct PartPackage {
  const Part* part = nullptr;
  const Package* package = nullptr;
  const Resolved* built = nullptr;
};

// One reference written inside a block, resolved.
struct Endpoint {
  enum class Kind : std::uint8_t { own_port, nested_port, interface, part_pins };
  Kind kind = Kind::own_port;
  std::string part;  // the part entry's id (part pins)
  PinRefs pins;      // part pins
};

// (part id, pin number) -> the label of the first connection that reached it.
using PinMap = std::map<std::pair<std::string, std::string>, std::string>;

struct Block {
  std::string id;
  std::string name;
  std::string description;
  Category category = Category::other;
  std::vector<std::string> keywords;
  std::vector<Parameter> parameters;
  std::vector<Port> ports;
  std::vector<BlockPart> parts;
  std::vector<BlockNet> nets;
  std::vector<BlockNc> nc;
  LayoutTemplate layout;
  std::vector<Note> notes;
  std::vector<FirmwareStep> firmware;
  Provenance provenance;
  Verification verification = Verification::unverified;

  // Reads a parsed block document, naming the place of a refused value.
  static kv_json::PathReadResult<Block> read_with_path(const kv_json::Value& value);
  kv_json::Value to_value() const;

  // ---- parameters and conditions ----

  // The first parameter of that id.
  const Parameter* parameter(std::string_view id) const noexcept;
  // An instance's given values checked and completed with the defaults.
  std::expected<Configuration, std::string> resolve_parameters(
      const std::map<std::string, kv_json::Value>& given) const;
  // The text a setting stands for; `unit` is what the part's value expects
  // (none for a package). Nothing when the parameter holds no text.
  std::expected<std::optional<std::string>, std::string> resolve_setting(
      const Configuration& config, const Setting& setting, std::optional<Unit> unit) const;
  // The first part entry of that id whose `when` holds.
  const BlockPart* active_part(std::string_view id, const Configuration& config) const noexcept;
  // Every combination of choices and flags (value parameters at their
  // default), the first parameter varying slowest; at most 256.
  std::expected<std::vector<Configuration>, std::string> configurations() const;

  // ---- one configuration against the library ----

  // Expands the configuration and resolves every reference in it; adds the
  // ids of the ports it connects inside the block to `used`.
  std::optional<std::string> check_configuration(const LibraryLookup& lookup,
                                                 const Configuration& config,
                                                 std::set<std::string>& used) const;
  std::expected<Endpoint, std::string> resolve_pin(const LibraryLookup& lookup,
                                                   const Configuration& config,
                                                   std::string_view reference,
                                                   bool interfaces_allowed) const;
  std::expected<PartPackage, std::string> part_package(const LibraryLookup& lookup,
                                                       const Configuration& config,
                                                       const BlockPart& entry) const;
  std::optional<std::string> check_export(const LibraryLookup& lookup, const Configuration& config,
                                          std::string_view exports, std::string_view interface,
                                          std::string_view label) const;

  friend bool operator==(const Block&, const Block&) = default;
};

// The library as the block checks see it while it is being built. Answers
// reflect the library at the time of the call; nothing here fails.
class LibraryLookup : public InterfaceLookup {
 public:
  // A library part with its built packages, one per package in the part's order.
  struct PartEntry {
    const Part* part = nullptr;
    std::span<const Resolved> packages;
  };
  virtual std::optional<PartEntry> part(std::string_view id) const = 0;
  virtual const Block* block(std::string_view id) const = 0;
  // The ids of every part and block, for hints.
  virtual std::vector<std::string_view> ids() const = 0;
};

// The whole block: its id, texts, provenance, parameters, ports, parts and
// conditions, then every configuration, the ports, notes and firmware steps;
// the first problem as "`{id}`: {sentence}".
std::optional<std::string> check_block(const Block& block, const LibraryLookup& lookup);

// An absent or empty condition holds; otherwise every entry must.
bool when_holds(const std::optional<When>& when, const Configuration& config);

// A choice's options as JSON texts.
std::vector<kv_json::Value> choice_values(std::span<const std::string> choices);
// Every combination so far once per value, the older parameters varying slowest.
std::vector<Configuration> extend_combinations(const std::vector<Configuration>& so_far,
                                               std::string_view id,
                                               std::span<const kv_json::Value> values);
// "{error} (with p = v, ...)" when the block has parameters; else the error.
std::string configuration_label(std::string_view error, bool has_parameters,
                                const Configuration& config);
// Adds the endpoint's part pins under the label, keeping a pin's earlier label.
void join_pins(PinMap& map, const Endpoint& endpoint, std::string_view label);

const kv_json::RecordInfo& json_record(kv_json::Tag<SettingParam>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Parameter>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Port>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BlockPart>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BlockNet>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BlockNc>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Placement>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Near>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Group>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BlockIsolation>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LayoutTemplate>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Note>);
const kv_json::RecordInfo& json_record(kv_json::Tag<RegisterWrite>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PinLevel>);
const kv_json::RecordInfo& json_record(kv_json::Tag<FirmwareStep>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Block>);

}  // namespace kv_library

// Read from a parsed value (a library file, a draft), a bad number inside a point
// or triple is reported at the point, not at its index.
template <>
inline constexpr bool kv_json::unindexed_points<kv_library::Block> = true;
