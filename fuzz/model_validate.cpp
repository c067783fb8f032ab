// Input-chosen edits to the fixture designs (numbers and expressions set, options
// given or taken away, items dropped, repeated, swapped or renamed, parameters
// changed), then Design::validate: never a crash; a refusal lists sentences, the
// same ones twice; a design that validates writes, reads back through parse_design
// equal, and comes back unchanged through the assistant's view.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/assistant_view.hpp"
#include "kv-model/design.hpp"
#include "kv-model/write_design.hpp"

namespace {

using namespace kv_model;

std::vector<Design> load_fixtures() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KV_MODEL_FIXTURES)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Design> designs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = kv_json::parse_json_value(text.str());
    if (!value) __builtin_trap();
    auto design = parse_design(*value);
    if (!design) __builtin_trap();  // the fixtures validate
    designs.push_back(std::move(*design));
  }
  return designs;
}

// Every place of the board and the layout that holds an expression, and every
// optional one, so an edit can reach any field by its number.
struct Slots {
  std::vector<Expr*> exprs;
  std::vector<std::optional<Expr>*> optionals;

  void add(Expr& e) { exprs.push_back(&e); }
  void add(std::optional<Expr>& e) {
    optionals.push_back(&e);
    if (e) exprs.push_back(&*e);
  }
  void add(XyPair& xy) {
    add(xy.x);
    add(xy.y);
  }
  void add(std::optional<XyPair>& xy) {
    if (xy) add(*xy);
  }
  void add(PolygonPoint& p) {
    if (auto* xy = std::get_if<XyPair>(&p)) return add(*xy);
    Arc& arc = std::get<Arc>(p);
    add(arc.center);
    add(arc.radius);
    add(arc.from);
    add(arc.to);
  }
  void add(TrackPoint& p) {
    if (auto* xy = std::get_if<XyPair>(&p)) return add(*xy);
    add(std::get<TrackArc>(p).through);
    add(std::get<TrackArc>(p).end);
  }
  void add(Area& area) {
    std::visit(
        [this](auto& a) {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, RectArea>) {
            add(a.at), add(a.size), add(a.corners), add(a.rotate);
          } else if constexpr (std::is_same_v<T, CircleArea>) {
            add(a.at), add(a.diameter);
          } else if constexpr (std::is_same_v<T, PolygonOutline>) {
            for (auto& p : a.points) add(p);
          } else {
            add(a.from), add(a.to), add(a.width);
          }
        },
        area);
  }
  void add(Board& b) {
    std::visit(
        [this](auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, RectOutline>) {
            add(o.size), add(o.corners), add(o.chamfer);
          } else if constexpr (std::is_same_v<T, PolygonOutline>) {
            for (auto& p : o.points) add(p);
          } else {
            add(o.size);
          }
        },
        b.outline);
    for (auto& c : b.cutouts) add(c.area);
    add(b.thickness);
    for (auto& nc : b.net_classes) {
      add(nc.width), add(nc.clearance), add(nc.impedance);
      if (nc.via) add(nc.via->drill), add(nc.via->diameter);
      if (nc.pair) add(nc.pair->width), add(nc.pair->gap), add(nc.pair->impedance);
    }
    Rules& r = b.rules;
    for (auto* rule :
         {&r.clearance, &r.track_width, &r.via_drill, &r.via_diameter, &r.annular_ring, &r.drill,
          &r.hole_to_hole, &r.hole_clearance, &r.edge_clearance, &r.silk_width, &r.silk_text_height,
          &r.silk_clearance, &r.mask_web, &r.mask_expansion}) {
      add(*rule);
    }
  }
  void add(Layout& l) {
    for (auto& [key, p] : l.place) add(p.at), add(p.rotate);
    for (auto& [key, d] : l.designators) add(d.offset), add(d.rotate), add(d.size);
    for (auto& [key, pins] : l.legends) {
      for (auto& [pin, g] : pins) add(g.offset), add(g.rotate), add(g.size);
    }
    for (auto& c : l.constraints) {
      std::visit(
          [this](auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, EdgeConstraint> || std::is_same_v<T, NearConstraint>) {
              add(k.max);
            } else if constexpr (std::is_same_v<T, AwayConstraint>) {
              add(k.min);
            } else if constexpr (std::is_same_v<T, RegionConstraint>) {
              add(k.region);
            } else if constexpr (std::is_same_v<T, OrientConstraint>) {
              for (auto& a : k.orient) add(a);
            }
          },
          c.kind);
    }
    for (auto& t : l.tracks) {
      add(t.width);
      for (auto& p : t.path) add(p);
    }
    for (auto& v : l.vias) add(v.at), add(v.drill), add(v.diameter);
    for (auto& z : l.zones) {
      if (z.outline) add(*z.outline);
      add(z.clearance), add(z.min_width);
      if (z.thermal) add(z.thermal->gap), add(z.thermal->spoke);
    }
    for (auto& k : l.keepouts) add(k.outline);
    for (auto& g : l.graphics) {
      std::visit(
          [this](auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, TextGraphic>) {
              add(s.at), add(s.size), add(s.thickness), add(s.rotate);
            } else if constexpr (std::is_same_v<T, LineGraphic>) {
              add(s.from), add(s.to), add(s.width);
            } else if constexpr (std::is_same_v<T, RectGraphic>) {
              add(s.at), add(s.size), add(s.corners), add(s.rotate), add(s.width);
            } else if constexpr (std::is_same_v<T, CircleGraphic>) {
              add(s.at), add(s.diameter), add(s.width);
            } else if constexpr (std::is_same_v<T, PolygonGraphic>) {
              for (auto& p : s.points) add(p);
              add(s.width);
            } else {
              add(s.at), add(s.size), add(s.rotate);
            }
          },
          g.shape);
    }
  }
};

