#include "kv-board/impedance/field.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kv_board {

namespace {

constexpr std::size_t LEFT = 0, BELOW = 1, RIGHT = 2, ABOVE = 3;

struct Unknown {
  std::array<std::int32_t, 4> nb{-1, -1, -1, -1};  // left, below, right, above
  std::array<double, 4> c{0, 0, 0, 0};
  double diag = 0;
  double rhs = 0;
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

bool strictly_inside(double x, double y, double x0, double x1, double y0, double y1) {
  return x > x0 && x < x1 && y > y0 && y < y1;
}

bool inside_widened(double x, double y, const ConductorBox& b) {
  constexpr double slack = 1e-9;
  return x >= b.x0 - slack && x <= b.x1 + slack && y >= b.y0 - slack && y <= b.y1 + slack;
}

}  // namespace

std::vector<double> graded_axis(std::vector<std::pair<double, double>> breakpoints, double end,
                                double growth, double max_cell) {
  std::vector<std::pair<double, double>> points;
  points.reserve(breakpoints.size() + 2);
  points.emplace_back(0.0, max_cell);
  for (const auto& bp : breakpoints)
    if (bp.first > 0 && bp.first < end) points.push_back(bp);
  points.emplace_back(end, max_cell);
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  std::vector<std::pair<double, double>> kept;
  for (const auto& p : points) {
    if (!kept.empty() && p.first - kept.back().first < 1e-7) {
      kept.back().second = std::min(kept.back().second, p.second);
    } else {
      kept.push_back(p);
    }
  }
  const auto size_at = [&](double x) {
    double s = max_cell;
    for (const auto& k : kept) s = std::min(s, k.second + growth * std::abs(x - k.first));
    return s;
  };
  std::vector<double> axis{kept.front().first};
  std::vector<double> cells;
  for (std::size_t n = 0; n + 1 < kept.size(); ++n) {
    const double a = kept[n].first, b = kept[n + 1].first;
    cells.clear();
    double x = a;
    while (x < b - 1e-12) {
      const double s1 = size_at(x);
      const double s2 = size_at(std::min(x + s1, b));
      const double cell = std::min(s1, s2);
      cells.push_back(cell);
      x += cell;
    }
    double sum = 0;
    for (double c : cells) sum += c;
    const double scale = (b - a) / sum;
    double run = 0;
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
      run += cells[i] * scale;
      axis.push_back(a + run);
    }
    axis.push_back(b);
  }
  return axis;
}

std::vector<double> apply_incomplete_cholesky(const IncompleteCholesky& f,
                                              const std::vector<double>& r) {
  const std::size_t n = r.size();
  std::vector<double> y(n);
  for (std::size_t u = 0; u < n; ++u) {
    double v = r[u];
    if (f.left[u] >= 0) v -= f.l_left[u] * y[static_cast<std::size_t>(f.left[u])];
    if (f.below[u] >= 0) v -= f.l_below[u] * y[static_cast<std::size_t>(f.below[u])];
    y[u] = v / f.d[u];
  }
  for (std::size_t k = n; k-- > 0;) {
    y[k] /= f.d[k];
    if (f.left[k] >= 0) y[static_cast<std::size_t>(f.left[k])] -= f.l_left[k] * y[k];
    if (f.below[k] >= 0) y[static_cast<std::size_t>(f.below[k])] -= f.l_below[k] * y[k];
  }
  return y;
}

