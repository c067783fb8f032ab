// The starter sketch: what it does, its head, includes, console and globals,
// setup() with the GPIO and bus set-up, and loop() with the blink, the
// buttons and the serial echo; and the driver files beside it.
#include <algorithm>

#include "kv-firmware/arduino/arduino.hpp"
#include "kv-firmware/can_config.hpp"
#include "kv-firmware/model.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stored.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

std::string mcu_pin_name(const PinMap& map, const BusPin* bp) {
  if (bp == nullptr) return "-";
  const MapPin* pin = pin_named(map, bp->pin);
  return pin != nullptr ? pin->pin_name : bp->pin;
}

bool is_console(const SketchContext& c, const Bus& b) {
  return c.console_bus != nullptr && c.console_bus->name == b.name;
}

std::string lower(std::string_view s) { return kv_model::ascii_lower(s); }

// The WS2812 chain the sketch drives: the first, when the core has a driver.
const MapDevice* driven_ws2812(const SketchContext& c) {
  const MapDevice* ws = first_device(*c.pin_map, DeviceKind::Ws2812);
  if (ws == nullptr) return nullptr;
  return c.core == ArduinoCore::Pico || c.core == ArduinoCore::Esp32 ? ws : nullptr;
}

void head_notice(std::string& out, std::string_view first) {
  write_comment(out, "", first);
  out += "//\n";
  write_comment(out, "", GENERATED_NOTICE);
  out += "\n";
}

}  // namespace

// ---- What the sketch does ---------------------------------------------------------------

std::vector<std::string> describe_sketch(const SketchContext& c) {
  const PinMap& map = *c.pin_map;
  std::vector<std::string> out;
  const std::string baud = std::to_string(console_baud(c));
  if (c.console_bus != nullptr) {
    const Bus& b = *c.console_bus;
    std::string s = "Prints on " + kv_model::ascii_upper(b.name) + " (" +
                    mcu_pin_name(map, bus_signal(b, "TX")) + " and " +
                    mcu_pin_name(map, bus_signal(b, "RX")) + ") at " + baud + " baud";
    if (!b.devices.empty()) {
      std::vector<std::string> devices;
      for (const auto& d : b.devices) devices.push_back(d.designator + " (" + d.label + ")");
      s += ", through " + join_strings_firmware(devices, " and ");
    }
    if (c.core == ArduinoCore::Pico) s += ": the board has no USB";
    out.push_back(s + ".");
  } else if (map.usb) {
    out.push_back("Prints over USB serial.");
  } else if (c.mcu == Mcu::Atmega328p) {
    out.push_back("Prints on the serial port (USART0, on D0 and D1) at " + baud + " baud.");
  } else if (c.core == ArduinoCore::Pico || c.mcu == Mcu::Atmega32u4) {
    out.push_back(
        "Prints over USB serial, which this board doesn't wire, so nowhere until you change "
        "CONSOLE.");
  } else if (c.core == ArduinoCore::Attiny) {
    out.push_back(uses_mcu_pin(map, "PB0", "PB1")
                      ? "Prints nowhere: the ATtiny85 has no UART, and ATTinyCore's software "
                        "serial needs PB0 and PB1, which the board uses for other things (CONSOLE "
                        "is where to send the text)."
                      : "Prints on PB0 at 9600 baud through ATTinyCore's software serial (TX on "
                        "PB0, RX on PB1), for a USB-serial adapter.");
  } else if (c.core == ArduinoCore::Nrf52) {
    out.push_back(uses_mcu_pin(map, "P0.06", "P0.08")
                      ? "Prints nowhere: the design gives UARTE0 no pins, and the core's Serial "
                        "would take P0.06 and P0.08, which the board uses for other things "
                        "(CONSOLE is where to send the text)."
                      : "Prints on P0.06 at 115200 baud (the core's Serial: TX P0.06, RX P0.08, "
                        "which the design leaves free), for a USB-serial adapter.");
  } else {
    out.push_back("Prints on the serial port (UART0, on TXD0 and RXD0) at 115200 baud.");
  }
  out.push_back("Sets every GPIO up as the pin map says (board_pins.h).");
  for (const Bus* b : usable_buses(c)) {
    if (!is_console(c, *b)) out.push_back("Starts " + b->describe() + ".");
  }
  if (const MapPin* led = status_led(map)) {
    out.push_back(c.core == ArduinoCore::Nrf52
                      ? "Flashes " + led->name +
                            " for 20 ms once a second (a short flash spares a coin cell)."
                      : "Blinks " + led->name + " once a second.");
  }
  for (const MapPin* b : map_button_pins(map)) {
    out.push_back("Prints when " + b->name + " is pressed or released.");
  }
  if (c.mcp2515) {
    const auto& p = *c.mcp2515;
    out.push_back("Runs the CAN bus through " + p.device->designator + " at " +
                  format_bitrate(mcp2515_rate(p)) +
                  ": sends frame 0x123 with a counter every second and prints the frames it "
                  "receives" +
                  (p.interrupt ? " while " + *p.interrupt + " is low" : std::string()) + ".");
  }
  if (c.mcp2518fd) {
    const auto& p = *c.mcp2518fd;
    out.push_back("Runs the CAN FD bus through " + p.device->designator + " (" + p.device->label +
                  ") at " + format_bitrate(p.nominal_rate()) + " with a " +
                  format_bitrate(p.data_rate()) +
                  " data phase: every second sends classic frame 0x123 with a counter and CAN FD "
                  "frame 0x124 with 64 bytes, prints the frames it receives" +
                  (p.interrupt ? " while " + *p.interrupt + " is low" : std::string()) +
                  " and the error state when it changes.");
  }
  if (c.twai_transceiver != nullptr) {
    out.push_back("Runs the CAN bus through the TWAI controller and " +
                  c.twai_transceiver->designator + " (" + c.twai_transceiver->label + ") at " +
                  format_bitrate(c.can_brief->rate) +
                  ": sends frame 0x123 with a counter every second, prints the frames it "
                  "receives, the bus errors and the error state, and recovers from bus-off.");
  }
  for (const auto& d : map.devices) {
    if ((d.kind == DeviceKind::Bme280 || d.kind == DeviceKind::Sht4x) &&
        bus_object_for_name(c, d.bus)) {
      out.push_back(std::string(d.kind == DeviceKind::Bme280 ? "Reads the chip ID of "
                                                             : "Reads the serial number of ") +
                    d.designator + " (" + d.label + ") to check it answers.");
    }
  }
  if (const MapDevice* ws = driven_ws2812(c)) {
    out.push_back("Cycles the WS2812 LEDs from " + ws->designator + " (" + ws->data_pin +
                  ") through red, green and blue" +
                  (c.core == ArduinoCore::Esp32 ? " (the first LED: the core drives one)" : "") +
                  ".");
  }
  for (const auto& d : map.devices) {
    if (d.kind == DeviceKind::Oled && bus_object_for_name(c, d.bus)) {
      out.push_back("Writes the board's name on the OLED " + d.designator + " (" + d.label + ").");
    }
  }
  for (const MapDevice* m : sketch_microphones(c)) {
    out.push_back("Prints the sound level at the microphone " + m->designator + " (" + m->label +
                  ", on " + kv_model::ascii_upper(m->bus) + ") once a second, in dBFS.");
  }
  if (c.core == ArduinoCore::Nrf52) {
    out.push_back("Advertises over Bluetooth LE as \"" + advertised_name(c.board_name) +
                  "\" once a second, at 0 dBm and not connectable, through Nordic's S132 "
                  "SoftDevice and Adafruit's Bluefruit library: look for it in a scanner app "
                  "such as nRF Connect.");
  }
  for (const Bus* b : extra_serial_ports(c)) {
    out.push_back("Copies what arrives on " + kv_model::ascii_upper(b->name) + " to the console.");
  }
  return out;
}

// ---- CAN ---------------------------------------------------------------------------------