Slots slots_of(Design& d) {
  Slots s;
  if (d.board) s.add(*d.board);
  s.add(d.layout);
  return s;
}

double pick_number(FuzzedDataProvider& in) {
  static constexpr double NUMBERS[] = {0,     -0.0,   1e-7,  -0.0000004, 0.2,   0.19,    3.2,
                                       1,     -1,     -1.05, 2.0000001,  10,    10.5,    360,
                                       -90,   450,    1000,  1000.5,     10000, 10000.5, -10000,
                                       1e300, -1e-20, 0.4,   0.6,        15,    16,      90};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.ConsumeFloatingPoint<double>();
    case 1:
      return std::numeric_limits<double>::quiet_NaN();
    default:
      return in.PickValueInArray(NUMBERS);
  }
}

std::string pick_text(FuzzedDataProvider& in) {
  static constexpr const char* TEXTS[] = {
      "w",     "w / 2",     "h * 300",  "inset * 2", "nope",      "1 / 0",       "(",
      "  w  ", "sqrt(-1)",  "90 + 180", "-w",        "min(w, h)", "clamp(w, 0)", "w * w * w",
      "1e400", "inset / 0", "atan2(1)", "w +",       "h / 2",     "2 * inset",   "0.5"};
  if (in.ConsumeBool()) return in.PickValueInArray(TEXTS);
  return in.ConsumeRandomLengthString(24);
}

// Printable ASCII: the written checks refuse ids and net names outside it, and what
// they refuse never reaches the writer.
std::string ascii_text(FuzzedDataProvider& in, std::size_t max) {
  std::string text = in.ConsumeRandomLengthString(max);
  for (char& c : text) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5f);
  return text;
}

std::string pick_id(FuzzedDataProvider& in) {
  static constexpr const char* IDS[] = {"a1", "", "12", "a b", "1a", "t1", "v1", "dup"};
  if (in.ConsumeBool()) return in.PickValueInArray(IDS);
  return ascii_text(in, 70);
}

// Drops, repeats, swaps or renames one item of a list with ids.
template <class Item>
void edit_items(FuzzedDataProvider& in, std::vector<Item>& items) {
  if (items.empty()) return;
  const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1);
  const std::size_t j = in.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    case 1:
      if (items.size() < 64) items.push_back(items[i]);
      break;
    case 2:
      std::swap(items[i], items[j]);
      break;
    default:
      items[i].id = pick_id(in);
      break;
  }
}

template <class Entry>
void edit_entries(FuzzedDataProvider& in, std::vector<Entry>& entries) {
  if (entries.empty()) return;
  const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, entries.size() - 1);
  if (in.ConsumeBool()) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  } else if (entries.size() < 64) {
    entries.push_back(entries[i]);
  }
}

