// VRML 2.0 (KiCad's ".wrl" 3D models): the IndexedFaceSet shapes of the scene, placed by
// their transforms and coloured by their materials, in the file's own units and axes.
//
//   auto meshes = read_vrml(text, 100'000);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kv-3d/convert.hpp"

namespace kv_3d {

constexpr std::uint64_t VRML_NODE_BUDGET = 1'000'000;
constexpr int VRML_MAX_DEPTH = 64;

enum class VrmlTokenKind : std::uint8_t { OpenBrace, CloseBrace, OpenBracket, CloseBracket, Word, Quoted, End };
struct VrmlToken {
  VrmlTokenKind kind = VrmlTokenKind::End;
  std::string_view text;  // words and quoted strings: a view into the input
};

// Three rows of four: a point is placed as each row dotted with (x, y, z, 1).
using PlacementMatrix = std::array<std::array<double, 4>, 3>;
Vec3 vrml_transform_point(const Vec3& p, const PlacementMatrix& m);

// Reads the tokens of a text after its header check, for measuring the reader against.
std::size_t count_vrml_tokens(std::string_view text);

std::expected<std::vector<ModelMesh>, std::string> read_vrml(std::string_view text, std::uint64_t triangle_budget);

}  // namespace kv_3d
