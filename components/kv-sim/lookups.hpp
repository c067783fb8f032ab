// Nets and pins as the setup names them ("VOUT", "R1.2", "U1.#3") and as the
// device kinds find them (a diode's "K", an op-amp's outputs).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-circuit/circuit.hpp"

namespace kv_library {
struct LibraryPart;
}

namespace kv_sim {

// Nets by name and components by path and designator, built once per
// preparation so that every lookup stays constant-time on large circuits. The
// first net or component of a name wins, as a scan in circuit order would find.
class CircuitIndex {
 public:
  explicit CircuitIndex(const kv_circuit::Circuit& circuit);
  const kv_circuit::Circuit& circuit() const noexcept { return *circuit_; }
  const kv_circuit::Net* net(std::string_view name) const;
  const kv_circuit::Component* by_path(std::string_view path) const;
  // By path, else the first component with that designator.
  const kv_circuit::Component* component(std::string_view reference) const;
  // The first rail of a net, and a part's regulator records in circuit order.
  const kv_circuit::Rail* rail(std::string_view net) const;
  std::span<const kv_circuit::Regulator* const> regulators(std::string_view path) const;

 private:
  const kv_circuit::Circuit* circuit_;
  std::unordered_map<std::string_view, const kv_circuit::Net*> nets_;
  std::unordered_map<std::string_view, const kv_circuit::Component*> paths_;
  std::unordered_map<std::string_view, const kv_circuit::Component*> designators_;
  std::unordered_map<std::string_view, const kv_circuit::Rail*> rails_;
  std::unordered_map<std::string_view, std::vector<const kv_circuit::Regulator*>> regulators_;
};

std::expected<const kv_circuit::Net*, std::string> find_net(const CircuitIndex& index,
                                                            std::string_view name);
// By exact name (one only), else by number with one leading "#" dropped.
std::expected<const kv_circuit::ComponentPin*, std::string> find_pin(
    const kv_circuit::Component& component, std::string_view text);
// A net name, or a part reference, "." and a pin reference: gives the net's name.
std::expected<std::string, std::string> resolve_net_ref(const CircuitIndex& index,
                                                        std::string_view text);

// The component pins behind a pin reference of the part's chosen package.
std::vector<const kv_circuit::ComponentPin*> role_pins(const kv_circuit::Component& component,
                                                       const kv_library::LibraryPart& part,
                                                       std::string_view reference);
// A pin through the symbol's pin-name map, else by exact name, else by number.
const kv_circuit::ComponentPin* find_pin_by_role(const kv_circuit::Component& component,
                                                 const kv_library::LibraryPart& part,
                                                 std::string_view name);

bool is_opamp_text(std::string_view text);
bool is_opamp_part(const kv_library::LibraryPart& part);

struct OpAmpUnit {
  std::string name;  // "", "A", "1"
  std::string plus;
  std::string minus;
  std::string output;
  friend bool operator==(const OpAmpUnit&, const OpAmpUnit&) = default;
};

struct OpAmpPins {
  std::vector<OpAmpUnit> units;  // in label order
  std::string positive;
  std::string negative;
  friend bool operator==(const OpAmpPins&, const OpAmpPins&) = default;
};

// The amplifiers and supplies read from the pin names, or none.
std::optional<OpAmpPins> op_amp_pin_roles(const std::vector<kv_circuit::ComponentPin>& pins);

}  // namespace kv_sim
