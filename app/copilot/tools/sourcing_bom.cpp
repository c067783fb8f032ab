#include "copilot/tools/sourcing_bom.hpp"

#include <utility>

#include "kv-catalog/catalog.hpp"
#include "sourcing/summary.hpp"

namespace korvane {

BomForAssistant sourcing_bom(std::shared_ptr<kv_catalog::Catalog> catalog, SharedLibrary library,
                             std::string fab) {
  if (!catalog || !library) return {};
  return [catalog = std::move(catalog), library = std::move(library), fab = std::move(fab)](
             const kv_circuit::Circuit& circuit, const kv_model::Design& design) {
    const LibraryReadGuard read = library->read_library();
    return sourcing::sourcing_summary(circuit.components, design, fab, *catalog, *read);
  };
}

}  // namespace korvane
