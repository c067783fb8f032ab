// The Arduino target table: which core serves each target, the board the
// tools build for with its options, and the README's build and upload section.
#include "kv-firmware/arduino/arduino.hpp"
#include "kv-firmware/model.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

// Addresses and names of the outside projects the READMEs point to; only
// entries known to be right are kept here.
struct CoreSettings {
  std::string_view core_id;
  std::string_view index;  // the board-manager address; empty for one built into the tools
};
constexpr std::string_view PICO_MAINTAINER = "Earle F. Philhower, III";
constexpr std::string_view ATTINY_MAINTAINER = "Spence Konde";
constexpr CoreSettings PICO_CORE = {
    "rp2040:rp2040",
    "https://github.com/earlephilhower/arduino-pico/releases/download/global/"
    "package_rp2040_index.json"};
constexpr CoreSettings ESP32_CORE = {"esp32:esp32",
                                     "https://espressif.github.io/arduino-esp32/"
                                     "package_esp32_index.json"};
constexpr CoreSettings AVR_CORE = {"arduino:avr", ""};
constexpr CoreSettings MINICORE = {"MiniCore:avr",
                                   "https://mcudude.github.io/MiniCore/"
                                   "package_MCUdude_MiniCore_index.json"};
constexpr CoreSettings ATTINY_CORE = {"ATTinyCore:avr",
                                      "http://drazzy.com/package_drazzy.com_index.json"};
constexpr CoreSettings NRF52_CORE = {"adafruit:nrf52",
                                     "https://adafruit.github.io/arduino-board-index/"
                                     "package_adafruit_index.json"};
constexpr std::string_view U8G2_PAGE = "https://github.com/olikraus/u8g2";
constexpr std::string_view U8G2_AUTHOR = "Oliver Kraus";
constexpr std::string_view U8G2_VERSION = "2.36.19";
constexpr std::string_view ARDUINO_CLI_DOCS = "https://arduino.github.io/arduino-cli/latest/";

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return kv_model::ascii_lower(text).starts_with(prefix);
}

}  // namespace

std::string core_name(ArduinoCore core) {
  switch (core) {
    case ArduinoCore::Pico: return "the Arduino-Pico core (" + std::string(PICO_MAINTAINER) + ")";
    case ArduinoCore::Esp32: return "Espressif's Arduino core for the ESP32";
    case ArduinoCore::Avr: return "Arduino's AVR core";
    case ArduinoCore::Attiny: return "ATTinyCore (" + std::string(ATTINY_MAINTAINER) + ")";
    case ArduinoCore::Nrf52: return "Adafruit's nRF52 core";
  }
  return "";
}

std::string ArduinoTarget::fqbn() const {
  std::string out = fqbn_base;
  for (std::size_t i = 0; i < options.size(); ++i) out += (i == 0 ? ":" : ",") + options[i].fqbn;
  return out;
}

std::string ArduinoTarget::board_choice() const {
  std::vector<std::string> ide;
  for (const auto& o : options) {
    if (!o.ide.empty()) ide.push_back(o.ide);
  }
  std::string out = "**" + ide_board + "**";
  if (!ide.empty()) out += " with " + join_strings_firmware(ide, " and ");
  return out;
}

