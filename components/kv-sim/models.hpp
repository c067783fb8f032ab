// Number and text forms of the netlist, the device-model catalogue and the
// regulator subcircuits. Netlists must come out byte-identical from run to run,
// so every number the netlist holds goes through one of these forms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_sim {

// x rounded to n significant digits, half away from zero; zero and non-finite
// values are returned unchanged.
double round_significant(double x, int n);

// An element value or model parameter: about twelve significant digits with a
// SPICE scale suffix ("4.7u", "1k", "2.2Meg"); exponent form below ~1e-15 and from
// 1e15 up; zero, infinities and NaN all give "0", since ngspice reads no others.
std::string spice_number(double x);
// Drops trailing zeros (and then a trailing point) of a mantissa that has a
// point, and the "+" after an "e".
std::string trim_number(std::string_view s);
// A number inside a behavioural-source expression: shortest round-trip digits,
// plain from 0.001 up to 1e6, exponent form ("9e-4", "1e6") elsewhere.
std::string plain_number(double x);
// A value shown to people: three significant digits with an SI prefix, a space
// and the unit ("10 mA", "123 µA").
std::string quantity_text(double x, std::string_view unit);
// Plain ASCII for a netlist comment: line breaks become spaces and the few
// non-ASCII signs of values get ASCII spellings ("Ω" as "ohm"); the rest "?".
std::string ascii_text(std::string_view text);
// A model id made fit for a SPICE name: "-" and "." become "_".
std::string model_name_part(std::string_view id);

}  // namespace kv_sim

namespace kv_sim {

// The thermal voltage every diode figure uses (V).
inline constexpr double THERMAL_VOLTAGE = 0.025865;

struct DiodeModel {
  std::optional<double> bv;  // V; absent: no breakdown written
  std::optional<double> eg;  // eV
  std::optional<double> xti;
  double is = 0;  // A
  double n = 1;
  double rs = 0;   // ohm
  double ibv = 0;  // A
  double cjo = 0;  // F; written when above 0
  double tt = 0;   // s; written when above 0
  std::string id;
  std::string name;
  std::string description;
  bool bidirectional = false;
};

enum class ModelKind : std::uint8_t { diode, npn, pnp, nmos, pmos, opamp };

struct CatalogEntry {
  std::string id;
  std::string description;
  ModelKind kind = ModelKind::diode;
};

struct BjtModel {
  std::string_view id;
  bool npn = true;
  std::string_view parameters;
  std::string_view description;
};

struct MosfetModel {
  std::string_view id;
  bool two_point = false;
  double vgs1 = 0, r1 = 0, vgs2 = 0, r2 = 0;  // two-point fit only
  double vto = 0;
  double cgs = 0, cgd = 0;  // F
  double vds = 0;           // V rating
  bool n_channel = true;
  std::string_view description;
};

struct OpAmpModel {
  std::string_view id;
  double gbw = 0;   // Hz
  double slew = 0;  // V/s
  double gain = 0;
  double headroom_high = 0, headroom_low = 0;  // V from each rail
  double rout = 0, rin = 0;                    // ohm
  std::string_view description;
};

std::span<const BjtModel> bjt_models();
std::span<const MosfetModel> mosfet_models();
std::span<const OpAmpModel> opamp_models();
const BjtModel* find_bjt_model(std::string_view id);
const MosfetModel* find_mosfet_model(std::string_view id);
const OpAmpModel* find_opamp_model(std::string_view id);

// "kv_" and the id with "-" as "_": the SPICE name of a fixed model.
std::string fixed_model_name(std::string_view id);

// Every model the `model` setting may name, in catalogue order.
std::vector<CatalogEntry> model_catalog();
std::optional<DiodeModel> fixed_diode_model(std::string_view id);
std::optional<DiodeModel> led_model(std::string_view colour);
DiodeModel zener_model(double volts);
DiodeModel tvs_model(double breakdown, double resistance, bool bidirectional);
DiodeModel rectifier_model(double rating);

// "{description} ({V} V at {I})" with the forward voltage at `current`.
std::string forward_voltage_text(std::string_view description, const DiodeModel& model,
                                 double current);
std::string diode_model_line(const DiodeModel& model, std::string_view name);
std::string bjt_model_line(const BjtModel& model);
std::string mosfet_subckt(const MosfetModel& model);
std::string opamp_subckt(const OpAmpModel& model);

// The clamp diode the op-amp subcircuits use, added once to a netlist.
inline constexpr std::string_view OPAMP_CLAMP_NAME = "kv_opamp_clamp";
inline constexpr std::string_view OPAMP_CLAMP_LINE = ".model kv_opamp_clamp D(IS=1e-12 N=0.05)";

enum class EnableSense : std::uint8_t { none, active_high, active_low };
enum class EnablePull : std::uint8_t { none, to_ground, to_input };

struct RegulatorModel {
  std::string name;
  std::string description;
  bool linear = true;
  double vout = 0;
  double dropout = 0;
  double vin_min = 0;
  double efficiency = 0.85;
  double current_limit = 1;
  double quiescent = 0;
  EnableSense enable = EnableSense::none;
  double enable_threshold = 1;
  EnablePull pull = EnablePull::none;
  double pull_resistance = 0;
};

// The averaged behavioural regulator, lines joined by "\n", none at the end.
std::string regulator_subckt(const RegulatorModel& model);

}  // namespace kv_sim
