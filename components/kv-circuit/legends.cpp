#include "kv-circuit/legends.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>

#include "kv-circuit/flatten.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/short_text.hpp"
#include "kv-library/interface.hpp"

namespace kv_circuit {

namespace {

// Shells, mounting pads and tabs carry no signal worth a label.
// The text is read in place, each letter as its capital: no raised copy is made.
bool mechanical(std::string_view text) {
  while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> names = {"MP",  "MH",    "SH",
                                                            "TAB", "SHELL", "SHIELD"};
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
    if (name.size() != text.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = text[i];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != name[i]) return false;
    }
    return true;
  });
}

// USB, Ethernet, RF and D-sub connectors, and batteries, speak for themselves.
bool board_signal_connector(const ExpandedPart& part) {
  const kv_library::Part& lib = part.library_part->part;
  if (lib.reference == "BT") return false;
  for (const kv_library::PartInterface& i : lib.interfaces) {
    if (i.type == "usb2") return false;
  }
  for (const kv_library::Pin& pin : part.pins()) {
    if (pin.name == "VBUS") return false;
  }
  static constexpr std::array<std::string_view, 10> marks = {
      "usb", "rj45", "rj-45", "ethernet", "sma", "u.fl", "coax", "d-sub", "db9", "de-9"};
  // The keyword is read in place, each letter as its small one: no lowered copy is made.
  auto lowered_equals = [](std::string_view text, std::string_view small) {
    for (std::size_t i = 0; i < small.size(); ++i) {
      const char c = text[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != small[i]) return false;
    }
    return true;
  };
  for (const std::string& keyword : lib.keywords) {
    if (keyword.size() < 3) continue;
    const std::string_view k = keyword;
    for (std::string_view m : marks) {
      if (k.size() < m.size()) continue;
      if (lowered_equals(k.substr(0, m.size()), m) ||
          lowered_equals(k.substr(k.size() - m.size()), m)) {
        return false;
      }
    }
  }
  return true;
}

// board_signal_connector's answer depends on the library part and the
// package alone, and a design repeats few connectors many times: each pair
// is asked once, the answers kept in the order first met.
class BoardSignalMemo {
 public:
  bool operator()(const ExpandedPart& part) {
    for (const Answer& a : answers_) {
      if (a.part == part.library_part && a.package == part.package) return a.board_signal;
    }
    const bool board_signal = board_signal_connector(part);
    answers_.push_back({part.library_part, part.package, board_signal});
    return board_signal;
  }

 private:
  struct Answer {
    const kv_library::LibraryPart* part;
    const kv_library::Resolved* package;
    bool board_signal;
  };
  std::vector<Answer> answers_;
};

// What a package's pins say by themselves: whether a pin is the first of its
// number (which speaks for the number) and whether it is mechanical. A design
// repeats few connector packages many times: each is read once, the answers
// kept in the order first met.
class PackagePinMemo {
 public:
  enum Flag : std::uint8_t { first_of_number = 1, mechanical_pin = 2 };

  std::span<const std::uint8_t> operator()(const ExpandedPart& part) {
    const auto pins = part.pins();
    for (const Answer& a : answers_) {
      if (a.pins == pins.data() && a.count == pins.size()) return a.flags;
    }
    Answer& a = answers_.emplace_back(pins.data(), pins.size(), std::vector<std::uint8_t>());
    a.flags.resize(pins.size());
    // The package's index lists a number's pins in order; without one the
    // earlier pins are walked.
    const PackagePinIndex* index = part.index();
    for (std::size_t i = 0; i < pins.size(); ++i) {
      bool first = true;
      if (index) {
        const auto same = index->numbered(pins[i].number);
        first = same.empty() || same.front() == i;
      } else {
        for (std::size_t j = 0; j < i && first; ++j) first = pins[j].number != pins[i].number;
      }
      a.flags[i] = static_cast<std::uint8_t>(
          (first ? first_of_number : 0) |
          (mechanical(pins[i].name) || mechanical(pins[i].number) ? mechanical_pin : 0));
    }
    return a.flags;
  }

 private:
  struct Answer {
    const kv_library::Pin* pins;
    std::size_t count;
    std::vector<std::uint8_t> flags;
  };
  std::vector<Answer> answers_;
};

std::optional<std::pair<std::string, bool>> derived(std::string text) {
  if (text.empty()) return std::nullopt;
  return std::make_pair(std::move(text), false);
}

// The library's entry for the port's interface, if it has one.
const kv_library::LibraryInterface* interface_of(const Expansion& ex,
                                                 const kv_library::Port& port) {
  return port.interface ? ex.library->interface(*port.interface) : nullptr;
}