namespace {

std::string termination_sentence(const Termination& t) {
  std::string note = can_termination_note(t);
  if (!note.empty() && note[0] >= 'a' && note[0] <= 'z') note[0] = static_cast<char>(note[0] - 32);
  return note;
}

void write_print_frame(std::string& out, std::string_view type, bool fd) {
  out += "\nvoid printFrame(const " + std::string(type) + " &frame) {\n";
  out += "  CONSOLE.print(F(\"CAN in: id 0x\"));\n  CONSOLE.print(frame.id, HEX);\n";
  out += "  if (frame.extended) {\n    CONSOLE.print(F(\" (extended)\"));\n  }\n";
  if (fd) {
    out += "  if (frame.fd) {\n    CONSOLE.print(frame.brs ? F(\" (CAN FD, bit rate switched)\") : "
           "F(\" (CAN FD)\"));\n  }\n";
  }
  out += "  CONSOLE.print(F(\", \"));\n  CONSOLE.print(frame.length);\n";
  out += "  CONSOLE.print(F(\" byte(s):\"));\n";
  out += "  for (uint8_t i = 0; i < frame.length && !frame.remote; i++) {\n";
  out += "    CONSOLE.print(frame.data[i] < 0x10 ? F(\" 0\") : F(\" \"));\n";
  out += "    CONSOLE.print(frame.data[i], HEX);\n  }\n";
  out += "  CONSOLE.println(frame.remote ? F(\" (remote)\") : F(\"\"));\n}\n";
}

void write_can_declarations(const SketchContext& c, std::string& out) {
  const bool twai = c.twai_transceiver != nullptr;
  if (c.mcp2515 || twai) write_print_frame(out, twai ? "CanFrame" : "can_frame_t", false);
  if (twai) {
    out += "\ntwai_node_handle_t canNode = nullptr;\n";
    write_comment(out, "",
                  "Frames from canOnReceive() to loop(), and the bus errors canOnError() saw since "
                  "loop() last reported them (twai_error_flags_t's bits), under canLock.");
    out += "QueueHandle_t canReceived = nullptr;\n";
    out += "portMUX_TYPE canLock = portMUX_INITIALIZER_UNLOCKED;\nuint32_t canErrors = 0;\n";
    write_comment(out, "", "The frame being sent: the driver reads it until canOnSent() says it's gone.");
    out += "uint8_t canOutData[1];\ntwai_frame_t canOut = {};\nvolatile bool canSending = false;\n";
    out += "twai_error_state_t canStateWas = TWAI_ERROR_ACTIVE;\n\n";
    write_comment(out, "", "The TWAI interrupt calls these. A frame arrived: copy it out for loop().");
    out += "static bool canOnReceive(twai_node_handle_t node, const twai_rx_done_event_data_t *, "
           "void *) {\n";
    out += "  uint8_t data[TWAI_FRAME_MAX_LEN] = {};\n  twai_frame_t frame = {};\n";
    out += "  frame.buffer = data;\n  frame.buffer_len = sizeof data;\n";
    out += "  if (twai_node_receive_from_isr(node, &frame) != ESP_OK) {\n    return false;\n  }\n";
    out += "  CanFrame received = {};\n  received.id = frame.header.id;\n";
    out += "  received.extended = frame.header.ide;\n  received.remote = frame.header.rtr;\n";
    out += "  received.length = frame.header.dlc > 8 ? 8 : frame.header.dlc; // a classic DLC over 8 "
           "still means 8 bytes\n";
    out += "  memcpy(received.data, data, sizeof received.data);\n";
    out += "  BaseType_t woken = pdFALSE;\n  xQueueSendFromISR(canReceived, &received, &woken);\n";
    out += "  return woken == pdTRUE;\n}\n\n";
    write_comment(out, "", "A bus error: note its kind for loop().");
    out += "static bool canOnError(twai_node_handle_t, const twai_error_event_data_t *event, void *) {\n";
    out += "  portENTER_CRITICAL_ISR(&canLock);\n  canErrors |= event->err_flags.val;\n";
    out += "  portEXIT_CRITICAL_ISR(&canLock);\n  return false;\n}\n\n";
    write_comment(out, "", "canOut went out (or failed for good).");
    out += "static bool canOnSent(twai_node_handle_t, const twai_tx_done_event_data_t *, void *) {\n";
    out += "  canSending = false;\n  return false;\n}\n\n";
    out += "static const __FlashStringHelper *canStateName(twai_error_state_t state) {\n";
    out += "  switch (state) {\n    case TWAI_ERROR_ACTIVE:\n      return F(\"error active\");\n";
    out += "    case TWAI_ERROR_WARNING:\n      return F(\"error warning\");\n";
    out += "    case TWAI_ERROR_PASSIVE:\n      return F(\"error passive\");\n";
    out += "    default:\n      return F(\"bus-off\");\n  }\n}\n";
  }
  if (c.mcp2518fd) {
    write_print_frame(out, "canfd_frame_t", true);
    out += "\n";
    write_comment(out, "",
                  "Sends a classic frame, 0x123 with the counter, and a CAN FD frame, 0x124 with 64 "
                  "bytes counting up from it, its data phase at CANFD_DATA_BITRATE.");
    out += "void canfdSend() {\n  canfd_frame_t classic = {};\n  classic.id = 0x123;\n";
    out += "  classic.length = 1;\n  classic.data[0] = canfdCounter;\n";
    out += "  canfd_frame_t fd = {};\n  fd.id = 0x124;\n  fd.fd = true;\n  fd.brs = true;\n";
    out += "  fd.length = 64;\n  for (uint8_t i = 0; i < 64; i++) {\n";
    out += "    fd.data[i] = (uint8_t)(canfdCounter + i);\n  }\n  canfdCounter++;\n";
    out += "  if (!mcp2518fd_send(&classic) || !mcp2518fd_send(&fd)) {\n";
    out += "    CONSOLE.println(F(\"CAN out: the transmit FIFO is full (does another node "
           "acknowledge frames?).\"));\n  }\n}\n\n";
    write_comment(out, "",
                  "Prints the error state when it changes. Alone on the bus, a node gets no "
                  "acknowledgement, so its transmit error counter climbs to error passive.");
    out += "void canfdReport() {\n  uint32_t errors = mcp2518fd_errors();\n";
    out += "  uint32_t state = errors & MCP2518FD_STATES;\n";
    out += "  if (state == canfdState) {\n    return;\n  }\n  canfdState = state;\n";
    out += "  CONSOLE.print(F(\"CAN state: \"));\n";
    out += "  if (state & MCP2518FD_BUS_OFF) {\n";
    out += "    CONSOLE.print(F(\"bus-off, until it sees 128 x 11 recessive bits\"));\n";
    out += "  } else if (state & (MCP2518FD_TX_PASSIVE | MCP2518FD_RX_PASSIVE)) {\n";
    out += "    CONSOLE.print(F(\"error passive\"));\n";
    out += "  } else if (state & MCP2518FD_WARNING) {\n    CONSOLE.print(F(\"error warning\"));\n";
    out += "  } else {\n    CONSOLE.print(F(\"error active\"));\n  }\n";
    out += "  CONSOLE.print(F(\" (transmit errors \"));\n  CONSOLE.print(MCP2518FD_TEC(errors));\n";
    out += "  CONSOLE.print(F(\", receive errors \"));\n  CONSOLE.print(MCP2518FD_REC(errors));\n";
    out += "  CONSOLE.println(F(\").\"));\n}\n";
  }
}

void write_can_setup(const SketchContext& c, std::string& out) {
  if (c.mcp2515) {
    const auto& p = *c.mcp2515;
    const std::string who = to_ascii(p.device->designator);
    out += "\n";
    write_comment(out, "  ",
                  p.device->designator + " (" + p.device->label + "). " +
                      termination_sentence(p.device->termination) + ".");
    if (p.reset) {
      const std::string& r = *p.reset;
      out += "  digitalWrite(" + r + "_PIN, " + r + "_ACTIVE); // hold RESET for at least 2 us\n";
      out += "  delayMicroseconds(10);\n  digitalWrite(" + r + "_PIN, " + r + "_INACTIVE);\n  delay(1);\n";
    }
    out += "  const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);\n";
    out += "  canReady = timing != nullptr && mcp2515_begin(timing);\n";
    out += "  if (canReady) {\n    CONSOLE.print(F(\"MCP2515 (" + who + "): CAN at \"));\n";
    out += "    CONSOLE.print(CAN_BITRATE);\n    CONSOLE.println(F(\" bit/s.\"));\n  } else {\n";
    out += "    CONSOLE.println(F(\"MCP2515 (" + who +
           ") doesn't answer: check its power, SPI wiring and oscillator.\"));\n  }\n";
  }
  if (c.mcp2518fd) {
    const auto& p = *c.mcp2518fd;
    const std::string who = to_ascii(p.device->designator);
    out += "\n";
    write_comment(out, "  ",
                  p.device->designator + " (" + p.device->label + "). " +
                      termination_sentence(p.device->termination) + ".");
    if (p.standby) {
      out += "  digitalWrite(" + *p.standby + "_PIN, LOW); // low runs the transceiver, high parks it\n";
    }
    out += "  const mcp2518fd_nominal_t *nominal = canfd_nominal(CANFD_BITRATE);\n";
    out += "  const mcp2518fd_data_t *data = canfd_data(CANFD_DATA_BITRATE);\n";
    out += "  canfdReady = nominal != nullptr && data != nullptr && mcp2518fd_begin(CANFD_PLL, "
           "nominal, data);\n";
    out += "  if (canfdReady) {\n    CONSOLE.print(F(\"MCP2518FD (" + who + "): CAN FD at \"));\n";
    out += "    CONSOLE.print(CANFD_BITRATE);\n    CONSOLE.print(F(\" bit/s, data at \"));\n";
    out += "    CONSOLE.print(CANFD_DATA_BITRATE);\n    CONSOLE.println(F(\" bit/s.\"));\n  } else {\n";
    out += "    CONSOLE.println(F(\"MCP2518FD (" + who +
           ") doesn't answer: check its power, SPI wiring and oscillator.\"));\n  }\n";
  }
  if (c.twai_transceiver != nullptr) {
    const MapDevice& t = *c.twai_transceiver;
    const std::string tx = t.txd.value_or(""), rx = t.rxd.value_or("");
    out += "\n";
    write_comment(out, "  ",
                  t.designator + " (" + t.label + ") on the TWAI controller: TXD on " + tx +
                      ", RXD on " + rx +
                      (t.standby ? "; its standby on " + *t.standby +
                                       ", held low above so the transceiver runs"
                                 : std::string()) +
                      ". " + termination_sentence(t.termination) + ".");
    out += "  canReceived = xQueueCreate(16, sizeof(CanFrame));\n";
    out += "  twai_onchip_node_config_t config = {};\n";
    out += "  config.io_cfg.tx = (gpio_num_t)" + tx + "_PIN;\n";
    out += "  config.io_cfg.rx = (gpio_num_t)" + rx + "_PIN;\n";
    out += "  config.io_cfg.quanta_clk_out = GPIO_NUM_NC; // else GPIO0 would carry the controller's "
           "clock\n";
    out += "  config.io_cfg.bus_off_indicator = GPIO_NUM_NC;\n";
    out += "  config.bit_timing.bitrate = CAN_BITRATE;\n";
    write_comment(out, "  ",
                  "Sample where CiA recommends: 87.5% up to 500 kbit/s, 80% to 800 kbit/s, 75% "
                  "above.");
    out += "  config.bit_timing.sp_permill = CAN_BITRATE <= 500000 ? 875 : CAN_BITRATE <= 800000 ? "
           "800 : 750;\n";
    out += "  config.fail_retry_cnt = -1; // send each frame until a node acknowledges it, as CAN "
           "does\n";
    out += "  config.tx_queue_depth = 4;\n  twai_event_callbacks_t callbacks = {};\n";
    out += "  callbacks.on_rx_done = canOnReceive;\n  callbacks.on_error = canOnError;\n";
    out += "  callbacks.on_tx_done = canOnSent;\n";
    write_comment(out, "  ",
                  "The driver takes every frame; twai_node_config_mask_filter(), before "
                  "twai_node_enable(), narrows that.");
    out += "  canReady = canReceived != nullptr &&\n";
    out += "             twai_new_node_onchip(&config, &canNode) == ESP_OK &&\n";
    out += "             twai_node_register_event_callbacks(canNode, &callbacks, nullptr) == ESP_OK &&\n";
    out += "             twai_node_enable(canNode) == ESP_OK;\n";
    out += "  if (canReady) {\n    CONSOLE.print(F(\"TWAI: CAN at \"));\n";
    out += "    CONSOLE.print(CAN_BITRATE);\n    CONSOLE.println(F(\" bit/s.\"));\n  } else {\n";
    out += "    CONSOLE.println(F(\"TWAI doesn't start: check CAN_BITRATE and the TX and RX pins.\"));\n";
    out += "  }\n";
  }
}

void write_receive_guard(std::string& out, std::string_view ready,
                         const std::optional<std::string>& interrupt) {
  if (interrupt) {
    out += "  // " + *interrupt + " stays low while a received frame waits.\n";
    out += "  if (" + std::string(ready) + " && digitalRead(" + *interrupt + "_PIN) == " + *interrupt +
           "_ACTIVE) {\n";
  } else {
    out += "  // INT isn't wired to a GPIO, so ask the chip for frames each time round.\n";
    out += "  if (" + std::string(ready) + ") {\n";
  }
}

void write_can_loop(const SketchContext& c, std::string& out) {
  if (c.mcp2515) {
    out += "  if (canReady && now - lastFrame >= 1000) {\n    lastFrame = now;\n";
    out += "    can_frame_t frame = {};\n    frame.id = 0x123;\n    frame.length = 1;\n";
    out += "    frame.data[0] = counter++;\n    if (!mcp2515_send(&frame)) {\n";
    out += "      CONSOLE.println(F(\"CAN out: every transmit buffer is busy (does another node "
           "acknowledge frames?).\"));\n    }\n  }\n";
    write_receive_guard(out, "canReady", c.mcp2515->interrupt);
    out += "    can_frame_t frame;\n    while (mcp2515_receive(&frame)) {\n      printFrame(frame);\n";
    out += "    }\n  }\n";
  }
  if (c.mcp2518fd) {
    out += "  if (canfdReady && now - lastCanfdFrame >= 1000) {\n    lastCanfdFrame = now;\n";
    out += "    canfdSend();\n    canfdReport();\n  }\n";
    write_receive_guard(out, "canfdReady", c.mcp2518fd->interrupt);
    out += "    canfd_frame_t frame;\n    while (mcp2518fd_receive(&frame)) {\n      printFrame(frame);\n";
    out += "    }\n  }\n";
  }
  if (c.twai_transceiver != nullptr) {
    out += "  if (canReady) {\n    CanFrame frame;\n";
    out += "    while (xQueueReceive(canReceived, &frame, 0) == pdTRUE) {\n      printFrame(frame);\n";
    out += "    }\n  }\n";
    out += "  if (canReady && now - lastFrame >= 1000) {\n    lastFrame = now;\n";
    out += "    twai_node_status_t status = {};\n    twai_node_get_info(canNode, &status, nullptr);\n";
    out += "    if (status.state != canStateWas) {\n      canStateWas = status.state;\n";
    out += "      CONSOLE.print(F(\"CAN: \"));\n      CONSOLE.print(canStateName(status.state));\n";
    out += "      CONSOLE.print(F(\" (transmit errors \"));\n      CONSOLE.print(status.tx_error_count);\n";
    out += "      CONSOLE.print(F(\", receive errors \"));\n      CONSOLE.print(status.rx_error_count);\n";
    out += "      CONSOLE.println(F(\").\"));\n";
    out += "      // Too many transmit errors took the controller off the bus: it rejoins once the bus has\n";
    out += "      // been idle for 128 x 11 bits.\n";
    out += "      if (status.state == TWAI_ERROR_BUS_OFF && twai_node_recover(canNode) == ESP_OK) {\n";
    out += "        CONSOLE.println(F(\"CAN: recovering from bus-off.\"));\n      }\n    }\n";
    out += "    portENTER_CRITICAL(&canLock);\n    twai_error_flags_t errors;\n";
    out += "    errors.val = canErrors;\n    canErrors = 0;\n    portEXIT_CRITICAL(&canLock);\n";
    out += "    if (errors.bit_err || errors.form_err || errors.stuff_err || errors.ack_err) {\n";
    out += "      CONSOLE.print(F(\"CAN bus errors:\"));\n";
    const std::pair<std::string_view, std::string_view> flags[] = {
        {"bit_err", "bit"}, {"form_err", "form"}, {"stuff_err", "stuff"}, {"ack_err", "ACK"}};
    for (const auto& [flag, word] : flags) {
      out += "      if (errors." + std::string(flag) + ") {\n        CONSOLE.print(F(\" " +
             std::string(word) + "\"));\n      }\n";
    }
    out += "      CONSOLE.println(errors.ack_err ? F(\" (no node acknowledged a frame: is another one "
           "on the bus, at the same bit rate?)\") : F(\"\"));\n    }\n";
    out += "    if (canSending) {\n      CONSOLE.println(F(\"CAN out: the last frame hasn't gone yet "
           "(does another node acknowledge frames?).\"));\n";
    out += "    } else if (status.state != TWAI_ERROR_BUS_OFF) {\n";
    out += "      canOutData[0] = counter++;\n      canOut.header.id = 0x123;\n";
    out += "      canOut.header.dlc = sizeof canOutData;\n      canOut.buffer = canOutData;\n";
    out += "      canOut.buffer_len = sizeof canOutData;\n      canSending = true;\n";
    out += "      if (twai_node_transmit(canNode, &canOut, 0) != ESP_OK) {\n";
    out += "        canSending = false;\n        CONSOLE.println(F(\"CAN out: the transmit queue is full.\"));\n";
    out += "      }\n    }\n  }\n";
  }
}

}  // namespace

