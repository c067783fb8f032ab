// What the front end asks to simulate: the scope, per-part settings, sources,
// loads, probes, analyses and temperature, with their JSON tables. Every reader
// of a setup (each command that takes one) goes through these tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-json/tagged.hpp"

namespace kv_sim {

namespace scope {
struct Circuit {
  friend bool operator==(const Circuit&, const Circuit&) = default;
};
struct Block {
  std::string path;
  friend bool operator==(const Block&, const Block&) = default;
};
// Depth 0 selects what depth 1 does.
struct Net {
  std::string net;
  std::uint64_t depth = 1;
  friend bool operator==(const Net&, const Net&) = default;
};
struct Parts {
  std::vector<std::string> parts;  // paths or designators
  friend bool operator==(const Parts&, const Parts&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Circuit>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Block>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Net>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Parts>);
using Scope = std::variant<Circuit, Block, Net, Parts>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Scope>);
}  // namespace scope
using Scope = scope::Scope;

struct PartSettings {
  bool exclude = false;
  std::optional<double> resistance;  // ohms
  std::optional<bool> closed;
  std::vector<std::array<std::string, 2>> contacts;  // pin reference pairs
  std::optional<std::string> model;
  std::optional<double> position;  // 0 at pin 1's end, 1 at pin 3's
  friend bool operator==(const PartSettings&, const PartSettings&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PartSettings>);

namespace probe {
struct Voltage {
  std::string net;
  friend bool operator==(const Voltage&, const Voltage&) = default;
};
struct Current {
  std::string pin;  // part "." pin
  friend bool operator==(const Current&, const Current&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Voltage>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Current>);
using Probe = std::variant<Voltage, Current>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Probe>);
}  // namespace probe
using Probe = probe::Probe;

// Rise and fall times left out take this (seconds).
inline constexpr double DEFAULT_EDGE_TIME = 1e-9;

// Values in volts or amperes by the source's kind, times in seconds.
namespace waveform {
struct Dc {
  double value = 0;
  friend bool operator==(const Dc&, const Dc&) = default;
};
struct Step {
  double from = 0;
  double to = 0;
  double at = 0;
  std::optional<double> rise;
  friend bool operator==(const Step&, const Step&) = default;
};
struct Pulse {
  double low = 0;
  double high = 0;
  double delay = 0;
  std::optional<double> rise;
  std::optional<double> fall;
  double width = 0;
  double period = 0;
  friend bool operator==(const Pulse&, const Pulse&) = default;
};
struct Sine {
  double offset = 0;
  double amplitude = 0;
  double frequency = 0;  // Hz
  double delay = 0;
  friend bool operator==(const Sine&, const Sine&) = default;
};
struct Pwl {
  std::vector<std::array<double, 2>> points;  // [time, value]
  friend bool operator==(const Pwl&, const Pwl&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Dc>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Step>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pulse>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Sine>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Pwl>);
using Waveform = std::variant<Dc, Step, Pulse, Sine, Pwl>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Waveform>);
}  // namespace waveform
using Waveform = waveform::Waveform;

inline double edge_time(const std::optional<double>& given) {
  return given.value_or(DEFAULT_EDGE_TIME);
}

enum class SourceKind : std::uint8_t { voltage, current };
const kv_json::EnumInfo& json_enum(kv_json::Tag<SourceKind>);

struct SimSource {
  std::string net;                   // a net name, or part "." pin
  std::optional<std::string> minus;  // absent: ground
  SourceKind kind = SourceKind::voltage;
  Waveform wave;
  std::optional<double> resistance;  // ohms, in series with a voltage source
  std::optional<double> ac;          // magnitude in an AC analysis
  friend bool operator==(const SimSource&, const SimSource&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<SimSource>);

namespace sweep {
struct Source {
  std::string net;
  friend bool operator==(const Source&, const Source&) = default;
};
struct Temperature {
  friend bool operator==(const Temperature&, const Temperature&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Source>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Temperature>);
using Sweep = std::variant<Source, Temperature>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Sweep>);
}  // namespace sweep
using Sweep = sweep::Sweep;

// All numbers in SI units; a field left out is chosen by the preparation.
namespace analysis {
struct Op {
  friend bool operator==(const Op&, const Op&) = default;
};
struct Tran {
  std::optional<double> stop;
  std::optional<double> step;
  std::optional<double> start;
  std::optional<double> max_step;
  friend bool operator==(const Tran&, const Tran&) = default;
};
struct Ac {
  std::optional<double> start;
  std::optional<double> stop;
  std::optional<std::uint32_t> points_per_decade;
  friend bool operator==(const Ac&, const Ac&) = default;
};
struct Dc {
  Sweep sweep;
  double start = 0;
  double stop = 0;
  double step = 0;
  friend bool operator==(const Dc&, const Dc&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Op>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Tran>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Ac>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Dc>);
using Analysis = std::variant<Op, Tran, Ac, Dc>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Analysis>);
}  // namespace analysis
using Analysis = analysis::Analysis;

namespace load {
struct Resistor {
  std::string net;
  std::optional<std::string> minus;
  double ohms = 0;
  friend bool operator==(const Resistor&, const Resistor&) = default;
};
// Draws its current out of `net` and returns it into `minus`.
struct Current {
  std::string net;
  std::optional<std::string> minus;
  Waveform wave;  // amperes
  friend bool operator==(const Current&, const Current&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Resistor>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Current>);
using Load = std::variant<Resistor, Current>;
const kv_json::InternallyTagged& json_tagged(kv_json::Tag<Load>);
}  // namespace load
using Load = load::Load;

// The analyses of a setup that names none: one operating point. Every decoder
// of a setup-bearing argument takes its default from here.
std::vector<Analysis> default_analyses();

struct Setup {
  Scope scope = scope::Circuit{};
  std::vector<SimSource> sources;
  std::vector<Load> loads;
  std::vector<Probe> probes;
  std::map<std::string, PartSettings> parts;  // by path or designator
  std::vector<Analysis> analyses = default_analyses();
  std::optional<double> temperature;  // °C
  bool rail_sources = true;
  bool supply_loads = true;
  friend bool operator==(const Setup&, const Setup&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Setup>);

// A setup from its JSON text; the failure is the reader's own message.
kv_json::ReadResult<Setup> read_setup(std::string_view json);
// A setup from an already parsed value (a command's argument).
kv_json::ReadResult<Setup> read_setup_value(const kv_json::Value& value);

}  // namespace kv_sim
