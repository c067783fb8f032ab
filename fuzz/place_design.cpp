// The placement model over edited fixture designs: three sample circuits, each expanded
// once, with the input choosing the board's size and corners, parts placed, turned,
// flipped and locked, keep-outs on either side, constraints of every kind naming good
// and bad references, the placement options, a trial board with seed places, and the
// mode. Each edited design is resolved, made a board input from its circuit's bundle and
// built, then made a placement model: never a crash, a failure is one of the two
// sentences, and a model keeps its invariants, also after its routing room is scaled and
// a variant is asked for at an angle the input chooses. Then a placement state over the
// model, with units of one or two parts, goes through input-chosen unit poses, moves,
// clears and undos priced incrementally, splits, half turns, congestion resets, relaxing
// of fixed constraints and the read-only queries: never a crash, and the state's
// invariants (index, tables, caches against a recomputation) after every refresh.
// Before that, a copy of the model goes through clustering with the blocks' layout hints
// edited by the input (anchors, place entries, near hints and their distances and pins)
// and then through global placement: every movable part in exactly one unit, every
// assembly and seed coordinate finite, every seed choice one of its unit's. Last, when
// the input asks for it, a two-start run at the lowest effort: it never refuses its own
// best start ("the placement went wrong") nor stops unexpectedly, and every row it
// writes is finite with its rotation in [0, 360), as are the pin positions under it; on
// odd start seeds the whole entry runs too (fresh, or keeping placed parts), and its
// only error is a sentence about the model. Finally the designators of the board are
// placed, with input-chosen designator entries, new positions (turned, flipped, or
// naming no part), a scope and a stand-in outline: the message is one sentence that
// counts the change's entries, and every offset written is finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kv-board/build.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/read.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-model/shapes.hpp"
#include "kv-place/cluster.hpp"
#include "kv-place/designators.hpp"
#include "kv-place/fit.hpp"
#include "kv-place/global.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/model.hpp"
#include "kv-place/pins.hpp"
#include "kv-place/state.hpp"
#include "kv-place/tests/model_invariants.hpp"
#include "kv-place/tests/state_invariants.hpp"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct Fixture {
  kv_model::Design design;
  std::shared_ptr<const kv_circuit::Circuit> circuit;
  std::vector<std::string> names;  // part paths, then block paths
};

struct World {
  std::shared_ptr<const kv_library::Library> library;
  std::vector<kv_fabs::Profile> profiles;
  std::vector<Fixture> fixtures;
};

const World& world() {
  static const World w = [] {
    World out;
    out.library = std::make_shared<const kv_library::Library>(kv_library::builtin_library());
    out.profiles.assign(kv_fabs::loaded_profiles().begin(), kv_fabs::loaded_profiles().end());
    if (auto full = kv_fabs::parse_profile(
            read_text(std::filesystem::path(KV_FABS_DATA_DIR) / "profiles" / "full.json")))
      out.profiles.push_back(std::move(*full));
    for (const char* name : {"usb-c-night-light", "can-node", "usb-c-li-ion-charger"}) {
      std::string text =
          read_text(std::filesystem::path(KV_CIRCUIT_SAMPLES) / (std::string(name) + ".json"));
      text =
          R"({"board": {"outline": {"kind": "rect", "size": [60, 45]}, "layers": 2, "process": "lumen/2-layer"},)" +
          text.substr(text.find('{') + 1);
      auto value = kv_json::parse_json_value(text);
      if (!value) std::abort();
      auto design = kv_model::parse_design(*value);
      if (!design) std::abort();
      auto circuit = kv_board::expand_circuit(*design, *out.library);
      if (!circuit) std::abort();
      Fixture f;
      f.design = std::move(*design);
      f.circuit = std::make_shared<const kv_circuit::Circuit>(std::move(*circuit));
      for (const auto& c : f.circuit->components) f.names.push_back(c.path);
      for (const auto& b : f.circuit->blocks) f.names.push_back(b.path);
      out.fixtures.push_back(std::move(f));
    }
    return out;
  }();
  return w;
}

