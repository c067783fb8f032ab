// The board scene: mesh and strip appends, the pour cache's budget, the record's layout and
// limits, and a fixture board's record held byte for byte against its golden files and read
// back by the independent decoder (scene_decode.py). KV_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board_builder.hpp"
#include "fill_boards.hpp"
#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/scene.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/siphash.hpp"
#include "printed_board.hpp"

namespace kv_board {
namespace {

constexpr Coord SCENE_MM = 1'000'000;

PolygonSet square(bool clockwise) {
  std::vector<Point> pts{{0, 0}, {SCENE_MM, 0}, {SCENE_MM, SCENE_MM}, {0, SCENE_MM}};
  if (clockwise) std::reverse(pts.begin(), pts.end());
  return PolygonSet{{Polygon{kv_geom::Contour{pts}, {}}}};  // as given, not reoriented
}

TEST(SceneMesh, ConvexRingsAndTriangles) {
  SceneMesh ccw;
  ccw.push_ring(std::vector<Point>{{0, 0}, {1, 1}}, 3);  // under three points: nothing
  ASSERT_TRUE(ccw.push_polygons(square(false), 7));
  EXPECT_EQ(ccw.ring_starts, std::vector<std::uint32_t>{0});
  EXPECT_EQ(ccw.ring_owners, std::vector<std::uint32_t>{7});
  EXPECT_EQ(ccw.ring_vertices.size(), 8u);
  EXPECT_TRUE(ccw.vertices.empty());

  SceneMesh cw;
  ASSERT_TRUE(cw.push_polygons(square(true), 7));
  EXPECT_TRUE(cw.ring_starts.empty());
  EXPECT_EQ(cw.indices.size(), 6u);
  EXPECT_EQ(cw.runs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 2}}));

  // A set the kernel refuses: the subject, then the kernel's words.
  const Coord far = kv_geom::COORD_LIMIT + 1;
  PolygonSet bad{
      {Polygon{kv_geom::Contour{{{0, 0}, {far, 0}, {far, far}}}, {}}, square(false).polygons[0]}};
  SceneMesh refused;
  auto failed = refused.push_polygons(bad, 1);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("A shape of the board scene: ")) << failed.error();

  // Runs merge by owner; fewer than three indices add nothing, not even points.
  const std::vector<Point> tri{{0, 0}, {SCENE_MM, 0}, {0, SCENE_MM}};
  SceneMesh m;
  m.push_triangles(tri, std::vector<std::uint32_t>{0, 1}, 1);
  EXPECT_TRUE(m.vertices.empty());
  m.push_triangles(tri, std::vector<std::uint32_t>{0, 1, 2}, 1);
  m.push_triangles(tri, std::vector<std::uint32_t>{0, 1, 2}, 1);
  EXPECT_EQ(m.runs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));
  EXPECT_EQ(m.indices[3], 3u);  // the second call's indices start past the first's points
  m.push_triangles(tri, std::vector<std::uint32_t>{0, 1, 2}, 2);
  m.push_triangles(tri, std::vector<std::uint32_t>{0, 1, 2}, 1);
  EXPECT_EQ(m.runs.size(), 3u);
}

