// The builder slots of the generators whose families are not written yet.
// Each answers that its generator is not available; a family's module takes
// its slots over by defining them and deleting them here (see generator.hpp).
#include "kv-library/footprint/generator.hpp"

namespace kv_library {

BuildResult build_chip(const ChipParams&) {
  return std::unexpected(not_built_yet(GeneratorName::chip));
}

BuildResult build_sod(const SodParams&) {
  return std::unexpected(not_built_yet(GeneratorName::sod));
}

BuildResult build_melf(const MelfParams&) {
  return std::unexpected(not_built_yet(GeneratorName::melf));
}

BuildResult build_molded_body(const MoldedParams&) {
  return std::unexpected(not_built_yet(GeneratorName::molded_body));
}

BuildResult build_sot(const SotParams&) {
  return std::unexpected(not_built_yet(GeneratorName::sot));
}

BuildResult build_small_outline(const SmallOutlineParams&) {
  return std::unexpected(not_built_yet(GeneratorName::small_outline));
}

BuildResult build_qfp(const QfpParams&) {
  return std::unexpected(not_built_yet(GeneratorName::qfp));
}

BuildResult build_no_lead(const NoLeadParams&) {
  return std::unexpected(not_built_yet(GeneratorName::no_lead));
}

BuildResult build_bga(const BgaParams&) {
  return std::unexpected(not_built_yet(GeneratorName::bga));
}

}  // namespace kv_library
