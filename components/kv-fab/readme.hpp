// The pieces of the package's read-me: its field lines, copper weights,
// finish names and the description of each file.
//
//   readme_field("Thickness", "1.6 mm") == "Thickness:       1.6 mm"
//   copper_weight_text(0.5) == "0.5 oz (17.5 um)"
//   surface_finish_text("hasl") == "HASL (with lead) (hasl)"
//   describe_package_file(PackageFileKind::TopCopper, 2, drill, false) == "Gerber X2, Copper,L1,Top"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kv-fab/files.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

// The label and ":" padded with spaces to 17 characters, then the value.
std::string readme_field(std::string_view label, std::string_view value);

// "{oz} oz ({um} um)", one ounce being 35 micrometres.
std::string copper_weight_text(double oz);

// "{name} ({code})" for a finish the read-me knows, else the code in plain
// ASCII.
std::string surface_finish_text(std::string_view code);

// What a file of the package is: "Gerber X2, {file function}" for the Gerber
// layers, outline and drill map (empty when the layer count has no such
// file), "Excellon, {units}" for the drill files (", {style} slots" when
// `slots` says a hole of that file is a slot), "IPC-D-356A" for the test
// netlist, "this file" for the read-me, nothing for the assembly tables.
std::string describe_package_file(PackageFileKind kind, std::uint32_t copper_layers,
                                  const kv_fabs::DrillFormat& drill, bool slots);

}  // namespace kv_fab
