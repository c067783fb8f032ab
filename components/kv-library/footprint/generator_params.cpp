// Record tables of the generator parameters and the completion of the three
// input records.
#include "kv-library/footprint/generator_params.hpp"

#include <charconv>
#include <cmath>

#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

constexpr FieldInfo LAND_OVERRIDE_FIELDS[] = {
    req<&LandOverride::z>("z"), req<&LandOverride::g>("g"), req<&LandOverride::x>("x")};
constexpr RecordInfo LAND_OVERRIDE{"struct LandOverride", LAND_OVERRIDE_FIELDS};

constexpr FieldInfo THERMAL_VIAS_FIELDS[] = {
    req<&ThermalVias::drill>("drill"), req<&ThermalVias::diameter>("diameter"),
    req<&ThermalVias::columns>("columns"), req<&ThermalVias::rows>("rows")};
constexpr RecordInfo THERMAL_VIAS{"struct ThermalVias", THERMAL_VIAS_FIELDS};

constexpr FieldInfo EXPOSED_PAD_FIELDS[] = {req<&ExposedPad::size>("size"),
                                            opt<&ExposedPad::number>("number"),
                                            opt<&ExposedPad::paste_coverage>("pasteCoverage"),
                                            opt<&ExposedPad::paste_gap>("pasteGap"),
                                            opt<&ExposedPad::paste_inset>("pasteInset"),
                                            opt<&ExposedPad::thermal_vias>("thermalVias")};
constexpr RecordInfo EXPOSED_PAD{"struct ExposedPad", EXPOSED_PAD_FIELDS};

constexpr FieldInfo TWO_TERMINAL_DIMS_FIELDS[] = {
    req<&TwoTerminalDims::span>("span"),
    req<&TwoTerminalDims::terminal_length>("terminalLength"),
    req<&TwoTerminalDims::terminal_width>("terminalWidth"),
    req<&TwoTerminalDims::body_length>("bodyLength"),
    req<&TwoTerminalDims::body_width>("bodyWidth"),
    req<&TwoTerminalDims::height>("height")};
constexpr RecordInfo TWO_TERMINAL_DIMS{"struct TwoTerminalDims", TWO_TERMINAL_DIMS_FIELDS};

constexpr FieldInfo CHIP_FIELDS[] = {req<&ChipParams::size>("size"), req<&ChipParams::kind>("kind"),
                                     dflt<&ChipParams::density>("density")};
constexpr RecordInfo CHIP{"struct ChipParams", CHIP_FIELDS};

constexpr FieldInfo SOD_FIELDS[] = {opt<&SodParams::package>("package"),
                                    opt<&SodParams::dims>("dims"),
                                    dflt<&SodParams::density>("density")};
constexpr RecordInfo SOD{"struct SodParams", SOD_FIELDS};

constexpr FieldInfo MELF_FIELDS[] = {req<&MelfParams::package>("package"),
                                     dflt<&MelfParams::density>("density")};
constexpr RecordInfo MELF{"struct MelfParams", MELF_FIELDS};

constexpr FieldInfo MOLDED_FIELDS[] = {
    opt<&MoldedParams::package>("package"), opt<&MoldedParams::dims>("dims"),
    dflt<&MoldedParams::polarized>("polarized"), dflt<&MoldedParams::density>("density")};
constexpr RecordInfo MOLDED{"struct MoldedParams", MOLDED_FIELDS};

constexpr FieldInfo SOT_FIELDS[] = {req<&SotParams::package>("package"),
                                    dflt<&SotParams::density>("density")};
constexpr RecordInfo SOT{"struct SotParams", SOT_FIELDS};

constexpr FieldInfo SOT223_FIELDS[] = {dflt<&Sot223Params::tab>("tab"),
                                       dflt<&Sot223Params::density>("density")};
constexpr RecordInfo SOT223{"struct Sot223Params", SOT223_FIELDS};

constexpr FieldInfo SOT89_FIELDS[] = {dflt<&Sot89Params::density>("density")};
constexpr RecordInfo SOT89{"struct Sot89Params", SOT89_FIELDS};

constexpr FieldInfo DPAK_FIELDS[] = {req<&DpakParams::package>("package"),
                                     dflt<&DpakParams::density>("density")};
constexpr RecordInfo DPAK{"struct DpakParams", DPAK_FIELDS};

