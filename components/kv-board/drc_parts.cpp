#include "kv-board/drc_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "kv-board/collect.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/units.hpp"
#include "kv-fabs/process.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/overlay.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_board {

namespace {

using Stop = std::unexpected<BoardError>;

Stop fail(std::string message) {
  return Stop(BoardError{std::move(message)});
}

Stop fail(const std::string& context, const kv_geom::GeomError& error) {
  return fail(context_message(std::string_view(context), error));
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

DrcPlace board_place() {
  return DrcPlace::make(DrcPlaceKind::Board, "board", std::nullopt, std::nullopt, std::nullopt);
}

DrcPlace part_place(const BuiltBoard& board, std::size_t part, Point at) {
  return DrcPlace::make(DrcPlaceKind::Component, board.parts[part].id, std::nullopt, std::nullopt,
                        at);
}

std::string_view side_layer(const BoardPart& part) {
  return part.bottom ? "B.Cu" : "F.Cu";
}

// Shown lengths: rounded half away from zero, never below 0.
std::string distance_text(double nm) {
  return format_mm(kv_geom::round_to_coord(std::max(nm, 0.0)));
}

Severity severity_of(kv_fabs::Severity s) {
  return s == kv_fabs::Severity::Error ? Severity::error : Severity::warning;
}

// ---- the fab process ----

void process_rules(const BuiltBoard& board, FindingList& out) {
  const DrcPlace here = board_place();
  const kv_fabs::ProcessRef ref = board.process.process;
  const std::string used = ref.process != nullptr ? ref.process->id : std::string();
  if (board.process.unknown_process) {
    std::vector<std::string> keys;
    for (const kv_fabs::Profile& profile : kv_fabs::loaded_profiles())
      for (const kv_fabs::Process& process : profile.processes)
        if (!process.id.starts_with("generic/")) keys.push_back(process.id);
    out.push_back(DrcFinding::make("process", {"unknown"}, Severity::warning,
                                   "Korvane doesn't know the fab process `" +
                                       *board.process.unknown_process +
                                       "`, so it checks the board against " + used +
                                       ". Use one of " + joined(keys, ", ") + ".",
                                   {here}));
  }
  if (ref.profile == nullptr || ref.process == nullptr) return;
  const kv_fabs::Profile& profile = *ref.profile;
  const kv_fabs::Process& process = *ref.process;
  const std::size_t layers = board.copper_layers.size();
  if (process.layers != layers) {
    std::string tail = ", and " + profile.name + " makes none with " + std::to_string(layers);
    for (const kv_fabs::Process& other : profile.processes) {
      if (other.layers == layers) {
        tail = ": choose `" + other.id + "`";
        break;
      }
    }
    out.push_back(DrcFinding::make("process", {"layers"}, Severity::error,
                                   profile.name + " " + process.name + " makes " +
                                       std::to_string(process.layers) +
                                       "-layer boards, but this board has " +
                                       std::to_string(layers) + " copper layers" + tail + ".",
                                   {here}));
  }
  for (kv_fabs::ProcessProblem& p :
       kv_fabs::check_options(profile, process, board.process.options)) {
    DrcFinding f = DrcFinding::make("process", {p.field}, severity_of(p.severity),
                                    std::move(p.message), {here});
    f.source = std::move(p.source);
    out.push_back(std::move(f));
  }
  const auto bounds = board.outline.polygons.bounds();
  if (!bounds) return;
  kv_fabs::SizePair size{double(bounds->width()) / 1e6, double(bounds->height()) / 1e6};
  auto problems = kv_fabs::check_board_size(profile, process, board.process.options, size);
  for (std::size_t j = 0; j < problems.size(); ++j) {
    std::vector<std::string> keys;
    if (j > 0) keys.push_back(std::to_string(j));
    DrcFinding f = DrcFinding::make("board-size", keys, Severity::error,
                                    std::move(problems[j].message), {here});
    f.source = std::move(problems[j].source);
    out.push_back(std::move(f));
  }
}

// ---- where the parts sit ----

std::vector<PolygonSet> courtyard_sets(const BuiltBoard& board) {
  std::vector<PolygonSet> sets(board.parts.size());
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const BoardPart& part = board.parts[i];
    if (!part.placed || part.courtyard.size() < 3) continue;
    // A courtyard that cannot be cleaned counts as absent.
    if (auto set = simplify_ring(part.courtyard, kv_geom::FillRule::NonZero))
      sets[i] = std::move(*set);
  }
  return sets;
}

// What two areas have in common: twice its area and its bounds.
struct Common {
  I128 area2 = 0;
  std::optional<Rect> bounds;
  Point spot(Point fallback) const { return bounds ? bounds->center() : fallback; }
};

// The box when the set is one axis-aligned rectangle without holes.
std::optional<Rect> axis_rect(const PolygonSet& set) {
  if (set.polygons.size() != 1 || !set.polygons[0].holes.empty()) return std::nullopt;
  const auto& pts = set.polygons[0].outer.points;
  if (pts.size() != 4) return std::nullopt;
  for (std::size_t k = 0; k < 4; ++k) {
    const Point a = pts[k], b = pts[(k + 1) % 4];
    if ((a.x == b.x) == (a.y == b.y)) return std::nullopt;  // neither or both axes still
  }
  return set.bounds();
}

// The exact intersection; boxes that do not meet and pairs of rectangles are answered
// without the polygon boolean, with the same area and bounds it would give.
kv_geom::GeomResult<Common> common_area(const PolygonSet& a, const PolygonSet& b) {
  const auto ba = a.bounds(), bb = b.bounds();
  if (!ba || !bb || !Rect::intersection(*ba, *bb)) return Common{};
  const auto ra = axis_rect(a), rb = axis_rect(b);
  if (ra && rb) {
    const auto r = Rect::intersection(*ra, *rb);
    if (!r || r->width() == 0 || r->height() == 0) return Common{};
    return Common{I128{2} * r->width() * r->height(), r};
  }
  auto common = kv_geom::intersection(a, b);
  if (!common) return std::unexpected(common.error());
  return Common{common->area2(), common->bounds()};
}

std::expected<void, BoardError> placement_rules(const BuiltBoard& board,
                                                const std::vector<PolygonSet>& sets,
                                                FindingList& out) {
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const BoardPart& part = board.parts[i];
    const std::string phrase = board.part_phrase(i);
    if (!part.placed) {
      out.push_back(DrcFinding::make(
          "unplaced", {part.id}, Severity::error,
          phrase +
              " isn't placed yet: it waits beside the board. Drag it onto the board, or ask the "
              "AI to place the parts.",
          {part_place(board, i, part.bounds.center())}));
      continue;
    }
    if (sets[i].empty()) continue;
    auto common = common_area(sets[i], board.area);
    if (!common) return fail(phrase, common.error());
    const I128 inside = common->area2;
    const std::string where = point_text(part.position);
    if (inside == 0) {
      out.push_back(DrcFinding::make(
          "outside-board", {part.id}, Severity::error,
          phrase + " is placed off the board, at " + where + ": move it onto the board.",
          {part_place(board, i, part.position)}));
    } else if (inside < sets[i].area2()) {
      out.push_back(DrcFinding::make(
          "outside-board", {part.id}, Severity::info,
          phrase + "'s courtyard (the room the part claims) reaches past the board's edge near " +
              where + ": fine for a connector that faces out; otherwise move it in.",
          {part_place(board, i, part.position)}));
    }
  }

