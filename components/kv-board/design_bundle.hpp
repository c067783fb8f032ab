// The engine half of a design build: a design expanded into its circuit, resolved,
// and made into a built board, against one library and one list of board-house
// profiles. The application wraps these steps with its locks, caches and report;
// the placer, the router and their tests call `build_design_bundle` whole.
//
//   auto library = std::make_shared<const kv_library::Library>(kv_library::builtin_library());
//   kv_board::DesignBundle b = kv_board::build_design_bundle(design, library);
//   if (b.board) ... b.board->parts ...; else if (b.board_failure) ... *b.board_failure ...
//
// Each step stands alone too, so a caller that holds locks between them (the
// application's build) runs the same code: `expand_circuit`, `take_designators`,
// `circuit_bundle` and `prepare_design_board`.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-board/outline.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-model/resolve.hpp"

namespace kv_board {

// The board failure of an exception thrown by a board engine.
inline constexpr std::string_view BOARD_ENGINE_STOPPED =
    "its board engine stopped on this design. The design itself is unchanged; please "
    "report what you built.";

// The circuit of a design, or the reason its expansion stopped (an exception thrown
// by the circuit engine on a broken invariant: its message, or a fixed text).
std::expected<kv_circuit::Circuit, std::string> expand_circuit(
    const kv_model::Design& design, const kv_library::Library& library,
    const kv_circuit::PinPlanner* planner = nullptr);

// When the circuit assigned designators that differ from the design's, the design
// takes the circuit's map and the circuit's flag is cleared, but only when every
// entry names a part path and the changed design still validates; otherwise both
// stay as they were. True when the design changed.
bool take_designators(kv_model::Design& design, kv_circuit::Circuit& circuit);

// The circuit as the board needs it: each component whose library part gives a
// footprint for its package, in the circuit's order, with its legend and its
// position in its block's layout; the nets by member (pin numbers); and the
// blocks' pairs of a capacitor and the part it serves, kept only when the
// capacitor's library part has the reference prefix "C" and the served part is
// no connector, passive or crystal.
CircuitBundle circuit_bundle(const kv_circuit::Circuit& circuit,
                             const kv_library::Library& library);

// One isolation requirement per isolation domain of the circuit, in its order.
std::vector<IsolationRequirement> isolation_requirements(const kv_circuit::Circuit& circuit);

struct BoardOptions {
  // Whether parts carry the circuit's pin legends on the silkscreen.
  bool legends = true;
};

// `prepare_board` over the circuit's bundle, with the circuit's isolation domains and
// (when the options keep them) its legends. The profiles must outlive the result: its
// process refers into them.
std::expected<BoardInput, std::string> prepare_design_board(
    const kv_model::ResolvedDesign& design, const kv_circuit::Circuit& circuit,
    const kv_library::Library& library, std::span<const kv_fabs::Profile> profiles,
    const BoardOptions& options = {});

struct DesignBundleOptions {
  BoardOptions board;
  const kv_circuit::PinPlanner* planner = nullptr;
};

// One design taken as far as a built board. Without a circuit there is no board;
// without a board section there is no board and no failure.
struct DesignBundle {
  std::shared_ptr<const kv_library::Library> library;  // what the circuit was expanded against
  std::span<const kv_fabs::Profile> profiles;          // what the board's process was chosen from
  kv_model::Design design;                             // as built: the circuit's designators taken
  std::shared_ptr<const kv_circuit::Circuit> circuit;  // none: expansion stopped
  std::optional<std::string> circuit_failure;          // why expansion stopped
  std::optional<kv_model::ResolvedDesign> resolved;
  std::optional<BoardInput> input;
  std::shared_ptr<const BuiltBoard> board;
  std::optional<std::string> board_failure;  // a clause: "Korvane couldn't build the board: {}"
};

// The whole road. Never throws; every stop is recorded in the bundle. The library must
// not be null; the profiles default to the built-in ones and must outlive the bundle.
DesignBundle build_design_bundle(kv_model::Design design,
                                 std::shared_ptr<const kv_library::Library> library,
                                 std::span<const kv_fabs::Profile> profiles,
                                 const DrawingSource& drawings,
                                 const DesignBundleOptions& options = {});
// Against the built-in profiles and with no drawings.
DesignBundle build_design_bundle(kv_model::Design design,
                                 std::shared_ptr<const kv_library::Library> library,
                                 const DesignBundleOptions& options = {});

}  // namespace kv_board