// ---- Set-up lines --------------------------------------------------------------------------

void write_gpio_setup(const SketchContext& c, std::string& out) {
  const PinMap& map = *c.pin_map;
  const MapDevice* ws = driven_ws2812(c);
  for (const MapPin* pin : plain_pins_except(
           map, ws != nullptr ? std::optional<std::string_view>(ws->data_pin) : std::nullopt)) {
    const std::string macro = pin->name + "_PIN";
    out += "\n";
    write_comment(out, "  ", describe_pin(map, *pin) + ".");
    switch (pin->direction) {
      case PinDirection::Output:
        out += "  pinMode(" + macro + ", OUTPUT);\n";
        out += pin->active_level != ActiveLevel::None
                   ? "  digitalWrite(" + macro + ", " + pin->name + "_INACTIVE);\n"
                   : "  digitalWrite(" + macro + ", LOW);\n";
        break;
      case PinDirection::InputOrOutput:
        out += "  pinMode(" + macro + ", INPUT); // set its direction for what you connect\n";
        break;
      case PinDirection::Input:
      case PinDirection::OpenDrain:
        if (pin->pull == PinPull::Up) {
          out += "  pinMode(" + macro + ", INPUT_PULLUP);\n";
        } else if (pin->pull == PinPull::None) {
          out += "  pinMode(" + macro + ", INPUT);\n";
        } else if (c.core == ArduinoCore::Avr || c.core == ArduinoCore::Attiny) {
          out += "  pinMode(" + macro + ", INPUT); // the " + std::string(target_name(c.mcu)) +
                 " has no pull-downs: fit a resistor\n";
        } else {
          out += "  pinMode(" + macro + ", INPUT_PULLDOWN);\n";
        }
        break;
    }
  }
}