double pick_number(FuzzedDataProvider& in, double lo, double hi) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return 0;
    case 1:
      return -in.ConsumeFloatingPointInRange<double>(0, 50);
    case 2:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeFloatingPointInRange<double>(lo, hi);
  }
}

std::string pick_name(FuzzedDataProvider& in, const Fixture& f) {
  const int k = in.ConsumeIntegralInRange<int>(0, 9);
  if (k == 0) return "nope";
  if (k == 1) return "gone/r1";
  return f.names[in.ConsumeIntegralInRange<std::size_t>(0, f.names.size() - 1)];
}

std::vector<kv_model::PartPath> pick_paths(FuzzedDataProvider& in, const Fixture& f) {
  std::vector<kv_model::PartPath> out;
  const int n = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < n; ++i)
    if (auto p = kv_model::parse_part_path(pick_name(in, f))) out.push_back(*p);
  return out;
}

kv_model::XyPair xy(double x, double y) {
  return {kv_model::Expr{x}, kv_model::Expr{y}};
}

kv_model::PlacementConstraint pick_constraint(FuzzedDataProvider& in, const Fixture& f, int i) {
  using namespace kv_model;
  const auto one = [&] {
    auto p = parse_part_path(pick_name(in, f));
    return p ? *p : *parse_part_path("nope");
  };
  const std::string id = "c" + std::to_string(i);
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: {
      const auto edge = static_cast<BoardEdge>(in.ConsumeIntegralInRange<int>(0, 4));
      std::optional<Expr> max;
      if (in.ConsumeBool()) max = Expr{pick_number(in, 0, 10)};
      return {id, EdgeConstraint{edge, pick_paths(in, f), max}};
    }
    case 1:
      return {id, NearConstraint{one(), one(), Expr{pick_number(in, 0, 20)}}};
    case 2:
      return {id, AwayConstraint{one(), one(), Expr{pick_number(in, 0, 20)}}};
    case 3:
      return {id, SideConstraint{in.ConsumeBool() ? Side::bottom : Side::top, pick_paths(in, f)}};
    case 4:
      return {id, GroupConstraint{pick_paths(in, f)}};
    case 5: {
      Area area;
      if (in.ConsumeBool()) {
        area =
            RectArea{xy(pick_number(in, -40, 40), pick_number(in, -30, 30)),
                     xy(pick_number(in, 0, 60), pick_number(in, 0, 45)),
                     in.ConsumeBool() ? std::optional(Expr{pick_number(in, 0, 5)}) : std::nullopt,
                     Expr{pick_number(in, 0, 360)}};
      } else {
        PolygonOutline poly;
        const int n = in.ConsumeIntegralInRange<int>(0, 6);
        for (int k = 0; k < n; ++k) {
          if (in.ConsumeIntegralInRange<int>(0, 4) == 0)
            poly.points.push_back(Arc{xy(pick_number(in, -30, 30), pick_number(in, -30, 30)),
                                      Expr{pick_number(in, 0, 20)},
                                      Expr{pick_number(in, -720, 720)},
                                      Expr{pick_number(in, -720, 720)}});
          else
            poly.points.push_back(xy(pick_number(in, -40, 40), pick_number(in, -30, 30)));
        }
        area = poly;
      }
      return {id, RegionConstraint{area, pick_paths(in, f)}};
    }
    default: {
      std::vector<Expr> angles;
      const int n = in.ConsumeIntegralInRange<int>(0, 4);
      for (int k = 0; k < n; ++k) angles.push_back(Expr{pick_number(in, -720, 720)});
      return {id, OrientConstraint{angles, pick_paths(in, f)}};
    }
  }
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "place_design: %s\n", what);
    std::abort();
  }
}

void state_ok(const kv_place::State& s) {
  if (auto breach = kv_place::testing::state_breach(s)) check(false, breach->c_str());
}

