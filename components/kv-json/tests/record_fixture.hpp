// Small records shaped like the library's, declared the way real records are,
// for the reader and writer tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kv-json/codec.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"

namespace fixture {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

using Point = std::array<double, 2>;

enum class HeaderStyle : std::uint8_t { Vertical, Horizontal, Smd };
inline constexpr std::string_view HEADER_STYLE_WORDS[] = {"vertical", "horizontal", "smd"};
inline constexpr kv_json::EnumInfo HEADER_STYLE{HEADER_STYLE_WORDS};
constexpr const kv_json::EnumInfo& json_enum(Tag<HeaderStyle>) {
  return HEADER_STYLE;
}

enum class BootLevel : std::uint8_t { High, Low };
inline constexpr std::string_view BOOT_LEVEL_WORDS[] = {"high", "low"};
inline constexpr kv_json::EnumInfo BOOT_LEVEL{BOOT_LEVEL_WORDS};
constexpr const kv_json::EnumInfo& json_enum(Tag<BootLevel>) {
  return BOOT_LEVEL;
}

enum class PadType : std::uint8_t { Smd, Tht, Npth, Connector };
inline constexpr std::string_view PAD_TYPE_WORDS[] = {"smd", "tht", "npth", "connector"};
inline constexpr kv_json::EnumInfo PAD_TYPE{PAD_TYPE_WORDS};
constexpr const kv_json::EnumInfo& json_enum(Tag<PadType>) {
  return PAD_TYPE;
}

enum class UsbCModel : std::uint8_t { Hro };
inline constexpr std::string_view USB_C_MODEL_WORDS[] = {"HRO-TYPE-C-31-M-12"};
inline constexpr kv_json::EnumInfo USB_C_MODEL{USB_C_MODEL_WORDS};
constexpr const kv_json::EnumInfo& json_enum(Tag<UsbCModel>) {
  return USB_C_MODEL;
}

enum class Density : std::uint8_t { Most, Nominal, Least };
inline constexpr kv_json::EnumName DENSITY_READ[] = {{"A", 0},       {"most", 0}, {"B", 1},
                                                     {"nominal", 1}, {"C", 2},    {"least", 2}};
inline constexpr std::string_view DENSITY_WORDS[] = {"most", "nominal", "least"};
inline constexpr kv_json::EnumInfo DENSITY{DENSITY_WORDS, DENSITY_READ};
constexpr const kv_json::EnumInfo& json_enum(Tag<Density>) {
  return DENSITY;
}

enum class Layer : std::uint8_t { FCu, FSilkS };
inline constexpr kv_json::EnumName LAYER_READ[] = {
    {"F.Cu", 0}, {"F.SilkS", 1}, {"F.Silkscreen", 1}};
inline constexpr std::string_view LAYER_WORDS[] = {"F.Cu", "F.Silkscreen"};
inline constexpr kv_json::EnumInfo LAYER{LAYER_WORDS, LAYER_READ};
constexpr const kv_json::EnumInfo& json_enum(Tag<Layer>) {
  return LAYER;
}

struct ThermalVias {
  double drill = 0;
  double diameter = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
};
inline constexpr FieldInfo THERMAL_VIAS_FIELDS[] = {
    req<&ThermalVias::drill>("drill"),
    req<&ThermalVias::diameter>("diameter"),
    req<&ThermalVias::columns>("columns"),
    req<&ThermalVias::rows>("rows"),
};
inline constexpr RecordInfo THERMAL_VIAS{"struct ThermalVias", THERMAL_VIAS_FIELDS};
constexpr const RecordInfo& json_record(Tag<ThermalVias>) {
  return THERMAL_VIAS;
}

struct HeaderParams {
  double pitch = 0;
  std::uint32_t rows = 1;
  std::uint32_t pins_per_row = 0;
  HeaderStyle style = HeaderStyle::Vertical;
  bool socket = false;
  bool pin1_right = false;
};
inline constexpr FieldInfo HEADER_PARAMS_FIELDS[] = {
    req<&HeaderParams::pitch>("pitch"),
    dflt<&HeaderParams::rows>("rows"),
    req<&HeaderParams::pins_per_row>("pinsPerRow"),
    dflt<&HeaderParams::style>("style"),
    dflt<&HeaderParams::socket>("socket").skip_false(),
    dflt<&HeaderParams::pin1_right>("pin1Right").skip_false(),
};
inline constexpr RecordInfo HEADER_PARAMS{"struct HeaderParams", HEADER_PARAMS_FIELDS};
constexpr const RecordInfo& json_record(Tag<HeaderParams>) {
  return HEADER_PARAMS;
}

struct Drill {
  double diameter = 0;
  std::optional<Point> slot;
};
inline constexpr FieldInfo DRILL_FIELDS[] = {
    dflt<&Drill::diameter>("diameter"),
    opt<&Drill::slot>("slot"),
};
inline constexpr RecordInfo DRILL{"struct Drill", DRILL_FIELDS};
constexpr const RecordInfo& json_record(Tag<Drill>) {
  return DRILL;
}

struct Pin {
  std::string number;
  std::string name;
  PadType type = PadType::Smd;
  std::vector<std::string> aliases;
  bool active_low = false;
  std::optional<Drill> drill;
};
inline constexpr FieldInfo PIN_FIELDS[] = {
    req<&Pin::number>("number"),
    req<&Pin::name>("name"),
    req<&Pin::type>("type"),
    dflt<&Pin::aliases>("aliases").skip_empty(),
    dflt<&Pin::active_low>("activeLow").skip_false(),
    opt<&Pin::drill>("drill"),
};
inline constexpr RecordInfo PIN{"struct Pin", PIN_FIELDS};
constexpr const RecordInfo& json_record(Tag<Pin>) {
  return PIN;
}

struct Part {
  std::string id;
  std::vector<std::string> keywords;
  std::vector<Pin> pins;
  std::optional<ThermalVias> vias;
  std::map<std::string, BootLevel> straps;
  std::optional<std::string> note;
};
inline constexpr FieldInfo PART_FIELDS[] = {
    req<&Part::id>("id"),
    dflt<&Part::keywords>("keywords").skip_empty(),
    req<&Part::pins>("pins"),
    opt<&Part::vias>("vias"),
    dflt<&Part::straps>("straps").skip_empty(),
    opt<&Part::note>("note"),
};
inline constexpr RecordInfo PART{"struct Part", PART_FIELDS};
constexpr const RecordInfo& json_record(Tag<Part>) {
  return PART;
}

struct PasteWindow {
  Point at{};
  Point size{};
};
inline constexpr FieldInfo PASTE_WINDOW_FIELDS[] = {
    req<&PasteWindow::at>("at"),
    req<&PasteWindow::size>("size"),
};
inline constexpr RecordInfo PASTE_WINDOW{"struct PasteWindow", PASTE_WINDOW_FIELDS};
constexpr const RecordInfo& json_record(Tag<PasteWindow>) {
  return PASTE_WINDOW;
}

struct SolderJumper {
  std::uint32_t pads = 2;
};
inline constexpr FieldInfo SOLDER_JUMPER_FIELDS[] = {req<&SolderJumper::pads>("pads")};
inline constexpr RecordInfo SOLDER_JUMPER{"struct SolderJumperParams", SOLDER_JUMPER_FIELDS};
constexpr const RecordInfo& json_record(Tag<SolderJumper>) {
  return SOLDER_JUMPER;
}

struct Empty {};
inline constexpr RecordInfo EMPTY{"struct Empty", {}};
constexpr const RecordInfo& json_record(Tag<Empty>) {
  return EMPTY;
}

// Free values, tuples and byte-wide maps.
struct Extras {
  std::vector<std::pair<std::string, Point>> terminals;
  std::map<std::string, std::uint8_t> bits;
  kv_json::Value params;
  std::array<std::string, 2> link{};
};
inline constexpr FieldInfo EXTRAS_FIELDS[] = {
    dflt<&Extras::terminals>("terminals"),
    dflt<&Extras::bits>("bits"),
    dflt<&Extras::params>("params"),
    dflt<&Extras::link>("link"),
};
inline constexpr RecordInfo EXTRAS{"struct Extras", EXTRAS_FIELDS};
constexpr const RecordInfo& json_record(Tag<Extras>) {
  return EXTRAS;
}

// ---- tagged forms ----

struct PullUp {
  std::vector<std::string> signals;
  std::string note;
};
inline constexpr FieldInfo PULL_UP_FIELDS[] = {req<&PullUp::signals>("signals"),
                                               req<&PullUp::note>("note")};
inline constexpr RecordInfo PULL_UP{"struct variant Requirement::PullUp", PULL_UP_FIELDS};
constexpr const RecordInfo& json_record(Tag<PullUp>) {
  return PULL_UP;
}

struct Termination {
  std::vector<std::string> signals;
  std::string value;
  std::string note;
  std::optional<BootLevel> severity;
};
inline constexpr FieldInfo TERMINATION_FIELDS[] = {
    req<&Termination::signals>("signals"), req<&Termination::value>("value"),
    req<&Termination::note>("note"), opt<&Termination::severity>("severity")};
inline constexpr RecordInfo TERMINATION{"struct variant Requirement::Termination",
                                        TERMINATION_FIELDS};
constexpr const RecordInfo& json_record(Tag<Termination>) {
  return TERMINATION;
}

using Requirement = std::variant<PullUp, Termination>;
inline constexpr std::string_view REQUIREMENT_WORDS[] = {"pullUp", "termination"};
inline constexpr kv_json::EnumInfo REQUIREMENT_KINDS{REQUIREMENT_WORDS};
inline constexpr kv_json::InternallyTagged REQUIREMENT{"kind", "internally tagged enum Requirement",
                                                       &REQUIREMENT_KINDS};
constexpr const kv_json::InternallyTagged& json_tagged(Tag<Requirement>) {
  return REQUIREMENT;
}

struct SotParams {
  std::string package;
  Density density = Density::Nominal;
};
inline constexpr FieldInfo SOT_PARAMS_FIELDS[] = {req<&SotParams::package>("package"),
                                                  dflt<&SotParams::density>("density")};
inline constexpr RecordInfo SOT_PARAMS{"struct SotParams", SOT_PARAMS_FIELDS};
constexpr const RecordInfo& json_record(Tag<SotParams>) {
  return SOT_PARAMS;
}

using Generator = std::variant<SotParams, SolderJumper>;
inline constexpr std::string_view GENERATOR_WORDS[] = {"sot", "solder-jumper"};
inline constexpr kv_json::EnumInfo GENERATOR_NAMES{GENERATOR_WORDS};
inline constexpr kv_json::AdjacentlyTagged GENERATOR{
    "generator", "params", "adjacently tagged enum FootprintGenerator", &GENERATOR_NAMES};
constexpr const kv_json::AdjacentlyTagged& json_adjacent(Tag<Generator>) {
  return GENERATOR;
}

struct Package {
  std::string name;
  Generator footprint;
};
inline constexpr FieldInfo PACKAGE_FIELDS[] = {req<&Package::name>("name"),
                                               req<&Package::footprint>("footprint")};
inline constexpr RecordInfo PACKAGE{"struct Package", PACKAGE_FIELDS};
constexpr const RecordInfo& json_record(Tag<Package>) {
  return PACKAGE;
}

struct SettingParam {
  std::string param;
};
inline constexpr FieldInfo SETTING_PARAM_FIELDS[] = {req<&SettingParam::param>("param")};
inline constexpr RecordInfo SETTING_PARAM{"struct Param", SETTING_PARAM_FIELDS,
                                          kv_json::UnknownKeys::Skip};
constexpr const RecordInfo& json_record(Tag<SettingParam>) {
  return SETTING_PARAM;
}

using Setting = std::variant<std::string, SettingParam>;
inline constexpr kv_json::Untagged SETTING{"Setting"};
constexpr const kv_json::Untagged& json_untagged(Tag<Setting>) {
  return SETTING;
}

}  // namespace fixture

