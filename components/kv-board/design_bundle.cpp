#include "kv-board/design_bundle.hpp"

#include <exception>
#include <map>
#include <utility>

#include "kv-board/build.hpp"
#include "kv-fabs/process.hpp"
#include "kv-model/error.hpp"
#include "kv-model/ids.hpp"

namespace kv_board {

namespace {

constexpr std::string_view CIRCUIT_ENGINE_STOPPED = "the circuit engine stopped on this design";

const kv_circuit::BlockInstance* block_of(const kv_circuit::Circuit& circuit,
                                          const std::optional<std::string>& path) {
  if (!path) return nullptr;
  for (const kv_circuit::BlockInstance& block : circuit.blocks) {
    if (block.path == *path) return &block;
  }
  return nullptr;
}

std::optional<BlockPosition> position_in_block(const kv_circuit::BlockInstance* block,
                                               std::string_view part) {
  if (block == nullptr) return std::nullopt;
  for (const kv_circuit::RelativePlacement& place : block->layout.place) {
    if (place.part == part) {
      // A block's layout template places its parts on the block's own side, free to move.
      return BlockPosition{place.at[0], place.at[1], place.rotate, kv_model::Side::top, false};
    }
  }
  return std::nullopt;
}

const kv_library::Footprint* footprint_of(const kv_circuit::Component& component,
                                          const kv_library::Library& library) {
  const kv_library::LibraryPart* part = library.part(component.part);
  if (part == nullptr) return nullptr;
  auto resolved = part->resolved(component.package);
  if (!resolved) return nullptr;
  return &(*resolved)->footprint;
}

bool serves_as_decoupled(const kv_circuit::Component& served) {
  using kv_library::Category;
  if (!served.category) return true;
  switch (*served.category) {
    case Category::connector:
    case Category::passive:
    case Category::crystal:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::expected<kv_circuit::Circuit, std::string> expand_circuit(
    const kv_model::Design& design, const kv_library::Library& library,
    const kv_circuit::PinPlanner* planner) {
  try {
    return kv_circuit::build_circuit(design, library, planner);
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    return std::unexpected(what.empty() ? std::string(CIRCUIT_ENGINE_STOPPED) : std::string(what));
  } catch (...) {
    return std::unexpected(std::string(CIRCUIT_ENGINE_STOPPED));
  }
}

bool take_designators(kv_model::Design& design, kv_circuit::Circuit& circuit) {
  if (!circuit.designators_changed) return false;
  std::map<kv_model::PartPath, std::string> map;
  for (const auto& [path, designator] : circuit.designators) {
    auto parsed = kv_model::parse_part_path(path);
    if (!parsed) return false;
    map.emplace(std::move(*parsed), designator);
  }
  kv_model::Design copy = design;
  copy.designators = std::move(map);
  if (!copy.validate()) return false;
  design = std::move(copy);
  circuit.designators_changed = false;
  return true;
}

CircuitBundle circuit_bundle(const kv_circuit::Circuit& circuit,
                             const kv_library::Library& library) {
  CircuitBundle bundle;
  std::map<std::string_view, const kv_circuit::Legend*> legends;
  for (const kv_circuit::Legend& legend : circuit.legends) legends.emplace(legend.part, &legend);

  std::map<std::string_view, const kv_circuit::Component*> placeable;
  bundle.parts.reserve(circuit.components.size());
  for (const kv_circuit::Component& component : circuit.components) {
    const kv_library::Footprint* footprint = footprint_of(component, library);
    if (footprint == nullptr) continue;  // the circuit's findings name what is missing
    placeable.emplace(component.path, &component);
    BundlePart part;
    part.path = component.path;
    if (!component.designator.empty()) part.designator = component.designator;
    part.value = component.value;
    part.do_not_place = component.dnp;
    part.footprint = *footprint;
    if (auto legend = legends.find(component.path); legend != legends.end()) {
      for (const kv_circuit::LegendPin& pin : legend->second->pins)
        part.legend.push_back(LegendPin{pin.pin, pin.text, pin.fixed});
    }
    part.in_block = position_in_block(block_of(circuit, component.block), component.path);
    bundle.parts.push_back(std::move(part));
  }

  bundle.nets.reserve(circuit.nets.size());
  for (const kv_circuit::Net& net : circuit.nets) {
    BundleNet out;
    out.name = net.name;
    out.members.reserve(net.members.size());
    for (const kv_circuit::NetMember& member : net.members)
      out.members.push_back(NetMember{member.part, member.number});
    bundle.nets.push_back(std::move(out));
  }

  for (const kv_circuit::BlockInstance& block : circuit.blocks) {
    for (const kv_circuit::NearPin& near : block.layout.near) {
      const auto capacitor = placeable.find(near.part);
      const auto served = placeable.find(near.to);
      if (capacitor == placeable.end() || served == placeable.end()) continue;
      const kv_library::LibraryPart* cap_part = library.part(capacitor->second->part);
      if (cap_part == nullptr || cap_part->part.reference != "C") continue;
      if (!serves_as_decoupled(*served->second)) continue;
      bundle.decoupling.push_back(DecouplingRecord{near.part, near.to, near.pins, near.max});
    }
  }
  return bundle;
}

std::vector<IsolationRequirement> isolation_requirements(const kv_circuit::Circuit& circuit) {
  std::vector<IsolationRequirement> out;
  out.reserve(circuit.isolation.size());
  for (const kv_circuit::Isolation& domain : circuit.isolation)
    out.push_back(
        IsolationRequirement{domain.barrier, domain.field_nets, domain.logic_nets, domain.gap});
  return out;
}

std::expected<BoardInput, std::string> prepare_design_board(
    const kv_model::ResolvedDesign& design, const kv_circuit::Circuit& circuit,
    const kv_library::Library& library, std::span<const kv_fabs::Profile> profiles,
    const BoardOptions& options) {
  CircuitBundle bundle = circuit_bundle(circuit, library);
  if (!options.legends) {
    for (BundlePart& part : bundle.parts) part.legend.clear();
  }
  auto input = prepare_board(design, std::move(bundle), profiles);
  if (!input) return input;
  input->process.isolation = isolation_requirements(circuit);
  return input;
}

DesignBundle build_design_bundle(kv_model::Design design,
                                 std::shared_ptr<const kv_library::Library> library,
                                 std::span<const kv_fabs::Profile> profiles,
                                 const DrawingSource& drawings,
                                 const DesignBundleOptions& options) {
  DesignBundle out;
  out.library = std::move(library);
  out.profiles = profiles;
  out.design = std::move(design);
  auto circuit = expand_circuit(out.design, *out.library, options.planner);
  if (!circuit) {
    out.circuit_failure = std::move(circuit.error());
    return out;
  }
  take_designators(out.design, *circuit);
  auto shared = std::make_shared<const kv_circuit::Circuit>(std::move(*circuit));
  out.circuit = shared;
  if (!out.design.board) return out;

  try {
    auto resolved = out.design.resolve();
    if (!resolved) {
      out.board_failure = kv_model::to_string(resolved.error());
      return out;
    }
    out.resolved = std::move(*resolved);
    auto input =
        prepare_design_board(*out.resolved, *shared, *out.library, profiles, options.board);
    if (!input) {
      out.board_failure = std::move(input.error());
      return out;
    }
    out.input = std::move(*input);
    auto board = build_board(*out.input, drawings);
    if (!board) {
      out.board_failure = std::move(board.error());
      return out;
    }
    out.board = std::make_shared<const BuiltBoard>(std::move(*board));
  } catch (...) {
    out.board_failure = std::string(BOARD_ENGINE_STOPPED);
    out.board.reset();
  }
  return out;
}

DesignBundle build_design_bundle(kv_model::Design design,
                                 std::shared_ptr<const kv_library::Library> library,
                                 const DesignBundleOptions& options) {
  static const EmptyDrawings none;
  return build_design_bundle(std::move(design), std::move(library), kv_fabs::loaded_profiles(),
                             none, options);
}

}  // namespace kv_board