void exercise_clusters(FuzzedDataProvider& in, kv_place::PlaceModel model,
                       const kv_board::BuiltBoard& board, const Fixture& f) {
  using namespace kv_place;
  kv_circuit::Circuit circuit = *f.circuit;
  const int edits = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < edits && !circuit.blocks.empty(); ++i) {
    kv_circuit::BlockInstance& b =
        circuit.blocks[in.ConsumeIntegralInRange<std::size_t>(0, circuit.blocks.size() - 1)];
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        b.layout.anchor = pick_name(in, f);
        break;
      case 1:
        b.layout.place.push_back({pick_name(in, f),
                                  {pick_number(in, -10, 10), pick_number(in, -10, 10)},
                                  pick_number(in, -360, 720)});
        break;
      case 2:
        b.layout.near.push_back({pick_name(in, f), pick_name(in, f),
                                 {std::to_string(in.ConsumeIntegralInRange<int>(0, 60))},
                                 pick_number(in, -1, 20)});
        break;
      case 3:
        for (kv_circuit::NearPin& n : b.layout.near) n.max = pick_number(in, -1, 20);
        break;
      default:
        b.layout.groups.push_back({{pick_name(in, f), pick_name(in, f)}, pick_number(in, 0, 30), {}});
        break;
    }
  }
  const Attachments attachments = block_attachments(model, circuit);
  check(attachments.size() == model.parts.size(), "one attachment slot per part");
  const std::vector<ClusterLink> links = form_clusters(model, board, circuit, attachments);
  for (const ClusterLink& l : links)
    check(l.part < model.parts.size() && l.host < model.parts.size() && l.part != l.host,
          "link parts out of range");
  register_clusters(model, links, attachments);
  const std::vector<PlaceUnit> units = place_part_clusters(model, links, attachments);
  std::vector<int> count(model.parts.size(), 0);
  for (const PlaceUnit& u : units)
    for (const AssemblyMember& m : u.members) {
      ++count[m.part];
      check(std::isfinite(m.at.x) && std::isfinite(m.at.y) && std::isfinite(m.rotate),
            "assembly coordinate not finite");
    }
  for (std::size_t p = 0; p < model.parts.size(); ++p)
    check(count[p] == (model.parts[p].to_place ? 1 : 0), "a movable part not in exactly one unit");
  // Clustering narrows satellites' options and appends the variants its units need, so
  // the built model's one-variant-per-option rule gives way to: every option has one.
  for (const PlacePart& p : model.parts)
    for (const Orientation& o : p.orientations)
      check(std::ranges::any_of(p.variants, [&](const PartVariant& v) {
              return std::abs(v.rotation - o.rotation) < 1e-6 && v.side == o.side;
            }), "an option without its variant");
  State s(model, units);
  const std::vector<UnitPose> rows = global_place(s);
  check(rows.size() == units.size(), "one seed row per unit");
  for (std::size_t u = 0; u < rows.size(); ++u) {
    check(std::isfinite(rows[u].x) && std::isfinite(rows[u].y), "seed coordinate not finite");
    check(units[u].choices.empty() || rows[u].choice < units[u].choices.size(), "seed choice out of range");
  }
}

