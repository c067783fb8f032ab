// The STM32Cube HAL starter of an STM32G431, STM32G441, STM32G0B1 or
// STM32F103: the plan every file of its folder is written from (the part,
// the clocks, the buses it sets up, the console, the CAN controller it runs,
// the WS2812 chain and USB), the bit timing of the chip's own CAN controller,
// and the writers of the project's build files.
//
//   auto plan = kv_firmware::build_stm32_plan(map, "CAN node", "can_node", brief, false);
//   auto files = kv_firmware::write_stm32_project_files(*plan);
//
// Nothing fails: a part the starter doesn't know or clocks it can't solve give
// no plan, and whatever else it can't drive becomes a sentence in `notes`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/mcp2518fd.hpp"
#include "kv-firmware/pinmap.hpp"
#include "kv-firmware/stm32_part.hpp"

namespace kv_firmware {

struct GeneratedFile;

// ---- The chip's own CAN controller ----------------------------------------------

struct CanPeripheralLimits {
  std::string_view name;  // in messages
  std::uint32_t max_prescaler;
  std::uint32_t max_tseg1;
  std::uint32_t max_tseg2;
  std::uint32_t max_sjw;
};

inline constexpr CanPeripheralLimits FDCAN_LIMITS{"FDCAN", 512, 256, 128, 128};
inline constexpr CanPeripheralLimits BXCAN_LIMITS{"bxCAN", 1024, 16, 8, 4};

// Lengths in time quanta; a bit is 1 + tseg1 + tseg2 quanta.
struct Stm32CanTiming {
  std::uint32_t rate = 0;
  std::uint32_t prescaler = 0;
  std::uint32_t tseg1 = 0;
  std::uint32_t tseg2 = 0;
  std::uint32_t sjw = 0;
  bool operator==(const Stm32CanTiming&) const = default;
};

// The exact timing nearest the sample-point target, or why none exists.
std::expected<Stm32CanTiming, std::string> stm32_can_timing(const CanPeripheralLimits& limits,
                                                            std::uint64_t clock_hz,
                                                            std::uint32_t rate);

// The brief's rate when the table has it, else 500 kbit/s when it has that,
// else its highest; 500 kbit/s for an empty table.
std::uint32_t can_run_rate(std::span<const std::uint32_t> rates, std::uint32_t brief_rate);

// ---- The plan ---------------------------------------------------------------------

struct Stm32Can {
  std::string instance;    // "FDCAN1", "CAN1"
  std::string peripheral;  // as the map writes it: "fdcan1"
  std::vector<Stm32CanTiming> timings;     // ascending rate
  std::vector<std::string> rate_failures;  // "{rate}: {reason}"
  const MapDevice* transceiver = nullptr;
  std::string txd_pin;
  std::string rxd_pin;
  Termination termination;
  // The brief's bit rate and its note, held by the plan: a plan may outlive the brief it
  // was made from.
  std::optional<CanBrief> bitrates;
  std::optional<std::string> standby_pin;
  std::uint64_t kernel_hz = 0;
  bool bxcan = false;
  const PinMap* pin_map = nullptr;

