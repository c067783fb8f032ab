#pragma once

// The board in 3D: the model with its part models, the mechanical files made from it, and
// the GLB the 3D view and the GLB export share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/frame.hpp"
#include "exports/glb_cache.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/models.hpp"

namespace korvane {
class Desktop;
struct DesignBuild;
}  // namespace korvane

namespace korvane::exports {

struct Outputs;

// Where part models come from: KiCad's model folders, the user's library folder, and
// the process's one store of converted model files.
struct ModelSources {
  std::vector<std::filesystem::path> kicad;
  std::optional<std::filesystem::path> library;
  std::shared_ptr<kv_3d::ModelStore> store;
};

// The settings the shared store is made with on first use (start-up gives the cache
// folder and the way kicad-cli runs); without them it converts nothing.
void configure_model_store(kv_3d::ConverterSettings settings);
std::shared_ptr<kv_3d::ModelStore> shared_model_store();
// The count of finished conversions: it grows whenever a model file may look different.
std::uint64_t model_generation();
// KiCad's folders found at most once a minute, the library folder and the shared store.
ModelSources model_sources(Desktop& desktop);

// The 3D model of the build's board, or "Korvane couldn't make this board in 3D: ...".
std::expected<kv_3d::BoardModel, std::string> board_model_3d(const DesignBuild& build,
                                                            const ModelSources& sources);

enum class Mechanical : std::uint8_t { step, three_mf, stl, stl_parts, glb, dxf };
struct MechanicalDialog {
  std::string_view word;
  std::string_view suffix;
  std::string_view filter;
  std::string_view extension;
  std::string_view title;
};
const MechanicalDialog& mechanical_dialog(Mechanical format);
std::optional<Mechanical> mechanical_from_word(std::string_view word);

// The file of any format but "glb": the outline DXF builds no model.
std::expected<std::string, std::string> write_mechanical_file(const DesignBuild& build,
                                                              Mechanical format);

// The key of everything the build's GLB is made from.
std::expected<std::string, std::string> glb_input_key(const DesignBuild& build,
                                                      const ModelSources& sources,
                                                      std::uint64_t generation);
// The GLB and its content key.
std::expected<KeyedGlb, std::string> make_glb(const DesignBuild& build, const ModelSources& sources);

// "GLBK", the key's length (32 bits, little-endian), the key, and the bytes unless the
// front end already holds them.
std::string glb_reply(const KeyedGlb& glb, std::string_view known);

// The build's GLB: from the cache by identity, then by input key, else made and cached.
Task<std::expected<KeyedGlb, std::string>> board_glb(Call& call, Desktop& desktop,
                                                    Outputs& outputs,
                                                    std::shared_ptr<const DesignBuild> build);

Task<Outcome> export_mechanical_body(Call& call);
Task<Outcome> read_board_3d_body(Call& call);

}  // namespace korvane::exports