void exercise_state(FuzzedDataProvider& in, kv_place::PlaceModel& model) {
  using namespace kv_place;
  std::vector<PlaceUnit> units;
  for (std::size_t p = 0; p < model.parts.size(); ++p) {
    AssemblyMember first;
    first.part = p;
    Assembly a{first};
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0 && p + 1 < model.parts.size()) {
      AssemblyMember second;
      second.part = ++p;
      second.at = {pick_number(in, -10, 10), pick_number(in, -10, 10)};
      second.rotate = normalize_rotation(90.0 * in.ConsumeIntegralInRange<int>(0, 3));
      second.flipped = in.ConsumeBool();
      a.push_back(second);
    }
    units.push_back(make_placement_unit(model, std::move(a)));
  }
  if (in.ConsumeBool()) relax_fixed_constraints(model, units);
  State s(model, units);
  state_ok(s);
  if (s.units.empty()) return;
  const Box& board = model.board_box;
  const auto coordinate = [&](double lo, double hi) {
    const double span = hi - lo;
    if (!std::isfinite(span)) return 0.0;
    return in.ConsumeFloatingPointInRange<double>(lo - 0.2 * span - 10, hi + 0.2 * span + 10);
  };
  const auto pose_for = [&](std::size_t u) -> std::optional<UnitPose> {
    if (s.units[u].choices.empty() || in.ConsumeIntegralInRange<int>(0, 7) == 0) return std::nullopt;
    return UnitPose{coordinate(board.x0, board.x1), coordinate(board.y0, board.y1),
                    in.ConsumeIntegralInRange<std::size_t>(0, s.units[u].choices.size() - 1)};
  };
  std::vector<std::size_t> nets, cons;
  const int steps = in.ConsumeIntegralInRange<int>(0, 40);
  for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
    const std::size_t u = in.ConsumeIntegralInRange<std::size_t>(0, s.units.size() - 1);
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1:
      case 2: {
        const std::optional<UnitPose> old = s.unit_poses[u];
        s.set_unit_pose(u, pose_for(u));
        s.refresh_unit(u);
        const std::size_t moved[] = {u};
        s.affected_by(moved, nets, cons);
        s.update_costs(nets, cons);
        if (in.ConsumeBool()) {
          s.set_unit_pose(u, old);
          s.refresh_unit(u);
          s.update_costs(nets, cons);
        }
        break;
      }
      case 3: {
        const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        s.split_units([&](std::size_t k) { return (bits >> (k % 64)) & 1; }, s.constraints);
        break;
      }
      case 4:
        s.untangle_by_half_turns();
        break;
      case 5:
        s.reset_congestion(in.ConsumeBool() ? 2.0 : 1.0);
        break;
      default: {
        if (s.units[u].choices.empty()) break;
        const std::optional<UnitPose> trial = pose_for(u);
        if (!trial) break;
        const std::size_t other = in.ConsumeIntegralInRange<std::size_t>(0, s.units.size() - 1);
        (void)s.unit_fits(u, *trial);
        (void)s.unit_legal(u, *trial, [&](std::size_t k) { return k == other; });
        const std::size_t excluded[] = {u};
        (void)s.unit_penalty(u, *trial, excluded);
        const std::vector<std::size_t> blocking = s.blocking_units(u, *trial);
        for (std::size_t b : blocking) check(b != u && b < s.units.size(), "blocking unit out of range");
        if (s.unit_poses[other]) {
          (void)s.units_conflict(u, *trial, other, *s.unit_poses[other]);
          (void)s.units_overlap(u, *trial, other, *s.unit_poses[other]);
        }
        (void)s.centre_pull(u, trial);
        const Side edge = static_cast<Side>(in.ConsumeIntegralInRange<int>(0, 3));
        for (std::size_t c : s.allowed_choices(u, edge)) {
          check(c < s.units[u].choices.size(), "allowed choice out of range");
          (void)s.edge_gap(u, c, edge);
        }
        (void)s.fixed_constraint_errors();
        break;
      }
    }
    state_ok(s);
  }
}

