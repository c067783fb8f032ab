// The Pico starter's src/main.c: what the firmware does, the set-up of every
// GPIO and bus, the sensor checks, the OLED and WS2812 code, the blocks'
// start-up steps and the polling loop of main().
#include <algorithm>

#include "kv-firmware/pico.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_lower;
using kv_model::ascii_upper;

constexpr std::string_view U8G2_VERSION = "2.36.19";

std::string_view chip_name(McuFamily chip) {
  return chip == McuFamily::Rp2350 ? "RP2350" : "RP2040";
}

std::string hex2(unsigned v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", v & 0xFFu);
  return buffer;
}

const MapDevice* first_ws2812(const PinMap& map) {
  for (const auto& d : map.devices) {
    if (d.kind == DeviceKind::Ws2812) return &d;
  }
  return nullptr;
}

const BusPin* signal_pin(const Bus& bus, std::string_view signal) {
  for (const auto& p : bus.pins) {
    if (p.signal == signal) return &p;
  }
  return nullptr;
}

bool is_console(const PicoProject& p, const Bus& b) {
  return p.console_uart != nullptr && p.console_uart->name == b.name;
}

}  // namespace

std::string canfd_demo_summary(const Mcp2518fdSetup& setup) {
  return "Runs the CAN FD bus through " +
         (setup.device != nullptr ? setup.device->designator : std::string("the controller")) +
         " at " + format_bitrate(setup.nominal_rate()) + " with a " +
         format_bitrate(setup.data_rate()) +
         " data phase: every second sends classic frame 0x123 with a counter and CAN FD frame "
         "0x124 with 64 bytes, prints the frames it receives" +
         (setup.interrupt ? " while " + *setup.interrupt + " is low" : "") +
         " and the error state when it changes.";
}

std::vector<std::string> pico_behaviour_list(const PicoProject& p) {
  const PinMap& map = *p.pin_map;
  const std::string clock = p.chip == McuFamily::Rp2350 ? "150" : "125";
  std::vector<std::string> out;
  if (map.usb) {
    out.push_back("Starts the system clock at " + clock +
                  " MHz and prints over USB: a serial port appears when the board is plugged in.");
  } else if (p.console_uart != nullptr) {
    const auto* tx = signal_pin(*p.console_uart, "TX");
    const auto* rx = signal_pin(*p.console_uart, "RX");
    out.push_back("Starts the system clock at " + clock + " MHz and prints on " +
                  ascii_upper(p.console_uart->name) + " (" + (tx ? tx->pin : "-") + " and " +
                  (rx ? rx->pin : "-") + ") at 115200 baud.");
  } else {
    out.push_back("Starts the system clock at " + clock +
                  " MHz. The board has no USB or UART header, so it prints nowhere.");
  }
  out.push_back("Sets every GPIO up as the pin map says (src/board_pins.h).");
  for (const auto& b : map.buses) {
    if (!is_console(p, b)) out.push_back("Starts " + b.describe() + ".");
  }
  if (const auto* led = status_led(map)) out.push_back("Blinks " + led->name + " once a second.");
  // Buttons without an active level can't be read as pressed, so they get no sentence either.
  for (const auto* b : map_button_pins(map)) {
    out.push_back("Prints when " + b->name + " is pressed or released.");
  }
  if (p.mcp2515) {
    out.push_back("Runs the CAN bus through " +
                  (p.mcp2515->device != nullptr ? p.mcp2515->device->designator
                                                : std::string("the controller")) +
                  " at " + format_bitrate(mcp2515_default_rate(*p.mcp2515)) +
                  ": sends frame 0x123 with a counter every second and prints the frames it "
                  "receives" +
                  (p.mcp2515->interrupt ? ", woken by " + *p.mcp2515->interrupt : "") + ".");
  }
  if (p.mcp2518fd) out.push_back(canfd_demo_summary(*p.mcp2518fd));
  for (const auto& d : map.devices) {
    if (d.kind == DeviceKind::Bme280) {
      out.push_back("Reads the chip ID of " + d.designator + " (" + d.label +
                    ") to check it answers.");
    } else if (d.kind == DeviceKind::Sht4x) {
      out.push_back("Reads the serial number of " + d.designator + " (" + d.label +
                    ") to check it answers.");
    }
  }
  if (const auto* ws = first_ws2812(map)) {
    out.push_back("Cycles the " + std::to_string(ws->count) + " WS2812 LED" +
                  (ws->count == 1 ? "" : "s") + " from " + ws->designator + " (" + ws->data_pin +
                  ") through red, green and blue.");
  }
  for (const auto& d : pico_displays(oled_displays(map), p)) {
    out.push_back("Writes the board's name on the OLED " + d.device->designator + " (" +
                  d.device->label + ").");
  }
  for (const auto* b : uart_buses_except(
           map, p.console_uart != nullptr ? std::optional<std::string_view>(p.console_uart->name)
                                          : std::nullopt)) {
    out.push_back("Copies what arrives on " + ascii_upper(b->name) + " to stdio.");
  }
  return out;
}

// ---- OLED ---------------------------------------------------------------------