  std::vector<std::pair<Rect, std::size_t>> entries;
  std::vector<std::optional<Rect>> boxes(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    boxes[i] = sets[i].bounds();
    if (boxes[i]) entries.emplace_back(*boxes[i], i);
  }
  const CopperTree tree(entries);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!boxes[i]) continue;
    for (std::size_t j : tree.query(*boxes[i])) {
      if (j <= i || board.parts[i].bottom != board.parts[j].bottom) continue;
      auto common = common_area(sets[i], sets[j]);
      if (!common) return fail(board.part_phrase(i), common.error());
      if (common->area2 == 0) continue;
      const Point spot = common->spot(board.parts[i].position);
      const std::string& a = board.parts[i].id;
      const std::string& b = board.parts[j].id;
      out.push_back(DrcFinding::make(
          "courtyard-overlap", a <= b ? std::vector{a, b} : std::vector{b, a}, Severity::error,
          "The courtyards of " + board.part_phrase(i) + " and " + board.part_phrase(j) +
              " (the room each part claims) overlap at " + point_text(spot) +
              ": the parts would collide when they're assembled. Move them apart.",
          {part_place(board, i, spot), part_place(board, j, spot)}));
    }
  }

  for (const BoardKeepout& k : board.keepouts) {
    if (!k.no_parts) continue;
    const auto kbox = k.shape.polygons.bounds();
    for (std::size_t p = 0; p < board.parts.size(); ++p) {
      const BoardPart& part = board.parts[p];
      if (k.source.kind == KeepoutSource::Kind::Part && k.source.index == p) continue;
      if (!boxes[p] || !kbox || !Rect::intersection(*boxes[p], *kbox)) continue;
      const CopperCode side = part.bottom ? B_CU : F_CU;
      if (std::find(k.layers.begin(), k.layers.end(), side) == k.layers.end()) continue;
      auto common = common_area(sets[p], k.shape.polygons);
      if (!common) return fail("Keepout `" + k.id + "`", common.error());
      if (common->area2 == 0) continue;
      const Point spot = common->spot(part.position);
      out.push_back(DrcFinding::make(
          "keepout", {k.id, part.id}, Severity::error,
          board.part_phrase(p) + " is inside keepout `" + k.id + "` at " + point_text(spot) +
              ", which keeps parts out. Move it out of the keepout.",
          {part_place(board, p, spot), DrcPlace::make(DrcPlaceKind::Keepout, k.id, std::nullopt,
                                                      std::string(side_layer(part)), spot)}));
    }
  }
  return {};
}

