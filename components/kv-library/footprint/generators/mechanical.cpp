// Footprints with no part body: mounting holes, fiducials, test points, the
// Tag-Connect landing and open solder jumpers. None goes on the bill of
// materials; all but the test points have no mount type, so they stay out of
// the placement file too.
#include <array>
#include <cmath>

#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/maker_common.hpp"

namespace kv_library {
namespace {

using maker::num;

// The sides of the fiducial's keep-out polygon touch its circle: each vertex
// lies 1 / cos(180 deg / 32) further out.
constexpr double KEEPOUT_COS = 0.9951847266721969;
constexpr std::uint32_t KEEPOUT_SIDES = 32;

FootprintSketch bodiless(std::string name, std::string description, std::vector<Pad> pads,
                         Mount mount) {
  FootprintSketch s;
  s.body = Body::make(BodyFamily::none, {0.0, 0.0, 0.0});
  s.pin1 = Pin1None{};
  s.name = std::move(name);
  s.description = std::move(description);
  s.pads = std::move(pads);
  s.courtyard_margin = 0.25;
  s.silk = true;
  s.exclude_from_bom = true;
  s.mount = mount;
  return s;
}

struct HoleSize {
  std::string_view size;
  double hole;
};
constexpr HoleSize HOLE_SIZES[] = {{"M2", 2.2}, {"M2.5", 2.7}, {"M3", 3.2}, {"M4", 4.3}};

}  // namespace

BuildResult build_mounting_hole(const HoleParams& p) {
  const HoleSize* found = nullptr;
  for (const HoleSize& h : HOLE_SIZES) {
    if (h.size == p.size) found = &h;
  }
  if (!found) {
    return std::unexpected("`" + p.size + "` is not a mounting hole size: use M2, M2.5, M3 or M4.");
  }
  const double b = found->hole;
  std::vector<Pad> pads;
  std::string suffix;
  if (p.style == HoleStyle::npth) {
    pads.push_back(maker::hole_pad("", PadType::npth, PadShape::circle, {0, 0}, {b, b},
                                   maker::round_drill(snap_mm(b))));
  } else {
    Pad ring = maker::hole_pad("1", PadType::tht, PadShape::circle, {0, 0}, {2 * b, 2 * b},
                               maker::round_drill(snap_mm(b)));
    ring.zone_connection = ZoneConnection::solid;
    pads.push_back(std::move(ring));
    suffix = "_Pad";
    if (p.style == HoleStyle::plated_vias) {
      suffix = "_Pad_Via";
      for (const Point& at : circle_points(8, 0.75 * b, 0, 8)) {
        Pad via = maker::hole_pad("1", PadType::tht, PadShape::circle, at, {0.8, 0.8},
                                  maker::round_drill(0.5));
        via.zone_connection = ZoneConnection::solid;
        pads.push_back(std::move(via));
      }
    }
  }
  FootprintSketch s = bodiless("MountingHole_" + num(b) + "mm_" + p.size + suffix,
                               "Mounting hole for " + p.size + " screws, \u00f8" + num(b) + " mm" +
                                   (p.style == HoleStyle::npth ? ", not plated" : ", plated"),
                               std::move(pads), Mount::unspecified);
  s.bounds_points = {{-b, -b}, {b, b}};
  return finish_footprint(std::move(s));
}

BuildResult build_fiducial(const FiducialParams& p) {
  const double c = p.copper;
  const double m = p.mask.value_or(2 * c);
  if (!(c >= 0.5 && c <= 3.0 && c <= m)) {
    return std::unexpected(
        "A fiducial needs a 0.5 to 3 mm dot and a mask opening at least that big.");
  }
  Pad dot =
      Pad::make("", PadType::smd, PadShape::circle, {0, 0}, {c, c}, {Layer::f_cu, Layer::f_mask});
  dot.mask_margin = snap_mm((m - c) / 2);
  dot.property = p.local ? PadProperty::fiducial_local : PadProperty::fiducial_global;
  FootprintSketch s =
      bodiless("Fiducial_" + num(c) + "mm_Mask" + num(m) + "mm",
               "Fiducial, \u00f8" + num(c) + " mm copper in a \u00f8" + num(m) + " mm mask opening",
               {std::move(dot)}, Mount::unspecified);
  s.bounds_points = {{-m / 2, -m / 2}, {m / 2, m / 2}};
  Footprint fp = finish_footprint(std::move(s));

  // Tracks, vias and pours keep away from the dot so the camera sees it alone.
  const double r = std::max(c / 2 + 0.6, m / 2 + 0.1);
  Keepout k;
  k.layers = {Layer::f_cu};
  k.polygon = circle_points(KEEPOUT_SIDES, r / KEEPOUT_COS, 0, KEEPOUT_SIDES);
  k.no_tracks = true;
  k.no_vias = true;
  k.no_pads = false;
  k.no_copper_pour = true;
  k.no_footprints = false;
  fp.keepouts.push_back(std::move(k));
  return fp;
}

BuildResult build_test_point(const TestPointParams& p) {
  const double d = p.diameter;
  if (!(d >= 0.5 && d <= 5.0)) {
    return std::unexpected("Test point `diameter` must be 0.5 to 5 mm.");
  }
  Pad pad;
  std::string name;
  Mount mount = Mount::smd;
  if (p.drill) {
    const double h = *p.drill;
    if (!(h < d - 0.3)) return std::unexpected("A test point's drill must leave a 0.15 mm ring.");
    pad = maker::hole_pad("1", PadType::tht, PadShape::circle, {0, 0}, {d, d},
                          maker::round_drill(snap_mm(h)));
    name = "TestPoint_THTPad_D" + maker::fixed(d, 1) + "mm_Drill" + num(h) + "mm";
    mount = Mount::through_hole;
  } else {
    pad = Pad::make("1", PadType::smd, PadShape::circle, {0, 0}, {d, d},
                    {Layer::f_cu, Layer::f_mask});
    name = "TestPoint_Pad_D" + maker::fixed(d, 1) + "mm";
  }
  pad.property = PadProperty::test_point;
  return finish_footprint(bodiless(std::move(name), "Test point, \u00f8" + num(d) + " mm pad",
                                   {std::move(pad)}, mount));
}

BuildResult build_tag_connect(const TagConnectParams& p) {
  if (p.model != "TC2030-IDC-NL") {
    return std::unexpected("`" + p.model + "` is not supported: use TC2030-IDC-NL.");
  }
  std::vector<Pad> pads;
  for (int n = 1; n <= 6; ++n) {
    const double x = ((n - 1) / 2) * 1.27 - 1.27;
    const double y = n % 2 == 1 ? -0.635 : 0.635;
    pads.push_back(Pad::make(std::to_string(n), PadType::connector, PadShape::circle, {x, y},
                             {0.787, 0.787}, {Layer::f_cu, Layer::f_mask}));
  }
  for (const Point at : {Point{-2.54, 0}, Point{2.54, 1.016}, Point{2.54, -1.016}}) {
    pads.push_back(maker::hole_pad("", PadType::npth, PadShape::circle, at, {0.991, 0.991},
                                   maker::round_drill(0.991)));
  }
  FootprintSketch s = bodiless("Tag-Connect_TC2030-IDC-NL_2x03_P1.27mm_Vertical",
                               "Tag-Connect TC2030-IDC-NL 6-pin pogo cable footprint (no legs)",
                               std::move(pads), Mount::unspecified);
  s.bounds_points = {{-3.25, -1.75}, {3.25, 1.75}};
  return finish_footprint(std::move(s));
}

BuildResult build_solder_jumper(const SolderJumperParams& p) {
  std::vector<double> xs;
  if (p.pads == 2) {
    xs = {-0.65, 0.65};
  } else if (p.pads == 3) {
    xs = {-1.3, 0.0, 1.3};
  } else {
    return std::unexpected("A solder jumper has 2 or 3 pads.");
  }
  std::vector<Pad> pads;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    pads.push_back(Pad::make(std::to_string(i + 1), PadType::smd, PadShape::rect, {xs[i], 0},
                             {1.0, 1.5}, {Layer::f_cu, Layer::f_mask}));
  }
  const std::string count = std::to_string(p.pads);
  FootprintSketch s =
      bodiless("SolderJumper-" + count + "_P1.3mm_Open", count + "-pad solder jumper, open",
               std::move(pads), Mount::unspecified);
  // A body just around the pads, so the finishing step draws an outline.
  s.body = Body::make(BodyFamily::none, {snap_mm((xs.back() + 0.5) * 2), 1.5, 0.0});
  return finish_footprint(std::move(s));
}

}  // namespace kv_library
