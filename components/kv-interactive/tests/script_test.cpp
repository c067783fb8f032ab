// Replayed scripts: one operation a line, read from tests/data/scripts/<name>.jsonl, run on a
// small hand-made board, and every answer written out as text beside a golden copy
// (<name>.txt). KV_UPDATE_GOLDEN=1 rewrites the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kv-interactive/commit.hpp"
#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "kv-interactive/stitch.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "walk_fixture.hpp"

namespace kv_interactive::testing {
namespace {

using kv_board::testing::MM;
using kv_json::Value;

// ---- reading a script ----

// One line: "op" names the operation; "at" is [x, y] in millimetres; a start may give
// "mode", "pair", "width" and "snap"; a via may give "layer" (a copper code); a stitch gives
// "zone", "pitch" and may give "area" as two corners [[x, y], [x, y]].
struct ScriptOp {
  std::string op;
  std::array<double, 2> at{};
  std::optional<Mode> mode;
  bool pair = false;
  std::optional<double> width;
  std::optional<double> snap;
  std::optional<CopperCode> layer;
  std::string zone;
  double pitch = 0;
  std::optional<std::array<std::array<double, 2>, 2>> area;
};

std::optional<std::array<double, 2>> xy_of(const Value& v) {
  const auto* xy = v.if_array();
  if (xy == nullptr || xy->size() != 2 || !(*xy)[0].is_number() || !(*xy)[1].is_number())
    return std::nullopt;
  return std::array<double, 2>{(*xy)[0].number_as_f64(), (*xy)[1].number_as_f64()};
}

std::optional<Mode> mode_named(std::string_view name) {
  for (Mode m : {Mode::Walkaround, Mode::Shove, Mode::Ignore})
    if (mode_name(m) == name) return m;
  return std::nullopt;
}

std::expected<ScriptOp, std::string> read_op(std::string_view line) {
  const auto value = kv_json::parse_json_value(line);
  if (!value) return std::unexpected(value.error().text());
  const auto* object = value->if_object();
  if (object == nullptr) return std::unexpected("a line must be an object");
  ScriptOp op;
  const Value* name = object->find("op");
  if (name == nullptr || !name->is_string()) return std::unexpected("no \"op\"");
  op.op = name->string();
  if (const Value* at = object->find("at")) {
    const auto xy = xy_of(*at);
    if (!xy) return std::unexpected("\"at\" must be [x, y]");
    op.at = *xy;
  }
  if (const Value* z = object->find("zone"); z != nullptr && z->is_string()) op.zone = z->string();
  if (const Value* p = object->find("pitch"); p != nullptr && p->is_number())
    op.pitch = p->number_as_f64();
  if (const Value* a = object->find("area")) {
    const auto* corners = a->if_array();
    if (corners == nullptr || corners->size() != 2) return std::unexpected("\"area\" must be two corners");
    const auto c0 = xy_of((*corners)[0]), c1 = xy_of((*corners)[1]);
    if (!c0 || !c1) return std::unexpected("\"area\" must be two corners");
    op.area = std::array<std::array<double, 2>, 2>{*c0, *c1};
  }
  if (const Value* m = object->find("mode")) {
    if (!m->is_string() || !(op.mode = mode_named(m->string())))
      return std::unexpected("unknown mode");
  }
  if (const Value* p = object->find("pair")) {
    if (!p->is_bool()) return std::unexpected("\"pair\" must be true or false");
    op.pair = p->as_bool();
  }
  if (const Value* w = object->find("width"); w != nullptr && w->is_number())
    op.width = w->number_as_f64();
  if (const Value* s = object->find("snap"); s != nullptr && s->is_number())
    op.snap = s->number_as_f64();
  if (const Value* l = object->find("layer"); l != nullptr && l->is_u64())
    op.layer = static_cast<CopperCode>(l->as_u64());
  static const char* const known[] = {"start", "move", "toggle",     "mode",      "fix",     "via",
                                      "undo",  "end",  "drag-start", "drag-move", "drag-end", "stitch"};
  if (std::find(std::begin(known), std::end(known), op.op) == std::end(known))
    return std::unexpected("unknown op \"" + op.op + "\"");
  return op;
}

std::vector<ScriptOp> read_script(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::vector<ScriptOp> ops;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty()) continue;
    auto op = read_op(line);
    EXPECT_TRUE(op.has_value()) << path << ":" << n << ": " << op.error();
    if (op) ops.push_back(std::move(*op));
  }
  return ops;
}

// ---- the text dump ----

