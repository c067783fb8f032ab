#pragma once

// The assistant's digests of a library part or block: what the model needs to choose and
// wire an item (one package's pins with their functions, the interfaces with the pins
// that can carry each signal, power and limits, checks, LCSC sourcing), short enough to
// keep its context small. Optional members are left out; flags are written only when true.
//
//   auto view = assistant_part_view(*part, "SOIC-8");   // or Part::package's sentence
//   kv_json::Value block = assistant_block_view(library.block("ldo-3v3")->block);

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-library/block.hpp"
#include "kv-library/library.hpp"

namespace korvane {

// The part's view with the pins of the package the name chooses (none: the default
// package, else the first one); the package's refusal, or "{name} has no packages.".
std::expected<kv_json::Value, std::string> assistant_part_view(
    const kv_library::LibraryPart& part, std::optional<std::string_view> package);

kv_json::Value assistant_pin_view(const kv_library::Pin& pin);
kv_json::Value assistant_interface_view(const kv_library::PartInterface& interface,
                                        const std::vector<kv_library::Pin>& pins);
kv_json::Value assistant_check_view(const kv_library::Check& check);
// Per peripheral signal the interface maps to (byte order, repeats once), the names of
// the package's pins offering it.
std::map<std::string, std::vector<std::string>> pin_choices(
    const kv_library::PartInterface& interface, const std::vector<kv_library::Pin>& pins);

// The block's ten members, always written: kind, id, name, description, category,
// verification, parameters, ports, parts and the notes' texts.
kv_json::Value assistant_block_view(const kv_library::Block& block);
kv_json::Value assistant_port_view(const kv_library::Port& port);
kv_json::Value assistant_block_part_view(const kv_library::BlockPart& part);

}  // namespace korvane