constexpr FieldInfo SMALL_OUTLINE_FIELDS[] = {opt<&SmallOutlineParams::package>("package"),
                                              opt<&SmallOutlineParams::pins>("pins"),
                                              opt<&SmallOutlineParams::pitch>("pitch"),
                                              opt<&SmallOutlineParams::lead_span>("leadSpan"),
                                              opt<&SmallOutlineParams::foot_length>("footLength"),
                                              opt<&SmallOutlineParams::lead_width>("leadWidth"),
                                              opt<&SmallOutlineParams::body_width>("bodyWidth"),
                                              opt<&SmallOutlineParams::body_length>("bodyLength"),
                                              opt<&SmallOutlineParams::height>("height"),
                                              opt<&SmallOutlineParams::land>("land"),
                                              opt<&SmallOutlineParams::exposed_pad>("exposedPad"),
                                              dflt<&SmallOutlineParams::density>("density")};
constexpr RecordInfo SMALL_OUTLINE{"struct SmallOutlineParams", SMALL_OUTLINE_FIELDS};

constexpr FieldInfo QFP_FIELDS[] = {opt<&QfpParams::package>("package"),
                                    opt<&QfpParams::pins_per_side>("pinsPerSide"),
                                    opt<&QfpParams::pitch>("pitch"),
                                    opt<&QfpParams::lead_span>("leadSpan"),
                                    opt<&QfpParams::foot_length>("footLength"),
                                    opt<&QfpParams::lead_width>("leadWidth"),
                                    opt<&QfpParams::body>("body"),
                                    opt<&QfpParams::height>("height"),
                                    opt<&QfpParams::land>("land"),
                                    dflt<&QfpParams::density>("density")};
constexpr RecordInfo QFP{"struct QfpParams", QFP_FIELDS};

constexpr FieldInfo NO_LEAD_FIELDS[] = {req<&NoLeadParams::pins_x>("pinsX"),
                                        req<&NoLeadParams::pins_y>("pinsY"),
                                        req<&NoLeadParams::pitch>("pitch"),
                                        req<&NoLeadParams::body_x>("bodyX"),
                                        req<&NoLeadParams::body_y>("bodyY"),
                                        req<&NoLeadParams::terminal_length>("terminalLength"),
                                        req<&NoLeadParams::terminal_width>("terminalWidth"),
                                        req<&NoLeadParams::height>("height"),
                                        opt<&NoLeadParams::exposed_pad>("exposedPad"),
                                        opt<&NoLeadParams::exposed_pad_number>("exposedPadNumber"),
                                        opt<&NoLeadParams::paste_coverage>("pasteCoverage"),
                                        opt<&NoLeadParams::paste_gap>("pasteGap"),
                                        opt<&NoLeadParams::paste_inset>("pasteInset"),
                                        opt<&NoLeadParams::thermal_vias>("thermalVias"),
                                        opt<&NoLeadParams::land>("land"),
                                        dflt<&NoLeadParams::density>("density")};
constexpr RecordInfo NO_LEAD{"struct NoLeadParams", NO_LEAD_FIELDS};

constexpr FieldInfo BGA_FIELDS[] = {req<&BgaParams::rows>("rows"),
                                    req<&BgaParams::columns>("columns"),
                                    req<&BgaParams::pitch>("pitch"),
                                    req<&BgaParams::ball>("ball"),
                                    opt<&BgaParams::land>("land"),
                                    req<&BgaParams::body>("body"),
                                    dflt<&BgaParams::missing>("missing").skip_empty(),
                                    dflt<&BgaParams::density>("density")};
constexpr RecordInfo BGA{"struct BgaParams", BGA_FIELDS};

constexpr FieldInfo CRYSTAL_FIELDS[] = {
    opt<&CrystalParams::package>("package"),  opt<&CrystalParams::pads>("pads"),
    opt<&CrystalParams::pad_size>("padSize"), opt<&CrystalParams::pad_pitch>("padPitch"),
    opt<&CrystalParams::body>("body"),        dflt<&CrystalParams::terminals_only>("terminalsOnly"),
    dflt<&CrystalParams::density>("density")};
constexpr RecordInfo CRYSTAL{"struct CrystalParams", CRYSTAL_FIELDS};

constexpr FieldInfo HC49_SPEC_FIELDS[] = {
    opt<&Hc49Spec::package>("package"), opt<&Hc49Spec::pad_size>("padSize"),
    opt<&Hc49Spec::pad_pitch>("padPitch"), opt<&Hc49Spec::body>("body")};