namespace fixture {

// A pin number: a text, or a whole number written as its digits.
struct PinNumberCodec {
  using type = std::string;
  static kv_json::ReadStatus read(std::string& out, kv_json::Source& src,
                                  const kv_json::Link& link) {
    constexpr std::string_view expected = R"(a pin number such as "1", 1 or "A12")";
    auto s = kv_json::take_scalar(src, link, expected);
    if (!s) return std::unexpected(std::move(s.error()));
    if (s->kind == kv_json::Kind::String) {
      out = std::string(s->text);
    } else if (s->kind == kv_json::Kind::U64) {
      out = std::to_string(s->u64);
    } else if (s->kind == kv_json::Kind::I64) {
      return kv_json::fail(src, link, src.error("pin numbers can't be negative"));
    } else {
      return kv_json::fail(src, link,
                           src.error(kv_json::invalid_type(kv_json::describe(*s), expected)));
    }
    return {};
  }
  static void write(const std::string& in, kv_json::Sink& sink) { sink.string(in); }
};

struct Identity {
  std::string id;
  std::string name;
};
inline constexpr FieldInfo IDENTITY_FIELDS[] = {req<&Identity::id>("id"),
                                                dflt<&Identity::name>("name").skip_empty()};
inline constexpr RecordInfo IDENTITY{"struct Identity", IDENTITY_FIELDS};
constexpr const RecordInfo& json_record(Tag<Identity>) {
  return IDENTITY;
}

// A record that takes another's fields as its own, and a custom form.
struct DraftPin {
  Identity identity;
  std::string number;
  double page = 0;
};
inline constexpr FieldInfo DRAFT_PIN_FIELDS[] = {
    kv_json::via<&DraftPin::number, PinNumberCodec>("number"),
    kv_json::flat<&DraftPin::identity>(),
    dflt<&DraftPin::page>("page").skip_default(),
};
inline constexpr RecordInfo DRAFT_PIN{"struct DraftPin", DRAFT_PIN_FIELDS};
constexpr const RecordInfo& json_record(Tag<DraftPin>) {
  return DRAFT_PIN;
}

}  // namespace fixture