// ---- assembly ----

std::vector<std::size_t> assembly_parts(const BuiltBoard& board) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const BoardPart& p = board.parts[i];
    if (p.placed && !p.do_not_place && !p.exclude_from_position &&
        p.mount != kv_library::Mount::unspecified)
      out.push_back(i);
  }
  return out;
}

bool is_connector(std::string_view designator) {
  std::size_t n = 0;
  while (n < designator.size() && ((designator[n] >= 'A' && designator[n] <= 'Z') ||
                                   (designator[n] >= 'a' && designator[n] <= 'z')))
    ++n;
  const std::string_view letters = designator.substr(0, n);
  return letters == "J" || letters == "P" || letters == "CN" || letters == "CON" ||
         letters == "USB";
}

Point first_point(const Stroke& stroke) {
  if (const auto* p = std::get_if<Point>(&stroke.shape)) return *p;
  if (const auto* s = std::get_if<Segment>(&stroke.shape)) return s->a;
  const auto& outer = std::get<Polygon>(stroke.shape).outer.points;
  return outer.empty() ? Point{0, 0} : outer.front();
}

std::expected<std::vector<Stroke>, std::string> edge_shapes(const BuiltBoard& board,
                                                            std::size_t index) {
  const BoardPart& part = board.parts[index];
  std::vector<Stroke> shapes;
  for (std::size_t p = part.pads.begin; p < part.pads.end; ++p)
    shapes.push_back(board.pads[p].stroke);
  if (!part.body || !(part.body->size[0] > 0) || !(part.body->size[1] > 0)) return shapes;
  const auto phrase = [&] { return board.part_phrase(index) + "'s body"; };
  auto w = value_nm(part.body->size[0], phrase);
  if (!w) return std::unexpected(std::move(w.error()));
  auto h = value_nm(part.body->size[1], phrase);
  if (!h) return std::unexpected(std::move(h.error()));
  auto centre = point_nm(part.body->offset[0], part.body->offset[1], phrase);
  if (!centre) return std::unexpected(std::move(centre.error()));
  auto ring = kv_geom::CenteredRect{*centre, *w, *h}.contour();
  if (!ring)
    return std::unexpected(
        context_message(std::string_view(board.part_phrase(index)), ring.error()));
  Polygon body;
  body.outer.points = part.transform.apply_points(ring->points);
  shapes.push_back(Stroke::polygon(std::move(body), 0));
  return shapes;
}

