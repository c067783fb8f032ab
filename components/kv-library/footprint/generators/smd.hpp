// Two-terminal surface parts from the IPC-7351B land formulas: chip passives
// in the ten EIA case sizes, small-outline diodes (SOD), cylindrical MELF
// parts and molded bodies (DO-214, EIA tantalum cases).
//
// Each family turns its record into an outline (lead span, terminal length and
// width as [min, max]), computes the outer span Z, inner gap G and width X of
// the two lands on the 0.05 mm grid for the density, and names the footprint
// in the IPC-7351 style; the 3D model table is keyed by those names, so they
// come out digit for digit.
#pragma once

#include <optional>
#include <string>

#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/generator.hpp"

namespace kv_library {

// The chip generator ("chip").
BuildResult chip_footprint(const ChipParams& p);

// The first sentence against an outline, or nothing.
std::optional<std::string> check(const TwoTerminalDims& dims);

// What the sod, melf and molded-body generators hand to the shared two-pad
// builder.
struct TwoTerminalLands {
  Body body;
  std::string name;
  std::string alias;
  std::string description;
  double z = 0.0;  // outer span over both lands
  double g = 0.0;  // gap between them
  double x = 0.0;  // land width
  double courtyard_margin = 0.25;
  bool polarized = false;  // a cathode bar on the pad-1 side
};

// Pads 1 (left) and 2 (right), the bar when polarized, finished.
Footprint two_terminal_footprint(TwoTerminalLands lands);

}  // namespace kv_library
