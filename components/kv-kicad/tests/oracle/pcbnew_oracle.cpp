// Debian's KiCad 6 pcbnew as the reference for the pads of the converted
// footprints: numbers, positions (y negated), sizes, drills and orientations
// within 0.001 mm and 0.001 degrees, shapes, types and the sides of copper
// and mask. Runs only where /usr/bin/python3 can
// import pcbnew (the default python3 here cannot see it); skipped elsewhere.
// Pads whose conversion is not one-for-one are left out: custom pads (their
// copper is an outline here), pads with a drill offset (the copper centre
// moves) and bare holes of no size (they take the hole's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/notes.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

struct OraclePad {
  std::string number;
  double x = 0, y = 0, w = 0, h = 0, drill_x = 0, drill_y = 0, angle = 0;
  int shape = 0, attribute = 0;
  std::string sides;  // "F", "B" copper and "f", "b" mask in that order; "-" none
  int outlines = 0;   // a custom pad's merged copper: its outlines and area (mm^2)
  double area = 0;
};

// The shoelace area of a ring (mm^2).
double ring_area(const std::vector<kv_library::Point>& ring) {
  double twice = 0;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % n];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return std::fabs(twice) / 2;
}

// pcbnew's shape and attribute codes of a library pad.
int pcbnew_shape(kv_library::PadShape shape) {
  using S = kv_library::PadShape;
  switch (shape) {
    case S::circle: return 0;
    case S::rect: return 1;
    case S::oval: return 2;
    case S::trapezoid: return 3;
    case S::roundrect: return 4;
    case S::chamfered_rect: return 5;
    case S::custom: return 6;
  }
  return -1;
}
int pcbnew_attribute(kv_library::PadType type) {
  using T = kv_library::PadType;
  switch (type) {
    case T::tht: return 0;
    case T::smd: return 1;
    case T::connector: return 2;
    case T::npth: return 3;
  }
  return -1;
}
std::string pad_sides(const kv_library::Pad& pad) {
  using L = kv_library::Layer;
  const auto on = [&](L a, L b) {
    return std::ranges::any_of(pad.layers, [&](L l) { return l == a || l == b; });
  };
  std::string sides;
  if (on(L::f_cu, L::all_cu)) sides += 'F';
  if (on(L::b_cu, L::all_cu)) sides += 'B';
  if (on(L::f_mask, L::all_mask)) sides += 'f';
  if (on(L::b_mask, L::all_mask)) sides += 'b';
  return sides.empty() ? "-" : sides;
}

bool near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance;
}
bool near_angle(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d <= 0.001 || 360.0 - d <= 0.001;
}

