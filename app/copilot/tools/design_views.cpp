#include "copilot/tools/design_views.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "kv-circuit/circuit.hpp"
#include "kv-model/design.hpp"

namespace korvane {

namespace {

constexpr std::size_t SHOWN_MEMBERS = 16;

std::string_view kind_name(kv_circuit::NetKind kind) {
  switch (kind) {
    case kv_circuit::NetKind::ground:
      return "ground";
    case kv_circuit::NetKind::power:
      return "power";
    case kv_circuit::NetKind::signal:
      return "signal";
  }
  return "signal";
}

std::string_view selected_kind_name(SelectedKind kind) {
  switch (kind) {
    case SelectedKind::part:
      return "part";
    case SelectedKind::block:
      return "block";
    case SelectedKind::net:
      return "net";
    case SelectedKind::missing:
      return "missing";
  }
  return "missing";
}

template <class T>
const T* by_id(const std::vector<T>& items, std::string_view id) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const T& t) { return t.id == id; });
  return it == items.end() ? nullptr : &*it;
}

Selected select(const kv_model::Design& design, const std::string& item) {
  Selected out;
  out.item = item;
  const std::size_t slash = item.find('/');
  if (slash == std::string::npos) {
    if (const kv_model::Part* part = by_id(design.parts, item)) {
      out.kind = SelectedKind::part;
      out.uses = part->part;
      out.name = part->name;
      out.value = part->value;
      out.package = part->package;
      return out;
    }
    if (const kv_model::Block* block = by_id(design.blocks, item)) {
      out.kind = SelectedKind::block;
      out.uses = block->block;
      out.name = block->name ? block->name : block->note;
      return out;
    }
  } else if (const kv_model::Block* block =
                 by_id(design.blocks, std::string_view(item).substr(0, slash))) {
    out.kind = SelectedKind::part;
    out.inside = Inside{block->id, block->block};
    return out;
  }
  for (const kv_model::DesignNet& entry : design.nets) {
    const auto* named = std::get_if<kv_model::NamedNet>(&entry);
    if (!named || named->name != item) continue;
    out.kind = SelectedKind::net;
    out.pins.reserve(named->pins.size());
    for (const kv_model::PinRef& pin : named->pins) out.pins.push_back(pin.fmt());
    return out;
  }
  out.kind = SelectedKind::missing;
  return out;
}

}  // namespace

kv_json::Value net_view(const kv_circuit::Net& net) {
  kv_json::Object o;
  o.insert_new("name", kv_json::Value(net.name));
  o.insert_new("kind", kv_json::Value(kind_name(net.kind)));
  kv_json::Array members;
  const std::size_t shown = std::min(net.members.size(), SHOWN_MEMBERS);
  members.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const kv_circuit::NetMember& m = net.members[i];
    members.push_back(kv_json::Value(m.pin + ' ' + m.part + '.' + m.name));
  }
  o.insert_new("members", kv_json::Value(std::move(members)));
  if (net.members.size() > SHOWN_MEMBERS)
    o.insert_new("moreMembers", kv_json::Value(std::uint64_t{net.members.size() - SHOWN_MEMBERS}));
  if (net.voltage) o.insert_new("voltage", kv_json::Value(*net.voltage));
  if (!net.ports.empty()) {
    kv_json::Array ports;
    for (const std::string& p : net.ports) ports.push_back(kv_json::Value(p));
    o.insert_new("ports", kv_json::Value(std::move(ports)));
  }
  return kv_json::Value(std::move(o));
}

kv_json::Array net_views(std::span<const kv_circuit::Net> nets, std::size_t limit) {
  kv_json::Array out;
  const std::size_t n = std::min(nets.size(), limit);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(net_view(nets[i]));
  return out;
}

std::vector<Selected> selection_views(const kv_model::Design& design,
                                      std::span<const std::string> items) {
  std::vector<Selected> out;
  out.reserve(items.size());
  for (const std::string& item : items) out.push_back(select(design, item));
  return out;
}

kv_json::Value selected_value(const Selected& s) {
  kv_json::Object o;
  o.insert_new("item", kv_json::Value(s.item));
  o.insert_new("kind", kv_json::Value(selected_kind_name(s.kind)));
  if (s.uses) o.insert_new("uses", kv_json::Value(*s.uses));
  if (s.name) o.insert_new("name", kv_json::Value(*s.name));
  if (s.value) o.insert_new("value", kv_json::Value(*s.value));
  if (s.package) o.insert_new("package", kv_json::Value(*s.package));
  if (s.inside) {
    kv_json::Object inside;
    inside.insert_new("block", kv_json::Value(s.inside->block));
    inside.insert_new("uses", kv_json::Value(s.inside->uses));
    o.insert_new("inside", kv_json::Value(std::move(inside)));
  }
  if (!s.pins.empty()) {
    kv_json::Array pins;
    for (const std::string& p : s.pins) pins.push_back(kv_json::Value(p));
    o.insert_new("pins", kv_json::Value(std::move(pins)));
  }
  return kv_json::Value(std::move(o));
}

std::uint64_t open_connections(const std::map<std::string, std::uint64_t>& open,
                               std::span<const std::string> nets) {
  std::uint64_t sum = 0;
  for (const auto& [name, count] : open)
    if (std::find(nets.begin(), nets.end(), name) != nets.end()) sum += count;
  return sum;
}

std::string connections_left_text(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " connection" : " connections");
}

}  // namespace korvane
