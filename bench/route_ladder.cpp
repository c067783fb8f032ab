#include "route_ladder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "kv-board/build.hpp"
#include "kv-geom/arc.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-model/ids.hpp"

namespace kv_route_ladder {

namespace {

using kv_board::BundlePart;
using kv_board::CircuitBundle;
using kv_library::Footprint;
using kv_library::FootprintGenerator;

// Draws from the generator's raw output only, so a seed means the same board everywhere.
struct Draw {
  std::mt19937_64 rng;
  explicit Draw(std::uint64_t seed) : rng(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng() % n; }
  double unit() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
};

enum class Kind : std::uint8_t {
  Chip,
  Soic8,
  Soic14,
  Tssop20,
  Tssop28,
  Tqfp32,
  Tqfp44,
  Tqfp48,
  Tqfp64,
  Tqfp100,
  Qfn32,
  Header1x4,
  Header1x10,
  Header1x12,
  Header2x10,
  Header2x20,
  Header2x25,
};

std::expected<Footprint, std::string> footprint_of(Kind kind) {
  using namespace kv_library;
  auto small = [](std::string package) {
    SmallOutlineParams p;
    p.package = std::move(package);
    return FootprintGenerator{p};
  };
  auto qfp = [](std::string package) {
    QfpParams p;
    p.package = std::move(package);
    return FootprintGenerator{p};
  };
  auto header = [](std::uint32_t rows, std::uint32_t pins) {
    HeaderParams p;
    p.pitch = 2.54;
    p.rows = rows;
    p.pins_per_row = pins;
    return FootprintGenerator{p};
  };
  switch (kind) {
    case Kind::Chip: {
      ChipParams p;
      p.size = "0603";
      return FootprintGenerator{p}.build();
    }
    case Kind::Soic8:
      return small("SOIC-8").build();
    case Kind::Soic14:
      return small("SOIC-14").build();
    case Kind::Tssop20:
      return small("TSSOP-20").build();
    case Kind::Tssop28:
      return small("TSSOP-28").build();
    case Kind::Tqfp32:
      return qfp("TQFP-32").build();
    case Kind::Tqfp44:
      return qfp("TQFP-44").build();
    case Kind::Tqfp48:
      return qfp("TQFP-48").build();
    case Kind::Tqfp64:
      return qfp("TQFP-64").build();
    case Kind::Tqfp100:
      return qfp("TQFP-100").build();
    case Kind::Qfn32: {
      NoLeadParams p;
      p.pins_x = 8;
      p.pins_y = 8;
      p.pitch = 0.5;
      p.body_x = {4.9, 5.1};
      p.body_y = {4.9, 5.1};
      p.terminal_length = {0.3, 0.5};
      p.terminal_width = {0.18, 0.3};
      p.height = 0.9;
      p.exposed_pad = Point{3.1, 3.1};
      return FootprintGenerator{p}.build();
    }
    case Kind::Header1x4:
      return header(1, 4).build();
    case Kind::Header1x10:
      return header(1, 10).build();
    case Kind::Header1x12:
      return header(1, 12).build();
    case Kind::Header2x10:
      return header(2, 10).build();
    case Kind::Header2x20:
      return header(2, 20).build();
    case Kind::Header2x25:
      return header(2, 25).build();
  }
  return std::unexpected("unknown part kind");
}

char prefix_of(Kind kind) {
  if (kind == Kind::Chip) return 'R';
  if (kind >= Kind::Header1x4) return 'J';
  return 'U';
}

struct RungShape {
  std::uint32_t layers;
  double width, height;  // mm
  std::vector<std::pair<Kind, std::uint32_t>> parts;
  std::uint32_t nets;
  std::uint32_t pins;
  std::uint32_t pairs;
  bool gnd_pour;         // a GND pour on the bottom
  bool inner_planes;     // GND and power planes inside
  bool fine_rules;       // 0.2 mm tracks and gaps, 0.6/0.3 mm vias
  double channel = 2.5;  // mm kept round every part
};

RungShape shape_of(Rung rung) {
  switch (rung) {
    case Rung::L0:
      return {2, 30, 30, {{Kind::Soic8, 2}, {Kind::Chip, 2}}, 8, 20, 0, false, false, false};
    case Rung::L1:
      return {2,     50,
              40,    {{Kind::Soic14, 2}, {Kind::Soic8, 1}, {Kind::Header1x12, 1}, {Kind::Chip, 6}},
              24,    60,
              0,     true,
              false, false};
    case Rung::L2:
      return {
          2,     22,
          60,    {{Kind::Tqfp32, 1}, {Kind::Soic14, 3}, {Kind::Header1x10, 2}, {Kind::Chip, 22}},
          54,    140,
          0,     false,
          false, true,
          1.0};
    case Rung::L3:
      return {2,
              100,
              55,
              {{Kind::Tqfp64, 1},
               {Kind::Tqfp44, 2},
               {Kind::Tssop28, 3},
               {Kind::Header2x20, 1},
               {Kind::Header1x4, 1},
               {Kind::Chip, 12}},
              100,
              295,
              1,
              false,
              false,
              false};
    case Rung::L4:
      return {4,
              100,
              80,
              {{Kind::Qfn32, 1},
               {Kind::Tqfp64, 2},
               {Kind::Tssop28, 6},
               {Kind::Soic14, 10},
               {Kind::Header2x10, 2},
               {Kind::Chip, 59}},
              200,
              600,
              2,
              false,
              true,
              false};
    case Rung::L5:
      return {4,
              120,
              100,
              {{Kind::Tqfp100, 2},
               {Kind::Qfn32, 3},
               {Kind::Tqfp64, 1},
               {Kind::Tssop28, 10},
               {Kind::Tssop20, 12},
               {Kind::Header2x20, 2},
               {Kind::Chip, 120}},
              400,
              1200,
              4,
              false,
              true,
              false};
    case Rung::L6:
      return {4,
              160,
              120,
              {{Kind::Tqfp100, 6},
               {Kind::Qfn32, 4},
               {Kind::Tqfp64, 2},
               {Kind::Tssop28, 20},
               {Kind::Tssop20, 20},
               {Kind::Header2x20, 4},
               {Kind::Chip, 244}},
              800,
              2500,
              4,
              false,
              true,
              false};
  }
  return {};
}

struct Placed {
  std::string id;
  Kind kind;
  Footprint footprint;
  double x = 0, y = 0, rotate = 0;
};

struct PinAt {
  std::size_t part;
  std::string pin;
  double x, y;
  bool exposed;
};

// Bounds of the footprint's courtyard (or its pads) in mm, turned by the rotation.
std::array<double, 4> footprint_box(const Footprint& fp, double rotate) {
  std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};
  const auto [c, s] = kv_geom::exact_cos_sin(rotate);
  auto take = [&](double u, double v) {
    const double x = u * c - v * s, y = u * s + v * c;
    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
  };
  for (const auto& p : fp.courtyard) take(p[0], p[1]);
  if (fp.courtyard.empty())
    for (const auto& pad : fp.pads) {
      take(pad.at[0] - pad.size[0] / 2, pad.at[1] - pad.size[1] / 2);
      take(pad.at[0] + pad.size[0] / 2, pad.at[1] + pad.size[1] / 2);
    }
  return b;
}

// Shelves left to right, bottom to top, with a routing channel round every part; a part
// that would pass the board's top is left where the last shelf ends (the rungs are sized
// so that none does).
std::expected<void, std::string> place_parts(std::vector<Placed>& parts, double width,
                                             double height, double channel) {
  const double margin = std::min(2.0, channel);
  double x = -width / 2 + margin, y = -height / 2 + margin, shelf = 0;
  // A long part lies along x unless the board is too narrow for it; shelves are filled
  // tallest first.
  std::vector<std::size_t> order(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    order[i] = i;
    Placed& p = parts[i];
    auto b = footprint_box(p.footprint, p.rotate);
    const double w = b[2] - b[0], h = b[3] - b[1];
    if ((h > w && h > height / 3 && h < width - 2 * margin) || w > width - 2 * margin)
      p.rotate = std::fmod(p.rotate + 90, 360);
  }
  auto tall = [&](std::size_t i) {
    const auto b = footprint_box(parts[i].footprint, parts[i].rotate);
    return b[3] - b[1];
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return tall(a) > tall(b); });
  for (std::size_t i : order) {
    Placed& p = parts[i];
    const auto b = footprint_box(p.footprint, p.rotate);
    double w = b[2] - b[0], h = b[3] - b[1];
    if (x + w > width / 2 - margin) {
      x = -width / 2 + margin;
      y += shelf + channel;
      shelf = 0;
    }
    if (y + h > height / 2 - margin)
      return std::unexpected("the ladder's parts do not fit on a " + std::to_string(int(width)) +
                             " x " + std::to_string(int(height)) + " mm board");
    // Round to the micrometre so the input prints the same everywhere.
    p.x = std::round((x - b[0]) * 1000) / 1000;
    p.y = std::round((y - b[1]) * 1000) / 1000;
    x += w + channel;
    shelf = std::max(shelf, h);
  }
  return {};
}

