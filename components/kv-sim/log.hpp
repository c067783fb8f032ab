// ngspice's log turned into sentences in the design's words: the lines it knows
// become messages naming the design's nets; the rest is dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-sim/run.hpp"

namespace kv_sim {

struct PreparedSimulation;

// The messages of a log (out.log with ngspice's error output after it), in line
// order, then the closing ones; no two with one text. `prepared` may be null:
// nodes are then named as ngspice wrote them.
std::vector<Message> classify_ngspice_log(std::string_view log, const PreparedSimulation* prepared);

// The line at `cursor` as the continuation of the line before it, moving the
// cursor past it; none (the cursor unmoved) at the end, on an empty line, and on
// a line that begins a report of its own.
std::optional<std::string> continuation_line(const std::vector<std::string>& lines,
                                             std::size_t& cursor);

// A node for the user: "net `{label}`", "node {inner} inside {INSTANCE}" for a
// subcircuit's node, else "node `{name}`".
std::string describe_node(std::string_view name, const PreparedSimulation* prepared);

// The text with every blank-separated word whose core is a labelled node name
// rewritten to the net's label in backticks; spacing kept as it was.
std::string map_node_names(std::string_view text, const PreparedSimulation* prepared);

// The name after the first occurrence of `keyword` (lower case; found ignoring
// case, inside longer words too): quoted, or the next run of non-blanks.
std::optional<std::string> name_after(std::string_view line, std::string_view keyword);

}  // namespace kv_sim
