// The board frame on the fixture designs after edits the input chooses: board numbers
// (thickness, copper, layer count, rules, sizes, corners, cut-outs, points and arcs,
// net-class values) set to any double, outline and area kinds swapped, items dropped or
// repeated, nets renamed, and the hand-written circuit bundle's parts, block positions
// and pins changed, parts given footprints of pads of any shape, size, drill, layers and
// rotation, footprint graphics and texts of any kind, layer and size, designators and
// values; layout graphics dropped, repeated or added as texts, designator placements set
// to any numbers; drawings found or missing; connector pins given legends and the layout
// legend overrides of any kind. Then prepare_board and build_board: never a crash, a
// failure is one sentence, a board keeps the model's invariants (pad ranges, hole order,
// artwork owners and text indices, one designator entry per part, legend records that
// point into the board, a copper index that agrees with its items), and two builds are
// equal. The printed layers of both sides follow: mask openings, the clipped silkscreen
// and the photoplot artwork, each whole or one sentence.
// On the built board also: connectivity without and with fills the input lays out
// (islands partition their members, the unrouted count is the sum over nets, islands of
// all nets chosen group pads, tracks and vias alike), and the router's obstacles queried
// at places the input chooses. Last, the design-rule check's part family and the
// isolation finding of every same-layer pair of copper items.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-board/build.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-board/mask.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-geom/units.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-model/design.hpp"

namespace {

using namespace kv_model;
using kv_board::BlockPosition;
using kv_board::BundlePart;
using kv_board::CircuitBundle;

std::vector<ResolvedDesign> load_fixtures() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KV_DESIGN_FIXTURES))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<ResolvedDesign> designs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = kv_json::parse_json_value(text.str());
    if (!value) __builtin_trap();
    auto design = parse_design(*value);
    if (!design || !design->validate()) continue;
    auto resolved = design->resolve();
    if (resolved && resolved->board) designs.push_back(std::move(*resolved));
  }
  if (designs.empty()) __builtin_trap();
  return designs;
}

const std::vector<ResolvedDesign>& fixtures() {
  static const std::vector<ResolvedDesign> designs = load_fixtures();
  return designs;
}

constexpr std::string_view WORDS[] = {"",       "GND",    "VBUS",    "CANH",     "LED",
                                      "mcu",    "ldo/u1", "can",     "can/xcvr", "sw/q1/r",
                                      "USB_D*", "*",      "default", "?"};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u16() { return static_cast<std::uint32_t>(byte()) << 8 | byte(); }
  std::size_t index(std::size_t n) { return n == 0 ? 0 : u16() % n; }
  std::string word() { return std::string(WORDS[byte() % std::size(WORDS)]); }
  double number() {
    if (byte() < 200) return (static_cast<double>(u16()) - 16384.0) / 64.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

ResolvedArea any_area(Input& in) {
  switch (in.byte() % 4) {
    case 0:
      return ResolvedRectArea{
          {in.number(), in.number()}, {in.number(), in.number()}, in.number(), in.number()};
    case 1:
      return ResolvedCircleArea{{in.number(), in.number()}, in.number()};
    case 2:
      return ResolvedSlotArea{{in.number(), in.number()}, {in.number(), in.number()}, in.number()};
    default: {
      ResolvedPolygon p;
      const std::size_t n = in.byte() % 8;
      for (std::size_t i = 0; i < n; ++i) {
        if (in.byte() % 4 == 0) {
          p.points.push_back(
              ResolvedArc{{in.number(), in.number()}, in.number(), in.number(), in.number()});
        } else {
          p.points.push_back(ResolvedXy{in.number(), in.number()});
        }
      }
      return p;
    }
  }
}

template <class T>
void drop_or_repeat(std::vector<T>& list, Input& in) {
  if (list.empty() || list.size() > 32) return;
  const std::size_t i = in.index(list.size());
  if (in.byte() & 1) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  } else {
    T copy = list[i];
    list.push_back(std::move(copy));
  }
}

