// The names of every enumeration of the library records, as the records are
// read and written on every route.
//
// Each enumeration is numbered in the order of its declaration here, and that
// number is stored (the KiCad index keeps it), so an enumerator never moves:
// new values go at the end. A value is written under one name; some values
// also read under older names, which are never written (Density "A" for
// "most", Layer "F.SilkS" for "F.Silkscreen"). A refused name is reported with
// every accepted name, value by value and, within one value, in byte order.
//
//   kv_library::PadType t = ...;
//   kv_json::to_json_text(t);                    // "smd"
//   kv_library::enum_name(t);                    // smd
//   kv_library::enum_from_name<PadType>("tht");  // PadType::tht
//
// The tag words of the tagged record families (graphics, rules, requirements)
// and the footprint generator's name are here too, for the tagged readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kv-json/enum.hpp"

namespace kv_json {
struct InternallyTagged;
}

namespace kv_library {

// The horizontal alignment of a symbol text.
enum class Align : std::uint8_t { left, center, right };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Align>);

// The model of the barrel-jack generator.
enum class BarrelJackModel : std::uint8_t { pj_002a };
const kv_json::EnumInfo& json_enum(kv_json::Tag<BarrelJackModel>);

// The family of a package body.
enum class BodyFamily : std::uint8_t {
  chip,
  melf,
  molded_body,
  gull_wing,
  no_lead,
  dpak,
  crystal_smd,
  crystal_hc49,
  electrolytic,
  power_inductor,
  tactile_switch,
  pin_header,
  pin_socket,
  shrouded,
  screw_terminal,
  usb_c,
  usb_micro_b,
  usb_a,
  barrel_jack,
  modular_jack,
  rotary_encoder,
  card_socket,
  coaxial,
  d_sub,
  none
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<BodyFamily>);

// The outline of a land pattern's body.
enum class BodyOutline : std::uint8_t { rect, d_shape };
const kv_json::EnumInfo& json_enum(kv_json::Tag<BodyOutline>);

// The level of a boot strap.
enum class BootLevel : std::uint8_t { high, low };
const kv_json::EnumInfo& json_enum(kv_json::Tag<BootLevel>);

// The category of a part or block.
enum class Category : std::uint8_t {
  mcu,
  memory,
  interface,
  power,
  protection,
  connector,
  passive,
  discrete,
  led,
  crystal,
  switch_,
  sensor,
  analog,
  logic,
  mechanical,
  module,
  other
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<Category>);

// The kind of a chip component.
enum class ChipKind : std::uint8_t {
  resistor,
  capacitor,
  inductor,
  ferrite_bead,
  led,
  diode,
  fuse
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<ChipKind>);

// The topology of a switching converter.
enum class ConverterTopology : std::uint8_t { buck, boost, buck_boost, inverting };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ConverterTopology>);

// The corner of a chamfered pad.
enum class Corner : std::uint8_t { top_left, top_right, bottom_left, bottom_right };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Corner>);

// The land-pattern density.
enum class Density : std::uint8_t { most, nominal, least };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Density>);

// The direction of a block port or interface role.
enum class Direction : std::uint8_t {
  in,
  out,
  bidirectional,
  open_drain,
  passive,
  power_in,
  power_out
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<Direction>);

// The electrical type of a pin.
enum class ElectricalType : std::uint8_t {
  input,
  output,
  bidirectional,
  tri_state,
  passive,
  power_in,
  power_out,
  open_collector,
  open_emitter,
  no_connect,
  unspecified
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<ElectricalType>);

// The model of the rotary-encoder generator.
enum class EncoderModel : std::uint8_t { ec11e, ec11e_switch };
const kv_json::EnumInfo& json_enum(kv_json::Tag<EncoderModel>);

// The name of a footprint generator.
enum class GeneratorName : std::uint8_t {
  chip,
  sod,
  melf,
  molded_body,
  sot,
  sot223,
  sot89,
  dpak,
  small_outline,
  qfp,
  no_lead,
  bga,
  crystal_smd,
  crystal_hc49_smd,
  power_inductor,
  electrolytic,
  tactile_switch,
  pin_header,
  jst,
  screw_terminal,
  usb_c,
  usb_micro_b,
  usb_a,
  barrel_jack,
  rj45,
  rotary_encoder,
  micro_sd,
  sma,
  d_sub,
  mounting_hole,
  test_point,
  fiducial,
  tag_connect,
  solder_jumper,
  land_pattern,
  explicit_
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<GeneratorName>);

// The style of a pin header or JST connector.
enum class HeaderStyle : std::uint8_t { vertical, horizontal, smd };
const kv_json::EnumInfo& json_enum(kv_json::Tag<HeaderStyle>);

