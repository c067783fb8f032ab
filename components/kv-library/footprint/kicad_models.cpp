// The built-in table of KiCad 3D models by generated footprint name.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator.hpp"

namespace kv_library {

extern const std::string_view KICAD_MODELS_JSON;

namespace {

struct Table {
  std::string about;
  std::map<std::string, Model3d> models;
};
constexpr kv_json::FieldInfo TABLE_FIELDS[] = {kv_json::req<&Table::about>("about"),
                                               kv_json::req<&Table::models>("models")};
constexpr kv_json::RecordInfo TABLE{"struct Table", TABLE_FIELDS};
constexpr const kv_json::RecordInfo& json_record(kv_json::Tag<Table>) {
  return TABLE;
}

using Models = std::unordered_map<std::string, Model3d>;

// Parsed once; the text is part of the program, so a failure is a broken
// build and stops the program rather than leaving footprints without models.
const Models& table() {
  static std::once_flag once;
  static Models models;
  std::call_once(once, [] {
    auto parsed = kv_json::from_text<Table>(KICAD_MODELS_JSON);
    if (!parsed) {
      std::fprintf(stderr, "kicad_models.json is a table of models by footprint name: %s\n",
                   parsed.error().text().c_str());
      std::abort();
    }
    models.reserve(parsed->models.size());
    for (auto& [name, model] : parsed->models) models.emplace(name, std::move(model));
  });
  return models;
}

}  // namespace

std::optional<Model3d> kicad_model(std::string_view footprint_name) {
  const Models& models = table();
  const auto it = models.find(std::string(footprint_name));
  if (it == models.end()) return std::nullopt;
  return it->second;
}

}  // namespace kv_library
