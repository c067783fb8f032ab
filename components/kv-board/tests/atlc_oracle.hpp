// Debian's atlc as an independent field solver: a half model of the impedance
// model drawn as atlc's bitmap (mirrored to full width, ground along the edges)
// and atlc's impedance of it. Shared by the impedance tests and benchmark.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kv-board/impedance.hpp"

namespace kv_board::atlc_oracle {

inline bool atlc_installed() {
  return std::system("command -v atlc >/dev/null 2>&1") == 0;
}

inline bool inside(double x, double y, double x0, double x1, double y0, double y1) {
  return x > x0 && x < x1 && y > y0 && y < y1;
}

// Draws the model at `pixel` mm per pixel, x from -half_width to half_width, and
// returns atlc's impedance of the line (0 when it can't be read).
inline double atlc_impedance(const FieldModel& m, double pixel, double half_width, double top,
                             const std::filesystem::path& dir) {
  const int w = static_cast<int>(std::lround(2 * half_width / pixel));
  const int h = static_cast<int>(std::lround(std::min(m.height, top) / pixel)) + 1;
  std::map<double, std::uint32_t> colours;  // er -> colour
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const double x = std::abs(-half_width + (i + 0.5) * pixel);
      const double y = (j + 0.5) * pixel - 0.5 * pixel;
      std::uint32_t c = 0xffffff;
      for (auto it = m.dielectrics.rbegin(); it != m.dielectrics.rend(); ++it)
        if (inside(x, y, it->x0, it->x1, it->y0, it->y1)) {
          if (it->er != 1) {
            auto [slot, fresh] = colours.emplace(it->er, 0);
            if (fresh)
              slot->second = 0x101010 + 0x010203 * static_cast<std::uint32_t>(colours.size());
            c = slot->second;
          }
          break;
        }
      for (const auto& b : m.grounds)
        if (inside(x, y, b.x0, b.x1, b.y0, b.y1)) c = 0x00ff00;
      for (const auto& b : m.signal)
        if (inside(x, y, b.x0, b.x1, b.y0, b.y1)) c = 0xff0000;
      if (j == 0 || j == h - 1 || i == 0 || i == w - 1) c = 0x00ff00;
      px[static_cast<std::size_t>(j) * w + i] = c;
    }
  const auto bmp = dir / "line.bmp";
  {
    std::ofstream out(bmp, std::ios::binary);
    const int row = (w * 3 + 3) / 4 * 4;
    const std::uint32_t data = static_cast<std::uint32_t>(row * h);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("BM", 2);
    u32(54 + data);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(w));
    u32(static_cast<std::uint32_t>(h));
    u16(1);
    u16(24);
    u32(0);
    u32(data);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int j = 0; j < h; ++j) {  // bottom row first: y = 0 is the plane
      for (int i = 0; i < w; ++i) {
        const std::uint32_t c = px[static_cast<std::size_t>(j) * w + i];
        const char bgr[3] = {static_cast<char>(c & 0xff), static_cast<char>((c >> 8) & 0xff),
                             static_cast<char>(c >> 16)};
        out.write(bgr, 3);
      }
      for (int k = w * 3; k < row; ++k) out.put(0);
    }
  }
  std::string command = "cd '" + dir.string() + "' && atlc -s -S";
  for (const auto& [er, c] : colours) {
    char spec[64];
    std::snprintf(spec, sizeof spec, " -d %06x=%.6f", c, er);
    command += spec;
  }
  command += " line.bmp 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) text += buf;
  pclose(pipe);
  const auto at = text.find("Zo=");
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + 3);
}

}  // namespace kv_board::atlc_oracle
