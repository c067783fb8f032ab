#pragma once

// The assembled parts of a built design grouped for costing and for the bill of
// materials: one line per LCSC number, and the parts that have no usable number.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-catalog/pricing.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/record.hpp"
#include "kv-model/design.hpp"

namespace korvane::sourcing {

// A part that is assembled but has no LCSC number the catalogue could price.
// JSON: "designator", "path", "part", "value" (left out when the part has none).
struct UnsourcedPart {
  std::string designator;
  std::string path;
  std::string part;  // the library part's id
  std::optional<std::string> value;
  bool operator==(const UnsourcedPart&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<UnsourcedPart>);

struct BomLines {
  // Keyed by the canonical number ("C" and digits), in its byte order; the
  // designators in circuit order, the quantity the count of parts per board.
  std::vector<kv_catalog::BomLine> lines;
  std::vector<UnsourcedPart> unsourced;  // in circuit order
};

// Do-not-place parts, parts under an excluded path of the design's assembly and
// mechanical parts are neither lines nor unsourced. Through-hole parts are
// grouped like any other.
BomLines bom_lines(std::span<const kv_circuit::Component> components,
                   const kv_model::Design& design);
// The same, leaving out as well the parts whose paths are listed.
BomLines bom_lines(std::span<const kv_circuit::Component> components,
                   const kv_model::Design& design, const std::set<std::string>& left_out);

}  // namespace korvane::sourcing