// The style of a mounting hole.
enum class HoleStyle : std::uint8_t { npth, plated, plated_vias };
const kv_json::EnumInfo& json_enum(kv_json::Tag<HoleStyle>);

// The where a library item comes from.
enum class ItemOrigin : std::uint8_t { curated, user };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ItemOrigin>);

// The assembly class of a catalogue number.
enum class JlcClass : std::uint8_t { basic, preferred, extended };
const kv_json::EnumInfo& json_enum(kv_json::Tag<JlcClass>);

// The series of a JST connector.
enum class JstSeries : std::uint8_t { ph, xh, sh, gh };
const kv_json::EnumInfo& json_enum(kv_json::Tag<JstSeries>);

// The layer of a footprint item.
enum class Layer : std::uint8_t {
  f_cu,
  b_cu,
  all_cu,
  f_mask,
  b_mask,
  all_mask,
  f_paste,
  b_paste,
  f_silkscreen,
  b_silkscreen,
  f_fab,
  b_fab,
  f_courtyard,
  b_courtyard,
  f_adhesive,
  edge_cuts,
  user_drawings
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<Layer>);

// The lifecycle status of a part.
enum class LifecycleStatus : std::uint8_t { active, nrnd, eol };
const kv_json::EnumInfo& json_enum(kv_json::Tag<LifecycleStatus>);

// The package of the melf generator.
enum class MelfPackage : std::uint8_t { mini_melf, melf };
const kv_json::EnumInfo& json_enum(kv_json::Tag<MelfPackage>);

// The model of the micro-sd generator.
enum class MicroSdModel : std::uint8_t { dm3at_sf_pejm5 };
const kv_json::EnumInfo& json_enum(kv_json::Tag<MicroSdModel>);

// The mounting of a footprint.
enum class Mount : std::uint8_t { smd, through_hole, unspecified };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Mount>);

// The fabrication property of a pad.
enum class PadProperty : std::uint8_t {
  heatsink,
  fiducial_global,
  fiducial_local,
  test_point,
  mechanical,
  castellated
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<PadProperty>);

// The shape of a pad.
enum class PadShape : std::uint8_t {
  circle,
  rect,
  roundrect,
  oval,
  chamfered_rect,
  trapezoid,
  custom
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<PadShape>);

// The type of a footprint pad.
enum class PadType : std::uint8_t { smd, tht, npth, connector };
const kv_json::EnumInfo& json_enum(kv_json::Tag<PadType>);

// The kind of a block parameter.
enum class ParameterKind : std::uint8_t { choice, flag, value };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ParameterKind>);

// The kind of a land-pattern pad.
enum class PatternPadKind : std::uint8_t { smd, tht, npth };
const kv_json::EnumInfo& json_enum(kv_json::Tag<PatternPadKind>);

// The pin-1 mark of a land pattern.
enum class Pin1Mark : std::uint8_t { left, top, bar, none };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Pin1Mark>);

// The kind of a power entry.
enum class PowerKind : std::uint8_t { input, output };
const kv_json::EnumInfo& json_enum(kv_json::Tag<PowerKind>);

// The direction of a pull resistor.
enum class PullDirection : std::uint8_t { up, down };
const kv_json::EnumInfo& json_enum(kv_json::Tag<PullDirection>);

// The surge test pulse.
enum class Pulse : std::uint8_t { us_8_20, us_10_1000 };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Pulse>);

// The what a regulator's feedback refers to.
enum class ReferredTo : std::uint8_t { ground, output };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ReferredTo>);

// The regulation of a power entry.
enum class Regulation : std::uint8_t { linear, switching };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Regulation>);

// The model of the rj45 generator.
enum class Rj45Model : std::uint8_t { hr911105a };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Rj45Model>);

// The severity of a check or requirement.
enum class Severity : std::uint8_t { error, warning, info };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Severity>);

// The side of a symbol pin.
enum class Side : std::uint8_t { left, right, top, bottom };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Side>);

// The model of the sma generator.
enum class SmaModel : std::uint8_t { bwsma_kwe_z001 };
const kv_json::EnumInfo& json_enum(kv_json::Tag<SmaModel>);

// The package of the sot generator.
enum class SotPackage : std::uint8_t { sot_23, sot_23_5, sot_23_6, sc_70_5, sc_70_6 };
const kv_json::EnumInfo& json_enum(kv_json::Tag<SotPackage>);

