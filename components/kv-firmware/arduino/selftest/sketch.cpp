// The self-test sketch: its head, includes and console, the port layer the
// engine reaches the board through, the crystal check, runChecks() with one
// statement per check, and setup() and loop().
#include <algorithm>

#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/model.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

std::string st_text(std::string_view text) { return "ST_TEXT(" + c_string(text) + ")"; }

std::string say_line(std::string_view indent, std::string_view text) {
  return std::string(indent) + "st_say(" + st_text(text) + ");\n";
}

std::string hex2(unsigned v) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return {DIGITS[(v >> 4) & 0xF], DIGITS[v & 0xF]};
}

const Bus* bus_named(const PinMap& map, std::string_view name) {
  for (const auto& b : map.buses) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

const BusPin* signal_pin(const Bus& bus, std::string_view signal) {
  for (const auto& p : bus.pins) {
    if (p.signal == signal) return &p;
  }
  return nullptr;
}

std::string level_of(const PinMap& map, std::string_view pin) {
  const MapPin* p = pin_named(map, pin);
  return p != nullptr && p->active_level == ActiveLevel::High ? "true" : "false";
}

template <typename T>
bool any_check(std::span<const SelfTestCheck> checks, auto&& pred) {
  return std::any_of(checks.begin(), checks.end(), [&](const SelfTestCheck& c) {
    const auto* v = std::get_if<T>(&c.kind);
    return v != nullptr && pred(*v);
  });
}

bool twai_loopback(std::span<const SelfTestCheck> checks) {
  return any_check<check::CanLoopback>(checks, [](const check::CanLoopback& c) {
    const auto* name = std::get_if<std::string>(&c.target);
    return name != nullptr && *name == "twai";
  });
}

std::vector<const Bus*> usable_of(const SketchContext& c, BusKind kind) {
  std::vector<const Bus*> out;
  for (const Bus* b : usable_buses(c)) {
    if (b->kind == kind) out.push_back(b);
  }
  return out;
}

void write_i2c_target(std::string& out, const SketchContext& c, const std::string& title,
                      const std::string& bus, std::uint8_t address,
                      const std::optional<kv_library::Identity>& id,
                      const std::vector<std::string>& line_checked) {
  const bool guarded = std::find(line_checked.begin(), line_checked.end(), bus) != line_checked.end();
  const std::string in = guarded ? "    " : "  ";
  const std::string number = std::to_string(selftest_bus_number(c, bus));
  if (guarded) out += "  if (" + bus_idle_flag(bus) + ") {\n";
  if (!id) {
    out += in + "st_i2c_target(" + st_text(title) + ", " + number + ", 0x" + hex2(address) +
           ", NULL, 0, NULL, NULL, 0);\n";
  } else {
    out += in + "{\n";
    write_comment(out, in + "  ", id->cite + ".");
    if (!id->write.empty()) {
      out += in + "  static const uint8_t write[] = " + c_byte_initializer(id->write) + ";\n";
    }
    out += in + "  static const uint8_t expect[] = " + c_byte_initializer(id->expect) + ";\n";
    if (!id->mask.empty()) {
      out += in + "  static const uint8_t mask[] = " + c_byte_initializer(id->mask) + ";\n";
    }
    out += in + "  st_i2c_target(" + st_text(title) + ", " + number + ", 0x" + hex2(address) + ", " +
           (id->write.empty() ? "NULL, 0" : "write, sizeof write") + ", expect, " +
           (id->mask.empty() ? "NULL" : "mask") + ", sizeof expect);\n";
    out += in + "}\n";
  }
  if (guarded) {
    out += "  } else {\n    st_not_checked(" + st_text(title) + ", " +
           st_text("its bus's lines aren't idle") + ");\n  }\n";
  }
}

void write_spi_target_check(std::string& out, const std::string& title, std::string_view bus,
                            std::string_view select, const kv_library::Identity& id) {
  out += "  {\n";
  write_comment(out, "    ", id.cite + ".");
  if (!id.reset.empty()) {
    out += "    static const uint8_t reset[] = " + c_byte_initializer(id.reset) + ";\n";
  }
  if (!id.write.empty()) {
    out += "    static const uint8_t write[] = " + c_byte_initializer(id.write) + ";\n";
  }
  out += "    static const uint8_t expect[] = " + c_byte_initializer(id.expect) + ";\n";
  if (!id.mask.empty()) {
    out += "    static const uint8_t mask[] = " + c_byte_initializer(id.mask) + ";\n";
  }
  out += "    st_spi_target(" + st_text(title) + ", " + std::string(bus) + ", " + std::string(select) +
         ", " + (id.reset.empty() ? "NULL" : "reset") + ", " + std::to_string(id.reset.size()) +
         ", " + std::to_string(id.reset_us.value_or(0)) + ", " +
         (id.write.empty() ? "NULL" : "write") + ", " + std::to_string(id.write.size()) +
         ", expect, " + (id.mask.empty() ? "NULL" : "mask") + ", sizeof expect);\n";
  out += "  }\n";
}

}  // namespace

// ---- Crystal -----------------------------------------------------------------------------

