#pragma once

// The command table: every name the front end may call, with its run mode. The table is
// complete as data; a name whose body is not registered yet is answered like an unknown
// name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

enum class RunMode : std::uint8_t { immediate, task };

struct CommandEntry {
  std::string_view name;
  RunMode mode;
};

inline constexpr std::size_t COMMAND_COUNT = 145;
inline constexpr std::size_t SHORTEST_COMMAND = 4;
inline constexpr std::size_t LONGEST_COMMAND = 22;

extern const std::array<CommandEntry, COMMAND_COUNT> COMMANDS;

// The entry's position, matched whole and byte for byte; names outside 4 to 22 bytes are
// refused without a comparison.
std::optional<std::size_t> find_command(std::string_view name);

}  // namespace korvane