kv_model::ResolvedNetClass net_class(std::string id, std::vector<std::string> nets) {
  kv_model::ResolvedNetClass c;
  c.id = std::move(id);
  c.nets = std::move(nets);
  return c;
}

struct Circuit {
  std::vector<Placed> parts;
  std::vector<kv_board::BundleNet> nets;
  std::vector<std::string> supply;
  std::vector<std::pair<std::string, std::string>> pairs;
};

std::expected<kv_board::BoardInput, std::string> finish(const Circuit& c, std::uint32_t layers,
                                                        double width, double height, bool gnd_pour,
                                                        bool inner_planes, bool fine_rules) {
  kv_model::ResolvedDesign design;
  design.version = 1;
  design.title = "Route ladder";
  kv_model::ResolvedBoard board;
  board.outline = kv_model::ResolvedRectOutline{{width, height}, std::nullopt, std::nullopt};
  board.layers = layers;
  board.thickness = 1.6;
  board.net_classes.push_back(net_class("default", {}));
  if (fine_rules) {
    board.rules.clearance = 0.2;
    board.rules.track_width = 0.2;
    board.rules.via_diameter = 0.6;
    board.rules.via_drill = 0.3;
  }
  if (!c.supply.empty()) {
    auto power = net_class("power", c.supply);
    power.width = 0.4;
    board.net_classes.push_back(std::move(power));
  }
  if (!c.pairs.empty()) {
    std::vector<std::string> names;
    for (const auto& [p, n] : c.pairs) names.push_back(p), names.push_back(n);
    auto pair = net_class("pairs", names);
    pair.pair = kv_model::ResolvedPairSize{0.2, 0.2, std::nullopt};
    pair.clearance = 0.2;
    board.net_classes.push_back(std::move(pair));
  }
  design.board = std::move(board);
  auto zone = [&](std::string id, std::string net, kv_model::CopperLayer layer) {
    kv_model::ResolvedZone z;
    z.id = std::move(id);
    z.net = std::move(net);
    z.layers = {layer};
    design.layout.zones.push_back(std::move(z));
  };
  if (gnd_pour) zone("gnd_bottom", "GND", kv_model::CopperLayer::Back);
  if (inner_planes && layers >= 4) {
    zone("gnd_plane", "GND", kv_model::CopperLayer::Inner1);
    if (c.supply.size() > 1) zone("power_plane", c.supply[1], kv_model::CopperLayer::Inner2);
  }
  CircuitBundle bundle;
  std::map<char, int> counts;
  for (const auto& p : c.parts) {
    BundlePart part;
    part.path = p.id;
    const char prefix = prefix_of(p.kind);
    part.designator = std::string(1, prefix) + std::to_string(++counts[prefix]);
    part.footprint = p.footprint;
    bundle.parts.push_back(std::move(part));
    kv_model::ResolvedPlacement place;
    place.at = {p.x, p.y};
    place.rotate = p.rotate;
    auto path = kv_model::parse_part_path(p.id);
    if (!path) return std::unexpected(path.error());
    design.layout.place.emplace(*path, place);
  }
  bundle.nets = c.nets;
  return kv_board::prepare_board(design, std::move(bundle));
}