  std::vector<std::uint32_t> rates() const;
  std::uint32_t run_rate() const;
};

// The brief's own words when the clock makes its rate, else which clock can't.
std::string stm32_can_bitrate_note(const Stm32Can& can);

struct Ws2812Plan {
  std::string spi;  // "spi1" to "spi4"
  const MapDevice* device = nullptr;
  const MapPin* data_pin = nullptr;
  std::uint64_t count = 0;
  std::uint64_t spi_clock_hz = 0;
  double bit_ns = 0;
  std::uint32_t prescaler = 0;
  std::uint32_t zero_bits = 0;
  std::uint32_t one_bits = 0;
  std::uint8_t mosi_af = 0;  // AF number, or the STM32F1's remap code
};

// The cheapest SPI prescaler and high-bit counts that time WS2812 pulses from
// an SPI bus clock, or none.
struct Ws2812Timing {
  std::uint32_t prescaler = 0;
  std::uint32_t zero_bits = 0;
  std::uint32_t one_bits = 0;
  double bit_ns = 0;
  bool operator==(const Ws2812Timing&) const = default;
};
std::optional<Ws2812Timing> ws2812_spi_timing(std::uint64_t spi_clock_hz);

struct Stm32Plan {
  std::vector<const Bus*> buses;  // the ones the starter sets up, map order
  std::vector<std::string> notes;
  ClockPlan clock;
  std::optional<Stm32Can> can;
  std::optional<Mcp2515Setup> mcp2515;
  std::optional<Mcp2518fdSetup> mcp2518fd;
  std::optional<Ws2812Plan> ws2812;
  Stm32Part part;
  Stm32Family family = Stm32Family::G4;
  const PinMap* pin_map = nullptr;
  std::string_view board_name;
  std::string_view project_name;
  const Bus* console = nullptr;
  bool usb = false;
  bool selftest = false;
  bool adc = false;
};

// Whether the starter can set the bus up; a note for one it can't.
bool starter_bus_fits(const PinMap& map, std::vector<std::string>& notes, const Bus& bus);

// None for a part the starter doesn't know or clocks it can't solve. The plan
// points into the map, the names and the brief, which must outlive it.
std::optional<Stm32Plan> build_stm32_plan(const PinMap& map, std::string_view board_name,
                                          std::string_view project_name, const CanBrief& brief,
                                          bool selftest);

// ---- Shared by the C writers ----------------------------------------------------

// "huart2" for USART2, "hfdcan1" for fdcan1: only the exact head "usart" changes.
std::string hal_module_name(std::string_view instance);
// "A", "A and B", "A, B and C".
std::string join_with_and_firmware(std::span<const std::string> names);
// C text is built in a plain string; its comments go through `pico_comment`.
using SourceWriter = std::string;

// The I2C buses of the list whose kernel clock is the HSI's 16 MHz, and those on PCLK.
std::pair<std::vector<const Bus*>, std::vector<const Bus*>> split_i2c_by_clock(
    Stm32Family family, std::span<const Bus* const> buses);

// ---- Build files ----------------------------------------------------------------

struct OledDisplay;
// The map's OLED displays on a bus the plan sets up, in device order.
std::vector<OledDisplay> oleds_on_planned_buses(const Stm32Plan& plan);

// "G4", "stm32g4xx" and the like.
std::string_view family_letters(Stm32Family family);
std::string_view hal_prefix(Stm32Family family);

// Upper-case module names, sorted by bytes.
std::vector<std::string_view> stm32_hal_modules(const Stm32Plan& plan);
// The modules after RCC, GPIO, DMA and CORTEX (compared exactly).
std::vector<std::string_view> extra_hal_modules(std::span<const std::string_view> modules);

std::string write_cmake_lists(const Stm32Plan& plan);
std::string write_hal_conf_h(const Stm32Plan& plan);
std::string write_stm32_toolchain_file(const Stm32Plan& plan);
std::string write_stm32_linker_script(const Stm32Plan& plan);
std::string linker_script_name(const Stm32Part& part);
void write_ld_section(std::string& out, std::string_view header,
                      std::span<const std::string_view> lines, std::string_view region);
void write_stm32_readme_build(const Stm32Plan& plan, std::string& readme);

// "src/can_config.h" for the chip's own controller.
std::string write_stm32_can_config_h(const Stm32Plan& plan, const Stm32Can& can);
// TinyUSB's settings and the CDC device's descriptors (VID:PID 1209:0001).
std::string write_tusb_config_h(std::string_view board_name, std::string_view mcu_option);
std::string write_usb_descriptors_c(std::string_view board_name, std::string_view hal_header);

// Every file of the project but src/main.c and README.md; none without a pin header.
std::optional<std::vector<GeneratedFile>> write_stm32_project_files(const Stm32Plan& plan);

// ---- main.c ------------------------------------------------------------------------

void write_stm32_clock_config(const Stm32Plan& plan, std::string& out);
void write_stm32g_clock_function(const Stm32Plan& plan, std::string& out, const ClockPlan& clock,
                                 std::string_view name, bool fallible);
void write_stm32f1_clock_function(bool usb, std::string& out, const ClockPlan& clock,
                                  std::string_view name, bool fallible);

// (upper-case peripheral, statement without its semicolon), sorted; empty off the STM32F1.
std::vector<std::pair<std::string, std::string>> stm32_afio_remaps(const Stm32Plan& plan);
// The GPIO_InitStruct lines of one peripheral pin in its alternate-function mode.
std::vector<std::string> stm32_af_pin_lines(bool f1, const MapPin& pin);
void write_stm32_gpio_init(const Stm32Plan& plan, std::string& out);

// "MX_SPI1_Init", "MX_USART2_UART_Init"; "__HAL_RCC_FDCAN_CLK_ENABLE()" for every FDCAN.
std::string mx_init_name(std::string_view peripheral);
std::string rcc_clk_enable_call(std::string_view peripheral);
std::vector<std::pair<std::string, std::string>> stm32_spi_init_fields(Stm32Family family,
                                                                       std::uint32_t prescaler);
// The first of 2 to 128 that brings the bus clock within the limit, else 256.
std::uint32_t stm32_spi_prescaler(std::uint64_t bus_clock, std::uint64_t limit);
void write_stm32_bus_init(const Stm32Plan& plan, std::string& out, const Bus& bus);
// The three functions an SPI CAN controller's driver reaches its bus through.
void write_stm32_spi_glue(std::string& out, std::string_view driver, const MapDevice& device,
                          std::string_view spi, std::optional<std::string_view> cs);
void write_stm32_usb_setup(const Stm32Plan& plan, std::string& out);
// The handles, Error_Handler(), the SysTick's handler and HAL_MspInit().
void write_stm32_support_code(const Stm32Plan& plan, std::string& out);
void write_delay_us(std::string& out);
void write_stm32_ws2812(const Stm32Plan& plan, std::string& out, const Ws2812Plan& ws2812);
void write_bxcan_code(Stm32Family family, std::string& out, const Stm32Can& can);
void write_fdcan_code(Stm32Family family, std::string& out, const Stm32Can& can);
// One check per BME280 and SHT4x on a planned bus; nothing when there is none.
void write_i2c_sensor_checks(const Stm32Plan& plan, std::string& out);
// The body of can_print (or, with the CAN FD fields, canfd_print).
void write_can_frame_print(std::string& out, bool fd);
std::string stm32_oled_transmit_line(std::string_view bus);
// write_register() and board_init() for the map's start-up steps; nothing without any.
void write_board_init(const Stm32Plan& plan, std::string& out);
void write_can_receive_block(std::string& out, std::string_view prefix,
                             std::optional<std::string_view> interrupt, std::string_view type,
                             std::string_view receive);
void write_stm32_main_function(const Stm32Plan& plan, std::string& out);

// One sentence per thing the starter's firmware does: the read-me's list and main.c's.
std::vector<std::string> stm32_starter_summary(const Stm32Plan& plan);
// The whole of src/main.c.
std::string write_stm32_main_c(const Stm32Plan& plan);

}  // namespace kv_firmware