std::vector<OledLine> oled_lines(std::string_view name, std::string_view second) {
  std::vector<std::string> lines;
  std::string line;
  for (auto word : wrap_words(to_ascii(name), 1, "")) {
    if (word.size() > 16) word.resize(16);
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= 16) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > 2) lines.resize(2);
  std::string last = to_ascii(second);
  if (last.size() > 16) last.resize(16);
  lines.push_back(last);
  std::vector<OledLine> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back({static_cast<std::uint8_t>(2 * i), lines[i]});
  }
  return out;
}

void write_oled_code(std::string& out, std::span<const OledDisplay> displays,
                     const OledTarget& target, std::string_view name, std::string_view second) {
  if (displays.empty()) return;
  out += "\n";
  pico_comment(out, "",
               "U8x8's delays, from " + std::string(target.platform) +
                   "; it has no other pins to drive here (no reset line).");
  out +=
      "static uint8_t u8x8_delays(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {\n"
      "    (void)u8x8;\n    (void)arg_ptr;\n    switch (msg) {\n";
  const std::pair<std::string_view, std::string_view> delays[] = {
      {"MILLI", target.delay_ms}, {"10MICRO", target.delay_10us}, {"100NANO", target.delay_100ns}};
  for (const auto& [word, statement] : delays) {
    out += "    case U8X8_MSG_DELAY_" + std::string(word) + ":\n        " + std::string(statement) +
           "\n        break;\n";
  }
  out += "    default:\n        break;\n    }\n    return 1;\n}\n";
  for (const auto& d : displays) {
    const std::string var = ascii_lower(d.device->name);
    out += "\n";
    pico_comment(
        out, "",
        d.device->designator + " (" + d.device->label + ") on " + ascii_upper(d.bus) + ": its " +
            ascii_upper(d.controller) + " OLED, 128 x 64, written in 8 x 8 cells by U8g2's U8x8 (" +
            std::string(U8G2_VERSION) + ", BSD-2-Clause) in X11's 5x7 font (public domain).");
    out += "static u8x8_t " + var + ";\n\n";
    pico_comment(out, "",
                 "U8x8's I2C transfers on " + d.bus +
                     ": what it sends between START and END (32 bytes at most) goes out in one "
                     "write.");
    out += "static uint8_t " + var +
           "_i2c(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {\n"
           "    static uint8_t buffer[32];\n    static uint8_t length;\n"
           "    const uint8_t *data = arg_ptr;\n    switch (msg) {\n"
           "    case U8X8_MSG_BYTE_START_TRANSFER:\n        length = 0;\n        break;\n"
           "    case U8X8_MSG_BYTE_SEND:\n"
           "        while (arg_int-- > 0 && length < (uint8_t)sizeof buffer) {\n"
           "            buffer[length++] = *data++;\n        }\n        break;\n"
           "    case U8X8_MSG_BYTE_END_TRANSFER:\n        " +
           target.i2c_write(d.bus) +
           "\n        break;\n    case U8X8_MSG_BYTE_INIT:\n    case U8X8_MSG_BYTE_SET_DC:\n"
           "        break;\n    default:\n        return 0;\n    }\n    return 1;\n}\n\n";
    pico_comment(out, "", "Starts the display and writes the board's name on it.");
    const std::string setup =
        d.controller == "ssd1315" ? "u8x8_d_ssd1315_128x64_noname" : "u8x8_d_ssd1306_128x64_noname";
    out += "static void " + var + "_show(void) {\n";
    out += "    u8x8_Setup(&" + var + ", " + setup + ", u8x8_cad_ssd13xx_fast_i2c, " + var +
           "_i2c, u8x8_delays);\n";
    out += "    u8x8_SetI2CAddress(&" + var + ", " + d.device->name + "_I2C_ADDRESS << 1);\n";
    out += "    u8x8_InitDisplay(&" + var + ");\n    u8x8_ClearDisplay(&" + var +
           ");\n    u8x8_SetPowerSave(&" + var + ", 0);\n    u8x8_SetFont(&" + var +
           ", u8x8_font_5x7_r);\n";
    for (const auto& line : oled_lines(name, second)) {
      out += "    u8x8_DrawString(&" + var + ", 0, " + std::to_string(line.row) + ", " +
             c_string(line.text) + ");\n";
    }
    out += "}\n";
  }
}

// ---- main() -------------------------------------------------------------------

