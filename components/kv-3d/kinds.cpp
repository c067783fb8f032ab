#include "kv-3d/kinds.hpp"

#include <array>
#include <cmath>
#include <span>
#include <utility>

namespace kv_3d {
namespace {

using F = kv_library::BodyFamily;

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct NameRule {
  std::array<std::string_view, 4> prefixes;
  PartKind kind;
};

// Tested in order; the first prefix that begins the upper-cased name decides.
constexpr NameRule NAME_RULES[] = {
    {{"RESC", "R_"}, PartKind::Resistor},
    {{"CAPM", "CP_EIA"}, PartKind::Tantalum},
    {{"CAPAE", "CP_ELEC"}, PartKind::Electrolytic},
    {{"CAPC", "C_"}, PartKind::Capacitor},
    {{"BEADC"}, PartKind::Ferrite},
    {{"INDC", "INDPP", "L_"}, PartKind::Inductor},
    {{"LEDC", "LED"}, PartKind::Led},
    {{"FUSC", "FUSE"}, PartKind::Fuse},
    {{"DIOC", "DIOM", "SOD", "D_"}, PartKind::Diode},
    {{"XTAL", "CRYSTAL"}, PartKind::Crystal},
};

constexpr NameRule CONNECTOR_RULES[] = {
    {{"PINHEADER", "PINSOCKET"}, PartKind::Header},
    {{"SW_", "SW-"}, PartKind::Switch},
    {{"JST"}, PartKind::Connector},
    {{"USB"}, PartKind::Connector},
    {{"TERMINALBLOCK"}, PartKind::Connector},
    {{"BARRELJACK"}, PartKind::Connector},
    {{"CONN"}, PartKind::Connector},
};

std::optional<PartKind> by_prefix(std::string_view name, std::span<const NameRule> rules) {
  for (const auto& rule : rules)
    for (const auto p : rule.prefixes)
      if (!p.empty() && starts(name, p)) return rule.kind;
  return std::nullopt;
}

std::optional<PartKind> by_family(F family) {
  switch (family) {
    case F::crystal_smd:
    case F::crystal_hc49: return PartKind::Crystal;
    case F::electrolytic: return PartKind::Electrolytic;
    case F::power_inductor: return PartKind::Inductor;
    case F::tactile_switch:
    case F::rotary_encoder: return PartKind::Switch;
    case F::pin_header:
    case F::pin_socket: return PartKind::Header;
    case F::shrouded:
    case F::screw_terminal:
    case F::usb_c:
    case F::usb_micro_b:
    case F::usb_a:
    case F::barrel_jack:
    case F::modular_jack:
    case F::card_socket:
    case F::coaxial:
    case F::d_sub: return PartKind::Connector;
    default: return std::nullopt;
  }
}

constexpr std::pair<std::string_view, Rgb> MASKS[] = {
    {"green", {29, 107, 70}},     {"red", {163, 38, 42}},         {"yellow", {207, 165, 38}},
    {"blue", {31, 78, 156}},      {"white", {233, 234, 230}},     {"black", {28, 29, 31}},
    {"purple", {91, 45, 130}},    {"matte-black", {35, 35, 38}},  {"matte-green", {35, 86, 61}},
    {"clear", {217, 164, 65}},
};
constexpr std::pair<std::string_view, Rgb> SILKS[] = {
    {"white", {244, 244, 239}}, {"black", {20, 20, 20}}, {"yellow", {240, 211, 74}}};
constexpr std::pair<std::string_view, Rgb> FINISHES[] = {
    {"hasl", {207, 210, 207}},          {"hasl-lead-free", {207, 210, 207}},
    {"enig", {235, 187, 85}},           {"osp", {210, 138, 90}},
    {"hard-gold", {235, 187, 85}},      {"immersion-silver", {226, 228, 226}},
    {"immersion-tin", {207, 210, 207}}, {"enepig", {235, 187, 85}},
};

template <std::size_t N>
Rgb lookup(const std::pair<std::string_view, Rgb> (&table)[N], std::string_view key) {
  for (const auto& [name, rgb] : table)
    if (name == key) return rgb;
  return table[0].second;
}

}  // namespace

PartKind classify_part_kind(std::string_view footprint, const kv_library::Body* body,
                            std::uint8_t category, std::size_t pin_pads) {
  if (body != nullptr)
    if (auto k = by_family(body->family)) return *k;
  const std::string name = upper_ascii(footprint);
  if (auto k = by_prefix(name, NAME_RULES)) return *k;
  if (name.find("WS2812") != std::string::npos) return PartKind::Led;
  for (const auto word : {"WROOM", "ESP32", "MODULE"})
    if (name.find(word) != std::string::npos) return PartKind::Module;
  if (auto k = by_prefix(name, CONNECTOR_RULES)) return *k;
  switch (category) {
    case 4:
    case 7:
      if (pin_pads == 2) return PartKind::Diode;
      break;
    case 5: return PartKind::Connector;
    case 8: return PartKind::Led;
    case 9: return PartKind::Crystal;
    case 10: return PartKind::Switch;
    case 15: return PartKind::Module;
    default: break;
  }
  if (body == nullptr) return PartKind::Ic;
  switch (body->family) {
    case F::no_lead: {
      const double x = body->size[0], y = body->size[1];
      double smaller = std::nan("");
      if (std::isnan(x)) smaller = y;
      else if (std::isnan(y)) smaller = x;
      else smaller = std::min(x, y);
      return smaller >= 10.0 ? PartKind::Module : PartKind::Ic;
    }
    case F::melf: return PartKind::Diode;
    case F::chip: return PartKind::Capacitor;
    default: return PartKind::Ic;
  }
}

std::string_view part_kind_text(PartKind kind) {
  static constexpr std::string_view TEXT[] = {
      "resistor", "capacitor", "tantalum", "electrolytic", "inductor", "ferrite", "led", "diode",
      "fuse",     "crystal",   "ic",       "module",       "connector", "header", "switch"};
  return TEXT[static_cast<std::size_t>(kind)];
}

std::string_view material_family_text(MaterialFamily family) {
  static constexpr std::string_view TEXT[] = {
      "ic",    "resistor", "capacitor", "electrolytic", "inductor", "ferrite", "crystal",
      "fuse",  "led",      "diode",     "connector",    "header",   "switch",  "shield"};
  return TEXT[static_cast<std::size_t>(family)];
}

MaterialFamily kind_family(PartKind kind) {
  using M = MaterialFamily;
  static constexpr M FAMILY[] = {M::resistor, M::capacitor, M::capacitor, M::electrolytic,
                                 M::inductor, M::ferrite,   M::led,       M::diode,
                                 M::fuse,     M::crystal,   M::ic,        M::shield,
                                 M::connector, M::header,   M::switch_};
  return FAMILY[static_cast<std::size_t>(kind)];
}

std::string material_name(const MaterialKey& key) {
  const auto side = [&] { return std::string(key.bytes[1] == 0 ? "top" : "bottom"); };
  switch (key.surface()) {
    case SurfaceKind::Core: return "core";
    case SurfaceKind::Mask: return "mask-" + side();
    case SurfaceKind::Silk: return "silk-" + side();
    case SurfaceKind::Copper: return "copper-" + side();
    case SurfaceKind::HolePlating: return "hole-plating";
    case SurfaceKind::Body:
      return "body-" + std::string(material_family_text(
                           static_cast<MaterialFamily>(std::min<std::uint8_t>(key.bytes[4], 13))));
    case SurfaceKind::Lead: {
      static constexpr std::string_view WORDS[] = {"lead", "pin", "terminal"};
      return std::string(WORDS[std::min<std::uint8_t>(key.bytes[4], 2)]);
    }
  }
  return "core";
}

Rgb material_color(const MaterialKey& key, const BoardModel& model) {
  switch (key.surface()) {
    case SurfaceKind::Core: return {0xC9, 0xBF, 0x8F};
    case SurfaceKind::Mask: return model.mask_color;
    case SurfaceKind::Silk: return model.silk_color;
    case SurfaceKind::Copper:
    case SurfaceKind::HolePlating: return model.finish_color;
    default: return {key.bytes[1], key.bytes[2], key.bytes[3]};
  }
}

double srgb_to_linear(std::uint8_t component) {
  const double c = component / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Rgb mask_rgb(std::string_view mask) { return lookup(MASKS, mask); }
Rgb silk_rgb(std::string_view silk) { return lookup(SILKS, silk); }
Rgb finish_rgb(std::string_view finish) { return lookup(FINISHES, finish); }

}  // namespace kv_3d
