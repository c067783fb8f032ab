#include "kv-catalog/bom_parts.hpp"

#include "kv-catalog/catalog.hpp"

namespace kv_catalog {

std::map<std::string, CatalogPart> cached_bom_parts(std::span<const std::string> numbers,
                                                    Catalog& catalog) {
  std::map<std::string, CatalogPart> out;
  for (const std::string& number : numbers)
    if (std::optional<CatalogPart> part = catalog.cached(number)) {
      std::string key = part->lcsc;
      out.insert_or_assign(std::move(key), std::move(*part));
    }
  return out;
}

}  // namespace kv_catalog