void write_check_crystal(std::string& out, const SketchContext& c, const check::Crystal& crystal) {
  out += "\n";
  const std::string title = SelfTestCheck{crystal}.describe();
  const std::string check_line = "  st_check(" + st_text(title) + ");\n";
  switch (c.core) {
    case ArduinoCore::Pico:
      write_comment(out, "",
                    crystal.name +
                        ": the XOSC's status register says whether the crystal runs and is stable "
                        "(RP2040 and RP2350 datasheets, XOSC STATUS). The core starts it before "
                        "setup() and waits for it for good if it doesn't start: then nothing "
                        "prints at all.");
      out += "static void checkCrystal() {\n" + check_line;
      out += "  if ((xosc_hw->status & XOSC_STATUS_STABLE_BITS) != 0) {\n";
      out += say_line("    ", "the XOSC runs and is stable") + "    st_result(ST_PASS);\n";
      out += "  } else {\n" + say_line("    ", "the XOSC isn't stable") +
             "    st_result(ST_FAIL);\n  }\n}\n";
      return;
    case ArduinoCore::Esp32:
      write_comment(out, "",
                    crystal.name +
                        ": the ESP32 doesn't start without its crystal, so getting here shows it "
                        "runs.");
      out += "static void checkCrystal() {\n" + check_line;
      out += say_line("  ", "running: the chip doesn't start without it");
      out += "  st_result(ST_PASS);\n}\n";
      return;
    case ArduinoCore::Nrf52:
      return;
    case ArduinoCore::Avr:
    case ArduinoCore::Attiny: break;
  }
  const std::string reg = c.core == ArduinoCore::Attiny ? "WDTCR" : "WDTCSR";
  write_comment(out, "",
                crystal.name + " (" + format_hz(crystal.hz) +
                    "): the watchdog's own 128 kHz oscillator, timed by the crystal through "
                    "micros(), takes 128 ms for 8 of its 16 ms periods. That oscillator is only "
                    "good to 10-20% (the datasheet's typical characteristics), so this catches a "
                    "wrong or dead crystal, or the wrong clock fuses, not a small error.");
  out += "volatile uint8_t watchdogTicks = 0;\n\nISR(WDT_vect) {\n  watchdogTicks++;\n}\n\n";
  out += "static void checkCrystal() {\n" + check_line;
  out += "  noInterrupts();\n  MCUSR &= (uint8_t)~(1 << WDRF);\n";
  out += "  " + reg + " = (1 << WDCE) | (1 << WDE);\n";
  out += "  " + reg + " = (1 << WDIE); // an interrupt every 2048 cycles: 16 ms\n";
  out += "  interrupts();\n";
  out += "  unsigned long began = millis();\n  uint8_t ticks = watchdogTicks;\n";
  out += "  while (watchdogTicks == ticks && millis() - began < 100) {\n  }\n";
  out += "  unsigned long start = micros();\n  ticks = watchdogTicks;\n";
  out += "  while ((uint8_t)(watchdogTicks - ticks) < 8 && millis() - began < 500) {\n  }\n";
  out += "  unsigned long elapsed = micros() - start;\n";
  out += "  uint8_t counted = (uint8_t)(watchdogTicks - ticks);\n";
  out += "  noInterrupts();\n  " + reg + " = (1 << WDCE) | (1 << WDE);\n  " + reg +
         " = 0;\n  interrupts();\n";
  out += "  if (counted < 8 || elapsed == 0) {\n" +
         say_line("    ", "the watchdog's oscillator didn't tick: nothing to time") +
         "    st_result(ST_NOT_CHECKED);\n    return;\n  }\n";
  out += "  uint32_t khz = 16384000UL / elapsed; // 8 periods of 2048 cycles\n";
  out += say_line("  ", "times the watchdog's 128 kHz oscillator at ");
  out += "  st_say_number((int32_t)khz);\n" + say_line("  ", " kHz");
  out += "  st_result(khz >= 96 && khz <= 160 ? ST_PASS : ST_FAIL);\n}\n";
}

// ---- Check functions of their own -------------------------------------------------------

