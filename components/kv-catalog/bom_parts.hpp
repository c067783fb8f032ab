// The catalogue's saved records of a bill of materials' parts, for the sourcing
// view's classes.
#pragma once

#include <map>
#include <span>
#include <string>

#include "kv-catalog/part.hpp"

namespace kv_catalog {

class Catalog;

// Each line's number looked up in the saved records, in line order, the record
// kept under its own number (as the catalogue writes it) and a later line's
// record taking an earlier one's place; numbers the catalogue hasn't saved add
// nothing. Never goes online.
std::map<std::string, CatalogPart> cached_bom_parts(std::span<const std::string> numbers,
                                                    Catalog& catalog);

}  // namespace kv_catalog