double solve_impedance_field(const FieldModel& m, const std::vector<double>& xs,
                             const std::vector<double>& ys, bool vacuum) {
  const std::size_t nx = xs.size(), ny = ys.size();
  if (nx < 2 || ny < 2) return 0;
  const std::size_t cx_n = nx - 1, cy_n = ny - 1;

  // Cell permittivities.
  std::vector<double> eps(cx_n * cy_n, 1.0);
  for (std::size_t j = 0; j < cy_n; ++j) {
    const double yc = 0.5 * (ys[j] + ys[j + 1]);
    for (std::size_t i = 0; i < cx_n; ++i) {
      const double xc = 0.5 * (xs[i] + xs[i + 1]);
      bool in_conductor = false;
      for (const auto* list : {&m.signal, &m.grounds})
        for (const auto& b : *list)
          if (strictly_inside(xc, yc, b.x0, b.x1, b.y0, b.y1)) in_conductor = true;
      if (in_conductor || vacuum) continue;
      for (std::size_t k = m.dielectrics.size(); k-- > 0;) {
        const auto& d = m.dielectrics[k];
        if (strictly_inside(xc, yc, d.x0, d.x1, d.y0, d.y1)) {
          eps[j * cx_n + i] = d.er;
          break;
        }
      }
    }
  }
  const auto cell_eps = [&](std::ptrdiff_t i, std::ptrdiff_t j) {
    if (i < 0 || j < 0 || i >= static_cast<std::ptrdiff_t>(cx_n) ||
        j >= static_cast<std::ptrdiff_t>(cy_n))
      return 0.0;
    return eps[static_cast<std::size_t>(j) * cx_n + static_cast<std::size_t>(i)];
  };

  // Edge couplings: to the right neighbour and to the one above.
  std::vector<double> cx(nx * ny, 0.0), cy(nx * ny, 0.0);
  for (std::size_t j = 0; j < ny; ++j) {
    const double dy_below = j > 0 ? ys[j] - ys[j - 1] : 0.0;
    const double dy_above = j + 1 < ny ? ys[j + 1] - ys[j] : 0.0;
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const auto ii = static_cast<std::ptrdiff_t>(i), jj = static_cast<std::ptrdiff_t>(j);
      cx[j * nx + i] = (dy_below * cell_eps(ii, jj - 1) + dy_above * cell_eps(ii, jj)) /
                       (2 * (xs[i + 1] - xs[i]));
    }
  }
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const double dx_left = i > 0 ? xs[i] - xs[i - 1] : 0.0;
      const double dx_right = i + 1 < nx ? xs[i + 1] - xs[i] : 0.0;
      const auto ii = static_cast<std::ptrdiff_t>(i), jj = static_cast<std::ptrdiff_t>(j);
      cy[j * nx + i] = (dx_left * cell_eps(ii - 1, jj) + dx_right * cell_eps(ii, jj)) /
                       (2 * (ys[j + 1] - ys[j]));
    }
  }

  // Fixed nodes and unknowns.
  std::vector<std::int32_t> unknown_of(nx * ny, -1);
  std::vector<double> fixed(nx * ny, 0.0);
  std::vector<std::size_t> node_of;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t node = j * nx + i;
      if (j == 0 || (m.top_plane && j + 1 == ny) || (m.odd && i == 0)) continue;
      bool held = false;
      for (const auto& b : m.signal)
        if (inside_widened(xs[i], ys[j], b)) {
          fixed[node] = 1.0;
          held = true;
          break;
        }
      if (!held)
        for (const auto& b : m.grounds)
          if (inside_widened(xs[i], ys[j], b)) {
            held = true;
            break;
          }
      if (held) continue;
      unknown_of[node] = static_cast<std::int32_t>(node_of.size());
      node_of.push_back(node);
    }
  }

  // The system: one diagonal and four neighbour slots per unknown.
  const std::size_t n = node_of.size();
  std::vector<Unknown> sys(n);
  for (std::size_t u = 0; u < n; ++u) {
    const std::size_t node = node_of[u];
    const std::size_t i = node % nx, j = node / nx;
    Unknown& e = sys[u];
    const auto link = [&](std::size_t slot, std::size_t v, double c) {
      if (c == 0) return;
      e.diag += c;
      if (unknown_of[v] >= 0) {
        e.nb[slot] = unknown_of[v];
        e.c[slot] = c;
      } else {
        e.rhs += c * fixed[v];
      }
    };
    if (i > 0) link(LEFT, node - 1, cx[node - 1]);
    if (j > 0) link(BELOW, node - nx, cy[node - nx]);
    if (i + 1 < nx) link(RIGHT, node + 1, cx[node]);
    if (j + 1 < ny) link(ABOVE, node + nx, cy[node]);
  }

  std::vector<double> x(n, 0.0);
  std::vector<double> r(n);
  for (std::size_t u = 0; u < n; ++u) r[u] = sys[u].rhs;
  const double rhs_norm = std::sqrt(dot(r, r));
  if (rhs_norm > 0) {
    IncompleteCholesky f;
    f.d.assign(n, 0.0);
    f.l_left.assign(n, 0.0);
    f.l_below.assign(n, 0.0);
    f.left.assign(n, -1);
    f.below.assign(n, -1);
    for (std::size_t u = 0; u < n; ++u) {
      double d = sys[u].diag;
      for (std::size_t slot : {LEFT, BELOW}) {
        const std::int32_t v = sys[u].nb[slot];
        if (v < 0) continue;
        const double l = -sys[u].c[slot] / f.d[static_cast<std::size_t>(v)];
        (slot == LEFT ? f.l_left : f.l_below)[u] = l;
        (slot == LEFT ? f.left : f.below)[u] = v;
        d -= l * l;
      }
      f.d[u] = d > 0 ? std::sqrt(d) : std::sqrt(sys[u].diag);
    }
    const auto multiply = [&](const std::vector<double>& p, std::vector<double>& q) {
      for (std::size_t u = 0; u < n; ++u) {
        double s = sys[u].diag * p[u];
        for (std::size_t slot = 0; slot < 4; ++slot)
          if (sys[u].nb[slot] >= 0)
            s -= sys[u].c[slot] * p[static_cast<std::size_t>(sys[u].nb[slot])];
        q[u] = s;
      }
    };
    std::vector<double> z = apply_incomplete_cholesky(f, r);
    std::vector<double> p = z, q(n);
    double rho = dot(r, z);
    const std::size_t limit = 4 * std::max<std::size_t>(100, n);
    for (std::size_t it = 0; it < limit; ++it) {
      multiply(p, q);
      const double alpha = rho / dot(p, q);
      for (std::size_t u = 0; u < n; ++u) {
        x[u] += alpha * p[u];
        r[u] -= alpha * q[u];
      }
      if (std::sqrt(dot(r, r)) <= 1e-10 * rhs_norm) break;
      z = apply_incomplete_cholesky(f, r);
      const double rho_next = dot(r, z);
      const double beta = rho_next / rho;
      for (std::size_t u = 0; u < n; ++u) p[u] = z[u] + beta * p[u];
      rho = rho_next;
    }
  }

  // Capacitance from the field energy.
  const auto potential = [&](std::size_t node) {
    const std::int32_t u = unknown_of[node];
    return u >= 0 ? x[static_cast<std::size_t>(u)] : fixed[node];
  };
  double c = 0;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const double dv = potential(j * nx + i + 1) - potential(j * nx + i);
      c += cx[j * nx + i] * dv * dv;
    }
  for (std::size_t j = 0; j + 1 < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      const double dv = potential((j + 1) * nx + i) - potential(j * nx + i);
      c += cy[j * nx + i] * dv * dv;
    }
  return c;
}

std::pair<double, double> solve_field_model(const FieldModel& m, int r) {
  const double h = m.h0 / r;
  const double g = 0.3 / r;
  std::vector<std::pair<double, double>> bx, by;
  for (const auto* list : {&m.signal, &m.grounds})
    for (const auto& b : *list) {
      bx.emplace_back(b.x0, h);
      bx.emplace_back(b.x1, h);
      by.emplace_back(b.y0, h);
      by.emplace_back(b.y1, h);
    }
  for (const auto& d : m.dielectrics) {
    bx.emplace_back(d.x0, 2 * h);
    bx.emplace_back(d.x1, 2 * h);
    by.emplace_back(d.y0, 2 * h);
    by.emplace_back(d.y1, 2 * h);
  }
  const auto xs = graded_axis(std::move(bx), m.width, g, std::max(m.width / 12, h));
  const auto ys = graded_axis(std::move(by), m.height, g, std::max(m.height / 12, h));
  double c = 0, c0 = 0;
  tbb::parallel_invoke([&] { c = solve_impedance_field(m, xs, ys, false); },
                       [&] { c0 = solve_impedance_field(m, xs, ys, true); });
  return {c, c0};
}

}  // namespace kv_board
