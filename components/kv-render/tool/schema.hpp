// The JSON Schema of the "render_view" tool's arguments: what the assistant
// reads about each argument. It validates nothing itself; the argument reader
// does (args.hpp).
#pragma once

#include "kv-json/value.hpp"

namespace kv_render {

// A new value every call, members in the order the assistant reads them.
kv_json::Value render_tool_schema();

}  // namespace kv_render
