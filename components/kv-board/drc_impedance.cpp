#include "kv-board/drc_impedance.hpp"

#include <cmath>
#include <cstdio>

#include "kv-board/impedance.hpp"
#include "kv-model/text.hpp"

namespace kv_board {

namespace {

std::string whole(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", x);
  return text;
}

std::string geometry(const TraceLine& line) {
  std::string out = kv_model::plain_decimal(line.width) + " mm tracks";
  if (line.gap) out += " " + kv_model::plain_decimal(*line.gap) + " mm apart";
  return out;
}

Coord half_away(__int128 sum) {
  return static_cast<Coord>(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
}

}  // namespace

void drc_impedance(const DrcContext& c, FindingList& out) {
  const BuiltBoard& b = *c.board;
  std::optional<ImpedanceStackup> stackup;
  for (std::size_t ci = 0; ci < b.classes.size(); ++ci) {
    const BoardNetClass& cls = b.classes[ci];
    const auto target = class_impedance_target(b, ci);
    if (!target) continue;
    const Severity severity = target->note ? Severity::info : Severity::warning;
    for (CopperCode layer : class_track_layers(b, ci)) {
      if (!stackup) stackup = impedance_stackup(b);
      TraceLine line;
      line.layer = layer;
      line.width = static_cast<double>(cls.pair ? cls.pair->width : cls.width) / 1e6;
      if (cls.pair) line.gap = static_cast<double>(cls.pair->gap) / 1e6;
      line.ground = pour_clearance(b, layer, ci);
      const auto measured = trace_impedance(*stackup, line);
      if (!measured) continue;
      const double z = measured->z;
      const double u = (z - target->target) / target->target;
      if (std::abs(u) <= 0.1) continue;
      std::string suggestion;
      if (const auto sized =
              size_for_target(*stackup, line, target->target,
                              static_cast<double>(b.recommended.track_width) / 1e6)) {
        std::string note;
        if (sized->note) {
          std::string n = *sized->note;
          while (!n.empty() && n.back() == '.') n.pop_back();
          note = " (" + n + ")";
        }
        suggestion = " " + geometry(sized->impedance.line) + " make " + whole(sized->impedance.z) +
                     " Ω here" + note + ".";
      }
      const std::string layer_text(copper_layer_name(layer));
      std::string message =
          "Class `" + cls.name + "`'s " + (cls.pair ? "pairs" : "tracks") + " (" + geometry(line) +
          ") measure " + whole(z) + " Ω" + (cls.pair ? " differential" : "") + " on " + layer_text +
          " (" + measured->structure + "), " + whole(std::abs(u) * 100) + "% " +
          (z < target->target ? "under" : "over") + " the " + whole(target->target) +
          " Ω they're for" + (target->note ? " (" + *target->note + ")" : std::string()) + "." +
          suggestion;
      std::vector<DrcPlace> places;
      for (std::size_t ti = 0; ti < b.tracks.size(); ++ti) {
        const BoardTrack& t = b.tracks[ti];
        if (t.layer != layer || t.net >= b.nets.size() || b.nets[t.net].net_class != ci) continue;
        std::optional<Point> at;
        if (!t.pieces.empty()) {
          const auto& piece = t.pieces.front().piece;
          Point p, q;
          if (const auto* l = std::get_if<TrackPiece::Line>(&piece)) {
            p = l->a;
            q = l->b;
          } else {
            p = std::get<kv_geom::CircularArc>(piece).start;
            q = std::get<kv_geom::CircularArc>(piece).end;
          }
          at = Point{half_away(static_cast<__int128>(p.x) + q.x),
                     half_away(static_cast<__int128>(p.y) + q.y)};
        }
        places.push_back(drc_place(c, {1, ti, 0}, layer, at));
        break;
      }
      out.push_back(DrcFinding::make("impedance", {cls.name, layer_text}, severity,
                                     std::move(message), std::move(places)));
    }
  }
}

}  // namespace kv_board
