// The numerical core of the impedance model: the capacitance per unit length of
// a signal conductor in half a track's cross-section, by a finite-volume Laplace
// solve on a graded grid with incomplete-Cholesky conjugate gradients. Lengths in
// mm; capacitances are divided by the vacuum permittivity.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kv_board {

struct DielectricBox {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  double er = 1;
};

struct ConductorBox {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// x = 0 is the structure's symmetry plane, y = 0 the reference plane (always at
// 0 V); x = W and, without a top plane, y = H are mirrors.
struct FieldModel {
  std::vector<DielectricBox> dielectrics;  // later boxes win where they overlap
  std::vector<ConductorBox> signal;        // at potential 1
  std::vector<ConductorBox> grounds;       // at potential 0
  double width = 0;                        // W
  double height = 0;                       // H
  double h0 = 0;                           // finest cell at refinement 1
  bool top_plane = false;                  // a plane at 0 V along y = H
  bool odd = false;                        // x = 0 held at 0 V instead of a mirror
};

// (C, C0): with the dielectrics and in vacuum, at refinement r (1 or 2).
std::pair<double, double> solve_field_model(const FieldModel& model, int r);

// Node coordinates from 0 to end, finest at the breakpoints (position, cell size)
// and growing by `growth` times the distance from them, never over max_cell.
std::vector<double> graded_axis(std::vector<std::pair<double, double>> breakpoints, double end,
                                double growth, double max_cell);

double solve_impedance_field(const FieldModel& model, const std::vector<double>& xs,
                             const std::vector<double>& ys, bool vacuum);

// The incomplete Cholesky factor of the five-point system, one diagonal and the
// left and below couplings per unknown (-1 where the neighbour is fixed).
struct IncompleteCholesky {
  std::vector<double> d;
  std::vector<double> l_left;
  std::vector<double> l_below;
  std::vector<std::int32_t> left;
  std::vector<std::int32_t> below;
};

// z with (L Lᵀ) z = r.
std::vector<double> apply_incomplete_cholesky(const IncompleteCholesky& factor,
                                              const std::vector<double>& r);

}  // namespace kv_board
