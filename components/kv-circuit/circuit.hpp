// The expanded circuit of one design, as "circuit.json" stores it per
// revision, and the build that makes it.
//
//   kv_circuit::Circuit c = kv_circuit::build_circuit(design, library);
//   std::string text = kv_circuit::circuit_json(c);
//   if (const auto* u1 = c.component("u1")) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/report.hpp"
#include "kv-json/value.hpp"
#include "kv-library/enums.hpp"

namespace kv_json {
class Sink;
}
namespace kv_library {
class Library;
}
namespace kv_model {
struct Design;
}

namespace kv_circuit {

enum class NetKind : std::uint8_t { ground, power, signal };
enum class NetOrigin : std::uint8_t { design, block, interface, pin };
enum class Verdict : std::uint8_t { met, unknown, unmet };
enum class AssignmentSource : std::uint8_t { pinmux, auto_, planner };

struct Cheaper {
  std::string part;
  std::optional<std::string> package;
  std::string lcsc;
  kv_library::JlcClass jlc = kv_library::JlcClass::basic;
  bool drop_in = false;
  friend bool operator==(const Cheaper&, const Cheaper&) = default;
};

struct ComponentSourcing {
  std::optional<std::string> lcsc;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::optional<kv_library::JlcClass> jlc;
  std::optional<std::string> chosen;  // "design" or "library"
  std::optional<std::string> rated;
  std::optional<std::string> extended;
  std::vector<Cheaper> cheaper;
  bool empty() const noexcept {
    return !lcsc && !mpn && !manufacturer && !jlc && !chosen && !rated && !extended &&
           cheaper.empty();
  }
  friend bool operator==(const ComponentSourcing&, const ComponentSourcing&) = default;
};

struct ComponentPin {
  std::string number;
  std::string name;
  kv_library::ElectricalType type = kv_library::ElectricalType::unspecified;
  std::optional<std::string> net;
  bool nc = false;
};

struct Component {
  std::string path;
  std::string designator;
  std::string part;
  std::optional<std::string> title;
  std::optional<std::string> name;
  std::optional<std::string> value;
  std::optional<std::string> package;
  std::optional<std::string> footprint;
  std::optional<kv_library::Category> category;
  std::optional<kv_library::Verification> verification;
  ComponentSourcing sourcing;
  bool dnp = false;
  std::optional<std::string> block;
  std::vector<ComponentPin> pins;
};

struct NetMember {
  std::string pin;
  std::string part;
  std::string designator;
  std::string number;
  std::string name;
  kv_library::ElectricalType type = kv_library::ElectricalType::unspecified;
};

struct Net {
  std::string name;
  NetOrigin origin = NetOrigin::design;
  std::string class_ = "default";
  NetKind kind = NetKind::signal;
  std::optional<double> voltage;
  std::vector<NetMember> members;
  std::vector<std::string> ports;
};

struct BlockPort {
  std::string id;
  std::string description;
  std::optional<std::string> interface;
  std::optional<std::string> role;
  std::optional<kv_library::Direction> direction;
  std::optional<std::string> net;
  bool connected = false;
};

struct RelativePlacement {
  std::string part;
  std::array<double, 2> at{};
  double rotate = 0;
};
struct NearPin {
  std::string part;
  std::string to;
  std::vector<std::string> pins;
  double max = 0;
};
struct KeepTogether {
  std::vector<std::string> parts;
  double max = 0;
  std::optional<std::string> note;
};
struct LayoutHints {
  std::optional<std::string> anchor;
  std::vector<RelativePlacement> place;
  std::vector<NearPin> near;
  std::vector<KeepTogether> groups;
};

struct BlockInstance {
  std::string path;
  std::string block;
  std::string title;
  std::optional<std::string> name;
  std::optional<std::string> parent;
  std::map<std::string, kv_json::Value> settings;
  std::vector<std::string> parts;
  std::vector<std::string> blocks;
  std::vector<BlockPort> ports;
  LayoutHints layout;
  std::vector<kv_json::Value> firmware;  // the library's steps in its own form
  kv_library::Verification verification = kv_library::Verification::unverified;
};

struct InterfaceSignal {
  std::string signal;
  std::vector<std::string> pins;
  std::optional<std::string> net;
};
struct InterfaceUse {
  std::string interface;
  std::string owner;
  std::string id;
  std::string type;
  std::string role;
  std::vector<std::string> connected;
  std::vector<InterfaceSignal> signals;
};

struct PinAssignment {
  std::string interface;
  std::string part;
  std::string peripheral;
  std::string signal;
  std::string function;
  std::string pin;
  std::string number;
  std::optional<std::string> net;
  AssignmentSource source = AssignmentSource::pinmux;
};

struct RailSupply {
  enum class Kind : std::uint8_t { regulator, port, connector, through, name, none };
  Kind kind = Kind::none;
  std::string pin;   // regulator, connector
  std::string port;  // port
  std::string net;   // through
  std::string part;  // through
};
struct Rail {
  std::string net;
  std::optional<double> voltage;
  std::optional<double> min;
  std::optional<double> max;
  RailSupply supply;
  double load = 0;
  double peak = 0;
  std::vector<std::string> consumers;
};

struct Consumer {
  std::string part;
  double amps = 0;
  double peak = 0;
};
struct Regulator {
  std::string part;
  std::optional<std::string> output;
  std::optional<std::string> input;
  std::optional<double> vout;
  std::optional<double> vin;
  std::optional<double> rating;
  double load = 0;
  double peak = 0;
  std::vector<Consumer> consumers;
  std::vector<std::string> undeclared;
  bool linear = false;
  std::optional<double> dissipation;
  std::optional<double> dissipation_limit;
};

struct DecouplingCapacitor {
  std::string part;
  std::optional<double> farads;
  bool local = false;
};
struct Decoupled {
  std::string ic;
  std::string net;
  std::vector<std::string> pins;
  std::vector<DecouplingCapacitor> capacitors;
};

struct Isolation {
  std::vector<std::string> barrier;
  std::vector<std::string> field;
  std::vector<std::string> logic;
  std::vector<std::string> field_nets;
  std::vector<std::string> logic_nets;
  double gap = 0;
};

struct LegendPin {
  std::string pin;
  std::string text;
  bool fixed = false;
};
struct Legend {
  std::string part;
  std::vector<LegendPin> pins;
};

struct BriefClaim {
  std::string claim;
  Verdict verdict = Verdict::unknown;
  std::string reason;
  std::vector<std::string> parts;
};
struct BriefCheck {
  std::string item;
  Verdict verdict = Verdict::unknown;
  std::vector<BriefClaim> claims;
};

struct Counts {
  std::uint64_t components = 0;
  std::uint64_t populated = 0;
  std::uint64_t nets = 0;
  std::uint64_t pins = 0;
  std::uint64_t connected_pins = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t infos = 0;
  std::uint64_t waived = 0;
};

// What the circuit uses of the library, for the design's snapshot.
struct LibraryUses {
  std::map<std::string, std::set<std::string>> parts;  // part id -> package names
  std::set<std::string> blocks;
};

struct Circuit {
  std::vector<Component> components;
  std::vector<Net> nets;
  std::vector<BlockInstance> blocks;
  std::vector<InterfaceUse> interfaces;
  std::vector<PinAssignment> pin_assignments;
  std::vector<Rail> rails;
  std::vector<Regulator> regulators;
  std::vector<Decoupled> decoupling;
  std::vector<Isolation> isolation;
  std::vector<Legend> legends;
  std::vector<Finding> findings;
  std::vector<BriefCheck> brief;
  std::map<std::string, std::string> designators;
  bool designators_changed = false;
  Counts counts;

  const Component* component(std::string_view path) const;
  const Net* net(std::string_view name) const;
  LibraryUses library_uses() const;
  std::map<std::string, std::map<std::string, std::string>> pins_by_interface() const;
};

// Writes "circuit.json" into any sink (keys in the record order).
void write_circuit(kv_json::Sink& sink, const Circuit& circuit);
kv_json::Value circuit_to_value(const Circuit& circuit);
// The "circuit.json" text.
std::string circuit_json(const Circuit& circuit);

class PinPlanner;

// Expands, checks and assembles the design's circuit. Never fails on design
// content; a broken internal invariant throws.
Circuit build_circuit(const kv_model::Design& design, const kv_library::Library& library,
                      const PinPlanner* planner = nullptr);

}  // namespace kv_circuit