void write_pico_main_function(const PicoProject& p, std::string& out) {
  const PinMap& map = *p.pin_map;
  const auto* led = status_led(map);
  const auto* ws = first_ws2812(map);
  const auto buttons = map_button_pins(map);
  const auto other_uarts = uart_buses_except(
      map, p.console_uart != nullptr ? std::optional<std::string_view>(p.console_uart->name)
                                     : std::nullopt);
  out +=
      "\nint main(void) {\n    set_sys_clock_khz(SYSTEM_CLOCK_KHZ, true);\n    stdio_init_all();\n";
  if (map.usb) {
    out +=
        "    // Give the computer a moment to open the USB serial port, so the first lines aren't "
        "lost.\n"
        "    absolute_time_t deadline = make_timeout_time_ms(2000);\n"
        "    while (!stdio_usb_connected() && !time_reached(deadline)) {\n"
        "        sleep_ms(10);\n    }\n";
  }
  out += "    printf(\"%s: " + map.designator + " (" + std::string(chip_name(p.chip)) +
         ") at %lu MHz.\\n\", BOARD_NAME, (unsigned long)(clock_get_hz(clk_sys) / 1000000));\n\n";
  out += "    gpio_setup();\n";
  for (const auto& b : map.buses) {
    if (!is_console(p, b)) out += "    " + b.name + "_setup();\n";
  }
  if (!map.startup_steps.empty()) out += "    board_init();\n";
  if (p.mcp2515) out += "    bool can_ready = can_setup();\n";
  if (p.mcp2518fd) out += "    bool canfd_ready = canfd_setup();\n";
  for (const auto& d : map.devices) {
    if (d.kind == DeviceKind::Bme280 || d.kind == DeviceKind::Sht4x) {
      out += "    " + ascii_lower(d.name) + "_check();\n";
    }
  }
  for (const auto& d : pico_displays(oled_displays(map), p)) {
    out += "    " + ascii_lower(d.device->name) + "_show();\n";
  }
  if (ws != nullptr) out += "    ws2812_setup();\n";
  for (const auto* b : other_uarts) {
    if (b->devices.empty()) {
      out += "    uart_puts(" + b->name + ", \"Hello from \" BOARD_NAME \"\\r\\n\");\n";
    }
  }
  out += "\n";
  if (led != nullptr || ws != nullptr) {
    out += "    absolute_time_t next_blink = get_absolute_time();\n    bool led_on = false;\n";
  }
  if (ws != nullptr) out += "    unsigned color = 0;\n";
  if (p.mcp2515) {
    out += "    absolute_time_t next_frame = get_absolute_time();\n    uint8_t counter = 0;\n";
  }
  if (p.mcp2518fd) {
    out +=
        "    absolute_time_t next_canfd = get_absolute_time();\n    uint8_t canfd_counter = 0;\n";
  }
  for (const auto* b : buttons) out += "    bool " + ascii_lower(b->name) + "_was = false;\n";
  out += "    while (true) {\n";
  if (led != nullptr || ws != nullptr) {
    out += "        if (time_reached(next_blink)) {\n            led_on = !led_on;\n";
    if (led != nullptr) {
      out += "            gpio_put(" + led->name + "_PIN, led_on ? " + led->name +
             "_ACTIVE : " + led->name + "_INACTIVE);\n";
    }
    if (ws != nullptr) {
      out +=
          "            if (led_on) {\n                color = (color + 1) % 3;\n"
          "                ws2812_fill(color == 0 ? 32 : 0, color == 1 ? 32 : 0, color == 2 ? 32 "
          ": 0);\n            }\n";
    }
    out += "            next_blink = delayed_by_ms(next_blink, 500);\n        }\n";
  }
  for (const auto* b : buttons) {
    const std::string was = ascii_lower(b->name) + "_was";
    out += "        {\n            bool pressed = gpio_get(" + b->name + "_PIN) == " + b->name +
           "_ACTIVE;\n            if (pressed != " + was + ") {\n                " + was +
           " = pressed;\n                printf(\"" + b->name +
           " %s.\\n\", pressed ? \"pressed\" : \"released\");\n            }\n        }\n";
  }
  if (p.mcp2515) {
    out +=
        "        if (can_ready && time_reached(next_frame)) {\n"
        "            can_frame_t frame = {.id = 0x123, .length = 1, .data = {counter}};\n"
        "            counter++;\n            if (!mcp2515_send(&frame)) {\n"
        "                printf(\"CAN out: every transmit buffer is busy (does another node "
        "acknowledge frames?).\\n\");\n            }\n"
        "            next_frame = delayed_by_ms(next_frame, 1000);\n        }\n";
    if (const auto& irq = p.mcp2515->interrupt) {
      out += "        // " + *irq + " stays low while a received frame waits.\n";
      out += "        if (can_ready && (can_pending || gpio_get(" + *irq + "_PIN) == " + *irq +
             "_ACTIVE)) {\n            can_pending = false;\n";
    } else {
      out +=
          "        // INT isn't wired to a GPIO, so ask the chip for frames each time round.\n"
          "        if (can_ready) {\n";
    }
    out +=
        "            can_frame_t frame;\n            while (mcp2515_receive(&frame)) {\n"
        "                can_print(&frame);\n            }\n        }\n";
  }
  if (p.mcp2518fd) {
    out +=
        "        if (canfd_ready && time_reached(next_canfd)) {\n"
        "            canfd_send(canfd_counter++);\n            canfd_report();\n"
        "            next_canfd = delayed_by_ms(next_canfd, 1000);\n        }\n";
    if (const auto& irq = p.mcp2518fd->interrupt) {
      out += "        // " + *irq + " stays low while a received frame waits.\n";
      out += "        if (canfd_ready && gpio_get(" + *irq + "_PIN) == " + *irq + "_ACTIVE) {\n";
    } else {
      out +=
          "        // INT isn't wired to a GPIO, so ask the chip for frames each time round.\n"
          "        if (canfd_ready) {\n";
    }
    out +=
        "            canfd_frame_t frame;\n            while (mcp2518fd_receive(&frame)) {\n"
        "                canfd_print(&frame);\n            }\n        }\n";
  }
  for (const auto* b : other_uarts) {
    out += "        while (uart_is_readable(" + b->name + ")) {\n            putchar(uart_getc(" +
           b->name + "));\n        }\n";
  }
  out += "        tight_loop_contents();\n    }\n}\n";
}

// ---- main.c -------------------------------------------------------------------