std::vector<Placed> make_parts(const std::vector<std::pair<Kind, std::uint32_t>>& kinds,
                               std::string* error) {
  std::vector<Placed> out;
  std::map<Kind, Footprint> built;
  for (const auto& [kind, count] : kinds) {
    if (!built.contains(kind)) {
      auto fp = footprint_of(kind);
      if (!fp) {
        *error = fp.error();
        return {};
      }
      built.emplace(kind, std::move(*fp));
    }
    for (std::uint32_t i = 0; i < count; ++i)
      out.push_back({"p" + std::to_string(out.size()), kind, built.at(kind)});
  }
  return out;
}

std::vector<PinAt> pins_of(const std::vector<Placed>& parts) {
  std::vector<PinAt> pins;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    std::vector<std::string> seen;
    for (const auto& pad : p.footprint.pads) {
      if (pad.number.empty() || std::find(seen.begin(), seen.end(), pad.number) != seen.end())
        continue;
      seen.push_back(pad.number);
      const bool exposed =
          pad.property == kv_library::PadProperty::heatsink ||
          (pad.size[0] > 2.0 && pad.size[1] > 2.0 && pad.type == kv_library::PadType::smd);
      const auto [c, s] = kv_geom::exact_cos_sin(p.rotate);
      pins.push_back({i, pad.number, p.x + pad.at[0] * c - pad.at[1] * s,
                      p.y + pad.at[0] * s + pad.at[1] * c, exposed});
    }
  }
  return pins;
}