namespace {

void check_head(std::string& out, std::string_view comment, std::string_view declarations,
                std::string_view name, std::string_view title) {
  out += "\n";
  write_comment(out, "", comment);
  out += std::string(declarations) + "static void " + std::string(name) + "() {\n";
  out += "  st_check(" + st_text(title) + ");\n";
}

std::string say_either(std::string_view indent, std::string_view condition, std::string_view a,
                       std::string_view b) {
  return std::string(indent) + "st_say(" + std::string(condition) + " ? " + st_text(a) + " : " +
         st_text(b) + ");\n";
}

void write_check_mcp2515(std::string& out, const Mcp2515Setup& p, const std::string& title) {
  check_head(out,
             p.device->designator + " (" + p.device->label +
                 "): reset and set up as the starter does, then in loopback mode a frame sent "
                 "comes straight back without reaching the bus (MCP2515 data sheet, section 10). "
                 "It doesn't come out of reset without its oscillator.",
             "", "checkMcp2515", title);
  if (p.reset) {
    const std::string& r = *p.reset;
    out += "  digitalWrite(" + r + "_PIN, " + r + "_ACTIVE); // hold RESET for at least 2 us\n";
    out += "  delayMicroseconds(10);\n  digitalWrite(" + r + "_PIN, " + r + "_INACTIVE);\n  delay(1);\n";
  }
  out += "  const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);\n";
  out += "  if (timing == nullptr || !mcp2515_begin(timing)) {\n";
  out += say_line("    ", "doesn't answer, or stays in configuration mode: its supply, SPI lines, oscillator?");
  out += "    st_result(ST_FAIL);\n    return;\n  }\n";
  out += "  if (!mcp2515_set_mode(MCP2515_MODE_LOOPBACK)) {\n";
  out += say_line("    ", "won't enter loopback mode") + "    st_result(ST_FAIL);\n    return;\n  }\n";
  out += "  can_frame_t sent = {};\n  sent.id = 0x5A5;\n  sent.length = 2;\n";
  out += "  sent.data[0] = 0xA5;\n  sent.data[1] = 0x5A;\n  can_frame_t received = {};\n";
  out += "  bool back = false;\n";
  out += "  if (mcp2515_send(&sent)) {\n    for (uint8_t i = 0; i < 50 && !back; i++) {\n";
  out += "      delay(2);\n      back = mcp2515_receive(&received);\n    }\n  }\n";
  out += "  mcp2515_set_mode(MCP2515_MODE_CONFIGURATION);\n";
  out += "  if (back && received.id == sent.id && received.length == 2 && received.data[0] == 0xA5 "
         "&& received.data[1] == 0x5A) {\n";
  out += say_line("    ", "frame 0x5A5 came back") + "    st_result(ST_PASS);\n  } else {\n";
  out += say_either("    ", "back", "a different frame came back", "frame 0x5A5 didn't come back");
  out += "    st_result(ST_FAIL);\n  }\n}\n";
}

void write_check_mcp2518fd(std::string& out, const Mcp2518fdSetup& p, const std::string& title) {
  check_head(out,
             p.device->designator + " (" + p.device->label +
                 "): reset and set up as the starter does, its clock started, then in internal "
                 "loopback mode a CAN FD frame of 16 bytes, its data phase at the data bit rate, "
                 "comes straight back without reaching the bus (MCP25xxFD family reference "
                 "manual, operating modes).",
             "", "checkMcp2518fd", title);
  out += "  const mcp2518fd_nominal_t *nominal = canfd_nominal(CANFD_BITRATE);\n";
  out += "  const mcp2518fd_data_t *data = canfd_data(CANFD_DATA_BITRATE);\n";
  out += "  if (nominal == nullptr || data == nullptr || !mcp2518fd_begin(CANFD_PLL, nominal, data)) {\n";
  out += say_line("    ", "doesn't answer, or its clock doesn't start: its supply, SPI lines, oscillator?");
  out += "    st_result(ST_FAIL);\n    return;\n  }\n";
  out += "  if (!mcp2518fd_set_mode(MCP2518FD_MODE_INTERNAL_LOOPBACK)) {\n";
  out += say_line("    ", "won't enter internal loopback mode") +
         "    st_result(ST_FAIL);\n    return;\n  }\n";
  out += "  canfd_frame_t sent = {};\n  sent.id = 0x5A5;\n  sent.fd = true;\n  sent.brs = true;\n";
  out += "  sent.length = 16;\n  for (uint8_t i = 0; i < 16; i++) {\n";
  out += "    sent.data[i] = (uint8_t)(0xA5 ^ (i * 17));\n  }\n";
  out += "  canfd_frame_t received = {};\n  bool back = false;\n";
  out += "  if (mcp2518fd_send(&sent)) {\n    for (uint8_t i = 0; i < 50 && !back; i++) {\n";
  out += "      delay(2);\n      back = mcp2518fd_receive(&received);\n    }\n  }\n";
  out += "  mcp2518fd_set_mode(MCP2518FD_MODE_CONFIGURATION);\n";
  out += "  bool same = back && received.id == sent.id && received.fd && received.length == 16;\n";
  out += "  for (uint8_t i = 0; same && i < 16; i++) {\n    same = received.data[i] == sent.data[i];\n  }\n";
  out += "  if (same) {\n";
  out += say_line("    ", "CAN FD frame 0x5A5 (16 bytes, bit rate switched) came back");
  out += "    st_result(ST_PASS);\n  } else {\n";
  out += say_either("    ", "back", "a different frame came back", "frame 0x5A5 didn't come back");
  out += "    st_result(ST_FAIL);\n  }\n}\n";
}

void write_check_twai(std::string& out, const SketchContext& c, const std::string& title) {
  const MapDevice& t = *c.twai_transceiver;
  const std::string tx = t.txd.value_or("");
  const std::string rx = t.rxd.value_or("");
  std::string decl = "static volatile bool twaiBack = false;\n\n";
  decl += "static bool twaiOnReceive(twai_node_handle_t node, const twai_rx_done_event_data_t *, "
          "void *) {\n";
  decl += "  uint8_t data[TWAI_FRAME_MAX_LEN] = {};\n  twai_frame_t frame = {};\n";
  decl += "  frame.buffer = data;\n  frame.buffer_len = sizeof data;\n";
  decl += "  if (twai_node_receive_from_isr(node, &frame) == ESP_OK && frame.header.id == 0x5A5 && "
          "data[0] == 0xA5 && data[1] == 0x5A) {\n";
  decl += "    twaiBack = true;\n  }\n  return false;\n}\n\n";
  check_head(out,
             "The TWAI controller with " + t.designator + " (" + t.label +
                 "): in self-test mode it needs no acknowledgement, and with loopback it receives "
                 "the frames it sends, which go out on TXD (" + tx + ") and come back on RXD (" +
                 rx + ") through the transceiver (ESP-IDF, esp_twai_onchip.h).",
             decl, "checkTwai", title);
  out += "  twai_onchip_node_config_t config = {};\n";
  out += "  config.io_cfg.tx = (gpio_num_t)" + tx + "_PIN;\n";
  out += "  config.io_cfg.rx = (gpio_num_t)" + rx + "_PIN;\n";
  out += "  config.io_cfg.quanta_clk_out = GPIO_NUM_NC;\n";
  out += "  config.io_cfg.bus_off_indicator = GPIO_NUM_NC;\n";
  out += "  config.bit_timing.bitrate = CAN_BITRATE;\n  config.tx_queue_depth = 1;\n";
  out += "  config.flags.enable_self_test = 1;\n  config.flags.enable_loopback = 1;\n";
  out += "  twai_event_callbacks_t callbacks = {};\n  callbacks.on_rx_done = twaiOnReceive;\n";
  out += "  twai_node_handle_t node = nullptr;\n";
  out += "  if (twai_new_node_onchip(&config, &node) != ESP_OK) {\n";
  out += say_line("    ", "the TWAI driver doesn't start") + "    st_result(ST_FAIL);\n    return;\n  }\n";
  out += "  twaiBack = false;\n  bool sent = false;\n";
  out += "  if (twai_node_register_event_callbacks(node, &callbacks, nullptr) == ESP_OK && "
         "twai_node_enable(node) == ESP_OK) {\n";
  out += "    uint8_t data[2] = {0xA5, 0x5A};\n    twai_frame_t frame = {};\n";
  out += "    frame.header.id = 0x5A5;\n    frame.header.dlc = sizeof data;\n";
  out += "    frame.buffer = data;\n    frame.buffer_len = sizeof data;\n";
  out += "    sent = twai_node_transmit(node, &frame, 100) == ESP_OK;\n";
  out += "    for (uint8_t i = 0; sent && i < 50 && !twaiBack; i++) {\n      delay(2);\n    }\n";
  out += "    twai_node_disable(node);\n  }\n  twai_node_delete(node);\n";
  out += "  if (twaiBack) {\n" + say_line("    ", "frame 0x5A5 came back through the transceiver");
  out += "    st_result(ST_PASS);\n  } else {\n";
  out += say_either("    ", "sent", "frame 0x5A5 didn't come back: the transceiver, its standby, the bus?",
                    "the TWAI driver won't send");
  out += "    st_result(ST_FAIL);\n  }\n}\n";
}

void write_check_radio(std::string& out, const check::Radio& r, const std::string& title) {
  if (r.wifi) {
    check_head(out,
               "The radio: a Wi-Fi scan hears the access points in range, which shows the antenna "
               "and the RF path work, and it draws the radio's peak current from the supply. "
               "Wi-Fi goes off again after it, before the next run's ADC readings.",
               "", "checkRadio", title);
    out += "  WiFi.mode(WIFI_STA);\n  int16_t found = WiFi.scanNetworks();\n";
    out += "  if (found < 0) {\n" + say_line("    ", "the scan failed") + "    st_result(ST_FAIL);\n";
    out += "  } else if (found == 0) {\n" +
           say_line("    ", "no network in range: try it near an access point") +
           "    st_result(ST_SEE);\n";
    out += "  } else {\n    int32_t strongest = WiFi.RSSI(0);\n";
    out += "    for (uint8_t i = 1; i < found; i++) {\n      if (WiFi.RSSI(i) > strongest) {\n";
    out += "        strongest = WiFi.RSSI(i);\n      }\n    }\n";
    out += say_line("    ", "hears ") + "    st_say_number(found);\n";
    out += say_line("    ", " network(s), the strongest at ") + "    st_say_number(strongest);\n";
    out += say_line("    ", " dBm") + "    st_result(ST_PASS);\n  }\n";
    out += "  WiFi.scanDelete();\n  WiFi.mode(WIFI_OFF);\n}\n";
    return;
  }
  check_head(out,
             "The radio, through Nordic's S132 SoftDevice: it starts on the first run and "
             "advertises BLE_NAME as the starter does until a reset; Bluefruit leaves P0.19, the "
             "Feather's blue LED, alone. The other checks only use what runs beside the SoftDevice "
             "(GPIO, TWIM, SPIM, UARTE, SAADC), so they work after it too.",
             "static uint8_t radioState = 0; // 0 not started, 1 advertising, 2 failed\n\n",
             "checkRadio", title);
  out += "  if (radioState == 0) {\n    radioState = 2;\n    Bluefruit.autoConnLed(false);\n";
  out += "    if (Bluefruit.begin()) {\n";
  write_ble_advertising(out, "      ");
  out += "      if (Bluefruit.Advertising.start(0)) {\n        radioState = 1;\n      }\n";
  out += "    }\n  }\n";
  out += "  if (radioState == 1) {\n    st_say(ST_TEXT(\"advertising as \\\"\" BLE_NAME "
         "\"\\\" once a second: is it in a scanner app?\"));\n";
  out += "    st_result(ST_SEE);\n  } else {\n";
  out += say_line("    ", "the SoftDevice or its advertising didn't start (reset to try again)");
  out += "    st_result(ST_FAIL);\n  }\n}\n";
}

// The microphone the sound check reads: the sketches' entry of its designator.
const MapDevice* microphone_of(const SketchContext& c, const check::Sound& sound) {
  for (const MapDevice* m : i2s_microphones(c)) {
    if (m->designator == sound.designator) return m;
  }
  return nullptr;
}

void write_check_sound(std::string& out, const SketchContext& c, const MapDevice& m,
                       const std::string& title) {
  const std::string mic = kv_model::ascii_lower(m.name);
  const auto all = i2s_microphones(c);
  if (!all.empty() && all.front() == &m) write_i2s_microphones(c, out);
  check_head(out,
             m.designator + " (" + m.label +
                 "): it starts within 2^18 bit clocks of its clock starting (256 ms here; "
                 "ICS-43434 datasheet, start-up time), so the first 400 ms are dropped. A live "
                 "microphone's samples vary with sound and its own noise; with nothing driving the "
                 "data line, its pull-down makes every sample 0.",
             "", camel_case("check_" + mic), title);
  out += "  if (!" + mic + "_begin()) {\n" + say_line("    ", "I2S didn't start") +
         "    st_result(ST_FAIL);\n    return;\n  }\n";
  out += "  static int32_t samples[1600]; // 100 ms\n";
  out += "  for (uint8_t i = 0; i < 4; i++) {\n    " + mic + "_read(samples, 1600);\n  }\n";
  out += "  size_t got = " + mic + "_read(samples, 1600);\n  " + mic + ".end();\n";
  out += "  int32_t low = got > 0 ? samples[0] : 0;\n  int32_t high = low;\n";
  out += "  for (size_t i = 1; i < got; i++) {\n";
  out += "    low = samples[i] < low ? samples[i] : low;\n";
  out += "    high = samples[i] > high ? samples[i] : high;\n  }\n";
  out += "  if (got == 0) {\n" + say_line("    ", "no samples came") + "    st_result(ST_FAIL);\n";
  out += "  } else if (low == high) {\n    if (low == 0) {\n" +
         say_line("      ", "every sample reads 0: nothing drives the data line") +
         "    } else if (low == -1) {\n" +
         say_line("      ", "every sample reads all ones: the data line stays high") +
         "    } else {\n" + say_line("      ", "every sample reads the same") + "    }\n";
  out += "    st_result(ST_FAIL);\n  } else {\n" + say_line("    ", "its samples vary, at ");
  out += "    st_say_number((int32_t)" + mic + "_dbfs(samples, got));\n";
  out += say_line("    ", " dBFS") + "    st_result(ST_PASS);\n  }\n}\n";
}

}  // namespace

