// Labels and obstacles chosen by the input, NaN and the infinities included,
// through the whole placement: one placement per label, never a crash, and the
// same placements twice.
#include <cstdlib>
#include <vector>

#include "kv-pdf/labels.hpp"
#include "pdf_bytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  // The area stays within a large sheet; everything inside it may be anything.
  auto bounded = [&](double scale) {
    const double v = in.number(scale);
    return std::isfinite(v) ? v : 0.0;
  };
  const kv_pdf::PdfBox area{bounded(100), bounded(100), 300 + bounded(300), 300 + bounded(300)};
  std::vector<kv_pdf::LabelObstacle> obstacles;
  const int obstacle_count = in.byte() % 40;
  for (int i = 0; i < obstacle_count; ++i) {
    kv_pdf::LabelObstacle ob;
    if (in.flag()) ob.owner = in.byte() % 8;
    const kv_pdf::PdfBox b{in.number(300), in.number(300), in.number(300), in.number(300)};
    switch (in.byte() % 4) {
      case 0: {
        kv_pdf::ObstacleShape::Ring ring;
        const int n = in.byte() % 6;
        for (int k = 0; k < n; ++k) ring.points.push_back({in.number(300), in.number(300)});
        ob.shape.shape = ring;
        break;
      }
      case 1:
        ob.shape.shape = kv_pdf::ObstacleShape::Box{b};
        break;
      case 2:
        ob.shape.shape = kv_pdf::ObstacleShape::LineSegment{{b.min_x, b.min_y}, {b.max_x, b.max_y}};
        break;
      default:
        ob.shape.shape = kv_pdf::ObstacleShape::PartBody{b};
    }
    obstacles.push_back(std::move(ob));
  }
  std::vector<kv_pdf::DesignatorLabel> labels;
  const int label_count = in.byte() % 24;
  for (int i = 0; i < label_count; ++i) {
    kv_pdf::DesignatorLabel l;
    l.text = in.text(12);
    if (in.flag()) l.second_line = in.text(12);
    l.owner = in.byte() % 8;
    l.anchor = {in.number(300), in.number(300)};
    const double x = in.number(300), y = in.number(300);
    l.body = {x, y, x + in.number(20), y + in.number(20)};
    l.size = in.number(5);
    l.angle = in.number(360);
    l.bold = in.flag();
    labels.push_back(std::move(l));
  }
  const auto placed = kv_pdf::place_designator_labels(labels, obstacles, area);
  if (placed.size() != labels.size()) std::abort();
  if (kv_pdf::place_designator_labels(labels, obstacles, area) != placed) {
    // NaN coordinates compare unequal to themselves; only a NaN-free run must repeat exactly.
    for (const auto& p : placed)
      if (p.center.x == p.center.x && p.center.y == p.center.y && p.size == p.size &&
          p.angle == p.angle && p.leader_from.x == p.leader_from.x &&
          p.leader_from.y == p.leader_from.y && p.leader_to.x == p.leader_to.x &&
          p.leader_to.y == p.leader_to.y)
        continue;
      else
        return 0;
    std::abort();
  }
  return 0;
}
