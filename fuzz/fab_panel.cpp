// Input-chosen panel specifications on small boards through panelize, check_panel and
// suggest_panel: nothing may crash, and every panel made keeps its properties: closed
// outline paths, one copy per board with its suffix, the copies' items, the bites' holes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kv-fab/panel.hpp"
#include "kv-fab/panel_check.hpp"
#include "kv-fabs/process.hpp"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

using kv_geom::Coord;
constexpr Coord MM = 1'000'000;

kv_board::Artwork small_board(Bytes& in) {
  kv_board::Artwork art;
  const Coord w = (10 + in.next() % 40) * MM, h = (10 + in.next() % 40) * MM;
  kv_geom::Path p{{0, 0}, {}};
  if (in.next() % 3 == 0) {
    p.line_to({w - MM, 0}).arc_to({w - MM, MM}, {w, MM}, false);
  } else {
    p.line_to({w, 0});
  }
  p.line_to({w, h}).line_to({0, h}).close();
  art.profile = {p};
  kv_board::ArtLayer top{{}, {}, {}, {0, 0}}, mask{{}, {}, {}, {2, 0}};
  top.flashes.push_back({kv_board::Aperture{kv_board::Aperture::Circle{MM}}, "GND",
                         kv_board::PartPin{"R1", "1"}, {w / 2, h / 2}, 0,
                         kv_board::ArtFunction::of({kv_board::PadFunction::Kind::SmdPad})});
  const Coord inset = Coord{in.next() % 4} * 200'000;
  top.regions.push_back({kv_fab::rectangle_contour(inset, inset, w - inset, h / 3), "GND",
                         kv_board::ArtFunction::conductor()});
  art.layers = {top, mask};
  kv_board::ArtDrill d;
  d.centre = {w / 3, h / 2};
  d.diameter = 300'000;
  d.plated = true;
  d.net = "GND";
  art.drills.push_back(d);
  return art;
}

double length(Bytes& in) {
  const std::uint8_t b = in.next();
  return b == 255 ? -1.0 : b / 20.0;  // 0 to 12.7 mm, and now and then a refusal
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  const auto board = small_board(in);
  kv_fab::PanelSpec spec;
  spec.columns = in.next() % 5;
  spec.rows = in.next() % 4;
  spec.spacing = length(in);
  spec.rails = {length(in), static_cast<kv_fab::RailSides>(in.next() % 4)};
  if (in.next() % 2) spec.fiducials = kv_fab::Fiducials{length(in), length(in), length(in), length(in)};
  if (in.next() % 2) spec.tooling_holes = kv_fab::ToolingHoles{length(in), length(in), length(in)};
  if (in.next() % 2) {
    spec.separation = kv_fab::VScore{};
    if (in.next() % 2) spec.spacing = 0;
  } else {
    spec.separation = kv_fab::MouseBites{length(in), length(in), length(in)};
  }
  const Coord clearance = Coord{in.next() % 4} * 100'000;
  const auto panel = kv_fab::panelize(board, spec, {}, clearance);
  if (panel) {
    const std::size_t n = panel->copies.size();
    if (n != std::size_t{spec.columns} * spec.rows) std::abort();
    for (const auto& path : panel->artwork.profile)
      if (!path.is_closed()) std::abort();
    const auto& top = panel->artwork.layers[0];
    if (top.flashes.size() < n) std::abort();
    for (std::size_t i = 0; i < n; ++i) {
      const auto& f = top.flashes[i];
      const std::string suffix = n > 1 ? "_" + std::to_string(i + 1) : "";
      if (f.pin->first != "R1" + suffix) std::abort();
    }
    const auto* bites = std::get_if<kv_fab::MouseBites>(&spec.separation);
    if (!bites && !panel->mouse_bites.empty()) std::abort();
    if (panel->artwork.drills.size() !=
        n + panel->mouse_bites.size() + panel->tooling_holes.size())
      std::abort();
    const auto process = kv_fabs::generic_process(2);
    const auto* profile = process.profile;
    const kv_fabs::Service* service =
        profile->assembly && !profile->assembly->services.empty()
            ? &profile->assembly->services.front()
            : nullptr;
    kv_board::BuiltBoard built;
    (void)kv_fab::check_panel(*panel, built, *profile, process,
                              kv_fabs::Options{}, service);
    (void)kv_fab::suggest_panel(*profile, panel->size, service);
  }
  return 0;
}
