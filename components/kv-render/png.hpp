// Pictures leave as PNG files: 8-bit RGB (colour type 2) or straight-alpha
// RGBA (colour type 6), not interlaced, with no ancillary chunk at all. The
// signature and the IHDR, IDAT and IEND chunks are written here; zlib deflates
// the filtered rows at its fastest level and gives the CRCs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kv-render/canvas.hpp"

namespace kv_render {

// The canvas's bytes with alpha dropped, colours left premultiplied: a
// half-covered (128, 0, 0, 128) gives (128, 0, 0), a cleared pixel black.
std::vector<std::uint8_t> canvas_rgb_bytes(const Canvas& canvas);

// Straight-alpha RGBA for pictures whose transparency matters (thumbnails, to
// be encoded as colour type 6): opaque pixels are copied, every other colour
// channel becomes c / (alpha / 255) + 0.5 limited to 0..255 and cut toward
// zero. A fully transparent pixel gives four zeros.
std::vector<std::uint8_t> canvas_rgba_bytes(const Canvas& canvas);

// Packed rows, 3 (type 2) or 4 (type 6) bytes a pixel. A size that does not
// match the buffer is a fault of the caller and stops the process.
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint8_t colour_type);

std::vector<std::uint8_t> encode_canvas_png(const Canvas& canvas);

}  // namespace kv_render
