// The generated schematic: a flat, fully resolved drawing that every reader
// (the SVG, the PDF pages, the picture renderer, the KiCad export, the front
// end) takes as it is. Lengths are millimetres in one drawing plane shared by
// all sheets, +x right and +y down; each sheet gives its own origin. Every
// position is absolute in that plane except a symbol's `at` in a block frame,
// which is relative to the frame's `origin`.
//
// Fields are declared in the order the document is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-library/enums.hpp"
#include "kv-model/enums.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

using GraphicFill = kv_library::Fill;

// How a document label is drawn. Not the frame's LabelForm: map, never cast.
enum class LabelKind : std::uint8_t { net = 0, local = 1, power = 2, ground = 3 };
enum class LabelShape : std::uint8_t { input = 0, output = 1, bidirectional = 2, passive = 3 };
enum class SheetDirection : std::uint8_t { left = 0, right = 1, up = 2, down = 3 };
enum class TextRole : std::uint8_t {
  reference = 0,
  value = 1,
  pin_name = 2,
  pin_number = 3,
  label = 4,
  power = 5,
  bus = 6,
  frame_title = 7,
  frame_subtitle = 8,
  title = 9,
  field = 10,
  caption = 11
};

struct SchematicRect {
  MmPoint min;
  MmPoint max;
  friend bool operator==(const SchematicRect&, const SchematicRect&) = default;
};

struct SchematicText {
  std::string text;
  MmPoint at;  // on the baseline
  double size = 0;
  TextAnchor anchor = TextAnchor::start;
  std::uint32_t rotate = 0;  // 0, or 90 reading upwards
  bool bold = false;
  bool overbar = false;
  TextRole role = TextRole::field;
  friend bool operator==(const SchematicText&, const SchematicText&) = default;
};

struct GraphicPolyline {
  std::vector<MmPoint> points;
  double width = 0;
  GraphicFill fill = GraphicFill::none;
  friend bool operator==(const GraphicPolyline&, const GraphicPolyline&) = default;
};
struct GraphicRect {
  MmPoint min;
  MmPoint max;
  double width = 0;
  GraphicFill fill = GraphicFill::none;
  friend bool operator==(const GraphicRect&, const GraphicRect&) = default;
};
struct GraphicCircle {
  MmPoint center;
  double radius = 0;
  double width = 0;
  GraphicFill fill = GraphicFill::none;
  friend bool operator==(const GraphicCircle&, const GraphicCircle&) = default;
};
struct GraphicArc {
  MmPoint start;
  MmPoint mid;
  MmPoint end;
  double width = 0;
  friend bool operator==(const GraphicArc&, const GraphicArc&) = default;
};
// Written with its kind first: "polyline", "rect", "circle", "arc".
using SchematicGraphic = std::variant<GraphicPolyline, GraphicRect, GraphicCircle, GraphicArc>;

struct TitleBlock {
  SchematicRect bounds;
  std::string title;
  std::string sheet;  // "Sheet 1 of 2"
  std::optional<std::string> date;
  std::string paper;  // as printed: "Letter", not "letter"
  std::vector<SchematicGraphic> graphics;
  std::vector<SchematicText> texts;
  friend bool operator==(const TitleBlock&, const TitleBlock&) = default;
};

struct SchematicSheet {
  std::string id;
  std::uint32_t number = 0;
  MmPoint origin;
  MmPoint size;
  SchematicRect border;
  TitleBlock title_block;
  friend bool operator==(const SchematicSheet&, const SchematicSheet&) = default;
};

struct SchematicFrame {
  std::string id;
  FrameKind kind = FrameKind::group;
  std::optional<std::string> block;
  std::optional<std::string> anchor;
  std::string title;
  std::optional<std::string> subtitle;
  std::uint32_t sheet = 0;
  SchematicRect bounds;
  MmPoint origin;
  bool positioned = false;
  std::vector<std::string> parts;
  std::vector<SchematicText> texts;
  friend bool operator==(const SchematicFrame&, const SchematicFrame&) = default;
};

struct SchematicPin {
  std::string id;  // path "#" number
  std::string number;
  std::string name;
  kv_library::ElectricalType type = kv_library::ElectricalType::passive;
  MmPoint at;   // the outer end, where wires attach
  MmPoint end;  // the inner end at the body
  SheetDirection direction = SheetDirection::left;
  std::optional<std::string> net;
  bool nc = false;
  friend bool operator==(const SchematicPin&, const SchematicPin&) = default;
};

