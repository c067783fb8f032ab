// What the model sees in a Part wizard session: the system message, the first user
// message made from the opened datasheet, the user's request and the wizard's draft, and
// the session's only two tools, "read_datasheet" and "propose_part".
//
//   wizard_first_message("TPS62160.pdf", text, "  the QFN one ", draft)
//   // Propose the part this datasheet describes: "TPS62160.pdf", 28 pages, titled "...".
//   //
//   // The user asks: the QFN one
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kv-json/value.hpp"

namespace korvane::datasheets {
struct Text;
}

namespace korvane::part {

// A wizard turn's allowances; its tool dispatcher enforces them and the tool descriptions
// quote them.
inline constexpr std::uint64_t WIZARD_READS_PER_TURN = 12;
inline constexpr std::uint64_t WIZARD_PROPOSALS_PER_TURN = 6;

inline constexpr std::string_view WIZARD_READ_TOOL = "read_datasheet";
inline constexpr std::string_view WIZARD_PROPOSE_TOOL = "propose_part";

std::string wizard_system_message();

std::string wizard_first_message(std::string_view name, const datasheets::Text& text,
                                 const std::optional<std::string>& request,
                                 const kv_json::Value& draft);

// The two definitions, {"name", "description", "parameters"} each, "read_datasheet" first.
kv_json::Array wizard_tool_definitions(std::string_view name, std::uint64_t pages);

}  // namespace korvane::part
