#include "design/list_steps.hpp"

#include <algorithm>
#include <set>

#include "kv-board/board.hpp"
#include "kv-catalog/part.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-library/pin.hpp"
#include "kv-library/wizard/draft.hpp"
#include "kv-model/text.hpp"

namespace korvane {

std::vector<std::string> auto_routed_nets(const kv_board::BuiltBoard& board) {
  std::vector<std::string> out;
  auto add = [&](std::size_t net) {
    if (net < board.nets.size()) out.push_back(board.nets[net].name);
  };
  for (const kv_board::BoardTrack& t : board.tracks)
    if (t.auto_routed) add(t.net);
  for (const kv_board::BoardVia& v : board.vias)
    if (v.auto_routed) add(v.net);
  return out;
}

std::vector<std::string> extended_lcsc_numbers(
    std::span<const BillNumber> numbers,
    const std::map<std::string, kv_catalog::CatalogPart>& cached) {
  std::vector<std::string> out;
  for (const BillNumber& n : numbers) {
    std::optional<kv_library::JlcClass> cls;
    if (auto it = cached.find(n.lcsc); it != cached.end()) cls = it->second.jlc;
    if (!cls) cls = n.line_class;
    if (cls == kv_library::JlcClass::extended) out.push_back(n.lcsc);
  }
  return out;
}

std::vector<kv_library::Pin> draft_pins_for_symbol(std::span<const kv_library::DraftPin> pins) {
  std::vector<kv_library::Pin> out;
  std::set<std::string, std::less<>> seen;
  for (const kv_library::DraftPin& d : pins) {
    if (!d.number) continue;
    const std::string_view number = kv_model::trim_white_space(*d.number);
    if (number.empty() || !seen.emplace(number).second) continue;
    kv_library::Pin pin;
    pin.number = std::string(number);
    const std::string_view name = d.name ? kv_model::trim_white_space(*d.name) : std::string_view();
    pin.name = std::string(name.empty() ? number : name);
    pin.type = d.type.value_or(kv_library::ElectricalType::unspecified);
    pin.active_low = d.active_low;
    pin.group = d.group;
    out.push_back(std::move(pin));
  }
  return out;
}

std::vector<PinChange> pin_assignment_changes(std::span<const kv_circuit::PinAssignment> now,
                                              std::span<const kv_circuit::PinAssignment> earlier) {
  std::vector<PinChange> out;
  for (const kv_circuit::PinAssignment& a : now) {
    const auto match = std::find_if(earlier.begin(), earlier.end(), [&](const auto& e) {
      return e.interface == a.interface && e.signal == a.signal;
    });
    if (match != earlier.end() && match->pin != a.pin)
      out.push_back({a.interface, a.signal, match->pin, a.pin});
  }
  return out;
}

}  // namespace korvane
