// The builder slots of the generators whose families are not written yet.
// Each answers that its generator is not available; a family's module takes
// its slots over by defining them and deleting them here (see generator.hpp).
#include "kv-library/footprint/generator.hpp"

namespace kv_library {

BuildResult build_sot223(const Sot223Params&) {
  return std::unexpected(not_built_yet(GeneratorName::sot223));
}

BuildResult build_sot89(const Sot89Params&) {
  return std::unexpected(not_built_yet(GeneratorName::sot89));
}

BuildResult build_dpak(const DpakParams&) {
  return std::unexpected(not_built_yet(GeneratorName::dpak));
}

BuildResult build_crystal_smd(const CrystalParams&) {
  return std::unexpected(not_built_yet(GeneratorName::crystal_smd));
}

BuildResult build_crystal_hc49_smd(const Hc49Params&) {
  return std::unexpected(not_built_yet(GeneratorName::crystal_hc49_smd));
}

BuildResult build_power_inductor(const PowerInductorParams&) {
  return std::unexpected(not_built_yet(GeneratorName::power_inductor));
}

BuildResult build_electrolytic(const ElectrolyticParams&) {
  return std::unexpected(not_built_yet(GeneratorName::electrolytic));
}

BuildResult build_tactile_switch(const TactileParams&) {
  return std::unexpected(not_built_yet(GeneratorName::tactile_switch));
}

BuildResult build_pin_header(const HeaderParams&) {
  return std::unexpected(not_built_yet(GeneratorName::pin_header));
}

BuildResult build_jst(const JstParams&) {
  return std::unexpected(not_built_yet(GeneratorName::jst));
}

BuildResult build_screw_terminal(const TerminalParams&) {
  return std::unexpected(not_built_yet(GeneratorName::screw_terminal));
}

BuildResult build_usb_c() {
  return std::unexpected(not_built_yet(GeneratorName::usb_c));
}

BuildResult build_usb_micro_b() {
  return std::unexpected(not_built_yet(GeneratorName::usb_micro_b));
}

BuildResult build_usb_a() {
  return std::unexpected(not_built_yet(GeneratorName::usb_a));
}

BuildResult build_barrel_jack() {
  return std::unexpected(not_built_yet(GeneratorName::barrel_jack));
}

BuildResult build_rj45() {
  return std::unexpected(not_built_yet(GeneratorName::rj45));
}

BuildResult build_rotary_encoder(const EncoderParams&) {
  return std::unexpected(not_built_yet(GeneratorName::rotary_encoder));
}

BuildResult build_micro_sd() {
  return std::unexpected(not_built_yet(GeneratorName::micro_sd));
}

BuildResult build_sma() {
  return std::unexpected(not_built_yet(GeneratorName::sma));
}

BuildResult build_d_sub(const DsubParams&) {
  return std::unexpected(not_built_yet(GeneratorName::d_sub));
}

BuildResult build_mounting_hole(const HoleParams&) {
  return std::unexpected(not_built_yet(GeneratorName::mounting_hole));
}

BuildResult build_test_point(const TestPointParams&) {
  return std::unexpected(not_built_yet(GeneratorName::test_point));
}

BuildResult build_fiducial(const FiducialParams&) {
  return std::unexpected(not_built_yet(GeneratorName::fiducial));
}

BuildResult build_tag_connect(const TagConnectParams&) {
  return std::unexpected(not_built_yet(GeneratorName::tag_connect));
}

BuildResult build_solder_jumper(const SolderJumperParams&) {
  return std::unexpected(not_built_yet(GeneratorName::solder_jumper));
}

BuildResult build_land_pattern(const LandPatternParams&) {
  return std::unexpected(not_built_yet(GeneratorName::land_pattern));
}

}  // namespace kv_library
