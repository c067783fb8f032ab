// Cutting a face down to the glyphs a document uses, keeping a numbering of our
// choosing: glyph i of the subset is face glyph face_ids[i], so a PDF can use the
// new ids directly as CIDs and glyph indices.
//
//   auto r = kv_font::renumber_glyphs({36, 72, 80});    // face ids: 0, 36, 72, 80
//   auto font = kv_font::subset_face(face, r.face_ids);  // TrueType bytes
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kv-font/face.hpp"

namespace kv_font {

struct GlyphRenumbering {
  std::vector<std::uint16_t> face_ids;                      // in new-id order
  std::unordered_map<std::uint16_t, std::uint16_t> new_id;  // face id -> new id
};

// New id 0 is .notdef; the used glyphs follow in ascending face id as 1, 2, ...;
// a used glyph 0 stays 0. `used` may be in any order and hold repeats.
GlyphRenumbering renumber_glyphs(std::vector<std::uint16_t> used);

// A TrueType font of the glyphs `face_ids` (glyph i of the result is face glyph
// face_ids[i]), followed by the components their composite glyphs refer to,
// numbered after them in the order they are first met, with every reference
// rewritten. Tables kept: cvt, fpgm, glyf, head, hhea, hmtx, loca, maxp, post
// (version 3) and prep. The error is one of the reasons "malformed font",
// "overflow occurred".
std::expected<std::vector<std::uint8_t>, std::string> subset_face(
    const Face& face, std::span<const std::uint16_t> face_ids);

}  // namespace kv_font