// A signal's words: its interface's label for it, else its name. Both live
// in the library or the block for the whole build: the words are read in
// place.
const std::string& signal_text(const kv_library::LibraryInterface* type,
                               const std::string& signal) {
  if (type) {
    if (const kv_library::SignalDef* def = type->interface.signal(signal)) {
      if (def->label) return *def->label;
    }
  }
  return signal;
}

const std::string& signal_text(const Expansion& ex, const kv_library::Port& port,
                               const std::string& signal) {
  return signal_text(interface_of(ex, port), signal);
}

// Calls reach(port, signal, owner, pin) for each pin of a block part that one
// of the block's interface ports names for a signal, in port, signal and pin
// order, until a call returns true.
template <class Reach>
void walk_port_signal_pins(const Expansion& ex, const ExpandedBlock& block, Reach&& reach) {
  for (const InstancePort& ip : block.ports) {
    if (ip.terminal) continue;
    for (const auto& [signal, ref] : ip.port->signals) {
      const std::size_t cut = ref.find_first_of(".#");
      if (cut == std::string::npos) continue;
      const std::string_view text = ref;
      const std::string_view id = text.substr(0, cut);
      const std::string_view rest = text[cut] == '#' ? text.substr(cut) : text.substr(cut + 1);
      auto it = block.parts.find(id);
      if (it == block.parts.end() || it->second.kind != Expanded::Kind::component) continue;
      const ExpandedPart& owner = ex.components[it->second.index];
      // The package's index answers without a list made for the question.
      if (const PackagePinIndex* index = owner.index()) {
        for (std::size_t p : index->named(rest)) {
          if (reach(ip, signal, owner, p)) return;
        }
      } else {
        for (std::size_t p : owner.pins_named(rest)) {
          if (reach(ip, signal, owner, p)) return;
        }
      }
    }
  }
}

// The signal an interface port of the block routes to the pin's node.
std::optional<std::string> interface_signal(const Expansion& ex, const Netlist& netlist,
                                            const ExpandedBlock& block, std::size_t group) {
  std::optional<std::string> out;
  walk_port_signal_pins(
      ex, block,
      [&](const InstancePort& ip, const auto& signal, const ExpandedPart& owner, std::size_t p) {
        if (netlist.terminal_group[owner.first_terminal + p] != group) {
          return false;
        }
        out = signal_text(ex, *ip.port, signal);
        return true;
      });
  return out;
}

// interface_signal's answer for every node at once, for a block whose
// connector asks about many pins: each node its ports' signals reach, with
// the first signal, in the order interface_signal asks them, that reaches it.
struct NodeSignals {
  std::vector<std::pair<std::size_t, const std::string*>> first;  // node, text
  const std::string* of(std::size_t group) const {
    for (const auto& [node, text] : first) {
      if (node == group) return text;
    }
    return nullptr;
  }
};

// The words of a block port's signals, by the signal's own text in the
// block's definition: the copies of one block share their ports, so each
// signal is looked up in the library once for them all.
class SignalTexts {
 public:
  const std::string& operator()(const Expansion& ex, const kv_library::Port& port,
                                const std::string& signal) {
    for (const auto& [known, text] : texts_) {
      if (known == &signal) return *text;
    }
    const std::string& text = signal_text(ex, port, signal);
    texts_.emplace_back(&signal, &text);
    return text;
  }

 private:
  std::vector<std::pair<const std::string*, const std::string*>> texts_;
};

NodeSignals node_signals(const Expansion& ex, const Netlist& netlist, const ExpandedBlock& block,
                         SignalTexts& texts) {
  NodeSignals out;
  // The text of the signal at hand, found at its first pin on a node not yet named.
  const void* answered = nullptr;
  const std::string* answer = nullptr;
  walk_port_signal_pins(
      ex, block,
      [&](const InstancePort& ip, const auto& signal, const ExpandedPart& owner, std::size_t p) {
        const std::size_t group = netlist.terminal_group[owner.first_terminal + p];
        if (out.of(group)) return false;
        if (answered != &signal) {
          answer = &texts(ex, *ip.port, signal);
          answered = &signal;
        }
        out.first.emplace_back(group, answer);
        return false;
      });
  return out;
}

}  // namespace

std::string legend_text(std::string_view text) {
  // Nearly every text is ASCII already: it is copied whole.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (text.substr(i, 3) == "\xE2\x88\x92") {
      out.push_back('-');
      i += 2;
    }
  }
  return out;
}