// The distance between two pins (mm).
double neighbour_gap(const std::vector<PinAt>& pins, std::size_t i, std::size_t j) {
  return std::hypot(pins[i].x - pins[j].x, pins[i].y - pins[j].y);
}

// Differential pairs as boards carry them: each runs from two neighbouring pins of a
// connector to two neighbouring pins of a chip, the chip's pins on the side that faces the
// connector and the connector's pins the ones nearest to them. Pair k takes the k-th
// smallest connector and the k-th largest chip, both in turn. The positive side goes to the chip
// pin on the same side of the pair's axis as its connector pin, so the two tracks never
// have to cross. Two-pin nets, named USB_DP / USB_DM (`usb`) or LVDSk_P / LVDSk_N.
std::vector<kv_board::BundleNet> pair_nets(Circuit& c, const std::vector<PinAt>& pins,
                                           std::vector<bool>& used, std::uint32_t pairs, bool usb) {
  std::vector<kv_board::BundleNet> out;
  std::vector<std::size_t> connectors, chips;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    if (c.parts[i].kind >= Kind::Header1x4)
      connectors.push_back(i);
    else if (c.parts[i].kind != Kind::Chip)
      chips.push_back(i);
  }
  if (connectors.empty() || chips.empty()) return out;
  // The largest chips first (most pins) and the smallest connectors first (a USB socket
  // is the board's small connector), the placement order among equals.
  const auto pads = [&](std::size_t i) { return c.parts[i].footprint.pads.size(); };
  std::stable_sort(chips.begin(), chips.end(),
                   [&](std::size_t a, std::size_t b) { return pads(a) > pads(b); });
  std::stable_sort(connectors.begin(), connectors.end(),
                   [&](std::size_t a, std::size_t b) { return pads(a) < pads(b); });
  // The pitch of a part: the least distance between two of its pins.
  auto pitch_of = [&](std::size_t part) {
    double best = 1e300;
    for (std::size_t i = 0; i < pins.size(); ++i)
      for (std::size_t j = i + 1; j < pins.size(); ++j)
        if (pins[i].part == part && pins[j].part == part)
          best = std::min(best, neighbour_gap(pins, i, j));
    return best;
  };
  // Two free neighbouring pins of the part (at most 1.1 of its pitch apart, so never
  // across a corner) whose midpoint is nearest to (x, y).
  auto neighbours_near = [&](std::size_t part, double x,
                             double y) -> std::optional<std::pair<std::size_t, std::size_t>> {
    const double pitch = pitch_of(part);
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double best_d = 1e300;
    for (std::size_t i = 0; i < pins.size(); ++i) {
      if (pins[i].part != part || used[i] || pins[i].exposed) continue;
      for (std::size_t j = i + 1; j < pins.size(); ++j) {
        if (pins[j].part != part || used[j] || pins[j].exposed) continue;
        if (neighbour_gap(pins, i, j) > 1.1 * pitch) continue;
        const double d =
            std::hypot((pins[i].x + pins[j].x) / 2 - x, (pins[i].y + pins[j].y) / 2 - y);
        if (d < best_d) best_d = d, best = std::pair{i, j};
      }
    }
    return best;
  };
  for (std::uint32_t k = 0; k < pairs; ++k) {
    const Placed& conn = c.parts[connectors[k % connectors.size()]];
    const std::size_t chip = chips[k % chips.size()];
    const auto u = neighbours_near(chip, conn.x, conn.y);
    if (!u) break;
    const double ux = (pins[u->first].x + pins[u->second].x) / 2,
                 uy = (pins[u->first].y + pins[u->second].y) / 2;
    const auto j = neighbours_near(connectors[k % connectors.size()], ux, uy);
    if (!j) break;
    const double jx = (pins[j->first].x + pins[j->second].x) / 2,
                 jy = (pins[j->first].y + pins[j->second].y) / 2;
    // Which side of the axis from the connector to the chip each pin lies on.
    const double dx = ux - jx, dy = uy - jy;
    auto side = [&](std::size_t p, std::size_t q) {
      return dx * (pins[p].y - pins[q].y) - dy * (pins[p].x - pins[q].x);
    };
    const bool same = side(j->first, j->second) * side(u->first, u->second) > 0;
    const std::string stem = usb ? "USB_D" : "LVDS" + std::to_string(k) + "_";
    const std::string pos = stem + "P", neg = stem + (usb ? "M" : "N");
    kv_board::BundleNet p{pos, {}}, n{neg, {}};
    for (auto [net, pin] :
         {std::pair{&p, j->first}, std::pair{&n, j->second},
          std::pair{&p, same ? u->first : u->second}, std::pair{&n, same ? u->second : u->first}}) {
      used[pin] = true;
      net->members.push_back({c.parts[pins[pin].part].id, pins[pin].pin});
    }
    c.pairs.push_back({pos, neg});
    out.push_back(std::move(p));
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace

std::string_view rung_name(Rung rung) {
  static constexpr std::string_view NAMES[] = {"L0", "L1", "L2", "L3", "L4", "L5", "L6"};
  return NAMES[static_cast<int>(rung)];
}

std::expected<kv_board::BoardInput, std::string> ladder_input(Rung rung, std::uint64_t seed,
                                                              LadderOptions options) {
  const RungShape shape = shape_of(rung);
  Draw draw(seed);
  Circuit c;
  std::string error;
  c.parts = make_parts(shape.parts, &error);
  if (!error.empty()) return std::unexpected(error);
  // Every other passive stands turned, so channels run both ways.
  for (std::size_t i = 0; i < c.parts.size(); ++i)
    if (c.parts[i].kind == Kind::Chip && i % 2 == 1) c.parts[i].rotate = 90;
  if (auto placed = place_parts(c.parts, shape.width, shape.height, shape.channel); !placed)
    return std::unexpected(placed.error());
  std::vector<PinAt> pins = pins_of(c.parts);
  std::vector<bool> used(pins.size(), false);
  auto take = [&](std::size_t i, kv_board::BundleNet& net) {
    used[i] = true;
    net.members.push_back({c.parts[pins[i].part].id, pins[i].pin});
  };
  // The next pin: the nearest free pin of another part, or with 1 − locality any free pin.
  auto next_pin = [&](std::size_t from) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    if (draw.unit() < options.locality) {
      double best_d = 1e300;
      for (std::size_t j = 0; j < pins.size(); ++j) {
        if (used[j] || pins[j].exposed || pins[j].part == pins[from].part) continue;
        const double d = std::hypot(pins[j].x - pins[from].x, pins[j].y - pins[from].y);
        if (d < best_d) best_d = d, best = j;
      }
      if (best) return best;
    }
    std::vector<std::size_t> free;
    for (std::size_t j = 0; j < pins.size(); ++j)
      if (!used[j] && !pins[j].exposed) free.push_back(j);
    if (free.empty()) return std::nullopt;
    return free[draw.below(free.size())];
  };
  auto first_free = [&]() -> std::optional<std::size_t> {
    std::vector<std::size_t> free;
    for (std::size_t j = 0; j < pins.size(); ++j)
      if (!used[j] && !pins[j].exposed) free.push_back(j);
    if (free.empty()) return std::nullopt;
    return free[draw.below(free.size())];
  };
  const std::uint32_t supply_nets = std::max<std::uint32_t>(1, shape.nets / 10);
  const std::uint32_t two_pin = shape.nets * 6 / 10;
  const std::uint32_t multi = shape.nets - supply_nets - two_pin;
  static constexpr const char* SUPPLY[] = {"GND", "+3V3", "+5V", "+1V8", "VDD_IO", "+12V"};
  for (std::uint32_t s = 0; s < supply_nets; ++s)
    c.supply.push_back(s < 6 ? SUPPLY[s] : "+V" + std::to_string(s));
  std::vector<kv_board::BundleNet> supplies(c.supply.size());
  for (std::size_t s = 0; s < supplies.size(); ++s) supplies[s].name = c.supply[s];
  // Connectors bring ground on pin 1 and the first rail on pin 2, through the planes.
  for (std::size_t j = 0; j < pins.size(); ++j)
    if (c.parts[pins[j].part].kind >= Kind::Header1x4 && (pins[j].pin == "1" || pins[j].pin == "2"))
      take(j, supplies[pins[j].pin == "1" || supplies.size() == 1 ? 0 : 1]);
  std::vector<kv_board::BundleNet> signals =
      pair_nets(c, pins, used, shape.pairs, rung == Rung::L3);
  // The pairs stand for two-pin nets each.
  const std::uint32_t paired = std::min<std::uint32_t>(two_pin, 2 * shape.pairs);
  for (std::uint32_t i = paired; i < two_pin + multi; ++i) {
    const std::uint32_t size = i < two_pin ? 2 : 3 + static_cast<std::uint32_t>(draw.below(3));
    kv_board::BundleNet net;
    net.name = "N" + std::to_string(i + 1);
    auto start = first_free();
    if (!start) break;
    take(*start, net);
    for (std::uint32_t k = 1; k < size; ++k)
      if (auto j = next_pin(*start)) take(*j, net);
    if (net.members.size() >= 2)
      signals.push_back(std::move(net));
    else
      used[*start] = false;
  }
  // Supply nets share what is left.
  std::uint64_t budget = shape.pins;
  for (const auto& n : signals) budget -= std::min<std::uint64_t>(budget, n.members.size());
  for (const auto& n : supplies) budget -= std::min<std::uint64_t>(budget, n.members.size());
  std::size_t turn = 0;
  for (std::size_t j = 0; j < pins.size(); ++j) {
    if (used[j]) continue;
    if (pins[j].exposed) {
      take(j, supplies[0]);
      continue;
    }
    if (budget == 0) continue;
    --budget;
    // The rails take turns, so each fans out to several parts (GND has the exposed pads
    // and the connectors' first pins besides).
    const std::size_t s = turn % supplies.size();
    ++turn;
    take(j, supplies[s]);
  }
  for (auto& s : supplies)
    if (!s.members.empty()) c.nets.push_back(std::move(s));
  for (auto& n : signals) c.nets.push_back(std::move(n));
  return finish(c, shape.layers, shape.width, shape.height, shape.gnd_pour, shape.inner_planes,
                shape.fine_rules);
}

