#include "sourcing/bom_lines.hpp"

#include <algorithm>
#include <map>

#include "kv-catalog/lcsc.hpp"
#include "kv-json/codec.hpp"

namespace korvane::sourcing {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo UNSOURCED_FIELDS[] = {
    req<&UnsourcedPart::designator>("designator"),
    req<&UnsourcedPart::path>("path"),
    req<&UnsourcedPart::part>("part"),
    opt<&UnsourcedPart::value>("value"),
};

// The path is an excluded one or lies inside an excluded block: "psu" covers
// "psu/u1" but not "psu2/u1".
bool excluded(const std::string& path, const kv_model::Assembly& assembly) {
  return std::ranges::any_of(assembly.exclude, [&](const kv_model::PartPath& entry) {
    const std::string& prefix = entry.text();
    return path == prefix ||
           (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
  });
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<UnsourcedPart>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct UnsourcedPart",
                                            .fields = UNSOURCED_FIELDS};
  return INFO;
}

BomLines bom_lines(std::span<const kv_circuit::Component> components,
                   const kv_model::Design& design) {
  return bom_lines(components, design, {});
}

BomLines bom_lines(std::span<const kv_circuit::Component> components,
                   const kv_model::Design& design, const std::set<std::string>& left_out) {
  BomLines out;
  std::map<std::string, kv_catalog::BomLine> by_number;
  for (const kv_circuit::Component& component : components) {
    if (component.dnp) continue;
    if (excluded(component.path, design.assembly)) continue;
    if (component.category == kv_library::Category::mechanical) continue;
    if (left_out.contains(component.path)) continue;
    std::optional<std::string> number;
    if (component.sourcing.lcsc) number = kv_catalog::normalize_lcsc(*component.sourcing.lcsc);
    if (!number) {
      out.unsourced.push_back(
          UnsourcedPart{component.designator, component.path, component.part, component.value});
      continue;
    }
    kv_catalog::BomLine& line = by_number[*number];
    line.lcsc = *number;
    line.designators.push_back(component.designator);
    ++line.quantity;
  }
  out.lines.reserve(by_number.size());
  for (auto& entry : by_number) out.lines.push_back(std::move(entry.second));
  return out;
}

}  // namespace korvane::sourcing
