// Node and element names of the netlist. ngspice folds case, so names must
// differ ignoring case; and since design text lands in the netlist through
// them, every name is reduced to letters, digits and "_" so that no net, part
// or pin name can split a card or start a control line.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kv_sim {

// ASCII case changes; other bytes stay as they are.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

enum class NameMode : unsigned char { node, element };

// Every name handed out in one netlist, lower-cased. Node 0 is ground and is
// never handed out again.
struct NameSets {
  std::unordered_set<std::string> node_names{"0"};
  std::unordered_set<std::string> element_names;
};

// The character mapping alone: letters and digits kept, "+" as "p", "-" as "n"
// at either end and "_" inside, anything else (non-ASCII too, byte by byte) "_".
std::string identifier_characters(std::string_view text);

// A new unique name from `text`: node mode lower-cases and puts `prefix` in
// front of an empty or digit-led name; element mode puts the element letter
// `prefix` in front unless the name already starts with it (ASCII case
// ignored). A name taken ignoring case gets "_2", "_3", ... The name is recorded.
std::string spice_identifier(NameSets& names, std::string_view text, std::string_view prefix,
                             NameMode mode);

// The regulator subcircuit name of a designator: "kv_reg_" and the designator
// lower-cased through the identifier mapping.
std::string regulator_subcircuit_name(std::string_view designator);

// Natural designator order: digit runs compare by value, and for equal values
// the run with more leading zeros sorts after; other runs byte by byte; fewer
// runs first when all compared runs are equal. R2 < R10, C1 < R1, R1 < R01.
std::strong_ordering compare_designators(std::string_view a, std::string_view b);

// A designator cut into its runs once, for sorting many.
struct DesignatorRun {
  std::string_view text;   // the whole run
  std::string_view value;  // a digit run without its leading zeros
  bool digits = false;
};
std::vector<DesignatorRun> designator_runs(std::string_view designator);
std::strong_ordering compare_designator_runs(const std::vector<DesignatorRun>& a,
                                             const std::vector<DesignatorRun>& b);

}  // namespace kv_sim
