// The "render_view" tool's arguments: one JSON value read into a checked
// request, or one sentence that quotes the mistake and says what is right.
//
//   auto req = kv_render::parse_render_args(args);
//   if (!req) return tool_error(req.error());
//
// Only the form is checked here; whether a named part, net or sheet exists is
// decided where the picture is drawn.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-json/value.hpp"

#include "kv-model/text.hpp"

namespace kv_render {

// A board's copper layer; the codes are kv-board's layer codes.
enum class CopperLayer : std::uint8_t { FCu = 0, In1Cu = 1, In2Cu = 2, BCu = 3 };

enum class RenderView : std::uint8_t { Board, Schematic, ThreeD };
enum class RenderSide : std::uint8_t { Top, Bottom };
enum class RenderStyle : std::uint8_t { Fab, Diagram };

// The view's argument word: "board", "schematic", "3d".
std::string_view view_word(RenderView view);

struct ViewDirection {
  enum class Kind : std::uint8_t { Top, Bottom, Front, Back, Left, Right, Iso, Angles };
  Kind kind = Kind::Iso;
  double azimuth = 0, elevation = 0;  // Angles only
  friend bool operator==(const ViewDirection&, const ViewDirection&) = default;
};

struct RenderFocus {
  enum class Kind : std::uint8_t { Part, Net, Finding, Block, Region };
  Kind kind = Kind::Part;
  std::string name;  // trimmed, case kept; not for Region
  double min[2] = {0, 0}, max[2] = {0, 0};  // Region, as given
  friend bool operator==(const RenderFocus&, const RenderFocus&) = default;
};

struct RenderLayer {
  enum class Kind : std::uint8_t { All, Copper, Layer, Inner, Silkscreen, Mask, Paste, Fab, Courtyards, Outline };
  Kind kind = Kind::All;
  CopperLayer layer = CopperLayer::FCu;  // Layer only
  friend bool operator==(const RenderLayer&, const RenderLayer&) = default;
};

struct RenderRequest {
  RenderView view = RenderView::Board;
  RenderSide side = RenderSide::Top;
  std::vector<RenderLayer> layers;
  RenderStyle style = RenderStyle::Fab;
  std::optional<RenderFocus> focus;
  ViewDirection camera;
  std::optional<std::uint32_t> sheet;
  std::optional<std::uint32_t> width, height;
  std::vector<std::string> nets, parts, highlight;
  bool ratsnest = false, markers = false, designators = true;
};

// What every drawing of a request returns.
struct RenderResult {
  std::vector<std::uint8_t> png;
  std::string legend, caption;
  std::uint32_t width = 0, height = 0;
};

std::expected<RenderRequest, std::string> parse_render_args(const kv_json::Value& args);

std::expected<std::optional<RenderFocus>, std::string> parse_focus_arg(const kv_json::Object& args,
                                                                       RenderView view);
// One `layers` entry for the side being viewed.
std::expected<RenderLayer, std::string> parse_layer_name(std::string_view entry, RenderSide side);
std::expected<std::vector<RenderLayer>, std::string> read_layer_list(std::span<const std::string> entries,
                                                                     RenderSide side);
std::expected<ViewDirection, std::string> parse_view_direction(std::string_view text);

// Value readers: a missing key or JSON null is "not given".
std::expected<std::optional<bool>, std::string> optional_flag(const kv_json::Object& args, std::string_view key);
std::expected<std::optional<std::uint32_t>, std::string> read_count_arg(const kv_json::Object& args,
                                                                        std::string_view key);
std::expected<std::optional<std::uint32_t>, std::string> optional_pixels(const kv_json::Object& args,
                                                                         std::string_view key,
                                                                         std::uint32_t min, std::uint32_t max);
std::expected<std::vector<std::string>, std::string> read_name_list(const kv_json::Object& args,
                                                                    std::string_view key);

// Argument tables.
std::string squeeze_layer_name(std::string_view text);
std::string_view focus_example(std::string_view kind);
std::vector<std::string_view> views_taking_argument(std::string_view key);
std::span<const std::string_view> all_render_keys();
using kv_model::quote_names;  // "`name`" for each name
// In1.Cu and In2.Cu among a board's copper layers, in the order given.
std::vector<CopperLayer> inner_copper_layers(std::span<const CopperLayer> layers);

}  // namespace kv_render
