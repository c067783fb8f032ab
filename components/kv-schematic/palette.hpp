// The seventeen colours a schematic drawing paints with, as "#rrggbb" texts;
// small on purpose so that records holding a palette stay cheap to include.
//
//   SvgPalette colours = SvgPalette::print();  // black on white
#pragma once

#include <string>

namespace kv_schematic {

struct SvgPalette {
  std::string background;
  std::string paper;
  std::string border;
  std::string frame;
  std::string frame_title;
  std::string symbol;
  std::string symbol_fill;
  std::string pin;
  std::string pin_text;
  std::string symbol_text;
  std::string wire;
  std::string junction;
  std::string label;
  std::string power_label;
  std::string no_connect;
  std::string bus;
  std::string highlight;
  static SvgPalette print();
  static SvgPalette screen();
  friend bool operator==(const SvgPalette&, const SvgPalette&) = default;
};

}  // namespace kv_schematic
