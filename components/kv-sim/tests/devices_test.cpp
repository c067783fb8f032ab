#include <gtest/gtest.h>

#include <string>

#include "kv-sim/models.hpp"
#include "ngspice_check.hpp"

namespace {

using namespace kv_sim;

TEST(DiodeModels, Lines) {
  EXPECT_EQ(diode_model_line(*fixed_diode_model("diode-1n4148"), "kv_diode_1n4148"),
            ".model kv_diode_1n4148 D(IS=3.3n N=1.9 RS=1 BV=100 IBV=1u CJO=2p TT=4n)");
  EXPECT_EQ(diode_model_line(*fixed_diode_model("schottky-ss34"), "kv_schottky_ss34"),
            ".model kv_schottky_ss34 D(IS=19u N=1.1 RS=40m BV=50 IBV=1m CJO=250p EG=690m XTI=2)");
  const DiodeModel red = *led_model("red");
  EXPECT_EQ(diode_model_line(red, red.name),
            ".model kv_led_red D(IS=2.237e-18 N=2 RS=5 CJO=20p EG=2.523)");
  EXPECT_EQ(red.description, "red LED (2.00 V at 20 mA)");
  EXPECT_EQ(fixed_diode_model("led-warm-white")->name, "kv_led_warm_white");
  EXPECT_FALSE(fixed_diode_model("led-Red").has_value());
  EXPECT_FALSE(fixed_diode_model("npn-mmbt3904").has_value());
}

TEST(DiodeModels, MadeFromNumbers) {
  const DiodeModel rect = *fixed_diode_model("diode-rectifier");
  EXPECT_EQ(rect.id, "diode-rectifier");
  EXPECT_NE(diode_model_line(rect, rect.name).find(" BV=1.1k "), std::string::npos);
  const DiodeModel r400 = rectifier_model(400);
  EXPECT_EQ(r400.id, "diode-rectifier-400");
  EXPECT_EQ(r400.name, "kv_diode_rectifier_400");
  EXPECT_EQ(r400.description, "1 A silicon rectifier (400 V) like the M7 (0.92 V at 1 A)");
  const DiodeModel z = zener_model(5.1);
  EXPECT_EQ(z.id, "zener-5.1");
  EXPECT_EQ(z.name, "kv_zener_5_1");
  EXPECT_EQ(z.description, "5.1 V Zener diode (at 5 mA)");
  const DiodeModel t = tvs_model(6.8, 0.5, true);
  EXPECT_EQ(t.id, "tvs-6.8-bidirectional");
  EXPECT_EQ(t.description, "bidirectional TVS diode breaking down at 6.8 V");
  EXPECT_EQ(diode_model_line(t, t.name),
            ".model kv_tvs_6_8_bidirectional D(IS=1n N=1.8 RS=500m BV=6.15 IBV=1m CJO=500p)");
}

TEST(ModelCatalog, TwentySixInOrder) {
  const auto c = model_catalog();
  ASSERT_EQ(c.size(), 26u);
  EXPECT_EQ(c[0].id, "diode-1n4148");
  EXPECT_EQ(c[0].description, "Small-signal silicon diode like the 1N4148 (0.74 V at 10 mA)");
  EXPECT_EQ(c[5].id, "led-red");
  EXPECT_EQ(c[14].id, "led-uv");
  EXPECT_EQ(c[15].kind, ModelKind::npn);
  EXPECT_EQ(c[16].kind, ModelKind::pnp);
  EXPECT_EQ(c[18].id, "pmos-ao3401a");
  EXPECT_EQ(c[18].kind, ModelKind::pmos);
  EXPECT_EQ(c[22].id, "opamp-mcp6002");
  EXPECT_EQ(c[25].id, "opamp-generic");
  // Every diode id of the catalogue resolves.
  for (const auto& e : c) {
    if (e.kind == ModelKind::diode) {
      EXPECT_TRUE(fixed_diode_model(e.id).has_value()) << e.id;
    }
  }
}

TEST(Transistors, Texts) {
  EXPECT_EQ(bjt_model_line(*find_bjt_model("pnp-mmbt3906")).substr(0, 40),
            ".model kv_pnp_mmbt3906 PNP(IS=10f BF=180");
  EXPECT_EQ(mosfet_subckt(*find_mosfet_model("nmos-ao3400a")),
            ".subckt kv_nmos_ao3400a d g s\n"
            "* 30 V logic-level N-channel MOSFET like the AO3400A (32 mohm at 4.5 V)\n"
            "M1 d g s s kv_nmos_ao3400a_ch W=100u L=100u\n"
            "Cgs g s 600p\n"
            "Cgd g d 50p\n"
            "D1 s d kv_nmos_ao3400a_body\n"
            ".ends kv_nmos_ao3400a\n"
            ".model kv_nmos_ao3400a_ch NMOS(LEVEL=3 VTO=1.05 KP=24.99 THETA=509.7m)\n"
            ".model kv_nmos_ao3400a_body D(IS=10p N=1.2 RS=20m BV=33 IBV=1m CJO=30p)");
  const std::string p = mosfet_subckt(*find_mosfet_model("pmos-ao3401a"));
  EXPECT_NE(p.find("\nD1 d s kv_pmos_ao3401a_body\n"), std::string::npos);
  EXPECT_NE(p.find("at -4.5 V)\n"), std::string::npos);
  EXPECT_NE(
      mosfet_subckt(*find_mosfet_model("nmos-generic")).find("_ch NMOS(LEVEL=1 VTO=1.5 KP=25)\n"),
      std::string::npos);
  // A second on-resistance above the first would give a negative KP: the fit falls
  // back to KP = 1/(R2 a2) with no THETA.
  MosfetModel odd = *find_mosfet_model("nmos-bss138");
  odd.r2 = 8.0;  // a2 = 8.7
  EXPECT_NE(mosfet_subckt(odd).find("NMOS(LEVEL=3 VTO=1.3 KP=14.37m THETA=0)"), std::string::npos);
}

TEST(OpAmps, Mcp6002Subcircuit) {
  EXPECT_EQ(opamp_subckt(*find_opamp_model("opamp-mcp6002")),
            ".subckt kv_opamp_mcp6002 inp inn vcc vee out\n"
            "* MCP6002-class CMOS op-amp: 1 MHz, 0.6 V/us, rail-to-rail output\n"
            "Rin inp inn 1T\n"
            "B1 0 n1 I = max(-9.5493e-5, min(9.5493e-5, 0.001*V(inp,inn)))\n"
            "R1 n1 0 100Meg\n"
            "C1 n1 0 159.155p\n"
            "Bhi hi 0 V = V(vcc) - 0.025\n"
            "Blo lo 0 V = V(vee) + 0.025\n"
            "D1 n1 hi kv_opamp_clamp temp=27\n"
            "D2 lo n1 kv_opamp_clamp temp=27\n"
            "E1 o 0 n1 0 1\n"
            "Rout o o2 100\n"
            "Vsense o2 out 0\n"
            "Bsrc vcc 0 I = max(0, I(Vsense))\n"
            "Bsnk 0 vee I = max(0, -I(Vsense))\n"
            ".ends kv_opamp_mcp6002");
}

RegulatorModel ldo() {
  RegulatorModel r;
  r.name = "kv_reg_u1";
  r.description = "U1 LDO 3.3 V \xE2\x80\x93 test";
  r.vout = 3.3;
  r.dropout = 0.3;
  r.current_limit = 1;
  return r;
}

TEST(Regulators, LinearWithoutEnable) {
  RegulatorModel r = ldo();
  r.pull = EnablePull::to_input;  // no enable pin: no pull resistor either
  r.pull_resistance = 1e6;
  EXPECT_EQ(regulator_subckt(r),
            ".subckt kv_reg_u1 vin vout gnd\n"
            "* U1 LDO 3.3 V - test\n"
            "Bset set gnd V = max(0, min(3.3, V(vin,gnd)-0.3))\n"
            "Bv int gnd V = max(V(vout,gnd)-1e-4, min(V(set,gnd), V(vout,gnd)+0.01))\n"
            "Ro int o2 10m\n"
            "Vsense o2 vout 0\n"
            "Bin vin gnd I = I(Vsense)\n"
            ".ends kv_reg_u1");
}

TEST(Regulators, SwitchingWithActiveLowEnable) {
  RegulatorModel r = ldo();
  r.linear = false;
  r.vin_min = 4;
  r.efficiency = 0.9;
  r.current_limit = 2.5;
  r.quiescent = 5e-5;
  r.enable = EnableSense::active_low;
  r.enable_threshold = 1.2;
  r.pull = EnablePull::to_ground;
  r.pull_resistance = 100e3;
  EXPECT_EQ(
      regulator_subckt(r),
      ".subckt kv_reg_u1 vin vout gnd en\n"
      "* U1 LDO 3.3 V - test\n"
      "Bset set gnd V = 3.3*(0.5-0.5*tanh(20*(V(en,gnd)-1.2)))*(0.5+0.5*tanh(20*(V(vin,gnd)-4)))\n"
      "Bv int gnd V = max(V(vout,gnd)-2.5e-4, min(V(set,gnd), V(vout,gnd)+0.025))\n"
      "Ro int o2 10m\n"
      "Vsense o2 vout 0\n"
      "Bin vin gnd I = V(vout,gnd)*I(Vsense)/(0.9*max(V(vin,gnd), 0.1))\n"
      "Bq vin gnd I = 5e-5*min(1, max(0, V(vin,gnd)))\n"
      "Rpull en gnd 100k\n"
      ".ends kv_reg_u1");
}

// Every built-in model and both regulator forms, instantiated in one small
// circuit, must be taken by ngspice as written.
TEST(ModelTexts, NgspiceTakesThemAll) {
  if (!kv_sim_test::have_ngspice()) GTEST_SKIP() << "ngspice is not installed";
  std::string net = "* model texts\nVIN vin 0 5\nRL vin 0 1k\n";
  std::string models;
  int i = 0;
  for (const auto& e : model_catalog()) {
    const std::string n = std::to_string(++i);
    switch (e.kind) {
      case ModelKind::diode: {
        const DiodeModel d = *fixed_diode_model(e.id);
        net += "D" + n + " vin k" + n + " " + d.name + "\nR" + n + " k" + n + " 0 1k\n";
        models += diode_model_line(d, d.name) + "\n";
        break;
      }
      case ModelKind::npn:
      case ModelKind::pnp:
        net += "Q" + n + " c" + n + " vin 0 " + fixed_model_name(e.id) + "\nR" + n + " c" + n +
               " 0 1k\n";
        models += bjt_model_line(*find_bjt_model(e.id)) + "\n";
        break;
      case ModelKind::nmos:
      case ModelKind::pmos:
        net += "X" + n + " d" + n + " vin 0 " + fixed_model_name(e.id) + "\nR" + n + " vin d" + n +
               " 1k\n";
        models += mosfet_subckt(*find_mosfet_model(e.id)) + "\n";
        break;
      case ModelKind::opamp:
        net += "X" + n + " vin o" + n + " vin 0 o" + n + " " + fixed_model_name(e.id) + "\n";
        models += opamp_subckt(*find_opamp_model(e.id)) + "\n";
        break;
    }
  }
  models += std::string(OPAMP_CLAMP_LINE) + "\n";
  RegulatorModel lin = ldo();
  RegulatorModel sw = ldo();
  sw.name = "kv_reg_u2";
  sw.linear = false;
  sw.vin_min = 2.6;
  sw.quiescent = 1e-3;
  sw.enable = EnableSense::active_high;
  sw.pull = EnablePull::to_input;
  sw.pull_resistance = 1e6;
  models += regulator_subckt(lin) + "\n" + regulator_subckt(sw) + "\n";
  net += "XU1 vin r1 0 kv_reg_u1\nRU1 r1 0 100\nXU2 vin r2 0 en2 kv_reg_u2\nRU2 r2 0 100\n";
  net += models + ".options rshunt=1e12 noacct\n.op\n.end\n";
  const auto run = kv_sim_test::run_ngspice(net, "models");
  EXPECT_TRUE(run.accepted()) << run.log;
}

}  // namespace