namespace {

void gpio_setup(std::string& out, const PinMap& map) {
  out += "\n";
  pico_comment(out, "", "Plain GPIOs, as the pin map has them.");
  out += "static void gpio_setup(void) {\n";
  const auto* ws = first_ws2812(map);
  const auto pins = plain_pins_except(
      map, ws != nullptr ? std::optional<std::string_view>(ws->data_pin) : std::nullopt);
  if (pins.empty()) out += "    // The design has none.\n";
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const MapPin& pin = *pins[i];
    const std::string macro = pin.name + "_PIN";
    if (i > 0) out += "\n";
    pico_comment(out, "    ", describe_pin(map, pin) + ".");
    out += "    gpio_init(" + macro + ");\n";
    switch (pin.direction) {
      case PinDirection::Input:
      case PinDirection::OpenDrain:
        out += "    gpio_set_dir(" + macro + ", GPIO_IN);\n";
        out += pin.pull == PinPull::Up     ? "    gpio_pull_up(" + macro + ");\n"
               : pin.pull == PinPull::Down ? "    gpio_pull_down(" + macro + ");\n"
                                           : "    gpio_disable_pulls(" + macro + ");\n";
        break;
      case PinDirection::Output:
        out += "    gpio_set_dir(" + macro + ", GPIO_OUT);\n";
        out += pin.active_level != ActiveLevel::None
                   ? "    gpio_put(" + macro + ", " + pin.name + "_INACTIVE);\n"
                   : "    gpio_put(" + macro + ", 0);\n";
        break;
      case PinDirection::InputOrOutput:
        out +=
            "    gpio_set_dir(" + macro + ", GPIO_IN); // set its direction for what you connect\n";
        break;
    }
  }
  out += "}\n";
}

void bus_setup(std::string& out, const PinMap& map, const Bus& bus) {
  out += "\n";
  pico_comment(out, "", bus.describe() + ".");
  out += "static void " + bus.name + "_setup(void) {\n";
  const auto function = [&](std::string_view signal, std::string_view fn) {
    if (const auto* p = signal_pin(bus, signal)) {
      out += "    gpio_set_function(" + p->pin + "_PIN, " + std::string(fn) + ");\n";
    }
  };
  if (bus.kind == BusKind::I2c) {
    out += "    i2c_init(" + bus.name + ", 100000); // 100 kHz\n";
    function("SDA", "GPIO_FUNC_I2C");
    function("SCL", "GPIO_FUNC_I2C");
    if (!bus.pullups) {
      out +=
          "    // The board has no pull-ups on SDA and SCL: use the weak internal ones (enough for "
          "short\n    // wires at 100 kHz).\n";
      for (std::string_view s : {"SDA", "SCL"}) {
        if (const auto* p = signal_pin(bus, s)) out += "    gpio_pull_up(" + p->pin + "_PIN);\n";
      }
    }
  } else if (bus.kind == BusKind::Spi) {
    out += "    spi_init(" + bus.name + ", " + std::to_string(bus.min_clock(map)) + "); // " +
           c_comment_text(bus.clock_note(map)) + "\n";
    function("SCK", "GPIO_FUNC_SPI");
    function("COPI", "GPIO_FUNC_SPI");
    function("CIPO", "GPIO_FUNC_SPI");
    if (const auto* cs = signal_pin(bus, "CS")) {
      out += "    // The chip select is driven by software: idle between transfers.\n";
      out += "    gpio_init(" + cs->pin + "_PIN);\n    gpio_set_dir(" + cs->pin +
             "_PIN, GPIO_OUT);\n    gpio_put(" + cs->pin + "_PIN, " + cs->pin + "_INACTIVE);\n";
    }
  } else if (bus.kind == BusKind::Uart) {
    out += "    uart_init(" + bus.name + ", 115200);\n";
    for (std::string_view s : {"TX", "RX", "RTS", "CTS"}) function(s, "GPIO_FUNC_UART");
    const bool cts = signal_pin(bus, "CTS") != nullptr;
    const bool rts = signal_pin(bus, "RTS") != nullptr;
    if (cts || rts) {
      out += "    uart_set_hw_flow(" + bus.name + ", " + (cts ? "true" : "false") + ", " +
             (rts ? "true" : "false") + ");\n";
    }
  }
  out += "}\n";
}