struct SchematicSymbol {
  std::string id;
  std::string designator;
  std::optional<std::string> value;
  std::string part;
  std::optional<std::string> title;
  std::optional<std::string> name;
  std::string frame;
  std::uint32_t sheet = 0;
  MmPoint at;  // relative to the frame's origin in a block frame
  std::uint32_t rotate = 0;
  bool mirror = false;
  bool positioned = false;
  bool oriented = false;
  bool dnp = false;
  SchematicRect bounds;
  SchematicRect body;
  std::vector<SchematicGraphic> graphics;
  std::vector<SchematicPin> pins;
  std::vector<SchematicText> texts;
  friend bool operator==(const SchematicSymbol&, const SchematicSymbol&) = default;
};

struct SchematicWire {
  std::string id;
  std::string net;
  std::uint32_t sheet = 0;
  std::optional<std::string> frame;  // none between frames
  std::vector<MmPoint> points;
  friend bool operator==(const SchematicWire&, const SchematicWire&) = default;
};

struct SchematicJunction {
  std::string id;
  std::string net;
  std::uint32_t sheet = 0;
  MmPoint at;
  friend bool operator==(const SchematicJunction&, const SchematicJunction&) = default;
};

struct SchematicLabel {
  std::string id;
  LabelKind kind = LabelKind::net;
  std::string net;
  std::string text;
  MmPoint at;
  SheetDirection direction = SheetDirection::right;
  std::optional<LabelShape> shape;  // net labels only
  std::uint32_t sheet = 0;
  std::optional<std::string> frame;
  std::optional<std::string> bus;
  SchematicRect bounds;
  std::vector<SchematicGraphic> graphics;
  std::vector<SchematicText> texts;
  friend bool operator==(const SchematicLabel&, const SchematicLabel&) = default;
};

struct NoConnectMark {
  std::string id;   // "nc:" and the pin's id
  std::string pin;
  std::uint32_t sheet = 0;
  MmPoint at;
  std::vector<SchematicGraphic> graphics;  // empty when a cross already stands there
  friend bool operator==(const NoConnectMark&, const NoConnectMark&) = default;
};

struct SchematicBus {
  std::string id;
  std::string name;
  std::string interface;
  std::uint32_t sheet = 0;
  std::string frame;
  std::vector<std::string> labels;
  SchematicRect bounds;
  std::vector<SchematicGraphic> graphics;
  std::vector<SchematicText> texts;
  friend bool operator==(const SchematicBus&, const SchematicBus&) = default;
};

struct SheetBounds {
  std::uint32_t sheet = 0;
  SchematicRect bounds;
  friend bool operator==(const SheetBounds&, const SheetBounds&) = default;
};

struct SchematicNet {
  std::string name;
  kv_circuit::NetKind kind = kv_circuit::NetKind::signal;
  NetDrawing drawn = NetDrawing::wire;
  std::vector<std::string> pins;
  std::vector<std::uint32_t> sheets;  // ascending
  std::vector<SheetBounds> bounds;    // one per sheet, same order
  friend bool operator==(const SchematicNet&, const SchematicNet&) = default;
};

struct GeneratedSchematic {
  std::uint32_t format = 1;
  std::string title;
  double grid = GRID;
  kv_model::Sheet paper = kv_model::Sheet::a4;
  std::vector<SchematicSheet> sheets;
  std::vector<SchematicFrame> frames;
  std::vector<SchematicSymbol> symbols;
  std::vector<SchematicWire> wires;
  std::vector<SchematicJunction> junctions;
  std::vector<SchematicLabel> labels;
  std::vector<NoConnectMark> no_connects;
  std::vector<SchematicBus> buses;
  std::vector<SchematicNet> nets;
  std::vector<SchematicNote> notes;
  friend bool operator==(const GeneratedSchematic&, const GeneratedSchematic&) = default;
};

// Paper width and height in millimetres (landscape) and the printed name.
MmPoint paper_size(kv_model::Sheet paper) noexcept;
const char* paper_print_name(kv_model::Sheet paper) noexcept;

// A grid coordinate in millimetres: times 1.27, then to whole micrometres,
// halves away from zero, never -0.
double mm(double grid) noexcept;
// A millimetre value to whole micrometres the same way.
double round_mm(double v) noexcept;

}  // namespace kv_schematic
