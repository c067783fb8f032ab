#pragma once

// The KiCad parts a design names ("kicad:" + library + ":" + symbol, optionally with a
// `package` naming one of KiCad's footprints), taken into the shared library before the
// design is expanded: each part built from KiCad's symbol and carrying every footprint
// the designs asked for. Outcomes are cached per (id, package) for the state's life,
// failures included; the library is rebuilt only when a part it holds needs a footprint
// it doesn't carry yet, and new parts are loaded into it as they are.
//
//   auto problems = add_kicad_parts_for_design(*state, design);
//   for (const auto& p : problems) report(kicad_problem_sentence(p));

#include <optional>
#include <string>
#include <vector>

#include "kv-model/design.hpp"
#include "library/library.hpp"

namespace korvane {

struct KicadPartProblem {
  std::string id;
  std::optional<std::string> package;
  std::string message;
  friend bool operator==(const KicadPartProblem&, const KicadPartProblem&) = default;
};

// "Korvane couldn't use KiCad's `{id}`: {message}", with " in package `{package}`" when
// the reference names one.
std::string kicad_problem_sentence(const KicadPartProblem& problem);

// The references the library couldn't satisfy, in the order found; empty when every
// reference was. Lock order: the KiCad part cache, then the library's write lock.
std::vector<KicadPartProblem> add_kicad_parts_for_design(const LibraryState& state,
                                                         const kv_model::Design& design);

}  // namespace korvane
