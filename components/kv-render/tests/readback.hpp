// Reading the tests' PNG files back with tools that are not ours: pngcheck for
// the chunk list and Pillow for the pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kv_render::test {

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int colour_type = 0;
  std::vector<std::uint8_t> pixels;
};

inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::filesystem::path scratch_file(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / "kv-render-tests";
  std::filesystem::create_directories(dir);
  return dir / name;
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// pngcheck must list IHDR, IDAT ... and IEND only, with no interlacing; Pillow
// decodes the pixels.
inline Decoded checked_decode(const std::vector<std::uint8_t>& png, const std::string& name) {
  const auto path = scratch_file(name + ".png");
  write_file(path, png);
  const std::string check = run("pngcheck -v '" + path.string() + "' 2>&1");
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  std::istringstream lines(check);
  std::string line;
  std::vector<std::string> chunks;
  while (std::getline(lines, line)) {
    const auto at = line.find("chunk ");
    if (at != std::string::npos && line.find("at offset") != std::string::npos)
      chunks.push_back(line.substr(at + 6, 4));
  }
  EXPECT_GE(chunks.size(), 3u) << check;
  if (chunks.size() >= 3) {
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.back(), "IEND");
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT") << check;
  }
  EXPECT_NE(check.find(", non-interlaced"), std::string::npos) << check;
  EXPECT_EQ(check.find(", interlaced"), std::string::npos) << check;

  const std::string py =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.size[0], im.size[1], im.mode); sys.stdout.write(im.tobytes().hex())";
  const std::string out = run("/usr/bin/python3 -c '" + py + "' '" + path.string() + "'");
  Decoded d;
  std::istringstream in(out);
  std::string mode, hex;
  in >> d.width >> d.height >> mode >> hex;
  d.colour_type = mode == "RGB" ? 2 : mode == "RGBA" ? 6 : -1;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    d.pixels.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return d;
}

// The peak signal-to-noise ratio of two pixel lists of one size (99 when equal).
inline double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = se / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// librsvg's rendering of an SVG text as RGB bytes, read through Pillow.
inline std::vector<std::uint8_t> rsvg_rgb(const std::string& svg, const std::string& name) {
  const auto svg_path = test::scratch_file(name + ".svg");
  const auto png_path = test::scratch_file(name + ".rsvg.png");
  std::ofstream(svg_path) << svg;
  test::run("rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "'");
  const std::string py =
      "import sys; from PIL import Image; sys.stdout.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes().hex())";
  const std::string hex = test::run("/usr/bin/python3 -c '" + py + "' '" + png_path.string() + "'");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace kv_render::test