std::expected<void, BoardError> assembly_rules(const BuiltBoard& board, FindingList& out) {
  const kv_fabs::Service* service = board.process.assembly_service;
  if (service == nullptr) return {};
  const std::vector<std::size_t> mounted = assembly_parts(board);
  if (mounted.empty()) return {};
  if (service->edge_clearance) {
    auto clearance =
        value_nm(*service->edge_clearance, [&] { return service->name + "'s edge clearance"; });
    if (!clearance) return fail(std::move(clearance.error()));
    auto surround = board_surround(board.area);
    if (!surround) return fail(std::move(surround.error()));
    for (std::size_t i : mounted) {
      auto shapes = edge_shapes(board, i);
      if (!shapes) return fail(std::move(shapes.error()));
      const Stroke* nearest = nullptr;
      double best = 0;
      for (const Stroke& s : *shapes) {
        if (polygons_gap_cmp(*surround, s, *clearance) != std::strong_ordering::less) continue;
        const double d = polygons_gap(*surround, s);
        if (nearest == nullptr || d < best) {
          nearest = &s;
          best = d;
        }
      }
      if (nearest == nullptr) continue;
      const std::string phrase = board.part_phrase(i);
      const std::string distance = distance_text(best);
      const std::string keeps = format_mm(*clearance);
      const DrcPlace place = part_place(board, i, first_point(*nearest));
      if (is_connector(board.parts[i].designator)) {
        out.push_back(DrcFinding::make(
            "assembly-edge", {board.parts[i].id}, Severity::info,
            phrase + " is " + distance +
                " from the board's edge, as a connector that mates from it should be. " +
                service->name + " keeps other parts " + keeps +
                " in from the edge for depaneling; if " + phrase +
                " overhangs the edge, say so when you order.",
            {place}));
      } else {
        out.push_back(DrcFinding::make("assembly-edge", {board.parts[i].id}, Severity::warning,
                                       phrase + " is " + distance + " from the board's edge; " +
                                           service->name + " keeps parts " + keeps +
                                           " in from the edge so depaneling doesn't hit them. "
                                           "Move it in, or add rails.",
                                       {place}));
      }
    }
  }
  if (service->fiducials_required) {
    const auto count = std::count_if(board.parts.begin(), board.parts.end(),
                                     [](const BoardPart& p) { return p.placed && p.fiducial; });
    if (count < 2)
      out.push_back(DrcFinding::make(
          "fiducials", {}, Severity::warning,
          service->name +
              " needs fiducials (copper dots its cameras line the board up by), and the board "
              "has " +
              std::to_string(count) + ": add two or three 1 mm fiducials near opposite corners.",
          {board_place()}));
  }
  return {};
}

// ---- decoupling ----

struct Pin {
  std::vector<std::size_t> pads;
  std::vector<std::pair<std::size_t, Coord>> capacitors;
};

struct Candidate {
  std::size_t capacitor = 0;
  std::size_t capacitor_pad = 0;
  std::size_t pin_pad = 0;
  double gap = 0;
  Coord allowed = 0;
};