void write_check_functions(std::string& out, std::span<const SelfTestCheck> checks,
                           const SketchContext& c) {
  for (const auto& ch : checks) {
    const std::string title = ch.describe();
    if (const auto* x = std::get_if<check::Crystal>(&ch.kind)) {
      write_check_crystal(out, c, *x);
    } else if (const auto* l = std::get_if<check::CanLoopback>(&ch.kind)) {
      const auto* chip = std::get_if<check::CanChip>(&l->target);
      if (chip != nullptr && *chip == check::CanChip::Mcp2515) {
        if (c.mcp2515 && c.mcp2515->device != nullptr) write_check_mcp2515(out, *c.mcp2515, title);
      } else if (chip != nullptr) {
        if (c.mcp2518fd && c.mcp2518fd->device != nullptr) {
          write_check_mcp2518fd(out, *c.mcp2518fd, title);
        }
      } else if (c.twai_transceiver != nullptr) {
        write_check_twai(out, c, title);
      }
    } else if (const auto* r = std::get_if<check::Radio>(&ch.kind)) {
      write_check_radio(out, *r, title);
    } else if (const auto* snd = std::get_if<check::Sound>(&ch.kind)) {
      if (const MapDevice* m = microphone_of(c, *snd)) write_check_sound(out, c, *m, title);
    }
  }
}