void sensor_checks(std::string& out, const PinMap& map) {
  bool crc_written = false;
  for (const auto& d : map.devices) {
    const std::string fn = ascii_lower(d.name) + "_check";
    const std::string address = d.name + "_I2C_ADDRESS";
    if (d.kind == DeviceKind::Bme280) {
      out += "\n";
      pico_comment(out, "",
                   d.designator + " (" + d.label + ") on " + ascii_upper(d.bus) +
                       ": its chip ID register (0xD0) reads 0x60 (BME280 data sheet, section "
                       "5.4.1).");
      out += "static void " + fn + "(void) {\n    uint8_t reg = 0xD0;\n    uint8_t id = 0;\n";
      out += "    if (i2c_write_blocking(" + d.bus + ", " + address + ", &reg, 1, true) == 1 &&\n";
      out += "        i2c_read_blocking(" + d.bus + ", " + address + ", &id, 1, false) == 1) {\n";
      out += "        printf(\"BME280 (" + d.designator +
             ") at 0x%02X: chip ID 0x%02X (%s).\\n\", " + address +
             ", id,\n               id == 0x60 ? \"as expected\" : \"expected 0x60\");\n";
      out += "    } else {\n        printf(\"BME280 (" + d.designator +
             ") doesn't answer at 0x%02X.\\n\", " + address + ");\n    }\n}\n";
    } else if (d.kind == DeviceKind::Sht4x) {
      if (!crc_written) {
        crc_written = true;
        out += "\n";
        pico_comment(out, "",
                     "The SHT4x's checksum: CRC-8 with polynomial 0x31, starting at 0xFF (SHT4x "
                     "data sheet, section 4.4).");
        out +=
            "static uint8_t sht4x_crc(const uint8_t *data, int length) {\n"
            "    uint8_t crc = 0xFF;\n    for (int i = 0; i < length; i++) {\n"
            "        crc ^= data[i];\n        for (int bit = 0; bit < 8; bit++) {\n"
            "            crc = (uint8_t)((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);\n"
            "        }\n    }\n    return crc;\n}\n";
      }
      out += "\n";
      pico_comment(out, "",
                   d.designator + " (" + d.label + ") on " + ascii_upper(d.bus) +
                       ": command 0x89 reads its serial number, two words each with a CRC.");
      out += "static void " + fn +
             "(void) {\n    uint8_t command = 0x89;\n    uint8_t reply[6] = {0};\n";
      out += "    bool answered = i2c_write_blocking(" + d.bus + ", " + address +
             ", &command, 1, false) == 1;\n";
      out += "    if (answered) {\n        sleep_ms(10);\n        answered = i2c_read_blocking(" +
             d.bus + ", " + address + ", reply, 6, false) == 6;\n    }\n";
      out += "    if (!answered) {\n        printf(\"SHT4x (" + d.designator +
             ") doesn't answer at 0x%02X.\\n\", " + address + ");\n";
      out +=
          "    } else if (sht4x_crc(reply, 2) != reply[2] || sht4x_crc(reply + 3, 2) != reply[5]) "
          "{\n        printf(\"SHT4x (" +
          d.designator + "): its reply fails the checksum.\\n\");\n";
      out += "    } else {\n        printf(\"SHT4x (" + d.designator +
             ") at 0x%02X: serial number %02X%02X%02X%02X.\\n\", " + address +
             ", reply[0], reply[1],\n               reply[3], reply[4]);\n    }\n}\n";
    }
  }
}

void ws2812_code(std::string& out, const MapDevice& ws) {
  out += "\n";
  pico_comment(out, "",
               ws.designator + " (" + ws.label + "): " + std::to_string(ws.count) + " WS2812 LED" +
                   (ws.count == 1 ? "" : "s") + " on " + ws.data_pin +
                   ", driven by a PIO state machine (ws2812.pio).");
  out += "static uint ws2812_sm;\nstatic bool ws2812_ready = false;\n\n";
  out +=
      "static void ws2812_setup(void) {\n"
      "    if (!pio_can_add_program(pio0, &korvane_ws2812_program)) {\n"
      "        printf(\"WS2812: no room for the PIO program.\\n\");\n        return;\n    }\n"
      "    int sm = pio_claim_unused_sm(pio0, false);\n    if (sm < 0) {\n"
      "        printf(\"WS2812: no free PIO state machine.\\n\");\n        return;\n    }\n"
      "    uint offset = pio_add_program(pio0, &korvane_ws2812_program);\n"
      "    ws2812_sm = (uint)sm;\n"
      "    korvane_ws2812_program_init(pio0, ws2812_sm, offset, " +
      ws.data_pin + "_PIN);\n    ws2812_ready = true;\n}\n\n";
  pico_comment(out, "",
               "Sends one color to every LED, as green, red and blue; they show it once the line "
               "rests low for 280 us.");
  out +=
      "static void ws2812_fill(uint8_t red, uint8_t green, uint8_t blue) {\n"
      "    if (!ws2812_ready) {\n        return;\n    }\n"
      "    uint32_t word = (uint32_t)green << 24 | (uint32_t)red << 16 | (uint32_t)blue << 8;\n"
      "    for (unsigned i = 0; i < " +
      ws.name + "_COUNT; i++) {\n        pio_sm_put_blocking(pio0, ws2812_sm, word);\n    }\n}\n";
}

std::string step_label(const StartupStep& s) {
  if (s.text.empty()) return "block " + s.block;
  return s.cite.empty() ? s.text : s.text + " (" + s.cite + ")";
}