TEST(KicadPcbnewOracle, PadsMatchPcbnew) {
  const fs::path root = "/usr/share/kicad/footprints";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is not installed";
  if (std::system("/usr/bin/python3 -c 'import pcbnew' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Debian's pcbnew module is not importable by /usr/bin/python3";
  }
  // Fixed paths only: the script and the folder are this build's own.
  const std::string command =
      std::string("/usr/bin/python3 '") + KV_ORACLE_SCRIPT + "' '" + root.string() + "'";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::map<std::pair<std::string, std::string>, std::vector<OraclePad>> oracle;
  std::string line;
  for (int c; (c = std::fgetc(child)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    line.clear();
    if (f.size() < 15) continue;
    OraclePad p{f[2],
                std::stod(f[3]),
                std::stod(f[4]),
                std::stod(f[5]),
                std::stod(f[6]),
                std::stod(f[7]),
                std::stod(f[8]),
                std::stod(f[9]),
                std::stoi(f[10]),
                std::stoi(f[11]),
                f[12],
                std::stoi(f[13]),
                std::stod(f[14])};
    oracle[{f[0], f[1]}].push_back(p);
  }
  ASSERT_EQ(pclose(child), 0);
  ASSERT_GT(oracle.size(), 10'000u);

  std::size_t compared = 0, differing = 0, custom_compared = 0,
              custom_pieces = 0;
  double worst_area = 0;
  for (const auto& [key, pads] : oracle) {
    const fs::path file = root / (key.first + ".pretty") / (key.second + ".kicad_mod");
    std::uint64_t total = 0;
    auto bytes = read_capped_file(total, file, SexprLimits{}.file_bytes);
    ASSERT_TRUE(bytes) << file;
    auto fp = read_kicad_footprint_file(*bytes, SexprLimits{});
    ASSERT_TRUE(fp) << file;
    ASSERT_EQ(fp->pads.size(), pads.size()) << file;
    for (std::size_t i = 0; i < pads.size(); ++i) {
      const KicadPad& kpad = fp->pads[i];
      const OraclePad& want = pads[i];
      const bool offset = kpad.drill && kpad.drill->offset &&
                          (kpad.drill->offset->first != 0 || kpad.drill->offset->second != 0);
      if (offset) continue;
      if (kpad.shape == KicadPadShape::Custom) {
        // The merged copper against pcbnew's merge of the same primitives: the
        // two approximate arcs differently (up to 1.3 % on Debian's smallest
        // paste pads), so the areas agree to 2 %. Copper in pieces (a ring
        // around a hole has no single outline here) is counted, not compared.
        KicadConversionState state;
        const auto converted = convert_kicad_pad(kpad, pad_defaults(*fp), state);
        custom_pieces += converted.size() > 1;
        if (converted.size() != 1 || converted[0].shape != kv_library::PadShape::custom) continue;
        const kv_library::Pad& got = converted[0];
        ++custom_compared;
        const double area = ring_area(got.polygon);
        const double relative = std::fabs(area - want.area) / std::max(want.area, 1e-9);
        worst_area = std::max(worst_area, relative);
        const bool same = got.number == want.number && want.outlines == 1 &&
                          near(got.at[0], want.x, 0.001) && near(got.at[1], -want.y, 0.001) &&
                          near_angle(got.rotation, want.angle) && relative <= 0.02;
        if (!same && ++differing <= 20) {
          ADD_FAILURE() << file << " custom pad " << i << " `" << want.number << "`: ours at ("
                        << got.at[0] << ", " << got.at[1] << ") rotation " << got.rotation
                        << " area " << area << "; pcbnew at (" << want.x << ", " << want.y
                        << ") angle " << want.angle << " area " << want.area << " in "
                        << want.outlines << " outline(s)";
        }
        continue;
      }
      if (kpad.size.first <= 0 || kpad.size.second <= 0) continue;
      KicadConversionState state;
      const auto converted = convert_kicad_pad(kpad, pad_defaults(*fp), state);
      if (converted.size() != 1) continue;
      const kv_library::Pad& got = converted[0];
      // A slot across the pad is stood lengthwise by a quarter turn.
      const bool turned = got.drill && got.drill->slot && kpad.drill->size &&
                          kpad.drill->size->first > kpad.drill->size->second;
      const double w = turned ? got.size[1] : got.size[0];
      const double h = turned ? got.size[0] : got.size[1];
      double dx = 0, dy = 0;
      if (got.drill && got.drill->diameter) dx = dy = *got.drill->diameter;
      if (got.drill && got.drill->slot) {
        dx = turned ? (*got.drill->slot)[1] : (*got.drill->slot)[0];
        dy = turned ? (*got.drill->slot)[0] : (*got.drill->slot)[1];
      }
      const bool drilled = want.drill_x > 0 && got.type != kv_library::PadType::smd &&
                           got.type != kv_library::PadType::connector;
      const bool circle = got.shape == kv_library::PadShape::circle;
      ++compared;
      const bool same =
          got.number == want.number && near(got.at[0], want.x, 0.001) &&
          near(got.at[1], -want.y, 0.001) && near(w, want.w, 0.001) &&
          (circle || near(h, want.h, 0.001)) &&
          (!drilled || (near(dx, want.drill_x, 0.001) && near(dy, want.drill_y, 0.001))) &&
          near_angle(got.rotation - (turned ? 90 : 0), want.angle) &&
          pcbnew_shape(got.shape) == want.shape && pcbnew_attribute(got.type) == want.attribute &&
          pad_sides(got) == want.sides;
      if (!same && ++differing <= 20) {
        ADD_FAILURE() << file << " pad " << i << " `" << want.number << "`: ours at (" << got.at[0]
                      << ", " << got.at[1] << ") size (" << got.size[0] << ", " << got.size[1]
                      << ") rotation " << got.rotation << "; pcbnew at (" << want.x << ", "
                      << want.y << ") size (" << want.w << ", " << want.h << ") angle "
                      << want.angle << "; shape " << pcbnew_shape(got.shape) << " / "
                      << want.shape << ", attribute " << pcbnew_attribute(got.type) << " / "
                      << want.attribute << ", sides " << pad_sides(got) << " / " << want.sides;
      }
    }
  }
  RecordProperty("compared", static_cast<int>(compared));
  std::printf("pcbnew oracle: %zu pads and %zu custom pads compared, %zu differing; custom "
              "copper areas within %.4f%%; %zu custom pads in pieces\n",
              compared, custom_compared, differing, worst_area * 100, custom_pieces);
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace kv_kicad