// ---- runChecks() -----------------------------------------------------------------------------

void write_run_checks(std::string& out, std::span<const SelfTestCheck> checks,
                      const SketchContext& c) {
  const PinMap& map = *c.pin_map;
  out += "\nuint8_t failedCheck = 0;\n\nvoid runChecks() {\n";
  out += "  st_begin(" + st_text(c.board_name + ", " + map.designator + " (" + map.title + ")") +
         ");\n";
  std::vector<std::string> line_checked;
  for (const auto& check : checks) {
    const std::string title = check.describe();
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, check::Crystal>) {
            out += "  checkCrystal();\n";
          } else if constexpr (std::is_same_v<T, check::BootFlashId>) {
            write_spi_target_check(out, title, "255", "-1", v.identity);
          } else if constexpr (std::is_same_v<T, check::BusLines>) {
            const Bus* bus = bus_named(map, v.bus);
            const BusPin* sda = bus != nullptr ? signal_pin(*bus, "SDA") : nullptr;
            const BusPin* scl = bus != nullptr ? signal_pin(*bus, "SCL") : nullptr;
            if (sda == nullptr || scl == nullptr) return;
            out += "  bool " + bus_idle_flag(v.bus) + " = st_i2c_lines(" + st_text(title) + ", " +
                   sda->pin + "_PIN, " + scl->pin + "_PIN);\n";
            line_checked.push_back(v.bus);
          } else if constexpr (std::is_same_v<T, check::I2cDeviceId>) {
            write_i2c_target(out, c, title, v.bus, v.address, v.identity, line_checked);
          } else if constexpr (std::is_same_v<T, check::StartupWrite>) {
            write_i2c_target(out, c, title, v.bus, v.address, v.identity, line_checked);
          } else if constexpr (std::is_same_v<T, check::BusScan>) {
            const std::string call = "st_i2c_scan(" + st_text(title) + ", " +
                                     std::to_string(selftest_bus_number(c, v.bus)) + ");\n";
            if (std::find(line_checked.begin(), line_checked.end(), v.bus) != line_checked.end()) {
              out += "  if (" + bus_idle_flag(v.bus) + ") {\n    " + call + "  }\n";
            } else {
              out += "  " + call;
            }
          } else if constexpr (std::is_same_v<T, check::SpiDeviceId>) {
            write_spi_target_check(out, title, std::to_string(selftest_bus_number(c, v.bus)),
                                   v.chip_select + "_PIN", v.identity);
          } else if constexpr (std::is_same_v<T, check::SdCard>) {
            out += "  st_sd_card(" + st_text(title) + ", " +
                   std::to_string(selftest_bus_number(c, v.bus)) + ", " + v.chip_select + "_PIN);\n";
          } else if constexpr (std::is_same_v<T, check::CanLoopback>) {
            if (const auto* chip = std::get_if<check::CanChip>(&v.target)) {
              out += *chip == check::CanChip::Mcp2515 ? "  checkMcp2515();\n"
                                                       : "  checkMcp2518fd();\n";
            } else {
              out += "  checkTwai();\n";
            }
          } else if constexpr (std::is_same_v<T, check::TransceiverEcho>) {
            write_comment(out, "  ",
                          "TXD and RXD as plain pins for the echo; the CAN controller takes them "
                          "back when it starts.");
            out += "  pinMode(" + v.txd + "_PIN, OUTPUT);\n";
            out += "  pinMode(" + v.rxd + "_PIN, INPUT);\n";
            out += "  st_can_echo(" + st_text(title) + ", " + v.txd + "_PIN, " + v.rxd + "_PIN);\n";
          } else if constexpr (std::is_same_v<T, check::DividerReading>) {
            const auto pin = arduino_analog_pin(c.core, c.second_chip, v.pin, v.adc_channel);
            if (!pin) return;
            out += "  st_rail(" + st_text(title) + ", " + *pin + ", " + std::to_string(v.rail_mv) +
                   ", " + std::to_string(v.ratio) + ", 10);\n";
          } else if constexpr (std::is_same_v<T, check::Sound>) {
            const MapDevice* m = microphone_of(c, v);
            if (m == nullptr) return;
            out += "  " + camel_case("check_" + kv_model::ascii_lower(m->name)) + "();\n";
          } else if constexpr (std::is_same_v<T, check::Led>) {
            out += "  st_led(" + st_text(title) + ", " + v.pin + "_PIN, " + level_of(map, v.pin) +
                   ");\n";
          } else if constexpr (std::is_same_v<T, check::Ws2812Chain>) {
            const MapDevice* chain = nullptr;
            for (const auto& d : map.devices) {
              if (d.kind == DeviceKind::Ws2812) {
                chain = &d;
                break;
              }
            }
            if (chain == nullptr) return;
            const std::string count = chain->name + "_COUNT";
            out += "  st_check(" + st_text(title) + ");\n";
            if (c.core == ArduinoCore::Pico) {
              out += "  if (!ws2812_begin(" + v.data_pin + "_PIN)) {\n";
              out += say_line("    ", "no free PIO state machine to drive them");
              out += "    st_result(ST_NOT_CHECKED);\n  } else {\n";
            } else {
              out += "  ws2812_begin(" + v.data_pin + "_PIN);\n  {\n";
            }
            for (std::string_view rgb : {"32, 0, 0", "0, 32, 0", "0, 0, 32"}) {
              out += "    ws2812_fill(" + std::string(rgb) + ", " + count + ");\n    delay(400);\n";
            }
            out += "    ws2812_fill(0, 0, 0, " + count + ");\n";
            out += say_line("    ", "lit red, green, then blue: did they all?");
            out += "    st_result(ST_SEE);\n  }\n";
          } else if constexpr (std::is_same_v<T, check::Button>) {
            out += "  st_button(" + st_text(title) + ", " + v.pin + "_PIN, " + level_of(map, v.pin) +
                   ", 10);\n";
          } else if constexpr (std::is_same_v<T, check::Radio>) {
            out += "  checkRadio();\n";
          } else if constexpr (std::is_same_v<T, check::NotChecked>) {
            out += "  st_not_checked(" + st_text(v.title) + ", " + st_text(v.reason) + ");\n";
          }
        },
        check.kind);
  }
  out += "  failedCheck = st_finish();\n";
  if (!core_serial_pins_taken(c)) {
    out += "  CONSOLE.println(F(\"Send any character to run the checks again.\"));\n";
  }
  out += "}\n";
}