template <class T>
void add_once(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

void decoupling_rule(const DrcContext& context, FindingList& out) {
  const BuiltBoard& board = *context.board;
  std::map<std::pair<std::size_t, std::string>, Pin> pins;
  for (const DecouplingGroup& g : board.decoupling) {
    for (std::size_t pad : g.pads) {
      Pin& pin = pins[{board.pads[pad].part, board.pads[pad].number}];
      add_once(pin.pads, pad);
      add_once(pin.capacitors, std::pair{g.capacitor, g.distance});
    }
  }
  for (const auto& [key, pin] : pins) {
    if (!board.parts[key.first].placed || pin.pads.empty()) continue;
    const std::optional<std::size_t> net = board.pads[pin.pads.front()].net;
    std::vector<Candidate> candidates;
    for (const auto& [capacitor, allowed] : pin.capacitors) {
      const BoardPart& cap = board.parts[capacitor];
      if (!cap.placed) continue;
      std::vector<std::size_t> copper, on_net;
      for (std::size_t p = cap.pads.begin; p < cap.pads.end; ++p) {
        if (board.pads[p].layers.empty()) continue;
        copper.push_back(p);
        if (net && board.pads[p].net == net) on_net.push_back(p);
      }
      const std::vector<std::size_t>& considered = on_net.empty() ? copper : on_net;
      std::optional<Candidate> best;
      for (std::size_t c : considered) {
        for (std::size_t p : pin.pads) {
          const double gap = Stroke::gap(board.pads[c].stroke, board.pads[p].stroke);
          if (!best || gap < best->gap) best = Candidate{capacitor, c, p, gap, allowed};
        }
      }
      if (best) candidates.push_back(*best);
    }
    if (candidates.empty()) continue;
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const Candidate& c) { return double(c.allowed) >= c.gap; }))
      continue;
    const Candidate* nearest = &candidates.front();
    for (const Candidate& c : candidates)
      if (c.gap < nearest->gap) nearest = &c;
    const std::string ref = key.second.empty() ? board.pad_ref(pin.pads.front())
                                               : board.parts[key.first].id + "#" + key.second;
    const std::string count =
        candidates.size() >= 2 ? " (of " + std::to_string(candidates.size()) + " that can)" : "";
    out.push_back(DrcFinding::make(
        "decoupling", {ref}, Severity::warning,
        capitalised(board.pad_phrase(nearest->pin_pad)) +
            (net ? " (`" + board.nets[*net].name + "`)" : std::string()) +
            " has no decoupling capacitor within " + format_mm(nearest->allowed) +
            ": the nearest that serves it" + count + ", " + board.part_phrase(nearest->capacitor) +
            ", sits " + format_mm(kv_geom::round_to_coord(nearest->gap)) +
            " away. Move one to the pin so the loop through the capacitor stays short.",
        {drc_place(context, {0, nearest->pin_pad, 0}, 4, board.pads[nearest->pin_pad].position),
         drc_place(context, {0, nearest->capacitor_pad, 0}, 4,
                   board.pads[nearest->capacitor_pad].position)}));
  }
}

// ---- exposed pads and paste over holes ----

double box_area(const Stroke& stroke) {
  const Rect box = stroke.bounds();
  return double(box.width()) * double(box.height());
}

// The centre lies on the pad's copper, edges included.
bool on_pad(const BoardPad& pad, Point centre) {
  return Stroke::gap_cmp(pad.stroke, Stroke::dot(centre, 0), 0) != std::strong_ordering::greater;
}

CopperRef hole_owner(const BoardHole& hole) {
  return {std::uint8_t(hole.owner.kind == HoleOwner::Kind::Pad ? 0 : 2), hole.owner.index, 0};
}

