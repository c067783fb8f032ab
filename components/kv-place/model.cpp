#include "kv-place/model.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <string>

namespace kv_place {

namespace {

bool tiny(Pt p) {
  return std::abs(p.x) < 1e-6 && std::abs(p.y) < 1e-6;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool in_sorted(std::span<const std::size_t> set, std::size_t v) {
  return std::binary_search(set.begin(), set.end(), v);
}

}  // namespace

// ---- orientation ----

PartVariant orient_variant(const PartVariant& base, Side facing, double rotation, bool bottom) {
  const Turn t = turn_for(rotation, bottom);
  const auto box = [&](const Box& b) {
    Box out = Box::empty();
    for (Pt corner : {Pt{b.x0, b.y0}, Pt{b.x1, b.y0}, Pt{b.x1, b.y1}, Pt{b.x0, b.y1}})
      out.include(t.apply(corner));
    return out;
  };
  const auto points = [&](const std::vector<Pt>& ps) {
    std::vector<Pt> out;
    out.reserve(ps.size());
    for (Pt p : ps) out.push_back(t.apply(p));
    return out;
  };
  const auto boxes = [&](const std::vector<Box>& bs) {
    std::vector<Box> out;
    out.reserve(bs.size());
    for (const Box& b : bs) out.push_back(box(b));
    return out;
  };
  const auto side = [&](Side s) {
    if (s >= SIDE_NONE) return SIDE_NONE;
    const Pt d = t.apply(side_direction(s));
    return side_of_vector(d.x, d.y);
  };

  PartVariant v;
  if (base.pin1) v.pin1 = t.apply(*base.pin1);
  v.pin_points = points(base.pin_points);
  v.pad_boxes = boxes(base.pad_boxes);
  v.extra_boxes = boxes(base.extra_boxes);
  v.legend_boxes = boxes(base.legend_boxes);
  v.pad_sides.reserve(base.pad_sides.size());
  for (Side s : base.pad_sides) v.pad_sides.push_back(side(s));
  v.net_points = points(base.net_points);

  v.edge_code = SIDE_NONE;
  v.edge_reach = 0;
  if (facing < SIDE_NONE && base.edge_code < SIDE_NONE) {
    const Pt d = t.apply(side_direction(facing));
    if (!tiny(d)) {
      v.edge_code = side_of_vector(d.x, d.y);
      const double p = base.edge_reach;
      double x = (facing == SIDE_RIGHT || facing == SIDE_LEFT) ? p : 0.0;
      const double y = (facing == SIDE_RIGHT || facing == SIDE_LEFT) ? 0.0 : p;
      if (bottom) x = -x;
      v.edge_reach = (v.edge_code == SIDE_RIGHT || v.edge_code == SIDE_LEFT) ? x * t.c - y * t.s
                                                                             : x * t.s + y * t.c;
    }
  }

  v.rotation = rotation;
  v.courtyard = box(base.courtyard);
  v.outline = box(base.outline);
  v.pad_box = box(base.pad_box);
  v.reaches = {0, 0, 0, 0};
  for (Side k = 0; k < 4; ++k) {
    const Pt d = t.apply(side_direction(k));
    if (!tiny(d)) v.reaches[side_of_vector(d.x, d.y)] = base.reaches[k];
  }
  v.side = bottom ? 1 : 0;
  return v;
}

std::size_t PlacePart::variant_for(double rotation, bool bottom) {
  const double r = normalize_rotation(rotation);
  const std::uint8_t side = bottom ? 1 : 0;
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (std::abs(variants[i].rotation - r) < 1e-6 && variants[i].side == side) return i;
  variants.push_back(orient_variant(base, facing, r, bottom));
  return variants.size() - 1;
}

void PlacePart::rebuild_variants() {
  for (PartVariant& v : variants) v = orient_variant(base, facing, v.rotation, v.side != 0);
}

void PlacePart::clear_legend_room() {
  base.legend_boxes.clear();
  rebuild_variants();
}

// ---- constraints ----

std::vector<std::size_t> Constraint::parts() const {
  std::vector<std::size_t> out;
  const auto add = [&](const std::vector<std::size_t>& list) {
    out.insert(out.end(), list.begin(), list.end());
  };
  const auto sorted = [&] {
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, NearPinRule>) {
          out = {r.part, r.target};
        } else if constexpr (std::is_same_v<R, NearRule>) {
          add(r.near), add(r.to);
        } else if constexpr (std::is_same_v<R, AwayRule>) {
          add(r.away), add(r.from);
        } else if constexpr (std::is_same_v<R, GroupRule>) {
          add(r.parts);
        } else if constexpr (std::is_same_v<R, StayRule>) {
          out = {r.part};
        } else if constexpr (std::is_same_v<R, IsolationRule>) {
          out = {r.part_a, r.part_b};
        } else if constexpr (std::is_same_v<R, FieldNetRule>) {
          add(r.net_parts);
          out.push_back(r.part);
        } else if constexpr (std::is_same_v<R, FacingRule>) {
          for (const PinRef& t : r.targets) out.push_back(t.first);
          out.push_back(r.part);
          sorted();
        } else {
          if (r.part) out.push_back(*r.part);
          for (const Leg& leg : r.legs) {
            out.push_back(leg.part);
            for (const PinRef& t : leg.targets) out.push_back(t.first);
          }
          sorted();
        }
      },
      rule);
  return out;
}