// The standard schematic symbol.
enum class StandardSymbol : std::uint8_t {
  resistor,
  potentiometer,
  capacitor,
  capacitor_polarized,
  inductor,
  ferrite_bead,
  diode,
  led,
  zener,
  schottky,
  tvs,
  tvs_bidirectional,
  crystal,
  crystal_gnd24,
  fuse,
  push_button,
  connector,
  npn,
  pnp,
  nmos,
  pmos,
  opamp,
  regulator,
  test_point,
  mounting_hole,
  fiducial,
  solder_jumper,
  relay,
  optocoupler,
  switch_spdt
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<StandardSymbol>);

// The topology of an interface type.
enum class Topology : std::uint8_t { point_to_point, bus };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Topology>);

// The unit of a library quantity.
enum class Unit : std::uint8_t { ohm, farad, henry, hertz, volt, ampere, watt };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Unit>);

// The model of the usb-a generator.
enum class UsbAModel : std::uint8_t { ds1095_wnr0 };
const kv_json::EnumInfo& json_enum(kv_json::Tag<UsbAModel>);

// The model of the usb-c generator.
enum class UsbCModel : std::uint8_t { hro_type_c_31_m_12 };
const kv_json::EnumInfo& json_enum(kv_json::Tag<UsbCModel>);

// The model of the usb-micro-b generator.
enum class UsbMicroBModel : std::uint8_t { xkb_u254_051t_4bh83_f1s };
const kv_json::EnumInfo& json_enum(kv_json::Tag<UsbMicroBModel>);

// The how far a part or block is verified.
enum class Verification : std::uint8_t { verified, kicad, catalog, user, unverified };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Verification>);

// The how a pad joins a copper zone.
enum class ZoneConnection : std::uint8_t { solid, thermal, none };
const kv_json::EnumInfo& json_enum(kv_json::Tag<ZoneConnection>);

// The what a tie rule ties its pins to.
enum class TieTo : std::uint8_t { ground, supply };
const kv_json::EnumInfo& json_enum(kv_json::Tag<TieTo>);

// The level a strap rule wants.
enum class StrapLevel : std::uint8_t { high, low };
const kv_json::EnumInfo& json_enum(kv_json::Tag<StrapLevel>);

// The what a capacitor rule counts per.
enum class Per : std::uint8_t { pin, net };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Per>);

// The fill of a symbol graphic.
enum class Fill : std::uint8_t { none, outline, background };
const kv_json::EnumInfo& json_enum(kv_json::Tag<Fill>);

// The kind of a footprint graphic.
enum class FootprintGraphicKind : std::uint8_t { line, arc, circle, rect, polygon, text };
const kv_json::EnumInfo& json_enum(kv_json::Tag<FootprintGraphicKind>);

// The kind of a symbol graphic.
enum class SymbolGraphicKind : std::uint8_t { polyline, rect, circle, arc, text };
const kv_json::EnumInfo& json_enum(kv_json::Tag<SymbolGraphicKind>);

// The kind of a part check's rule.
enum class RuleKind : std::uint8_t {
  connect,
  tie,
  capacitor,
  capacitor_between,
  series,
  pull,
  crystal,
  attached,
  driven,
  not_connected,
  strap,
  filtered
};
const kv_json::EnumInfo& json_enum(kv_json::Tag<RuleKind>);

// The kind of an interface requirement.
enum class RequirementKind : std::uint8_t { pull_up, termination, differential_pair };
const kv_json::EnumInfo& json_enum(kv_json::Tag<RequirementKind>);

// The written name of a value.
template <kv_json::JsonEnum E>
std::string_view enum_name(E value) {
  const kv_json::EnumInfo& info = json_enum(kv_json::Tag<E>{});
  const auto i = static_cast<std::size_t>(value);
  return i < info.written.size() ? info.written[i] : std::string_view();
}

// The value an accepted name (written name or older name) stands for.
template <kv_json::JsonEnum E>
std::optional<E> enum_from_name(std::string_view name) {
  const kv_json::EnumInfo& info = json_enum(kv_json::Tag<E>{});
  const std::uint32_t v = info.find(name);
  if (v >= info.variant_count()) return std::nullopt;
  return static_cast<E>(v);
}

// How the tagged families are told apart: the key "kind", their words above,
// and the name their refusals give ("internally tagged enum Rule"). A family's
// record declares itself with them:
//   const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Rule>) { return rule_tagging(); }
const kv_json::InternallyTagged& rule_tagging();
const kv_json::InternallyTagged& footprint_graphic_tagging();
const kv_json::InternallyTagged& symbol_graphic_tagging();
const kv_json::InternallyTagged& requirement_tagging();

// Every enumeration above, by type name, in declaration order: for tests and
// tools that walk all of them.
struct LibraryEnum {
  std::string_view name;
  const kv_json::EnumInfo* info;
};
std::span<const LibraryEnum> library_enums();

}  // namespace kv_library