void exercise_starts(kv_place::PlaceModel model, const kv_board::BuiltBoard& board, const Fixture& f,
                     const kv_model::Layout& layout, std::uint64_t seed) {
  using namespace kv_place;
  const PlaceStop stop;
  PlaceRun run;
  run.board = &board;
  run.circuit = f.circuit.get();
  run.layout = &layout;
  run.options.effort = 0.2;
  run.options.starts = 2;
  run.options.seed = seed;
  run.stop = &stop;
  auto out = place_multistart(run, std::move(model), [] { return std::optional<std::size_t>(1); });
  if (!out) {
    check(out.error().kind == PlaceError::Kind::Failed, out.error().message.c_str());
    check(!out.error().message.starts_with("the placement went wrong"), out.error().message.c_str());
    return;
  }
  check(out->rows.size() >= out->metrics.placed, "fewer rows than placed parts");
  for (const PlacementRow& r : out->rows)
    check(std::isfinite(r.x) && std::isfinite(r.y) && r.rotation >= 0 && r.rotation < 360, "a row out of range");
  for (const auto& [key, at] : plan_pins(board, out->rows))
    check(std::isfinite(at.x) && std::isfinite(at.y), "a pin position not finite");
  if (!(seed & 1)) return;
  // The whole entry, fresh or keeping placed parts, with one start per try.
  PlaceRequest request;
  request.board = &board;
  request.circuit = f.circuit.get();
  request.layout = &layout;
  request.options = run.options;
  request.options.starts = 1;
  request.options.keep_placed = (seed & 2) != 0;
  request.options.budget = std::chrono::nanoseconds::max();
  auto entry = place_parts_run(request, [] { return std::optional<std::size_t>(1); });
  if (!entry) {
    check(entry.error().kind == PlaceError::Kind::Failed, entry.error().message.c_str());
    check(!entry.error().message.starts_with("the placement went wrong"), entry.error().message.c_str());
    check(entry.error().message.ends_with("."), "an error that is not a sentence");
    return;
  }
  for (const PlacementRow& r : entry->rows)
    check(std::isfinite(r.x) && std::isfinite(r.y) && r.rotation >= 0 && r.rotation < 360, "an entry row out of range");
}

void exercise_designators(FuzzedDataProvider& in, const kv_board::BuiltBoard& board, const Fixture& f,
                          kv_model::Layout layout) {
  using namespace kv_place;
  const int entries = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < entries; ++i) {
    auto path = kv_model::parse_part_path(f.names[in.ConsumeIntegralInRange<std::size_t>(0, f.names.size() - 1)]);
    if (!path) continue;
    kv_model::DesignatorPlacement entry;
    if (in.ConsumeBool()) entry.offset = xy(pick_number(in, -10, 10), pick_number(in, -10, 10));
    if (in.ConsumeBool()) entry.size = kv_model::Expr{pick_number(in, 0.1, 4)};
    if (in.ConsumeBool()) entry.rotate = kv_model::Expr{pick_number(in, -360, 720)};
    entry.hidden = in.ConsumeBool();
    layout.designators[*path] = entry;
  }
  std::vector<PartPosition> positions;
  const int moved = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < moved; ++i)
    positions.push_back({pick_name(in, f), pick_number(in, -60, 60), pick_number(in, -60, 60),
                         pick_number(in, -720, 720), in.ConsumeBool()});
  std::vector<std::string> scope;
  const int scoped = in.ConsumeIntegralInRange<int>(0, 2);
  for (int i = 0; i < scoped; ++i) scope.push_back(pick_name(in, f));
  std::optional<Rings> outline;
  if (in.ConsumeBool()) {
    outline.emplace(1);
    const int n = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < n; ++i) outline->front().push_back({pick_number(in, -80, 80), pick_number(in, -80, 80)});
  }
  const DesignatorOutcome out = place_designators(board, layout, scope, positions, outline);
  check(out.message.starts_with("Placed ") && out.message.ends_with("."), out.message.c_str());
  std::size_t records = 0;
  if (const kv_json::Value* l = out.changes.find("layout"))
    if (const kv_json::Value* d = l->find("designators")) {
      check(d->is_object(), "designators not an object");
      records = d->object().size();
      for (const auto& m : d->object())
        if (const kv_json::Value* o = m.value.find("offset")) {
          check(o->is_array() && o->array().size() == 2, "an offset that is not a pair");
          for (const kv_json::Value& v : o->array()) check(std::isfinite(v.number_as_f64()), "an offset not finite");
        }
    }
  check(records == out.count, "the count is not the number of entries");
  check(out.hidden.size() <= out.count, "more hidden than entries");
}