// ---- routing room ----

std::array<double, 4> side_reaches(const PlacePart& part, std::size_t index,
                                   std::span<const PlaceNet> nets,
                                   std::span<const std::size_t> excluded) {
  const std::vector<Side>& sides = part.base.pad_sides;
  const std::size_t n = std::min(sides.size(), part.pad_nets.size());
  std::vector<std::size_t> inner;
  for (std::size_t i = 0; i < n; ++i)
    if (sides[i] == SIDE_NONE && part.pad_nets[i]) inner.push_back(*part.pad_nets[i]);
  std::array<double, 4> counts{};
  for (std::size_t i = 0; i < n; ++i) {
    if (sides[i] >= SIDE_NONE || !part.pad_nets[i]) continue;
    const std::size_t net = *part.pad_nets[i];
    bool reaches_other = false;
    for (const PinRef& e : nets[net].pins) {
      if (e.first == index) continue;
      reaches_other = true;
      break;
    }
    if (!reaches_other) continue;
    if (std::ranges::find(inner, net) != inner.end()) continue;
    if (std::ranges::find(excluded, i) != excluded.end()) continue;
    counts[sides[i]] += 1;
  }
  std::array<double, 4> out{};
  for (int s = 0; s < 4; ++s) out[s] = std::min(4.0, std::max(2.0, 0.3 * counts[s]));
  return out;
}

void push_net_points(PartVariant& base, double room) {
  const std::size_t n = std::min(base.pin_points.size(), base.pad_sides.size());
  base.net_points = base.pin_points;
  const Box& c = base.courtyard;
  const double out = room + 0.5;
  for (std::size_t i = 0; i < n; ++i) {
    const Pt p = base.pin_points[i];
    switch (base.pad_sides[i]) {
      case SIDE_RIGHT:
        base.net_points[i] = {c.x1 + out, p.y};
        break;
      case SIDE_TOP:
        base.net_points[i] = {p.x, c.y1 + out};
        break;
      case SIDE_LEFT:
        base.net_points[i] = {c.x0 - out, p.y};
        break;
      case SIDE_BOTTOM:
        base.net_points[i] = {p.x, c.y0 - out};
        break;
      default:
        break;
    }
  }
}

void refresh_side_reach(PlaceModel& model, std::size_t part,
                        std::span<const std::size_t> excluded) {
  PlacePart& p = model.parts[part];
  if (!(p.clearance > 0)) return;
  p.base.reaches = side_reaches(p, part, model.nets, excluded);
  p.rebuild_variants();
}

double PlaceModel::pair_room(std::size_t a, std::size_t b) const {
  const double r = std::fmax(parts[a].clearance, parts[b].clearance);
  if (!(r > 0)) return 0;
  if (partners[a] == b || partners[b] == a) return 0;
  double best = r;
  for (double reach : parts[a].base.reaches) best = std::fmax(best, reach);
  for (double reach : parts[b].base.reaches) best = std::fmax(best, reach);
  return best;
}

void PlaceModel::scale_room(double factor) {
  for (PlacePart& p : parts) {
    if (!(p.clearance > 0)) continue;
    p.clearance *= factor;
    for (double& r : p.base.reaches) r *= factor;
    push_net_points(p.base, p.clearance);
    p.rebuild_variants();
  }
}

double fine_pitch(const PartVariant& footprint) {
  const std::size_t n = std::min(footprint.pin_points.size(), footprint.pad_boxes.size());
  std::vector<Pt> small;
  for (std::size_t i = 0; i < n; ++i) {
    const Box& b = footprint.pad_boxes[i];
    if (!b.valid() || b.width() * b.height() < 1.0) small.push_back(footprint.pin_points[i]);
  }
  double best = std::numeric_limits<double>::infinity();
  if (small.size() < 8) return best;
  for (std::size_t i = 0; i < small.size(); ++i)
    for (std::size_t j = i + 1; j < small.size(); ++j) {
      const double d = std::hypot(small[i].x - small[j].x, small[i].y - small[j].y);
      if (d > 1e-6 && d < best) best = d;
    }
  return best;
}

