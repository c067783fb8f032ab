// Catalogue words into the system's kinds: the passive class and the library
// category (the operations themselves are members of CatalogPart).
#pragma once

#include <string_view>

#include "kv-catalog/part.hpp"

namespace kv_catalog {

// The word the keyword search matches a class by; empty for other.
std::string_view passive_class_word(PassiveClass c);

// The class from texts already lower-cased (with `lower_case`), for callers
// that keep the lower-case texts.
PassiveClass passive_class_of(std::string_view subcategory, std::string_view category,
                              std::string_view description,
                              const std::optional<std::string>& package);

}  // namespace kv_catalog