void write_bus_setup(const SketchContext& c, std::string& out, const Bus& bus) {
  const std::string obj = bus_object_name(c, bus);
  out += "\n";
  write_comment(out, "  ", bus.describe() + ".");
  const auto pin = [&](std::string_view signal) -> std::optional<std::string> {
    const BusPin* p = bus_signal(bus, signal);
    if (p == nullptr) return std::nullopt;
    return p->pin + "_PIN";
  };
  const auto esp = [&](std::string_view s) { return pin(s).value_or("-1"); };
  const auto nrf = [&](std::string_view s, std::string_view fallback) {
    return pin(s).value_or(std::string(fallback) + " /* " + std::string(s) + " isn't wired */");
  };
  const auto set = [&](std::string_view method, std::string_view s) {
    if (const auto p = pin(s)) out += "  " + obj + "." + std::string(method) + "(" + *p + ");\n";
  };
  const BusKind kind = bus.kind == BusKind::Other ? BusKind::Uart : bus.kind;
  const bool u4 = c.mcu == Mcu::Atmega32u4;
  switch (c.core) {
    case ArduinoCore::Pico:
      if (kind == BusKind::I2c) {
        set("setSDA", "SDA");
        set("setSCL", "SCL");
        out += "  " + obj + ".begin();\n";
      } else if (kind == BusKind::Spi) {
        set("setRX", "CIPO");
        set("setTX", "COPI");
        set("setSCK", "SCK");
        out += "  " + obj + ".begin();\n";
      } else {
        set("setTX", "TX");
        set("setRX", "RX");
        out += "  " + obj + ".begin(115200);\n";
      }
      break;
    case ArduinoCore::Esp32:
      if (kind == BusKind::I2c) {
        out += "  " + obj + ".begin(" + esp("SDA") + ", " + esp("SCL") + ");\n";
      } else if (kind == BusKind::Spi) {
        out += "  " + obj + ".begin(" + esp("SCK") + ", " + esp("CIPO") + ", " + esp("COPI") + ");\n";
      } else {
        out += "  " + obj + ".begin(115200, SERIAL_8N1, " + esp("RX") + ", " + esp("TX") + ");\n";
      }
      break;
    case ArduinoCore::Avr:
      if (kind == BusKind::I2c) {
        out += "  " + obj + ".begin(); // SDA and SCL are fixed: " +
               (u4 ? "D2 and D3" : "A4 and A5") + "\n";
      } else if (kind == BusKind::Spi) {
        out += "  " + obj + ".begin(); // SCK, COPI and CIPO are fixed: " +
               (u4 ? "D15, D16 and D14" : "D13, D11 and D12") + "\n";
      } else if (u4) {
        out += "  " + obj + ".begin(" + std::to_string(console_baud(c)) +
               "); // RX and TX are fixed: D0 and D1\n";
      }
      break;
    case ArduinoCore::Attiny:
      if (kind == BusKind::I2c) {
        out += "  " + obj + ".begin(); // the USI: SDA and SCL are fixed, PB0 and PB2\n";
      } else if (kind == BusKind::Spi) {
        out += "  " + obj + ".begin(); // the USI: DO (COPI) PB1, DI (CIPO) PB0 and USCK PB2\n";
      }
      break;
    case ArduinoCore::Nrf52:
      if (kind == BusKind::I2c) {
        out += "  " + obj + ".setPins(" + nrf("SDA", "25") + ", " + nrf("SCL", "26") + ");\n";
        out += "  " + obj + ".begin();\n";
      } else if (kind == BusKind::Spi) {
        out += "  " + obj + ".setPins(" + nrf("CIPO", "14") + ", " + nrf("SCK", "12") + ", " +
               nrf("COPI", "13") + "); // CIPO, SCK, COPI\n";
        out += "  " + obj + ".begin();\n";
      } else {
        out += "  " + obj + ".setPins(" + nrf("RX", "8") + ", " + nrf("TX", "6") +
               "); // RX, then TX\n";
        out += "  " + obj + ".begin(115200);\n";
      }
      break;
  }
  if (kind == BusKind::I2c && !bus.pullups) {
    write_comment(out, "  ",
                  "The board has no pull-ups on SDA and SCL: Wire turns on the chip's weak "
                  "internal ones, which do for short wires at 100 kHz; fit 4.7 kohm resistors for "
                  "longer ones.");
  }
  if (kind == BusKind::Spi) {
    if (const BusPin* cs = bus_signal(bus, "CS")) {
      out += "  pinMode(" + cs->pin + "_PIN, OUTPUT);\n";
      out += "  digitalWrite(" + cs->pin + "_PIN, " + cs->pin + "_INACTIVE);\n";
    }
  }
}

void write_console_pins(const SketchContext& c, std::string& out) {
  if (c.console_bus == nullptr) return;
  const std::string port = console_port_name(c);
  const BusPin* tx = bus_signal(*c.console_bus, "TX");
  const BusPin* rx = bus_signal(*c.console_bus, "RX");
  if (c.core == ArduinoCore::Pico) {
    if (tx != nullptr) out += "  " + port + ".setTX(" + tx->pin + "_PIN);\n";
    if (rx != nullptr) out += "  " + port + ".setRX(" + rx->pin + "_PIN);\n";
  } else if (c.core == ArduinoCore::Nrf52) {
    out += "  " + port + ".setPins(" + (rx != nullptr ? rx->pin + "_PIN" : std::string("8")) +
           ", " + (tx != nullptr ? tx->pin + "_PIN" : std::string("6")) + "); // RX, then TX\n";
  }
}

namespace {

std::string step_owner(const StartupStep& s) {
  if (!s.designator) return "block " + s.block;
  return s.label ? *s.designator + " (" + *s.label + ")" : *s.designator;
}

}  // namespace

void write_register_function(const SketchContext& c, std::string& out) {
  const bool any = std::any_of(
      c.pin_map->startup_steps.begin(), c.pin_map->startup_steps.end(), [&](const StartupStep& s) {
        const auto* w = std::get_if<RegisterWriteStep>(&s.action);
        return w != nullptr && bus_object_for_name(c, w->bus).has_value();
      });
  if (!any) return;
  out += "\n";
  write_comment(out, "",
                "Writes a register of an I2C target, for a start-up step: `value` when it's 0-255, "
                "else the register read back with the bits of `set` set and those of `clear` "
                "cleared. False when the target doesn't answer.");
  out += "static bool writeRegister(TwoWire &wire, uint8_t address, const uint8_t *reg, uint8_t "
         "length, int16_t value, uint8_t set, uint8_t clear) {\n";
  out += "  uint8_t byte = (uint8_t)value;\n  if (value < 0) {\n";
  out += "    wire.beginTransmission(address);\n    wire.write(reg, length);\n";
  out += "    if (wire.endTransmission(false) != 0 || wire.requestFrom(address, (uint8_t)1) != 1) "
         "{\n      return false;\n    }\n";
  out += "    byte = (uint8_t)((wire.read() | set) & (uint8_t)~clear);\n  }\n";
  out += "  wire.beginTransmission(address);\n  wire.write(reg, length);\n  wire.write(byte);\n";
  out += "  return wire.endTransmission() == 0;\n}\n";
}