void startup_code(std::string& out, const PicoProject& p) {
  const PinMap& map = *p.pin_map;
  if (map.startup_steps.empty()) return;
  const auto usable = [&](std::string_view bus) { return is_set_up_bus(map, p.console_uart, bus); };
  const bool writes = std::any_of(map.startup_steps.begin(), map.startup_steps.end(), [&](auto& s) {
    const auto* w = std::get_if<RegisterWriteStep>(&s.action);
    return w != nullptr && usable(w->bus);
  });
  if (writes) {
    out += "\n";
    pico_comment(out, "",
                 "Writes a register of an I2C target, for a start-up step: `value` when it's "
                 "0-255, else the register read back with the bits of `set` set and those of "
                 "`clear` cleared. False when the target doesn't answer.");
    out +=
        "static bool write_register(i2c_inst_t *i2c, uint8_t address, const uint8_t *reg, uint8_t "
        "length, int16_t value,\n                           uint8_t set, uint8_t clear) {\n"
        "    uint8_t n = length < 2 ? length : 2;\n    uint8_t bytes[3];\n"
        "    for (uint8_t i = 0; i < n; i++) {\n        bytes[i] = reg[i];\n    }\n"
        "    uint8_t byte = (uint8_t)value;\n    if (value < 0) {\n        uint8_t read = 0;\n"
        "        if (i2c_write_blocking(i2c, address, bytes, n, true) != n ||\n"
        "            i2c_read_blocking(i2c, address, &read, 1, false) != 1) {\n"
        "            return false;\n        }\n"
        "        byte = (uint8_t)((read | set) & ~clear);\n    }\n    bytes[n] = byte;\n"
        "    return i2c_write_blocking(i2c, address, bytes, n + 1, false) == n + 1;\n}\n";
  }
  out += "\n";
  pico_comment(out, "", "The start-up steps the design's blocks ask for, once the buses run.");
  out += "static void board_init(void) {\n";
  for (const auto& s : map.startup_steps) {
    const std::string label = step_label(s);
    pico_comment(out, "    ",
                 label + ", as block " + s.block + " asks: " + s.designator.value_or("") + " (" +
                     s.label.value_or("") + ").");
    if (const auto* g = std::get_if<DriveGpio>(&s.action)) {
      out += "    gpio_put(" + g->pin + "_PIN, " + (g->low ? "0" : "1") + ");\n";
    } else if (const auto* h = std::get_if<HeldByBoard>(&s.action)) {
      pico_comment(out, "    ",
                   h->pin + " isn't on a GPIO: the board holds it there, so this only waits.");
    } else if (const auto* w = std::get_if<RegisterWriteStep>(&s.action)) {
      if (usable(w->bus)) {
        out += "    {\n        static const uint8_t reg[] = " + c_byte_initializer(w->register_) +
               ";\n";
        out += "        if (!write_register(" + w->bus + ", 0x" + hex2(w->address) +
               ", reg, sizeof reg, " + (w->value ? std::to_string(*w->value) : "-1") + ", 0x" +
               hex2(w->set.value_or(0)) + ", 0x" + hex2(w->clear.value_or(0)) + ")) {\n";
        out += "            printf(\"%s\\n\", " +
               c_string(label + ": its start-up register write got no answer.") + ");\n";
        out += "        }\n    }\n";
      } else {
        out += "    // The starter doesn't set up " + ascii_upper(w->bus) +
               ": do this where you do.\n";
      }
    } else {
      out +=
          "    // Nothing the starter can do by itself: do this where your code sets the part "
          "up.\n";
    }
    if (s.wait_us) out += "    sleep_us(" + std::to_string(*s.wait_us) + ");\n";
  }
  out += "}\n";
}

std::string termination_comment(const Termination& t) {
  std::string note = can_termination_note(t);
  if (!note.empty() && note[0] >= 'a' && note[0] <= 'z') note[0] = static_cast<char>(note[0] - 32);
  return note + ".";
}

void select_function(std::string& out, std::string_view chip, const std::optional<std::string>& cs,
                     std::string_view cs_comment) {
  out += "void " + std::string(chip) + "_select(bool selected) {\n";
  if (cs) {
    out += "    // " + std::string(cs_comment) + "\n    busy_wait_us_32(1);\n";
    out += "    gpio_put(" + *cs + "_PIN, selected ? " + *cs + "_ACTIVE : " + *cs + "_INACTIVE);\n";
    out += "    busy_wait_us_32(1);\n";
  } else {
    out += "    (void)selected; // the design doesn't wire its CS to a GPIO: drive it here\n";
  }
  out += "}\n\n";
}

void transfer_and_delay(std::string& out, std::string_view chip, std::string_view bus) {
  out += "uint8_t " + std::string(chip) + "_transfer(uint8_t byte) {\n    uint8_t received = 0;\n";
  out += "    spi_write_read_blocking(" + std::string(bus) + ", &byte, &received, 1);\n";
  out += "    return received;\n}\n\n";
  out += "void " + std::string(chip) + "_delay_us(uint32_t microseconds) {\n";
  out += "    sleep_us(microseconds);\n}\n";
}

std::string device_of(const MapDevice* d) {
  return d == nullptr ? std::string("the controller") : d->designator;
}

}  // namespace