// ---- isolation ----

std::vector<IsolationPair> isolation_pairs(const IsolationGroup& group) {
  std::vector<IsolationPair> out;
  for (std::size_t a : group.side_a)
    for (std::size_t b : group.side_b) out.push_back({{}, a, b, {}});
  for (const BarrierPart& x : group.barrier_parts) {
    if (!x.pads_a.empty()) {
      for (std::size_t b : group.side_b) out.push_back({x.pads_a, x.part, b, {}});
      for (const BarrierPart& y : group.barrier_parts)
        if (y.part != x.part && !y.pads_b.empty())
          out.push_back({x.pads_a, x.part, y.part, y.pads_b});
    }
    if (!x.pads_b.empty())
      for (std::size_t a : group.side_a) out.push_back({x.pads_b, x.part, a, {}});
  }
  std::erase_if(out, [](const IsolationPair& p) { return p.part_a == p.part_b; });
  return out;
}

IsolationSide isolation_side(const IsolationGroup& group, std::size_t part) {
  if (std::ranges::find(group.side_a, part) != group.side_a.end()) return IsolationSide::A;
  if (std::ranges::find(group.side_b, part) != group.side_b.end()) return IsolationSide::B;
  return IsolationSide::Neither;
}

// ---- model queries ----

std::optional<SeriesPart> series_part_on_net(std::span<const PlacePart> parts,
                                             std::span<const PlaceNet> nets, std::size_t p,
                                             std::size_t q, std::size_t k) {
  std::optional<PinRef> found;
  std::size_t count = 0;
  for (const PinRef& e : nets[k].pins) {
    const PlacePart& part = parts[e.first];
    if (part.pad_nets.size() != 2 || e.second > 1) continue;
    if (part.part_class != PartClass::Resistor && part.part_class != PartClass::Inductor) continue;
    const auto& other = part.pad_nets[1 - e.second];
    if (!other || *other == p || *other == q) continue;
    found = e;
    ++count;
  }
  if (count != 1) return std::nullopt;
  SeriesPart out{found->first, found->second, {}};
  for (const PinRef& e : nets[k].pins)
    if (e.first != found->first) out.others.push_back(e);
  if (out.others.empty()) return std::nullopt;
  return out;
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> pins_by_domain(
    std::span<const PlacePart> parts, std::size_t part, std::span<const std::size_t> a,
    std::span<const std::size_t> b) {
  const PlacePart& p = parts[part];
  const std::size_t n = p.pad_nets.size();
  // 1: A only, 0: B only, 2: no net or neither, 3: both (left out).
  std::vector<std::uint8_t> code(n, 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (!p.pad_nets[i]) continue;
    const bool in_a = in_sorted(a, *p.pad_nets[i]);
    const bool in_b = in_sorted(b, *p.pad_nets[i]);
    code[i] = in_a && in_b ? 3 : in_a ? 1 : in_b ? 0 : 2;
  }
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> out;
  const auto& pts = p.base.pin_points;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = code[i];
    if (c == 3) continue;
    if (c == 2) {
      double best = std::numeric_limits<double>::infinity();
      std::optional<std::uint8_t> taken;
      for (std::size_t j = 0; j < n; ++j) {
        if (code[j] > 1 || j >= pts.size() || i >= pts.size()) continue;
        const double d = std::hypot(pts[i].x - pts[j].x, pts[i].y - pts[j].y);
        if (!taken || d < best) {
          best = d;
          taken = code[j];
        }
      }
      if (!taken) continue;
      c = *taken;
    }
    (c == 1 ? out.first : out.second).push_back(i);
  }
  return out;
}

std::vector<Side> pad_sides(std::span<const Box> pad_boxes, std::span<const Pt> centres,
                            const Box& pb, Pt centre) {
  const std::size_t n = std::min(pad_boxes.size(), centres.size());
  std::vector<Side> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Box& b = pad_boxes[i];
    const Pt c = centres[i];
    const double w = b.x1 - b.x0;
    const double h = b.y1 - b.y0;
    if (b.valid() && w * h >= 1.0) {
      out.push_back(SIDE_NONE);
      continue;
    }
    Side s;
    double d;
    if (w > h + 1e-6) {
      if (c.x >= centre.x)
        s = SIDE_RIGHT, d = pb.x1 - b.x1;
      else
        s = SIDE_LEFT, d = b.x0 - pb.x0;
    } else if (h > w + 1e-6) {
      if (c.y >= centre.y)
        s = SIDE_TOP, d = pb.y1 - b.y1;
      else
        s = SIDE_BOTTOM, d = b.y0 - pb.y0;
    } else {
      const double gaps[4] = {pb.x1 - b.x1, pb.y1 - b.y1, b.x0 - pb.x0, b.y0 - pb.y0};
      s = SIDE_RIGHT;
      for (Side k = 1; k < 4; ++k)
        if (std::strong_order(gaps[k], gaps[s]) < 0) s = k;
      d = gaps[s];
    }
    out.push_back(std::max(w, h) >= d ? s : SIDE_NONE);
  }
  return out;
}