void write_startup_steps(const SketchContext& c, std::string& out) {
  for (const auto& step : c.pin_map->startup_steps) {
    const std::string owner = step_owner(step);
    out += "\n";
    write_comment(out, "  ",
                  owner + ", as block " + step.block + " asks: " + step.text + " (" + step.cite + ").");
    if (const auto* d = std::get_if<DriveGpio>(&step.action)) {
      out += "  digitalWrite(" + d->pin + "_PIN, " + (d->low ? "LOW" : "HIGH") + ");\n";
    } else if (const auto* h = std::get_if<HeldByBoard>(&step.action)) {
      out += "  // " + to_ascii(h->pin) +
             " isn't on a GPIO: the board holds it there, so the sketch only waits.\n";
    } else if (const auto* w = std::get_if<RegisterWriteStep>(&step.action)) {
      if (const auto obj = bus_object_for_name(c, w->bus)) {
        out += "  {\n    static const uint8_t reg[] = " + c_byte_initializer(w->register_) + ";\n";
        out += "    if (!writeRegister(" + *obj + ", 0x" + hex_byte(w->address) + ", reg, sizeof reg, " +
               (w->value ? std::to_string(*w->value) : std::string("-1")) + ", 0x" +
               hex_byte(w->set.value_or(0)) + ", 0x" + hex_byte(w->clear.value_or(0)) + ")) {\n";
        out += "      CONSOLE.println(F(" +
               c_string(owner + ": its start-up register write got no answer.") + "));\n";
        out += "    }\n  }\n";
      } else {
        out += "  // The sketch doesn't set up " + kv_model::ascii_upper(c_comment_text(w->bus)) +
               ": do this where you do.\n";
      }
    } else {
      out += "  // Nothing the sketch can do by itself: do this where your code sets the part up.\n";
    }
    if (step.wait_us) {
      if (*step.wait_us >= 1000) out += "  delay(" + std::to_string(*step.wait_us / 1000) + ");\n";
      if (*step.wait_us % 1000 != 0) {
        out += "  delayMicroseconds(" + std::to_string(*step.wait_us % 1000) + ");\n";
      }
    }
  }
}

void write_ble_advertising(std::string& out, std::string_view indent) {
  for (std::string_view line : {
           "Bluefruit.setTxPower(0);",
           "Bluefruit.setName(BLE_NAME);",
           "Bluefruit.Advertising.addFlags(BLE_GAP_ADV_FLAGS_LE_ONLY_GENERAL_DISC_MODE);",
           "Bluefruit.Advertising.addTxPower();",
           "Bluefruit.Advertising.addName();",
           "Bluefruit.Advertising.setType(BLE_GAP_ADV_TYPE_NONCONNECTABLE_NONSCANNABLE_UNDIRECTED);",
           "Bluefruit.Advertising.setInterval(1600, 1600);",
       }) {
    out += std::string(indent) + std::string(line) + "\n";
  }
}

namespace {

// One answer check per BME280 and SHT4x on a bus the sketch drives.
void write_sensor_checks(const SketchContext& c, std::string& out) {
  bool crc_written = false;
  for (const auto& d : c.pin_map->devices) {
    if (d.kind != DeviceKind::Bme280 && d.kind != DeviceKind::Sht4x) continue;
    const auto obj = bus_object_for_name(c, d.bus);
    if (!obj) continue;
    const std::string& w = *obj;
    const std::string addr = d.name + "_I2C_ADDRESS";
    const std::string who = to_ascii(d.designator);
    out += "\n";
    if (d.kind == DeviceKind::Bme280) {
      write_comment(out, "",
                    d.designator + " (" + d.label +
                        "): its chip ID register (0xD0) reads 0x60 (BME280 data sheet, section "
                        "5.4.1).");
      out += "void " + lower(d.name) + "_check() {\n";
      out += "  " + w + ".beginTransmission(" + addr + ");\n";
      out += "  " + w + ".write(0xD0);\n";
      out += "  bool ok = " + w + ".endTransmission(false) == 0 && " + w + ".requestFrom(" + addr +
             ", (uint8_t)1) == 1;\n";
      out += "  uint8_t id = ok ? " + w + ".read() : 0;\n";
      out += "  CONSOLE.print(F(\"BME280 (" + who + ") at 0x\"));\n";
      out += "  CONSOLE.print(" + addr + ", HEX);\n";
      out += "  if (!ok) {\n    CONSOLE.println(F(\": no answer.\"));\n    return;\n  }\n";
      out += "  CONSOLE.print(F(\": chip ID 0x\"));\n";
      out += "  CONSOLE.print(id, HEX);\n";
      out += "  CONSOLE.println(id == 0x60 ? F(\" (as expected).\") : F(\" (expected 0x60).\"));\n";
      out += "}\n";
      continue;
    }
    if (!crc_written) {
      crc_written = true;
      write_comment(out, "",
                    "The SHT4x's checksum: CRC-8 with polynomial 0x31, starting at 0xFF (SHT4x "
                    "data sheet, section 4.4).");
      out += "uint8_t sht4x_crc(const uint8_t *data, int length) {\n  uint8_t crc = 0xFF;\n";
      out += "  for (int i = 0; i < length; i++) {\n    crc ^= data[i];\n";
      out += "    for (int bit = 0; bit < 8; bit++) {\n";
      out += "      crc = (uint8_t)((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);\n    }\n  }\n";
      out += "  return crc;\n}\n\n";
    }
    write_comment(out, "",
                  d.designator + " (" + d.label +
                      "): command 0x89 reads its serial number, two words each with a CRC.");
    out += "void " + lower(d.name) + "_check() {\n";
    out += "  " + w + ".beginTransmission(" + addr + ");\n";
    out += "  " + w + ".write(0x89);\n";
    out += "  bool ok = " + w + ".endTransmission() == 0;\n  delay(10);\n";
    out += "  ok = ok && " + w + ".requestFrom(" + addr + ", (uint8_t)6) == 6;\n";
    out += "  uint8_t reply[6] = {0};\n  for (uint8_t i = 0; ok && i < 6; i++) {\n";
    out += "    reply[i] = " + w + ".read();\n  }\n";
    out += "  CONSOLE.print(F(\"SHT4x (" + who + ") at 0x\"));\n";
    out += "  CONSOLE.print(" + addr + ", HEX);\n";
    out += "  if (!ok) {\n    CONSOLE.println(F(\": no answer.\"));\n    return;\n  }\n";
    out += "  if (sht4x_crc(reply, 2) != reply[2] || sht4x_crc(reply + 3, 2) != reply[5]) {\n";
    out += "    CONSOLE.println(F(\": its reply fails the checksum.\"));\n    return;\n  }\n";
    out += "  CONSOLE.print(F(\": serial number \"));\n";
    out += "  const uint8_t words[] = {0, 1, 3, 4}; // the CRCs sit at 2 and 5\n";
    out += "  for (uint8_t k = 0; k < 4; k++) {\n";
    out += "    CONSOLE.print(reply[words[k]] < 0x10 ? F(\"0\") : F(\"\"));\n";
    out += "    CONSOLE.print(reply[words[k]], HEX);\n  }\n";
    out += "  CONSOLE.println(F(\".\"));\n}\n";
  }
}

}  // namespace

std::vector<const MapDevice*> sketch_microphones(const SketchContext& c) {
  std::vector<const MapDevice*> out;
  if (c.core != ArduinoCore::Esp32) return out;
  for (const auto& d : c.pin_map->devices) {
    if (d.kind != DeviceKind::I2sMicrophone) continue;
    if (std::any_of(out.begin(), out.end(),
                    [&](const MapDevice* m) { return m->data_pin == d.data_pin; })) {
      continue;
    }
    out.push_back(&d);
  }
  return out;
}

void write_i2s_microphones(const SketchContext& c, std::string& out) {
  for (const MapDevice* m : sketch_microphones(c)) {
    const std::string name = lower(m->name);
    out += "\n";
    write_comment(out, "",
                  m->designator + " (" + m->label + ") on " + kv_model::ascii_upper(m->bus) +
                      ": 24-bit samples, most significant bit first, in 32-bit I2S slots, in the " +
                      (m->right_slot ? "right" : "left") +
                      " slot as its L/R pin sets. 16000 samples a second make a " +
                      format_number(1.024) +
                      " MHz bit clock (64 a frame), within the ICS-43434's 0.4-3.3 MHz; ESP_I2S "
                      "takes a free I2S controller and routes it to these pins.");
    out += "I2SClass " + name + ";\n\n";
    out += "bool " + name + "_begin() {\n";
    out += "  " + name + ".setPins(" + m->bclk + "_PIN, " + m->ws + "_PIN, -1, " + m->data_pin +
           "_PIN); // bit clock, word select, no output, data in\n";
    out += "  return " + name +
           ".begin(I2S_MODE_STD, 16000, I2S_DATA_BIT_WIDTH_32BIT, I2S_SLOT_MODE_MONO, "
           "I2S_STD_SLOT_" +
           (m->right_slot ? "RIGHT" : "LEFT") + ");\n}\n\n";
    write_comment(out, "",
                  "Reads up to `count` samples, each its 24 bits (they sit at the top of the 32-bit "
                  "slot); how many came.");
    out += "size_t " + name + "_read(int32_t *samples, size_t count) {\n";
    out += "  size_t got = " + name +
           ".readBytes((char *)samples, count * sizeof samples[0]) / sizeof samples[0];\n";
    out += "  for (size_t i = 0; i < got; i++) {\n    samples[i] >>= 8;\n  }\n  return got;\n}\n\n";
    write_comment(out, "",
                  "The samples' level in dBFS: their RMS, with their average (any DC offset) taken "
                  "off, against 24-bit full scale; -138.5 dBFS is one step.");
    out += "float " + name + "_dbfs(const int32_t *samples, size_t count) {\n";
    out += "  if (count == 0) {\n    return -138.5f;\n  }\n";
    out += "  double sum = 0;\n  for (size_t i = 0; i < count; i++) {\n    sum += samples[i];\n  }\n";
    out += "  double mean = sum / count;\n";
    out += "  double square = 0;\n  for (size_t i = 0; i < count; i++) {\n";
    out += "    double x = samples[i] - mean;\n    square += x * x;\n  }\n";
    out += "  double rms = sqrt(square / count);\n  if (rms < 1.0) {\n    rms = 1.0;\n  }\n";
    out += "  return (float)(20.0 * log10(rms / 8388608.0));\n}\n";
  }
}