ArduinoTarget arduino_target(const SketchContext& c) {
  const PinMap& map = *c.pin_map;
  ArduinoTarget t;
  const CoreSettings* core = &PICO_CORE;
  const auto rp_flash = [&] {
    if (!map.flash || !map.flash->size_bytes) return;
    const std::uint64_t size = *map.flash->size_bytes;
    for (std::uint64_t mib : {2u, 4u, 8u, 16u}) {
      if (size == mib * 1024 * 1024) {
        t.options.push_back({"flash=" + std::to_string(size) + "_0",
                             "Flash Size **" + std::to_string(mib) + "MB (no FS)**"});
      }
    }
  };
  switch (c.mcu) {
    case Mcu::Rp2040: {
      t.fqbn_base = "rp2040:rp2040:generic";
      t.ide_board = "Generic RP2040";
      rp_flash();
      if (map.flash && starts_with_ci(map.flash->part, "w25q")) {
        t.options.push_back({"boot2=boot2_w25q080_2_padded_checksum", "Boot Stage 2 **W25Q080 QSPI /2**"});
      } else {
        t.options.push_back({"boot2=boot2_generic_03h_4_padded_checksum", "Boot Stage 2 **Generic SPI /4**"});
      }
      break;
    }
    case Mcu::Rp2350: {
      t.fqbn_base = "rp2040:rp2040:generic_rp2350";
      t.ide_board = "Generic RP2350";
      bool b = false;
      for (const auto& p : map.pins) {
        if (p.gpio && *p.gpio >= 30) b = true;
      }
      if (!b) b = kv_model::ascii_lower(map.part).ends_with("b");
      const std::string chip = b ? "RP2350B" : "RP2350A";
      t.options.push_back({"variantchip=" + chip, "Chip Variant **" + chip + "**"});
      rp_flash();
      break;
    }
    case Mcu::Esp32S3: {
      core = &ESP32_CORE;
      t.fqbn_base = "esp32:esp32:esp32s3";
      t.ide_board = "ESP32S3 Dev Module";
      if (const auto mem = map.mpn ? esp_module_memory(*map.mpn) : std::nullopt) {
        if (mem->flash_mb != 4) {
          const auto mb = std::to_string(mem->flash_mb);
          t.options.push_back({"FlashSize=" + mb + "M",
                               "Flash Size **" + mb + "MB (" + std::to_string(mem->flash_mb * 8) +
                                   "Mb)**"});
        }
        if (mem->v) t.options.push_back({"FlashMode=opi", "Flash Mode **OPI 80MHz**"});
        if (mem->psram_mb) {
          t.options.push_back(*mem->psram_mb == 2 ? BoardOption{"PSRAM=enabled", "PSRAM **QSPI PSRAM**"}
                                                  : BoardOption{"PSRAM=opi", "PSRAM **OPI PSRAM**"});
        }
      }
      if (map.usb) {
        t.options.push_back({"CDCOnBoot=cdc", "USB CDC On Boot **Enabled**"});
        t.options.push_back({"USBMode=hwcdc", "USB Mode **Hardware CDC and JTAG**"});
      }
      break;
    }
    case Mcu::Esp32C3:
      core = &ESP32_CORE;
      t.fqbn_base = "esp32:esp32:esp32c3";
      t.ide_board = "ESP32C3 Dev Module";
      if (map.mpn && kv_model::ascii_upper(*map.mpn).find("-H8") != std::string::npos) {
        t.options.push_back({"FlashSize=8M", "Flash Size **8MB (64Mb)**"});
      }
      if (map.usb) t.options.push_back({"CDCOnBoot=cdc", "USB CDC On Boot **Enabled**"});
      break;
    case Mcu::Atmega328p: {
      const std::uint64_t hz = map.crystal ? map.crystal->hz : 0;
      if (hz == 8'000'000) {
        core = &AVR_CORE;
        t.fqbn_base = "arduino:avr:pro";
        t.ide_board = "Arduino Pro or Pro Mini";
        t.options.push_back({"cpu=8MHzatmega328", "Processor **ATmega328P (3.3V, 8 MHz)**"});
      } else if (hz == 16'000'000) {
        core = &AVR_CORE;
        t.fqbn_base = "arduino:avr:uno";
        t.ide_board = "Arduino Uno";
      } else {
        core = &MINICORE;
        t.fqbn_base = "MiniCore:avr:328";
        t.ide_board = "ATmega328 (MiniCore)";
        t.options.push_back({"clock=8MHz_internal", "Clock **Internal 8 MHz**"});
      }
      break;
    }
    case Mcu::Atmega32u4:
      core = &AVR_CORE;
      t.fqbn_base = "arduino:avr:leonardo";
      t.ide_board = "Arduino Leonardo";
      break;
    case Mcu::Attiny85: {
      core = &ATTINY_CORE;
      t.fqbn_base = "ATTinyCore:avr:attinyx5";
      t.ide_board = "ATtiny25/45/85 (No bootloader)";
      const std::string chip = starts_with_ci(map.part, "attiny45")   ? "45"
                               : starts_with_ci(map.part, "attiny25") ? "25"
                                                                      : "85";
      t.options.push_back({"chip=" + chip, "Chip **ATtiny" + chip + "**"});
      const std::uint64_t mhz = map.crystal ? map.crystal->hz / 1'000'000 : 0;
      if (mhz == 4 || mhz == 6 || mhz == 8 || mhz == 12 || mhz == 16 || mhz == 20) {
        t.options.push_back({"clock=" + std::to_string(mhz) + "external",
                             "Clock **" + std::to_string(mhz) + " MHz (external)**"});
      } else {
        t.options.push_back({"clock=8internal", "Clock **8 MHz (internal)**"});
      }
      break;
    }
    case Mcu::Nrf52832:
      core = &NRF52_CORE;
      t.fqbn_base = "adafruit:nrf52:feather52832";
      t.ide_board = "Adafruit Feather nRF52832";
      t.options.push_back({"softdevice=s132v6", "SoftDevice **S132 6.1.1**"});
      t.options.push_back({"debug=l0", ""});
      break;
    default: break;
  }
  t.core_id = std::string(core->core_id);
  if (!core->index.empty()) t.index = std::string(core->index);
  return t;
}