void edit_design(ResolvedDesign& d, Input& in) {
  ResolvedBoard& b = *d.board;
  switch (in.byte() % 15) {
    case 0:
      b.thickness = in.number();
      break;
    case 1:
      b.copper = {in.number(), in.number()};
      break;
    case 2:
      b.layers = in.byte() % 6;
      break;
    case 3:
      b.rules.clearance = in.number();
      break;
    case 4:
      b.outline = ResolvedRectOutline{{in.number(), in.number()}, in.number(), in.number()};
      break;
    case 5: {
      auto area = any_area(in);
      if (auto* p = std::get_if<ResolvedPolygon>(&area)) b.outline = *p;
      break;
    }
    case 6:
      b.outline = ResolvedSvgOutline{in.word(), {in.number(), in.number()}};
      break;
    case 7:
      if (b.cutouts.size() < 8) b.cutouts.push_back({in.word(), any_area(in)});
      break;
    case 8:
      drop_or_repeat(b.cutouts, in);
      break;
    case 9: {
      ResolvedNetClass c;
      c.id = in.word();
      if (in.byte() & 1) c.width = in.number();
      if (in.byte() & 1) c.clearance = in.number();
      if (in.byte() & 1) c.via = ResolvedViaSize{in.number(), in.number()};
      if (in.byte() & 1) c.pair = ResolvedPairSize{in.number(), in.number(), {}};
      c.nets = {in.word(), in.word()};
      if (b.net_classes.size() < 8) b.net_classes.push_back(std::move(c));
      break;
    }
    case 10:
      if (!d.layout.tracks.empty())
        d.layout.tracks[in.index(d.layout.tracks.size())].net = in.word();
      break;
    case 11:
      drop_or_repeat(d.layout.graphics, in);
      break;
    case 12: {
      ResolvedTextGraphic text{in.word() + "${VALUE} " + in.word(),
                               {in.number(), in.number()},
                               in.number(),
                               std::nullopt,
                               in.number(),
                               static_cast<Align>(in.byte() % 3)};
      if (in.byte() & 1) text.thickness = in.number();
      if (d.layout.graphics.size() < 16)
        d.layout.graphics.push_back(
            {in.word(), static_cast<BoardLayer::Value>(in.byte() % 15), std::move(text)});
      break;
    }
    case 13: {
      if (d.layout.designators.empty()) break;
      auto it = d.layout.designators.begin();
      std::advance(it, in.index(d.layout.designators.size()));
      ResolvedDesignatorPlacement& placement = it->second;
      if (in.byte() & 1) placement.offset = ResolvedXy{in.number(), in.number()};
      if (in.byte() & 1) placement.size = in.number();
      if (in.byte() & 1) placement.rotate = in.number();
      placement.hidden = (in.byte() & 1) != 0;
      break;
    }
    default:
      drop_or_repeat(d.layout.vias, in);
      break;
  }
}

constexpr std::string_view NUMBERS[] = {"", "1", "2", "3", "10", "A1"};

// A footprint pad of any shape, size, drill, layers and rotation.
kv_library::Pad any_pad(Input& in) {
  using namespace kv_library;
  constexpr Layer LAYERS[] = {Layer::f_cu,    Layer::b_cu,    Layer::all_cu,
                              Layer::f_mask,  Layer::b_mask,  Layer::all_mask,
                              Layer::f_paste, Layer::b_paste, Layer::f_silkscreen};
  std::vector<Layer> layers;
  const std::size_t n = in.byte() % 4;
  for (std::size_t i = 0; i < n; ++i) layers.push_back(LAYERS[in.byte() % std::size(LAYERS)]);
  Pad pad = Pad::make(std::string(NUMBERS[in.byte() % std::size(NUMBERS)]),
                      static_cast<PadType>(in.byte() % 4), static_cast<PadShape>(in.byte() % 7),
                      {in.number(), in.number()}, {in.number(), in.number()}, std::move(layers));
  if (in.byte() & 1) pad.rotation = in.number();
  if (in.byte() & 1) pad.roundrect_ratio = in.number();
  if (in.byte() & 1) pad.chamfer_ratio = in.number();
  if (in.byte() & 1) pad.chamfer = {static_cast<Corner>(in.byte() % 4)};
  if (in.byte() & 1) pad.trapezoid_delta = Point{in.number(), in.number()};
  const std::size_t points = in.byte() % 6;
  for (std::size_t i = 0; i < points; ++i) pad.polygon.push_back({in.number(), in.number()});
  switch (in.byte() % 4) {
    case 0:
      break;
    case 1:
      pad.drill = Drill{in.number(), std::nullopt, std::nullopt};
      break;
    case 2:
      pad.drill = Drill{std::nullopt, Point{in.number(), in.number()}, Point{in.number(), 0}};
      break;
    default:
      pad.drill = Drill{};
      break;
  }
  if (in.byte() & 1) pad.mask_margin = in.number();
  if (in.byte() & 1) pad.paste_ratio = in.number();
  if (in.byte() & 1) pad.property = static_cast<PadProperty>(in.byte() % 6);
  return pad;
}

