#include "kv-fab/readme.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/text.hpp"
#include "kv-fabs/price.hpp"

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

namespace kv_fab {
namespace {

class Lines {
 public:
  void line(std::string_view text = {}) {
    out_ += text;
    out_ += "\r\n";
  }
  void field(std::string_view label, std::string_view value) { line(readme_field(label, value)); }
  void heading(std::string_view title, std::size_t dashes) {
    line(title);
    line(std::string(dashes, '-'));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string fixed2(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string dash_to_space(std::string text) {
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}

std::string lines_text(const ReadmeInput& in) {
  std::string text = std::to_string(in.bom_lines) + " lines";
  const auto& assembly = in.process.profile->assembly;
  if (assembly && assembly->bom.dnp && in.dnp_lines != 0)
    text += ", and " + std::to_string(in.dnp_lines) + " do-not-populate " + (in.dnp_lines == 1 ? "line" : "lines");
  return text;
}

std::string sides_text(const std::vector<kv_fabs::Side>& sides) {
  if (sides.size() == 1) return sides[0] == kv_fabs::Side::Top ? "top side" : "bottom side";
  return "both sides";
}

std::string rails_text(const ReadmePanel& p) {
  std::string text = format_decimal(p.rail_width, 2) + " mm, ";
  text += p.rails == RailSides::TopBottom ? "top and bottom" : p.rails == RailSides::LeftRight ? "left and right" : "all four sides";
  if (p.fiducials)
    text += "; " + std::to_string(p.fiducial_count) + " fiducials (" + format_decimal(p.fiducials->diameter, 2) +
            " mm, " + format_decimal(p.fiducials->opening, 2) + " mm openings)";
  if (p.tooling)
    text += "; " + std::to_string(p.tooling_count) + " tooling holes (" + format_decimal(p.tooling->diameter, 2) + " mm)";
  return text;
}

void order_section(const ReadmeInput& in, Lines& out) {
  const kv_fabs::Profile& profile = *in.process.profile;
  const OrderForm& order = *in.order;
  const kv_fabs::Options& options = order.options;
  out.heading("Order", 5);
  out.field("Process", profile.name + " " + in.process.process->name + " (" + in.process.process->id + ")");
  out.field("Copper layers", std::to_string(in.copper_layers));
  if (in.outline)
    out.field("Board size", fixed2(static_cast<double>(in.outline->max_x - in.outline->min_x) / 1e6) + " x " +
                                fixed2(static_cast<double>(in.outline->max_y - in.outline->min_y) / 1e6) + " mm");
  if (in.panel) {
    const ReadmePanel& p = *in.panel;
    out.field("Panel", std::to_string(p.columns) + " x " + std::to_string(p.rows) + " boards (" +
                           std::to_string(p.boards) + "), " + fixed2(p.width) + " x " + fixed2(p.height) + " mm");
    if (p.mouse_bites)
      out.field("Separation", "mouse-bite tabs, " + format_decimal(p.mouse_bites->tab_width, 2) + " mm wide, with " +
                                  format_decimal(p.mouse_bites->hole, 2) + " mm holes at " +
                                  format_decimal(p.mouse_bites->pitch, 2) + " mm; " + format_decimal(p.routed_gap, 2) +
                                  " mm routed gaps");
    else
      out.field("Separation", "V-scores between the boards and the rails");
    if (p.rails != RailSides::None) out.field("Rails", rails_text(p));
  }
  out.field("Thickness", format_decimal(options.thickness, 3) + " mm");
  out.field("Outer copper", copper_weight_text(options.outer_copper));
  if (in.copper_layers > 3) {
    out.field("Inner copper", copper_weight_text(options.inner_copper));
    if (!in.stackup)
      out.field("Stackup", "the fab's standard stackup for this thickness and copper");
    else if (in.stackup->name.find(in.stackup->id) != std::string::npos)
      out.field("Stackup", plain_ascii(in.stackup->name));
    else
      out.field("Stackup", plain_ascii(in.stackup->name) + " (" + plain_ascii(in.stackup->id) + ")");
  }
  out.field("Solder mask", plain_ascii(dash_to_space(options.mask)));
  out.field("Silkscreen", plain_ascii(options.silk));
  out.field("Surface finish", surface_finish_text(options.finish));
  if (options.castellated) out.field("Castellated", "yes");
  if (in.panel)
    out.field("Quantity", std::to_string(order.quantity) + " panels (" +
                              std::to_string(std::uint64_t{order.quantity} * in.panel->boards) + " boards)");
  else
    out.field("Quantity", std::to_string(order.quantity) + " boards");
  if (!order.assembly || !in.assembly_sides) {
    out.field("Assembly", "none (bare boards)");
  } else {
    const kv_fabs::Service* service =
        order.assembly->service ? kv_fabs::assembly_service(profile, *order.assembly->service) : nullptr;
    out.field("Assembly", (service != nullptr ? service->name : std::string("Assembly")) + ", " +
                              sides_text(order.assembly->sides) + ": " + std::to_string(in.assembled_parts) +
                              " parts, " + lines_text(in));
  }
  if (!order.assembly && order.stencil) out.field("Stencil", "yes (from the paste layers)");
  out.line();
}

std::string hand_solder_reason(const ReadmeInput& in, const HandSolderedLine& group) {
  switch (group.reason) {
    case LeaveReason::Side:
      return "on a side this order doesn't assemble";
    case LeaveReason::ThroughHole:
      return "through-hole; " +
             through_hole_note(*in.order, *in.process.profile, group.line.designators.size() == 1);
    default:
      return "the design leaves it off the assembly";
  }
}

void files_section(const ReadmeInput& in, Lines& out) {
  out.heading("Files", 5);
  std::size_t width = 0;
  for (const auto* list : {&in.files.archive, &in.files.beside})
    for (const auto& f : *list) width = std::max(width, f.name.size());
  width += 2;
  const kv_fabs::DrillFormat& drill = in.process.profile->outputs.drill;
  for (const auto& f : in.files.archive) {
    const bool slots = (f.kind == PackageFileKind::PlatedHoles && in.plated_slots) ||
                       (f.kind == PackageFileKind::NonPlatedHoles && in.non_plated_slots);
    out.line(padded(f.name, width) + std::string(title(f.kind)) + " (" +
             describe_package_file(f.kind, in.copper_layers, drill, slots) + ")");
  }
  const auto readme = std::find_if(in.files.beside.begin(), in.files.beside.end(),
                                   [](const PlannedFile& f) { return f.kind == PackageFileKind::ReadMe; });
  if (readme != in.files.beside.end())
    out.line(padded(readme->name, width) + "Read me (this file: kept beside the zip, as " + in.process.profile->name +
             " would take a .txt file in it for a drill file)");
  if (!in.assembly_sides) return;
  out.line();
  out.line("Uploaded separately, on the assembly step:");
  for (const auto& f : in.files.beside) {
    if (f.kind == PackageFileKind::BillOfMaterials)
      out.line(padded(f.name, width) + std::string(title(f.kind)) + " (" + lines_text(in) + ")");
    else if (f.kind == PackageFileKind::PickAndPlace)
      out.line(padded(f.name, width) + std::string(title(f.kind)) + " (" + std::to_string(in.placement_rows) +
               " parts)");
  }
  if (!in.hand_soldered.empty()) {
    out.line();
    out.heading("Parts you solder yourself", 25);
    for (const auto& group : in.hand_soldered)
      out.line(join_with_and(group.line.designators) + " (" + group.line.value + ", " + group.line.footprint +
               "): " + hand_solder_reason(in, group));
  }
  if (!in.not_populated.empty()) {
    out.line();
    out.heading("Not assembled", 13);
    out.line(join_with_and(in.not_populated) + ": do not populate");
  }
}

std::string_view section_heading(kv_fabs::FormSection section) {
  switch (section) {
    case kv_fabs::FormSection::Board:
      return "Board:";
    case kv_fabs::FormSection::Assembly:
      return "Assembly:";
    case kv_fabs::FormSection::Stencil:
      return "Stencil:";
  }
  return "";
}

void upload_guide_section(const FormGuide& guide, Lines& out) {
  out.line();
  out.heading("Upload guide", 12);
  out.line("Set these on " + plain_ascii(guide.fab) + "'s order form (as read on " + plain_ascii(guide.checked) +
           (guide.source ? ", " + plain_ascii(*guide.source) : std::string()) + "):");
  if (guide.note) out.line(plain_ascii(*guide.note));
  std::size_t width = 0;
  for (const auto& step : guide.steps) width = std::max(width, plain_ascii(step.label).size());
  width += 2;
  kv_fabs::FormSection section = kv_fabs::FormSection::Board;
  for (const auto& step : guide.steps) {
    if (step.section != section) out.line(section_heading(step.section));
    section = step.section;
    out.line("  " + padded(plain_ascii(step.label) + ":", width) + plain_ascii(step.value) +
             (step.note ? " (" + plain_ascii(*step.note) + ")" : std::string()));
  }
}

void notes_section(const ReadmeInput& in, Lines& out) {
  out.line();
  out.heading("Notes", 5);
  out.line(std::string("- Every file measures from one origin: the ") + (in.panel ? "panel" : "board") +
           " outline's lower-left corner.");
  out.line(
      "- Gerber X2 (Ucamco Gerber Layer Format Specification 2026.05), millimeters, format 4.6; each file's "
      "attributes say what it is.");
  out.line("- Plated and non-plated holes are in separate drill files; sizes are finished hole sizes.");
  if (in.pegs_note) out.line("- " + *in.pegs_note);
  if (in.overhang_note) out.line("- " + *in.overhang_note);
  if (in.panel) {
    const ReadmePanel& p = *in.panel;
    out.line("- This is a panel made by the customer: order " + std::to_string(in.order->quantity) + " of them" +
             (in.process.profile->id == "jlcpcb" ? " as \"Panel by Customer\"" : "") + ".");
    if (p.boards >= 2)
      out.line(
          "- Boards are numbered from the top left along each row; each board's designators and nets carry its "
          "number (R1_2 is R1 on board 2, its nets are Board_2-...).");
    if (p.vscore_lines > 0) {
      const auto outline = std::find_if(in.files.archive.begin(), in.files.archive.end(),
                                        [](const PlannedFile& f) { return f.kind == PackageFileKind::BoardOutline; });
      out.line("- V-CUT: the " + std::to_string(p.vscore_lines) + " straight lines across the panel in " +
               (outline != in.files.archive.end() ? outline->name : std::string("the outline file")) +
               " are V-score lines, edge to edge (aperture function Other,V-CUT), not routing.");
    }
    if (p.mouse_bite_holes > 0)
      out.line(
          "- The non-plated holes along the tabs are mouse bites (MechanicalDrill,Breakout); the rails' tooling "
          "holes are MechanicalDrill,Tooling.");
  }
  const auto netlist = std::find_if(in.files.archive.begin(), in.files.archive.end(),
                                    [](const PlannedFile& f) { return f.kind == PackageFileKind::TestNetlist; });
  if (netlist != in.files.archive.end() && !in.aliases.empty()) {
    out.line("- IPC-D-356A gives a reference designator six characters, so " + netlist->name +
             " writes longer ones as aliases (also listed in its comments):");
    auto aliases = in.aliases;
    std::sort(aliases.begin(), aliases.end());  // alias bytes, then designator bytes
    for (const auto& [alias, designator] : aliases) out.line("  " + alias + " = " + plain_ascii(designator));
  }
  out.line("- Upload: " + in.process.profile->upload.page);
}

}  // namespace

std::string write_readme(const ReadmeInput& in) {
  Lines out;
  const std::string title_line = plain_ascii(in.board);
  out.line(title_line);
  out.line(std::string(std::max<std::size_t>(title_line.size(), 1), '='));
  out.line();
  out.line("Fabrication files for " + in.process.profile->name + ", written by Korvane " + plain_ascii(in.version) +
           (in.created ? " on " + plain_ascii(*in.created) : std::string()) + ".");
  out.line();
  order_section(in, out);
  files_section(in, out);
  if (in.upload_guide) upload_guide_section(*in.upload_guide, out);
  notes_section(in, out);
  return out.take();
}

}  // namespace kv_fab