std::string hole_phrase(const BuiltBoard& board, const BoardHole& hole) {
  if (hole.owner.kind == HoleOwner::Kind::Pad)
    return "the hole of " + board.pad_phrase(hole.owner.index);
  return "via `" + board.vias[hole.owner.index].id + "`";
}

std::expected<void, BoardError> paste_rule(const DrcContext& context, const CopperTree& holes,
                                           FindingList& out) {
  const BuiltBoard& board = *context.board;
  std::vector<std::int8_t> has_exposed(board.parts.size(), -1);  // -1 not yet known
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.paste.empty() || !board.parts[pad.part].placed) continue;
    const auto shape = pad.shape.grown(pad.paste_margin.first, pad.paste_margin.second);
    if (!shape) continue;
    // Without a paste margin the paste is the pad's own copper, whose stroke the board keeps.
    auto stroke = *shape == pad.shape ? std::expected<Stroke, std::string>(pad.stroke)
                                      : pad_stroke(*shape, pad.rotation, pad.position,
                                                   [&] { return board.pad_phrase(i); });
    if (!stroke) return fail(std::move(stroke.error()));
    std::vector<std::size_t> near = holes_near_stroke(board, holes, *stroke);
    // Only a part with an exposed pad has thermal vias; most have none.
    std::int8_t& exposed = has_exposed[pad.part];
    if (exposed < 0) {
      exposed = 0;
      const IndexRange range = board.parts[pad.part].pads;
      for (std::size_t p = range.begin; p < range.end && exposed == 0; ++p)
        exposed = is_exposed_pad(board, p) ? 1 : 0;
    }
    if (exposed == 1)
      std::erase_if(near, [&](std::size_t h) { return is_thermal_via(board, pad.part, h); });
    if (near.empty()) continue;
    const BoardHole& first = board.holes[near.front()];
    const std::string subject = pad.layers.empty()
                                    ? "A paste window of " + board.part_phrase(pad.part)
                                    : "The paste of " + board.pad_phrase(i);
    const std::string which = near.size() == 1 ? hole_phrase(board, first)
                                               : std::to_string(near.size()) + " drilled holes (" +
                                                     hole_phrase(board, first) + " among them)";
    out.push_back(DrcFinding::make(
        "paste-hole", {board.pad_ref(i)}, Severity::warning,
        subject + " lies over " + which +
            ": solder wicks down open holes and starves the joint. The fab files cut the paste "
            "back " +
            format_length(0.15) +
            " mm around them, which leaves the pad less solder; better still, move them off the "
            "pad, or have them plugged.",
        {drc_place(context, {0, i, 0}, 4, pad.position),
         drc_place(context, hole_owner(first), 4, first.centre)}));
  }
  return {};
}

void exposed_pad_rule(const DrcContext& context, const CopperTree& holes, FindingList& out) {
  const BuiltBoard& board = *context.board;
  if (board.copper_layers.size() < 2) return;
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::pair<std::size_t, std::string>, std::size_t> numbered;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (!pad.net || !board.parts[pad.part].placed || !is_exposed_pad(board, i)) continue;
    if (pad.number.empty()) {
      groups.push_back({i});
      continue;
    }
    const auto [it, fresh] = numbered.try_emplace({pad.part, pad.number}, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  for (const auto& group : groups) {
    std::size_t vias = 0;
    double area = 0;
    for (std::size_t p : group) {
      const BoardPad& pad = board.pads[p];
      // A centre on the pad lies in the pad's box, so its hole's box meets it.
      for (std::size_t k : holes.query(pad.stroke.bounds())) {
        const BoardHole& h = board.holes[k];
        if (h.plated && h.net == pad.net && on_pad(pad, h.centre)) ++vias;
      }
      area += box_area(pad.stroke);
    }
    const BoardPad& first = board.pads[group.front()];
    const BoardPart& part = board.parts[first.part];
    const std::string label =
        part.value ? part.designator + " (" + *part.value + ")" : part.designator;
    const std::string net = board.nets[*first.net].name;
    std::optional<Severity> severity;
    std::string message;
    if (vias == 0) {
      severity = Severity::warning;
      message = "The exposed pad of " + label + " (`" + net +
                "`) has no thermal vias: nothing carries its heat (or its current) to the board's "
                "other layers, so the part may run hot. Put vias in it (0.3 mm drills about 1 mm "
                "apart), or autoroute, which adds them.";
    } else if (vias == 1 && area >= 4e12) {
      severity = Severity::info;
      message = "The exposed pad of " + label + " (`" + net +
                "`) has a single via: for heat (and, where it's the part's only ground, for the "
                "return current) a grid of vias about 1 mm apart does much better.";
    }
    if (!severity) continue;
    std::vector<DrcPlace> places;
    for (std::size_t p : group)
      places.push_back(drc_place(context, {0, p, 0}, 4, board.pads[p].position));
    const std::string key =
        group.size() == 1 ? board.pad_ref(group.front()) : part.id + "#" + first.number;
    out.push_back(DrcFinding::make("exposed-pad-vias", {key}, *severity, std::move(message),
                                   std::move(places)));
  }
}

}  // namespace

