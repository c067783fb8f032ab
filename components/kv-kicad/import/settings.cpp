#include "kv-kicad/import/settings.hpp"

#include <cmath>

#include "kv-json/parse.hpp"
#include "kv-kicad/import/board.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

struct RuleRow {
  std::string_view kicad;
  std::string_view design;
};
// One KiCad rule, the smallest hole, sets both the via drill and the drill.
constexpr RuleRow RULE_TABLE[] = {
    {"min_clearance", "clearance"},
    {"min_track_width", "trackWidth"},
    {"min_via_diameter", "viaDiameter"},
    {"min_through_hole_diameter", "viaDrill"},
    {"min_through_hole_diameter", "drill"},
    {"min_via_annular_width", "annularRing"},
    {"min_hole_to_hole", "holeToHole"},
    {"min_hole_clearance", "holeClearance"},
    {"min_copper_edge_clearance", "edgeClearance"},
    {"min_silk_clearance", "silkClearance"},
    {"min_text_height", "silkTextHeight"},
    {"min_text_thickness", "silkWidth"},
};

const kv_json::Value* at_path(const kv_json::Value& root, std::initializer_list<std::string_view> keys) {
  const kv_json::Value* v = &root;
  for (std::string_view key : keys) {
    if (!v->is_object()) return nullptr;
    v = v->find(key);
    if (v == nullptr) return nullptr;
  }
  return v;
}

std::optional<double> size_mm(const kv_json::Value* object, std::string_view key) {
  const kv_json::Value* v = object ? object->find(key) : nullptr;
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double mm = v->number_as_f64();
  if (!(mm > 0 && mm < 100)) return std::nullopt;
  return mm;
}

}  // namespace

std::expected<ProjectSettings, std::string> read_project_settings(std::string_view bytes,
                                                                  std::string_view path) {
  auto root = kv_json::parse_json_value(bytes);
  if (!root) {
    return std::unexpected(std::string(path) + " isn't a KiCad project file: " + root.error().text());
  }
  ProjectSettings settings;
  if (const kv_json::Array* classes =
          at_path(*root, {"net_settings", "classes"}) ? at_path(*root, {"net_settings", "classes"})->if_array()
                                                      : nullptr) {
    for (const kv_json::Value& c : *classes) {
      if (!c.is_object()) continue;
      const kv_json::Value* name = c.find("name");
      const std::string* text = name ? name->if_string() : nullptr;
      if (text == nullptr) continue;
      const std::string trimmed(kv_model::trim_white_space(*text));
      if (trimmed.empty()) continue;
      settings.classes.push_back({trimmed, size_mm(&c, "clearance"), size_mm(&c, "track_width"),
                                  size_mm(&c, "via_diameter"), size_mm(&c, "via_drill"),
                                  size_mm(&c, "diff_pair_width"), size_mm(&c, "diff_pair_gap")});
      const kv_json::Value* nets = c.find("nets");
      if (const kv_json::Array* list = nets ? nets->if_array() : nullptr) {
        for (const kv_json::Value& net : *list) {
          if (const std::string* s = net.if_string()) settings.assignments.emplace_back(trimmed, *s);
        }
      }
    }
  }
  const kv_json::Value* patterns = at_path(*root, {"net_settings", "netclass_patterns"});
  if (const kv_json::Array* list = patterns ? patterns->if_array() : nullptr) {
    for (const kv_json::Value& entry : *list) {
      if (!entry.is_object()) continue;
      const kv_json::Value* c = entry.find("netclass");
      const kv_json::Value* p = entry.find("pattern");
      if (c && p && c->if_string() && p->if_string()) {
        settings.assignments.emplace_back(*c->if_string(), *p->if_string());
      }
    }
  }
  const kv_json::Value* assigned = at_path(*root, {"net_settings", "netclass_assignments"});
  if (const kv_json::Object* object = assigned ? assigned->if_object() : nullptr) {
    for (const kv_json::Member& member : *object) {
      const std::string* cls = member.value.if_string();
      if (const kv_json::Array* list = member.value.if_array(); list && !list->empty()) {
        cls = (*list)[0].if_string();
      }
      if (cls != nullptr) settings.assignments.emplace_back(*cls, member.key);
    }
  }
  const kv_json::Value* rules = at_path(*root, {"board", "design_settings", "rules"});
  for (const RuleRow& row : RULE_TABLE) {
    if (auto mm = size_mm(rules && rules->is_object() ? rules : nullptr, row.kicad)) {
      settings.rules.emplace_back(std::string(row.design), *mm);
    }
  }
  return settings;
}

std::optional<kv_model::Expr>* rule_by_key(kv_model::Rules& rules, std::string_view key) {
  return kv_model::get_mut(rules, key);
}

void apply_project_rules(const ProjectSettings& settings, kv_model::Rules& rules) {
  for (const auto& [key, mm] : settings.rules) {
    if (std::optional<kv_model::Expr>* slot = rule_by_key(rules, key)) {
      *slot = kv_model::expr_number(round_nm(mm));
    }
  }
}

}  // namespace kv_kicad
