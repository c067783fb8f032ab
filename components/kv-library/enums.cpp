#include "kv-library/enums.hpp"

#include <cstddef>
#include <iterator>

#include "kv-json/tagged.hpp"

namespace kv_library {

namespace {

// The names of one value stand together, values in order, and within one value
// in byte order; every value has at least one name and its written name is one
// of them. Checked when the tables are compiled.
consteval bool names_grouped(const kv_json::EnumInfo& info) {
  std::uint32_t variant = 0;
  bool first = true;
  std::string_view previous;
  for (const kv_json::EnumName& n : info.names) {
    if (first) {
      if (n.variant != 0) return false;
      first = false;
    } else if (n.variant == variant) {
      if (!(previous < n.name)) return false;
    } else if (n.variant != variant + 1) {
      return false;
    }
    variant = n.variant;
    previous = n.name;
  }
  if (variant + 1 != info.written.size()) return false;
  for (std::size_t v = 0; v < info.written.size(); ++v) {
    bool found = false;
    for (const kv_json::EnumName& n : info.names) {
      if (n.variant == v && n.name == info.written[v]) found = true;
    }
    if (!found) return false;
  }
  return true;
}

constexpr std::string_view ALIGN_WORDS[] = {"left", "center", "right"};
constexpr kv_json::EnumInfo ALIGN{ALIGN_WORDS};
static_assert(std::size(ALIGN_WORDS) == std::size_t(Align::right) + 1);

constexpr std::string_view BARREL_JACK_MODEL_WORDS[] = {"PJ-002A"};
constexpr kv_json::EnumInfo BARREL_JACK_MODEL{BARREL_JACK_MODEL_WORDS};
static_assert(std::size(BARREL_JACK_MODEL_WORDS) == std::size_t(BarrelJackModel::pj_002a) + 1);

constexpr std::string_view BODY_FAMILY_WORDS[] = {
    "chip",           "melf",        "molded-body",  "gull-wing",    "no-lead",
    "dpak",           "crystal-smd", "crystal-hc49", "electrolytic", "power-inductor",
    "tactile-switch", "pin-header",  "pin-socket",   "shrouded",     "screw-terminal",
    "usb-c",          "usb-micro-b", "usb-a",        "barrel-jack",  "modular-jack",
    "rotary-encoder", "card-socket", "coaxial",      "d-sub",        "none"};
constexpr kv_json::EnumInfo BODY_FAMILY{BODY_FAMILY_WORDS};
static_assert(std::size(BODY_FAMILY_WORDS) == std::size_t(BodyFamily::none) + 1);

constexpr std::string_view BODY_OUTLINE_WORDS[] = {"rect", "d-shape"};
constexpr kv_json::EnumInfo BODY_OUTLINE{BODY_OUTLINE_WORDS};
static_assert(std::size(BODY_OUTLINE_WORDS) == std::size_t(BodyOutline::d_shape) + 1);

constexpr std::string_view BOOT_LEVEL_WORDS[] = {"high", "low"};
constexpr kv_json::EnumInfo BOOT_LEVEL{BOOT_LEVEL_WORDS};
static_assert(std::size(BOOT_LEVEL_WORDS) == std::size_t(BootLevel::low) + 1);

constexpr std::string_view CATEGORY_WORDS[] = {
    "mcu",     "memory",   "interface",  "power",   "protection", "connector",
    "passive", "discrete", "led",        "crystal", "switch",     "sensor",
    "analog",  "logic",    "mechanical", "module",  "other"};
constexpr kv_json::EnumInfo CATEGORY{CATEGORY_WORDS};
static_assert(std::size(CATEGORY_WORDS) == std::size_t(Category::other) + 1);

constexpr std::string_view CHIP_KIND_WORDS[] = {"resistor", "capacitor", "inductor", "ferrite-bead",
                                                "led",      "diode",     "fuse"};
constexpr kv_json::EnumInfo CHIP_KIND{CHIP_KIND_WORDS};
static_assert(std::size(CHIP_KIND_WORDS) == std::size_t(ChipKind::fuse) + 1);

constexpr std::string_view CONVERTER_TOPOLOGY_WORDS[] = {"buck", "boost", "buckBoost", "inverting"};
constexpr kv_json::EnumInfo CONVERTER_TOPOLOGY{CONVERTER_TOPOLOGY_WORDS};
static_assert(std::size(CONVERTER_TOPOLOGY_WORDS) == std::size_t(ConverterTopology::inverting) + 1);

constexpr std::string_view CORNER_WORDS[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
constexpr kv_json::EnumInfo CORNER{CORNER_WORDS};
static_assert(std::size(CORNER_WORDS) == std::size_t(Corner::bottom_right) + 1);

constexpr std::string_view DENSITY_WORDS[] = {"most", "nominal", "least"};
constexpr kv_json::EnumName DENSITY_NAMES[] = {{"A", 0},       {"most", 0}, {"B", 1},
                                               {"nominal", 1}, {"C", 2},    {"least", 2}};
constexpr kv_json::EnumInfo DENSITY{DENSITY_WORDS, DENSITY_NAMES};
static_assert(std::size(DENSITY_WORDS) == std::size_t(Density::least) + 1);
static_assert(names_grouped(DENSITY));

constexpr std::string_view DIRECTION_WORDS[] = {"in",      "out",     "bidirectional", "openDrain",
                                                "passive", "powerIn", "powerOut"};
constexpr kv_json::EnumInfo DIRECTION{DIRECTION_WORDS};
static_assert(std::size(DIRECTION_WORDS) == std::size_t(Direction::power_out) + 1);

constexpr std::string_view ELECTRICAL_TYPE_WORDS[] = {
    "input",     "output",         "bidirectional", "tri-state",  "passive",    "power-in",
    "power-out", "open-collector", "open-emitter",  "no-connect", "unspecified"};
constexpr kv_json::EnumInfo ELECTRICAL_TYPE{ELECTRICAL_TYPE_WORDS};
static_assert(std::size(ELECTRICAL_TYPE_WORDS) == std::size_t(ElectricalType::unspecified) + 1);

constexpr std::string_view ENCODER_MODEL_WORDS[] = {"EC11E", "EC11E-switch"};
constexpr kv_json::EnumInfo ENCODER_MODEL{ENCODER_MODEL_WORDS};
static_assert(std::size(ENCODER_MODEL_WORDS) == std::size_t(EncoderModel::ec11e_switch) + 1);

constexpr std::string_view GENERATOR_NAME_WORDS[] = {"chip",
                                                     "sod",
                                                     "melf",
                                                     "molded-body",
                                                     "sot",
                                                     "sot223",
                                                     "sot89",
                                                     "dpak",
                                                     "small-outline",
                                                     "qfp",
                                                     "no-lead",
                                                     "bga",
                                                     "crystal-smd",
                                                     "crystal-hc49-smd",
                                                     "power-inductor",
                                                     "electrolytic",
                                                     "tactile-switch",
                                                     "pin-header",
                                                     "jst",
                                                     "screw-terminal",
                                                     "usb-c",
                                                     "usb-micro-b",
                                                     "usb-a",
                                                     "barrel-jack",
                                                     "rj45",
                                                     "rotary-encoder",
                                                     "micro-sd",
                                                     "sma",
                                                     "d-sub",
                                                     "mounting-hole",
                                                     "test-point",
                                                     "fiducial",
                                                     "tag-connect",
                                                     "solder-jumper",
                                                     "land-pattern",
                                                     "explicit"};
constexpr kv_json::EnumInfo GENERATOR_NAME{GENERATOR_NAME_WORDS};
static_assert(std::size(GENERATOR_NAME_WORDS) == std::size_t(GeneratorName::explicit_) + 1);

constexpr std::string_view HEADER_STYLE_WORDS[] = {"vertical", "horizontal", "smd"};
constexpr kv_json::EnumInfo HEADER_STYLE{HEADER_STYLE_WORDS};
static_assert(std::size(HEADER_STYLE_WORDS) == std::size_t(HeaderStyle::smd) + 1);

constexpr std::string_view HOLE_STYLE_WORDS[] = {"npth", "plated", "platedVias"};
constexpr kv_json::EnumInfo HOLE_STYLE{HOLE_STYLE_WORDS};
static_assert(std::size(HOLE_STYLE_WORDS) == std::size_t(HoleStyle::plated_vias) + 1);

constexpr std::string_view ITEM_ORIGIN_WORDS[] = {"curated", "user"};
constexpr kv_json::EnumInfo ITEM_ORIGIN{ITEM_ORIGIN_WORDS};
static_assert(std::size(ITEM_ORIGIN_WORDS) == std::size_t(ItemOrigin::user) + 1);

constexpr std::string_view JLC_CLASS_WORDS[] = {"basic", "preferred", "extended"};
constexpr kv_json::EnumInfo JLC_CLASS{JLC_CLASS_WORDS};
static_assert(std::size(JLC_CLASS_WORDS) == std::size_t(JlcClass::extended) + 1);

constexpr std::string_view JST_SERIES_WORDS[] = {"PH", "XH", "SH", "GH"};
constexpr kv_json::EnumInfo JST_SERIES{JST_SERIES_WORDS};
static_assert(std::size(JST_SERIES_WORDS) == std::size_t(JstSeries::gh) + 1);

constexpr std::string_view LAYER_WORDS[] = {
    "F.Cu",        "B.Cu",        "*.Cu",         "F.Mask",       "B.Mask",       "*.Mask",
    "F.Paste",     "B.Paste",     "F.Silkscreen", "B.Silkscreen", "F.Fab",        "B.Fab",
    "F.Courtyard", "B.Courtyard", "F.Adhesive",   "Edge.Cuts",    "User.Drawings"};
constexpr kv_json::EnumName LAYER_NAMES[] = {
    {"F.Cu", 0},         {"B.Cu", 1},         {"*.Cu", 2},          {"F.Mask", 3},
    {"B.Mask", 4},       {"*.Mask", 5},       {"F.Paste", 6},       {"B.Paste", 7},
    {"F.SilkS", 8},      {"F.Silkscreen", 8}, {"B.SilkS", 9},       {"B.Silkscreen", 9},
    {"F.Fab", 10},       {"B.Fab", 11},       {"F.Courtyard", 12},  {"F.CrtYd", 12},
    {"B.Courtyard", 13}, {"B.CrtYd", 13},     {"F.Adhes", 14},      {"F.Adhesive", 14},
    {"Edge.Cuts", 15},   {"Dwgs.User", 16},   {"User.Drawings", 16}};
constexpr kv_json::EnumInfo LAYER{LAYER_WORDS, LAYER_NAMES};
static_assert(std::size(LAYER_WORDS) == std::size_t(Layer::user_drawings) + 1);
static_assert(names_grouped(LAYER));

constexpr std::string_view LIFECYCLE_STATUS_WORDS[] = {"active", "nrnd", "eol"};
constexpr kv_json::EnumInfo LIFECYCLE_STATUS{LIFECYCLE_STATUS_WORDS};
static_assert(std::size(LIFECYCLE_STATUS_WORDS) == std::size_t(LifecycleStatus::eol) + 1);

constexpr std::string_view MELF_PACKAGE_WORDS[] = {"MiniMELF", "MELF"};
constexpr kv_json::EnumName MELF_PACKAGE_NAMES[] = {{"LL-34", 0}, {"MiniMELF", 0}, {"SOD-80", 0},
                                                    {"LL-41", 1}, {"MELF", 1},     {"SOD-87", 1}};
constexpr kv_json::EnumInfo MELF_PACKAGE{MELF_PACKAGE_WORDS, MELF_PACKAGE_NAMES};
static_assert(std::size(MELF_PACKAGE_WORDS) == std::size_t(MelfPackage::melf) + 1);
static_assert(names_grouped(MELF_PACKAGE));

constexpr std::string_view MICRO_SD_MODEL_WORDS[] = {"DM3AT-SF-PEJM5"};
constexpr kv_json::EnumInfo MICRO_SD_MODEL{MICRO_SD_MODEL_WORDS};
static_assert(std::size(MICRO_SD_MODEL_WORDS) == std::size_t(MicroSdModel::dm3at_sf_pejm5) + 1);

constexpr std::string_view MOUNT_WORDS[] = {"smd", "throughHole", "unspecified"};
constexpr kv_json::EnumInfo MOUNT{MOUNT_WORDS};
static_assert(std::size(MOUNT_WORDS) == std::size_t(Mount::unspecified) + 1);

constexpr std::string_view PAD_PROPERTY_WORDS[] = {"heatsink",  "fiducialGlobal", "fiducialLocal",
                                                   "testPoint", "mechanical",     "castellated"};
constexpr kv_json::EnumInfo PAD_PROPERTY{PAD_PROPERTY_WORDS};
static_assert(std::size(PAD_PROPERTY_WORDS) == std::size_t(PadProperty::castellated) + 1);

constexpr std::string_view PAD_SHAPE_WORDS[] = {"circle",        "rect",      "roundrect", "oval",
                                                "chamferedRect", "trapezoid", "custom"};
constexpr kv_json::EnumInfo PAD_SHAPE{PAD_SHAPE_WORDS};
static_assert(std::size(PAD_SHAPE_WORDS) == std::size_t(PadShape::custom) + 1);

constexpr std::string_view PAD_TYPE_WORDS[] = {"smd", "tht", "npth", "connector"};
constexpr kv_json::EnumInfo PAD_TYPE{PAD_TYPE_WORDS};
static_assert(std::size(PAD_TYPE_WORDS) == std::size_t(PadType::connector) + 1);

constexpr std::string_view PARAMETER_KIND_WORDS[] = {"choice", "flag", "value"};
constexpr kv_json::EnumInfo PARAMETER_KIND{PARAMETER_KIND_WORDS};
static_assert(std::size(PARAMETER_KIND_WORDS) == std::size_t(ParameterKind::value) + 1);

constexpr std::string_view PATTERN_PAD_KIND_WORDS[] = {"smd", "tht", "npth"};
constexpr kv_json::EnumInfo PATTERN_PAD_KIND{PATTERN_PAD_KIND_WORDS};
static_assert(std::size(PATTERN_PAD_KIND_WORDS) == std::size_t(PatternPadKind::npth) + 1);

constexpr std::string_view PIN1_MARK_WORDS[] = {"left", "top", "bar", "none"};
constexpr kv_json::EnumInfo PIN1_MARK{PIN1_MARK_WORDS};
static_assert(std::size(PIN1_MARK_WORDS) == std::size_t(Pin1Mark::none) + 1);

constexpr std::string_view POWER_KIND_WORDS[] = {"input", "output"};
constexpr kv_json::EnumInfo POWER_KIND{POWER_KIND_WORDS};
static_assert(std::size(POWER_KIND_WORDS) == std::size_t(PowerKind::output) + 1);

constexpr std::string_view PULL_DIRECTION_WORDS[] = {"up", "down"};
constexpr kv_json::EnumInfo PULL_DIRECTION{PULL_DIRECTION_WORDS};
static_assert(std::size(PULL_DIRECTION_WORDS) == std::size_t(PullDirection::down) + 1);

constexpr std::string_view PULSE_WORDS[] = {"8/20", "10/1000"};
constexpr kv_json::EnumInfo PULSE{PULSE_WORDS};
static_assert(std::size(PULSE_WORDS) == std::size_t(Pulse::us_10_1000) + 1);

constexpr std::string_view REFERRED_TO_WORDS[] = {"ground", "output"};
constexpr kv_json::EnumInfo REFERRED_TO{REFERRED_TO_WORDS};
static_assert(std::size(REFERRED_TO_WORDS) == std::size_t(ReferredTo::output) + 1);

constexpr std::string_view REGULATION_WORDS[] = {"linear", "switching"};
constexpr kv_json::EnumInfo REGULATION{REGULATION_WORDS};
static_assert(std::size(REGULATION_WORDS) == std::size_t(Regulation::switching) + 1);

constexpr std::string_view RJ45_MODEL_WORDS[] = {"HR911105A"};
constexpr kv_json::EnumInfo RJ45_MODEL{RJ45_MODEL_WORDS};
static_assert(std::size(RJ45_MODEL_WORDS) == std::size_t(Rj45Model::hr911105a) + 1);

constexpr std::string_view SEVERITY_WORDS[] = {"error", "warning", "info"};
constexpr kv_json::EnumInfo SEVERITY{SEVERITY_WORDS};
static_assert(std::size(SEVERITY_WORDS) == std::size_t(Severity::info) + 1);

constexpr std::string_view SIDE_WORDS[] = {"left", "right", "top", "bottom"};
constexpr kv_json::EnumInfo SIDE{SIDE_WORDS};
static_assert(std::size(SIDE_WORDS) == std::size_t(Side::bottom) + 1);

constexpr std::string_view SMA_MODEL_WORDS[] = {"BWSMA-KWE-Z001"};
constexpr kv_json::EnumInfo SMA_MODEL{SMA_MODEL_WORDS};
static_assert(std::size(SMA_MODEL_WORDS) == std::size_t(SmaModel::bwsma_kwe_z001) + 1);

constexpr std::string_view SOT_PACKAGE_WORDS[] = {"SOT-23", "SOT-23-5", "SOT-23-6", "SC-70-5",
                                                  "SC-70-6"};
constexpr kv_json::EnumName SOT_PACKAGE_NAMES[] = {
    {"SOT-23", 0}, {"SOT-23-3", 0}, {"TO-236", 0},  {"SOT-23-5", 1}, {"SOT-25", 1}, {"SOT-23-6", 2},
    {"SOT-26", 2}, {"SC-70-5", 3},  {"SOT-353", 3}, {"SC-70-6", 4},  {"SOT-363", 4}};
constexpr kv_json::EnumInfo SOT_PACKAGE{SOT_PACKAGE_WORDS, SOT_PACKAGE_NAMES};
static_assert(std::size(SOT_PACKAGE_WORDS) == std::size_t(SotPackage::sc_70_6) + 1);
static_assert(names_grouped(SOT_PACKAGE));

constexpr std::string_view STANDARD_SYMBOL_WORDS[] = {
    "resistor",      "potentiometer", "capacitor",     "capacitor-polarized",
    "inductor",      "ferrite-bead",  "diode",         "led",
    "zener",         "schottky",      "tvs",           "tvs-bidirectional",
    "crystal",       "crystal-gnd24", "fuse",          "push-button",
    "connector",     "npn",           "pnp",           "nmos",
    "pmos",          "opamp",         "regulator",     "test-point",
    "mounting-hole", "fiducial",      "solder-jumper", "relay",
    "optocoupler",   "switch-spdt"};
constexpr kv_json::EnumInfo STANDARD_SYMBOL{STANDARD_SYMBOL_WORDS};
static_assert(std::size(STANDARD_SYMBOL_WORDS) == std::size_t(StandardSymbol::switch_spdt) + 1);

constexpr std::string_view TOPOLOGY_WORDS[] = {"pointToPoint", "bus"};
constexpr kv_json::EnumInfo TOPOLOGY{TOPOLOGY_WORDS};
static_assert(std::size(TOPOLOGY_WORDS) == std::size_t(Topology::bus) + 1);

constexpr std::string_view UNIT_WORDS[] = {"ohm",  "farad",  "henry", "hertz",
                                           "volt", "ampere", "watt"};
constexpr kv_json::EnumInfo UNIT{UNIT_WORDS};
static_assert(std::size(UNIT_WORDS) == std::size_t(Unit::watt) + 1);

constexpr std::string_view USB_AMODEL_WORDS[] = {"DS1095-WNR0"};
constexpr kv_json::EnumInfo USB_AMODEL{USB_AMODEL_WORDS};
static_assert(std::size(USB_AMODEL_WORDS) == std::size_t(UsbAModel::ds1095_wnr0) + 1);

constexpr std::string_view USB_CMODEL_WORDS[] = {"HRO-TYPE-C-31-M-12"};
constexpr kv_json::EnumInfo USB_CMODEL{USB_CMODEL_WORDS};
static_assert(std::size(USB_CMODEL_WORDS) == std::size_t(UsbCModel::hro_type_c_31_m_12) + 1);

constexpr std::string_view USB_MICRO_BMODEL_WORDS[] = {"XKB-U254-051T-4BH83-F1S"};
constexpr kv_json::EnumInfo USB_MICRO_BMODEL{USB_MICRO_BMODEL_WORDS};
static_assert(std::size(USB_MICRO_BMODEL_WORDS) ==
              std::size_t(UsbMicroBModel::xkb_u254_051t_4bh83_f1s) + 1);

constexpr std::string_view VERIFICATION_WORDS[] = {"verified", "kicad", "catalog", "user",
                                                   "unverified"};
constexpr kv_json::EnumInfo VERIFICATION{VERIFICATION_WORDS};
static_assert(std::size(VERIFICATION_WORDS) == std::size_t(Verification::unverified) + 1);

constexpr std::string_view ZONE_CONNECTION_WORDS[] = {"solid", "thermal", "none"};
constexpr kv_json::EnumInfo ZONE_CONNECTION{ZONE_CONNECTION_WORDS};
static_assert(std::size(ZONE_CONNECTION_WORDS) == std::size_t(ZoneConnection::none) + 1);

constexpr std::string_view TIE_TO_WORDS[] = {"ground", "supply"};
constexpr kv_json::EnumInfo TIE_TO{TIE_TO_WORDS};
static_assert(std::size(TIE_TO_WORDS) == std::size_t(TieTo::supply) + 1);

constexpr std::string_view STRAP_LEVEL_WORDS[] = {"high", "low"};
constexpr kv_json::EnumInfo STRAP_LEVEL{STRAP_LEVEL_WORDS};
static_assert(std::size(STRAP_LEVEL_WORDS) == std::size_t(StrapLevel::low) + 1);

constexpr std::string_view PER_WORDS[] = {"pin", "net"};
constexpr kv_json::EnumInfo PER{PER_WORDS};
static_assert(std::size(PER_WORDS) == std::size_t(Per::net) + 1);

constexpr std::string_view FILL_WORDS[] = {"none", "outline", "background"};
constexpr kv_json::EnumInfo FILL{FILL_WORDS};
static_assert(std::size(FILL_WORDS) == std::size_t(Fill::background) + 1);

constexpr std::string_view FOOTPRINT_GRAPHIC_KIND_WORDS[] = {"line", "arc",     "circle",
                                                             "rect", "polygon", "text"};
constexpr kv_json::EnumInfo FOOTPRINT_GRAPHIC_KIND{FOOTPRINT_GRAPHIC_KIND_WORDS};
static_assert(std::size(FOOTPRINT_GRAPHIC_KIND_WORDS) ==
              std::size_t(FootprintGraphicKind::text) + 1);

constexpr std::string_view SYMBOL_GRAPHIC_KIND_WORDS[] = {"polyline", "rect", "circle", "arc",
                                                          "text"};
constexpr kv_json::EnumInfo SYMBOL_GRAPHIC_KIND{SYMBOL_GRAPHIC_KIND_WORDS};
static_assert(std::size(SYMBOL_GRAPHIC_KIND_WORDS) == std::size_t(SymbolGraphicKind::text) + 1);

constexpr std::string_view RULE_KIND_WORDS[] = {
    "connect", "tie",      "capacitor", "capacitorBetween", "series", "pull",
    "crystal", "attached", "driven",    "notConnected",     "strap",  "filtered"};
constexpr kv_json::EnumInfo RULE_KIND{RULE_KIND_WORDS};
static_assert(std::size(RULE_KIND_WORDS) == std::size_t(RuleKind::filtered) + 1);

constexpr std::string_view REQUIREMENT_KIND_WORDS[] = {"pullUp", "termination", "differentialPair"};
constexpr kv_json::EnumInfo REQUIREMENT_KIND{REQUIREMENT_KIND_WORDS};
static_assert(std::size(REQUIREMENT_KIND_WORDS) ==
              std::size_t(RequirementKind::differential_pair) + 1);

constexpr LibraryEnum ALL[] = {
    {"Align", &ALIGN},
    {"BarrelJackModel", &BARREL_JACK_MODEL},
    {"BodyFamily", &BODY_FAMILY},
    {"BodyOutline", &BODY_OUTLINE},
    {"BootLevel", &BOOT_LEVEL},
    {"Category", &CATEGORY},
    {"ChipKind", &CHIP_KIND},
    {"ConverterTopology", &CONVERTER_TOPOLOGY},
    {"Corner", &CORNER},
    {"Density", &DENSITY},
    {"Direction", &DIRECTION},
    {"ElectricalType", &ELECTRICAL_TYPE},
    {"EncoderModel", &ENCODER_MODEL},
    {"GeneratorName", &GENERATOR_NAME},
    {"HeaderStyle", &HEADER_STYLE},
    {"HoleStyle", &HOLE_STYLE},
    {"ItemOrigin", &ITEM_ORIGIN},
    {"JlcClass", &JLC_CLASS},
    {"JstSeries", &JST_SERIES},
    {"Layer", &LAYER},
    {"LifecycleStatus", &LIFECYCLE_STATUS},
    {"MelfPackage", &MELF_PACKAGE},
    {"MicroSdModel", &MICRO_SD_MODEL},
    {"Mount", &MOUNT},
    {"PadProperty", &PAD_PROPERTY},
    {"PadShape", &PAD_SHAPE},
    {"PadType", &PAD_TYPE},
    {"ParameterKind", &PARAMETER_KIND},
    {"PatternPadKind", &PATTERN_PAD_KIND},
    {"Pin1Mark", &PIN1_MARK},
    {"PowerKind", &POWER_KIND},
    {"PullDirection", &PULL_DIRECTION},
    {"Pulse", &PULSE},
    {"ReferredTo", &REFERRED_TO},
    {"Regulation", &REGULATION},
    {"Rj45Model", &RJ45_MODEL},
    {"Severity", &SEVERITY},
    {"Side", &SIDE},
    {"SmaModel", &SMA_MODEL},
    {"SotPackage", &SOT_PACKAGE},
    {"StandardSymbol", &STANDARD_SYMBOL},
    {"Topology", &TOPOLOGY},
    {"Unit", &UNIT},
    {"UsbAModel", &USB_AMODEL},
    {"UsbCModel", &USB_CMODEL},
    {"UsbMicroBModel", &USB_MICRO_BMODEL},
    {"Verification", &VERIFICATION},
    {"ZoneConnection", &ZONE_CONNECTION},
    {"TieTo", &TIE_TO},
    {"StrapLevel", &STRAP_LEVEL},
    {"Per", &PER},
    {"Fill", &FILL},
    {"FootprintGraphicKind", &FOOTPRINT_GRAPHIC_KIND},
    {"SymbolGraphicKind", &SYMBOL_GRAPHIC_KIND},
    {"RuleKind", &RULE_KIND},
    {"RequirementKind", &REQUIREMENT_KIND},
};
}  // namespace

const kv_json::EnumInfo& json_enum(kv_json::Tag<Align>) {
  return ALIGN;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<BarrelJackModel>) {
  return BARREL_JACK_MODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<BodyFamily>) {
  return BODY_FAMILY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<BodyOutline>) {
  return BODY_OUTLINE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<BootLevel>) {
  return BOOT_LEVEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Category>) {
  return CATEGORY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ChipKind>) {
  return CHIP_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ConverterTopology>) {
  return CONVERTER_TOPOLOGY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Corner>) {
  return CORNER;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Density>) {
  return DENSITY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Direction>) {
  return DIRECTION;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ElectricalType>) {
  return ELECTRICAL_TYPE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<EncoderModel>) {
  return ENCODER_MODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<GeneratorName>) {
  return GENERATOR_NAME;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<HeaderStyle>) {
  return HEADER_STYLE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<HoleStyle>) {
  return HOLE_STYLE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ItemOrigin>) {
  return ITEM_ORIGIN;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<JlcClass>) {
  return JLC_CLASS;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<JstSeries>) {
  return JST_SERIES;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Layer>) {
  return LAYER;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<LifecycleStatus>) {
  return LIFECYCLE_STATUS;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<MelfPackage>) {
  return MELF_PACKAGE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<MicroSdModel>) {
  return MICRO_SD_MODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Mount>) {
  return MOUNT;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PadProperty>) {
  return PAD_PROPERTY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PadShape>) {
  return PAD_SHAPE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PadType>) {
  return PAD_TYPE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ParameterKind>) {
  return PARAMETER_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PatternPadKind>) {
  return PATTERN_PAD_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Pin1Mark>) {
  return PIN1_MARK;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PowerKind>) {
  return POWER_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PullDirection>) {
  return PULL_DIRECTION;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Pulse>) {
  return PULSE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ReferredTo>) {
  return REFERRED_TO;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Regulation>) {
  return REGULATION;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Rj45Model>) {
  return RJ45_MODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Severity>) {
  return SEVERITY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Side>) {
  return SIDE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<SmaModel>) {
  return SMA_MODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<SotPackage>) {
  return SOT_PACKAGE;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<StandardSymbol>) {
  return STANDARD_SYMBOL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Topology>) {
  return TOPOLOGY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Unit>) {
  return UNIT;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<UsbAModel>) {
  return USB_AMODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<UsbCModel>) {
  return USB_CMODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<UsbMicroBModel>) {
  return USB_MICRO_BMODEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Verification>) {
  return VERIFICATION;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<ZoneConnection>) {
  return ZONE_CONNECTION;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<TieTo>) {
  return TIE_TO;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<StrapLevel>) {
  return STRAP_LEVEL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Per>) {
  return PER;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Fill>) {
  return FILL;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<FootprintGraphicKind>) {
  return FOOTPRINT_GRAPHIC_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<SymbolGraphicKind>) {
  return SYMBOL_GRAPHIC_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<RuleKind>) {
  return RULE_KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<RequirementKind>) {
  return REQUIREMENT_KIND;
}

namespace {
constexpr kv_json::InternallyTagged RULE_TAGGING{"kind", "internally tagged enum Rule", &RULE_KIND};
constexpr kv_json::InternallyTagged FOOTPRINT_GRAPHIC_TAGGING{
    "kind", "internally tagged enum Graphic", &FOOTPRINT_GRAPHIC_KIND};
constexpr kv_json::InternallyTagged SYMBOL_GRAPHIC_TAGGING{"kind", "internally tagged enum Graphic",
                                                           &SYMBOL_GRAPHIC_KIND};
constexpr kv_json::InternallyTagged REQUIREMENT_TAGGING{
    "kind", "internally tagged enum Requirement", &REQUIREMENT_KIND};
}  // namespace

const kv_json::InternallyTagged& rule_tagging() {
  return RULE_TAGGING;
}
const kv_json::InternallyTagged& footprint_graphic_tagging() {
  return FOOTPRINT_GRAPHIC_TAGGING;
}
const kv_json::InternallyTagged& symbol_graphic_tagging() {
  return SYMBOL_GRAPHIC_TAGGING;
}
const kv_json::InternallyTagged& requirement_tagging() {
  return REQUIREMENT_TAGGING;
}

std::span<const LibraryEnum> library_enums() {
  return ALL;
}

}  // namespace kv_library
