#include "kv-fab/readme.hpp"

#include <array>
#include <utility>

#include "kv-fab/text.hpp"

namespace kv_fab {

std::string readme_field(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ':';
  if (line.size() < 17) line.append(17 - line.size(), ' ');
  line += value;
  return line;
}

std::string copper_weight_text(double oz) {
  return format_decimal(oz, 2) + " oz (" + format_decimal(oz * 35, 1) + " um)";
}

std::string surface_finish_text(std::string_view code) {
  // The board house's own words for the finishes; "hasl" is the leaded one.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> KNOWN{{
      {"osp", "OSP"},
      {"enig", "ENIG"},
      {"enepig", "ENEPIG"},
      {"hasl", "HASL (with lead)"},
      {"hasl-lead-free", "lead-free HASL"},
      {"immersion-silver", "immersion silver"},
      {"immersion-tin", "immersion tin"},
      {"hard-gold", "hard gold"},
  }};
  for (const auto& [known, name] : KNOWN)
    if (code == known) return std::string(name) + " (" + std::string(code) + ")";
  return plain_ascii(code);
}

std::string describe_package_file(PackageFileKind kind, std::uint32_t copper_layers,
                                  const kv_fabs::DrillFormat& drill, bool slots) {
  switch (kind) {
    case PackageFileKind::PlatedHoles:
    case PackageFileKind::NonPlatedHoles: {
      std::string text = drill.units == kv_fabs::DrillUnits::Inch ? "Excellon, inches" : "Excellon, millimeters";
      if (slots) text += drill.slots == kv_fabs::SlotStyle::G85 ? ", G85 slots" : ", routed slots";
      return text;
    }
    case PackageFileKind::TestNetlist:
      return "IPC-D-356A";
    case PackageFileKind::ReadMe:
      return "this file";
    case PackageFileKind::BillOfMaterials:
    case PackageFileKind::PickAndPlace:
      return "";
    default: {
      const auto function = package_file_function(kind, copper_layers);
      return function ? "Gerber X2, " + function->text() : "";
    }
  }
}

}  // namespace kv_fab
