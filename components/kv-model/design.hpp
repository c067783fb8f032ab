// The design document: the one file the user and the assistant edit.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-model/board.hpp"
#include "kv-model/enums.hpp"
#include "kv-model/error.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-model/nets.hpp"
#include "kv-model/schematic.hpp"

namespace kv_json {
class Value;
}

namespace kv_model {

struct ResolvedDesign;

struct BriefItem {
  std::string id;
  std::string text;
  BriefStatus status = BriefStatus::open;
  bool operator==(const BriefItem&) const = default;
};

// A dimension users tune; expressions elsewhere refer to it by id. Plain numbers.
struct Parameter {
  std::string id;
  std::string label;
  double value = 0;
  double min = 0;
  double max = 0;
  std::optional<double> step;
  bool operator==(const Parameter&) const = default;
};

struct Sourcing {
  std::optional<std::string> lcsc;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  bool operator==(const Sourcing&) const = default;
  bool is_empty() const { return !lcsc && !mpn && !manufacturer; }
  // Trims the three texts, drops blank ones and upper-cases the LCSC number.
  void trim_text();
};

// A std::map whose copies make their entries in key order, each entry's node and
// texts allocated one after another. The map's own copy makes them in tree order,
// which scatters neighbouring entries over the allocator's pages: every later walk
// in key order (trimming, the checks, measuring, writing) then waits on memory at
// each entry, several times longer than over a map read from a document. Every
// change copies the design, and attribute maps are most of a text-heavy one.
// Otherwise it is the std::map it derives from.
template <class K, class V>
class KeyOrderMap : public std::map<K, V> {
 public:
  using Base = std::map<K, V>;
  using Base::Base;
  KeyOrderMap() = default;
  KeyOrderMap(const Base& other) {  // NOLINT: converts like the map it stands for
    for (const auto& entry : other) this->emplace_hint(this->end(), entry);
  }
  KeyOrderMap(Base&& other) noexcept : Base(std::move(other)) {}  // NOLINT
  KeyOrderMap(const KeyOrderMap& other) : KeyOrderMap(static_cast<const Base&>(other)) {}
  KeyOrderMap(KeyOrderMap&&) noexcept = default;
  ~KeyOrderMap() = default;
  KeyOrderMap& operator=(const KeyOrderMap& other) {
    if (this != &other) Base::operator=(KeyOrderMap(other));
    return *this;
  }
  KeyOrderMap& operator=(KeyOrderMap&&) noexcept = default;
  KeyOrderMap& operator=(const Base& other) {
    if (this != &other) Base::operator=(KeyOrderMap(other));
    return *this;
  }
  KeyOrderMap& operator=(Base&& other) noexcept {
    Base::operator=(std::move(other));
    return *this;
  }
  KeyOrderMap& operator=(std::initializer_list<typename Base::value_type> entries) {
    Base::operator=(entries);
    return *this;
  }
};

struct Part {
  std::string id;
  std::string part;  // a library part id or a generic part name
  std::optional<std::string> value;
  std::optional<std::string> package;
  std::optional<std::string> name;
  std::optional<std::string> note;
  bool dnp = false;
  Sourcing sourcing;
  KeyOrderMap<std::string, std::string> attributes;
  bool operator==(const Part&) const = default;
};

// Fields laid over one of a block's own parts. Unlike a part, "dnp" and "sourcing"
// remember whether they were given at all.
struct PartOverride {
  std::optional<std::string> part;
  std::optional<std::string> value;
  std::optional<std::string> package;
  std::optional<std::string> name;
  std::optional<std::string> note;
  std::optional<bool> dnp;
  std::optional<Sourcing> sourcing;
  KeyOrderMap<std::string, std::string> attributes;
  bool operator==(const PartOverride&) const = default;
};

// A block parameter keeps the JSON kind it was written in.
using ParamValue = std::variant<bool, double, std::string>;

struct Block {
  std::string id;
  std::string block;  // the library block's id
  KeyOrderMap<std::string, ParamValue> params;
  KeyOrderMap<PartPath, PartOverride> overrides;  // path below the block
  std::optional<std::string> name;
  std::optional<std::string> note;
  bool operator==(const Block&) const = default;
};

struct Design {
  std::uint32_t version = 0;
  std::string title;
  std::vector<BriefItem> brief;
  std::vector<Parameter> parameters;
  std::optional<Board> board;
  std::vector<Block> blocks;
  std::vector<Part> parts;
  std::vector<DesignNet> nets;
  // interface reference ("mcu.spi0") -> signal name -> pin carrying it
  std::map<PinRef, std::map<std::string, PinSpec>> pinmux;
  std::map<PartPath, std::string> designators;
  Layout layout;
  Schematic schematic;
  Assembly assembly;
  Checks checks;
  bool operator==(const Design&) const = default;

  // Tidies the free texts of a freshly read or changed design, in place: trims
  // white space, drops blank optional texts and settings that say nothing.
  void trim_text();

  // The whole-design checks, then resolution: nothing when the design holds, else
  // every problem of the first stage that found any. Never changes the design.
  std::expected<void, ModelErrors> validate() const;
  // Every length and angle of the board and the layout as numbers, checked; or every
  // field that fails, or else every board and layout rule the numbers break.
  std::expected<ResolvedDesign, ModelErrors> resolve() const;
};

// Trims a part's or an override's four optional texts and its attribute values.
void trim_part_texts(std::optional<std::string>& value, std::optional<std::string>& package,
                     std::optional<std::string>& name, std::optional<std::string>& note,
                     std::map<std::string, std::string>& attributes);

// The failure of a record read: where (steps from the root of the value read) and
// the reader's own words, before the model rewords them.
struct ReadFailure {
  kv_json::ErrorPath path;
  std::string message;
};

// Reads the Design record from a JSON value (read only), stopping at the first fault.
std::expected<Design, ReadFailure> read_design_tracked(const kv_json::Value& document);

// The reading stages alone: size, version, records and trimming, without the
// whole-design checks and resolution. For looking at how a document reads; every
// design that is kept goes through parse_design.
std::expected<Design, ModelErrors> read_design(const kv_json::Value& document);

// The design from its parsed JSON value, or the errors that say what is wrong.
std::expected<Design, ModelErrors> parse_design(const kv_json::Value& document);

}  // namespace kv_model
