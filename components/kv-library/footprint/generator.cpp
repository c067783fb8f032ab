#include "kv-library/footprint/generator.hpp"

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"

namespace kv_library {
namespace {

// The builder of each alternative; "explicit" is the footprint as given.
struct Dispatch {
  BuildResult operator()(const ChipParams& p) const { return build_chip(p); }
  BuildResult operator()(const SodParams& p) const { return build_sod(p); }
  BuildResult operator()(const MelfParams& p) const { return build_melf(p); }
  BuildResult operator()(const MoldedParams& p) const { return build_molded_body(p); }
  BuildResult operator()(const SotParams& p) const { return build_sot(p); }
  BuildResult operator()(const Sot223Params& p) const { return build_sot223(p); }
  BuildResult operator()(const Sot89Params& p) const { return build_sot89(p); }
  BuildResult operator()(const DpakParams& p) const { return build_dpak(p); }
  BuildResult operator()(const SmallOutlineParams& p) const { return build_small_outline(p); }
  BuildResult operator()(const QfpParams& p) const { return build_qfp(p); }
  BuildResult operator()(const NoLeadParams& p) const { return build_no_lead(p); }
  BuildResult operator()(const BgaParams& p) const { return build_bga(p); }
  BuildResult operator()(const CrystalParams& p) const { return build_crystal_smd(p); }
  BuildResult operator()(const Hc49Params& p) const { return build_crystal_hc49_smd(p); }
  BuildResult operator()(const PowerInductorParams& p) const { return build_power_inductor(p); }
  BuildResult operator()(const ElectrolyticParams& p) const { return build_electrolytic(p); }
  BuildResult operator()(const TactileParams& p) const { return build_tactile_switch(p); }
  BuildResult operator()(const HeaderParams& p) const { return build_pin_header(p); }
  BuildResult operator()(const JstParams& p) const { return build_jst(p); }
  BuildResult operator()(const TerminalParams& p) const { return build_screw_terminal(p); }
  BuildResult operator()(const UsbCParams&) const { return build_usb_c(); }
  BuildResult operator()(const UsbMicroBParams&) const { return build_usb_micro_b(); }
  BuildResult operator()(const UsbAParams&) const { return build_usb_a(); }
  BuildResult operator()(const BarrelJackParams&) const { return build_barrel_jack(); }
  BuildResult operator()(const Rj45Params&) const { return build_rj45(); }
  BuildResult operator()(const EncoderParams& p) const { return build_rotary_encoder(p); }
  BuildResult operator()(const MicroSdParams&) const { return build_micro_sd(); }
  BuildResult operator()(const SmaParams&) const { return build_sma(); }
  BuildResult operator()(const DsubParams& p) const { return build_d_sub(p); }
  BuildResult operator()(const HoleParams& p) const { return build_mounting_hole(p); }
  BuildResult operator()(const TestPointParams& p) const { return build_test_point(p); }
  BuildResult operator()(const FiducialParams& p) const { return build_fiducial(p); }
  BuildResult operator()(const TagConnectParams& p) const { return build_tag_connect(p); }
  BuildResult operator()(const SolderJumperParams& p) const { return build_solder_jumper(p); }
  BuildResult operator()(const LandPatternParams& p) const { return build_land_pattern(p); }
  BuildResult operator()(const Footprint& fp) const { return clone_footprint(fp); }
};

}  // namespace

const kv_json::AdjacentlyTagged& json_adjacent(kv_json::Tag<GeneratorParams>) {
  static const kv_json::AdjacentlyTagged generator{"generator", "params",
                                                   "adjacently tagged enum FootprintGenerator",
                                                   &json_enum(kv_json::Tag<GeneratorName>{})};
  return generator;
}

kv_json::Value FootprintGenerator::to_value() const {
  return kv_json::to_json_value(*this);
}

void FootprintGenerator::write_json(std::string& out) const {
  kv_json::CompactWriter w(out);
  kv_json::write_json(*this, w);
}

BuildResult FootprintGenerator::build() const {
  BuildResult built = std::visit(Dispatch{}, params);
  if (!built) return built;
  Footprint& fp = *built;
  // A footprint given whole keeps exactly what it was given.
  if (generator() != GeneratorName::explicit_ && !fp.model) fp.model = kicad_model(fp.name);
  if (auto e = check_footprint(fp)) return std::unexpected(std::move(*e));
  if (fp.body) {
    if (auto e = fp.body->check()) return std::unexpected(std::move(*e));
  }
  return built;
}

BuildResult FootprintMemo::build(const FootprintGenerator& generator) {
  if (generator.generator() == GeneratorName::explicit_) return generator.build();
  key_.clear();
  generator.write_json(key_);
  std::vector<Entry>& same_text = built_[key_];
  for (const Entry& e : same_text) {
    if (e.generator == generator) return e.built;
  }
  same_text.push_back(Entry{generator, generator.build()});
  return same_text.back().built;
}

}  // namespace kv_library
