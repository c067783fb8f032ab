// Catalogue words into the system's kinds: the passive class and the library
// category (the operations themselves are members of CatalogPart).
#pragma once

#include <string>
#include <string_view>

#include "kv-catalog/part.hpp"

namespace kv_catalog {

// The full Unicode lower case of a text (`lower_case`), answered without ICU
// when every byte is ASCII, where the two agree.
std::string lower_text(std::string_view text);
void append_lower(std::string& out, std::string_view text);

// The word the keyword search matches a class by; empty for other.
std::string_view passive_class_word(PassiveClass c);

}  // namespace kv_catalog
