// The read-only view every pin-map and starter question goes through: the
// circuit's components by path and nets by name, with the library beside
// them, and the walks over a net that judge an MCU pin by what hangs on it.
//
//   kv_firmware::CircuitView view(circuit, library);
//   for (const auto& r : view.reachable_members(*net, mcu.path)) ...
//
// Every lookup that finds nothing (an unknown part id, a missing net, an
// empty index) answers "not there"; nothing here fails.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-circuit/circuit.hpp"

namespace kv_library {
class Library;
struct Identity;
struct Pin;
struct PartInterface;
}  // namespace kv_library

namespace kv_firmware {

struct Reached {
  const kv_circuit::NetMember* member = nullptr;
  const kv_circuit::NetMember* via = nullptr;  // the series resistor's member on the walked net
};

enum class PullLevel : std::uint8_t { High, Low, None };
enum class TranslatorFlow : std::uint8_t { ToFar, ToQueried, Both, None };

struct LedOnNet {
  const kv_circuit::Component* led = nullptr;
  bool anode = false;
  std::optional<kv_circuit::NetKind> rail;  // none: the other side isn't a rail
};

struct ButtonOnNet {
  const kv_circuit::Component* button = nullptr;
  kv_circuit::NetKind rail = kv_circuit::NetKind::ground;
};

// How a CAN bus is terminated at this board.
struct Termination {
  enum class Kind : std::uint8_t { Fitted, ThroughJumper, Split, NotFitted, Missing };
  Kind kind = Kind::Missing;
  std::string resistor;                  // Fitted, NotFitted, ThroughJumper; Split: the CANH side
  std::string other;                     // ThroughJumper: the part to bridge; Split: the CANL side
  std::optional<std::string> capacitor;  // Split: from the midpoint to ground
  bool operator==(const Termination&) const = default;
};

struct FrequencyKnown {
  bool known = false;
  std::uint64_t hz = 0;
};

class CircuitView {
 public:
  CircuitView(const kv_circuit::Circuit& circuit, const kv_library::Library& library);

  const kv_circuit::Circuit& circuit() const { return *circuit_; }
  const kv_library::Library& library() const { return *library_; }
  const kv_circuit::Component* component(std::string_view path) const;
  const kv_circuit::Net* net(std::string_view name) const;
  bool has_components() const { return !components_.empty(); }

  // The component's library pins for its package; empty when unknown.
  std::span<const kv_library::Pin> library_pins(const kv_circuit::Component& c) const;
  const kv_library::Pin* library_pin(const kv_circuit::Component& c, std::string_view number) const;
  const kv_circuit::Net* pin_net(const kv_circuit::Component& c, std::string_view name) const;
  const kv_circuit::Net* pin_net_or_alias(const kv_circuit::Component& c,
                                          std::string_view name) const;
  const kv_circuit::Net* other_pin_net(const kv_circuit::NetMember& member) const;
  const kv_circuit::ComponentPin* interface_pin(const kv_circuit::Component& c,
                                                const kv_library::PartInterface& interface,
                                                std::string_view signal) const;

  // A two-pin part that is the generic resistor, or a passive whose value
  // states ohms with the Greek capital omega.
  bool is_resistor(const kv_circuit::Component& c) const;

  // The net's other members, each followed by the members one series
  // resistor away; never deeper.
  std::vector<Reached> reachable_members(const kv_circuit::Net& net,
                                         std::string_view excluded_path) const;
  PullLevel pull_level(const kv_circuit::Net& net) const;
  std::string describe_device_pins(std::span<const kv_circuit::NetMember* const> members) const;
  std::vector<std::string> devices_on_net(const kv_circuit::Net& net,
                                          std::string_view excluded_path) const;
  std::pair<const kv_circuit::Net*, TranslatorFlow> through_translator(
      const kv_circuit::NetMember& member) const;
  const kv_circuit::Net* translated_net(const kv_circuit::Net& net,
                                        std::string_view excluded_path) const;
  std::optional<LedOnNet> led_on_net(const kv_circuit::Component& mcu,
                                     const kv_circuit::Net& net) const;
  std::optional<ButtonOnNet> button_on_net(const kv_circuit::Component& mcu,
                                           const kv_circuit::Net& net) const;
  std::optional<std::string> button_on_pin_named(const kv_circuit::Component& mcu,
                                                 std::span<const std::string_view> names) const;
  FrequencyKnown frequency_known(const kv_circuit::Component& c) const;

  Termination can_termination(const kv_circuit::Component& c) const;
  Termination termination_between(const kv_circuit::Net& canh, const kv_circuit::Net& canl) const;
  const kv_circuit::Component* can_transceiver(const kv_circuit::Component& controller) const;
  // A crystal, or a driving output, on the part's OSC1 pin that states its frequency.
  FrequencyKnown oscillator_known(const kv_circuit::Component& c) const;

 private:
  const kv_circuit::Circuit* circuit_;
  const kv_library::Library* library_;
  std::unordered_map<std::string_view, const kv_circuit::Component*> components_;
  std::unordered_map<std::string_view, const kv_circuit::Net*> nets_;
};

// The 7-bit I2C address of a part, or the lower-case reason it isn't known;
// never a guess.
std::expected<std::uint8_t, std::string> device_i2c_address(const CircuitView& view,
                                                            const kv_circuit::Component& c);
std::string address_ties_text(std::span<const std::string> ties);
// The ID-reading recipe of a part's interface named "i2c" or "spi".
std::optional<kv_library::Identity> interface_identity(const kv_library::Library& library,
                                                       std::string_view part_id,
                                                       std::string_view interface_name);
// The designator of the first part of that category on the net, through series resistors.
std::optional<std::string> part_on_net(const CircuitView& view, std::string_view mcu_path,
                                       std::string_view net_name, kv_library::Category category);

// The text the starters show a component by.
std::string component_label(const kv_circuit::Component& c);
bool aliases_match_any(const kv_library::Pin& pin, std::span<const std::string_view> names);

// ---- Natural order of names ---------------------------------------------------

struct NaturalKey {
  std::string_view stem;
  std::uint64_t number = 0;  // 0 without trailing digits or past 64 bits
  std::string_view whole;
};
NaturalKey split_trailing_number(std::string_view text);
// U2 < U10, GPIO9 < GPIO10: stem bytewise, then the trailing number, then the whole text.
std::strong_ordering compare_natural(std::string_view a, std::string_view b);

}  // namespace kv_firmware
