// The parameter records of the footprint generators, one per generator, as a
// library package names them in its "footprint" {generator, params} record.
//
// Every record refuses unknown keys and reads from an object or an array of
// its values in key order. Writers leave out absent optional members; members
// with a default are always written except where noted (`pin1Right` only when
// true, `missing` of a ball grid only when not empty).
//
// Three generators read an input record of optional members and complete it
// at once (`Hc49Spec`, `ElectrolyticSpec`, `PowerInductorSpec`): from a named
// preset whose values the given members replace, or from members that must
// then all be given. Only the completed record is held and written, so a
// written record reads back through the "all given" rule.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/footprint/land_pattern.hpp"

namespace kv_library {

using MinMax = Point;  // [min, max]

// Land sizes given directly: outer extent over both lands, gap between them,
// land width.
struct LandOverride {
  double z = 0.0;
  double g = 0.0;
  double x = 0.0;
  // The override itself when g > 0, z > g, z < 100 and x > 0, else the sentence.
  std::expected<LandOverride, std::string> check() const;
  friend bool operator==(const LandOverride&, const LandOverride&) = default;
};

struct ThermalVias {
  double drill = 0.0;
  double diameter = 0.0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  friend bool operator==(const ThermalVias&, const ThermalVias&) = default;
};

struct ExposedPad {
  Point size{};
  std::optional<std::string> number;
  std::optional<double> paste_coverage;
  std::optional<double> paste_gap;
  std::optional<double> paste_inset;
  std::optional<ThermalVias> thermal_vias;
  friend bool operator==(const ExposedPad&, const ExposedPad&) = default;
};

struct TwoTerminalDims {
  MinMax span{};
  MinMax terminal_length{};
  MinMax terminal_width{};
  double body_length = 0.0;
  double body_width = 0.0;
  double height = 0.0;
  friend bool operator==(const TwoTerminalDims&, const TwoTerminalDims&) = default;
};

struct ChipParams {
  std::string size;
  ChipKind kind = ChipKind::resistor;
  Density density = Density::nominal;
  friend bool operator==(const ChipParams&, const ChipParams&) = default;
};

struct SodParams {
  std::optional<std::string> package;
  std::optional<TwoTerminalDims> dims;
  Density density = Density::nominal;
  friend bool operator==(const SodParams&, const SodParams&) = default;
};

struct MelfParams {
  MelfPackage package = MelfPackage::mini_melf;
  Density density = Density::nominal;
  friend bool operator==(const MelfParams&, const MelfParams&) = default;
};

struct MoldedParams {
  std::optional<std::string> package;
  std::optional<TwoTerminalDims> dims;
  bool polarized = true;
  Density density = Density::nominal;
  friend bool operator==(const MoldedParams&, const MoldedParams&) = default;
};

struct SotParams {
  SotPackage package = SotPackage::sot_23;
  Density density = Density::nominal;
  friend bool operator==(const SotParams&, const SotParams&) = default;
};

struct Sot223Params {
  std::string tab = "2";  // the number of the tab pad
  Density density = Density::nominal;
  friend bool operator==(const Sot223Params&, const Sot223Params&) = default;
};

struct Sot89Params {
  Density density = Density::nominal;
  friend bool operator==(const Sot89Params&, const Sot89Params&) = default;
};

struct DpakParams {
  std::string package;  // TO-252-2 (DPAK) or TO-263-2 (D2PAK) and their other names
  Density density = Density::nominal;
  friend bool operator==(const DpakParams&, const DpakParams&) = default;
};

struct SmallOutlineParams {
  std::optional<std::string> package;
  std::optional<std::uint32_t> pins;
  std::optional<double> pitch;
  std::optional<MinMax> lead_span;
  std::optional<MinMax> foot_length;
  std::optional<MinMax> lead_width;
  std::optional<MinMax> body_width;
  std::optional<MinMax> body_length;
  std::optional<double> height;
  std::optional<LandOverride> land;
  std::optional<ExposedPad> exposed_pad;
  Density density = Density::nominal;
  friend bool operator==(const SmallOutlineParams&, const SmallOutlineParams&) = default;
};

struct QfpParams {
  std::optional<std::string> package;
  std::optional<std::uint32_t> pins_per_side;
  std::optional<double> pitch;
  std::optional<MinMax> lead_span;
  std::optional<MinMax> foot_length;
  std::optional<MinMax> lead_width;
  std::optional<MinMax> body;
  std::optional<double> height;
  std::optional<LandOverride> land;
  Density density = Density::nominal;
  friend bool operator==(const QfpParams&, const QfpParams&) = default;
};

struct NoLeadParams {
  std::uint32_t pins_x = 0;
  std::uint32_t pins_y = 0;
  double pitch = 0.0;
  MinMax body_x{};
  MinMax body_y{};
  MinMax terminal_length{};
  MinMax terminal_width{};
  double height = 0.0;
  std::optional<Point> exposed_pad;
  std::optional<std::string> exposed_pad_number;
  std::optional<double> paste_coverage;
  std::optional<double> paste_gap;
  std::optional<double> paste_inset;
  std::optional<ThermalVias> thermal_vias;
  std::optional<LandOverride> land;
  Density density = Density::nominal;
  friend bool operator==(const NoLeadParams&, const NoLeadParams&) = default;
};

struct BgaParams {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  double pitch = 0.0;
  double ball = 0.0;
  std::optional<double> land;
  Vec3 body{};
  std::vector<std::string> missing;  // ball names, as given
  Density density = Density::nominal;
  // The record as its writer writes it: `land` only when set, `missing` only
  // when not empty.
  kv_json::Value to_value() const;
  friend bool operator==(const BgaParams&, const BgaParams&) = default;
};

struct CrystalParams {
  std::optional<std::string> package;
  std::optional<std::uint32_t> pads;
  std::optional<Point> pad_size;
  std::optional<Point> pad_pitch;
  std::optional<Vec3> body;
  bool terminals_only = false;
  Density density = Density::nominal;
  friend bool operator==(const CrystalParams&, const CrystalParams&) = default;
};

// The crystal-hc49-smd record as read; completed into Hc49Params.
struct Hc49Spec {
  std::optional<std::string> package;
  std::optional<Point> pad_size;
  std::optional<double> pad_pitch;
  std::optional<Vec3> body;
};
struct Hc49Params {
  Point pad_size{};
  double pad_pitch = 0.0;
  Vec3 body{};
  // A preset (HC49-SD, HC-49SMD, HC-49S-SMD) with the given members over it,
  // or all three members given.
  static std::expected<Hc49Params, std::string> from_spec(const Hc49Spec& spec);
  friend bool operator==(const Hc49Params&, const Hc49Params&) = default;
};

// The power-inductor record as read; completed into PowerInductorParams.
struct PowerInductorSpec {
  std::optional<std::string> series;
  std::optional<Vec3> body;
  std::optional<Point> pad_size;
  std::optional<double> pad_pitch;
};
struct PowerInductorParams {
  Vec3 body{};
  Point pad_size{};
  double pad_pitch = 0.0;
  static std::expected<PowerInductorParams, std::string> from_spec(const PowerInductorSpec& spec);
  friend bool operator==(const PowerInductorParams&, const PowerInductorParams&) = default;
};

// The electrolytic record as read; completed into ElectrolyticParams.
struct ElectrolyticSpec {
  std::optional<std::string> size;  // "6.3x5.4"
  std::optional<double> diameter;
  std::optional<double> height;
  std::optional<Point> pad_size;
  std::optional<double> pad_pitch;
};
struct ElectrolyticParams {
  double diameter = 0.0;
  double height = 0.0;
  Point pad_size{};
  double pad_pitch = 0.0;
  static std::expected<ElectrolyticParams, std::string> from_spec(const ElectrolyticSpec& spec);
  friend bool operator==(const ElectrolyticParams&, const ElectrolyticParams&) = default;
};

std::expected<ElectrolyticParams, std::string> resolve_electrolytic(const ElectrolyticSpec& spec);
std::expected<PowerInductorParams, std::string> resolve_power_inductor(
    const PowerInductorSpec& spec);

using Terminal = std::pair<std::string, Point>;  // pad number and centre

struct TactileParams {
  std::optional<std::string> package;
  std::vector<Terminal> terminals;
  std::optional<Point> pad_size;
  std::optional<double> drill;
  std::optional<Vec3> body;
  friend bool operator==(const TactileParams&, const TactileParams&) = default;
};

struct HeaderParams {
  double pitch = 0.0;
  std::uint32_t rows = 1;
  std::uint32_t pins_per_row = 0;
  HeaderStyle style = HeaderStyle::vertical;
  bool socket = false;
  bool pin1_right = false;
  friend bool operator==(const HeaderParams&, const HeaderParams&) = default;
};

struct JstParams {
  JstSeries series = JstSeries::ph;
  std::uint32_t pins = 0;
  HeaderStyle style = HeaderStyle::vertical;
  friend bool operator==(const JstParams&, const JstParams&) = default;
};

struct TerminalParams {
  double pitch = 0.0;
  std::uint32_t pins = 0;
  std::optional<double> drill;
  std::optional<double> pad;
  friend bool operator==(const TerminalParams&, const TerminalParams&) = default;
};

// The connectors drawn to one maker's layout name their model only.
struct UsbCParams {
  UsbCModel model = UsbCModel::hro_type_c_31_m_12;
  friend bool operator==(const UsbCParams&, const UsbCParams&) = default;
};
struct UsbMicroBParams {
  UsbMicroBModel model = UsbMicroBModel::xkb_u254_051t_4bh83_f1s;
  friend bool operator==(const UsbMicroBParams&, const UsbMicroBParams&) = default;
};
struct UsbAParams {
  UsbAModel model = UsbAModel::ds1095_wnr0;
  friend bool operator==(const UsbAParams&, const UsbAParams&) = default;
};
struct BarrelJackParams {
  BarrelJackModel model = BarrelJackModel::pj_002a;
  friend bool operator==(const BarrelJackParams&, const BarrelJackParams&) = default;
};
struct Rj45Params {
  Rj45Model model = Rj45Model::hr911105a;
  friend bool operator==(const Rj45Params&, const Rj45Params&) = default;
};
struct EncoderParams {
  EncoderModel model = EncoderModel::ec11e;
  friend bool operator==(const EncoderParams&, const EncoderParams&) = default;
};
struct MicroSdParams {
  MicroSdModel model = MicroSdModel::dm3at_sf_pejm5;
  friend bool operator==(const MicroSdParams&, const MicroSdParams&) = default;
};
struct SmaParams {
  SmaModel model = SmaModel::bwsma_kwe_z001;
  friend bool operator==(const SmaParams&, const SmaParams&) = default;
};

struct DsubParams {
  std::uint32_t pins = 0;
  bool socket = false;
  double edge_pin_offset = 7.7;
  double mounting_holes_offset = 9.12;
  friend bool operator==(const DsubParams&, const DsubParams&) = default;
};

struct HoleParams {
  std::string size;  // M2, M2.5, M3, M4
  HoleStyle style = HoleStyle::npth;
  friend bool operator==(const HoleParams&, const HoleParams&) = default;
};

struct TestPointParams {
  double diameter = 1.0;
  std::optional<double> drill;  // absent: a surface test point
  friend bool operator==(const TestPointParams&, const TestPointParams&) = default;
};

struct FiducialParams {
  double copper = 1.0;
  std::optional<double> mask;  // absent: twice the copper
  bool local = false;
  friend bool operator==(const FiducialParams&, const FiducialParams&) = default;
};

struct TagConnectParams {
  std::string model;  // TC2030-IDC-NL
  friend bool operator==(const TagConnectParams&, const TagConnectParams&) = default;
};

struct SolderJumperParams {
  std::uint32_t pads = 0;
  friend bool operator==(const SolderJumperParams&, const SolderJumperParams&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<LandOverride>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ThermalVias>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ExposedPad>);
const kv_json::RecordInfo& json_record(kv_json::Tag<TwoTerminalDims>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ChipParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SodParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<MelfParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<MoldedParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SotParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Sot223Params>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Sot89Params>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DpakParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SmallOutlineParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<QfpParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<NoLeadParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BgaParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<CrystalParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Hc49Spec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PowerInductorSpec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<ElectrolyticSpec>);
const kv_json::RecordInfo& json_record(kv_json::Tag<TactileParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<HeaderParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<JstParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<TerminalParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<UsbCParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<UsbMicroBParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<UsbAParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BarrelJackParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Rj45Params>);
const kv_json::RecordInfo& json_record(kv_json::Tag<EncoderParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<MicroSdParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SmaParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<DsubParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<HoleParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<TestPointParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<FiducialParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<TagConnectParams>);
const kv_json::RecordInfo& json_record(kv_json::Tag<SolderJumperParams>);

// The completed records read as their input record, completed at once (a
// completion sentence fails the read at the record's place), and are written
// completed.
const kv_json::RecordInfo& completed_record(kv_json::Tag<Hc49Params>);
const kv_json::RecordInfo& completed_record(kv_json::Tag<PowerInductorParams>);
const kv_json::RecordInfo& completed_record(kv_json::Tag<ElectrolyticParams>);

}  // namespace kv_library

namespace kv_json {

template <class Params, class Spec>
struct CompletedCodec {
  using type = Params;
  static ReadStatus read(Params& out, Source& src, const Link& link) {
    Spec spec{};
    if (auto ok = read_record(json_record(Tag<Spec>{}), &spec, src, link); !ok) return ok;
    auto done = Params::from_spec(spec);
    if (!done) return fail(src, link, src.error(std::move(done.error())));
    out = std::move(*done);
    return {};
  }
  static void write(const Params& in, Sink& sink) {
    write_record(kv_library::completed_record(Tag<Params>{}), &in, sink);
  }
};

template <>
struct Codec<kv_library::Hc49Params>
    : CompletedCodec<kv_library::Hc49Params, kv_library::Hc49Spec> {};
template <>
struct Codec<kv_library::PowerInductorParams>
    : CompletedCodec<kv_library::PowerInductorParams, kv_library::PowerInductorSpec> {};
template <>
struct Codec<kv_library::ElectrolyticParams>
    : CompletedCodec<kv_library::ElectrolyticParams, kv_library::ElectrolyticSpec> {};

}  // namespace kv_json
