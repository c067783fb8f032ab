// The paste of a large surface pad as a grid of smaller stencil windows, and
// the thermal vias of an exposed pad.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "kv-library/footprint/generator_params.hpp"
#include "kv-library/footprint/land_pattern.hpp"

namespace kv_library {

// Paste-only window pads for a pad of `size` at `centre`, rows from the top,
// left to right; coverage 1 is one window of the pad's size. Grid windows
// under 0.3 mm are refused with a sentence (the caller puts a pad's label in
// front where it has one).
std::expected<std::vector<Pad>, std::string> paste_grid(Point centre, Point size,
                                                        const PasteSpec& spec);

// Tented plated vias sharing the exposed pad's number, row by row from the top,
// around the pad's centre at the origin.
std::expected<std::vector<Pad>, std::string> thermal_via_pads(const std::string& number, Point size,
                                                              const ThermalVias& vias);

}  // namespace kv_library