namespace {

// The OLED displays on buses the sketch drives, each with its bus object.
std::vector<std::pair<const MapDevice*, std::string>> driven_displays(const SketchContext& c) {
  std::vector<std::pair<const MapDevice*, std::string>> out;
  for (const auto& d : oled_displays(*c.pin_map)) {
    if (auto obj = bus_object_for_name(c, d.bus)) out.emplace_back(d.device, std::move(*obj));
  }
  return out;
}

void write_display_code(const SketchContext& c, std::string& out) {
  for (const auto& [d, wire] : driven_displays(c)) {
    const std::string obj = lower(d->name);
    out += "\n";
    write_comment(out, "",
                  d->designator + " (" + d->label + "): its " + kv_model::ascii_upper(d->controller_chip) +
                      " OLED, 128 x 64, written in 8 x 8 cells by U8g2's U8x8 (2.36.19, "
                      "BSD-2-Clause) in X11's 5x7 font (public domain).");
    out += "U8X8 " + obj + ";\n\n";
    write_comment(out, "",
                  "U8x8's I2C transfers, on " + wire +
                      ": setup() starts it, with the bus's pins and clock, before the display.");
    out += "uint8_t " + obj + "_i2c(u8x8_t *u8x8, uint8_t msg, uint8_t argInt, void *argPtr) {\n";
    out += "  switch (msg) {\n    case U8X8_MSG_BYTE_START_TRANSFER:\n";
    out += "      " + wire + ".beginTransmission(u8x8_GetI2CAddress(u8x8) >> 1);\n      break;\n";
    out += "    case U8X8_MSG_BYTE_SEND:\n      " + wire +
           ".write((const uint8_t *)argPtr, argInt);\n      break;\n";
    out += "    case U8X8_MSG_BYTE_END_TRANSFER:\n      " + wire + ".endTransmission();\n      break;\n";
    out += "    case U8X8_MSG_BYTE_INIT:\n    case U8X8_MSG_BYTE_SET_DC:\n      break;\n";
    out += "    default:\n      return 0;\n  }\n  return 1;\n}\n\n";
    write_comment(out, "", "Starts the display and writes the board's name on it.");
    out += "void " + obj + "_show() {\n";
    out += "  u8x8_Setup(" + obj + ".getU8x8(), " +
           (d->controller_chip == "ssd1315" ? "u8x8_d_ssd1315_128x64_noname"
                                           : "u8x8_d_ssd1306_128x64_noname") +
           ", u8x8_cad_ssd13xx_fast_i2c, " + obj + "_i2c, u8x8_gpio_and_delay_arduino);\n";
    out += "  " + obj + ".setI2CAddress(" + d->name + "_I2C_ADDRESS << 1);\n";
    out += "  " + obj + ".begin();\n  " + obj + ".setFont(u8x8_font_5x7_r);\n";
    for (const auto& line :
         oled_lines(c.board_name, c.pin_map->designator + " " + std::string(target_name(c.mcu)))) {
      out += "  " + obj + ".drawString(0, " + std::to_string(line.row) + ", " + c_string(line.text) +
             ");\n";
    }
    out += "}\n";
  }
}

void write_setup(const SketchContext& c, std::string& out) {
  const PinMap& map = *c.pin_map;
  out += "void setup() {\n";
  if (c.mcu == Mcu::Atmega32u4) {
    const auto jtag = atmega32u4_jtag_pins(map);
    if (!jtag.empty()) {
      std::vector<std::string> names;
      for (const MapPin* p : jtag) names.push_back(p->name);
      write_comment(out, "  ",
                    join_strings_firmware(names, " and ") +
                        " on PF4-PF7: those are JTAG's while the JTAGEN fuse is programmed, as it "
                        "is from the factory; writing JTD twice within four cycles frees them "
                        "(ATmega32U4 datasheet, MCUCR).");
      out += "  MCUCR = (1 << JTD);\n  MCUCR = (1 << JTD);\n";
    }
  }
  write_console_pins(c, out);
  out += "  CONSOLE.begin(" + std::to_string(console_baud(c)) + ");\n";
  if (map.usb && c.console_bus == nullptr) {
    out += "  // Give the computer a moment to open the serial port, so the first lines aren't "
           "lost.\n  while (!CONSOLE && millis() < 2000) {\n    delay(10);\n  }\n";
  }
  out += "  CONSOLE.println(F(" + c_string(c.board_name + ": " + map.designator + " (" +
                                  std::string(target_name(c.mcu)) + ")") +
         "));\n";
  write_gpio_setup(c, out);
  for (const Bus* b : usable_buses(c)) {
    if (!is_console(c, *b)) write_bus_setup(c, out, *b);
  }
  write_startup_steps(c, out);
  write_can_setup(c, out);
  for (const auto& d : map.devices) {
    if ((d.kind == DeviceKind::Bme280 || d.kind == DeviceKind::Sht4x) &&
        bus_object_for_name(c, d.bus)) {
      out += "  " + lower(d.name) + "_check();\n";
    }
  }
  for (const auto& [d, wire] : driven_displays(c)) out += "  " + lower(d->name) + "_show();\n";
  for (const MapDevice* m : sketch_microphones(c)) {
    out += "  if (!" + lower(m->name) + "_begin()) {\n";
    out += "    CONSOLE.println(F(" + c_string(m->designator + " (" + m->label + "): I2S didn't start.") +
           "));\n  }\n";
  }
  if (const MapDevice* ws = driven_ws2812(c)) {
    if (c.core == ArduinoCore::Pico) {
      out += "  if (!ws2812_begin(" + ws->data_pin + "_PIN)) {\n";
      out += "    CONSOLE.println(F(\"WS2812 (" + to_ascii(ws->designator) +
             "): no free PIO state machine.\"));\n  }\n";
    } else {
      out += "  ws2812_begin(" + ws->data_pin + "_PIN);\n";
    }
  }
  for (const Bus* b : extra_serial_ports(c)) {
    if (!b->devices.empty()) continue;
    out += "  " + bus_object_name(c, *b) + ".println(F(" + c_string("Hello from " + c.board_name) +
           "));\n";
  }
  if (c.core == ArduinoCore::Nrf52) {
    out += "\n";
    write_comment(out, "  ",
                  "Bluetooth LE: advertise BLE_NAME once a second (1600 x 0.625 ms) at 0 dBm, not "
                  "connectable, with the flags and the transmit power. The SoftDevice runs the "
                  "radio from here on.");
    write_comment(out, "  ",
                  "Bluefruit blinks the Feather's blue LED on P0.19 while it advertises, unless "
                  "told not to.");
    out += "  Bluefruit.autoConnLed(false);\n  if (!Bluefruit.begin()) {\n";
    out += "    CONSOLE.println(F(\"Bluetooth LE: the SoftDevice didn't start.\"));\n    return;\n  }\n";
    write_ble_advertising(out, "  ");
    out += "  Bluefruit.Advertising.start(0); // 0: for good\n";
    out += "  CONSOLE.println(F(\"Bluetooth LE: advertising as \" BLE_NAME \".\"));\n";
  }
  out += "}\n\n";
}

void write_loop(const SketchContext& c, std::string& out) {
  const PinMap& map = *c.pin_map;
  const MapPin* led = status_led(map);
  const MapDevice* ws = driven_ws2812(c);
  const std::string flag = c.core == ArduinoCore::Nrf52 ? "ledLit" : "ledOn";
  out += "void loop() {\n";
  const auto microphones = sketch_microphones(c);
  if (led != nullptr || ws != nullptr || !microphones.empty() || c.mcp2515 || c.mcp2518fd ||
      c.twai_transceiver) {
    out += "  unsigned long now = millis();\n";
  }
  for (const MapDevice* m : microphones) {
    const std::string name = lower(m->name);
    const std::string last = camel_case("last_" + name + "_level");
    out += "  static unsigned long " + last + " = 0;\n";
    out += "  if (now - " + last + " >= 1000) {\n    " + last + " = now;\n";
    out += "    static int32_t samples[1600]; // 100 ms\n";
    out += "    size_t got = " + name + "_read(samples, sizeof samples / sizeof samples[0]);\n";
    out += "    CONSOLE.print(F(\"" + to_ascii(m->designator) + " sound level: \"));\n";
    out += "    CONSOLE.print(" + name + "_dbfs(samples, got), 1);\n";
    out += "    CONSOLE.println(F(\" dBFS\"));\n  }\n";
  }
  if (led != nullptr || ws != nullptr) {
    out += c.core == ArduinoCore::Nrf52
               ? "  if (now - lastBlink >= (" + flag + " ? 20UL : 980UL)) {\n"
               : std::string("  if (now - lastBlink >= 500) {\n");
    out += "    lastBlink = now;\n";
    out += "    " + flag + " = !" + flag + ";\n";
    if (led != nullptr) {
      out += "    digitalWrite(" + led->name + "_PIN, " + flag + " ? " + led->name + "_ACTIVE : " +
             led->name + "_INACTIVE);\n";
    }
    if (ws != nullptr) {
      out += "    if (" + flag + ") {\n      color = (color + 1) % 3;\n";
      out += "      ws2812_fill(color == 0 ? 32 : 0, color == 1 ? 32 : 0, color == 2 ? 32 : 0, " +
             ws->name + "_COUNT);\n    }\n";
    }
    out += "  }\n";
  }
  for (const MapPin* b : map_button_pins(map)) {
    const std::string was = camel_case(b->name + "_was");
    out += "  {\n";
    out += "    bool pressed = digitalRead(" + b->name + "_PIN) == " + b->name + "_ACTIVE;\n";
    out += "    if (pressed != " + was + ") {\n";
    out += "      " + was + " = pressed;\n";
    out += "      CONSOLE.println(pressed ? F(\"" + b->name + " pressed.\") : F(\"" + b->name +
           " released.\"));\n";
    out += "    }\n  }\n";
  }
  write_can_loop(c, out);
  for (const Bus* b : extra_serial_ports(c)) {
    const std::string obj = bus_object_name(c, *b);
    out += "  while (" + obj + ".available() > 0) {\n    CONSOLE.write(" + obj + ".read());\n  }\n";
  }
  if (c.core == ArduinoCore::Nrf52) {
    write_comment(out, "  ",
                  "loop() runs as a FreeRTOS task: waiting here lets the idle task sleep the CPU "
                  "between passes, while the SoftDevice advertises on its own.");
    out += "  delay(10);\n";
  }
  out += "}\n";
}

}  // namespace

