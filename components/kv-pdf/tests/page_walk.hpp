// Test helpers: every point a page's operations reach, for the frame contract
// (nothing in the margin, nothing in the title block's corner, no NaN).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "kv-pdf/page.hpp"

namespace kv_pdf::testing {

struct Reach {
  double min_x, min_y, max_x, max_y;
  bool finite = true;
};

// The box of one operation: path points (curve control points included) and a
// text run's extent along its baseline, rotated, up to its em above.
inline Reach reach_of(const PdfOp& op) {
  Reach r{1e300, 1e300, -1e300, -1e300};
  auto take = [&](PdfPoint p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) r.finite = false;
    r.min_x = std::min(r.min_x, p.x);
    r.min_y = std::min(r.min_y, p.y);
    r.max_x = std::max(r.max_x, p.x);
    r.max_y = std::max(r.max_y, p.y);
  };
  if (const auto* path = std::get_if<PdfPath>(&op)) {
    for (const auto& s : path->segments) {
      if (s.kind == PathSeg::Kind::Close) continue;
      take(s.p1);
      if (s.kind == PathSeg::Kind::CurveTo) {
        take(s.p2);
        take(s.p3);
      }
    }
    if (path->stroke && !std::isfinite(path->stroke->width)) r.finite = false;
  } else {
    const auto& t = std::get<TextRun>(op);
    if (!std::isfinite(t.size) || !std::isfinite(t.rotation)) r.finite = false;
    const PdfPoint o = t.origin();
    const double a = t.rotation * 3.14159265358979323846 / 180, w = t.width();
    const PdfPoint along{std::cos(a), -std::sin(a)}, up{-std::sin(a), -std::cos(a)};
    for (double k : {0.0, w})
      for (double u : {-0.25 * t.size, 0.8 * t.size})
        take({o.x + k * along.x + u * up.x, o.y + k * along.y + u * up.y});
  }
  return r;
}

// The operations that break the frame contract of a page of W x H, as texts.
inline std::vector<std::string> frame_faults(const PdfPage& page) {
  std::vector<std::string> out;
  const double W = page.width, H = page.height;
  for (std::size_t i = 0; i < page.ops.size(); ++i) {
    const Reach r = reach_of(page.ops[i]);
    const std::string what = std::get_if<TextRun>(&page.ops[i])
                                 ? "text \"" + std::get<TextRun>(page.ops[i]).text + "\""
                                 : "path";
    if (!r.finite) out.push_back("op " + std::to_string(i) + " " + what + ": not finite");
    if (r.min_x < 10 - 1e-9 || r.min_y < 10 - 1e-9 || r.max_x > W - 10 + 1e-9 ||
        r.max_y > H - 10 + 1e-9)
      out.push_back("op " + std::to_string(i) + " " + what + ": in the margin");
    if (r.max_x > W - 120 + 1e-9 && r.max_y > H - 34 + 1e-9)
      out.push_back("op " + std::to_string(i) + " " + what + ": in the title block");
  }
  return out;
}

}  // namespace kv_pdf::testing
