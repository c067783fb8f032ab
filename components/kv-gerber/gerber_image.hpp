// A Gerber file as read: its attributes, apertures, macros and drawing objects, and the
// geometry made from them: one object's area, the image's dark area with its polarity
// applied in file order, and the board from an outline layer.
//
//   auto image = read_gerber(text);                                   // gerber_reader.hpp
//   auto dark = image_geometry(*image, {.max_error = 200});          // one PolygonSet
//   auto board = board_profile(*outline, {.max_error = 200});
//
// Coordinates are signed 64-bit nanometres; a matrix (a, b, c, d) maps an aperture-local
// (u, v) to (a·u + b·v, c·u + d·v).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-gerber/attributes.hpp"
#include "kv-gerber/gerber_macros.hpp"
#include "kv-gerber/num.hpp"

namespace kv_gerber {

using kv_geom::PolygonSet;

// Attribute names with their fields, sorted by name; a name may repeat.
using AttributeSet = std::vector<X2Attribute>;

enum class Polarity : std::uint8_t { Dark = 0, Clear = 1 };
enum class ObjectKind : std::uint8_t { Flash = 0, Line = 1, Arc = 2, Region = 3 };

struct ApertureTransform {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0;
  bool operator==(const ApertureTransform&) const = default;
  // This after other: the matrix product this · other.
  ApertureTransform after(const ApertureTransform& other) const;
  bool is_identity() const { return a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0; }
  bool mirrors() const { return b * c > a * d; }
};

struct RegionSegment {
  Point end;
  Point centre;  // arcs only
  bool is_arc = false;
  bool counter_clockwise = false;
  bool operator==(const RegionSegment&) const = default;
};

struct RegionContour {
  Point start;
  std::vector<RegionSegment> segments;
  bool operator==(const RegionContour&) const = default;
};

struct ImageObject {
  ObjectKind kind = ObjectKind::Flash;
  std::uint32_t d_code = 0;
  Point position;  // Flash
  Point start;     // Line, Arc
  Point end;
  Point centre;  // Arc
  bool counter_clockwise = false;
  ApertureTransform matrix;
  std::vector<RegionContour> contours;  // Region
  std::uint32_t attribute_set = 0;
  Polarity polarity = Polarity::Dark;

  bool operator==(const ImageObject&) const = default;
};

struct ApertureDefinition {
  enum class Kind : std::uint8_t { Circle = 0, Rectangle, Obround, Polygon, Macro };
  Kind kind = Kind::Circle;
  Coord diameter = 0;  // circle; polygon: outer diameter
  Coord width = 0;     // rectangle, obround
  Coord height = 0;
  std::uint32_t vertices = 0;  // polygon
  double rotation = 0.0;       // polygon, degrees
  std::optional<Coord> hole;
  std::string macro;              // macro name
  std::vector<double> arguments;  // macro arguments as written, no unit applied
  AttributeSet attributes;

  bool operator==(const ApertureDefinition&) const = default;
};

struct GerberImage {
  std::vector<X2Attribute> file_attributes;
  std::vector<ImageObject> objects;
  std::vector<std::string> warnings;
  std::vector<AttributeSet> attribute_sets;
  std::map<std::uint32_t, ApertureDefinition> apertures;
  std::map<std::string, ApertureMacro> macros;
  std::optional<LengthUnit> unit;
};

// ---------------------------------------------------------------------------------------
// Placing copies and mapping shapes

// Mirror, then rotate counter-clockwise, then scale; quarter turns exact.
ApertureTransform aperture_transform(bool mirror_x, bool mirror_y, double rotation, double scale);
// A copy mapped through t (rounded half away, saturating) and moved by the offset; its
// matrix becomes t · matrix, arcs reverse when t mirrors, polarity flips when invert.
ImageObject place_object(const ImageObject& object, const ApertureTransform& t, Coord dx, Coord dy,
                         bool invert);
std::vector<ImageObject> place_block_objects(const std::vector<ImageObject>& objects,
                                             const ApertureTransform& t, Coord dx, Coord dy,
                                             bool invert);
// Every vertex through the matrix; ring order reversed for a mirroring matrix.
PolygonSet transform_polygons(const PolygonSet& set, const ApertureTransform& t);
PolygonSet translate_polygons(const PolygonSet& set, Point offset);

// The arc from start to end about the centre, without the start, ending with the end.
void append_arc_points(Point start, Point end, Point centre, bool counter_clockwise,
                       kv_geom::ArcTolerance tol, std::vector<Point>& out);
// Counter-clockwise from the least point, collinear points dropped; sorts the input.
std::vector<Point> convex_hull(std::vector<Point>& points);

// The four standard apertures and macro apertures as shapes about their origin.
GerberResult<PolygonSet> aperture_shape(const GerberImage& image,
                                        const ApertureDefinition& aperture,
                                        kv_geom::ArcTolerance tol);
// The run's shapes united in one operation, then added to or cut from the accumulated set.
kv_geom::GeomResult<PolygonSet> apply_polarity_batch(const PolygonSet& accumulated,
                                                     const std::vector<PolygonSet>& batch,
                                                     bool clear);

// ---------------------------------------------------------------------------------------
// Geometry of objects and images

struct FlashKey {
  std::uint32_t d_code = 0;
  std::array<std::uint64_t, 4> bits{};  // the four matrix entries, +0.0 added
  bool operator==(const FlashKey&) const = default;
};
struct FlashKeyHash {
  std::size_t operator()(const FlashKey& k) const;
};
using FlashCache = std::unordered_map<FlashKey, PolygonSet, FlashKeyHash>;
FlashKey flash_key(std::uint32_t d_code, const ApertureTransform& m);

GerberResult<PolygonSet> object_geometry(const GerberImage& image, const ImageObject& object,
                                         kv_geom::ArcTolerance tol, FlashCache& cache);
GerberResult<PolygonSet> image_geometry(const GerberImage& image, kv_geom::ArcTolerance tol);
GerberResult<PolygonSet> board_profile(const GerberImage& image, kv_geom::ArcTolerance tol);

enum class FilePolarity : std::uint8_t { Positive = 0, Negative = 1, Unspecified = 2 };
std::optional<FileFunction> find_file_function(const std::vector<X2Attribute>& attributes);
FilePolarity file_polarity(const std::vector<X2Attribute>& attributes);
std::optional<AperFunction> object_aper_function(const GerberImage& image,
                                                 const ImageObject& object);

// Per channel round(second · t + first · (1 − t)), halves away, clamped to 0..255.
std::array<std::uint8_t, 3> mix_colour(const std::array<std::uint8_t, 3>& first, double t,
                                       const std::array<std::uint8_t, 3>& second);

}  // namespace kv_gerber