constexpr RecordInfo HC49_SPEC{"struct Hc49Spec", HC49_SPEC_FIELDS};
constexpr FieldInfo HC49_FIELDS[] = {req<&Hc49Params::pad_size>("padSize"),
                                     req<&Hc49Params::pad_pitch>("padPitch"),
                                     req<&Hc49Params::body>("body")};
constexpr RecordInfo HC49{"struct Hc49Params", HC49_FIELDS};

constexpr FieldInfo INDUCTOR_SPEC_FIELDS[] = {
    opt<&PowerInductorSpec::series>("series"), opt<&PowerInductorSpec::body>("body"),
    opt<&PowerInductorSpec::pad_size>("padSize"), opt<&PowerInductorSpec::pad_pitch>("padPitch")};
constexpr RecordInfo INDUCTOR_SPEC{"struct PowerInductorSpec", INDUCTOR_SPEC_FIELDS};
constexpr FieldInfo INDUCTOR_FIELDS[] = {req<&PowerInductorParams::body>("body"),
                                         req<&PowerInductorParams::pad_size>("padSize"),
                                         req<&PowerInductorParams::pad_pitch>("padPitch")};
constexpr RecordInfo INDUCTOR{"struct PowerInductorParams", INDUCTOR_FIELDS};

constexpr FieldInfo ELECTROLYTIC_SPEC_FIELDS[] = {
    opt<&ElectrolyticSpec::size>("size"), opt<&ElectrolyticSpec::diameter>("diameter"),
    opt<&ElectrolyticSpec::height>("height"), opt<&ElectrolyticSpec::pad_size>("padSize"),
    opt<&ElectrolyticSpec::pad_pitch>("padPitch")};
constexpr RecordInfo ELECTROLYTIC_SPEC{"struct ElectrolyticSpec", ELECTROLYTIC_SPEC_FIELDS};
constexpr FieldInfo ELECTROLYTIC_FIELDS[] = {
    req<&ElectrolyticParams::diameter>("diameter"), req<&ElectrolyticParams::height>("height"),
    req<&ElectrolyticParams::pad_size>("padSize"), req<&ElectrolyticParams::pad_pitch>("padPitch")};
constexpr RecordInfo ELECTROLYTIC{"struct ElectrolyticParams", ELECTROLYTIC_FIELDS};

constexpr FieldInfo TACTILE_FIELDS[] = {
    opt<&TactileParams::package>("package"), dflt<&TactileParams::terminals>("terminals"),
    opt<&TactileParams::pad_size>("padSize"), opt<&TactileParams::drill>("drill"),
    opt<&TactileParams::body>("body")};
constexpr RecordInfo TACTILE{"struct TactileParams", TACTILE_FIELDS};

constexpr FieldInfo HEADER_FIELDS[] = {req<&HeaderParams::pitch>("pitch"),
                                       dflt<&HeaderParams::rows>("rows"),
                                       req<&HeaderParams::pins_per_row>("pinsPerRow"),
                                       dflt<&HeaderParams::style>("style"),
                                       dflt<&HeaderParams::socket>("socket"),
                                       dflt<&HeaderParams::pin1_right>("pin1Right").skip_false()};
constexpr RecordInfo HEADER{"struct HeaderParams", HEADER_FIELDS};

constexpr FieldInfo JST_FIELDS[] = {req<&JstParams::series>("series"),
                                    req<&JstParams::pins>("pins"),
                                    dflt<&JstParams::style>("style")};
constexpr RecordInfo JST{"struct JstParams", JST_FIELDS};

constexpr FieldInfo TERMINAL_FIELDS[] = {
    req<&TerminalParams::pitch>("pitch"), req<&TerminalParams::pins>("pins"),
    opt<&TerminalParams::drill>("drill"), opt<&TerminalParams::pad>("pad")};
constexpr RecordInfo TERMINAL{"struct TerminalParams", TERMINAL_FIELDS};

