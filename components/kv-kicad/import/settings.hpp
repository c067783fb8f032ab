// What a KiCad project file (".kicad_pro", JSON) gives the design: its net
// classes with their sizes, the nets and net-name patterns of each class,
// and twelve minimum rules of the board. Everything else in the file is
// left alone.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-model/board.hpp"

namespace kv_kicad {

struct NetClassSettings {
  std::string name;  // trimmed, never empty
  std::optional<double> clearance, track_width, via_diameter, via_drill, diff_pair_width,
      diff_pair_gap;
  friend bool operator==(const NetClassSettings&, const NetClassSettings&) = default;
};

struct ProjectSettings {
  std::vector<NetClassSettings> classes;  // file order
  // (class name, net name or pattern): every class's nets, then the
  // patterns, then the assignments, each in file order.
  std::vector<std::pair<std::string, std::string>> assignments;
  // (rule key of the design, millimetres), in the order of the rule table.
  std::vector<std::pair<std::string, double>> rules;
  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

// The settings of a project file's bytes; "{path} isn't a KiCad project file:
// {error}" when they aren't JSON. Parts missing or of another type read as
// empty; a number counts only strictly between 0 and 100 mm.
std::expected<ProjectSettings, std::string> read_project_settings(std::string_view bytes,
                                                                  std::string_view path);

// The rule of that key ("clearance", "trackWidth", ... fourteen keys, case
// as written); none for any other key.
std::optional<kv_model::Expr>* rule_by_key(kv_model::Rules& rules, std::string_view key);

// Each rule of the settings set on the board's rules, to the nanometre,
// replacing what was there.
void apply_project_rules(const ProjectSettings& settings, kv_model::Rules& rules);

}  // namespace kv_kicad
