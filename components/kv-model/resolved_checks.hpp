// The checks that need numbers: once every expression has resolved, the board's
// sizes, rules and net classes and the layout's widths, drills, arcs and areas are
// judged on their values. Each check appends its findings and goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-model/error.hpp"
#include "kv-model/resolve.hpp"

namespace kv_model {

// A measure in a sentence: rounded to six places, halves away from zero, then the
// shortest plain decimal; zero and -0 print "0".
std::string format_measure(double value);

using Findings = std::vector<ModelError>;

// Both sides more than 0 and at most 1000 mm, each judged at path[0] and path[1].
void check_size(Findings& out, std::string_view path, ResolvedXy size);
void check_positive(Findings& out, std::string_view path, double value, std::string_view noun);
void check_not_negative(Findings& out, std::string_view path, double value, std::string_view noun);
// A corner radius (or chamfer) of at most half the smaller side.
void check_corner_rounding(Findings& out, std::string_view path, std::optional<double> corners,
                           double w, double h, std::string_view noun);
void check_arc_points(Findings& out, std::string_view path,
                      const std::vector<ResolvedOutlinePoint>& points);
void check_area(Findings& out, std::string_view path, const ResolvedArea& area);
void check_via_drill(Findings& out, std::string_view path, double drill, double diameter);
void check_impedance(Findings& out, std::string_view path, double ohms);

// The board (when there is one) and then the layout of a resolved design.
Findings check_board_rules(const ResolvedDesign& design);
void check_layout_sizes(Findings& out, const ResolvedLayout& layout, std::string_view path);

}  // namespace kv_model