// A footprint graphic of any kind on any layer, with any numbers; texts name the
// designator and the value.
kv_library::Graphic any_graphic(Input& in) {
  using namespace kv_library;
  const auto layer = static_cast<Layer>(in.byte() % 17);
  const Point a{in.number(), in.number()};
  switch (in.byte() % 6) {
    case 0:
      return GraphicLine{layer, a, {in.number(), in.number()}, in.number()};
    case 1:
      return GraphicArc{
          layer, a, {in.number(), in.number()}, {in.number(), in.number()}, in.number()};
    case 2:
      return GraphicCircle{layer, a, in.number(), in.number(), (in.byte() & 1) != 0};
    case 3:
      return GraphicRect{layer, a, {in.number(), in.number()}, in.number(), (in.byte() & 1) != 0};
    case 4: {
      GraphicPolygon polygon{layer, {a}, in.number(), (in.byte() & 1) != 0};
      const std::size_t n = in.byte() % 6;
      for (std::size_t i = 0; i < n; ++i) polygon.points.push_back({in.number(), in.number()});
      return polygon;
    }
    default: {
      constexpr std::string_view TEXTS[] = {"${REFERENCE}", "${VALUE}", "U${REFERENCE}-${VALUE}",
                                            " ", "\u00b1\t\n"};
      return GraphicText{layer,       std::string(TEXTS[in.byte() % std::size(TEXTS)]),
                         a,           in.number(),
                         in.number(), in.number()};
    }
  }
}

CircuitBundle bundle_for(Input& in) {
  CircuitBundle bundle;
  const std::size_t parts = in.byte() % 6;
  for (std::size_t i = 0; i < parts; ++i) {
    BundlePart p;
    p.path = in.word();
    const std::size_t pads = in.byte() % 5;
    for (std::size_t k = 0; k < pads; ++k) p.footprint.pads.push_back(any_pad(in));
    if (in.byte() & 1)
      p.footprint.courtyard = {{-in.number(), -1}, {in.number(), -1}, {0, in.number()}};
    if (in.byte() & 1)
      p.footprint.keepouts.push_back(kv_library::Keepout{
          {kv_library::Layer::all_cu}, {{0, 0}, {in.number(), 0}, {0, in.number()}}, true});
    const std::size_t graphics = in.byte() % 4;
    for (std::size_t k = 0; k < graphics; ++k) p.footprint.graphics.push_back(any_graphic(in));
    if (in.byte() & 1) p.designator = in.word();
    if (in.byte() & 1) p.value = in.word();
    const std::size_t legends = in.byte() % 4;
    for (std::size_t k = 0; k < legends; ++k)
      p.legend.push_back(
          {std::string(NUMBERS[in.byte() % std::size(NUMBERS)]), in.word(), (in.byte() & 1) != 0});
    if (in.byte() & 1)
      p.in_block = BlockPosition{in.number(), in.number(), in.number(),
                                 (in.byte() & 1) ? Side::bottom : Side::top, (in.byte() & 1) != 0};
    bundle.parts.push_back(std::move(p));
  }
  const std::size_t nets = in.byte() % 4;
  for (std::size_t i = 0; i < nets; ++i)
    bundle.nets.push_back({in.word(), {{in.word(), in.word()}, {in.word(), in.word()}}});
  return bundle;
}

// Layout legend overrides for the bundle's parts.
void add_legend_overrides(ResolvedDesign& design, const CircuitBundle& bundle, Input& in) {
  const std::size_t n = bundle.parts.empty() ? 0 : in.byte() % 4;
  for (std::size_t i = 0; i < n; ++i) {
    const auto path = parse_part_path(bundle.parts[in.index(bundle.parts.size())].path);
    if (!path) continue;
    ResolvedLegendPlacement o;
    if (in.byte() & 1) o.offset = ResolvedXy{in.number(), in.number()};
    if (in.byte() & 1) o.rotate = in.number();
    if (in.byte() & 1) o.size = in.number();
    if (in.byte() & 1) o.text = in.word();
    o.hidden = (in.byte() & 1) != 0;
    design.layout.legends[*path][std::string(NUMBERS[in.byte() % std::size(NUMBERS)])] = o;
  }
}

