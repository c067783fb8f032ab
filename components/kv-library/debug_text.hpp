// Diagnostic text forms of the library's package records and words (see
// kv-geom/debug_text.hpp for the form). Member names are capitalised words
// ("ThroughHole", "UsbMicroB", "DSub"), not the JSON words of the same types.
#pragma once

#include <string>

#include "kv-geom/debug_text.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_library {

void write_debug(std::string& out, Mount mount);
void write_debug(std::string& out, Category category);
void write_debug(std::string& out, BodyFamily family);
void write_debug(std::string& out, const Leads& leads);
void write_debug(std::string& out, const Body& body);
void write_debug(std::string& out, const Model3d& model);
// A library point ([x, y] in millimetres) in the geometry's point form.
void write_debug_point(std::string& out, const Point& p);

using kv_geom::debug_text;

}  // namespace kv_library