std::string num(double v) {
  return kv_model::plain_decimal(v);
}
std::string pt(const std::array<double, 2>& p) {
  return "(" + num(p[0]) + ", " + num(p[1]) + ")";
}
std::string layer(CopperCode c) {
  return std::string(kv_board::copper_layer_name(c));
}

void dump_tracks(std::ostream& out, const std::vector<ViewTrack>& tracks,
                 const std::vector<ViewVia>& vias, const char* indent) {
  for (const ViewTrack& t : tracks) {
    out << indent << "track " << layer(t.layer) << " w " << num(t.width)
        << (t.fixed ? " fixed" : " proposed");
    for (const auto& p : t.points) out << " " << pt(p);
    out << "\n";
  }
  for (const ViewVia& v : vias)
    out << indent << "via " << pt(v.at) << " " << num(v.drill) << "/" << num(v.diameter)
        << (v.fixed ? " fixed" : " proposed") << "\n";
}

void dump_moved(std::ostream& out, const char* what, const std::vector<MovedEntry>& moved) {
  for (const MovedEntry& m : moved) {
    out << "  " << what << " " << m.id;
    if (m.kind == MovableRef::Kind::Via) {
      out << " via " << pt(m.at);
    } else {
      out << " " << layer(m.layer) << " w " << num(m.width);
      for (const auto& p : m.points) out << " " << pt(p);
    }
    out << "\n";
  }
}

void dump_notes(std::ostream& out, const std::vector<CollisionNote>& notes) {
  for (const CollisionNote& c : notes) out << "  collision " << pt(c.at) << " " << c.text << "\n";
}

void dump_view(std::ostream& out, const RouteView& v) {
  out << "view " << v.net << " " << layer(v.layer) << " w " << num(v.width) << " clearance "
      << num(v.clearance) << " via " << num(v.via.drill) << "/" << num(v.via.diameter) << " "
      << mode_name(v.mode) << " " << posture_name(v.posture) << (v.valid ? " valid" : " invalid")
      << (v.reached ? " reached" : "") << (v.completes ? " completes" : "") << " length "
      << num(v.length) << "\n";
  if (v.reason) out << "  reason " << *v.reason << "\n";
  dump_tracks(out, v.tracks, v.vias, "  ");
  dump_moved(out, "shoved", v.shoved);
  for (const auto& t : v.replaces_tracks) out << "  replaces track " << t << "\n";
  for (const auto& t : v.replaces_vias) out << "  replaces via " << t << "\n";
  dump_notes(out, v.collisions);
  if (v.goal) out << "  goal " << pt(*v.goal) << "\n";
  if (v.pair) {
    out << "  pair " << v.pair->net << " gap " << num(v.pair->gap) << " length "
        << num(v.pair->length) << "\n";
    dump_tracks(out, v.pair->tracks, v.pair->vias, "    ");
  }
}

void dump_step(std::ostream& out, const DragStep& s) {
  out << "drag" << (s.valid ? " valid" : " invalid") << (s.reached ? " reached" : "") << "\n";
  if (s.reason) out << "  reason " << *s.reason << "\n";
  dump_moved(out, "moved", s.moved);
  dump_notes(out, s.collisions);
}

void dump_commit(std::ostream& out, const RouteCommit& c) {
  out << "commit tracks " << c.added_tracks << " vias " << c.added_vias << " moved " << c.moved
      << " removed " << c.removed << (c.completes ? " completes" : "") << "\n"
      << "  summary " << c.summary << "\n"
      << "  changes " << kv_json::to_compact(c.changes) << "\n";
}

// ---- replaying ----