void write_pico_mcp2515(std::string& out, const Mcp2515Setup& setup) {
  const std::string who = device_of(setup.device);
  const std::string part = setup.device != nullptr ? setup.device->label : "";
  out += "\n";
  pico_comment(out, "",
               who + " (" + part + ") on " + ascii_upper(setup.bus) +
                   ": the driver (mcp2515.c) reaches it through these three functions.");
  select_function(
      out, "mcp2515", setup.chip_select,
      "CS needs 50 ns of setup, hold and disable time (MCP2515 data sheet, SPI timing).");
  transfer_and_delay(out, "mcp2515", setup.bus);
  if (const auto& irq = setup.interrupt) {
    out += "\n";
    pico_comment(out, "", "Set when " + *irq + " falls: a received frame waits.");
    out += "static volatile bool can_pending = false;\n\n";
    out += "static void gpio_interrupt(uint gpio, uint32_t events) {\n    (void)events;\n";
    out += "    if (gpio == " + *irq + "_PIN) {\n        can_pending = true;\n    }\n}\n";
  }
  out += "\n";
  pico_comment(
      out, "",
      termination_comment(setup.device != nullptr ? setup.device->termination : Termination{}));
  out += "static bool can_setup(void) {\n";
  if (const auto& r = setup.reset) {
    out += "    // Hold RESET for at least 2 us (MCP2515 data sheet, reset timing).\n";
    out += "    gpio_put(" + *r + "_PIN, " + *r + "_ACTIVE);\n    sleep_us(10);\n";
    out += "    gpio_put(" + *r + "_PIN, " + *r + "_INACTIVE);\n    sleep_ms(1);\n";
  }
  out += "    const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);\n";
  out += "    if (timing == NULL || !mcp2515_begin(timing)) {\n";
  out += "        printf(\"MCP2515 (" + who +
         ") doesn't answer: check its power, SPI wiring and oscillator.\\n\");\n";
  out += "        return false;\n    }\n";
  out +=
      "    printf(\"MCP2515 (" + who + "): CAN at %lu bit/s.\\n\", (unsigned long)CAN_BITRATE);\n";
  if (const auto& irq = setup.interrupt) {
    out += "    gpio_set_irq_enabled_with_callback(" + *irq +
           "_PIN, GPIO_IRQ_EDGE_FALL, true, &gpio_interrupt);\n";
  }
  out += "    return true;\n}\n\n";
  out += "static void can_print(const can_frame_t *frame) {\n";
  out += "    printf(\"CAN in: id 0x%03lX%s, %u byte(s):\", (unsigned long)frame->id,\n";
  out += "           frame->extended ? \" (extended)\" : \"\", (unsigned)frame->length);\n";
  out += "    for (uint8_t i = 0; i < frame->length && !frame->remote; i++) {\n";
  out += "        printf(\" %02X\", frame->data[i]);\n    }\n";
  out += "    printf(\"%s\\n\", frame->remote ? \" (remote)\" : \"\");\n}\n";
}

void write_pico_mcp2518fd(std::string& out, const Mcp2518fdSetup& setup) {
  const std::string who = device_of(setup.device);
  const std::string part = setup.device != nullptr ? setup.device->label : "";
  out += "\n";
  pico_comment(out, "",
               who + " (" + part + ") on " + ascii_upper(setup.bus) +
                   ": the driver (mcp2518fd.c) reaches it through these three functions.");
  select_function(out, "mcp2518fd", setup.chip_select,
                  "A microsecond either side of CS, more than its setup and hold times.");
  transfer_and_delay(out, "mcp2518fd", setup.bus);
  out += "\n";
  pico_comment(
      out, "",
      termination_comment(setup.device != nullptr ? setup.device->termination : Termination{}));
  out += "static bool canfd_setup(void) {\n";
  if (const auto& s = setup.standby) {
    out += "    gpio_put(" + *s + "_PIN, 0); // low runs the transceiver, high parks it\n";
  }
  out += "    const mcp2518fd_nominal_t *nominal = canfd_nominal(CANFD_BITRATE);\n";
  out += "    const mcp2518fd_data_t *data = canfd_data(CANFD_DATA_BITRATE);\n";
  out +=
      "    if (nominal == NULL || data == NULL || !mcp2518fd_begin(CANFD_PLL, nominal, data)) {\n";
  out += "        printf(\"MCP2518FD (" + who +
         ") doesn't answer: check its power, SPI wiring and oscillator.\\n\");\n";
  out += "        return false;\n    }\n";
  out += "    printf(\"MCP2518FD (" + who +
         "): CAN FD at %lu bit/s, data at %lu bit/s.\\n\", (unsigned long)CANFD_BITRATE,\n";
  out += "           (unsigned long)CANFD_DATA_BITRATE);\n    return true;\n}\n\n";
  pico_comment(out, "",
               "Sends a classic frame, 0x123 with the counter, and a CAN FD frame, 0x124 with 64 "
               "bytes counting up from it, its data phase at CANFD_DATA_BITRATE.");
  out += "static void canfd_send(uint8_t counter) {\n";
  out += "    canfd_frame_t classic = {.id = 0x123, .length = 1, .data = {counter}};\n";
  out += "    canfd_frame_t fd = {.id = 0x124, .fd = true, .brs = true, .length = 64};\n";
  out +=
      "    for (uint8_t i = 0; i < 64; i++) {\n        fd.data[i] = (uint8_t)(counter + i);\n    "
      "}\n";
  out += "    if (!mcp2518fd_send(&classic) || !mcp2518fd_send(&fd)) {\n";
  out +=
      "        printf(\"CAN out: the transmit FIFO is full (does another node acknowledge "
      "frames?).\\n\");\n    }\n}\n\n";
  out += "static void canfd_print(const canfd_frame_t *frame) {\n";
  out += "    printf(\"CAN in: id 0x%03lX%s%s, %u byte(s):\", (unsigned long)frame->id,\n";
  out += "           frame->extended ? \" (extended)\" : \"\",\n";
  out +=
      "           frame->fd ? (frame->brs ? \" (CAN FD, bit rate switched)\" : \" (CAN FD)\") : "
      "\"\",\n";
  out += "           (unsigned)frame->length);\n";
  out += "    for (uint8_t i = 0; i < frame->length && !frame->remote; i++) {\n";
  out += "        printf(\" %02X\", frame->data[i]);\n    }\n";
  out += "    printf(\"%s\\n\", frame->remote ? \" (remote)\" : \"\");\n}\n\n";
  pico_comment(out, "",
               "Prints the error state when it changes. Alone on the bus, a node gets no "
               "acknowledgement, so its transmit error counter climbs to error passive.");
  out += "static void canfd_report(void) {\n    static uint32_t was = 0;\n";
  out +=
      "    uint32_t errors = mcp2518fd_errors();\n    uint32_t state = errors & "
      "MCP2518FD_STATES;\n";
  out += "    if (state == was) {\n        return;\n    }\n    was = state;\n";
  out +=
      "    const char *name = (state & MCP2518FD_BUS_OFF) ? \"bus-off, until it sees 128 x 11 "
      "recessive bits\"\n";
  out +=
      "                       : (state & (MCP2518FD_TX_PASSIVE | MCP2518FD_RX_PASSIVE)) ? \"error "
      "passive\"\n";
  out += "                       : (state & MCP2518FD_WARNING) ? \"error warning\"\n";
  out += "                       : \"error active\";\n";
  out += "    printf(\"CAN state: %s (transmit errors %u, receive errors %u).\\n\", name,\n";
  out += "           (unsigned)MCP2518FD_TEC(errors), (unsigned)MCP2518FD_REC(errors));\n}\n";
}

