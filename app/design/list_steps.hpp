// List steps of the design service: the nets the router drew, the bill's
// extended parts, the pins a draft's symbol is drawn from, and the pin
// assignments a change moved.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-library/enums.hpp"

namespace kv_board {
struct BuiltBoard;
}
namespace kv_catalog {
struct CatalogPart;
}
namespace kv_circuit {
struct PinAssignment;
}
namespace kv_library {
struct DraftPin;
struct Pin;
}  // namespace kv_library

namespace korvane {

// The net of each auto-routed track, then of each auto-routed via, by the
// element's net index; the caller keeps each name once.
std::vector<std::string> auto_routed_nets(const kv_board::BuiltBoard& board);

// A number of the bill with the class its own line carries.
struct BillNumber {
  std::string lcsc;
  std::optional<kv_library::JlcClass> line_class;
};

// The numbers whose class is extended: the catalogue record's class when it
// has one, else the bill line's.
std::vector<std::string> extended_lcsc_numbers(
    std::span<const BillNumber> numbers,
    const std::map<std::string, kv_catalog::CatalogPart>& cached);

// The draft's pins the automatic symbol is drawn from: numbered (trimmed, the
// first of a number winning), named by their trimmed name or else their number,
// unspecified when they have no type.
std::vector<kv_library::Pin> draft_pins_for_symbol(std::span<const kv_library::DraftPin> pins);

struct PinChange {
  std::string interface;
  std::string signal;
  std::string earlier;
  std::string now;
  bool operator==(const PinChange&) const = default;
};

// For each new assignment whose first earlier match (same interface and
// signal) had another pin, the move.
std::vector<PinChange> pin_assignment_changes(std::span<const kv_circuit::PinAssignment> now,
                                              std::span<const kv_circuit::PinAssignment> earlier);

}  // namespace korvane