bool is_exposed_pad(const BuiltBoard& board, std::size_t index) {
  const BoardPad& pad = board.pads[index];
  if (pad.function.kind == PadFunction::Kind::HeatsinkPad) return !pad.hole;
  if (pad.function.kind != PadFunction::Kind::SmdPad) return false;
  const BoardPart& part = board.parts[pad.part];
  // The position first: it is cheap and rules out all but a pad or two of each part.
  const Point c = part.bounds.center();
  const I128 dx = I128{pad.position.x} - c.x, dy = I128{pad.position.y} - c.y;
  if ((dx < 0 ? -dx : dx) >= part.bounds.width() / 4 ||
      (dy < 0 ? -dy : dy) >= part.bounds.height() / 4)
    return false;
  std::vector<double> others;
  for (std::size_t p = part.pads.begin; p < part.pads.end; ++p)
    if (p != index && !board.pads[p].layers.empty())
      others.push_back(box_area(board.pads[p].stroke));
  if (others.size() < 4) return false;
  std::sort(others.begin(), others.end());
  const double own = box_area(pad.stroke);
  return own >= 4 * others[others.size() / 2] && own > others.back();
}

bool is_thermal_via(const BuiltBoard& board, std::size_t part, std::size_t hole) {
  const BoardHole& h = board.holes[hole];
  if (!h.plated || !h.net) return false;
  const BoardPart& p = board.parts[part];
  for (std::size_t i = p.pads.begin; i < p.pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.net == h.net && !pad.layers.empty() && on_pad(pad, h.centre) &&
        is_exposed_pad(board, i))
      return true;
  }
  return false;
}

std::expected<void, BoardError> drc_parts(const DrcContext& context, FindingList& findings) {
  const BuiltBoard& board = *context.board;
  process_rules(board, findings);
  const std::vector<PolygonSet> sets = courtyard_sets(board);
  if (auto r = placement_rules(board, sets, findings); !r) return r;
  if (auto r = assembly_rules(board, findings); !r) return r;
  decoupling_rule(context, findings);
  const CopperTree holes = board_hole_index(board);
  if (auto r = paste_rule(context, holes, findings); !r) return r;
  exposed_pad_rule(context, holes, findings);
  return {};
}

