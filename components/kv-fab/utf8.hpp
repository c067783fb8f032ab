// Whether bytes are well-formed UTF-8, as the package's readers require of
// names and table fields.
#pragma once

#include <string_view>

namespace kv_fab {

// No stray continuation byte, overlong form, surrogate or value past U+10FFFF.
bool is_utf8(std::string_view bytes);

}  // namespace kv_fab