// Moves the part so the mean of its numbered pads, turned with it, lands on (cx, cy).
void centre_at(Placed& p, double cx, double cy) {
  double sx = 0, sy = 0, n = 0;
  const auto [c, s] = kv_geom::exact_cos_sin(p.rotate);
  for (const auto& pad : p.footprint.pads) {
    if (pad.number.empty()) continue;
    sx += pad.at[0] * c - pad.at[1] * s;
    sy += pad.at[0] * s + pad.at[1] * c;
    ++n;
  }
  if (n == 0) n = 1;
  p.x = std::round((cx - sx / n) * 1000) / 1000;
  p.y = std::round((cy - sy / n) * 1000) / 1000;
}

std::expected<kv_board::BoardInput, std::string> channel_kernel_input(std::uint32_t pads,
                                                                      std::uint32_t layers,
                                                                      std::uint64_t seed) {
  Circuit c;
  kv_library::HeaderParams p;
  p.pitch = 2.54;
  p.rows = 1;
  p.pins_per_row = std::clamp<std::uint32_t>(pads, 2, 40);
  auto row = FootprintGenerator{p}.build();
  if (!row) return std::unexpected(row.error());
  const double span = 2.54 * p.pins_per_row;
  // Turned a quarter so both rows run along x, 10 mm apart.
  c.parts.push_back({"top", Kind::Header1x10, *row, 0, 0, 90});
  c.parts.push_back({"bottom", Kind::Header1x10, *row, 0, 0, 90});
  centre_at(c.parts[0], 0, 5);
  centre_at(c.parts[1], 0, -5);
  std::vector<std::uint32_t> perm(p.pins_per_row);
  for (std::uint32_t i = 0; i < perm.size(); ++i) perm[i] = i;
  Draw draw(seed);
  for (std::size_t i = perm.size(); i > 1; --i) std::swap(perm[i - 1], perm[draw.below(i)]);
  for (std::uint32_t i = 0; i < perm.size(); ++i)
    c.nets.push_back({"C" + std::to_string(i + 1),
                      {{"top", std::to_string(i + 1)}, {"bottom", std::to_string(perm[i] + 1)}}});
  // One routing layer is a two-layer board whose bottom the router is told to leave.
  (void)layers;
  return finish(c, 2, span + 10, 20, false, false, false);
}

