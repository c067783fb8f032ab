// Designs shaped the ways real ones are, each generated from a fixed seed and inside
// the document limits, so that a benchmark measures what users' designs cost rather
// than what one convenient design costs:
//   - text-heavy: 40,000 attributes of 200 characters each (20 on each of 1,000
//     parts, 20 on each of 10 overrides in each of 100 blocks), the compact text
//     exactly at the 8 MiB limit; ASCII words, one attribute in 64 with two
//     non-ASCII letters or signs;
//   - number-heavy: the limit design (1,000 placed parts, 20,000 track segments,
//     10,000 vias) with its 100 zones drawn as 2,000-point outlines and silkscreen
//     artwork of 2,000-point polygons (imported logos) bringing it to about 8.1 MB:
//     almost all of it coordinates.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "kv-model/design.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/write_design.hpp"
#include "limit_design.hpp"

namespace design_shapes_detail {

using namespace kv_model;

constexpr std::size_t TEXT_PARTS = 1000;
constexpr std::size_t TEXT_BLOCKS = 100;
constexpr std::size_t OVERRIDES_PER_BLOCK = 10;
constexpr std::size_t ATTRIBUTES_PER_ENTRY = 20;
constexpr std::size_t ATTRIBUTE_CHARS = 200;

// A text of exactly `chars` characters: words of ASCII letters between single
// spaces, never starting or ending with one; with `accents`, its second and
// second-last characters are two-byte letters or signs ("µ", "Ω", "é", "±").
inline std::string attribute_text(std::mt19937_64& rng, std::size_t chars, bool accents) {
  static constexpr const char* SIGNS[] = {"\xC2\xB5", "\xCE\xA9", "\xC3\xA9", "\xC2\xB1"};
  std::string out;
  out.reserve(chars + 4);
  std::size_t count = 0;
  std::size_t word = 0;
  while (count < chars) {
    const bool last = count + 1 == chars;
    if (word > 2 && !last && count + 2 != chars && rng() % 7 == 0) {
      out += ' ';
      word = 0;
    } else if (accents && (count == 1 || count + 2 == chars)) {
      out += SIGNS[rng() % 4];
      ++word;
    } else {
      out += static_cast<char>('a' + rng() % 26);
      ++word;
    }
    ++count;
  }
  return out;
}

// One letter each ("a" to "t"): 40,000 attributes of 200 characters leave little
// room under the limit for their names.
inline std::string attribute_name(std::size_t k) {
  return std::string(1, static_cast<char>('a' + k));
}

inline std::map<std::string, std::string> attributes(std::mt19937_64& rng, std::size_t& made) {
  std::map<std::string, std::string> out;
  for (std::size_t k = 0; k < ATTRIBUTES_PER_ENTRY; ++k) {
    out.emplace(attribute_name(k), attribute_text(rng, ATTRIBUTE_CHARS, made % 64 == 5));
    ++made;
  }
  return out;
}

inline Design text_heavy_design() {
  std::mt19937_64 rng(11);
  Design d = new_design("Text-heavy benchmark design");
  std::size_t made = 0;
  for (std::size_t i = 0; i < TEXT_PARTS; ++i) {
    Part part;
    part.id = "p" + std::to_string(i);
    part.part = "passives/resistor_0603";
    part.value = "10k";
    part.attributes = attributes(rng, made);
    d.parts.push_back(std::move(part));
  }
  for (std::size_t b = 0; b < TEXT_BLOCKS; ++b) {
    Block block;
    block.id = "b" + std::to_string(b);
    block.block = "power/buck_converter";
    for (std::size_t o = 0; o < OVERRIDES_PER_BLOCK; ++o) {
      PartOverride override;
      override.attributes = attributes(rng, made);
      block.overrides.emplace(*parse_part_path("r" + std::to_string(o)), std::move(override));
    }
    d.blocks.push_back(std::move(block));
  }
  // Notes of plain words bring the text to the limit byte for byte: each adds its
  // length plus the 10 bytes of `,"note":""` around it.
  constexpr std::uint64_t NOTE_MAX = 500;
  constexpr std::uint64_t NOTE_FRAME = 10;
  const std::uint64_t size = design_json_size(d);
  if (size > JSON_SIZE_LIMIT) std::abort();
  const std::uint64_t room = JSON_SIZE_LIMIT - size;
  const std::uint64_t notes = (room + NOTE_MAX + NOTE_FRAME - 1) / (NOTE_MAX + NOTE_FRAME);
  if (notes > d.parts.size() || (notes > 0 && room < notes * (NOTE_FRAME + 1))) std::abort();
  for (std::uint64_t i = 0; i < notes; ++i) {
    const std::uint64_t text = room - notes * NOTE_FRAME;
    const std::uint64_t chars = text / notes + (i < text % notes ? 1 : 0);
    d.parts[i].note = attribute_text(rng, static_cast<std::size_t>(chars), false);
  }
  if (design_json_size(d) != JSON_SIZE_LIMIT) std::abort();
  return d;
}

// A closed ring of `count` points around a centre, on the micrometre grid: the kind
// of outline a curved pour or a traced logo gives.
inline PolygonOutline ring(std::mt19937_64& rng, std::size_t count) {
  std::uniform_real_distribution<double> centre(30.0, 120.0);
  std::uniform_real_distribution<double> radius(5.0, 25.0);
  std::uniform_real_distribution<double> jitter(0.97, 1.03);
  const double cx = centre(rng);
  const double cy = centre(rng);
  const double r = radius(rng);
  PolygonOutline outline;
  outline.points.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double a = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(count);
    const double d = r * jitter(rng);
    outline.points.emplace_back(XyPair{Expr{std::round((cx + d * std::cos(a)) * 1000) / 1000},
                                       Expr{std::round((cy + d * std::sin(a)) * 1000) / 1000}});
  }
  return outline;
}

constexpr std::size_t RING_POINTS = 2000;
constexpr std::uint64_t NUMBER_HEAVY_BYTES = 8'100'000;

inline Design number_heavy_design() {
  std::mt19937_64 rng(13);
  Design d = limit_design();
  for (auto& zone : d.layout.zones) zone.outline = Area{ring(rng, RING_POINTS)};
  LayoutGraphic logo;
  logo.layer = BoardLayer::FrontSilkscreen;
  logo.shape = PolygonGraphic{ring(rng, RING_POINTS).points, Expr{0.15}, true};
  const std::uint64_t before = design_json_size(d);
  logo.id = "g0";
  d.layout.graphics.push_back(logo);
  const std::uint64_t each = design_json_size(d) - before;
  d.layout.graphics.clear();
  const std::uint64_t count = (NUMBER_HEAVY_BYTES - before + each / 2) / each;
  for (std::uint64_t i = 0; i < count; ++i) {
    LayoutGraphic graphic;
    graphic.id = "g" + std::to_string(i);
    graphic.layer = BoardLayer::FrontSilkscreen;
    graphic.shape = PolygonGraphic{ring(rng, RING_POINTS).points, Expr{0.15}, true};
    d.layout.graphics.push_back(std::move(graphic));
  }
  return d;
}

}  // namespace design_shapes_detail

using design_shapes_detail::number_heavy_design;
using design_shapes_detail::text_heavy_design;