// ---- The port layer ------------------------------------------------------------------------------

void write_selftest_port(std::string& out, std::span<const SelfTestCheck> checks,
                         const SketchContext& c) {
  const PinMap& map = *c.pin_map;
  out += "\n";
  write_comment(out, "",
                "The board's side of the engine (selftest.h): the console, delays, the LED, the "
                "buses, the pins and the ADC.");
  out += "extern \"C\" void st_port_print(const char *text, uint16_t length) {\n"
         "  CONSOLE.write((const uint8_t *)text, length);\n}\n\n";
  out += "extern \"C\" void st_port_delay_ms(uint32_t milliseconds) {\n"
         "  delay(milliseconds);\n}\n\n";
  out += "extern \"C\" void st_port_delay_us(uint32_t microseconds) {\n"
         "  delayMicroseconds(microseconds);\n}\n\n";
  out += "extern \"C\" void st_port_led(uint8_t state) {\n";
  const SelfTestLed led = selftest_led(c);
  switch (led.kind) {
    case SelfTestLed::Kind::StatusLed:
      out += "  digitalWrite(" + led.name + "_PIN, state != 0 ? " + led.name + "_ACTIVE : " +
             led.name + "_INACTIVE);\n";
      break;
    case SelfTestLed::Kind::Ws2812:
      out += "  // Green for a pass, red for a failure.\n";
      out += "  ws2812_fill(state == 2 ? 32 : 0, state == 1 ? 32 : 0, 0, " + led.name + "_COUNT);\n";
      break;
    case SelfTestLed::Kind::None:
      out += "  (void)state; // the board has no LED\n";
      break;
  }
  out += "}\n\n";

  const auto i2c = usable_of(c, BusKind::I2c);
  if (!i2c.empty()) {
    out += "static TwoWire *i2cBus(uint8_t bus) {\n  switch (bus) {\n";
    for (std::size_t i = 0; i < i2c.size(); ++i) {
      out += "    case " + std::to_string(i) + ":\n      return &" + bus_object_name(c, *i2c[i]) +
             "; // " + kv_model::ascii_upper(c_comment_text(i2c[i]->name)) + "\n";
    }
    out += "    default:\n      return nullptr;\n  }\n}\n\n";
    out += "extern \"C\" uint8_t st_port_i2c(uint8_t bus, uint8_t address, const uint8_t *write, "
           "uint8_t writeLength, uint8_t *read, uint8_t readLength) {\n";
    out += "  TwoWire *wire = i2cBus(bus);\n  if (wire == nullptr) {\n    return ST_I2C_ERROR;\n  }\n";
    out += "  wire->beginTransmission(address);\n";
    out += "  for (uint8_t i = 0; i < writeLength; i++) {\n    wire->write(write[i]);\n  }\n";
    write_comment(out, "  ",
                  "A repeated START before a read. endTransmission() says 2 when nothing "
                  "acknowledged the address, 3 when a byte wasn't.");
    out += "  uint8_t sent = wire->endTransmission(readLength == 0);\n";
    out += "  if (sent == 2) {\n    return ST_I2C_NO_ACK;\n  }\n";
    out += "  if (sent == 3) {\n    return ST_I2C_DATA_NACK;\n  }\n";
    out += "  if (sent != 0) {\n    return ST_I2C_ERROR;\n  }\n";
    out += "  if (readLength == 0) {\n    return ST_I2C_OK;\n  }\n";
    out += "  if (wire->requestFrom(address, readLength) != readLength) {\n    return ST_I2C_ERROR;\n  }\n";
    out += "  for (uint8_t i = 0; i < readLength; i++) {\n    read[i] = (uint8_t)wire->read();\n  }\n";
    out += "  return ST_I2C_OK;\n}\n\n";
  } else {
    out += "extern \"C\" uint8_t st_port_i2c(uint8_t, uint8_t, const uint8_t *, uint8_t, uint8_t *, "
           "uint8_t) {\n  return ST_I2C_ERROR; // the board has no I2C bus\n}\n\n";
  }

  const auto spi = usable_of(c, BusKind::Spi);
  const bool boot_flash = c.core == ArduinoCore::Pico &&
                          any_check<check::BootFlashId>(checks, [](const auto&) { return true; });
  if (!spi.empty() || boot_flash) {
    out += "extern \"C\" void st_port_spi(uint8_t bus, int16_t select, const uint8_t *send, "
           "uint8_t *received, uint8_t length) {\n";
    if (spi.empty()) out += "  (void)select;\n";
    out += "  switch (bus) {\n";
    for (std::size_t i = 0; i < spi.size(); ++i) {
      const std::string obj = bus_object_name(c, *spi[i]);
      out += "    case " + std::to_string(i) + ": // " +
             kv_model::ascii_upper(c_comment_text(spi[i]->name)) + "\n";
      out += "      " + obj + ".beginTransaction(SPISettings(1000000, MSBFIRST, SPI_MODE3));\n";
      out += "      digitalWrite(select, LOW);\n";
      out += "      for (uint8_t i = 0; i < length; i++) {\n";
      out += "        received[i] = " + obj + ".transfer(send[i]);\n      }\n";
      out += "      digitalWrite(select, HIGH);\n      " + obj + ".endTransaction();\n      break;\n";
    }
    if (boot_flash) {
      write_comment(out, "    ",
                    "The boot flash, through the QSPI: flash_do_cmd() runs from RAM and pauses "
                    "execute-in-place while it talks to the chip, with interrupts off meanwhile.");
      out += "    case 255:\n      noInterrupts();\n      flash_do_cmd(send, received, length);\n"
             "      interrupts();\n      break;\n";
    }
    out += "    default:\n      break;\n  }\n}\n\n";
  } else {
    out += "extern \"C\" void st_port_spi(uint8_t, int16_t, const uint8_t *, uint8_t *, uint8_t) {\n"
           "  // The board has no SPI bus.\n}\n\n";
  }

  const bool sd = any_check<check::SdCard>(checks, [](const auto&) { return true; });
  if (sd) {
    write_comment(out, "",
                  "Mode 0 at 400 kHz or less, the clock an SD card's identification allows; a "
                  "negative select leaves chip select high, for the card's start-up clocks.");
    out += "extern \"C\" void st_port_spi_slow(uint8_t bus, int16_t select, const uint8_t *send, "
           "uint8_t *received, uint8_t length) {\n  switch (bus) {\n";
    for (std::size_t i = 0; i < spi.size(); ++i) {
      const Bus* b = spi[i];
      if (!any_check<check::SdCard>(checks, [&](const check::SdCard& s) { return s.bus == b->name; })) {
        continue;
      }
      const std::string obj = bus_object_name(c, *b);
      out += "    case " + std::to_string(i) + ": // " + kv_model::ascii_upper(c_comment_text(b->name)) +
             "\n";
      out += "      " + obj + ".beginTransaction(SPISettings(400000, MSBFIRST, SPI_MODE0));\n";
      out += "      if (select >= 0) {\n        digitalWrite(select, LOW);\n      }\n";
      out += "      for (uint8_t i = 0; i < length; i++) {\n";
      out += "        received[i] = " + obj + ".transfer(send[i]);\n      }\n";
      out += "      if (select >= 0) {\n        digitalWrite(select, HIGH);\n      }\n";
      out += "      " + obj + ".endTransaction();\n      break;\n";
    }
    out += "    default:\n      break;\n  }\n}\n\n";
  } else {
    out += "extern \"C\" void st_port_spi_slow(uint8_t, int16_t, const uint8_t *, uint8_t *, "
           "uint8_t) {\n  // The board has no SD card slot.\n}\n\n";
  }

  out += "extern \"C\" bool st_port_read_pin(int16_t pin) {\n"
         "  return digitalRead(pin) == HIGH;\n}\n\n";
  out += "extern \"C\" void st_port_write_pin(int16_t pin, bool high) {\n"
         "  digitalWrite(pin, high ? HIGH : LOW);\n}\n\n";

  const check::DividerReading* rail = nullptr;
  const check::DividerReading* known = nullptr;
  for (const auto& ch : checks) {
    if (const auto* d = std::get_if<check::DividerReading>(&ch.kind)) {
      if (rail == nullptr) rail = d;
      if (known == nullptr && d->adc_supply_known) known = d;
    }
  }
  if (rail == nullptr) {
    out += "extern \"C\" int32_t st_port_millivolts(int16_t) {\n"
           "  return -1; // the self-test reads no rail\n}\n";
    return;
  }
  const std::int32_t full_scale = known != nullptr ? known->adc_supply_mv : 3300;
  const std::string head = "extern \"C\" int32_t st_port_millivolts(int16_t pin) {\n";
  switch (c.core) {
    case ArduinoCore::Esp32:
      write_comment(out, "",
                    "The core corrects each reading with the ADC's calibration, from the chip's "
                    "eFuses.");
      out += head + "  return (int32_t)analogReadMilliVolts(pin);\n}\n";
      break;
    case ArduinoCore::Nrf52:
      write_comment(out, "",
                    "A 12-bit reading of the SAADC against the core's default reference, the "
                    "internal 0.6 V with a gain of 1/6: 3.6 V full scale whatever the supply, "
                    "though no input may go above it (nRF52832 product specification, SAADC).");
      out += head + "  analogReadResolution(12);\n";
      out += "  return (int32_t)((uint32_t)analogRead(pin) * 3600u / 4096u);\n}\n";
      break;
    default: {
      const bool pico = c.core == ArduinoCore::Pico;
      write_comment(out, "",
                    "A " + std::string(pico ? "12" : "10") +
                        "-bit reading of the ADC, whose full scale is its supply: " +
                        format_volts(full_scale) + " V on this board.");
      out += "#define ADC_FULL_SCALE_MV " + std::to_string(full_scale) + "u\n\n";
      out += head;
      if (pico) out += "  analogReadResolution(12);\n";
      out += "  return (int32_t)((uint32_t)analogRead(pin) * ADC_FULL_SCALE_MV / " +
             std::string(pico ? "4095" : "1023") + "u);\n}\n";
      break;
    }
  }
  (void)map;
}

