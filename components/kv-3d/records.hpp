// The records of a board's 3D model: the board's own meshes, the placed parts and the
// shared part bodies, with the solids, profiles and meshes they are made of. Lengths are
// millimetres; +Z points out of the board's top side and Z = 0 is the board's mid-plane.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_3d {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;
using Rgb = std::array<std::uint8_t, 3>;
using Matrix3 = std::array<double, 9>;  // row by row

enum class SurfaceKind : std::uint8_t { Core, Mask, Silk, Copper, HolePlating, Body, Lead };

enum class PartKind : std::uint8_t {
  Resistor,
  Capacitor,
  Tantalum,
  Electrolytic,
  Inductor,
  Ferrite,
  Led,
  Diode,
  Fuse,
  Crystal,
  Ic,
  Module,
  Connector,
  Header,
  Switch
};

enum class MaterialFamily : std::uint8_t {
  ic,
  resistor,
  capacitor,
  electrolytic,
  inductor,
  ferrite,
  crystal,
  fuse,
  led,
  diode,
  connector,
  header,
  switch_,
  shield
};

// The words a metal part of a body is called by.
enum class LeadWord : std::uint8_t { lead, pin, terminal };

// Five bytes: the surface kind, then the side (board layers) or the colour and the family
// or lead word (part bodies).
struct MaterialKey {
  std::array<std::uint8_t, 5> bytes{};

  static MaterialKey core() { return {{0, 0, 0, 0, 0}}; }
  static MaterialKey mask(std::uint8_t side) { return {{1, side, 0, 0, 0}}; }
  static MaterialKey silk(std::uint8_t side) { return {{2, side, 0, 0, 0}}; }
  static MaterialKey copper(std::uint8_t side) { return {{3, side, 0, 0, 0}}; }
  static MaterialKey hole_plating() { return {{4, 0, 0, 0, 0}}; }
  static MaterialKey body(Rgb c, MaterialFamily f) {
    return {{5, c[0], c[1], c[2], static_cast<std::uint8_t>(f)}};
  }
  static MaterialKey lead(Rgb c, LeadWord w) {
    return {{6, c[0], c[1], c[2], static_cast<std::uint8_t>(w)}};
  }
  SurfaceKind surface() const { return static_cast<SurfaceKind>(bytes[0]); }
  bool operator==(const MaterialKey&) const = default;
};

enum class SolidKind : std::uint8_t { Exact = 0, MeshOnly = 1, Boxed = 2, Overlay = 3 };

enum class SegmentKind : std::uint8_t { Clockwise = 0, CounterClockwise = 1, Straight = 2 };

// One edge of a closed loop: it runs from its start to the next segment's start.
struct ProfileSegment {
  Vec2 start{};
  Vec2 centre{};  // arcs only
  SegmentKind kind = SegmentKind::Straight;
  bool operator==(const ProfileSegment&) const = default;
};

struct ProfileLoop {
  std::vector<ProfileSegment> segments;
  bool operator==(const ProfileLoop&) const = default;
};

// The outline's loop first, then the cut-outs, then the drilled holes.
struct BoardProfile {
  std::vector<ProfileLoop> loops;
  bool operator==(const BoardProfile&) const = default;
};

// Loops in a frame, extruded along the frame's normal from bottom to top. The first loop
// runs counter-clockwise seen from the normal's tip, every further one clockwise.
struct Extrusion {
  std::vector<ProfileLoop> loops;
  Vec3 origin{0, 0, 0};
  Vec3 x_axis{1, 0, 0};
  Vec3 y_axis{0, 1, 0};
  Vec3 normal{0, 0, 1};
  double bottom = 0;
  double top = 0;
  bool operator==(const Extrusion&) const = default;
};

struct BoxStation {
  double half_x = 0;
  double half_y = 0;
  double z = 0;
  bool operator==(const BoxStation&) const = default;
};

// Rectangles centred on the frame's z axis, joined station to station.
struct BoxStack {
  std::vector<BoxStation> stations;
  Vec3 origin{0, 0, 0};
  Vec3 x_axis{1, 0, 0};
  Vec3 y_axis{0, 1, 0};
  Vec3 z_axis{0, 0, 1};
  bool operator==(const BoxStack&) const = default;
};

struct BodySolid {
  std::variant<Extrusion, BoxStack> geometry;
  SolidKind kind = SolidKind::Exact;
  MaterialKey material;
  bool operator==(const BodySolid&) const = default;
};

// A mesh being built, in doubles, one unit normal per position; only appended to.
struct TriangleMesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<std::array<std::uint32_t, 3>> triangles;

  void append(const TriangleMesh& other);
  bool operator==(const TriangleMesh&) const = default;
};

// A finished mesh: equal vertices (position and normal bit for bit) shared.
struct BoardLayerMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::uint32_t> indices;
  MaterialKey material;
  bool operator==(const BoardLayerMesh&) const = default;
};

// Positions only, placed on the board, equal positions shared.
struct PlainMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  bool operator==(const PlainMesh&) const = default;
};

struct MeshPiece {
  PlainMesh mesh;
  MaterialKey material;
  bool operator==(const MeshPiece&) const = default;
};

struct PadHole {
  Vec2 size{};
  bool plated = false;
  bool operator==(const PadHole&) const = default;
};

// One pad in its part's frame, as the body generators see it.
struct PadInfo {
  std::string number;
  Vec2 at{};
  Vec2 min{};
  Vec2 max{};
  std::optional<PadHole> hole;

  bool copper() const { return !hole || hole->plated; }
  bool pin() const { return copper() && !number.empty(); }
  bool plated_hole() const { return hole && hole->plated; }
  bool operator==(const PadInfo&) const = default;
};

struct Box2 {
  Vec2 min{};
  Vec2 max{};
  bool operator==(const Box2&) const = default;
};

// What a body generator is told about one part.
struct BodyContext {
  kv_library::Body body;
  std::vector<PadInfo> pads;
  std::string footprint_name;
  std::optional<std::string> led_color_text;
  std::array<double, 4> footprint_box{};  // min x, min y, max x, max y
  double board_thickness = 0;
  PartKind kind = PartKind::Ic;
  std::vector<Box2> keepout_boxes;
};

struct PartModel {
  std::string path;
  std::string designator;
  std::string footprint;
  std::optional<std::string> value;
  Matrix3 rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3 translation{};
  std::size_t body = 0;
  std::uint8_t side = 0;
  PartKind kind = PartKind::Ic;
  bool operator==(const PartModel&) const = default;
};

struct PartBody {
  std::vector<BodySolid> solids;
  std::vector<BoardLayerMesh> meshes;
  std::optional<std::string> model_path;
  bool operator==(const PartBody&) const = default;
};

struct BoardModel {
  std::vector<BoardLayerMesh> layers;
  std::vector<PartModel> parts;
  std::vector<PartBody> bodies;
  kv_geom::PolygonSet region;
  std::optional<BoardProfile> profile;
  double copper_top = 0;
  double copper_bottom = 0;
  double mask_top = 0;
  double mask_bottom = 0;
  double half_thickness = 0;
  Rgb mask_color{};
  Rgb silk_color{};
  Rgb finish_color{};
  bool operator==(const BoardModel&) const = default;
};

}  // namespace kv_3d
