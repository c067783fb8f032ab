// The controlled-impedance model: each copper layer's dielectric view (from a
// published or derived stack-up, every assumed figure noted), the impedance of
// tracks and pairs through the field solver and its process-wide cache, width
// and gap searches for a target, the preset sizes and the impedance check's
// targets. Lengths in mm, impedances in ohms.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/impedance/field.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/sink.hpp"

namespace kv_board {

// ---- stack-up ----

struct MaskCoatModel {
  bool present = false;
  double over_copper = 0;
  double over_laminate = 0;
  double er = 1;
  bool operator==(const MaskCoatModel&) const = default;
};

struct DielectricSlab {
  std::optional<std::string> material;
  double thickness = 0;
  double er = 1;
  bool operator==(const DielectricSlab&) const = default;
};

struct TraceLayer {
  std::vector<DielectricSlab> below;  // plane 0 up to the track
  std::vector<DielectricSlab> above;  // the track up to plane 1; empty on a microstrip
  std::vector<CopperCode> planes;
  double copper = 0;
  CopperCode layer = F_CU;
  bool operator==(const TraceLayer&) const = default;
};

struct ImpedanceStackup {
  MaskCoatModel mask;
  std::string id;
  std::string name;
  std::vector<TraceLayer> layers;
  std::vector<std::string> notes;
  double etch = 0;
  bool verified = false;
  bool operator==(const ImpedanceStackup&) const = default;
};

ImpedanceStackup stackup_impedance_model(const kv_fabs::Stackup& stackup);
ImpedanceStackup impedance_stackup(const BuiltBoard& board);

// ---- field impedance ----

enum class FieldMode : std::uint8_t { Single = 0, Odd = 1, Even = 2 };

struct FieldTrack {
  double width = 0;
  std::optional<double> pair_gap;
  std::optional<double> coplanar_gap;
};

struct FieldResult {
  double impedance = 0;
  double eeff = 0;
};

FieldResult field_impedance(const ImpedanceStackup& stackup, const TraceLayer& layer,
                            const FieldTrack& track, FieldMode mode);

// The half cross-section field_impedance solves (for independent checks).
FieldModel impedance_field_model(const ImpedanceStackup& stackup, const TraceLayer& layer,
                                 const FieldTrack& track, FieldMode mode);

// The number of entries the process-wide field cache holds (for tests and
// benchmarks), and emptying it.
std::size_t field_cache_size();
void clear_field_cache();

// ---- trace impedance ----

struct TraceLine {
  CopperCode layer = F_CU;
  double width = 0;
  std::optional<double> gap;
  std::optional<double> ground;
  bool operator==(const TraceLine&) const = default;
};

struct TraceImpedance {
  TraceLine line;
  std::string structure;
  double z = 0;
  std::optional<double> z_odd;
  std::optional<double> z_even;
  std::optional<double> z_common;
  double eeff = 0;
  std::optional<double> eeff_even;
  double delay = 0;  // ps/mm
  bool operator==(const TraceImpedance&) const = default;
};

std::expected<void, std::string> check_trace_line(const TraceLine& line);
std::expected<double, std::string> line_impedance(const ImpedanceStackup& stackup,
                                                  const TraceLine& line);
std::expected<TraceImpedance, std::string> trace_impedance(const ImpedanceStackup& stackup,
                                                           const TraceLine& line);

// ---- width and gap searches ----

std::expected<TraceImpedance, std::string> solve_track_width(const ImpedanceStackup& stackup,
                                                             const TraceLine& line, double target);
std::expected<TraceImpedance, std::string> solve_pair_gap(const ImpedanceStackup& stackup,
                                                          const TraceLine& line, double target);

// ---- presets and check targets ----

struct ImpedancePreset {
  const char* id;
  const char* name;
  const char* about;
  double target;
  bool pair;
};
const std::vector<ImpedancePreset>& impedance_presets();

struct TargetSizing {
  TraceImpedance impedance;
  std::optional<std::string> note;
};

struct PresetOption {
  TraceImpedance impedance;
  std::optional<std::string> note;
  bool recommended = false;
};

struct PresetReport {
  std::string id;
  std::string name;
  double target = 0;
  bool pair = false;
  std::string about;
  std::vector<PresetOption> options;
};

using PourFunction = std::function<std::optional<double>(CopperCode)>;

std::expected<TargetSizing, std::string> size_for_target(const ImpedanceStackup& stackup,
                                                         const TraceLine& line, double target,
                                                         double recommended_width);
std::optional<PresetOption> preset_sizing(const ImpedanceStackup& stackup,
                                          const ImpedancePreset& preset, const TraceLayer& layer,
                                          bool coplanar, double recommended_width, double clearance,
                                          const PourFunction& pour);
std::vector<PresetReport> preset_sizings(const ImpedanceStackup& stackup, double recommended_width,
                                         double clearance, const PourFunction& pour);

struct ClassTarget {
  double target = 0;
  std::optional<std::string> note;
};
std::optional<ClassTarget> class_impedance_target(const BuiltBoard& board, std::size_t net_class);
std::vector<CopperCode> class_track_layers(const BuiltBoard& board, std::size_t net_class);
std::optional<double> pour_clearance(const BuiltBoard& board, CopperCode layer,
                                     std::size_t net_class);

// ---- JSON text of the reports, keys in the front end's order ----

void write_trace_line(kv_json::Sink& sink, const TraceLine& line);
void write_trace_impedance(kv_json::Sink& sink, const TraceImpedance& report);
void write_preset_report(kv_json::Sink& sink, const PresetReport& report);

}  // namespace kv_board