// ---- The sketch ------------------------------------------------------------------------------------

std::string write_selftest_sketch(std::span<const SelfTestCheck> checks, const SketchContext& c) {
  const PinMap& map = *c.pin_map;
  std::string out;
  out.reserve(16384);
  const std::string& name = c.sketch_name;
  write_comment(out, "",
                name + ".ino: the bring-up self-test for \"" + c.board_name + "\" (" +
                    map.designator + ", " + map.title + ") on " + core_name(c.core) +
                    ", generated by Korvane from the design. When it starts, and again whenever a "
                    "character arrives on the console, it checks:");
  for (std::size_t i = 0; i < checks.size(); ++i) {
    std::string text = std::to_string(i + 1) + ". ";
    if (const auto* n = std::get_if<check::NotChecked>(&checks[i].kind)) {
      text += n->title + ": not checked, as " + n->reason;
    } else {
      text += checks[i].describe();
    }
    const auto lines = wrap_words(c_comment_text(text), 100, "//     ");
    for (std::size_t k = 0; k < lines.size(); ++k) {
      out += (k == 0 ? "//   " + lines[k].substr(7) : lines[k]) + "\n";
    }
  }
  const SelfTestLed led = selftest_led(c);
  std::string ending;
  switch (led.kind) {
    case SelfTestLed::Kind::StatusLed:
      ending = "blinks " + led.name +
               ": slowly when no check failed, else as many times as the number of the first "
               "check that failed.";
      break;
    case SelfTestLed::Kind::Ws2812:
      ending = "blinks the first WS2812: green and slowly when no check failed, else red, as many "
               "times as the number of the first check that failed.";
      break;
    case SelfTestLed::Kind::None:
      ending = "stops: the board has no LED to blink the result on.";
      break;
  }
  write_comment(out, "",
                "It prints a row for each (PASS, FAIL, SEE: look at the board, or NOT CHECKED), "
                "then " +
                    ending);
  out += "//\n";
  write_comment(out, "", GENERATED_NOTICE);
  out += "\n";

  const auto& usable = usable_buses(c);
  const bool spi = std::any_of(usable.begin(), usable.end(),
                               [](const Bus* b) { return b->kind == BusKind::Spi; });
  const bool i2c = std::any_of(usable.begin(), usable.end(),
                               [](const Bus* b) { return b->kind == BusKind::I2c; });
  if (spi) out += "#include <SPI.h>\n";
  if (i2c) out += "#include <Wire.h>\n";
  if (spi || i2c) out += "\n";
  out += "#include \"board_pins.h\"\n#include \"selftest.h\"\n";
  if (c.mcp2515) out += "#include \"can_config.h\"\n#include \"mcp2515.h\"\n";
  if (c.mcp2518fd) out += "#include \"canfd_config.h\"\n#include \"mcp2518fd.h\"\n";
  if (has_ws2812_driver(c)) out += "#include \"ws2812.h\"\n";
  if (c.core == ArduinoCore::Pico) {
    out += "#include \"hardware/flash.h\"\n#include \"hardware/structs/xosc.h\"\n";
  }
  if (twai_loopback(checks)) out += "\n#include \"esp_twai.h\"\n#include \"esp_twai_onchip.h\"\n";
  if (any_check<check::Radio>(checks, [](const check::Radio& r) { return !r.wifi; })) {
    out += "\n";
    write_comment(out, "",
                  "Adafruit's Bluefruit library (BSD), part of the core: Bluetooth LE through "
                  "Nordic's S132 SoftDevice.");
    out += "#include <bluefruit.h>\n";
  }
  if (any_check<check::Radio>(checks, [](const check::Radio& r) { return r.wifi; })) {
    out += "\n#include <WiFi.h>\n";
  }
  if (any_check<check::Sound>(checks, [](const auto&) { return true; })) {
    out += "\n#include <ESP_I2S.h>\n";
  }
  out += "\n";

  if (core_serial_pins_taken(c)) {
    write_comment(out, "",
                  c.core == ArduinoCore::Nrf52
                      ? "The design gives UARTE0 no pins, and the core's Serial sends on P0.06 and "
                        "receives on P0.08, which the board uses: so the self-test prints nowhere, "
                        "through this, and its LED tells the result."
                      : "The ATtiny85 has no UART, and ATTinyCore's software serial sends on PB0 "
                        "and receives on PB1, which the board uses: so the self-test prints "
                        "nowhere, through this, and its LED tells the result.");
    out += "class NoConsole : public Stream {\n public:\n  using Print::write;\n";
    out += "  void begin(unsigned long) {}\n  size_t write(uint8_t) override { return 1; }\n";
    out += "  void flush() override {}\n  int available() override { return 0; }\n";
    out += "  int read() override { return -1; }\n  int peek() override { return -1; }\n};\n";
    out += "NoConsole console;\n\n";
  }
  write_comment(out, "", "Where the self-test prints.");
  out += "#define CONSOLE " + console_port_name(c) + "\n";
  if (twai_loopback(checks) && c.twai_transceiver != nullptr) {
    out += "\n";
    write_comment(out, "", "The bit rate the loopback runs at: " + c.can_brief->note + ".");
    out += "#define CAN_BITRATE " + std::to_string(c.can_brief->rate) + "\n";
  }
  if (any_check<check::Radio>(checks, [](const check::Radio& r) { return !r.wifi; })) {
    out += "\n";
    write_comment(out, "", "The name the board advertises, as the starter's: 20 characters at most.");
    out += "#define BLE_NAME " + c_string(advertised_name(c.board_name)) + "\n";
  }

  write_selftest_port(out, checks, c);
  write_check_functions(out, checks, c);
  write_register_function(c, out);
  write_run_checks(out, checks, c);

  out += "\nvoid setup() {\n";
  if (c.mcu == Mcu::Atmega32u4 && !atmega32u4_jtag_pins(map).empty()) {
    write_comment(out, "  ",
                  "PF4-PF7 are JTAG's while the JTAGEN fuse is programmed, as it is from the "
                  "factory; writing JTD twice within four cycles frees them (ATmega32U4 "
                  "datasheet, MCUCR).");
    out += "  MCUCR = (1 << JTD);\n  MCUCR = (1 << JTD);\n";
  }
  write_console_pins(c, out);
  out += "  CONSOLE.begin(" + std::to_string(console_baud(c)) + ");\n";
  if (map.usb && c.console_bus == nullptr) {
    write_comment(out, "  ",
                  "Wait up to 10 s for a terminal to open the USB serial port, so it sees every "
                  "row and the buttons' prompts.");
    out += "  while (!CONSOLE && millis() < 10000) {\n    delay(10);\n  }\n  delay(100);\n";
  }
  write_gpio_setup(c, out);
  for (const Bus* b : usable) {
    if (c.console_bus != nullptr && c.console_bus->name == b->name) continue;
    write_bus_setup(c, out, *b);
    if (b->kind == BusKind::I2c && c.core == ArduinoCore::Avr) {
      out += "#if defined(WIRE_HAS_TIMEOUT)\n  " + bus_object_name(c, *b) +
             ".setWireTimeout(25000, true); // give up on a stuck bus after 25 ms\n#endif\n";
    }
  }
  write_startup_steps(c, out);
  std::optional<std::string> standby;
  if (c.twai_transceiver != nullptr && c.twai_transceiver->standby) {
    standby = *c.twai_transceiver->standby;
  } else if (c.mcp2518fd && c.mcp2518fd->standby) {
    standby = *c.mcp2518fd->standby;
  }
  if (standby) {
    out += "  digitalWrite(" + *standby + "_PIN, LOW); // low runs the CAN transceiver, high parks it\n";
  }
  out += "\n  runChecks();\n}\n\n";
  out += "void loop() {\n  st_blink(failedCheck);\n  if (CONSOLE.available() > 0) {\n";
  out += "    while (CONSOLE.available() > 0) {\n      CONSOLE.read();\n    }\n    runChecks();\n  }\n}\n";
  return out;
}

}  // namespace kv_firmware