TEST(SceneMesh, Capsules) {
  SceneMesh m;
  m.push_capsule({5 * SCENE_MM, 5 * SCENE_MM}, {5 * SCENE_MM, 5 * SCENE_MM}, 600'000, 0);  // a 0.6 mm via
  m.push_capsule({0, 0}, {SCENE_MM, 0}, 0, 1);                           // zero width: nothing
  m.push_capsule({0, 0}, {SCENE_MM, 0}, 250'000, 2);
  m.push_capsule({0, 0}, {0, 0}, 600'000 * SCENE_MM, 3);  // huge disc: clamped
  ASSERT_EQ(m.capsule_segments.size(), 3u);
  EXPECT_EQ(m.capsule_segments[0] % 2, 0);
  EXPECT_GE(m.capsule_segments[0], 2);
  EXPECT_EQ(m.capsule_segments[2], 8'192);
  EXPECT_EQ(m.capsule_owners, (std::vector<std::uint32_t>{0, 2, 3}));
  const MeshCounts c = mesh_counts(m);
  EXPECT_EQ(c.capsule_vertices, 2u * m.capsule_segments[0] + 2u * m.capsule_segments[1] + 2u +
                                    2u * m.capsule_segments[2]);
  EXPECT_EQ(m.capsules[4], 0.6f);
}

TEST(StripSet, JoinsAndOrder) {
  StripSet set("F.Silkscreen", "silk");
  const auto line = [](Coord a, Coord b) { return ScenePiece{TrackPiece::Line{{a, 0}, {b, 0}}}; };
  ASSERT_TRUE(set.add_piece("graphics", 150'000, 4, line(0, SCENE_MM)));
  ASSERT_TRUE(set.add_piece("graphics", 150'000, 4, line(SCENE_MM, 2 * SCENE_MM)));      // continues
  ASSERT_TRUE(set.add_piece("graphics", 150'000, 5, line(2 * SCENE_MM, 3 * SCENE_MM)));  // other owner
  ASSERT_TRUE(set.add_piece("components", 200'000, 1, line(0, SCENE_MM)));
  ASSERT_TRUE(set.add_piece("components", 100'000, 1, line(0, SCENE_MM)));
  const auto strips = std::move(set).strips();
  ASSERT_EQ(strips.size(), 3u);
  EXPECT_EQ(strips[0].owners, "components");
  EXPECT_EQ(strips[0].width, 0.1);
  EXPECT_EQ(strips[1].width, 0.2);
  EXPECT_EQ(strips[2].owners, "graphics");
  EXPECT_EQ(strips[2].points.size(), 10u);  // three points, then two
  EXPECT_EQ(strips[2].strip_starts, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(strips[2].strip_owners, (std::vector<std::uint32_t>{4, 5}));
}

TEST(SceneHeader, NumbersAndPadShapes) {
  const struct {
    BoardPadShape shape;
    const char* text;
  } cases[] = {
      {{BoardPadShape::Rect{1'600'000, 900'000}}, R"({"height":0.9,"kind":"rect","width":1.6})"},
      {{BoardPadShape::Circle{1}}, R"({"diameter":1e-6,"kind":"circle"})"},
      {{BoardPadShape::ChamferedRect{2 * SCENE_MM, SCENE_MM, 0, 0, 0, 250'000, 250'000}},
       R"({"chamfers":[0.0,0.0,0.25,0.25],"height":1.0,"kind":"chamferedRect","radius":0.0,"width":2.0})"},
      {{BoardPadShape::Custom{}}, R"({"kind":"polygon","points":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv_json::to_compact(pad_shape_value(c.shape)), c.text);
  EXPECT_EQ(kv_json::to_compact(scene_point({500'000, -1'500'000})), "[0.5,-1.5]");
  EXPECT_EQ(kv_json::to_compact(scene_point({-1, 2 * SCENE_MM})), "[-1e-6,2.0]");
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(scene_mm(-0.4))), "0.0");
  ValueTable table;
  EXPECT_EQ(table.intern(kv_json::Value("a")), 0u);
  EXPECT_EQ(table.intern(kv_json::Value("b")), 1u);
  EXPECT_EQ(table.intern(kv_json::Value("a")), 0u);
}

TEST(SceneHeader, ListsOfASmallBoard) {
  BuiltBoard board;
  board.copper_layers = {F_CU, B_CU};
  board.classes.resize(1);
  board.classes[0].name = "default";
  board.classes[0].width = 250'000;
  board.nets = {{"GND", 0}, {"SIG", 0}};
  BoardZone zone;
  zone.id = "z";
  zone.layers = {F_CU, B_CU};
  board.zones.push_back(zone);
  BoardKeepout keepout;
  keepout.id = "k";
  keepout.no_vias = keepout.no_pads = true;
  board.keepouts.push_back(keepout);
  BoardPart part;
  part.id = "r1";
  part.bounds = Rect{-SCENE_MM, -SCENE_MM, SCENE_MM, 2 * SCENE_MM};
  part.pads = {3, 1};  // a range that ends before it starts counts no pads
  board.parts.push_back(part);
  Connectivity c;
  c.nets = {NetStatus{2, 1, 0}};  // SIG lies beyond the figures
  c.ratsnest.push_back({{AnchorKind::Pad, 0}, {AnchorKind::TrackEnd, 2}, 1, {0, 0}, {SCENE_MM, 0}});
  c.ratsnest.push_back({{AnchorKind::Via, 1}, {AnchorKind::TrackStart, 0}, 1, {0, 0}, {3, 4}});
  auto h = build_scene_header(board, nullptr, c, {}, {});
  const auto& o = h.object();
  const auto text = [&](const char* key) { return kv_json::to_compact(*o.find(key)); };
  EXPECT_EQ(o.find("legends"), nullptr);
  EXPECT_EQ(text("bounds"), R"({"min":[-1.0,-1.0],"max":[1.0,2.0]})");
  EXPECT_TRUE(
      text("board").starts_with(R"({"bounds":null,"size":[0.0,0.0],"thickness":0.0,"layers":2,)"));
  EXPECT_EQ(text("nets"), R"([{"name":"GND","class":0,"pads":2,"islands":1,"unrouted":0},)"
                          R"({"name":"SIG","class":0,"pads":0,"islands":0,"unrouted":0}])");
  EXPECT_EQ(text("classes"), R"([{"id":"default","width":0.25,"viaDrill":0.0,"viaDiameter":0.0}])");
  EXPECT_EQ(text("zones"),
            R"([{"id":"z","net":0,"layers":["F.Cu","B.Cu"],"priority":0,"fills":[]}])");
  EXPECT_EQ(text("keepouts"), R"([{"id":"k","layers":[],"forbid":["vias","pads"]}])");
  EXPECT_EQ(
      text("ratsnest"),
      R"([{"net":1,"from":{"kind":"pad","index":0},"to":{"kind":"trackEnd","index":2},"length":1.0},)"
      R"({"net":1,"from":{"kind":"via","index":1},"to":{"kind":"trackStart","index":0},"length":5e-6}])");
  EXPECT_EQ(kv_json::to_compact(o.find("components")->array()[0].array()[9]), "[3,0]");
  EXPECT_EQ(text("unplaced"), "[0]");
  EXPECT_EQ(o.find("layers")->array().size(), 13u);
}

// ---- pour cache ----

// The fake triangulation answers as many vertices as the outer ring's first x, and fails
// for a negative x; it counts its calls.
int fake_calls = 0;
kv_geom::GeomResult<kv_geom::Triangulation> fake_triangulate(const PolygonSet& set) {
  ++fake_calls;
  const Coord n = set.polygons[0].outer.points[0].x;
  if (n < 0) return std::unexpected(kv_geom::GeomError::message("no ears"));
  return kv_geom::Triangulation{std::vector<Point>(static_cast<std::size_t>(n)), {}};
}

// A three-point polygon of weight w.
Polygon weighing(Coord w, Coord tag = 0) {
  return Polygon{kv_geom::Contour{{{w - 3, tag}, {0, 1}, {1, 1}}}, {}};
}

TEST(PourCache, BudgetRows) {
  const struct {
    Coord third;
    std::size_t kept;
    std::uint64_t weight;
  } rows[] = {{20, 2, 500'010}, {10, 3, 1'000'000}};
  for (const auto& row : rows) {
    PourTriangleCache cache(&fake_triangulate);
    ASSERT_TRUE(cache.get(weighing(500'000)));
    ASSERT_TRUE(cache.get(weighing(499'990)));
    ASSERT_TRUE(cache.get(weighing(row.third)));
    EXPECT_EQ(cache.size(), row.kept) << row.third;
    EXPECT_EQ(cache.total_weight(), row.weight) << row.third;
    EXPECT_EQ(cache.holds(weighing(500'000)), row.kept == 3) << "the oldest goes first";
  }
  // Heavier than the budget: evicts everything, itself last, and is still answered.
  PourTriangleCache cache(&fake_triangulate);
  ASSERT_TRUE(cache.get(weighing(100)));
  auto heavy = cache.get(weighing(1'200'000));
  ASSERT_TRUE(heavy);
  EXPECT_EQ((*heavy)->vertices.size(), 1'199'997u);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.total_weight(), 0u);
}

TEST(PourCache, HitsAndFailures) {
  PourTriangleCache cache(&fake_triangulate);
  fake_calls = 0;
  auto a = cache.get(weighing(10));
  auto b = cache.get(weighing(10));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(fake_calls, 1);
  for (int i = 0; i < 2; ++i) {
    auto failed = cache.get(weighing(-5));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "A pour of the board scene: no ears");
  }
  EXPECT_EQ(fake_calls, 3) << "a failed triangulation is tried again";
  EXPECT_EQ(cache.size(), 1u);
}

TEST(PourCache, KeyIsSipHashOfCountsAndPoints) {
  const Polygon p{kv_geom::Contour{{{1, -2}, {3, 4}, {5, 6}}}, {kv_geom::Contour{{{-7, 8}}}}};
  std::string bytes;
  for (std::int64_t v : {3, 1, -2, 3, 4, 5, 6, 1, 1, -7, 8}) {
    for (int i = 0; i < 8; ++i)
      bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  }
  EXPECT_EQ(pour_key(p), kv_model::siphash13(bytes));
  // Long rings cross the stream's chunks.
  Polygon big;
  std::string big_bytes(8, '\0');
  big_bytes[0] = static_cast<char>(1000 & 0xFF);
  big_bytes[1] = static_cast<char>(1000 >> 8);
  for (Coord i = 0; i < 1000; ++i) {
    big.outer.points.push_back({i, -i});
    for (std::int64_t v : {i, -i}) {
      for (int k = 0; k < 8; ++k)
        big_bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * k)) & 0xFF));
    }
  }
  big_bytes.append(8, '\0');
  EXPECT_EQ(pour_key(big), kv_model::siphash13(big_bytes));
}

TEST(PourCache, KeyCollisionsNeverAnswerTheOtherPolygon) {
  PourTriangleCache cache(&fake_triangulate, [](const Polygon&) { return std::uint64_t{42}; });
  fake_calls = 0;
  auto a = cache.get(weighing(10));
  auto b = cache.get(weighing(20));
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*b)->vertices.size(), 17u);
  EXPECT_EQ(cache.size(), 1u) << "the second replaced the first";
  EXPECT_EQ(cache.total_weight(), 20u);
  auto again = cache.get(weighing(10));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->vertices.size(), 7u);
  EXPECT_EQ(fake_calls, 3);
}

// ---- record ----

kv_json::Value header_of(std::span<const SceneMesh> meshes, std::span<const SceneStrip> strips,
                         std::string extra = {}) {
  kv_json::Object o;
  if (!extra.empty()) o.insert("x", kv_json::Value(std::move(extra)));
  kv_json::Array m, s;
  for (const auto& mesh : meshes) m.push_back(mesh_info(mesh));
  for (const auto& strip : strips) s.push_back(strip_info(strip));
  o.insert("meshes", std::move(m));
  o.insert("strips", std::move(s));
  return o;
}

std::expected<std::vector<std::uint8_t>, std::string> encode(std::span<const SceneMesh> meshes,
                                                             std::span<const SceneStrip> strips,
                                                             std::string extra = {}) {
  return encode_scene(header_of(meshes, strips, std::move(extra)), meshes, strips);
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(SceneRecord, LayoutAndPadding) {
  // Empty scene: magic, length, header, padding; a 13-byte header is followed by 3 zeros.
  const kv_json::Value h13 = kv_json::parse_json_value(R"({"a":"12345"})").value();
  auto empty = encode_scene(h13, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::string(empty->begin(), empty->begin() + 4), "KVB1");
  EXPECT_EQ(u32_at(*empty, 4), 13u);
  EXPECT_EQ(empty->size(), 24u);
  EXPECT_EQ(empty->back(), 0);
  const kv_json::Value h16 = kv_json::parse_json_value(R"({"a":"12345678"})").value();
  EXPECT_EQ(encode_scene(h16, {}, {})->size(), 24u);

  // One capsule: its segment count and two zero bytes; one odd triangle of 16-bit indices
  // ends with two zero bytes and the runs follow on a 4-byte boundary.
  SceneMesh m;
  m.push_capsule({0, 0}, {0, 0}, SCENE_MM, 9);
  m.push_triangles(std::vector<Point>{{0, 0}, {SCENE_MM, 0}, {0, SCENE_MM}},
                   std::vector<std::uint32_t>{0, 1, 2}, 4);
  const std::vector<SceneMesh> meshes{m};
  auto record = encode(meshes, {});
  ASSERT_TRUE(record);
  const std::size_t body = 8 + u32_at(*record, 4);
  const std::size_t start = (body + 3) / 4 * 4;
  // vertices 6 f32, capsule 5 f32, owner, segments+pad, 3 u16 + pad, one run.
  EXPECT_EQ(record->size(), start + 24 + 20 + 4 + 4 + 8 + 8);
  EXPECT_EQ(u32_at(*record, start + 24 + 20), 9u);
  EXPECT_EQ(u32_at(*record, record->size() - 8), 4u);
  EXPECT_EQ(u32_at(*record, record->size() - 4), 1u);
}

TEST(SceneRecord, IndexWidth) {
  for (const std::size_t n : {65'536u, 65'537u}) {
    SceneMesh m;
    std::vector<Point> pts(n, Point{0, 0});
    m.push_triangles(pts, std::vector<std::uint32_t>{0, 1, static_cast<std::uint32_t>(n - 1)}, 0);
    EXPECT_EQ(mesh_counts(m).index16(), n == 65'536u);
    const std::vector<SceneMesh> meshes{m};
    auto record = encode(meshes, {});
    ASSERT_TRUE(record);
    const std::size_t start = (8 + u32_at(*record, 4) + 3) / 4 * 4;
    EXPECT_EQ(record->size(), start + 8 * n + (n == 65'536u ? 8 : 12) + 8);
  }
}

TEST(SceneRecord, Limits) {
  const std::string detailed = "The board is too detailed to draw: ";
  std::vector<SceneStrip> strips(8'192);
  EXPECT_TRUE(encode({}, strips));
  strips.emplace_back();
  auto over = encode({}, strips);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), detailed +
                              "0 vertices, 0 triangles and 0 outline points (at most 16000000, "
                              "16000000 and 4000000).");

  SceneStrip points;
  points.points.assign(8'000'000, 0.0f);
  points.strip_starts = {0};
  points.strip_owners = {0};
  EXPECT_TRUE(encode({}, std::vector<SceneStrip>{points}));
  points.points.resize(8'000'002, 0.0f);
  EXPECT_EQ(encode({}, std::vector<SceneStrip>{points}).error(),
            detailed +
                "0 vertices, 0 triangles and 4000001 outline points (at most 16000000, "
                "16000000 and 4000000).");

  const std::string far =
      "Something on the board lies 2000 mm from its center; the board view draws only within "
      "2000 mm of it. Place the parts waiting beside the board, or move what's far out closer.";
  SceneMesh disc;
  disc.push_capsule({1'999'600'000, 0}, {1'999'600'000, 0}, SCENE_MM, 0);
  EXPECT_EQ(encode(std::vector<SceneMesh>{disc}, {}).error(), far);
  SceneStrip edge;
  edge.push_polyline(std::vector<Point>{{2'000 * SCENE_MM, -2'000 * SCENE_MM}}, 0);
  EXPECT_TRUE(encode({}, std::vector<SceneStrip>{edge}));

  // The header limit: 33,554,432 bytes pass, one more fails.
  const std::size_t frame = kv_json::to_compact(header_of({}, {}, "z")).size() - 1;
  EXPECT_TRUE(encode({}, {}, std::string(33'554'432 - frame, 'z')));
  EXPECT_EQ(encode({}, {}, std::string(33'554'433 - frame, 'z')).error(),
            "The board scene's header is 32 MB; the limit is 32 MB.");
}

// ---- printed layers ----

std::vector<std::vector<std::pair<float, float>>> polylines(const SceneStrip& strip) {
  std::vector<std::vector<std::pair<float, float>>> out;
  for (std::size_t k = 0; k < strip.strip_starts.size(); ++k) {
    const std::size_t end =
        k + 1 < strip.strip_starts.size() ? strip.strip_starts[k + 1] : strip.points.size() / 2;
    auto& line = out.emplace_back();
    for (std::size_t i = strip.strip_starts[k]; i < end; ++i)
      line.emplace_back(strip.points[2 * i], strip.points[2 * i + 1]);
  }
  return out;
}

const SceneStrip* strip_of(const SceneGroupGeometry& g, std::string_view owners) {
  for (const SceneStrip& s : g.strips)
    if (s.owners == owners) return &s;
  return nullptr;
}

TEST(SceneGroups, SilkscreenIsCutBackFromPadOpenings) {
  testing::PrintedBoard b(20 * SCENE_MM);
  const std::size_t part = b.placed_part();
  b.round_pad(part, {5 * SCENE_MM, 5 * SCENE_MM}, SCENE_MM);
  // The part's designator drawn across its pad, and a board line well clear of it.
  LegendText label;
  label.owner = ArtOwner{ArtOwner::Kind::Part, part};
  label.kind = TextKind::Designator;
  b.board.texts.push_back(label);
  const std::size_t designator = b.silk_line({2 * SCENE_MM, 5 * SCENE_MM}, {8 * SCENE_MM, 5 * SCENE_MM});
  b.board.drawings[designator].owner = ArtOwner{ArtOwner::Kind::Part, part};
  b.board.drawings[designator].text = 0;
  const std::size_t board_line = b.silk_line({2 * SCENE_MM, 15 * SCENE_MM}, {8 * SCENE_MM, 15 * SCENE_MM});
  b.board.drawings[board_line].owner.index = 3;  // the layout graphic it came from

  auto g = build_scene_group(b.board, nullptr, SceneGroup{2, 0});
  ASSERT_TRUE(g) << g.error();
  const SceneStrip* designators = strip_of(*g, "designators");
  ASSERT_NE(designators, nullptr);
  const auto pieces = polylines(*designators);
  // Either side of the pad's opening (radius 0.5 mm, clearance 0.1 mm, half the pen).
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(designators->strip_owners, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(pieces[0].front(), std::pair(2.0f, 5.0f));
  EXPECT_LT(pieces[0].back().first, 4.33f);
  EXPECT_GT(pieces[1].front().first, 5.67f);
  EXPECT_EQ(pieces[1].back(), std::pair(8.0f, 5.0f));
  const SceneStrip* graphics = strip_of(*g, "graphics");
  ASSERT_NE(graphics, nullptr);
  EXPECT_EQ(polylines(*graphics),
            (std::vector<std::vector<std::pair<float, float>>>{{{2.0f, 15.0f}, {8.0f, 15.0f}}}));
  EXPECT_EQ(graphics->strip_owners, (std::vector<std::uint32_t>{3}));
}

double triangles_area(const SceneMesh& mesh) {
  double area = 0;
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const auto x = [&](std::size_t k) { return double{mesh.vertices[2 * mesh.indices[t + k]]}; };
    const auto y = [&](std::size_t k) {
      return double{mesh.vertices[2 * mesh.indices[t + k] + 1]};
    };
    area += std::abs((x(1) - x(0)) * (y(2) - y(0)) - (x(2) - x(0)) * (y(1) - y(0))) / 2;
  }
  return area;
}

TEST(SceneGroups, PasteOpeningNearAHoleHasItCutOut) {
  testing::PrintedBoard b(20 * SCENE_MM);
  const std::size_t part = b.placed_part();
  const BoardPadShape square{BoardPadShape::Rect{SCENE_MM, SCENE_MM}};
  b.pad(part, square, {5 * SCENE_MM, 5 * SCENE_MM}, "1");
  b.pad(part, square, {12 * SCENE_MM, 5 * SCENE_MM}, "2");
  // A 0.3 mm hole whose edge is 0.1 mm off the first pad; the second pad is far from it.
  b.hole({5'750'000, 5 * SCENE_MM}, 300'000);

  auto g = build_scene_group(b.board, nullptr, SceneGroup{1, 0});
  ASSERT_TRUE(g) << g.error();
  const SceneMesh& mask = g->meshes[0];
  const SceneMesh& paste = g->meshes[1];
  ASSERT_EQ(paste.kind, "paste");
  EXPECT_EQ(mask.ring_owners, (std::vector<std::uint32_t>{0, 1}));
  // The first pad's paste less the hole grown by 0.15 mm, as triangles; the second's a ring.
  EXPECT_EQ(paste.ring_owners, (std::vector<std::uint32_t>{1}));
  ASSERT_EQ(paste.runs.size(), 1u);
  EXPECT_EQ(paste.runs[0].first, 0u);
  const double r = 0.3, d = 0.25;
  const double notch = r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d);
  EXPECT_NEAR(triangles_area(paste), 1.0 - notch, 0.002);
}

// ---- the fixture board ----

struct FixtureScene {
  BuiltBoard board;
  std::vector<ZoneFill> fills;
  Connectivity connectivity;
};

// A small generated board of every pad shape, tracks, arcs, vias, holes and two zones.
FixtureScene fixture_scene() {
  fill_testing::GeneratedBoard g;
  g.width_mm = 30;
  g.height_mm = 20;
  g.parts = 8;
  BuiltBoard board = fill_testing::generated_board(3, g);
  FillCache cache;
  auto fills = fill_board(board, cache, nullptr);
  EXPECT_TRUE(fills.has_value());
  FixtureScene s{std::move(board), std::move(*fills), {}};
  s.connectivity = board_connectivity(s.board, &s.fills);
  return s;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void scene_check_golden(const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "scene" / name;
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  EXPECT_EQ(bytes, testing::read_file(path)) << name;
}

bool decoder_reads(const std::vector<std::uint8_t>& record, const std::string& name) {
  const auto path =
      std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()) + ".kvb");
  std::ofstream(path, std::ios::binary) << as_text(record);
  const std::string command = "python3 " + std::string(KV_TEST_DATA_DIR) + "/../scene_decode.py " +
                              path.string() + " >/dev/null";
  const int rc = std::system(command.c_str());
  std::filesystem::remove(path);
  return rc == 0;
}

TEST(BoardScene, FixtureGoldenAndDecoder) {
  const FixtureScene s = fixture_scene();
  PourTriangleCache::shared().clear();
  std::vector<std::string> records;
  for (int threads : {1, 16}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (int pass = 0; pass < 2; ++pass) {  // cold, then warm
      auto record = build_scene(s.board, &s.fills, s.connectivity);
      ASSERT_TRUE(record) << record.error();
      records.push_back(as_text(*record));
    }
    PourTriangleCache::shared().clear();
  }
  for (const auto& r : records) EXPECT_EQ(r, records[0]);
  const std::string& record = records[0];
  const std::uint32_t length = u32_at({record.begin(), record.end()}, 4);
  scene_check_golden("scene_board.json", record.substr(8, length) + "\n");
  scene_check_golden("scene_board.kvb", record);
  EXPECT_TRUE(decoder_reads({record.begin(), record.end()}, "scene_board"));

  auto header = kv_json::parse_json_value(record.substr(8, length));
  ASSERT_TRUE(header);
  const auto& h = header->object();
  const auto& layers = h.find("layers")->array();
  EXPECT_EQ(layers.size(), 13u);
  const auto& strips = h.find("strips")->array();
  const char* first_kinds[] = {"outline", "courtyard", "courtyard", "zones",
                               "zones",   "keepouts",  "ratsnest"};
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(strips[i].object().find("kind")->string(), first_kinds[i]);
  const auto& meshes = h.find("meshes")->array();
  ASSERT_GE(meshes.size(), 3u);
  EXPECT_EQ(meshes[meshes.size() - 1].object().find("kind")->string(), "board");
  EXPECT_EQ(meshes[meshes.size() - 3].object().find("owners")->string(), "pads");
}

TEST(BoardScene, FarPartFailsWithTheExtentSentence) {
  FixtureScene s = fixture_scene();
  // A pad 3 m out, as a part placed far off would put it.
  BoardPad& pad = s.board.pads[0];
  const Coord dx = 3'000 * SCENE_MM;
  pad.position.x += dx;
  if (auto* p = std::get_if<Point>(&pad.stroke.shape)) p->x += dx;
  if (auto* g = std::get_if<Segment>(&pad.stroke.shape)) g->a.x += dx, g->b.x += dx;
  auto record = build_scene(s.board, &s.fills, s.connectivity);
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().starts_with("Something on the board lies ")) << record.error();
}

}  // namespace
}  // namespace kv_board