constexpr FieldInfo USB_C_FIELDS[] = {req<&UsbCParams::model>("model")};
constexpr RecordInfo USB_C{"struct UsbCParams", USB_C_FIELDS};
constexpr FieldInfo USB_MICRO_B_FIELDS[] = {req<&UsbMicroBParams::model>("model")};
constexpr RecordInfo USB_MICRO_B{"struct UsbMicroBParams", USB_MICRO_B_FIELDS};
constexpr FieldInfo USB_A_FIELDS[] = {req<&UsbAParams::model>("model")};
constexpr RecordInfo USB_A{"struct UsbAParams", USB_A_FIELDS};
constexpr FieldInfo BARREL_JACK_FIELDS[] = {req<&BarrelJackParams::model>("model")};
constexpr RecordInfo BARREL_JACK{"struct BarrelJackParams", BARREL_JACK_FIELDS};
constexpr FieldInfo RJ45_FIELDS[] = {req<&Rj45Params::model>("model")};
constexpr RecordInfo RJ45{"struct Rj45Params", RJ45_FIELDS};
constexpr FieldInfo ENCODER_FIELDS[] = {req<&EncoderParams::model>("model")};
constexpr RecordInfo ENCODER{"struct EncoderParams", ENCODER_FIELDS};
constexpr FieldInfo MICRO_SD_FIELDS[] = {req<&MicroSdParams::model>("model")};
constexpr RecordInfo MICRO_SD{"struct MicroSdParams", MICRO_SD_FIELDS};
constexpr FieldInfo SMA_FIELDS[] = {req<&SmaParams::model>("model")};
constexpr RecordInfo SMA{"struct SmaParams", SMA_FIELDS};

constexpr FieldInfo DSUB_FIELDS[] = {
    req<&DsubParams::pins>("pins"), dflt<&DsubParams::socket>("socket"),
    dflt<&DsubParams::edge_pin_offset>("edgePinOffset"),
    dflt<&DsubParams::mounting_holes_offset>("mountingHolesOffset")};
constexpr RecordInfo DSUB{"struct DsubParams", DSUB_FIELDS};

constexpr FieldInfo HOLE_FIELDS[] = {req<&HoleParams::size>("size"),
                                     dflt<&HoleParams::style>("style")};
constexpr RecordInfo HOLE{"struct HoleParams", HOLE_FIELDS};

constexpr FieldInfo TEST_POINT_FIELDS[] = {dflt<&TestPointParams::diameter>("diameter"),
                                           opt<&TestPointParams::drill>("drill")};
constexpr RecordInfo TEST_POINT{"struct TestPointParams", TEST_POINT_FIELDS};

constexpr FieldInfo FIDUCIAL_FIELDS[] = {dflt<&FiducialParams::copper>("copper"),
                                         opt<&FiducialParams::mask>("mask"),
                                         dflt<&FiducialParams::local>("local")};
constexpr RecordInfo FIDUCIAL{"struct FiducialParams", FIDUCIAL_FIELDS};

constexpr FieldInfo TAG_CONNECT_FIELDS[] = {req<&TagConnectParams::model>("model")};
constexpr RecordInfo TAG_CONNECT{"struct TagConnectParams", TAG_CONNECT_FIELDS};

constexpr FieldInfo SOLDER_JUMPER_FIELDS[] = {req<&SolderJumperParams::pads>("pads")};
constexpr RecordInfo SOLDER_JUMPER{"struct SolderJumperParams", SOLDER_JUMPER_FIELDS};

// Presets are matched within this much, so that 6.30 names the 6.3 preset.
constexpr double PRESET_TOLERANCE = 1e-9;

bool near(double a, double b) {
  return std::abs(a - b) <= PRESET_TOLERANCE;
}

std::string give(std::string_view key, std::string_view preset) {
  return "Give `" + std::string(key) + "` (or " + std::string(preset) + ").";
}

struct CanPreset {
  double diameter, height;
  Point pad_size;
  double pad_pitch;
};
constexpr CanPreset CAN_PRESETS[] = {
    {4, 5.4, {2.6, 1.6}, 3.6},   {5, 5.4, {3.0, 1.6}, 4.4}, {6.3, 5.4, {3.5, 1.6}, 5.4},
    {6.3, 7.7, {3.5, 1.6}, 5.4}, {8, 6.5, {3.5, 2.5}, 5.6}, {8, 10, {3.5, 2.5}, 6.5},
    {8, 10.5, {3.5, 2.5}, 6.5},  {10, 10, {4.0, 2.5}, 8.0}, {10, 10.5, {4.0, 2.5}, 8.0}};

