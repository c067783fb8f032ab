#include "kv-interactive/stitch.hpp"

#include <algorithm>

#include "kv-board/fill.hpp"
#include "kv-board/layout_values.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-model/text.hpp"

namespace kv_interactive {

RouteCommit no_stitch_result(const std::string& net) {
  RouteCommit out;
  out.summary = "No stitching vias fit `" + net +
                "`'s pour there: it needs the net poured on two layers at least, with room for a "
                "via clear of everything else.";
  out.changes = layout_patch({}, {}, {}, {});
  return out;
}

std::expected<RouteCommit, std::string> stitch_zone(const BuiltBoard& board, const Stitch& r) {
  const auto zone = std::find_if(board.zones.begin(), board.zones.end(),
                                 [&](const kv_board::BoardZone& z) { return z.id == r.zone; });
  if (zone == board.zones.end())
    return std::unexpected("There's no zone `" + r.zone + "` on this board.");
  const std::string& net = board.nets.at(zone->net).name;
  const auto& net_class = board.classes.at(board.nets.at(zone->net).net_class);
  const ViaSizeMm via = r.via ? *r.via
                              : ViaSizeMm{static_cast<double>(net_class.via_drill) / 1e6,
                                          static_cast<double>(net_class.via_diameter) / 1e6};

  using Corner = std::pair<double, double>;
  std::optional<std::pair<Corner, Corner>> rect;
  if (const auto b = zone->shape.polygons.bounds())
    rect = {{static_cast<double>(b->min_x) / 1e6, static_cast<double>(b->min_y) / 1e6},
            {static_cast<double>(b->max_x) / 1e6, static_cast<double>(b->max_y) / 1e6}};
  if (r.area) {
    const auto& [p, q] = *r.area;
    const std::pair<Corner, Corner> asked{{std::min(p[0], q[0]), std::min(p[1], q[1])},
                                          {std::max(p[0], q[0]), std::max(p[1], q[1])}};
    if (rect)
      rect = {{std::max(rect->first.first, asked.first.first),
               std::max(rect->first.second, asked.first.second)},
              {std::min(rect->second.first, asked.second.first),
               std::min(rect->second.second, asked.second.second)}};
    else
      rect = asked;
  }
  if (rect && (rect->second.first < rect->first.first || rect->second.second < rect->first.second))
    return no_stitch_result(net);

  kv_board::StitchRequest query;
  query.region = rect;
  query.net = net;
  query.pitch = r.pitch;
  query.drill = via.drill;
  query.diameter = via.diameter;
  query.stagger = r.stagger;
  const auto places = kv_board::stitch_via_positions(board, query);
  if (!places) return std::unexpected(places.error());

  kv_board::RouteIds ids{"v", 0, board_via_ids(board)};
  std::vector<kv_json::Value> vias;
  for (Point p : *places) {
    if (kv_geom::locate_in_rings(zone->shape.polygons, p) != kv_geom::PointLocation::Inside)
      continue;
    kv_model::ResolvedVia v;
    v.id = ids.next();
    v.net = net;
    v.at = {static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6};
    v.drill = via.drill;
    v.diameter = via.diameter;
    vias.push_back(kv_board::via_value(v));
  }
  if (vias.empty()) return no_stitch_result(net);
  RouteCommit out;
  out.summary = "Stitched `" + net + "` with " + count_phrase(vias.size(), "via", "vias") + ", " +
                kv_model::plain_decimal(r.pitch) + " mm apart.";
  out.added_vias = vias.size();
  out.changes = layout_patch({}, vias, {}, {});
  return out;
}

}  // namespace kv_interactive