void write_arduino_build_section(const SketchContext& c, std::string& out,
                                 std::string_view sketch_name, bool starter) {
  const PinMap& map = *c.pin_map;
  const ArduinoTarget t = arduino_target(c);
  const std::string sketch(sketch_name);
  const std::string fqbn = t.fqbn();
  out += "## Build and upload\n\n";
  if (t.index) {
    out += "In the Arduino IDE, add `" + *t.index +
           "` under **Preferences > Additional boards manager URLs**, install the core from the "
           "Boards Manager, choose " +
           t.board_choice() + ", open `" + sketch + "/" + sketch + ".ino` and upload.\n\n";
  } else {
    out += "In the Arduino IDE, choose " + t.board_choice() + ", open `" + sketch + "/" + sketch +
           ".ino` and upload.\n\n";
  }
  bool u8g2 = false;
  if (starter) {
    for (const auto& d : map.devices) {
      if (d.kind == DeviceKind::Oled && bus_object_for_name(c, d.bus)) u8g2 = true;
    }
  }
  if (u8g2) {
    out += "The sketch writes on the OLED with [U8g2](" + std::string(U8G2_PAGE) + ") " +
           std::string(U8G2_VERSION) + " by " + std::string(U8G2_AUTHOR) +
           " (BSD-2-Clause; not included): install **U8g2** at that version from the Library "
           "Manager first. Its U8x8 font is X11's misc-fixed 5x7, which is in the public "
           "domain.\n\n";
  }
  out += "With [arduino-cli](" + std::string(ARDUINO_CLI_DOCS) + "):\n\n```\n";
  out += "arduino-cli core install " + t.core_id + (t.index ? " --additional-urls " + *t.index : "") +
         "\n";
  if (u8g2) out += "arduino-cli lib install U8g2@" + std::string(U8G2_VERSION) + "\n";
  const bool slow_leonardo =
      c.mcu == Mcu::Atmega32u4 && map.crystal && map.crystal->hz == 8'000'000;
  out += "arduino-cli compile --fqbn " + fqbn + " " + sketch +
         (slow_leonardo ? " --build-property build.f_cpu=8000000L" : "") + "\n";
  if (c.core == ArduinoCore::Nrf52) {
    out += "arduino-cli burn-bootloader --fqbn " + fqbn + " --programmer nrfjprog\n";
    out += "arduino-cli upload --fqbn " + fqbn + " --programmer nrfjprog " + sketch + "\n";
    out += "nrfjprog -f nrf52 --memwr 0x7F000 --val 1\nnrfjprog -f nrf52 --reset\n";
  } else {
    out += "arduino-cli upload --fqbn " + fqbn + " --port <port> " + sketch + "\n";
  }
  out += "```\n\n";
  switch (c.core) {
    case ArduinoCore::Pico:
      out += "The first time, hold BOOTSEL" +
             (map.bootsel_button ? " (" + *map.bootsel_button + ")" : std::string()) +
             " while you plug in USB so the board shows up as a drive; after that, uploads reset "
             "it on their own.\n\n";
      break;
    case ArduinoCore::Esp32:
      out += "If the upload can't connect, hold BOOT (GPIO" +
             std::string(c.mcu == Mcu::Esp32C3 ? "9" : "0") +
             ") while you reset the board, then upload again.\n\n";
      break;
    case ArduinoCore::Avr:
      if (c.mcu == Mcu::Atmega328p) {
        std::string route = "over a USB-serial adapter on RX and TX, its DTR to RESET through 100 nF";
        if (c.console_bus != nullptr && !c.console_bus->devices.empty()) {
          const auto& d = c.console_bus->devices.front();
          route = "over USB through " + d.designator + " (" + d.label +
                  "); if its DTR doesn't reach RESET through 100 nF, press reset as the upload "
                  "starts";
        }
        out += "A new ATmega328P has no bootloader: burn one once with an ISP programmer "
               "(`arduino-cli burn-bootloader --fqbn " +
               fqbn + " --programmer usbasp`), or upload through the programmer every time "
                      "(`arduino-cli upload --fqbn " +
               fqbn + " --programmer usbasp " + sketch + "`). With the bootloader, upload " +
               route + ".\n\n";
      } else {
        out += "A new ATmega32U4 comes with Atmel's DFU bootloader, not the Leonardo's: burn the "
               "Leonardo's once with an ISP programmer on the ICSP pins (`arduino-cli "
               "burn-bootloader --fqbn " +
               fqbn +
               " --programmer usbasp`), and uploads go over USB from then on, the board resetting "
               "into the bootloader by itself. Or keep the DFU bootloader and flash the build's "
               "`.hex` with dfu-programmer (`dfu-programmer atmega32u4 erase`, then `flash`, then "
               "`start`), entering it by holding HWB (PE2) low while you reset the board.\n\n";
      }
      break;
    case ArduinoCore::Attiny:
      out += "The ATtiny85 takes its program over ISP: connect a programmer such as a USBasp to "
             "its ISP pins (MOSI PB0, MISO PB1, SCK PB2, RESET PB5), set its fuses for the clock "
             "once with `arduino-cli burn-bootloader --fqbn " +
             fqbn +
             " --programmer usbasp` (this board has no bootloader: it only writes the fuses), "
             "then upload with `arduino-cli upload --fqbn " +
             fqbn + " --programmer usbasp " + sketch + "`.\n\n";
      break;
    case ArduinoCore::Nrf52:
      out += "The " + map.part +
             " comes blank: it takes its program over SWD, here from a SEGGER J-Link through the "
             "core's `nrfjprog` programmer (install SEGGER's J-Link Software for its driver). "
             "`burn-bootloader` erases the chip and writes Adafruit's bootloader 0.9.1 with "
             "Nordic's S132 6.1.1 SoftDevice, which the sketch needs; do it once. `upload` then "
             "writes the sketch. Bootloader 0.9.1 starts only a sketch its settings page marks as "
             "valid, as a serial upload does: after the first SWD upload, the two `nrfjprog` "
             "commands mark it (bank 0 valid, no CRC; the bootloader's Makefile gives the same "
             "command). `nrfjprog` comes with the core, in the Arduino data folder's "
             "`packages/adafruit/tools/nrfjprog/9.4.0`, and with Nordic's nRF Command Line "
             "Tools. In the IDE: choose " +
             t.board_choice() +
             ", then **Tools > Programmer > J-Link for Bluefruit nRF52**, **Tools > Burn "
             "Bootloader** and **Sketch > Upload Using Programmer**.\n\n";
      out += "Another SWD probe does too, with its own tool (pyOCD, OpenOCD): write the core's "
             "`bootloader/feather_nrf52832/feather_nrf52832_bootloader-0.9.1_s132_6.1.1.hex` "
             "after a full erase, then the sketch's `.hex` from `arduino-cli compile "
             "--output-dir`, then the word 1 at 0x7F000.\n\n";
      out += "At reset the bootloader looks at P0.20, with a pull-up: held low, it waits for a "
             "serial upload instead of starting the sketch. On its first start it makes P0.21 the "
             "reset pin and P0.09 and P0.10 GPIOs rather than NFC pins (its UICR settings).\n\n";
      break;
  }
}

}  // namespace kv_firmware
