// The built-in device models and the regulator subcircuit (declared in models.hpp).
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "kv-sim/models.hpp"

namespace kv_sim {

namespace {

constexpr BjtModel BJTS[] = {
    {"npn-mmbt3904", true,
     "IS=10f BF=200 NF=1 VAF=100 IKF=0.1 ISE=10f NE=1.5 BR=4 NR=1 VAR=10 IKR=10m RB=10 RC=1 "
     "RE=0.1 CJE=8p VJE=0.7 MJE=0.35 CJC=4p VJC=0.7 MJC=0.33 TF=0.3n TR=100n XTB=1.5",
     "General-purpose small-signal NPN like the MMBT3904 (hFE about 170 at 10 mA)"},
    {"pnp-mmbt3906", false,
     "IS=10f BF=180 NF=1 VAF=80 IKF=0.1 ISE=10f NE=1.5 BR=4 NR=1 VAR=10 IKR=10m RB=10 RC=1 "
     "RE=0.1 CJE=9p VJE=0.7 MJE=0.35 CJC=5p VJC=0.7 MJC=0.33 TF=0.4n TR=50n XTB=1.5",
     "General-purpose small-signal PNP like the MMBT3906 (hFE about 150 at 10 mA)"},
};

constexpr MosfetModel MOSFETS[] = {
    {"nmos-ao3400a", true, 2.5, 0.048, 4.5, 0.032, 1.05, 600e-12, 50e-12, 30, true,
     "30 V logic-level N-channel MOSFET like the AO3400A (32 m\xCE\xA9 at 4.5 V)"},
    {"pmos-ao3401a", true, -2.5, 0.085, -4.5, 0.06, -0.9, 600e-12, 60e-12, 30, false,
     "30 V logic-level P-channel MOSFET like the AO3401A (60 m\xCE\xA9 at \xE2\x88\x92"
     "4.5 V)"},
    {"nmos-bss138", true, 4.5, 6.0, 10.0, 3.5, 1.3, 25e-12, 5e-12, 50, true,
     "50 V small-signal N-channel MOSFET like the BSS138 (3.5 \xCE\xA9 at 10 V)"},
    {"nmos-generic", false, 0, 0, 0, 0, 1.5, 500e-12, 50e-12, 30, true,
     "Generic N-channel MOSFET (1.5 V threshold, about 0.1 \xCE\xA9 at 4.5 V)"},
    {"pmos-generic", false, 0, 0, 0, 0, -1.5, 500e-12, 50e-12, 30, false,
     "Generic P-channel MOSFET (\xE2\x88\x92"
     "1.5 V threshold, about 0.1 \xCE\xA9 at "
     "\xE2\x88\x92"
     "4.5 V)"},
};

constexpr OpAmpModel OPAMPS[] = {
    {"opamp-mcp6002", 1e6, 0.6e6, 1e5, 0.025, 0.025, 100, 1e12,
     "MCP6002-class CMOS op-amp: 1 MHz, 0.6 V/\xC2\xB5s, rail-to-rail output"},
    {"opamp-lmv321", 1e6, 1e6, 1e5, 0.05, 0.05, 100, 1e7,
     "LMV321-class op-amp: 1 MHz, 1 V/\xC2\xB5s, rail-to-rail output"},
    {"opamp-lm358", 1e6, 0.3e6, 1e5, 1.5, 0.01, 50, 1e7,
     "LM358-class bipolar op-amp: 1 MHz, 0.3 V/\xC2\xB5s, output to 1.5 V below VCC"},
    {"opamp-generic", 1e6, 0.5e6, 1e5, 0.1, 0.1, 100, 1e9,
     "Generic op-amp: 1 MHz, 0.5 V/\xC2\xB5s, output within 0.1 V of the rails"},
};

struct LedColour {
  std::string_view word;
  double vf, n, rs;
};
constexpr LedColour LEDS[] = {
    {"red", 2.0, 2.0, 5},     {"orange", 2.0, 2.0, 5},     {"amber", 2.05, 2.0, 5},
    {"yellow", 2.05, 2.0, 5}, {"green", 3.0, 3.0, 8},      {"blue", 3.0, 3.0, 8},
    {"white", 3.0, 3.0, 8},   {"warm-white", 3.0, 3.0, 8}, {"ir", 1.3, 1.6, 2},
    {"uv", 3.3, 3.5, 10},
};

struct FixedDiode {
  std::string_view id;
  std::string_view description;
  double is, n, rs, bv, ibv, cjo, tt;
  std::optional<double> eg, xti;
};
const FixedDiode FIXED_DIODES[] = {
    {"diode-1n4148", "Small-signal silicon diode like the 1N4148", 3.3e-9, 1.9, 1, 100, 1e-6, 2e-12,
     4e-9, std::nullopt, std::nullopt},
    {"schottky-bat54", "Small-signal Schottky diode like the BAT54", 1.7e-7, 1.34, 1.5, 37.5, 1e-5,
     1e-11, 0, 0.69, 2},
    {"schottky-ss34", "3 A Schottky rectifier like the SS34", 1.9e-5, 1.1, 0.04, 50, 1e-3, 2.5e-10,
     0, 0.69, 2},
    {"schottky-ss14", "1 A Schottky rectifier like the SS14", 6.2e-6, 1.1, 0.11, 50, 1e-3, 1.1e-10,
     0, 0.69, 2},
};

constexpr std::string_view CATALOG_DIODES[] = {"diode-1n4148", "diode-rectifier", "schottky-ss14",
                                               "schottky-ss34", "schottky-bat54"};

std::string two_decimals(double v) {
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 2);
  return std::string(buf.data(), r.ptr);
}

}  // namespace