std::string replay(const std::shared_ptr<const BuiltBoard>& board,
                   const std::vector<ScriptOp>& ops) {
  std::ostringstream out;
  std::optional<RouteSession> route;
  std::optional<DragSession> drag;
  auto view = [&](const std::expected<RouteView, std::string>& v) {
    if (v)
      dump_view(out, *v);
    else
      out << "refused " << v.error() << "\n";
  };
  for (const ScriptOp& op : ops) {
    out << "> " << op.op;
    if (op.op == "move" || op.op.ends_with("start") || op.op == "drag-move")
      out << " " << pt(op.at);
    if (op.op == "stitch") out << " " << op.zone << " pitch " << num(op.pitch);
    out << "\n";
    if (op.op == "start") {
      StartOptions o;
      o.at = op.at;
      o.mode = op.mode.value_or(Mode::Walkaround);
      o.pair = op.pair;
      o.width = op.width;
      o.snap = op.snap;
      o.budget = 0.0;
      auto s = start_route(board, nullptr, o);
      if (!s) {
        out << "refused " << s.error() << "\n";
        continue;
      }
      route.emplace(std::move(*s));
      dump_view(out, route_view(*route));
    } else if (op.op == "stitch") {
      Stitch st;
      st.zone = op.zone;
      st.area = op.area;
      st.pitch = op.pitch;
      const auto done = stitch_zone(*board, st);
      if (done)
        dump_commit(out, *done);
      else
        out << "refused " << done.error() << "\n";
    } else if (op.op == "drag-start") {
      DragStart d;
      d.at = op.at;
      d.mode = op.mode.value_or(Mode::Walkaround);
      d.snap = op.snap;
      d.budget = 0.0;
      auto s = start_drag(board, d);
      if (!s) {
        out << "refused " << s.error() << "\n";
        continue;
      }
      drag.emplace(std::move(*s));
    } else if (op.op == "drag-move") {
      if (!drag) {
        ADD_FAILURE() << "a drag move before its start";
        break;
      }
      const auto step = move_drag_to(*drag, op.at[0], op.at[1]);
      if (step)
        dump_step(out, *step);
      else
        out << "refused " << step.error() << "\n";
    } else if (op.op == "drag-end") {
      if (!drag) {
        ADD_FAILURE() << "a drag end before its start";
        break;
      }
      const auto done = end_drag(std::move(*drag));
      drag.reset();
      if (done)
        dump_commit(out, *done);
      else
        out << "refused " << done.error() << "\n";
    } else {
      if (!route) {
        ADD_FAILURE() << "\"" << op.op << "\" before a start";
        break;
      }
      RouteSession& s = *route;
      if (op.op == "move")
        view(move_route_to(s, op.at[0], op.at[1]));
      else if (op.op == "toggle")
        dump_view(out, toggle_posture(s));
      else if (op.op == "mode")
        dump_view(out, set_route_mode(s, op.mode.value_or(Mode::Walkaround)));
      else if (op.op == "fix")
        view(fix_route(s));
      else if (op.op == "via")
        view(place_via(s, {op.layer}));
      else if (op.op == "undo")
        dump_view(out, undo_route(s));
      else if (op.op == "end") {
        const auto done = end_route(std::move(s));
        route.reset();
        if (done)
          dump_commit(out, *done);
        else
          out << "refused " << done.error() << "\n";
      }
    }
  }
  return out.str();
}

// ---- the boards ----

HandBoard base_board() {
  HandBoard h = open_board(4);
  h.board.classes[0].width = 200'000;
  h.board.classes[0].via_drill = 300'000;
  h.board.classes[0].via_diameter = 600'000;
  return h;
}