// A fit of the board on one or two parts with input-chosen sides, room and proportions;
// a fit runs whole placements, so each has a short deadline.
void exercise_fit(FuzzedDataProvider& in, const kv_board::BuiltBoard& board, const Fixture& f,
                  const kv_model::Layout& layout) {
  using namespace kv_place;
  PlaceRequest request;
  request.board = &board;
  request.circuit = f.circuit.get();
  request.layout = &layout;
  request.options.effort = 0.2;
  request.options.starts = 1;
  request.options.budget = std::chrono::milliseconds(30);
  request.options.scale_budget = false;
  request.options.keep_placed = in.ConsumeBool();
  request.options.with_designators = in.ConsumeBool();
  const int scoped = in.ConsumeIntegralInRange<int>(1, 2);
  for (int i = 0; i < scoped; ++i) request.options.parts.push_back(pick_name(in, f));
  FitRequest fit;
  if (in.ConsumeBool()) fit.width = pick_number(in, 5, 120);
  if (in.ConsumeBool()) fit.height = pick_number(in, 5, 120);
  if (in.ConsumeBool()) fit.room = pick_number(in, 0, 2);
  if (in.ConsumeBool()) fit.aspect = pick_number(in, 0, 12);
  auto out = fit_board(request, fit, [] { return std::optional<std::size_t>(1); });
  if (!out) {
    check(out.error().kind == PlaceError::Kind::Failed, out.error().message.c_str());
    check(!out.error().message.starts_with("the placement went wrong"), out.error().message.c_str());
    check(out.error().message.ends_with("."), "a fit error that is not a sentence");
    return;
  }
  check(std::isfinite(out->width) && out->width > 0 && std::isfinite(out->height) && out->height > 0,
        "a fitted size out of range");
  const FitTerms terms = fit_terms(fit);
  if (terms.width) check(out->width >= *terms.width, "a fitted width below the one asked");
  if (terms.height) check(out->height >= *terms.height, "a fitted height below the one asked");
  check(out->changes.find("board") != nullptr, "a fit without a board outline");
  for (const PlacementRow& r : out->outcome.rows)
    check(std::isfinite(r.x) && std::isfinite(r.y) && r.rotation >= 0 && r.rotation < 360, "a fit row out of range");
}

}  // namespace