std::string write_pico_main(const PicoProject& p) {
  const PinMap& map = *p.pin_map;
  const auto displays = pico_displays(oled_displays(map), p);
  const auto* ws = first_ws2812(map);
  const auto has_bus = [&](BusKind kind) {
    return std::any_of(map.buses.begin(), map.buses.end(),
                       [&](const Bus& b) { return b.kind == kind && !is_console(p, b); });
  };
  std::string out;
  out.reserve(16384);
  out += "/*\n";
  append_wrapped(out,
                 c_comment_text("main.c: starter firmware for \"" + std::string(p.board_name) +
                                "\" (" + map.designator + ", " + std::string(chip_name(p.chip)) +
                                "), generated by Korvane from the design. It:"),
                 100, " * ");
  for (const auto& sentence : pico_behaviour_list(p)) {
    const auto lines = wrap_words(c_comment_text(sentence), 100, " *   ");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += (i == 0 ? " * - " + lines[i].substr(5) : lines[i]) + "\n";
    }
  }
  out += " *\n";
  append_wrapped(out, GENERATED_NOTICE, 100, " * ");
  out += " */\n\n";
  out +=
      "#include <stdbool.h>\n#include <stdint.h>\n#include <stdio.h>\n\n#include "
      "\"pico/stdlib.h\"\n";
  if (map.usb) out += "#include \"pico/stdio_usb.h\"\n";
  out += "#include \"hardware/clocks.h\"\n#include \"hardware/gpio.h\"\n";
  if (has_bus(BusKind::I2c)) out += "#include \"hardware/i2c.h\"\n";
  if (has_bus(BusKind::Spi)) out += "#include \"hardware/spi.h\"\n";
  if (has_bus(BusKind::Uart)) out += "#include \"hardware/uart.h\"\n";
  if (ws != nullptr) out += "#include \"hardware/pio.h\"\n";
  out += "\n#include \"board_pins.h\"\n";
  if (p.mcp2515) out += "#include \"can_config.h\"\n#include \"mcp2515.h\"\n";
  if (p.mcp2518fd) out += "#include \"canfd_config.h\"\n#include \"mcp2518fd.h\"\n";
  if (ws != nullptr) out += "#include \"ws2812.pio.h\"\n";
  if (!displays.empty()) out += "#include \"u8x8.h\" // U8g2's C library: see CMakeLists.txt\n";
  out += "\n#define BOARD_NAME " + c_string(p.board_name) + "\n\n";
  const bool rp2350 = p.chip == McuFamily::Rp2350;
  pico_comment(out, "",
               rp2350 ? "The system clock: 150 MHz, the RP2350's default; USB has its own 48 MHz."
                      : "The system clock: 125 MHz, the RP2040's default (rated to 133 MHz); USB "
                        "has its own 48 MHz.");
  out += std::string("#define SYSTEM_CLOCK_KHZ ") + (rp2350 ? "150000" : "125000") + "\n";
  gpio_setup(out, map);
  for (const auto& b : map.buses) {
    if (!is_console(p, b)) bus_setup(out, map, b);
  }
  if (p.mcp2515) write_pico_mcp2515(out, *p.mcp2515);
  if (p.mcp2518fd) write_pico_mcp2518fd(out, *p.mcp2518fd);
  sensor_checks(out, map);
  const OledTarget target{"the SDK", "sleep_ms(arg_int);", "sleep_us(10u * arg_int);",
                          "sleep_us(1);", pico_i2c_write_statement};
  write_oled_code(out, displays, target, p.board_name,
                  map.designator + " " + std::string(chip_name(p.chip)));
  if (ws != nullptr) ws2812_code(out, *ws);
  startup_code(out, p);
  write_pico_main_function(p, out);
  return out;
}

}  // namespace kv_firmware
