#include "kv-model/assistant_view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-json/canonical.hpp"
#include "kv-json/value.hpp"
#include "kv-model/write_design.hpp"

namespace kv_model {
namespace {

NetRouting& entry(RoutingSummary& summary, const std::string& net) {
  return summary.try_emplace(net).first->second;
}

ResolvedXy end_point(const ResolvedPathPoint& step) {
  if (const auto* xy = std::get_if<ResolvedXy>(&step)) return *xy;
  return std::get<ResolvedTrackArc>(step).end;
}

// The length of the arc from s through m to e along their circle.
double arc_length(ResolvedXy s, ResolvedXy through, ResolvedXy end) {
  const double mx = through.x - s.x;
  const double my = through.y - s.y;
  const double ex = end.x - s.x;
  const double ey = end.y - s.y;
  const double m_len = std::hypot(mx, my);
  const double e_len = std::hypot(ex, ey);
  const double d = 2 * (mx * ey - my * ex);
  // Nearly in line: no circle worth following, and the centre would lie far off.
  if (std::fabs(d) <= 2e-9 * m_len * e_len) return e_len;
  const double m2 = mx * mx + my * my;
  const double e2 = ex * ex + ey * ey;
  const double cx = (ey * m2 - my * e2) / d;
  const double cy = (mx * e2 - ex * m2) / d;
  const double r = std::hypot(cx, cy);
  const double two_pi = 2 * std::numbers::pi;
  const double a0 = std::atan2(-cy, -cx);
  const double am = std::atan2(my - cy, mx - cx);
  const double ae = std::atan2(ey - cy, ex - cx);
  const auto turn = [two_pi](double a) {
    double t = std::fmod(a, two_pi);
    if (t < 0) t += two_pi;
    return t;
  };
  const double sm = turn(am - a0);
  const double se = turn(ae - a0);
  const double sweep = sm <= se ? se : two_pi - se;
  return r * sweep;
}

std::vector<CopperLayer> board_copper_layers(std::uint32_t count) {
  if (count == 1) return {CopperLayer::Front};
  if (count == 4) {
    return {CopperLayer::Front, CopperLayer::Inner1, CopperLayer::Inner2, CopperLayer::Back};
  }
  return {CopperLayer::Front, CopperLayer::Back};
}

}  // namespace

double track_path_length(const std::vector<ResolvedPathPoint>& path) {
  if (path.size() < 2) return 0;
  ResolvedXy at = end_point(path.front());
  double total = 0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (const auto* xy = std::get_if<ResolvedXy>(&path[i])) {
      total += std::hypot(xy->x - at.x, xy->y - at.y);
      at = *xy;
    } else {
      const auto& arc = std::get<ResolvedTrackArc>(path[i]);
      total += arc_length(at, arc.through, arc.end);
      at = arc.end;
    }
  }
  return total;
}

RoutingSummary summarize_routing(const ResolvedDesign& design) {
  RoutingSummary summary;
  for (const ResolvedTrack& track : design.layout.tracks) {
    NetRouting& net = entry(summary, track.net);
    ++net.tracks;
    net.length += track_path_length(track.path);
    if (std::find(net.layers.begin(), net.layers.end(), track.layer) == net.layers.end()) {
      net.layers.push_back(track.layer);
    }
    if (track.auto_routed) ++net.auto_routed;
    if (track.locked) ++net.locked;
  }
  for (const ResolvedVia& via : design.layout.vias) {
    NetRouting& net = entry(summary, via.net);
    ++net.vias;
    if (via.auto_routed) ++net.auto_routed;
    if (via.locked) ++net.locked;
  }
  for (auto& [name, net] : summary) {
    std::sort(net.layers.begin(), net.layers.end());
    net.length = std::round(net.length * 1000) / 1000;
  }
  return summary;
}

kv_json::Value routing_summary_json(const RoutingSummary& summary) {
  kv_json::Object nets;
  for (const auto& [name, net] : summary) {
    kv_json::Array layers;
    for (const CopperLayer layer : net.layers) layers.emplace_back(layer.fmt());
    kv_json::Object facts;
    facts.insert("tracks", kv_json::Value(net.tracks));
    facts.insert("vias", kv_json::Value(net.vias));
    facts.insert("length", kv_json::Value(net.length));
    facts.insert("layers", kv_json::Value(std::move(layers)));
    facts.insert("auto", kv_json::Value(net.auto_routed));
    facts.insert("locked", kv_json::Value(net.locked));
    nets.insert(name, kv_json::Value(std::move(facts)));
  }
  return kv_json::Value(std::move(nets));
}

std::expected<kv_json::Value, ModelErrors> design_summary_for_assistant(const Design& design) {
  auto resolved = design.resolve();
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const RoutingSummary summary = summarize_routing(*resolved);
  auto written = write_design(design);
  if (!written) return std::unexpected(std::move(written.error()));
  kv_json::Value view = std::move(*written);
  if (kv_json::Value* layout = view.is_object() ? view.object().find("layout") : nullptr;
      layout && layout->is_object()) {
    layout->object().shift_remove("tracks");
    layout->object().shift_remove("vias");
    if (!summary.empty()) layout->object().insert("routing", routing_summary_json(summary));
  }
  return kv_json::canonical_json(std::move(view));
}

std::expected<Design, ModelErrors> design_from_assistant(const kv_json::Value& value,
                                                         const Design& current) {
  kv_json::Value copy = value;
  if (kv_json::Value* layout = copy.is_object() ? copy.object().find("layout") : nullptr;
      layout && layout->is_object()) {
    layout->object().shift_remove("routing");
  }
  auto design = parse_design(copy);
  if (!design) return design;
  // Editing the circuit or the parts must not silently unroute the board: a design
  // that comes back with a board and no routing of its own keeps what still fits.
  if (!design->board || !design->layout.tracks.empty() || !design->layout.vias.empty()) {
    return design;
  }
  const std::vector<CopperLayer> copper = board_copper_layers(design->board->layers);
  for (const Track& track : current.layout.tracks) {
    if (std::find(copper.begin(), copper.end(), track.layer) != copper.end()) {
      design->layout.tracks.push_back(track);
    }
  }
  design->layout.vias = current.layout.vias;
  if (design->layout.tracks.empty() && design->layout.vias.empty()) return design;
  if (auto valid = design->validate(); !valid) return std::unexpected(std::move(valid.error()));
  // The carried routing may take a design the assistant kept within the size limit
  // past it, and a design over the limit could not be opened again once saved.
  if (auto size = check_json_size(*design, "The design would be"); !size) {
    return std::unexpected(std::move(size.error()));
  }
  return design;
}

}  // namespace kv_model