// The built-in library (every part checked) takes minutes of CPU in this instrumented
// build; it is built here, before the per-input time limit starts counting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const World& w = world();
  FuzzedDataProvider in(data, size);
  const bool starts = in.ConsumeIntegralInRange<int>(0, 3) == 3;
  const std::uint64_t start_seed = starts ? in.ConsumeIntegralInRange<std::uint64_t>(0, 255) : 1;
  const Fixture& f = w.fixtures[in.ConsumeIntegralInRange<std::size_t>(0, w.fixtures.size() - 1)];
  kv_model::Design design = f.design;

  if (in.ConsumeBool() && design.board) {
    kv_model::RectOutline rect;
    rect.size = xy(pick_number(in, 5, 200), pick_number(in, 5, 200));
    if (in.ConsumeBool()) rect.corners = kv_model::Expr{pick_number(in, 0, 10)};
    design.board->outline = rect;
  }
  const int placed = in.ConsumeIntegralInRange<int>(0, 12);
  for (int i = 0; i < placed; ++i) {
    auto path = kv_model::parse_part_path(
        f.names[in.ConsumeIntegralInRange<std::size_t>(0, f.names.size() - 1)]);
    if (!path) continue;
    kv_model::Placement p;
    p.at = xy(pick_number(in, -40, 40), pick_number(in, -30, 30));
    p.rotate = kv_model::Expr{pick_number(in, -360, 720)};
    p.side = in.ConsumeBool() ? kv_model::Side::bottom : kv_model::Side::top;
    p.locked = in.ConsumeBool();
    design.layout.place[*path] = p;
  }
  const int keepouts = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < keepouts; ++i) {
    kv_model::Keepout k;
    k.id = "k" + std::to_string(i);
    k.outline = kv_model::RectArea{xy(pick_number(in, -40, 40), pick_number(in, -30, 30)),
                                   xy(pick_number(in, 0.1, 30), pick_number(in, 0.1, 30)),
                                   std::nullopt, kv_model::Expr{0.0}};
    const int sides = in.ConsumeIntegralInRange<int>(1, 3);
    if (sides & 1) k.layers.push_back(kv_model::CopperLayer::Front);
    if (sides & 2) k.layers.push_back(kv_model::CopperLayer::Back);
    k.forbid = {kv_model::KeepoutItem::parts};
    design.layout.keepouts.push_back(k);
  }
  std::vector<kv_model::PlacementConstraint> constraints;
  const int count = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < count; ++i) constraints.push_back(pick_constraint(in, f, i));

  kv_place::PlaceOptions options;
  const int scoped = in.ConsumeIntegralInRange<int>(0, 2);
  for (int i = 0; i < scoped; ++i) options.parts.push_back(pick_name(in, f));
  options.step = pick_number(in, 0, 1);
  options.allow_bottom = in.ConsumeBool();
  options.model_rules = in.ConsumeBool();
  options.pairs = in.ConsumeBool();
  std::optional<kv_place::SeedLayout> seed;
  if (in.ConsumeBool()) {
    seed.emplace();
    if (in.ConsumeBool())
      seed->board = kv_place::SeedBoard{pick_number(in, 1, 200), pick_number(in, 1, 200),
                                        pick_number(in, 0, 10)};
    if (in.ConsumeBool()) {
      seed->seeds.emplace();
      const int n = in.ConsumeIntegralInRange<int>(0, 4);
      for (int i = 0; i < n; ++i)
        seed->seeds->push_back({in.ConsumeIntegralInRange<std::size_t>(0, 60),
                                pick_number(in, -40, 40), pick_number(in, -30, 30),
                                pick_number(in, -360, 720),
                                static_cast<std::uint8_t>(in.ConsumeIntegralInRange<int>(0, 1))});
    }
  }
  const auto mode = static_cast<kv_place::PlaceMode>(in.ConsumeIntegralInRange<int>(0, 2));
  const double angle = pick_number(in, -720, 720);
  const double factor = in.ConsumeFloatingPointInRange<double>(0, 1);

  auto resolved = design.resolve();
  if (!resolved) return 0;
  auto input = kv_board::prepare_design_board(*resolved, *f.circuit, *w.library, w.profiles);
  if (!input) return 0;
  auto board = kv_board::build_board(*input, kv_board::EmptyDrawings{});
  if (!board) return 0;

  auto model =
      kv_place::build_place_model(*board, *f.circuit, constraints, {}, options, seed, mode);
  if (!model) {
    check(model.error() == "The board has no outline." ||
              model.error() == "The board has no area to place parts on.",
          model.error().c_str());
    exercise_designators(in, *board, f, design.layout);
    return 0;
  }
  if (auto breach = kv_place::testing::model_breach(*model)) check(false, breach->c_str());
  model->scale_room(factor);
  if (!model->parts.empty()) {
    kv_place::PlacePart& p =
        model->parts[in.ConsumeIntegralInRange<std::size_t>(0, model->parts.size() - 1)];
    const std::size_t v = p.variant_for(angle, in.ConsumeBool());
    check(v < p.variants.size(), "variant index out of range");
    check(p.variants[v].rotation >= 0 && p.variants[v].rotation < 360,
          "variant rotation not normalised");
    p.orientations.push_back({p.variants[v].rotation, p.variants[v].side});
    if (v + 1 < p.variants.size()) p.orientations.pop_back();  // an existing variant
  }
  if (auto breach = kv_place::testing::model_breach(*model)) check(false, breach->c_str());
  // Whole starts search rings over the whole board for every unit that finds no room,
  // which the sanitizers make slow on large boards: they run on boards up to 80 mm.
  const kv_place::Box& area = model->board_box;
  if (starts && std::max(area.width(), area.height()) <= 80) exercise_starts(*model, *board, f, design.layout, start_seed);
  if (!in.ConsumeBool()) exercise_clusters(in, *model, *board, f);  // also when the input ran out
  exercise_state(in, *model);
  exercise_designators(in, *board, f, design.layout);
  // Fits on small boards only, for the same reason as the starts; chosen by the start
  // seed, read early, since most inputs are used up by here.
  if (starts && (start_seed & 4) && std::max(area.width(), area.height()) <= 80)
    exercise_fit(in, *board, f, design.layout);
  return 0;
}
