// Connectors drawn exactly as their makers' recommended layouts give them:
// USB-C, USB micro-B, USB-A, a DC barrel jack, an RJ45 jack with magnetics,
// the Alps EC11E encoder, a microSD socket, an SMA jack, and right-angle
// D-sub connectors with board locks (the one parametric layout here). The
// fixed layouts are the same on every call; none has a pin-1 mark.
#include <algorithm>
#include <cmath>

#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/maker_common.hpp"

namespace kv_library {
namespace {

using maker::fixed;
using maker::hole_pad;
using maker::num;
using maker::round_drill;
using maker::slot_drill;
using maker::with_property;

FootprintSketch layout(std::string name, std::string description, std::vector<Pad> pads, Body body,
                       double margin, Mount mount) {
  FootprintSketch s;
  s.name = std::move(name);
  s.description = std::move(description);
  s.pads = std::move(pads);
  s.body = std::move(body);
  s.pin1 = Pin1None{};
  s.courtyard_margin = margin;
  s.silk = true;
  s.mount = mount;
  return s;
}

Pad mechanical(Pad p) {
  return with_property(std::move(p), PadProperty::mechanical);
}

Pad round_hole(std::string number, PadShape shape, Point at, double size, double drill) {
  return hole_pad(std::move(number), PadType::tht, shape, at, {size, size}, round_drill(drill));
}

Pad bare_hole(Point at, double diameter) {
  return hole_pad("", PadType::npth, PadShape::circle, at, {diameter, diameter},
                  round_drill(diameter));
}

}  // namespace

BuildResult build_usb_c() {
  std::vector<Pad> pads;
  // The power and ground contacts of both rows share four places; each name
  // keeps its own pad, the second lying on the first.
  struct Contact {
    const char* number;
    double x;
    double width;
  };
  constexpr Contact CONTACTS[] = {
      {"A1", -3.2, 0.6},  {"B12", -3.2, 0.6}, {"A4", -2.4, 0.6},  {"B9", -2.4, 0.6},
      {"B4", 2.4, 0.6},   {"A9", 2.4, 0.6},   {"B1", 3.2, 0.6},   {"A12", 3.2, 0.6},
      {"B8", -1.75, 0.3}, {"A5", -1.25, 0.3}, {"B7", -0.75, 0.3}, {"A6", -0.25, 0.3},
      {"A7", 0.25, 0.3},  {"B6", 0.75, 0.3},  {"A8", 1.25, 0.3},  {"B5", 1.75, 0.3}};
  for (const Contact& c : CONTACTS) {
    pads.push_back(Pad::smd_roundrect(c.number, {c.x, 1.07}, {c.width, 1.14}));
  }
  pads.push_back(bare_hole({-2.89, 0}, 0.6));
  pads.push_back(bare_hole({2.89, 0}, 0.6));
  for (const double x : {-4.325, 4.325}) {
    pads.push_back(mechanical(hole_pad("SH", PadType::tht, PadShape::oval, {x, 0.5}, {1.12, 2.22},
                                       slot_drill({0.6, 1.7}))));
    pads.push_back(mechanical(hole_pad("SH", PadType::tht, PadShape::oval, {x, -3.68}, {1.12, 1.92},
                                       slot_drill({0.6, 1.4}))));
  }
  FootprintSketch s =
      layout("USB_C_Receptacle_HRO_TYPE-C-31-M-12",
             "USB Type-C 16-pin receptacle (USB 2.0), Korean Hroparts TYPE-C-31-M-12, "
             "manufacturer's layout (2020-12-08)",
             std::move(pads), maker::body_at(BodyFamily::usb_c, {8.94, 7.35, 3.26}, {0, -2.035}),
             0.25, Mount::smd);
  s.bounds_points = {{0, -5.79}};
  return finish_footprint(std::move(s));
}

BuildResult build_barrel_jack() {
  std::vector<Pad> pads;
  pads.push_back(
      hole_pad("1", PadType::tht, PadShape::rect, {0, 0}, {2.0, 4.5}, slot_drill({1.0, 3.5})));
  pads.push_back(
      hole_pad("2", PadType::tht, PadShape::oval, {-6.0, 0}, {2.0, 4.5}, slot_drill({1.0, 3.5})));
  Pad side =
      hole_pad("3", PadType::tht, PadShape::oval, {-3.0, -4.7}, {2.0, 4.0}, slot_drill({1.0, 3.0}));
  side.rotation = 90;
  pads.push_back(std::move(side));
  return finish_footprint(
      layout("BarrelJack_SameSky_PJ-002A",
             "DC barrel jack, 5.5 \u00d7 2.1 mm plug, Same Sky PJ-002A, manufacturer's layout",
             std::move(pads), maker::body_at(BodyFamily::barrel_jack, {14.4, 9.0, 11.0}, {-6.5, 0}),
             0.5, Mount::through_hole));
}

BuildResult build_usb_micro_b() {
  std::vector<Pad> pads;
  for (int n = 1; n <= 5; ++n) {
    pads.push_back(
        Pad::smd_roundrect(std::to_string(n), {-1.3 + 0.65 * (n - 1), 2.325}, {0.4, 1.35}));
  }
  for (const double a : {-1.0, 1.0}) {
    // A 2.1 x 1.6 land with a notch in its inner lower corner that keeps
    // copper clear of the locating hole; both sides run counter-clockwise.
    Pad shell = Pad::smd("SH", PadShape::custom, {3.1 * a, 2.2}, {1.1, 1.1});
    shell.polygon = {{-0.55 * a, -0.8}, {1.05 * a, -0.8},  {1.05 * a, 0.8},
                     {-1.05 * a, 0.8},  {-1.05 * a, 0.35}, {-0.55 * a, 0.35}};
    if (a < 0) std::reverse(shell.polygon.begin(), shell.polygon.end());
    pads.push_back(std::move(shell));
    pads.push_back(Pad::smd_roundrect("SH", {1.2 * a, -0.35}, {1.9, 1.9}));
    pads.push_back(mechanical(hole_pad("SH", PadType::tht, PadShape::oval, {2.825 * a, -0.35},
                                       {1.05, 1.75}, slot_drill({0.5, 1.2}))));
    pads.push_back(bare_hole({2.0 * a, 2.0}, 0.6));
  }
  FootprintSketch s = layout(
      "USB_Micro-B_XKB_U254-051T-4BH83-F1S",
      "USB micro-B receptacle, right angle, SMD contacts with through-hole shell legs, XKB "
      "U254-051T-4BH83-F1S, manufacturer's layout (rev A0)",
      std::move(pads), maker::body_at(BodyFamily::usb_micro_b, {6.9, 5.0, 3.0}), 0.25, Mount::smd);
  s.bounds_points = {{0, -3.1}};
  return finish_footprint(std::move(s));
}

BuildResult build_usb_a() {
  std::vector<Pad> pads;
  constexpr double XS[] = {0, 2.5, 4.5, 7.0};
  for (int i = 0; i < 4; ++i) {
    pads.push_back(round_hole(std::to_string(i + 1),
                              i == 0 ? PadShape::roundrect : PadShape::circle, {XS[i], 0}, 1.524,
                              0.92));
  }
  for (const double x : {-3.07, 10.07}) {
    pads.push_back(mechanical(round_hole("SH", PadShape::circle, {x, -2.71}, 3.5, 2.3)));
  }
  return finish_footprint(layout(
      "USB_A_Connfly_DS1095",
      "USB type A receptacle, right angle, through hole, CONNFLY DS1095-WNR0, manufacturer's "
      "layout",
      std::move(pads), maker::body_at(BodyFamily::usb_a, {14.5, 14.0, 7.1}, {3.5, -5.99}), 0.5,
      Mount::through_hole));
}

BuildResult build_rj45() {
  std::vector<Pad> pads;
  // Steps of 1.26 and 1.28 keep the contacts symmetric about x = 4.44 on a
  // 0.01 mm grid.
  constexpr double CONTACT_XS[] = {0, 1.26, 2.54, 3.8, 5.08, 6.34, 7.62, 8.88};
  for (int i = 0; i < 8; ++i) {
    pads.push_back(round_hole(std::to_string(i + 1),
                              i == 0 ? PadShape::roundrect : PadShape::circle,
                              {CONTACT_XS[i], i % 2 == 0 ? 0.0 : 2.54}, 1.5, 0.89));
  }
  constexpr double LED_XS[] = {-2.185, 0.355, 8.525, 11.065};
  for (int i = 0; i < 4; ++i) {
    pads.push_back(
        round_hole(std::to_string(i + 9), PadShape::circle, {LED_XS[i], -11.26}, 1.6, 1.02));
  }
  for (const double x : {-3.305, 12.185}) {
    pads.push_back(mechanical(round_hole("SH", PadShape::circle, {x, -3.31}, 2.5, 1.63)));
  }
  for (const double x : {-1.275, 10.155}) pads.push_back(bare_hole({x, -6.36}, 3.25));
  return finish_footprint(layout(
      "RJ45_Hanrun_HR911105A_Horizontal",
      "RJ45 8P8C jack with magnetics and two LEDs, shielded, tab down, Hanrun HR911105A, "
      "manufacturer's layout",
      std::move(pads), maker::body_at(BodyFamily::modular_jack, {16.04, 21.3, 13.5}, {4.44, -6.61}),
      0.5, Mount::through_hole));
}

BuildResult build_rotary_encoder(const EncoderParams& p) {
  const bool with_switch = p.model == EncoderModel::ec11e_switch;
  std::vector<Pad> pads;
  pads.push_back(round_hole("A", PadShape::rect, {0, 0}, 2.0, 1.0));
  pads.push_back(round_hole("C", PadShape::circle, {0, -2.5}, 2.0, 1.0));
  pads.push_back(round_hole("B", PadShape::circle, {0, -5.0}, 2.0, 1.0));
  if (with_switch) {
    pads.push_back(round_hole("S1", PadShape::circle, {14.5, -5.0}, 2.0, 1.0));
    pads.push_back(round_hole("S2", PadShape::circle, {14.5, 0}, 2.0, 1.0));
  } else {
    // The switch's holes stay, plated and unnumbered, so either part fits.
    pads.push_back(round_hole("", PadShape::circle, {14.5, 0}, 1.5, 1.0));
    pads.push_back(round_hole("", PadShape::circle, {14.5, -5.0}, 1.5, 1.0));
  }
  for (const double y : {3.1, -8.1}) {
    Pad lug = mechanical(
        hole_pad("MP", PadType::tht, PadShape::rect, {7.5, y}, {2.0, 3.2}, slot_drill({1.5, 2.8})));
    lug.rotation = 90;
    pads.push_back(std::move(lug));
  }
  const std::string model = with_switch ? "EC11E-Switch" : "EC11E";
  return finish_footprint(layout(
      "RotaryEncoder_Alps_" + model + "_Vertical_H20mm",
      std::string("Rotary encoder, vertical shaft, ") + (with_switch ? "with" : "without") +
          " push switch, Alps EC11E, manufacturer's layout",
      std::move(pads), maker::body_at(BodyFamily::rotary_encoder, {12.0, 11.7, 24.5}, {7.5, -2.5}),
      0.5, Mount::through_hole));
}

BuildResult build_micro_sd() {
  std::vector<Pad> pads;
  constexpr double XS[] = {2.775, 1.675, 0.575, -0.525, -1.625, -2.725, -3.825, -4.925, -5.875};
  for (int i = 0; i < 9; ++i) {
    pads.push_back(Pad::smd(std::to_string(i + 1), PadShape::rect, {XS[i], 7.725}, {0.7, 1.2}));
  }
  pads.push_back(Pad::smd("10", PadShape::rect, {-6.825, -2.775}, {1.0, 0.8}));
  pads.push_back(Pad::smd("SH", PadShape::rect, {-6.825, 3.425}, {1.0, 1.2}));
  pads.push_back(Pad::smd("SH", PadShape::rect, {-6.825, -6.925}, {1.0, 2.8}));
  pads.push_back(Pad::smd("SH", PadShape::rect, {4.325, 7.725}, {1.0, 1.2}));
  pads.push_back(Pad::smd("SH", PadShape::rect, {6.675, -7.375}, {1.3, 1.9}));
  return finish_footprint(layout(
      "microSD_HC_Hirose_DM3AT-SF-PEJM5",
      "microSD socket, push-push, right angle, SMD, Hirose DM3AT-SF-PEJM5, manufacturer's layout",
      std::move(pads), maker::body_at(BodyFamily::card_socket, {13.85, 15.95, 1.68}, {0, -0.15}),
      0.5, Mount::smd));
}

BuildResult build_sma() {
  std::vector<Pad> pads;
  pads.push_back(round_hole("1", PadShape::roundrect, {0, 0}, 2.3, 1.4));
  for (const Point at :
       {Point{-2.55, -2.55}, Point{-2.55, 2.55}, Point{2.55, -2.55}, Point{2.55, 2.55}}) {
    pads.push_back(round_hole("2", PadShape::circle, at, 2.2, 1.4));
  }
  return finish_footprint(
      layout("SMA_BAT_Wireless_BWSMA-KWE-Z001",
             "SMA jack, right angle, through hole, BAT Wireless BWSMA-KWE-Z001, manufacturer's "
             "layout",
             std::move(pads), maker::body_at(BodyFamily::coaxial, {6.0, 14.5, 9.5}, {0, 4.25}), 0.5,
             Mount::through_hole));
}

BuildResult build_d_sub(const DsubParams& p) {
  double shell = 0;
  double locks = 0;
  switch (p.pins) {
    case 9:
      shell = 30.85, locks = 25.0;
      break;
    case 15:
      shell = 39.2, locks = 33.3;
      break;
    case 25:
      shell = 53.1, locks = 47.1;
      break;
    default:
      return std::unexpected("D-sub connectors here have 9, 15 or 25 contacts.");
  }
  const double e = p.edge_pin_offset;
  const double h = p.mounting_holes_offset;
  const auto distance = [](double v) { return std::isfinite(v) && v >= 0 && v <= 30; };
  if (!distance(e) || !distance(h)) {
    return std::unexpected(
        "`edgePinOffset` and `mountingHolesOffset` are distances from 0 to 30 mm.");
  }
  constexpr double PITCH = 2.77;
  constexpr double ROW_GAP = 2.84;
  // A socket is the male part seen from its mating side: every x negated.
  const double side = p.socket ? -1.0 : 1.0;
  const std::uint32_t back = p.pins - p.pins / 2;
  std::vector<Pad> pads;
  for (std::uint32_t n = 1; n <= p.pins; ++n) {
    const double x = n <= back ? (n - 1) * PITCH : (n - back - 1) * PITCH + PITCH / 2;
    const double y = n <= back ? 0.0 : -ROW_GAP;
    pads.push_back(round_hole(std::to_string(n), n == 1 ? PadShape::rect : PadShape::circle,
                              {side * x, y}, 1.6, 1.0));
  }
  const double v = e + ROW_GAP;  // the board edge lies at y = -v
  const double c = side * (back - 1) * PITCH / 2;
  for (const double x : {c - locks / 2, c + locks / 2}) {
    pads.push_back(mechanical(round_hole("SH", PadShape::circle, {x, h - v}, 4.0, 3.2)));
  }
  const std::string count = std::to_string(p.pins);
  // The housing runs from 1.8 mm behind the back row to the board edge; the
  // part beyond the edge stands out 6.5 mm.
  FootprintSketch s =
      layout("DSUB-" + count + "_" + (p.socket ? "Socket" : "Pins") +
                 "_Horizontal_P2.77x2.84mm_EdgePinOffset" + fixed(e, 2) +
                 "mm_Housed_MountingHolesOffset" + fixed(h, 2) + "mm",
             "D-sub, " + count + " " + (p.socket ? "sockets (female)" : "pins (male)") +
                 ", right angle, through hole with board locks, " + num(e) +
                 " mm from the front row to the board edge",
             std::move(pads),
             maker::body_at(BodyFamily::d_sub, {shell, v + 1.8, 12.55}, {c, 1.8 - (v + 1.8) / 2}),
             0.5, Mount::through_hole);
  s.bounds_points = {{c, -(v + 6.5)}};
  return finish_footprint(std::move(s));
}

}  // namespace kv_library
