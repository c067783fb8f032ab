#include "design/record_rules.hpp"

#include <algorithm>

#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"

namespace korvane {

kv_json::Value strip_null_members(const kv_json::Value& value) {
  if (const kv_json::Object* object = value.if_object()) {
    std::vector<kv_json::Member> members;
    members.reserve(object->size());
    for (const kv_json::Member& m : *object)
      if (!m.value.is_null()) members.push_back({m.key, strip_null_members(m.value)});
    return kv_json::Value(kv_json::Object::from_distinct(std::move(members)));
  }
  if (const kv_json::Array* array = value.if_array()) {
    kv_json::Array out;
    out.reserve(array->size());
    for (const kv_json::Value& v : *array) out.push_back(strip_null_members(v));
    return kv_json::Value(std::move(out));
  }
  return value;
}

std::optional<std::map<kv_model::PartPath, std::string>> part_path_map(
    const std::map<std::string, std::string>& texts) {
  std::map<kv_model::PartPath, std::string> out;
  for (const auto& [key, text] : texts) {
    auto path = kv_model::parse_part_path(key);
    if (!path) return std::nullopt;
    out.emplace(std::move(*path), text);
  }
  return out;
}

std::vector<std::string> nets_on_items(const kv_board::BuiltBoard& board,
                                       const kv_board::BoardPart& part,
                                       const std::set<std::string>& names) {
  std::vector<std::string> out;
  const std::size_t end = std::min(part.pads.end, board.pads.size());
  for (std::size_t i = std::min(part.pads.begin, end); i < end; ++i) {
    const auto& net = board.pads[i].net;
    if (!net || *net >= board.nets.size()) continue;
    const std::string& name = board.nets[*net].name;
    if (names.contains(name)) out.push_back(name);
  }
  return out;
}

std::vector<ComponentPair> capacitor_pairs(std::span<const std::vector<ComponentPair>> groups,
                                           const kv_circuit::Circuit& circuit,
                                           const kv_library::Library& library) {
  using kv_library::Category;
  std::vector<ComponentPair> out;
  for (const std::vector<ComponentPair>& group : groups)
    for (const ComponentPair& pair : group) {
      const kv_circuit::Component* first = circuit.component(pair.first);
      const kv_circuit::Component* second = circuit.component(pair.second);
      if (!first || !second) continue;
      const kv_library::LibraryPart* part = library.part(first->part);
      if (!part || part->part.reference != "C") continue;
      const std::optional<Category> c = second->category;
      if (c == Category::connector || c == Category::passive || c == Category::crystal) continue;
      out.push_back(pair);
    }
  return out;
}

std::optional<std::string> first_nonblank_line(std::string_view text) {
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (const std::string_view t = kv_model::trim_white_space(line); !t.empty())
      return std::string(t);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace korvane