std::expected<kv_board::BoardInput, std::string> escape_kernel_input(std::uint64_t seed) {
  (void)seed;  // the kernel is fixed; the seed keeps the ladder's signature
  Circuit c;
  auto qfp = footprint_of(Kind::Tqfp100);
  auto conn = footprint_of(Kind::Header2x25);
  if (!qfp) return std::unexpected(qfp.error());
  if (!conn) return std::unexpected(conn.error());
  // Pins 1 to 50 run to the left connector, 51 to 100 to the right one.
  c.parts.push_back({"u1", Kind::Tqfp100, *qfp, 0, 0, 0});
  c.parts.push_back({"j1", Kind::Header2x25, *conn, 0, 0, 0});
  c.parts.push_back({"j2", Kind::Header2x25, *conn, 0, 0, 0});
  centre_at(c.parts[1], -25, 0);
  centre_at(c.parts[2], 25, 0);
  for (std::uint32_t i = 1; i <= 100; ++i)
    c.nets.push_back(
        {"E" + std::to_string(i),
         {{"u1", std::to_string(i)}, {i <= 50 ? "j1" : "j2", std::to_string((i - 1) % 50 + 1)}}});
  return finish(c, 2, 80, 80, false, false, false);
}

std::expected<kv_board::BuiltBoard, std::string> built(
    const std::expected<kv_board::BoardInput, std::string>& input) {
  if (!input) return std::unexpected(input.error());
  return kv_board::build_board(*input, kv_board::EmptyDrawings{});
}

