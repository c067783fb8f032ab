// The board's 3D model: the board solid, every shown part placed with its kind, and one
// shared body per distinct set of body inputs.
//
//   auto model = build_board_model(board, &fills, StoreModels(context, store), {});
//   if (!model) show("Korvane couldn't make this board in 3D: " + model.error());
#pragma once

#include <expected>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kv-3d/models.hpp"
#include "kv-3d/records.hpp"
#include "kv-3d/solid.hpp"
#include "kv-board/board.hpp"

namespace kv_3d {

// Where the 3D model files that footprints name are loaded from. A source that gives none
// leaves every part in its generated body.
class ModelSource {
 public:
  virtual ~ModelSource() = default;
  virtual std::optional<LoadedModel> load_part_model(const kv_board::BoardPart& part) const = 0;
};

class NoModels final : public ModelSource {
 public:
  std::optional<LoadedModel> load_part_model(const kv_board::BoardPart&) const override { return std::nullopt; }
};

// The application's store: a part's model is the map's entry for its path, else the
// footprint's own reference, resolved inside the context's folders.
class StoreModels final : public ModelSource {
 public:
  StoreModels(ModelContext context, std::shared_ptr<ModelStore> store,
              std::unordered_map<std::string, kv_library::Model3d> model_map = {})
      : context_(std::move(context)), store_(std::move(store)), map_(std::move(model_map)) {}
  std::optional<LoadedModel> load_part_model(const kv_board::BoardPart& part) const override;

 private:
  ModelContext context_;
  std::shared_ptr<ModelStore> store_;
  std::unordered_map<std::string, kv_library::Model3d> map_;
};

struct ModelOptions {
  // The library category code of each part by part index; a missing entry is "none".
  std::vector<std::optional<std::uint8_t>> categories;
};

std::expected<BoardModel, std::string> build_board_model(const kv_board::BuiltBoard& board,
                                                         const std::vector<FillPiece>* fills,
                                                         const ModelSource& models,
                                                         const ModelOptions& options);

// The rotation of a part at an angle (degrees), turned over for the bottom side.
Matrix3 part_rotation(double degrees, bool bottom);
// The part's pads in its own frame, in board pad order.
std::vector<PadInfo> part_pads(const kv_board::BuiltBoard& board, std::size_t part);
// The boxes, in the part frame, of the part's own keep-outs that forbid parts.
std::vector<Box2> part_keepout_extents(const std::vector<kv_board::BoardKeepout>& keepouts,
                                       std::size_t part, const kv_geom::Transform& inverse);

// The meshes of one placed part on the board, leaving out overlays.
std::expected<std::vector<MeshPiece>, std::string> part_meshes(const PartModel& part,
                                                               const BoardModel& model);
// The board as one slab with its holes open.
std::expected<PlainMesh, std::string> board_mesh(const BoardModel& model);

std::string body_debug_text(const kv_library::Body& body);
std::string pad_debug_text(const PadInfo& pad);

}  // namespace kv_3d
