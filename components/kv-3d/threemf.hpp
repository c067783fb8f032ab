// 3MF package of a board model: the board slab and the parts as mesh objects in
// millimetres, coloured by one group of base materials, inside an OPC zip.
//
//   auto bytes = write_3mf(model, "Demo");
//   if (!bytes) show("Korvane couldn't write the file: " + bytes.error());
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

struct BaseMaterial {
  Rgb color{};
  std::string name;
  bool operator==(const BaseMaterial&) const = default;
};

// A mesh with the index of its base material.
struct IndexedPiece {
  const PlainMesh* mesh = nullptr;
  std::size_t material = 0;
};

struct MeshObject {
  std::string name;
  std::vector<IndexedPiece> pieces;
};

// The key's base material, merged by colour alone: the first entry of that colour answers.
std::size_t base_material_index(const BoardModel& model, std::vector<BaseMaterial>& materials,
                                const MaterialKey& key);
// The five predefined entities; control characters other than tab dropped; UTF-8 kept.
std::string xml_escape(std::string_view text);
// The shortest text that reads back as the same float, without exponent; -0 is 0.
std::string threemf_number(float x);
void write_3mf_object(std::string& text, std::size_t id, const MeshObject& object);

// The fixed package entries.
extern const std::string_view THREEMF_CONTENT_TYPES;
extern const std::string_view THREEMF_RELATIONSHIPS;

// Above this many parts, parts are gathered into one object per kind.
constexpr std::size_t THREEMF_OBJECTS_PER_PART = 240;

std::expected<std::string, std::string> write_3mf(const BoardModel& model, std::string_view title);
// The model document alone, as the package holds it.
std::expected<std::string, std::string> threemf_model_document(const BoardModel& model, std::string_view title);

}  // namespace kv_3d