std::expected<kv_board::BoardInput, std::string> boxed_in_l0(bool automatic, bool locked) {
  auto input = ladder_input(Rung::L0, 1);
  if (!input) return input;
  kv_model::ResolvedTrack ring;
  ring.id = "ring";
  ring.net = "N5";
  ring.width = 0.2;
  ring.auto_routed = automatic;
  ring.locked = locked;
  const double x0 = -13.395, x1 = -11.495, y0 = -4.95, y1 = -2.95;
  ring.path = {kv_model::ResolvedXy{x1, y0}, kv_model::ResolvedXy{x0, y0}, kv_model::ResolvedXy{x0, y1},
               kv_model::ResolvedXy{x1, y1}, kv_model::ResolvedXy{x1, y0}};
  input->tracks.push_back(ring);
  kv_model::ResolvedKeepout k;
  k.id = "novias";
  k.outline = kv_model::ResolvedRectArea{{-12.445, -3.95}, {2.6, 2.6}, std::nullopt, 0};
  k.layers = {kv_model::CopperLayer::Front, kv_model::CopperLayer::Back};
  k.forbid = {kv_model::KeepoutItem::vias};
  input->keepouts.push_back(k);
  return input;
}

const kv_board::BoardInput& cached_ladder_input(Rung rung) {
  static std::map<Rung, kv_board::BoardInput> inputs;
  auto it = inputs.find(rung);
  if (it == inputs.end()) {
    auto in = ladder_input(rung, 1);
    if (!in) std::abort();
    it = inputs.emplace(rung, std::move(*in)).first;
  }
  return it->second;
}

}  // namespace kv_route_ladder
