#include "kv-library/debug_text.hpp"

#include <array>
#include <string_view>

namespace kv_library {
namespace {

using kv_geom::DebugRecord;

template <std::size_t N>
void member(std::string& out, const std::array<std::string_view, N>& names, std::size_t index) {
  out += index < N ? names[index] : std::string_view("?");
}

// A library point inside a record, written as its own record.
struct PointField {
  const Point* p;
};
void write_debug(std::string& out, const PointField& f) {
  write_debug_point(out, *f.p);
}

}  // namespace

void write_debug(std::string& out, Mount mount) {
  static constexpr std::array<std::string_view, 3> NAMES{"Smd", "ThroughHole", "Unspecified"};
  static_assert(NAMES.size() == std::size_t(Mount::unspecified) + 1);
  member(out, NAMES, static_cast<std::size_t>(mount));
}

void write_debug(std::string& out, Category category) {
  static constexpr std::array<std::string_view, 17> NAMES{
      "Mcu",     "Memory",   "Interface",  "Power",   "Protection", "Connector",
      "Passive", "Discrete", "Led",        "Crystal", "Switch",     "Sensor",
      "Analog",  "Logic",    "Mechanical", "Module",  "Other"};
  static_assert(NAMES.size() == std::size_t(Category::other) + 1);
  member(out, NAMES, static_cast<std::size_t>(category));
}

void write_debug(std::string& out, BodyFamily family) {
  static constexpr std::array<std::string_view, 25> NAMES{
      "Chip",          "Melf",       "MoldedBody",  "GullWing",     "NoLead",
      "Dpak",          "CrystalSmd", "CrystalHc49", "Electrolytic", "PowerInductor",
      "TactileSwitch", "PinHeader",  "PinSocket",   "Shrouded",     "ScrewTerminal",
      "UsbC",          "UsbMicroB",  "UsbA",        "BarrelJack",   "ModularJack",
      "RotaryEncoder", "CardSocket", "Coaxial",     "DSub",         "None"};
  static_assert(NAMES.size() == std::size_t(BodyFamily::none) + 1);
  member(out, NAMES, static_cast<std::size_t>(family));
}

void write_debug_point(std::string& out, const Point& p) {
  DebugRecord(out, "Point").field("x", p[0]).field("y", p[1]);
}

void write_debug(std::string& out, const Leads& leads) {
  DebugRecord(out, "Leads")
      .field("pitch", leads.pitch)
      .field("span", leads.span)
      .field("width", leads.width)
      .field("length", leads.length)
      .field("count", leads.count);
}

void write_debug(std::string& out, const Body& body) {
  DebugRecord(out, "Body")
      .field("family", body.family)
      .field("size", body.size)
      .field("offset", PointField{&body.offset})
      .field("standoff", body.standoff)
      .field("leads", body.leads)
      .field("color", body.color);
}

void write_debug(std::string& out, const Model3d& model) {
  DebugRecord(out, "Model3d")
      .field("path", model.path)
      .field("kicad", model.kicad)
      .field("offset", model.offset)
      .field("rotate", model.rotate)
      .field("scale", model.scale);
}

}  // namespace kv_library