void edit(FuzzedDataProvider& in, Design& d) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1: {
      Slots s = slots_of(d);
      if (s.exprs.empty()) return;
      Expr& e = *s.exprs[in.ConsumeIntegralInRange<std::size_t>(0, s.exprs.size() - 1)];
      e = in.ConsumeBool() ? Expr{pick_number(in)} : Expr::from_text(pick_text(in));
      // The reader refuses a blank expression, so no design holds one.
      if (auto* text = std::get_if<std::string>(&e.value); text && text->empty()) e = Expr{0.0};
      return;
    }
    case 2: {
      Slots s = slots_of(d);
      if (s.optionals.empty()) return;
      auto& o = *s.optionals[in.ConsumeIntegralInRange<std::size_t>(0, s.optionals.size() - 1)];
      if (o) {
        o.reset();
      } else {
        o = Expr{pick_number(in)};
      }
      return;
    }
    case 3: {
      if (d.parameters.empty()) return;
      Parameter& p =
          d.parameters[in.ConsumeIntegralInRange<std::size_t>(0, d.parameters.size() - 1)];
      // A parameter's value is a plain number the written checks hold finite; one that
      // is not could not be written at all.
      const double v = pick_number(in);
      p.value = std::isfinite(v) ? v : 0;
      if (in.ConsumeBool()) p.id = pick_id(in);
      return;
    }
    case 4:
      switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
          return edit_items(in, d.layout.tracks);
        case 1:
          return edit_items(in, d.layout.vias);
        case 2:
          return edit_items(in, d.layout.zones);
        case 3:
          return edit_items(in, d.layout.keepouts);
        case 4:
          return edit_items(in, d.layout.graphics);
        default:
          return edit_items(in, d.layout.constraints);
      }
    case 5:
      if (!d.board) return;
      if (in.ConsumeBool()) return edit_items(in, d.board->cutouts);
      return edit_items(in, d.board->net_classes);
    case 6:
      if (d.layout.tracks.empty()) return;
      return edit_entries(
          in, d.layout.tracks[in.ConsumeIntegralInRange<std::size_t>(0, d.layout.tracks.size() - 1)]
                  .path);
    case 7: {
      if (d.layout.tracks.empty()) return;
      Track& t =
          d.layout.tracks[in.ConsumeIntegralInRange<std::size_t>(0, d.layout.tracks.size() - 1)];
      if (in.ConsumeBool()) {
        t.path.emplace_back(XyPair{Expr{pick_number(in)}, Expr{pick_number(in)}});
      } else {
        t.path.emplace_back(TrackArc{XyPair{Expr{pick_number(in)}, Expr{pick_number(in)}},
                                     XyPair{Expr{pick_number(in)}, Expr{pick_number(in)}}});
      }
      t.auto_routed = in.ConsumeBool();
      t.locked = in.ConsumeBool();
      return;
    }
    case 8:
      if (!d.layout.vias.empty()) {
        Via& v = d.layout.vias[in.ConsumeIntegralInRange<std::size_t>(0, d.layout.vias.size() - 1)];
        v.auto_routed = in.ConsumeBool();
        v.locked = in.ConsumeBool();
        v.net = in.ConsumeBool() ? "GND" : ascii_text(in, 8);
      }
      return;
    default:
      if (!d.layout.tracks.empty()) {
        d.layout.tracks[in.ConsumeIntegralInRange<std::size_t>(0, d.layout.tracks.size() - 1)].net =
            ascii_text(in, 8);
      }
      return;
  }
}

bool is_sentence(const std::string& message) {
  return !message.empty() &&
         (message.back() == '.' || message.back() == '!' || message.back() == '?');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Design> fixtures = load_fixtures();
  FuzzedDataProvider in(data, size);
  Design design = fixtures[in.ConsumeIntegralInRange<std::size_t>(0, fixtures.size() - 1)];
  for (int n = 0; n < 24 && in.remaining_bytes() > 0; ++n) edit(in, design);
  design.trim_text();

  // Validation never changes the design (NaN, equal to nothing, rules the test out).
  bool holds_nan = false;
  for (const Expr* e : slots_of(design).exprs) {
    if (const double* x = std::get_if<double>(&e->value); x && std::isnan(*x)) holds_nan = true;
  }
  const Design before = design;
  auto valid = design.validate();
  if (!holds_nan && !(design == before)) __builtin_trap();
  if (!valid) {
    if (valid.error().errors.empty()) __builtin_trap();
    for (const ModelError& e : valid.error().errors) {
      if (!is_sentence(e.message)) __builtin_trap();
    }
    auto again = design.validate();
    if (again || !(again.error() == valid.error())) __builtin_trap();
    return 0;
  }

  const kv_json::Value written = write_design(design).value();
  auto text = kv_json::parse_json_value(kv_json::to_compact(written));
  if (!text) __builtin_trap();
  auto read = parse_design(*text);
  if (!read || !(*read == design)) __builtin_trap();

  auto view = design_summary_for_assistant(design);
  if (!view) __builtin_trap();
  auto back = design_from_assistant(*view, design);
  if (!back || !(*back == design)) __builtin_trap();
  return 0;
}