// ---- classes ----

namespace {

bool starts(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

PartClass by_pads(std::size_t connected) {
  return connected >= 3 ? PartClass::MultiPin : PartClass::Minor;
}

}  // namespace

PartClass part_class(const ClassInput& in) {
  const std::string p = upper_ascii(in.footprint);
  const std::string c = lower_ascii(in.part);
  const std::string v = upper_ascii(leading_letters(in.designator));
  if (starts(p, "MOUNTINGHOLE") || starts(c, "mounting-hole")) return PartClass::MountingHole;
  if (starts(p, "FIDUCIAL") || c == "fiducial") return PartClass::Fiducial;
  if (starts(p, "TESTPOINT") || c == "test-point") return PartClass::TestPoint;
  if (starts(p, "SOLDERJUMPER") || starts(c, "solder-jumper")) return PartClass::SolderJumper;
  if (c.find("tvs") != std::string::npos || c.find("esd") != std::string::npos)
    return PartClass::Protection;
  using kv_library::Category;
  if (in.category) {
    switch (*in.category) {
      case Category::protection:
        return PartClass::Protection;
      case Category::connector:
        return PartClass::Connector;
      case Category::led:
        return PartClass::Led;
      case Category::crystal:
        return PartClass::Crystal;
      case Category::switch_:
        return PartClass::Switch;
      case Category::mechanical:
        return PartClass::Minor;
      case Category::discrete:
        return in.connected_pads < 3 ? PartClass::Diode : by_pads(in.connected_pads);
      case Category::passive:
        break;
      default:
        return by_pads(in.connected_pads);
    }
  }
  if (in.connected_pads >= 3) return PartClass::MultiPin;
  if (starts(p, "RES") || starts(p, "R_") || c == "resistor") return PartClass::Resistor;
  if (starts(p, "CAP") || starts(p, "C_") || starts(p, "CP_") || starts(c, "capacitor"))
    return PartClass::Capacitor;
  if (starts(p, "IND") || starts(p, "L_") || c == "ferrite" || c == "inductor" || v == "FB" ||
      v == "L")
    return PartClass::Inductor;
  if (starts(p, "LED")) return PartClass::Led;
  if (starts(p, "DIO") || starts(p, "SOD") || starts(p, "D_")) return PartClass::Diode;
  return PartClass::Minor;
}

std::optional<std::string> spacing_family(std::string_view footprint) {
  const std::string p = upper_ascii(footprint);
  for (std::string_view chip : {"RESC", "CAPC", "LEDC", "INDC", "FUSC", "DIOC", "CAPM"}) {
    if (!starts(p, chip)) continue;
    std::size_t n = 4;
    while (n < p.size() && p[n] >= '0' && p[n] <= '9') ++n;
    const std::string_view digits = std::string_view(p).substr(4, n - 4);
    if (digits == "0402" || digits == "0603") return "chip-0201";
    if (digits == "1005") return "chip-0402";
    if (digits == "1608") return "chip-0603";
    if (digits == "2012") return "chip-0805";
    return "chip-1206";
  }
  static constexpr std::pair<std::string_view, std::string_view> FAMILIES[] = {
      {"BGA", "bga"},  {"QFN", "qfn"},   {"DFN", "qfn"},    {"SON", "qfn"},
      {"LGA", "qfn"},  {"QFP", "qfp"},   {"LQFP", "qfp"},   {"TQFP", "qfp"},
      {"SOT", "sot"},  {"SC70", "sot"},  {"SOD", "sot"},    {"SOIC", "soic"},
      {"SOP", "soic"}, {"SSOP", "soic"}, {"TSSOP", "soic"}, {"MSOP", "soic"},
  };
  for (const auto& [prefix, family] : FAMILIES)
    if (starts(p, prefix)) return std::string(family);
  return std::nullopt;
}

bool name_matches(std::string_view name, std::string_view reference) {
  return name == reference || (name.size() > reference.size() && starts(name, reference) &&
                               name[reference.size()] == '/');
}

}  // namespace kv_place