// A failure of the printed layers is one line; it may start with a pad phrase ("pad 1 of
// J1"), which the mask openings report as it stands.
void check_message(const std::string& m) {
  if (m.empty() || m.find('\n') != std::string::npos) __builtin_trap();
}

// Mask, silkscreen and artwork of both sides: whole or one sentence, in their order.
void check_printed(const kv_board::BuiltBoard& board) {
  for (std::uint8_t side : {0, 1}) {
    auto mask = kv_board::mask_items(board, side);
    if (!mask) {
      check_message(mask.error());
      continue;
    }
    for (const auto& item : *mask) {
      const auto limit = item.source.kind == kv_board::MaskSource::Kind::Pad
                             ? board.pads.size()
                             : board.drawings.size();
      if (item.source.index >= limit) __builtin_trap();
    }
    auto silk = kv_board::clip_silkscreen(board, side);
    if (!silk) {
      check_message(silk.error());
      continue;
    }
    std::size_t last = 0;
    for (const auto& piece : *silk) {
      if (piece.drawing() >= board.drawings.size() || piece.drawing() < last) __builtin_trap();
      last = piece.drawing();
    }
  }
  auto art = kv_board::build_artwork(board);
  if (!art) {
    check_message(art.error());
    return;
  }
  if (art->layers.size() != board.copper_layers.size() + 6) __builtin_trap();
  if (art->drills.size() != board.holes.size()) __builtin_trap();
}

void check_board(const kv_board::BuiltBoard& board) {
  if (board.classes.empty() || board.classes[0].name != "default") __builtin_trap();
  for (std::size_t i = 0; i < board.nets.size(); ++i) {
    if (i > 0 && !(board.nets[i - 1].name < board.nets[i].name)) __builtin_trap();
    if (board.nets[i].net_class >= board.classes.size()) __builtin_trap();
  }
  if (board.copper_trees.size() != board.copper_layers.size()) __builtin_trap();
  const std::size_t n = board.copper_layers.size();
  if (n != 1 && n != 2 && n != 4) __builtin_trap();
  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const auto range = board.parts[p].pads;
    if (range.begin > range.end || range.end > board.pads.size()) __builtin_trap();
    for (std::size_t i = range.begin; i < range.end; ++i)
      if (board.pads[i].part != p) __builtin_trap();
  }
  // Pad holes first, then via holes, each owner in range.
  bool via_seen = false;
  for (const auto& hole : board.holes) {
    const bool via = hole.owner.kind == kv_board::HoleOwner::Kind::Via;
    if (!via && via_seen) __builtin_trap();
    via_seen = via_seen || via;
    if (hole.owner.index >= (via ? board.vias.size() : board.pads.size())) __builtin_trap();
  }
  for (const auto& legend : board.legends) {
    if (legend.part >= board.parts.size() || legend.pad >= board.pads.size()) __builtin_trap();
    if (board.pads[legend.pad].part != legend.part) __builtin_trap();
    if (legend.drawn && legend.text_index >= board.texts.size()) __builtin_trap();
    if (!(legend.rotation >= 0 && legend.rotation < 360)) __builtin_trap();
  }
  // Artwork: owners in range, text strokes pointing at a text of the same owner, one
  // designator entry per part.
  const auto owner_ok = [&](kv_board::ArtOwner o) {
    return o.kind == kv_board::ArtOwner::Kind::Part ? o.index < board.parts.size()
                                                    : o.index < board.design_graphics.size();
  };
  for (const auto& g : board.drawings) {
    if (!owner_ok(g.owner)) __builtin_trap();
    if (g.text && (*g.text >= board.texts.size() || !(board.texts[*g.text].owner == g.owner)))
      __builtin_trap();
  }
  for (const auto& t : board.texts)
    if (!owner_ok(t.owner) || t.height < 1 || t.width < 1) __builtin_trap();
  if (board.designators.size() != board.parts.size()) __builtin_trap();
  // The copper index agrees with the items: each item on one of the board's layers is
  // found there by its box, and the trees hold exactly those items (a track may name a
  // layer the board lacks: its items stay out of every tree).
  std::size_t indexed = 0;
  for (std::size_t t = 0; t < n; ++t) indexed += board.copper_trees[t].size();
  std::size_t on_board = 0;
  for (const auto& item : board.copper)
    on_board += std::count(board.copper_layers.begin(), board.copper_layers.end(), item.layer);
  if (indexed != on_board) __builtin_trap();
  for (std::size_t i = 0; i < board.copper.size(); ++i) {
    const auto& item = board.copper[i];
    if (std::count(board.copper_layers.begin(), board.copper_layers.end(), item.layer) == 0)
      continue;
    const auto hits = board.copper_on(item.layer, item.stroke.bounds());
    if (std::find(hits.begin(), hits.end(), i) == hits.end()) __builtin_trap();
  }
}

