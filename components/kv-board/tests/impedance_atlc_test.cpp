// The field solver against an independent one: Debian's atlc, which solves a
// whole cross-section drawn as a bitmap. Each case is drawn from the same half
// model field_impedance solves, mirrored to full width, with ground along the
// bitmap's edges (far from the track, where the model has mirrors; a microstrip's
// open top is drawn 2.5 mm up). Skipped
// when atlc isn't installed.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "atlc_oracle.hpp"
#include "kv-board/impedance.hpp"

namespace kv_board {
namespace {

using atlc_oracle::atlc_impedance;

TEST(FieldSolverAgainstAtlc, ThickEtchedCoplanarAndMaskedLines) {
  if (!atlc_oracle::atlc_installed()) GTEST_SKIP() << "atlc not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("kv_atlc_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  ImpedanceStackup bare;
  ImpedanceStackup etched;
  etched.etch = 0.02;
  ImpedanceStackup masked;
  masked.mask = {true, 0.02, 0.03, 3.8};
  TraceLayer strip;
  strip.layer = IN1_CU;
  strip.below = {{std::nullopt, 0.2, 4.5}};
  strip.above = {{std::nullopt, 0.2, 4.5}};
  strip.copper = 0.05;
  TraceLayer micro;
  micro.layer = F_CU;
  micro.below = {{std::nullopt, 0.2, 4.5}};
  micro.copper = 0.035;

  const struct {
    const char* name;
    const ImpedanceStackup* stackup;
    const TraceLayer* layer;
    FieldTrack track;
    double pixel;
    double half_width;
    double top;  // where the drawing's top ground lies
  } cases[] = {
      {"thick stripline", &bare, &strip, {0.2, {}, {}}, 0.0025, 1.5, 1.0},
      {"etched stripline", &etched, &strip, {0.2, {}, {}}, 0.0025, 1.5, 1.0},
      {"coplanar stripline", &bare, &strip, {0.2, {}, 0.15}, 0.0025, 1.5, 1.0},
      {"masked microstrip", &masked, &micro, {0.3, {}, {}}, 0.005, 2.5, 2.5},
  };
  for (const auto& c : cases) {
    const double ours = field_impedance(*c.stackup, *c.layer, c.track, FieldMode::Single).impedance;
    const FieldModel m = impedance_field_model(*c.stackup, *c.layer, c.track, FieldMode::Single);
    const double theirs = atlc_impedance(m, c.pixel, std::min(c.half_width, m.width), c.top, dir);
    ASSERT_GT(theirs, 0) << c.name;
    EXPECT_NEAR(ours, theirs, 0.03 * theirs) << c.name;
    std::printf("%s: field %.3f, atlc %.3f ohms\n", c.name, ours, theirs);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv_board
