// The Gerber reader: RS-274X with X2 attributes into a GerberImage, step and repeat and
// block apertures expanded into plain objects.
//
//   auto image = read_gerber(text);
//   if (!image) report(image.error().text());   // "Gerber file, line 7: ..."
//   for (const std::string& w : image->warnings) ...   // "line 3: ..."
//
// The whole text is split into statements first, so a broken statement fails the read
// even where it follows M02. Files from anywhere are read, so the statements of one file
// and the objects of one image are bounded (the limits below); passing one is an error
// at the line that would pass it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kv-gerber/gerber_image.hpp"

namespace kv_gerber {

// At most this many statements in one file.
inline constexpr std::uint64_t GERBER_STATEMENT_LIMIT = 8'000'000;
// At most this many objects plus region segments in one image, counting step-and-repeat
// copies, block flashes and the objects kept inside open blocks (about 150 bytes each).
inline constexpr std::uint64_t GERBER_OBJECT_LIMIT = 4'000'000;

struct GerberReadLimits {
  std::uint64_t statements = GERBER_STATEMENT_LIMIT;
  std::uint64_t objects = GERBER_OBJECT_LIMIT;
};

struct GerberStatement {
  std::vector<std::string> words;
  std::uint64_t line = 0;
  bool extended = false;
  bool operator==(const GerberStatement&) const = default;
};

GerberResult<std::vector<GerberStatement>> split_statements(
    std::string_view text, std::uint64_t limit = GERBER_STATEMENT_LIMIT);
GerberResult<GerberImage> read_gerber(std::string_view text, GerberReadLimits limits = {});

// The text after the first `letter` up to the next ASCII letter; none without the letter.
std::optional<std::string_view> step_repeat_value(std::string_view text, char letter);

}  // namespace kv_gerber