namespace {

// pin_legend, the block's interface signals read from `signals` when given
// (node_signals of the part's block, their words from `texts`), else asked of
// the block for the pin.
std::optional<std::pair<std::string, bool>> legend_of(const Expansion& ex, const Netlist& netlist,
                                                      std::size_t component, bool board_signal,
                                                      std::size_t pin,
                                                      std::optional<NodeSignals>* signals,
                                                      SignalTexts* texts, bool mechanical_pin) {
  const ExpandedPart& part = ex.components[component];
  const kv_library::Pin& p = part.pins()[pin];
  if (auto it = part.legend.find(p.number); it != part.legend.end()) {
    std::string text = legend_text(it->second);
    if (text.empty()) return std::nullopt;
    return std::make_pair(std::move(text), true);
  }
  if (!board_signal || !part.block) return std::nullopt;
  if (mechanical_pin) return std::nullopt;
  const ExpandedBlock& block = ex.instances[*part.block];
  const std::size_t terminal = part.first_terminal + pin;
  const std::size_t group = netlist.terminal_group[terminal];
  for (const InstancePort& ip : block.ports) {
    if (ip.terminal && netlist.terminal_group[*ip.terminal] == group) {
      return derived(legend_text(ip.port->id));
    }
  }
  if (signals) {
    if (!*signals) *signals = node_signals(ex, netlist, block, *texts);
    if (const std::string* signal = (*signals)->of(group)) return derived(legend_text(*signal));
  } else if (auto signal = interface_signal(ex, netlist, block, group)) {
    return derived(legend_text(*signal));
  }
  const std::optional<std::size_t> net = netlist.terminal_net[terminal];
  if (!net) return std::nullopt;
  const NetRecord& record = netlist.nets[*net];
  // The name must start with the block's path and a "/".
  const std::string_view name = record.name;
  const std::size_t cut = block.path.size();
  if (record.origin == NetOrigin::design || name.size() <= cut || !name.starts_with(block.path) ||
      name[cut] != '/') {
    return std::nullopt;
  }
  std::string_view rest = name.substr(cut + 1);
  if (rest.find('/') != std::string_view::npos) return std::nullopt;
  if (rest.size() > 5 && rest.ends_with("_CONN")) {
    rest.remove_suffix(5);
  } else if (rest.size() > 4 && rest.ends_with("_RAW")) {
    rest.remove_suffix(4);
  } else if (rest.size() > 5 && rest.ends_with("_PROT")) {
    rest.remove_suffix(5);
  }
  return derived(legend_text(rest));
}

}  // namespace

std::optional<std::pair<std::string, bool>> pin_legend(const Expansion& ex, const Netlist& netlist,
                                                       std::size_t component, bool board_signal,
                                                       std::size_t pin) {
  const kv_library::Pin& p = ex.components[component].pins()[pin];
  return legend_of(ex, netlist, component, board_signal, pin, nullptr, nullptr,
                   mechanical(p.name) || mechanical(p.number));
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::vector<Legend> collect_legends(const Expansion& ex, const Netlist& netlist) {
  std::vector<Legend> out;
  BoardSignalMemo board_signal_of;
  PackagePinMemo package_pins;
  SignalTexts signal_texts;
  // Most parts are no connector: they are passed over in a walk of their own,
  // which keeps its few values in registers.
  std::vector<std::size_t> connectors;
  for (const ExpandedPart& part : ex.components) {
    if (part.block && part.fitted() &&
        part.library_part->part.category == kv_library::Category::connector) {
      connectors.push_back(static_cast<std::size_t>(&part - ex.components.data()));
    }
  }
  for (const std::size_t c : connectors) {
    const ExpandedPart& part = ex.components[c];
    const bool board_signal = board_signal_of(part);
    // The record is made, its path copied, only for a part with a legend.
    std::vector<LegendPin> texts;
    const auto pins = part.pins();
    // A number's first pin speaks for it.
    const std::span<const std::uint8_t> flags = package_pins(part);
    // The block's interface signals are read once for all the part's pins.
    std::optional<NodeSignals> signals;
    for (std::size_t i = 0; i < pins.size(); ++i) {
      if (!(flags[i] & PackagePinMemo::first_of_number)) continue;
      if (auto answer = legend_of(ex, netlist, c, board_signal, i, &signals, &signal_texts,
                                  (flags[i] & PackagePinMemo::mechanical_pin) != 0)) {
        if (texts.empty()) texts.reserve(pins.size() - i);
        LegendPin& pin = texts.emplace_back();
        kv_json::fill_text(pin.pin, pins[i].number);
        pin.text = std::move(answer->first);
        pin.fixed = answer->second;
      }
    }
    if (texts.empty()) continue;
    // Package tables mostly list their pins in number order already; a
    // sorted list is left as it is, as the stable sort would leave it.
    const auto before = [](const LegendPin& a, const LegendPin& b) {
      return compare_names(a.pin, b.pin) < 0;
    };
    if (!std::is_sorted(texts.begin(), texts.end(), before)) {
      std::stable_sort(texts.begin(), texts.end(), before);
    }
    // Made in its place: the path is written once into its field, the pins moved in.
    Legend& legend = out.emplace_back();
    kv_json::fill_text(legend.part, part.path);
    legend.pins = std::move(texts);
  }
  return out;
}

}  // namespace kv_circuit
