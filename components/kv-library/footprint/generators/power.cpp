// Power parts drawn to their makers' land patterns: the tab packages DPAK,
// D2PAK, SOT-89 and SOT-223, SMD aluminium electrolytics and shielded power
// inductors. No density levels: each copies one maker's recommendation.
#include <cmath>

#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/maker_common.hpp"
#include "kv-library/names.hpp"

namespace kv_library {
namespace {

using maker::num;

constexpr double ARROW_TAIL = 0.385;

// The common tail of the three tab packages: an arrow above pad 1 that cuts
// the fabrication outline's -X/+Y corner; the courtyard takes in its tail.
FootprintSketch tab_package(std::vector<Pad> pads, Body body) {
  FootprintSketch s;
  const Point mark = pin1_mark_point(pads.front(), false);
  s.pin1 = Pin1Arrow{mark, 0, false};
  s.bounds_points = {maker::shifted(mark, 0, ARROW_TAIL)};
  s.body = std::move(body);
  s.pads = std::move(pads);
  s.courtyard_margin = 0.25;
  s.silk = true;
  s.mount = Mount::smd;
  return s;
}

struct DpakSize {
  std::string_view name;
  std::string_view alias;
  std::string_view other_alias;
  std::string_view source;
  Point lead_pad;
  double lead_pitch;
  Point tab_pad;
  double pattern_length;
  double package_length;
  double body_length;
  double body_width;
  double height;
  double tab_protrusion;
};
constexpr DpakSize DPAK = {"TO229P1010X230-3",
                           "TO-252-2",
                           "DPAK",
                           "ST DPAK recommended footprint (DS0425 Table 24)",
                           {3.0, 1.6},
                           2.3,
                           {6.7, 6.7},
                           11.5,
                           10.1,
                           6.1,
                           6.6,
                           2.3,
                           1.1};
constexpr DpakSize D2PAK = {"TO254P1543X450-3",
                            "TO-263-2",
                            "D2PAK",
                            "ST D2PAK recommended footprint (DS0422 Figure 46)",
                            {3.5, 1.6},
                            2.54,
                            {9.75, 12.2},
                            16.9,
                            15.43,
                            9.15,
                            10.2,
                            4.5,
                            1.34};
constexpr double DPAK_LEAD_WIDTH = 0.8;

}  // namespace

BuildResult build_dpak(const DpakParams& p) {
  if (p.density != Density::nominal) return std::unexpected(maker::no_density("DPAK/D2PAK"));
  const std::string& name = p.package;
  const DpakSize* k = nullptr;
  if (name == "DPAK" || name == "TO-252" || name == "TO-252-2") k = &DPAK;
  if (name == "D2PAK" || name == "TO-263" || name == "TO-263-2") k = &D2PAK;
  if (!k) {
    return std::unexpected("`" + name +
                           "` is not a DPAK preset: use TO-252-2 (DPAK) or TO-263-2 (D2PAK).");
  }
  // The land pattern is centred on the package from lead tips to tab end.
  const double h = k->body_length / 2 + k->tab_protrusion - k->package_length / 2;
  const double x_tab = h + k->pattern_length / 2 - k->tab_pad[0] / 2;
  const double x_lead = h - k->pattern_length / 2 + k->lead_pad[0] / 2;

  std::vector<Pad> pads;
  pads.push_back(Pad::smd_roundrect("1", {x_lead, k->lead_pitch}, k->lead_pad));
  // The tab takes its paste from the windows below, not from one opening.
  Pad tab = Pad::make("2", PadType::smd, PadShape::roundrect, {x_tab, 0}, k->tab_pad,
                      {Layer::f_cu, Layer::f_mask});
  tab.roundrect_ratio = generated_corner_ratio(tab.size);
  tab.zone_connection = ZoneConnection::solid;
  pads.push_back(std::move(tab));
  pads.push_back(Pad::smd_roundrect("3", {x_lead, -k->lead_pitch}, k->lead_pad));
  // Four windows on the quarters of the tab, each shrunk by q on both axes
  // so that together they cover 80 % of it.
  const double a = k->tab_pad[0] / 2;
  const double b = k->tab_pad[1] / 2;
  const double q = ((a + b) - std::sqrt((a + b) * (a + b) - 0.8 * a * b)) / 2;
  for (const Point at : {Point{x_tab - a / 2, b / 2}, Point{x_tab + a / 2, b / 2},
                         Point{x_tab - a / 2, -b / 2}, Point{x_tab + a / 2, -b / 2}}) {
    pads.push_back(Pad::paste_aperture(at, {a - q, b - q}));
  }

  Body body = maker::body_at(BodyFamily::dpak, {k->body_length, k->body_width, k->height});
  body.leads = maker::leads(2 * k->lead_pitch, k->package_length, DPAK_LEAD_WIDTH,
                            k->package_length - k->body_length - k->tab_protrusion, 3);
  FootprintSketch s = tab_package(std::move(pads), std::move(body));
  s.bounds_points.push_back({k->body_length / 2 + k->tab_protrusion, 0});
  s.name = std::string(k->name);
  s.aliases = {std::string(k->alias), std::string(k->other_alias)};
  s.description = std::string(k->alias) + " (" + std::string(k->other_alias) +
                  "), two leads and the tab (pin 2), " + std::string(k->source);
  return finish_footprint(std::move(s));
}

BuildResult build_sot89(const Sot89Params& p) {
  if (p.density != Density::nominal) return std::unexpected(maker::no_density("SOT-89"));
  std::vector<Pad> pads;
  pads.push_back(Pad::smd_roundrect("1", {-1.95, 1.5}, {1.3, 0.9}));
  // The middle lead and the tab are one copper area.
  Pad middle = Pad::smd("2", PadShape::custom, {-1.863, 0}, {1.475, 0.9});
  middle.zone_connection = ZoneConnection::solid;
  middle.polygon = {{-0.738, -0.45}, {0.738, -0.45}, {0.738, -0.867}, {3.863, -0.867},
                    {3.863, 0.867},  {0.738, 0.867}, {0.738, 0.45},   {-0.738, 0.45}};
  pads.push_back(std::move(middle));
  pads.push_back(Pad::smd_roundrect("3", {-1.95, -1.5}, {1.3, 0.9}));
  Body body = maker::body_at(BodyFamily::dpak, {2.5, 4.5, 1.5});
  body.leads = maker::leads(1.5, 4.1, 0.42, 1.1, 3);
  FootprintSketch s = tab_package(std::move(pads), std::move(body));
  s.name = "SOT150P410X150-3";
  s.aliases = {"SOT-89-3"};
  s.description =
      "SOT-89-3, 3 leads with the middle one on the tab, Microchip recommended land pattern "
      "(C04-2029C)";
  return finish_footprint(std::move(s));
}

BuildResult build_sot223(const Sot223Params& p) {
  if (p.density != Density::nominal) return std::unexpected(maker::no_density("SOT-223"));
  if (auto e = check_pin_name("Tab pin number", p.tab)) return std::unexpected(std::move(*e));
  std::vector<Pad> pads;
  for (int i = 0; i < 3; ++i) {
    pads.push_back(Pad::smd_roundrect(std::to_string(i + 1), {-3.15, 2.3 - 2.3 * i}, {2.0, 1.5}));
  }
  pads.push_back(Pad::smd_roundrect(p.tab, {3.15, 0}, {2.0, 3.8}));
  Body body = maker::body_at(BodyFamily::gull_wing, {3.5, 6.5, 1.75});
  body.leads = maker::leads(2.3, 7.0, 0.75, 0.9, 4);
  FootprintSketch s = tab_package(std::move(pads), std::move(body));
  s.name = "SOT230P700X175-4";
  s.aliases = {"SOT-223-3_TabPin" + p.tab};
  s.description = "SOT-223, 3 leads and a tab, onsemi recommended footprint";
  return finish_footprint(std::move(s));
}

BuildResult build_electrolytic(const ElectrolyticParams& p) {
  const Point pad = p.pad_size;
  const bool ok =
      pad[0] < p.pad_pitch && p.diameter > 0 && pad[0] > 0 && p.height > 0 && pad[1] > 0;
  if (!ok) {
    return std::unexpected("Electrolytic pads must be positive and narrower than their pitch.");
  }
  // The can stands on a square base plate slightly wider than itself.
  const double base = p.diameter + 0.3;
  FootprintSketch s;
  s.body = Body::make(BodyFamily::electrolytic, {base, base, p.height});
  // A bar on the positive terminal's side, outside whichever reaches further.
  s.pin1 = Pin1Bar{false, 0.0, std::min(-p.pad_pitch / 2 - pad[0] / 2, -base / 2), -pad[1] / 2,
                   pad[1] / 2};
  s.name = "CAPAE" + mm_hundredths_text(base) + "X" + mm_hundredths_text(p.height);
  const std::string can = num(p.diameter) + "x" + num(p.height);
  s.aliases = {"CP_Elec_" + can};
  s.description = "SMD aluminum electrolytic, " + can + " mm can, manufacturer's land pattern";
  s.pads = {Pad::smd_roundrect("1", {-p.pad_pitch / 2, 0}, pad),
            Pad::smd_roundrect("2", {p.pad_pitch / 2, 0}, pad)};
  s.courtyard_margin = 0.25;
  s.mount = Mount::smd;
  return finish_footprint(std::move(s));
}

BuildResult build_power_inductor(const PowerInductorParams& p) {
  const Point pad = p.pad_size;
  const Vec3 body = p.body;
  const bool ok =
      pad[0] < p.pad_pitch && body[0] > 0 && body[1] > 0 && body[2] > 0 && pad[0] > 0 && pad[1] > 0;
  if (!ok) return std::unexpected("Inductor pads must be positive and narrower than their pitch.");
  FootprintSketch s;
  s.body = Body::make(BodyFamily::power_inductor, body);
  s.pin1 = Pin1None{};
  s.name = "INDPP" + mm_tenths_text(body[0]) + mm_tenths_text(body[1]) + "X" +
           mm_hundredths_text(body[2]);
  s.aliases = {"L_" + num(body[0]) + "x" + num(body[1]) + "mm_H" + num(body[2]) + "mm"};
  s.description = "SMD power inductor, " + num(body[0]) + "x" + num(body[1]) + "x" + num(body[2]) +
                  " mm, manufacturer's land pattern";
  s.pads = {Pad::smd_roundrect("1", {-p.pad_pitch / 2, 0}, pad),
            Pad::smd_roundrect("2", {p.pad_pitch / 2, 0}, pad)};
  s.courtyard_margin = 0.25;
  s.mount = Mount::smd;
  return finish_footprint(std::move(s));
}

}  // namespace kv_library