std::string write_arduino_sketch(const SketchContext& c) {
  const PinMap& map = *c.pin_map;
  std::string out;
  out.reserve(8192);
  write_comment(out, "",
                c.sketch_name + ".ino: starter firmware for \"" + c.board_name + "\" (" +
                    map.designator + ", " + map.title + ") on " + core_name(c.core) +
                    ", generated by Korvane from the design. It:");
  for (const auto& item : describe_sketch(c)) {
    const auto lines = wrap_words(c_comment_text(item), 100, "//   ");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += (i == 0 ? "// - " + lines[i].substr(5) : lines[i]) + "\n";
    }
  }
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
  if (!driven_displays(c).empty()) {
    write_comment(out, "", "U8g2 2.36.19 (BSD-2-Clause), from the Library Manager: see README.md.");
    out += "#include <U8x8lib.h>\n";
  }
  const bool microphones = !sketch_microphones(c).empty();
  if (microphones) {
    write_comment(out, "", "Espressif's I2S library, part of the core (3.0 and later).");
    out += "#include <ESP_I2S.h>\n";
  }
  if (c.core == ArduinoCore::Nrf52) {
    write_comment(out, "",
                  "Adafruit's Bluefruit library (BSD), part of the core: Bluetooth LE through "
                  "Nordic's S132 SoftDevice.");
    out += "#include <bluefruit.h>\n";
  }
  if (spi || i2c || microphones || c.core == ArduinoCore::Nrf52) out += "\n";
  out += "#include \"board_pins.h\"\n";
  if (c.mcp2515) out += "#include \"can_config.h\"\n#include \"mcp2515.h\"\n";
  if (c.mcp2518fd) out += "#include \"canfd_config.h\"\n#include \"mcp2518fd.h\"\n";
  if (has_ws2812_driver(c)) out += "#include \"ws2812.h\"\n";
  if (c.twai_transceiver != nullptr) {
    out += "\n";
    write_comment(out, "",
                  "ESP-IDF's TWAI driver, in Espressif's Arduino core 3.3.0 and later (ESP-IDF "
                  "5.5); the older driver/twai.h is deprecated there.");
    out += "#if __has_include(\"esp_twai_onchip.h\")\n#include \"esp_twai.h\"\n";
    out += "#include \"esp_twai_onchip.h\"\n#else\n";
    out += "#error \"This sketch drives TWAI through ESP-IDF's esp_twai driver: update Espressif's "
           "core to 3.3.0 or later in the Boards Manager.\"\n#endif\n";
  }
  out += "\n";

  if (core_serial_pins_taken(c)) {
    write_comment(out, "",
                  c.core == ArduinoCore::Nrf52
                      ? "The design gives UARTE0 no pins, and the core's Serial sends on P0.06 and "
                        "receives on P0.08, which the board uses: so the sketch prints nowhere, "
                        "through this."
                      : "The ATtiny85 has no UART, and ATTinyCore's software serial sends on PB0 "
                        "and receives on PB1, which the board uses: so the sketch prints nowhere, "
                        "through this.");
    out += "class NoConsole : public Print {\n public:\n  void begin(unsigned long) {}\n";
    out += "  size_t write(uint8_t) override { return 1; }\n};\nNoConsole console;\n\n";
  }
  write_comment(out, "", "Where the sketch prints.");
  out += "#define CONSOLE " + console_port_name(c) + "\n\n";
  if (c.core == ArduinoCore::Nrf52) {
    write_comment(out, "",
                  "The name the board advertises: 20 characters at most, so it fits the 31-byte "
                  "advertising packet with the flags and the transmit power.");
    out += "#define BLE_NAME " + c_string(advertised_name(c.board_name)) + "\n\n";
  }

  if (c.twai_transceiver != nullptr) {
    append_wrapped(out, c_comment_text("The bit rate the sketch runs the bus at: " + c.can_brief->note + "."),
                   100, "// ");
    out += "#define CAN_BITRATE " + std::to_string(c.can_brief->rate) + "\n\n";
    write_comment(out, "", "A frame received, as loop() prints it.");
    out += "struct CanFrame {\n  uint32_t id;\n  bool extended;\n  bool remote;\n";
    out += "  uint8_t length;\n  uint8_t data[8];\n};\n\n";
  }
  const MapDevice* ws = driven_ws2812(c);
  if (status_led(map) != nullptr || ws != nullptr) {
    out += "unsigned long lastBlink = 0;\n";
    out += c.core == ArduinoCore::Nrf52 ? "bool ledLit = false;\n" : "bool ledOn = false;\n";
  }
  if (ws != nullptr) out += "uint8_t color = 0;\n";
  if (c.mcp2515 || c.twai_transceiver != nullptr) {
    out += "bool canReady = false;\nunsigned long lastFrame = 0;\nuint8_t counter = 0;\n";
  }
  if (c.mcp2518fd) {
    out += "bool canfdReady = false;\nunsigned long lastCanfdFrame = 0;\nuint8_t canfdCounter = 0;\n";
    out += "uint32_t canfdState = 0;\n";
  }
  for (const MapPin* b : map_button_pins(map)) {
    out += "bool " + camel_case(b->name + "_was") + " = false;\n";
  }
  write_can_declarations(c, out);
  write_sensor_checks(c, out);
  write_display_code(c, out);
  write_i2s_microphones(c, out);
  write_register_function(c, out);
  out += "\n";
  write_setup(c, out);
  write_loop(c, out);
  return out;
}

// ---- Driver files -----------------------------------------------------------------------------

bool has_ws2812_driver(const SketchContext& c) { return driven_ws2812(c) != nullptr; }