// Two pads of N1 with a pad of N2 between them and a track of N3 across the way on F.Cu.
HandBoard route_hand() {
  HandBoard h = base_board();
  h.pad({0, 0}, MM, 1);
  h.pad({12 * MM, 0}, MM, 1, {F, B});
  h.pad({5 * MM, 0}, 1'500'000, 2);
  h.line(3, 200'000, {{8 * MM, -6 * MM}, {8 * MM, 6 * MM}});
  return h;
}
std::shared_ptr<const BuiltBoard> route_board() {
  HandBoard h = route_hand();
  return share(h);
}
// The same with its pads numbered 1 to 3 on a part U1, as a user's board names them.
std::shared_ptr<const BuiltBoard> named_route_board() {
  HandBoard h = route_hand();
  h.board.parts[0].id = h.board.parts[0].designator = "U1";
  for (std::size_t i = 0; i < h.board.pads.size(); ++i)
    h.board.pads[i].number = std::to_string(i + 1);
  return share(h);
}

// A Z track of N1 with a pad of N2 above its middle segment, and a via of N3 on two tracks.
std::shared_ptr<const BuiltBoard> drag_board() {
  HandBoard h = base_board();
  h.line(1, 200'000, {{0, 0}, {0, 5 * MM}, {10 * MM, 5 * MM}, {10 * MM, 10 * MM}});
  h.pad({5 * MM, 8 * MM}, MM, 2);
  h.via({20 * MM, 5 * MM}, 600'000, 3);
  h.line(3, 200'000, {{15 * MM, 5 * MM}, {20 * MM, 5 * MM}});
  h.line(3, 200'000, {{20 * MM, 5 * MM}, {20 * MM, 0}}, B);
  return share(h);
}

// Two two-pad parts of the pair D+/D-, 1 mm apart side by side, 10 mm from each other.
std::shared_ptr<const BuiltBoard> pair_board() {
  HandBoard h = base_board();
  h.board.nets[0].name = "D+";
  h.board.nets[1].name = "D-";
  h.pad({0, 0}, 500'000, 0);
  h.pad({MM, 0}, 500'000, 1);
  h.pad({0, 10 * MM}, 500'000, 0);
  h.pad({MM, 10 * MM}, 500'000, 1);
  return share(h);
}

// A one-segment track of N1 under a pad of N2 and beside a track of N3.
std::shared_ptr<const BuiltBoard> segment_board() {
  HandBoard h = base_board();
  h.line(1, 200'000, {{0, 0}, {10 * MM, 0}});
  h.pad({5 * MM, 2 * MM}, MM, 2);
  h.line(3, 200'000, {{0, -MM}, {10 * MM, -MM}});
  return share(h);
}

// Eight tracks of N1 leaving one point every 45 degrees: every way out of it runs at 45
// degrees beside one of them, a joint sharper than a right angle.
std::shared_ptr<const BuiltBoard> star_board() {
  HandBoard h = base_board();
  for (const auto& [dx, dy] :
       {std::pair{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}})
    h.line(1, 200'000, {{0, 0}, {2 * MM * dx, 2 * MM * dy}});
  return share(h);
}

// A GND pour over the whole of a 20 mm board on both sides, with a pad of N1 in it.
std::shared_ptr<const BuiltBoard> pour_board() {
  kv_board::fill_testing::FillBoard fb(20'000'000, 20'000'000);
  fb.nets({"GND", "N1"});
  fb.zone("gnd", fb.net("GND"), {kv_board::F_CU, kv_board::B_CU});
  fb.pad(fb.net("N1"), {kv_board::BoardPadShape::Circle{MM}}, {10 * MM, 10 * MM});
  BuiltBoard b = fb.build();
  b.classes[0].via_drill = 300'000;
  b.classes[0].via_diameter = 600'000;
  return std::make_shared<const BuiltBoard>(std::move(b));
}

struct ScriptScenario {
  const char* name;
  std::shared_ptr<const BuiltBoard> (*board)();
};

const ScriptScenario scenarios[] = {
    {"route_via_undo", route_board},
    {"drag", drag_board},
    {"pair", pair_board},
    {"via_no_room", named_route_board},
    {"corner", star_board},
    {"pair_vias", pair_board},
    {"drag_segment", segment_board},
    {"stitch", pour_board},
};

std::filesystem::path script_dir() {
  return std::filesystem::path(KV_TEST_DATA_DIR) / "scripts";
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ScriptReader, ReadsOperationsAndRefusesBadLines) {
  const auto op =
      read_op(R"({"op":"start","at":[1.5,-2],"mode":"shove","pair":true,"width":0.25})");
  ASSERT_TRUE(op.has_value()) << op.error();
  EXPECT_EQ(op->op, "start");
  EXPECT_EQ(op->at, (std::array<double, 2>{1.5, -2}));
  EXPECT_EQ(op->mode, Mode::Shove);
  EXPECT_TRUE(op->pair);
  EXPECT_EQ(op->width, 0.25);
  EXPECT_EQ(read_op(R"({"op":"via","layer":31})")->layer, CopperCode{31});
  const auto stitch = read_op(R"({"op":"stitch","zone":"gnd","area":[[1,2],[3,4]],"pitch":1.5})");
  ASSERT_TRUE(stitch.has_value()) << stitch.error();
  EXPECT_EQ(stitch->zone, "gnd");
  EXPECT_EQ(stitch->pitch, 1.5);
  EXPECT_EQ(stitch->area, (std::array<std::array<double, 2>, 2>{{{1, 2}, {3, 4}}}));
  for (const char* bad : {"[1]", R"({"at":[0,0]})", R"({"op":"jump"})", R"({"op":"move","at":[1]})",
                          R"({"op":"start","mode":"fly"})", "{",
                          R"({"op":"stitch","zone":"gnd","area":[[1,2]]})"})
    EXPECT_FALSE(read_op(bad).has_value()) << bad;
}

TEST(ReplayedScripts, MatchTheirGoldenDumps) {
  for (const ScriptScenario& sc : scenarios) {
    const auto ops = read_script(script_dir() / (std::string(sc.name) + ".jsonl"));
    ASSERT_FALSE(ops.empty()) << sc.name;
    const std::string text = replay(sc.board(), ops);
    // The same script on a fresh board answers the same.
    EXPECT_EQ(text, replay(sc.board(), ops)) << sc.name;
    const auto golden = script_dir() / (std::string(sc.name) + ".txt");
    if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(golden, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(text, read_text(golden)) << sc.name;
  }
}

}  // namespace
}  // namespace kv_interactive::testing