std::span<const BjtModel> bjt_models() {
  return BJTS;
}
std::span<const MosfetModel> mosfet_models() {
  return MOSFETS;
}
std::span<const OpAmpModel> opamp_models() {
  return OPAMPS;
}

const BjtModel* find_bjt_model(std::string_view id) {
  for (const auto& m : BJTS) {
    if (m.id == id) return &m;
  }
  return nullptr;
}
const MosfetModel* find_mosfet_model(std::string_view id) {
  for (const auto& m : MOSFETS) {
    if (m.id == id) return &m;
  }
  return nullptr;
}
const OpAmpModel* find_opamp_model(std::string_view id) {
  for (const auto& m : OPAMPS) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

std::string fixed_model_name(std::string_view id) {
  std::string out = "kv_";
  for (char c : id) out += c == '-' ? '_' : c;
  return out;
}

std::string forward_voltage_text(std::string_view description, const DiodeModel& model,
                                 double current) {
  const double v =
      current * model.rs + model.n * THERMAL_VOLTAGE * std::log(current / model.is + 1);
  return std::string(description) + " (" + two_decimals(v) + " V at " +
         quantity_text(current, "A") + ")";
}

std::optional<DiodeModel> fixed_diode_model(std::string_view id) {
  for (const auto& f : FIXED_DIODES) {
    if (f.id != id) continue;
    DiodeModel m;
    m.bv = f.bv;
    m.eg = f.eg;
    m.xti = f.xti;
    m.is = f.is;
    m.n = f.n;
    m.rs = f.rs;
    m.ibv = f.ibv;
    m.cjo = f.cjo;
    m.tt = f.tt;
    m.id = std::string(f.id);
    m.name = fixed_model_name(f.id);
    m.description = forward_voltage_text(f.description, m, 0.01);
    return m;
  }
  if (id == "diode-rectifier") return rectifier_model(1000);
  if (id.starts_with("led-")) return led_model(id.substr(4));
  return std::nullopt;
}

std::optional<DiodeModel> led_model(std::string_view colour) {
  for (const auto& c : LEDS) {
    if (c.word != colour) continue;
    DiodeModel m;
    m.is =
        round_significant(0.02 / (std::exp((c.vf - 0.02 * c.rs) / (THERMAL_VOLTAGE * c.n)) - 1), 4);
    m.eg = round_significant(c.vf + 0.522705, 4);
    m.n = c.n;
    m.rs = c.rs;
    m.cjo = 2e-11;
    m.ibv = 1e-3;
    m.id = "led-" + std::string(c.word);
    m.name = fixed_model_name(m.id);
    m.description = forward_voltage_text(std::string(c.word) + " LED", m, 0.02);
    return m;
  }
  return std::nullopt;
}

DiodeModel zener_model(double volts) {
  DiodeModel m;
  m.bv = volts;
  m.is = 1e-9;
  m.n = 1.8;
  m.rs = 2;
  m.ibv = 5e-3;
  m.cjo = 5e-11;
  m.id = "zener-" + spice_number(volts);
  m.name = "kv_" + model_name_part(m.id);
  m.description = quantity_text(volts, "V") + " Zener diode (at 5 mA)";
  return m;
}

DiodeModel tvs_model(double breakdown, double resistance, bool bidirectional) {
  DiodeModel m;
  // Two diodes back to back add one forward drop to the breakdown.
  m.bv = bidirectional ? breakdown - 0.65 : breakdown;
  m.is = 1e-9;
  m.n = 1.8;
  m.rs = resistance;
  m.ibv = 1e-3;
  m.cjo = 5e-10;
  m.bidirectional = bidirectional;
  m.id = "tvs-" + spice_number(breakdown) + (bidirectional ? "-bidirectional" : "");
  m.name = "kv_" + model_name_part(m.id);
  m.description = std::string(bidirectional ? "bidirectional " : "") +
                  "TVS diode breaking down at " + quantity_text(breakdown, "V");
  return m;
}

DiodeModel rectifier_model(double rating) {
  DiodeModel m;
  m.bv = 1.1 * rating;
  m.is = 1.6e-8;
  m.n = 1.8;
  m.rs = 0.08;
  m.ibv = 5e-6;
  m.cjo = 1.5e-11;
  m.tt = 3e-6;
  m.id =
      rating == 1000 ? std::string("diode-rectifier") : "diode-rectifier-" + spice_number(rating);
  m.name = "kv_" + model_name_part(m.id);
  m.description = forward_voltage_text(
      "1 A silicon rectifier (" + quantity_text(rating, "V") + ") like the M7", m, 1.0);
  return m;
}

std::vector<CatalogEntry> model_catalog() {
  std::vector<CatalogEntry> out;
  for (std::string_view id : CATALOG_DIODES) {
    out.push_back({std::string(id), fixed_diode_model(id)->description, ModelKind::diode});
  }
  for (const auto& c : LEDS) {
    out.push_back({"led-" + std::string(c.word), led_model(c.word)->description, ModelKind::diode});
  }
  for (const auto& b : BJTS) {
    out.push_back(
        {std::string(b.id), std::string(b.description), b.npn ? ModelKind::npn : ModelKind::pnp});
  }
  for (const auto& m : MOSFETS) {
    out.push_back({std::string(m.id), std::string(m.description),
                   m.n_channel ? ModelKind::nmos : ModelKind::pmos});
  }
  for (const auto& o : OPAMPS) {
    out.push_back({std::string(o.id), std::string(o.description), ModelKind::opamp});
  }
  return out;
}

std::string diode_model_line(const DiodeModel& m, std::string_view name) {
  std::string out = ".model " + std::string(name) + " D(IS=" + spice_number(m.is) +
                    " N=" + spice_number(m.n) + " RS=" + spice_number(m.rs);
  if (m.bv) out += " BV=" + spice_number(*m.bv) + " IBV=" + spice_number(m.ibv);
  if (m.cjo > 0) out += " CJO=" + spice_number(m.cjo);
  if (m.tt > 0) out += " TT=" + spice_number(m.tt);
  if (m.eg) out += " EG=" + spice_number(*m.eg);
  if (m.xti) out += " XTI=" + spice_number(*m.xti);
  return out + ")";
}

std::string bjt_model_line(const BjtModel& m) {
  return ".model " + fixed_model_name(m.id) + (m.npn ? " NPN(" : " PNP(") +
         std::string(m.parameters) + ")";
}

std::string mosfet_subckt(const MosfetModel& m) {
  const std::string name = fixed_model_name(m.id);
  const char* type = m.n_channel ? "NMOS" : "PMOS";
  std::string channel;
  if (m.two_point) {
    // The level-3 law Rds = (1 + THETA a) / (KP a), a = |Vgs - VTO|, through both points.
    const double a1 = std::fabs(m.vgs1 - m.vto), a2 = std::fabs(m.vgs2 - m.vto);
    const double d = (m.r2 - m.r1) * a1 * a2;
    double theta = (m.r1 * a1 - m.r2 * a2) / d;
    double kp = (a1 - a2) / d;
    if (std::isfinite(theta) && theta >= 0 && kp > 0) {
      kp = round_significant(kp, 4);
      theta = round_significant(theta, 4);
    } else {
      kp = round_significant(1 / (m.r2 * a2), 4);
      theta = 0;
    }
    channel = std::string(type) + "(LEVEL=3 VTO=" + spice_number(m.vto) +
              " KP=" + spice_number(kp) + " THETA=" + spice_number(theta) + ")";
  } else {
    channel = std::string(type) + "(LEVEL=1 VTO=" + spice_number(m.vto) + " KP=25)";
  }
  DiodeModel body;
  body.bv = 1.1 * m.vds;
  body.is = 1e-11;
  body.n = 1.2;
  body.rs = m.cgs > 1e-10 ? 0.02 : 0.2;
  body.ibv = 1e-3;
  body.cjo = 0.6 * m.cgd;
  const char* anode = m.n_channel ? "s" : "d";
  const char* cathode = m.n_channel ? "d" : "s";
  std::string out = ".subckt " + name + " d g s\n";
  out += "* " + ascii_text(m.description) + "\n";
  out += "M1 d g s s " + name + "_ch W=100u L=100u\n";
  out += "Cgs g s " + spice_number(m.cgs) + "\n";
  out += "Cgd g d " + spice_number(m.cgd) + "\n";
  out += "D1 " + std::string(anode) + " " + cathode + " " + name + "_body\n";
  out += ".ends " + name + "\n";
  out += ".model " + name + "_ch " + channel + "\n";
  out += diode_model_line(body, name + "_body");
  return out;
}

std::string opamp_subckt(const OpAmpModel& m) {
  constexpr double GM = 0.001;
  const double c1 = round_significant(GM / (2 * std::numbers::pi * m.gbw), 6);
  const double imax = round_significant(m.slew * c1, 6);
  const double r1 = m.gain / GM;
  const std::string name = fixed_model_name(m.id);
  const std::string limit = plain_number(imax);
  std::string out = ".subckt " + name + " inp inn vcc vee out\n";
  out += "* " + ascii_text(m.description) + "\n";
  out += "Rin inp inn " + spice_number(m.rin) + "\n";
  out +=
      "B1 0 n1 I = max(-" + limit + ", min(" + limit + ", " + plain_number(GM) + "*V(inp,inn)))\n";
  out += "R1 n1 0 " + spice_number(r1) + "\n";
  out += "C1 n1 0 " + spice_number(c1) + "\n";
  out += "Bhi hi 0 V = V(vcc) - " + plain_number(m.headroom_high) + "\n";
  out += "Blo lo 0 V = V(vee) + " + plain_number(m.headroom_low) + "\n";
  out += "D1 n1 hi kv_opamp_clamp temp=27\n";
  out += "D2 lo n1 kv_opamp_clamp temp=27\n";
  out += "E1 o 0 n1 0 1\n";
  out += "Rout o o2 " + spice_number(m.rout) + "\n";
  out += "Vsense o2 out 0\n";
  out += "Bsrc vcc 0 I = max(0, I(Vsense))\n";
  out += "Bsnk 0 vee I = max(0, -I(Vsense))\n";
  out += ".ends " + name;
  return out;
}

std::string regulator_subckt(const RegulatorModel& r) {
  std::string enable;
  if (r.enable != EnableSense::none) {
    enable = std::string("*(0.5") + (r.enable == EnableSense::active_high ? "+" : "-") +
             "0.5*tanh(20*(V(en,gnd)-" + plain_number(r.enable_threshold) + ")))";
  }
  const double l = round_significant(r.current_limit * 0.01, 6);
  const double m = round_significant(l * 0.01, 6);
  std::string out = ".subckt " + r.name +
                    (r.enable == EnableSense::none ? " vin vout gnd\n" : " vin vout gnd en\n");
  out += "* " + ascii_text(r.description) + "\n";
  out += "Bset set gnd V = ";
  if (r.linear) {
    out += "max(0, min(" + plain_number(r.vout) + ", V(vin,gnd)-" + plain_number(r.dropout) + ")" +
           enable + ")\n";
  } else {
    out += plain_number(r.vout) + enable + "*(0.5+0.5*tanh(20*(V(vin,gnd)-" +
           plain_number(r.vin_min) + ")))\n";
  }
  out += "Bv int gnd V = max(V(vout,gnd)-" + plain_number(m) + ", min(V(set,gnd), V(vout,gnd)+" +
         plain_number(l) + "))\n";
  out += "Ro int o2 " + spice_number(0.01) + "\n";
  out += "Vsense o2 vout 0\n";
  if (r.linear) {
    out += "Bin vin gnd I = I(Vsense)\n";
  } else {
    out += "Bin vin gnd I = V(vout,gnd)*I(Vsense)/(" + plain_number(r.efficiency) +
           "*max(V(vin,gnd), 0.1))\n";
  }
  if (r.quiescent > 0) {
    out += "Bq vin gnd I = " + plain_number(r.quiescent) + "*min(1, max(0, V(vin,gnd)))\n";
  }
  if (r.enable != EnableSense::none && r.pull != EnablePull::none) {
    out += "Rpull en " + std::string(r.pull == EnablePull::to_ground ? "gnd" : "vin") + " " +
           spice_number(r.pull_resistance) + "\n";
  }
  out += ".ends " + r.name;
  return out;
}

}  // namespace kv_sim