std::optional<Ws2812Driver> write_ws2812_driver(const SketchContext& c) {
  if (driven_ws2812(c) == nullptr) return std::nullopt;
  Ws2812Driver d;
  head_notice(d.header, "ws2812.h: WS2812 LEDs for \"" + c.board_name + "\", generated by Korvane.");
  d.header += "#pragma once\n\n#include <stdint.h>\n\n";
  d.header += "// Starts driving the chain's data line; false when there's no way to.\n";
  d.header += "bool ws2812_begin(uint8_t pin);\n";
  d.header += "// Sends one color to the first `count` LEDs; they show it once the line rests low "
              "for 280 us.\n";
  d.header += "void ws2812_fill(uint8_t red, uint8_t green, uint8_t blue, uint16_t count);\n";

  auto& s = d.source;
  head_notice(s, "ws2812.cpp: WS2812 LEDs for \"" + c.board_name + "\", generated by Korvane.");
  s += "#include \"ws2812.h\"\n\n#include <Arduino.h>\n";
  if (c.core == ArduinoCore::Esp32) {
    s += "\nstatic uint8_t data_pin = 0;\n\n";
    s += "bool ws2812_begin(uint8_t pin) {\n  data_pin = pin;\n  return true;\n}\n\n";
    write_comment(s, "",
                  "The core drives one WS2812 with the RMT peripheral, so this lights the first "
                  "LED only; FastLED (MIT) drives whole chains.");
    s += "void ws2812_fill(uint8_t red, uint8_t green, uint8_t blue, uint16_t count) {\n";
    s += "  (void)count;\n#if ESP_ARDUINO_VERSION_MAJOR >= 3\n";
    s += "  rgbLedWrite(data_pin, red, green, blue);\n#else\n";
    s += "  neopixelWrite(data_pin, red, green, blue);\n#endif\n}\n";
    return d;
  }
  s += "#include \"hardware/clocks.h\"\n#include \"hardware/pio.h\"\n\n";
  write_comment(s, "",
                "The PIO program of the Pico SDK starter's ws2812.pio, assembled: out x, 1 / set "
                "pins, 1 [2] / mov pins, x [3] / set pins, 0 [4]. At 10 MHz a 0 is 300 ns high and "
                "1 us low, a 1 is 700 ns high and 600 ns low (WS2812B and WS2812B-2020 timing).");
  s += "static const uint16_t program_instructions[] = {0x6021, 0xe201, 0xa301, 0xe400};\n";
  s += "static PIO pio = nullptr;\nstatic uint sm = 0;\n\n";
  s += "bool ws2812_begin(uint8_t pin) {\n";
  s += "  static pio_program_t program;\n";
  s += "  program.instructions = program_instructions;\n";
  s += "  program.length = 4;\n  program.origin = -1;\n";
  s += "  PIO candidates[] = {pio0, pio1};\n";
  s += "  for (PIO candidate : candidates) {\n";
  s += "    if (!pio_can_add_program(candidate, &program)) {\n      continue;\n    }\n";
  s += "    int claimed = pio_claim_unused_sm(candidate, false);\n";
  s += "    if (claimed < 0) {\n      continue;\n    }\n";
  s += "    uint offset = (uint)pio_add_program(candidate, &program);\n";
  s += "    pio = candidate;\n    sm = (uint)claimed;\n";
  s += "    pio_gpio_init(pio, pin);\n";
  s += "    pio_sm_set_consecutive_pindirs(pio, sm, pin, 1, true);\n";
  s += "    pio_sm_config config = pio_get_default_sm_config();\n";
  s += "    sm_config_set_wrap(&config, offset, offset + 3);\n";
  s += "    sm_config_set_set_pins(&config, pin, 1);\n";
  s += "    sm_config_set_out_pins(&config, pin, 1);\n";
  s += "    sm_config_set_out_shift(&config, false, true, 24);\n";
  s += "    sm_config_set_fifo_join(&config, PIO_FIFO_JOIN_TX);\n";
  s += "    sm_config_set_clkdiv(&config, (float)clock_get_hz(clk_sys) / 10000000.0f);\n";
  s += "    pio_sm_init(pio, sm, offset, &config);\n";
  s += "    pio_sm_set_enabled(pio, sm, true);\n";
  s += "    return true;\n  }\n  return false;\n}\n\n";
  s += "void ws2812_fill(uint8_t red, uint8_t green, uint8_t blue, uint16_t count) {\n";
  s += "  if (pio == nullptr) {\n    return;\n  }\n";
  s += "  uint32_t grb = ((uint32_t)green << 24) | ((uint32_t)red << 16) | ((uint32_t)blue << 8);\n";
  s += "  for (uint16_t i = 0; i < count; i++) {\n    pio_sm_put_blocking(pio, sm, grb);\n  }\n}\n";
  return d;
}

namespace {

std::string write_spi_port_file(const SketchContext& c, std::string_view chip,
                                const MapDevice& device, std::string_view bus_name,
                                const std::optional<std::string>& cs, std::string_view clock_note,
                                std::string_view cs_note) {
  const PinMap& map = *c.pin_map;
  const std::string prefix = lower(chip);
  const std::string ch(chip);
  std::string object = "SPI";
  std::uint32_t clock = 1'000'000;
  for (const auto& b : map.buses) {
    if (b.name == bus_name) {
      object = bus_object_name(c, b);
      clock = b.min_clock(map);
      break;
    }
  }
  std::string out;
  head_notice(out, prefix + "_port.cpp: connects the " + ch + " driver to " + device.designator +
                       " (" + device.label + ") on \"" + c.board_name +
                       "\" through the Arduino SPI library. Generated by Korvane.");
  out += "#include <Arduino.h>\n#include <SPI.h>\n\n#include \"board_pins.h\"\n#include \"" +
         prefix + ".h\"\n\n";
  write_comment(out, "", "SPI mode 0, most significant bit first, " + std::string(clock_note) + ".");
  out += "static const SPISettings " + ch + "_SPI(" + std::to_string(clock) +
         ", MSBFIRST, SPI_MODE0);\n\n";
  out += "void " + prefix + "_select(bool selected) {\n  if (selected) {\n";
  out += "    " + object + ".beginTransaction(" + ch + "_SPI);\n";
  if (cs) out += "    digitalWrite(" + *cs + "_PIN, " + *cs + "_ACTIVE);\n";
  out += "  } else {\n";
  if (cs) out += "    digitalWrite(" + *cs + "_PIN, " + *cs + "_INACTIVE);\n";
  out += "    " + object + ".endTransaction();\n  }\n";
  out += cs ? "  delayMicroseconds(1); // " + std::string(cs_note) + "\n"
            : "  // The design doesn't wire the " + ch + "'s CS to a GPIO: drive it here.\n";
  out += "}\n\n";
  out += "uint8_t " + prefix + "_transfer(uint8_t byte) {\n  return " + object +
         ".transfer(byte);\n}\n\n";
  out += "void " + prefix + "_delay_us(uint32_t microseconds) {\n"
         "  delayMicroseconds(microseconds);\n}\n";
  return out;
}

}  // namespace

std::vector<GeneratedFile> write_driver_files(const SketchContext& c, std::string_view folder) {
  std::vector<GeneratedFile> out;
  const std::string f = std::string(folder) + "/";
  if (c.mcp2515) {
    const auto& p = *c.mcp2515;
    out.push_back({f + "can_config.h", write_mcp2515_can_config_h(p, c.board_name)});
    out.push_back({f + "mcp2515.c", stored_text("mcp2515.c")});
    out.push_back({f + "mcp2515.h", stored_text("mcp2515.h")});
    out.push_back({f + "mcp2515_port.cpp",
                   write_spi_port_file(c, "MCP2515", *p.device, p.bus, p.chip_select,
                                       "up to 10 MHz (MCP2515 data sheet, SPI interface)",
                                       "CS needs 50 ns of hold and disable time")});
  }
  if (c.mcp2518fd) {
    const auto& p = *c.mcp2518fd;
    std::string clock_note;
    for (const auto& b : c.pin_map->buses) {
      if (b.name == p.bus) {
        clock_note = "at " + format_hz(b.min_clock(*c.pin_map)) + ": " + b.clock_note(*c.pin_map);
        break;
      }
    }
    out.push_back({f + "canfd_config.h", write_canfd_config_h(p, c.board_name)});
    out.push_back({f + "mcp2518fd.c", stored_text("mcp2518fd.c")});
    out.push_back({f + "mcp2518fd.h", stored_text("mcp2518fd.h")});
    out.push_back({f + "mcp2518fd_port.cpp",
                   write_spi_port_file(c, "MCP2518FD", *p.device, p.bus, p.chip_select, clock_note,
                                       "more than CS's hold and disable times")});
  }
  if (auto ws = write_ws2812_driver(c)) {
    out.push_back({f + "ws2812.h", std::move(ws->header)});
    out.push_back({f + "ws2812.cpp", std::move(ws->source)});
  }
  return out;
}

}  // namespace kv_firmware
