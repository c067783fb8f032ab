#pragma once

// The bill of materials the assistant reads: the sourcing summary of a build's circuit at
// the turn's board house, read under the library the design sees. get_design answers it
// as "bom", and the design report takes its "avoidable" parts.

#include <memory>
#include <string>

#include "copilot/tools/context.hpp"
#include "library/library.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane {

// None without a catalogue: the answers then leave "bom" null.
BomForAssistant sourcing_bom(std::shared_ptr<kv_catalog::Catalog> catalog, SharedLibrary library,
                             std::string fab);

}  // namespace korvane
