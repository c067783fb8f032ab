// A library package's footprint: one of 36 generators with its parameter
// record, read and written as {"generator": name, "params": record} (or the
// array [name, record]) on every route, and built into a checked Footprint.
//
//   auto g = kv_json::from_value_with_path<kv_library::FootprintGenerator>(value);
//   std::expected<Footprint, std::string> fp = g->build();
//   kv_json::Value v = kv_json::to_json_value(*g);   // "generator" first, then "params"
//
// Reading: other keys of the envelope are skipped; "params" is required even
// when its record has no required member; params given before "generator" are
// held whole and read once the name is known, so a failure inside them is
// placed at the record itself. The input records of crystal-hc49-smd,
// power-inductor and electrolytic are completed while reading; a completion
// sentence is the read's error.
//
// Building (FootprintGenerator::build): the generator's builder runs; then,
// unless the record is "explicit" and only when the builder set no model, the
// footprint takes the KiCad model of its name from the built-in table; then
// check_footprint and Body::check. The first sentence met is the answer.
//
// Each generator has one builder slot below, a plain function named after it
// (`build_chip`, `build_sod`, ...), defined in its family's module under
// footprint/generators/: a builder checks its parameters, places pads, fills a
// FootprintSketch and returns finish_footprint(sketch).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/footprint/generator_params.hpp"

namespace kv_library {

using BuildResult = std::expected<Footprint, std::string>;

// One alternative per generator, in the order of GeneratorName.
using GeneratorParams =
    std::variant<ChipParams, SodParams, MelfParams, MoldedParams, SotParams, Sot223Params,
                 Sot89Params, DpakParams, SmallOutlineParams, QfpParams, NoLeadParams, BgaParams,
                 CrystalParams, Hc49Params, PowerInductorParams, ElectrolyticParams, TactileParams,
                 HeaderParams, JstParams, TerminalParams, UsbCParams, UsbMicroBParams, UsbAParams,
                 BarrelJackParams, Rj45Params, EncoderParams, MicroSdParams, SmaParams, DsubParams,
                 HoleParams, TestPointParams, FiducialParams, TagConnectParams, SolderJumperParams,
                 LandPatternParams, Footprint>;
static_assert(std::variant_size_v<GeneratorParams> == std::size_t(GeneratorName::explicit_) + 1);

const kv_json::AdjacentlyTagged& json_adjacent(kv_json::Tag<GeneratorParams>);

struct FootprintGenerator {
  GeneratorParams params;

  GeneratorName generator() const noexcept { return static_cast<GeneratorName>(params.index()); }
  // The finished, checked footprint, or the first sentence against it.
  BuildResult build() const;
  // {"generator": name, "params": record} as a value (snapshot items and their
  // hashes) or appended as compact text (saved parts); the same members both ways.
  kv_json::Value to_value() const;
  void write_json(std::string& out) const;

  friend bool operator==(const FootprintGenerator&, const FootprintGenerator&) = default;
};

// Footprints already built, for one pass over many parts (a library load):
// parts sharing a package give the same generator and parameters, and a
// build depends on nothing else, so each distinct generator is built once and
// its result (footprint or sentence) handed out as a copy. A generator is
// found by its compact text and confirmed equal member by member; "explicit"
// footprints are built every time (their text leaves out a -0 rotation, and
// a copy is all their build makes).
class FootprintMemo {
 public:
  BuildResult build(const FootprintGenerator& generator);

 private:
  struct Entry {
    FootprintGenerator generator;
    BuildResult built;
  };
  std::unordered_map<std::string, std::vector<Entry>> built_;
  std::string key_;
};

// The KiCad model the built-in table gives a footprint name (exact match), as
// a copy; nothing for a name it does not hold.
std::optional<Model3d> kicad_model(std::string_view footprint_name);

// ---- builder slots, one per generator ("explicit" has none: it is a copy) ----
BuildResult build_chip(const ChipParams& p);
BuildResult build_sod(const SodParams& p);
BuildResult build_melf(const MelfParams& p);
BuildResult build_molded_body(const MoldedParams& p);
BuildResult build_sot(const SotParams& p);
BuildResult build_sot223(const Sot223Params& p);
BuildResult build_sot89(const Sot89Params& p);
BuildResult build_dpak(const DpakParams& p);
BuildResult build_small_outline(const SmallOutlineParams& p);
BuildResult build_qfp(const QfpParams& p);
BuildResult build_no_lead(const NoLeadParams& p);
BuildResult build_bga(const BgaParams& p);
BuildResult build_crystal_smd(const CrystalParams& p);
BuildResult build_crystal_hc49_smd(const Hc49Params& p);
BuildResult build_power_inductor(const PowerInductorParams& p);
BuildResult build_electrolytic(const ElectrolyticParams& p);
BuildResult build_tactile_switch(const TactileParams& p);
BuildResult build_pin_header(const HeaderParams& p);
BuildResult build_jst(const JstParams& p);
BuildResult build_screw_terminal(const TerminalParams& p);
// The one-model connectors draw their single footprint; the record names it.
BuildResult build_usb_c();
BuildResult build_usb_micro_b();
BuildResult build_usb_a();
BuildResult build_barrel_jack();
BuildResult build_rj45();
BuildResult build_rotary_encoder(const EncoderParams& p);
BuildResult build_micro_sd();
BuildResult build_sma();
BuildResult build_d_sub(const DsubParams& p);
BuildResult build_mounting_hole(const HoleParams& p);
BuildResult build_test_point(const TestPointParams& p);
BuildResult build_fiducial(const FiducialParams& p);
BuildResult build_tag_connect(const TagConnectParams& p);
BuildResult build_solder_jumper(const SolderJumperParams& p);
BuildResult build_land_pattern(const LandPatternParams& p);

}  // namespace kv_library

// Read from a parsed value (a library file, a draft), a bad number inside a point
// or triple is reported at the point, not at its index.
template <>
inline constexpr bool kv_json::unindexed_points<kv_library::FootprintGenerator> = true;

namespace kv_json {

// The envelope around the parameter variant.
template <>
struct Codec<kv_library::FootprintGenerator> {
  using type = kv_library::FootprintGenerator;
  static ReadStatus read(type& out, Source& src, const Link& link) {
    return Codec<kv_library::GeneratorParams>::read(out.params, src, link);
  }
  static void write(const type& in, Sink& sink) {
    Codec<kv_library::GeneratorParams>::write(in.params, sink);
  }
};

}  // namespace kv_json