struct InductorPreset {
  std::string_view series;
  Vec3 body;
  Point pad_size;
  double pad_pitch;
};
constexpr InductorPreset INDUCTOR_PRESETS[] = {
    {"SWPA252012", {2.5, 2.0, 1.2}, {0.85, 2.0}, 1.65}, {"SWPA3015", {3, 3, 1.5}, {0.8, 2.7}, 2.3},
    {"SWPA4020", {4, 4, 2}, {1.1, 3.7}, 3.0},           {"SWPA4030", {4, 4, 3}, {1.1, 3.7}, 3.0},
    {"SWPA5020", {5, 5, 2}, {1.4, 4.2}, 3.7},           {"SWPA5040", {5, 5, 4}, {1.4, 4.2}, 3.7},
    {"SWPA6028", {6, 6, 2.8}, {1.7, 5.7}, 4.5},         {"SWPA6045", {6, 6, 4.5}, {1.7, 5.7}, 4.5},
    {"SWPA8040", {8, 8, 4.2}, {2.2, 7.5}, 6.0}};

// A decimal number with nothing around it.
std::optional<double> parse_number(std::string_view text) {
  double v = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// The can a size text names: split at the first x, X or multiplication sign,
// each side trimmed of white space.
std::optional<CanPreset> can_preset(std::string_view size) {
  std::size_t at = std::string_view::npos;
  std::size_t sep_len = 1;
  for (std::size_t i = 0; i < size.size(); ++i) {
    if (size[i] == 'x' || size[i] == 'X') {
      at = i;
      break;
    }
    if (size.substr(i).starts_with("\u00d7")) {
      at = i;
      sep_len = 2;
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  const auto d = parse_number(kv_model::trim_white_space(size.substr(0, at)));
  const auto h = parse_number(kv_model::trim_white_space(size.substr(at + sep_len)));
  if (!d || !h) return std::nullopt;
  for (const CanPreset& p : CAN_PRESETS) {
    if (near(*d, p.diameter) && near(*h, p.height)) return p;
  }
  return std::nullopt;
}

}  // namespace

kv_json::Value BgaParams::to_value() const {
  return kv_json::to_json_value(*this);
}

std::expected<LandOverride, std::string> LandOverride::check() const {
  if (g > 0 && z > g && z < 100 && x > 0) return *this;
  return std::unexpected("`land` needs z > g > 0 and x > 0 (mm).");
}

std::expected<Hc49Params, std::string> Hc49Params::from_spec(const Hc49Spec& spec) {
  Hc49Params out;
  if (spec.package) {
    const std::string& p = *spec.package;
    if (p != "HC49-SD" && p != "HC-49SMD" && p != "HC-49S-SMD") {
      return std::unexpected("`" + p +
                             "` is not an HC-49 preset: use `HC49-SD`, or give `padSize`, "
                             "`padPitch` and `body`.");
    }
    out = Hc49Params{{5.5, 2.0}, 9.5, {11.4, 4.8, 3.8}};
  } else {
    const std::string_view preset = "the `package` preset";
    if (!spec.pad_size) return std::unexpected(give("padSize", preset));
    if (!spec.pad_pitch) return std::unexpected(give("padPitch", preset));
    if (!spec.body) return std::unexpected(give("body", preset));
  }
  if (spec.pad_size) out.pad_size = *spec.pad_size;
  if (spec.pad_pitch) out.pad_pitch = *spec.pad_pitch;
  if (spec.body) out.body = *spec.body;
  return out;
}

std::expected<ElectrolyticParams, std::string> ElectrolyticParams::from_spec(
    const ElectrolyticSpec& spec) {
  ElectrolyticParams out;
  if (spec.size) {
    const auto preset = can_preset(*spec.size);
    if (!preset) {
      return std::unexpected(
          "`" + *spec.size +
          "` is not an electrolytic can size preset: use 4x5.4, 5x5.4, 6.3x5.4, 6.3x7.7, 8x6.5, "
          "8x10, 8x10.5, 10x10 and 10x10.5, or give `diameter`, `height`, `padSize` and "
          "`padPitch`.");
    }
    out = {preset->diameter, preset->height, preset->pad_size, preset->pad_pitch};
  } else {
    const std::string_view preset = "a `size` preset";
    if (!spec.diameter) return std::unexpected(give("diameter", preset));
    if (!spec.height) return std::unexpected(give("height", preset));
    if (!spec.pad_size) return std::unexpected(give("padSize", preset));
    if (!spec.pad_pitch) return std::unexpected(give("padPitch", preset));
  }
  if (spec.diameter) out.diameter = *spec.diameter;
  if (spec.height) out.height = *spec.height;
  if (spec.pad_size) out.pad_size = *spec.pad_size;
  if (spec.pad_pitch) out.pad_pitch = *spec.pad_pitch;
  return out;
}

std::expected<PowerInductorParams, std::string> PowerInductorParams::from_spec(
    const PowerInductorSpec& spec) {
  PowerInductorParams out;
  if (spec.series) {
    std::string_view name = *spec.series;
    while (name.ends_with('S')) name.remove_suffix(1);
    const InductorPreset* found = nullptr;
    for (const InductorPreset& p : INDUCTOR_PRESETS) {
      if (p.series == name) found = &p;
    }
    if (!found) {
      return std::unexpected("`" + *spec.series +
                             "` is not a power-inductor preset: use SWPA252012, SWPA3015, "
                             "SWPA4020, SWPA4030, SWPA5020, SWPA5040, SWPA6028, SWPA6045 and "
                             "SWPA8040, or give `body`, `padSize` and `padPitch`.");
    }
    out = {found->body, found->pad_size, found->pad_pitch};
  } else {
    const std::string_view preset = "a `series` preset";
    if (!spec.body) return std::unexpected(give("body", preset));
    if (!spec.pad_size) return std::unexpected(give("padSize", preset));
    if (!spec.pad_pitch) return std::unexpected(give("padPitch", preset));
  }
  if (spec.body) out.body = *spec.body;
  if (spec.pad_size) out.pad_size = *spec.pad_size;
  if (spec.pad_pitch) out.pad_pitch = *spec.pad_pitch;
  return out;
}

std::expected<ElectrolyticParams, std::string> resolve_electrolytic(const ElectrolyticSpec& spec) {
  return ElectrolyticParams::from_spec(spec);
}

std::expected<PowerInductorParams, std::string> resolve_power_inductor(
    const PowerInductorSpec& spec) {
  return PowerInductorParams::from_spec(spec);
}

#define KV_RECORD(Type, TABLE)                                 \
  const kv_json::RecordInfo& json_record(kv_json::Tag<Type>) { \
    return TABLE;                                              \
  }
KV_RECORD(LandOverride, LAND_OVERRIDE)
KV_RECORD(ThermalVias, THERMAL_VIAS)
KV_RECORD(ExposedPad, EXPOSED_PAD)
KV_RECORD(TwoTerminalDims, TWO_TERMINAL_DIMS)
KV_RECORD(ChipParams, CHIP)
KV_RECORD(SodParams, SOD)
KV_RECORD(MelfParams, MELF)
KV_RECORD(MoldedParams, MOLDED)
KV_RECORD(SotParams, SOT)
KV_RECORD(Sot223Params, SOT223)
KV_RECORD(Sot89Params, SOT89)
KV_RECORD(DpakParams, DPAK)
KV_RECORD(SmallOutlineParams, SMALL_OUTLINE)
KV_RECORD(QfpParams, QFP)
KV_RECORD(NoLeadParams, NO_LEAD)
KV_RECORD(BgaParams, BGA)
KV_RECORD(CrystalParams, CRYSTAL)
KV_RECORD(Hc49Spec, HC49_SPEC)
KV_RECORD(PowerInductorSpec, INDUCTOR_SPEC)
KV_RECORD(ElectrolyticSpec, ELECTROLYTIC_SPEC)
KV_RECORD(TactileParams, TACTILE)
KV_RECORD(HeaderParams, HEADER)
KV_RECORD(JstParams, JST)
KV_RECORD(TerminalParams, TERMINAL)
KV_RECORD(UsbCParams, USB_C)
KV_RECORD(UsbMicroBParams, USB_MICRO_B)
KV_RECORD(UsbAParams, USB_A)
KV_RECORD(BarrelJackParams, BARREL_JACK)
KV_RECORD(Rj45Params, RJ45)
KV_RECORD(EncoderParams, ENCODER)
KV_RECORD(MicroSdParams, MICRO_SD)
KV_RECORD(SmaParams, SMA)
KV_RECORD(DsubParams, DSUB)
KV_RECORD(HoleParams, HOLE)
KV_RECORD(TestPointParams, TEST_POINT)
KV_RECORD(FiducialParams, FIDUCIAL)
KV_RECORD(TagConnectParams, TAG_CONNECT)
KV_RECORD(SolderJumperParams, SOLDER_JUMPER)
#undef KV_RECORD

const kv_json::RecordInfo& completed_record(kv_json::Tag<Hc49Params>) {
  return HC49;
}
const kv_json::RecordInfo& completed_record(kv_json::Tag<PowerInductorParams>) {
  return INDUCTOR;
}
const kv_json::RecordInfo& completed_record(kv_json::Tag<ElectrolyticParams>) {
  return ELECTROLYTIC;
}

}  // namespace kv_library
