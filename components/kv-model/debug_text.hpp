// Diagnostic text form of the copper layer word: "Top", "Inner1", "Inner2", "Bottom", the
// side names a log reader expects rather than the KiCad layer names `fmt` writes. It joins
// the records of kv-geom/debug_text.hpp by argument-dependent lookup.
#pragma once

#include <string>

#include "kv-model/layers.hpp"

namespace kv_model {

void write_debug(std::string& out, CopperLayer layer);

}  // namespace kv_model
