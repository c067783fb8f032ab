// The circuit build's steps up to the rule check, as build_circuit takes
// them, kept so the check can be run (and timed) alone on their results.
//
//   const erc_prepared::Prepared p(design, library);
//   kv_circuit::Findings findings = p.findings;
//   kv_circuit::run_erc(p.context(), findings);
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-circuit/designators.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"
#include "kv-circuit/sourcing.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace erc_prepared {

// The design's blocks, then its own parts, expanded as build_circuit expands
// them (the first of an id wins; a block the library lacks is passed over).
inline void expand_design(kv_circuit::Expansion& ex, const kv_model::Design& design,
                          const kv_library::Library& lib, kv_circuit::Findings& findings) {
  for (const kv_model::Block& block : design.blocks) {
    if (ex.top.contains(block.id)) continue;
    const kv_library::LibraryBlock* lb = lib.block(block.block);
    if (!lb) continue;
    auto params = kv_circuit::resolve_block_params(lb->block, block.params, block.id, findings);
    kv_circuit::OverrideScope scope{block.overrides, findings, {}};
    const std::size_t inst = kv_circuit::expand_block(ex, block.id, lb->block, std::move(params),
                                                      std::nullopt, "", block.name, scope);
    ex.top[block.id] = {kv_circuit::Expanded::Kind::instance, inst};
  }
  for (const kv_model::Part& part : design.parts) {
    if (ex.top.contains(part.id)) continue;
    kv_circuit::PartSpec spec;
    spec.path = part.id;
    spec.part = part.part;
    spec.value = part.value;
    spec.package = part.package;
    spec.name = part.name;
    spec.dnp = part.dnp;
    ex.top[part.id] = {kv_circuit::Expanded::Kind::component,
                       kv_circuit::expand_part(ex, std::move(spec), &part, findings)};
  }
}

struct Prepared {
  kv_model::Design design;
  kv_circuit::Expansion ex;
  kv_circuit::Netlist netlist;
  kv_circuit::PowerAnalysis power;
  std::vector<kv_circuit::MuxAssignment> assignments;
  std::vector<kv_circuit::ComponentSourcing> sourcing;
  std::set<std::string> ids;
  kv_circuit::Findings findings;  // the earlier steps' findings

  Prepared(kv_model::Design d, const kv_library::Library& lib)
      : design(std::move(d)), ex(lib) {
    expand_design(ex, design, lib, findings);
    kv_circuit::assign_designators(ex, design);
    kv_circuit::NetlistBuilder builder(ex);
    for (std::size_t i = 0; i < ex.instances.size(); ++i) {
      builder.add_block_nets(i, findings);
      builder.add_block_ncs(i, findings);
    }
    for (const kv_model::DesignNet& net : design.nets) builder.add_design_net(net, findings);
    assignments = kv_circuit::check_pinmux(builder, design, nullptr, findings);
    netlist = kv_circuit::Netlist::finish(std::move(builder), design, findings);
    power = kv_circuit::analyze_power(ex, netlist);
    sourcing = kv_circuit::choose_all_sourcing(ex);
    for (const kv_model::Part& p : design.parts) ids.insert(p.id);
    for (const kv_model::Block& b : design.blocks) ids.insert(b.id);
  }

  kv_circuit::ErcContext context() const {
    return kv_circuit::ErcContext{ex, netlist, power, assignments, design.parts, sourcing, ids,
                                  kv_circuit::bom_choices_of(sourcing)};
  }
};

}  // namespace erc_prepared
