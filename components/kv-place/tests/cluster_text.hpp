// Text forms of the clustering results for golden files: links, attachments, appended
// constraints, assemblies and units, each naming parts by their paths.
#pragma once

#include <string>
#include <vector>

#include "kv-place/cluster.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place::testing {

inline std::string pin_names(const PlaceModel& m, std::size_t part,
                             const std::vector<std::size_t>& pins) {
  return list_text(pins, [&](std::size_t k) { return m.parts[part].pad_names[k]; });
}

inline std::string origin_text(const ConstraintSource& s) {
  return s.kind == ConstraintSource::Kind::Labelled ? "labelled " + s.label : source_text(s);
}

inline std::string link_text(const PlaceModel& m, const ClusterLink& l) {
  return cat(m.parts[l.part].name, " -> ", m.parts[l.host].name, " ",
             pin_names(m, l.host, l.pins), " ", num_text(l.max), " ", origin_text(l.source));
}

inline std::string links_text(const PlaceModel& m, const std::vector<ClusterLink>& links) {
  std::string s;
  for (const ClusterLink& l : links) s += "link " + link_text(m, l) + "\n";
  return s;
}

inline std::string attachments_text(const PlaceModel& m, const Attachments& a) {
  std::string s;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i])
      s += cat("attach ", m.parts[i].name, " -> ", m.parts[a[i]->anchor].name, " (",
               num_text(a[i]->at.x), " ", num_text(a[i]->at.y), ") ", num_text(a[i]->rotate),
               a[i]->flipped ? " flipped" : "", "\n");
  return s;
}

inline std::string constraints_from(const PlaceModel& m, std::size_t first) {
  std::string s;
  for (std::size_t i = first; i < m.constraints.size(); ++i)
    s += cat("constraint ", rule_text(m.constraints[i].rule), " ",
             origin_text(m.constraints[i].source), "\n");
  return s;
}

inline std::string assembly_text(const PlaceModel& m, const Assembly& a) {
  return list_text(a, [&](const AssemblyMember& x) {
    return cat(m.parts[x.part].name, "@(", num_text(x.at.x), " ", num_text(x.at.y), " ",
               num_text(x.rotate), x.flipped ? " f" : "", ")");
  });
}

inline std::string units_text(const PlaceModel& m, const std::vector<PlaceUnit>& units) {
  std::string s;
  for (const PlaceUnit& u : units)
    s += cat("unit ", assembly_text(m, u.members), " choices ", u.choices.size(),
             u.clustered ? " clustered" : "", u.corner ? " corner" : "", "\n");
  return s;
}

}  // namespace kv_place::testing
