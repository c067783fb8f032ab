#pragma once

// The generated schematic as the front end reads it: one JSON document, every record's
// members in a fixed order, optional texts left out when absent, the flags "nc", "bold"
// and "overbar" only when true, every list written (an empty one as []).
//
//   std::string text = schematic_json_text(doc);   // compact
//   write_schematic_json(doc, sink);                // into any sink

#include <string>

#include "kv-json/sink.hpp"
#include "kv-schematic/document.hpp"

namespace korvane::exports {

void write_schematic_json(const kv_schematic::GeneratedSchematic& doc, kv_json::Sink& sink);

// The compact text of the document.
std::string schematic_json_text(const kv_schematic::GeneratedSchematic& doc);

}  // namespace korvane::exports
