// How the assistant sees the circuit's nets and the editor's selection, and the
// count of connections a move leaves open.
//
//   net_views(circuit.nets, 200)                  // [{"name", "kind", "members", ...}]
//   selection_views(design, {"r_led", "can/xcvr"})
//   open_connections({{"GND", 2}, {"VBUS", 1}}, {"GND"}) == 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_circuit {
struct Net;
}
namespace kv_model {
struct Design;
}

namespace korvane {

// A net as an object: "name", "kind", its first 16 members as "pin part.name"
// texts, "moreMembers" beyond 16, then "voltage" and "ports" when it has them.
kv_json::Value net_view(const kv_circuit::Net& net);
// The views of the first `limit` nets, in order.
kv_json::Array net_views(std::span<const kv_circuit::Net> nets, std::size_t limit);

enum class SelectedKind : std::uint8_t { part, block, net, missing };

struct Inside {
  std::string block;  // the block's id in the design
  std::string uses;   // the library block it uses
  bool operator==(const Inside&) const = default;
};

// One selected item of the editor.
struct Selected {
  std::string item;
  SelectedKind kind = SelectedKind::missing;
  std::optional<std::string> uses;
  std::optional<std::string> name;
  std::optional<std::string> value;
  std::optional<std::string> package;
  std::optional<Inside> inside;
  std::vector<std::string> pins;  // a named net's pins as pin references
  bool operator==(const Selected&) const = default;
};

std::vector<Selected> selection_views(const kv_model::Design& design,
                                      std::span<const std::string> items);
// Absent fields and an empty pin list are left out.
kv_json::Value selected_value(const Selected& selected);

// The sum of the open counts of the map's nets named in the list.
std::uint64_t open_connections(const std::map<std::string, std::uint64_t>& open,
                               std::span<const std::string> nets);
// "3 connections", "1 connection": what the placing tool says is left to route.
std::string connections_left_text(std::uint64_t count);

}  // namespace korvane