// The copper weights are copied as given, so a NaN weight would make equal boards
// compare unequal; they are set aside before the boards are compared.
kv_board::BuiltBoard without_nan_weights(kv_board::BuiltBoard board) {
  auto clear = [](double& v) {
    if (v != v) v = 0;
  };
  for (auto& entry : board.stackup) clear(entry.kind.weight);
  clear(board.process.options.outer_copper);
  clear(board.process.options.inner_copper);
  return board;
}

// Every drawing a unit square, so the fixtures' svg graphics draw.
class SquareDrawings final : public kv_board::DrawingSource {
 public:
  std::expected<kv_board::DrawingRings, std::string> load(std::string_view) const override {
    return kv_board::DrawingRings{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  }
};

void check_connectivity(const kv_board::BuiltBoard& board, const kv_board::Connectivity& c,
                        const std::vector<kv_board::ZoneFill>* fills) {
  using kv_board::CopperIsland;
  const std::size_t n = c.islands.size();
  if (c.pad_islands.size() != board.pads.size() || c.track_islands.size() != board.tracks.size() ||
      c.via_islands.size() != board.vias.size() || c.nets.size() != board.nets.size() ||
      c.via_layers_joined.size() != board.vias.size())
    __builtin_trap();
  // Every member is listed in exactly the island it is recorded in.
  std::size_t listed = 0;
  for (const CopperIsland& island : c.islands)
    listed +=
        island.pads.size() + island.tracks.size() + island.vias.size() + island.fill_pieces.size();
  std::size_t members = 0;
  auto in = [](const std::vector<std::size_t>& list, std::size_t i) {
    return std::binary_search(list.begin(), list.end(), i);
  };
  for (std::size_t p = 0; p < board.pads.size(); ++p) {
    if (!c.pad_islands[p]) continue;
    ++members;
    if (*c.pad_islands[p] >= n || !in(c.islands[*c.pad_islands[p]].pads, p)) __builtin_trap();
  }
  for (std::size_t t = 0; t < board.tracks.size(); ++t, ++members)
    if (c.track_islands[t] >= n || !in(c.islands[c.track_islands[t]].tracks, t)) __builtin_trap();
  for (std::size_t v = 0; v < board.vias.size(); ++v, ++members)
    if (c.via_islands[v] >= n || !in(c.islands[c.via_islands[v]].vias, v)) __builtin_trap();
  if (c.fill_islands.size() != (fills ? fills->size() : 0)) __builtin_trap();
  for (std::size_t f = 0; f < c.fill_islands.size(); ++f) {
    for (std::size_t k = 0; k < c.fill_islands[f].size(); ++k, ++members) {
      const auto& pieces = c.islands.at(c.fill_islands[f][k]).fill_pieces;
      if (std::find(pieces.begin(), pieces.end(), std::pair{f, k}) == pieces.end())
        __builtin_trap();
    }
  }
  if (listed != members) __builtin_trap();
  std::uint64_t unrouted = 0;
  for (const auto& s : c.nets) unrouted += s.unrouted;
  if (unrouted != c.unrouted_count() || c.ratsnest.size() > unrouted) __builtin_trap();

  // Every net chosen: the same grouping of pads, tracks and vias.
  std::vector<std::size_t> all(board.nets.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const kv_board::IslandMap map = kv_board::board_islands(board, fills, all);
  std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>> pairs;
  for (std::size_t p = 0; p < board.pads.size(); ++p)
    pairs.emplace_back(c.pad_islands[p], map.pads.at(p));
  for (std::size_t t = 0; t < board.tracks.size(); ++t)
    pairs.emplace_back(c.track_islands[t], map.tracks.at(t));
  for (std::size_t v = 0; v < board.vias.size(); ++v)
    pairs.emplace_back(c.via_islands[v], map.vias.at(v));
  for (std::size_t i = 0; i < pairs.size(); ++i)
    for (std::size_t j = i + 1; j < pairs.size() && j < i + 64; ++j)
      if ((pairs[i].first == pairs[j].first) != (pairs[i].second == pairs[j].second))
        __builtin_trap();
}

// Fills the input lays out: rectangles near the board on any layer code, nets in range.
std::vector<kv_board::ZoneFill> input_fills(const kv_board::BuiltBoard& board, Input& in) {
  std::vector<kv_board::ZoneFill> fills;
  const std::size_t count = in.byte() % 4;
  const kv_geom::Rect box = board.extent();
  auto coord = [&](kv_geom::Coord lo, kv_geom::Coord hi) {
    const kv_geom::Coord span =
        std::clamp<kv_geom::Coord>(kv_geom::sat_sub(hi, lo), 1, 4'000'000'000);
    return lo + static_cast<kv_geom::Coord>(in.u16()) * (span / 65536 + 1) % span;
  };
  for (std::size_t f = 0; f < count; ++f) {
    kv_board::ZoneFill fill;
    fill.layer = static_cast<kv_board::CopperCode>(in.byte() % 5);
    fill.net = board.nets.empty() ? 0 : in.index(board.nets.size());
    const std::size_t pieces = in.byte() % 3;
    for (std::size_t k = 0; k < pieces; ++k) {
      const kv_geom::Coord x = coord(box.min_x, box.max_x), y = coord(box.min_y, box.max_y);
      const kv_geom::Coord w = 1 + in.u16() * 200, h = 1 + in.u16() * 200;
      kv_geom::Polygon p;
      p.outer.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      auto index = kv_geom::PolygonIndex::build(kv_geom::PolygonSet::from_polygon(p));
      if (index) fill.pieces.push_back(kv_board::FillPiece(std::move(*index)));
    }
    fills.push_back(std::move(fill));
  }
  return fills;
}

void query_obstacles(const kv_board::BuiltBoard& board,
                     const std::vector<kv_board::ZoneFill>& fills, Input& in) {
  auto built = kv_board::board_obstacles(board, in.byte() & 1 ? &fills : nullptr);
  if (!built) {
    if (built.error().empty()) __builtin_trap();
    return;
  }
  kv_board::Obstacles& o = *built;
  const kv_geom::Rect box = board.extent();
  auto coord = [&](kv_geom::Coord lo, kv_geom::Coord hi) {
    const kv_geom::Coord span =
        std::clamp<kv_geom::Coord>(kv_geom::sat_sub(hi, lo), 1, 4'000'000'000);
    return lo + static_cast<kv_geom::Coord>(in.u16()) * (span / 65536 + 1) % span;
  };
  for (int q = 0; q < 8 && !in.done(); ++q) {
    const kv_geom::Point a{coord(box.min_x, box.max_x), coord(box.min_y, box.max_y)};
    const kv_geom::Point b{coord(box.min_x, box.max_x), coord(box.min_y, box.max_y)};
    const auto layer = static_cast<kv_board::CopperCode>(in.byte() % 5);
    const kv_geom::Coord width = in.u16() * 20;
    const std::optional<std::size_t> net = board.nets.empty() || (in.byte() & 3) == 0
                                               ? std::nullopt
                                               : std::optional(in.index(board.nets.size()));
    const kv_board::Stroke shape =
        a == b ? kv_board::Stroke::dot(a, width) : kv_board::Stroke::segment(a, b, width);
    const std::uint8_t kind = in.byte() & 1;
    const auto hits = o.hits(layer, shape, net, kind);
    for (const auto& h : hits) {
      using Tag = kv_board::ObstacleKind::Tag;
      const std::size_t limit = h.kind.tag == Tag::Copper    ? o.entries.size()
                                : h.kind.tag == Tag::Hole    ? o.holes.size()
                                : h.kind.tag == Tag::Keepout ? o.keepouts.size()
                                                             : 1;
      if (h.kind.index >= limit) __builtin_trap();
    }
    if (kind == 0 && o.segment_clear(layer, {a, b}, width, net) != hits.empty()) __builtin_trap();
    (void)o.via_conflicts(a.x, a.y, width, width / 2, net);
    if (in.byte() & 1) {
      const std::size_t before = o.entries.size();
      if (o.add_stroke(layer, net, shape, q) != before) __builtin_trap();
    }
  }
}

// The part family twice (the same findings, or the same one-sentence failure), and the
// isolation finding over every pair of copper items of each layer under a barrier the
// input draws between two nets.
void check_part_checks(const kv_board::BuiltBoard& built,
                       const std::vector<kv_board::ZoneFill>& fills, Input& in) {
  kv_board::BuiltBoard board = built;
  if (board.nets.size() >= 2) {
    kv_board::IsolationBarrier barrier;
    const std::size_t a = in.index(board.nets.size()), b = in.index(board.nets.size());
    if (a != b) {
      barrier.field = {a};
      barrier.logic = {b};
      if (!board.parts.empty()) barrier.parts = {in.index(board.parts.size())};
      barrier.gap = in.u16() * 100;
      board.barriers.push_back(barrier);
    }
  }
  kv_board::DrcContext context;
  context.board = &board;
  // The input's fills are read as copper only when each names one of the board's zones.
  if (std::all_of(fills.begin(), fills.end(),
                  [&](const kv_board::ZoneFill& f) { return f.zone < board.zones.size(); }))
    context.fills = &fills;
  kv_board::FindingList once, twice;
  const auto r1 = kv_board::drc_parts(context, once);
  const auto r2 = kv_board::drc_parts(context, twice);
  if (r1.has_value() != r2.has_value() || once != twice) __builtin_trap();
  if (!r1 && (r1.error() != r2.error() || std::get<std::string>(r1.error()).empty()))
    __builtin_trap();
  for (const kv_board::CopperCode layer : board.copper_layers) {
    const auto items = kv_board::copper_items(context, layer);
    const std::size_t n = std::min<std::size_t>(items.size(), 150);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const auto f = kv_board::isolation_finding(context, items, i, j, layer);
        if (f && (f->first.places.size() != 2 || f->first.rule != "isolation")) __builtin_trap();
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto& designs = fixtures();
  ResolvedDesign design = designs[in.index(designs.size())];
  const std::size_t edits = in.byte() % 8;
  for (std::size_t i = 0; i < edits && !in.done(); ++i) edit_design(design, in);
  const CircuitBundle bundle = bundle_for(in);
  add_legend_overrides(design, bundle, in);
  auto input = kv_board::prepare_board(design, bundle);
  if (!input) __builtin_trap();  // every fixture has a board
  const SquareDrawings square;
  const kv_board::EmptyDrawings none;
  const kv_board::DrawingSource& drawings =
      in.byte() % 4 == 3 ? static_cast<const kv_board::DrawingSource&>(none) : square;
  auto first = kv_board::build_board(*input, drawings);
  auto second = kv_board::build_board(*input, drawings);
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (!first) {
    const std::string& m = first.error();
    // A text is quoted as given, line feeds and all; every other message is one line.
    const bool quotes_text = m.starts_with("The text \"");
    if (m.empty() || (!quotes_text && m.find('\n') != std::string::npos) || m != second.error())
      __builtin_trap();
    // A sentence starts with a capital, unless it starts with a part's label, whose
    // designator is the design's own text.
    bool labelled = false;
    for (const auto& part : bundle.parts)
      labelled = labelled || (part.designator && !part.designator->empty() &&
                              m.starts_with(*part.designator + " (`"));
    if (!labelled && !(m[0] >= 'A' && m[0] <= 'Z')) __builtin_trap();
    return 0;
  }
  check_board(*first);
  if (!(without_nan_weights(*first) == without_nan_weights(*second))) __builtin_trap();
  check_connectivity(*first, kv_board::board_connectivity(*first, nullptr), nullptr);
  const auto fills = input_fills(*first, in);
  check_connectivity(*first, kv_board::board_connectivity(*first, &fills), &fills);
  query_obstacles(*first, fills, in);
  check_printed(*first);
  check_part_checks(*first, fills, in);
  return 0;
}
