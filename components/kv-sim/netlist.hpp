// The preparation of a simulation: from the expanded circuit, the library and
// the setup to a checked SPICE netlist with its labels and resolved analyses.
// Nothing is run here.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-sim/lookups.hpp"
#include "kv-sim/names.hpp"
#include "kv-sim/run.hpp"
#include "kv-sim/setup.hpp"

namespace kv_library {
class Library;
}

namespace kv_sim {

// A two-terminal element as the analyses see it. `parasitic` marks the
// elements that stand for an ESR, a DC resistance, a bead's resistors, a fuse,
// a crystal or a contact: they take no part in the time constants.
struct ElementRecord {
  std::string a;
  std::string b;
  double value = 0;
  char letter = 'R';
  bool parasitic = false;
};

enum class PartStatus : std::uint8_t { modeled, approximated, leftOut };
std::string_view part_status_name(PartStatus status);

struct PartEntry {
  std::string path;
  std::string designator;
  PartStatus status = PartStatus::modeled;
  std::string note;
  std::vector<std::string> elements;
  friend bool operator==(const PartEntry&, const PartEntry&) = default;
};

struct SourceRecord {
  std::string element;
  std::string net;
  std::string description;
  bool automatic = false;
  friend bool operator==(const SourceRecord&, const SourceRecord&) = default;
};

struct VectorLabel {
  std::string label;
  double scale = 1;
  bool current = false;
  friend bool operator==(const VectorLabel&, const VectorLabel&) = default;
};

// How long the waveforms keep changing, for an automatic transient stop.
struct WaveformTimes {
  double latest_change = 0;
  double longest_period = 0;
};

struct NetlistContext {
  std::vector<const kv_circuit::Component*> simulated_parts;
  std::vector<std::string> source_lines;
  std::vector<std::string> probe_lines;
  std::vector<std::string> part_lines;
  std::vector<std::string> left_out_lines;
  std::vector<std::string> load_lines;
  std::vector<PartEntry> entries;
  std::vector<SourceRecord> source_records;
  std::vector<std::string> notes;
  std::vector<std::string> texts;  // connector pins nothing drives
  std::vector<ElementRecord> elements;
  std::vector<std::string> saves;
  std::vector<double> extra;  // op-amp gain-bandwidth products, Hz
  const CircuitIndex* circuit = nullptr;
  const kv_library::Library* library = nullptr;
  const Setup* setup = nullptr;
  NameSets names;
  std::map<std::string, std::string> net_nodes;
  std::map<std::pair<std::string, std::string>, std::string> rerouted_pins;
  std::map<std::string, std::string> models;
  std::map<std::string, VectorLabel> vector_labels;
  std::set<std::string> regulated_nets;
  std::map<std::string, std::string> driven_nets;
  std::set<std::string> held_nodes;
  WaveformTimes times;
  std::uint64_t ac_sources = 0;
};

// The node of a net: "0" for a ground net of the circuit, else a node of its
// own, named once and labelled with the net's name.
std::string net_node(NetlistContext& context, const std::string& net);
// The node of a component's pin by number: a probe's sense node, else its
// net's node, else a fresh open node that reaches nothing else.
std::string pin_node(NetlistContext& context, const kv_circuit::Component& component,
                     std::string_view number);
// A new node inside a part: "{designator}_{suffix}".
std::string internal_node(NetlistContext& context, const kv_circuit::Component& component,
                          std::string_view suffix);
// A unique element name from a base, with the element letter in front.
std::string element_name(NetlistContext& context, char letter, std::string_view base);

// One part's element lines and their names, before the part is recorded.
struct PartLines {
  std::vector<std::string> lines;
  std::vector<std::string> names;
};

std::string add_element_line(NetlistContext& context, PartLines& lines, char letter,
                             std::string_view base, std::string_view rest);
std::string add_element(NetlistContext& context, PartLines& lines, char letter,
                        std::string_view base, const std::string& a, const std::string& b,
                        double value, bool parasitic);
void record_part(NetlistContext& context, const kv_circuit::Component& component, PartStatus status,
                 const std::string& description, PartLines lines);
void leave_out(NetlistContext& context, const kv_circuit::Component& component,
               const std::string& reason);
// The first text under a model name stays.
void add_model(NetlistContext& context, const std::string& name, std::string text);

// What a successful preparation hands to the run and the results.
struct PreparedSimulation {
  std::string title;
  std::string text;  // the netlist, "\n"-separated, ending with "\n"
  std::vector<PartEntry> parts;
  std::vector<SourceRecord> sources;
  std::vector<std::string> undriven;
  std::vector<Analysis> analyses;  // automatic values filled in
  std::vector<std::string> notes;
  std::map<std::string, VectorLabel> vector_labels;
  std::uint64_t vector_count = 0;
};

// Checks the setup against the circuit and writes the netlist; the first
// failing check is the only message and no partial netlist leaves.
std::expected<PreparedSimulation, SimError> prepare_simulation(const kv_circuit::Circuit& circuit,
                                                               const kv_library::Library& library,
                                                               const Setup& setup);

// The net a node name (as ngspice prints it) stands for, or none.
std::optional<std::string> node_label(const PreparedSimulation& prepared, std::string_view node);

}  // namespace kv_sim