std::optional<ClearanceCandidate> isolation_finding(const DrcContext& context,
                                                    const std::vector<DrcItem>& items,
                                                    std::size_t ia, std::size_t ib,
                                                    CopperCode layer) {
  const BuiltBoard& board = *context.board;
  const DrcItem& a = items[ia];
  const DrcItem& b = items[ib];
  if (!a.net || !b.net || *a.net == *b.net) return std::nullopt;
  // The largest gap wins; on a tie the later barrier is the one named.
  const IsolationBarrier* named = nullptr;
  for (const IsolationBarrier& barrier : board.barriers)
    if (barrier.separates(*a.net, *b.net) && (named == nullptr || barrier.gap >= named->gap))
      named = &barrier;
  if (named == nullptr) return std::nullopt;
  const Coord gap = named->gap;
  // A part that spans a barrier (an isolator) may bring its own pads close.
  if (a.source.kind == 0 && b.source.kind == 0) {
    const std::size_t part = board.pads[a.source.index].part;
    if (part == board.pads[b.source.index].part &&
        std::any_of(board.barriers.begin(), board.barriers.end(), [&](const IsolationBarrier& x) {
          return std::binary_search(x.parts.begin(), x.parts.end(), part);
        }))
      return std::nullopt;
  }
  if (item_gap_cmp(a, b, gap) != std::strong_ordering::less) return std::nullopt;
  std::string key_a = item_name(context, a), key_b = item_name(context, b);
  const bool swap = key_b < key_a || (key_b == key_a && ib < ia);
  const DrcItem& first = swap ? b : a;
  const DrcItem& second = swap ? a : b;
  if (swap) std::swap(key_a, key_b);
  const bool field_first = std::binary_search(named->field.begin(), named->field.end(), *first.net);
  const std::size_t field = field_first ? *first.net : *second.net;
  const std::size_t logic = field_first ? *second.net : *first.net;
  const double distance = item_gap(first, second);
  const bool touching = item_gap_cmp(first, second, 0) != std::strong_ordering::greater;
  const Point at = item_contact_point(first, second);
  std::vector<std::string> names;
  for (std::size_t p : named->parts) names.push_back(board.part_phrase(p));
  const std::string layer_name(copper_layer_name(layer));
  DrcFinding f = DrcFinding::make(
      "isolation", {layer_name, key_a, key_b}, Severity::error,
      capitalised(item_label(context, first)) + " and " + item_label(context, second) + " " +
          (touching ? std::string("touch") : "are " + distance_text(distance) + " apart") + " on " +
          layer_name + " at " + point_text(at) + ", across the isolation barrier at " +
          (names.empty() ? std::string("its parts") : joined(names, ", ")) + " (`" +
          board.nets[field].name + "` on its field side, `" + board.nets[logic].name +
          "` on its logic side), which keeps " + format_mm(gap) +
          " between them. Move them apart: the field side's copper keeps the barrier's gap from "
          "everything on the logic side.",
      {item_place(context, first, layer, at), item_place(context, second, layer, at)});
  return ClearanceCandidate{std::move(f), distance};
}

std::expected<std::vector<ClearanceCandidate>, BoardError> isolation_findings(
    const DrcContext& context, const std::vector<DrcItem>& items, CopperCode layer,
    std::span<const std::pair<std::size_t, std::size_t>> pairs) {
  constexpr std::size_t JOB = 64;  // pairs per pool item: a pair alone is too small a task
  const std::size_t jobs = (pairs.size() + JOB - 1) / JOB;
  auto lists = collect_ordered<std::vector<ClearanceCandidate>, BoardError>(
      jobs, [&](std::size_t job) -> ItemResult<std::vector<ClearanceCandidate>, BoardError> {
        if (context.cancelled()) return Failure<BoardError>{FillCancelled{}};
        std::vector<ClearanceCandidate> found;
        for (std::size_t k = job * JOB; k < std::min(pairs.size(), (job + 1) * JOB); ++k)
          if (auto f = isolation_finding(context, items, pairs[k].first, pairs[k].second, layer))
            found.push_back(std::move(*f));
        return found;
      });
  if (!lists) return std::unexpected(std::move(lists.error()));
  std::vector<ClearanceCandidate> out;
  for (auto& list : *lists)
    for (auto& f : list) out.push_back(std::move(f));
  return out;
}

}  // namespace kv_board
