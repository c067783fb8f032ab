#include "library/assistant_views.hpp"

#include "kv-json/record_io.hpp"
#include "kv-library/part.hpp"
#include "library/json_lists.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

Value text_map(const std::map<std::string, std::string>& map) {
  Object o;
  for (const auto& [key, value] : map) o.insert(key, Value(value));
  return o;
}

}  // namespace

Value assistant_pin_view(const kv_library::Pin& pin) {
  Object o;
  o.insert("number", Value(pin.number));
  o.insert("name", Value(pin.name));
  o.insert("type", json_word(pin.type));
  if (!pin.functions.empty()) {
    Array functions;
    for (const auto& f : pin.functions) functions.emplace_back(f.fmt());
    o.insert("functions", Value(std::move(functions)));
  }
  if (!pin.aliases.empty()) o.insert("aliases", json_strings(pin.aliases));
  if (pin.active_low) o.insert("activeLow", Value(true));
  if (pin.description) o.insert("description", Value(*pin.description));
  return o;
}

std::map<std::string, std::vector<std::string>> pin_choices(
    const kv_library::PartInterface& interface, const std::vector<kv_library::Pin>& pins) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [signal, target] : interface.signals) {
    if (out.contains(target)) continue;
    std::vector<std::string>& names = out[target];
    for (const kv_library::Pin* pin : interface.signal_pins(signal, pins)) names.push_back(pin->name);
  }
  return out;
}

Value assistant_interface_view(const kv_library::PartInterface& interface,
                               const std::vector<kv_library::Pin>& pins) {
  Object o;
  o.insert("id", Value(interface.id));
  o.insert("type", Value(interface.type));
  o.insert("role", Value(interface.role));
  o.insert("signals", text_map(interface.signals));
  if (interface.peripheral) {
    o.insert("peripheral", Value(*interface.peripheral));
    Object choices;
    for (const auto& [signal, names] : pin_choices(interface, pins)) {
      choices.insert(signal, json_strings(names));
    }
    o.insert("pinChoices", Value(std::move(choices)));
  }
  if (interface.description) o.insert("description", Value(*interface.description));
  return o;
}

Value assistant_check_view(const kv_library::Check& check) {
  Object o;
  o.insert("id", Value(check.id));
  o.insert("severity", json_word(check.severity));
  o.insert("rule", json_word(check.rule));
  o.insert("message", Value(check.message));
  if (check.only_if_connected) o.insert("onlyIfConnected", Value(true));
  return o;
}

std::expected<Value, std::string> assistant_part_view(const kv_library::LibraryPart& library_part,
                                                      std::optional<std::string_view> package) {
  const kv_library::Part& part = library_part.part;
  const kv_library::Resolved* chosen = nullptr;
  if (package) {
    auto named = library_part.resolved(package);
    if (!named) return std::unexpected(std::move(named.error()));
    chosen = *named;
  } else if (auto fallback = library_part.resolved(std::nullopt)) {
    chosen = *fallback;
  } else if (!library_part.packages.empty()) {
    chosen = &library_part.packages.front();
  } else {
    return std::unexpected(part.name + " has no packages.");
  }
  Object o;
  o.insert("kind", Value("part"));
  o.insert("id", Value(part.id));
  o.insert("name", Value(part.name));
  o.insert("description", Value(part.description));
  o.insert("category", json_word(part.category));
  o.insert("verification", json_word(part.verification));
  o.insert("reference", Value(part.reference));
  Array packages;
  for (const auto& p : part.packages) packages.emplace_back(p.name);
  o.insert("packages", Value(std::move(packages)));
  Array pins;
  for (const auto& pin : chosen->pins) pins.push_back(assistant_pin_view(pin));
  o.insert("pins", Value(std::move(pins)));
  if (part.packages.size() > 1) o.insert("pinsOfPackage", Value(chosen->name));
  if (part.default_package) o.insert("defaultPackage", Value(*part.default_package));
  if (part.manufacturer) o.insert("manufacturer", Value(*part.manufacturer));
  if (part.lifecycle) o.insert("lifecycle", json_word(*part.lifecycle));
  if (!part.mpns.empty()) o.insert("mpns", json_strings(part.mpns));
  if (part.value) o.insert("value", json_word(*part.value));
  if (!part.interfaces.empty()) {
    Array interfaces;
    for (const auto& i : part.interfaces) interfaces.push_back(assistant_interface_view(i, chosen->pins));
    o.insert("interfaces", Value(std::move(interfaces)));
  }
  if (!part.power.empty()) o.insert("power", json_records(part.power));
  if (!part.absolute_maximum.empty()) o.insert("absoluteMaximum", json_records(part.absolute_maximum));
  if (!part.checks.empty()) {
    Array checks;
    for (const auto& c : part.checks) checks.push_back(assistant_check_view(c));
    o.insert("checks", Value(std::move(checks)));
  }
  if (!part.sourcing.lcsc.empty()) o.insert("lcsc", json_records(part.sourcing.lcsc));
  if (part.datasheet) o.insert("datasheet", Value(*part.datasheet));
  return Value(std::move(o));
}

Value assistant_port_view(const kv_library::Port& port) {
  Object o;
  o.insert("id", Value(port.id));
  o.insert("description", Value(port.description));
  if (port.interface) o.insert("interface", Value(*port.interface));
  if (port.role) o.insert("role", Value(*port.role));
  if (port.exports) o.insert("exports", Value(*port.exports));
  if (!port.signals.empty()) o.insert("signals", text_map(port.signals));
  if (port.direction) o.insert("direction", json_word(*port.direction));
  if (port.voltage) o.insert("voltage", json_word(*port.voltage));
  if (port.when) o.insert("when", json_word(*port.when));
  return o;
}

Value assistant_block_part_view(const kv_library::BlockPart& part) {
  Object o;
  o.insert("id", Value(part.id));
  if (part.part) o.insert("part", Value(*part.part));
  if (part.block) o.insert("block", Value(*part.block));
  if (part.name) o.insert("name", Value(*part.name));
  if (part.value) o.insert("value", json_word(*part.value));
  if (part.package) o.insert("package", json_word(*part.package));
  if (part.when) o.insert("when", json_word(*part.when));
  return o;
}

Value assistant_block_view(const kv_library::Block& block) {
  Array ports;
  for (const auto& port : block.ports) ports.push_back(assistant_port_view(port));
  Array parts;
  for (const auto& part : block.parts) parts.push_back(assistant_block_part_view(part));
  Array notes;
  for (const auto& note : block.notes) notes.emplace_back(note.text);
  Object o;
  o.insert("kind", Value("block"));
  o.insert("id", Value(block.id));
  o.insert("name", Value(block.name));
  o.insert("description", Value(block.description));
  o.insert("category", json_word(block.category));
  o.insert("verification", json_word(block.verification));
  o.insert("parameters", json_records(block.parameters));
  o.insert("ports", Value(std::move(ports)));
  o.insert("parts", Value(std::move(parts)));
  o.insert("notes", Value(std::move(notes)));
  return o;
}

}  // namespace korvane
