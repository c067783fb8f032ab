#include "kv-library/search/words.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "kv-library/names.hpp"
#include "kv-library/search/text.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr std::string_view COMPOUNDS[] = {"usbc",
                                          "typec",
                                          "usbtypec",
                                          "canfd",
                                          "stepdown",
                                          "stepup",
                                          "opamp",
                                          "opamps",
                                          "hbridge",
                                          "hbridges",
                                          "nchannel",
                                          "pchannel",
                                          "liion",
                                          "lipo",
                                          "lipolymer",
                                          "rs485",
                                          "rs422",
                                          "rs232",
                                          "realtimeclock",
                                          "pullup",
                                          "pullups",
                                          "pulldown",
                                          "pulldowns",
                                          "dcdc",
                                          "pushbutton",
                                          "pushbuttons",
                                          "1wire",
                                          "onewire",
                                          "io",
                                          "wifi",
                                          "lowdropout",
                                          "lowside",
                                          "highside",
                                          "analogtodigital",
                                          "digitaltoanalog",
                                          "serialwiredebug",
                                          "surfacemount",
                                          "throughhole",
                                          "quadspi",
                                          "logiclevel",
                                          "rightangle"};
static_assert(std::size(COMPOUNDS) == 41);

using Syn = std::span<const std::string_view>;

// Lists that several stems share are named once.
constexpr std::string_view S_ONEWIRE[] = {"onewire"};
constexpr std::string_view S_ADC[] = {"analogtodigital"};
constexpr std::string_view S_ALUMINUM[] = {"aluminum"};
constexpr std::string_view S_ALUMINIUM[] = {"aluminium"};
constexpr std::string_view S_OPAMP[] = {"opamp"};
constexpr std::string_view S_PRESSURE[] = {"pressure"};
constexpr std::string_view S_FERRITE[] = {"ferrite"};
constexpr std::string_view S_BUZZER[] = {"buzzer"};
constexpr std::string_view S_TRANSISTOR[] = {"transistor"};
constexpr std::string_view S_BLUETOOTH[] = {"bluetooth"};
constexpr std::string_view S_BLE[] = {"ble"};
constexpr std::string_view S_STEPUP[] = {"stepup"};
constexpr std::string_view S_CONVERTER[] = {"converter"};
constexpr std::string_view S_STEPDOWN[] = {"stepdown"};
constexpr std::string_view S_BUTTON_WORDS[] = {"pushbutton", "tactile"};
constexpr std::string_view S_BUZZER_WORDS[] = {"beeper", "sounder"};
constexpr std::string_view S_FDCAN[] = {"fdcan"};
constexpr std::string_view S_CAPACITOR[] = {"capacitor"};
constexpr std::string_view S_CAP[] = {"cap"};
constexpr std::string_view S_CHARGING[] = {"charging"};
constexpr std::string_view S_CHARGER[] = {"charger"};
constexpr std::string_view S_INDUCTOR[] = {"inductor"};
constexpr std::string_view S_CONNECTOR_WORDS[] = {"receptacle", "jack", "socket",
                                                  "header",     "plug", "terminal"};
constexpr std::string_view S_CONVERTER_WORDS[] = {"dcdc", "buck", "boost", "regulator", "bridge"};
constexpr std::string_view S_CRYSTAL_WORDS[] = {"xtal", "quartz", "resonator"};
constexpr std::string_view S_DAC[] = {"digitaltoanalog"};
constexpr std::string_view S_DCDC[] = {"buck", "boost", "stepdown", "stepup", "converter"};
constexpr std::string_view S_EEPROM[] = {"e2prom"};
constexpr std::string_view S_CANFD[] = {"canfd"};
constexpr std::string_view S_BEAD[] = {"bead"};
constexpr std::string_view S_MOSFET[] = {"mosfet"};
constexpr std::string_view S_FUSE[] = {"polyfuse", "ptc", "pptc"};
constexpr std::string_view S_HYGROMETER[] = {"hygrometer"};
constexpr std::string_view S_I2C_WORDS[] = {"iic", "twi"};
constexpr std::string_view S_I2C[] = {"i2c"};
constexpr std::string_view S_LED[] = {"led"};
constexpr std::string_view S_COIL_CHOKE[] = {"coil", "choke"};
constexpr std::string_view S_JACK[] = {"receptacle", "socket", "connector"};
constexpr std::string_view S_LOWDROPOUT[] = {"lowdropout"};
constexpr std::string_view S_LITHIUM[] = {"lipo", "liion", "lithium"};
constexpr std::string_view S_LDO[] = {"ldo"};
constexpr std::string_view S_MICROCONTROLLER[] = {"microcontroller"};
constexpr std::string_view S_MEMORY[] = {"flash", "eeprom", "sram", "fram"};
constexpr std::string_view S_MCU[] = {"mcu"};
constexpr std::string_view S_MLCC[] = {"capacitor", "ceramic"};
constexpr std::string_view S_FET[] = {"fet"};
constexpr std::string_view S_NMOS[] = {"nmos"};
constexpr std::string_view S_NCHANNEL_NMOS[] = {"nchannel", "nmos"};
constexpr std::string_view S_THERMISTOR[] = {"thermistor"};
constexpr std::string_view S_1WIRE[] = {"1wire"};
constexpr std::string_view S_OPAMP_WORDS[] = {"operationalamplifier", "amplifier"};
constexpr std::string_view S_OPTOCOUPLER[] = {"optocoupler"};
constexpr std::string_view S_OPTO_WORDS[] = {"optoisolator", "opto"};
constexpr std::string_view S_PMOS[] = {"pmos"};
constexpr std::string_view S_PCHANNEL_PMOS[] = {"pchannel", "pmos"};
constexpr std::string_view S_TRANSCEIVER[] = {"transceiver"};
constexpr std::string_view S_CONNECTOR[] = {"connector"};
constexpr std::string_view S_POLYFUSE[] = {"fuse", "polyfuse", "ptc", "pptc"};
constexpr std::string_view S_BAROMETER[] = {"barometer", "barometric"};
constexpr std::string_view S_PROCESSOR[] = {"mcu", "microcontroller"};
constexpr std::string_view S_PTH[] = {"tht", "throughhole"};
constexpr std::string_view S_BUTTON[] = {"button"};
constexpr std::string_view S_QUADSPI[] = {"quadspi"};
constexpr std::string_view S_QSPI[] = {"qspi"};
constexpr std::string_view S_CRYSTAL[] = {"crystal"};
constexpr std::string_view S_RTC[] = {"rtc"};
constexpr std::string_view S_DIODE[] = {"diode"};
constexpr std::string_view S_REGULATOR[] = {
    "ldo", "lowdropout", "buck", "boost", "stepdown", "stepup", "dcdc", "converter", "vreg"};
constexpr std::string_view S_RESISTOR[] = {"resistor"};
constexpr std::string_view S_RES[] = {"res"};
constexpr std::string_view S_CRYSTAL_XTAL[] = {"crystal", "xtal"};
constexpr std::string_view S_REALTIMECLOCK[] = {"realtimeclock"};
constexpr std::string_view S_SENSOR_MONITOR[] = {"sensor", "monitor"};
constexpr std::string_view S_TRANSLATOR_WORDS[] = {"translator", "translation"};
constexpr std::string_view S_SMT[] = {"smt"};
constexpr std::string_view S_SMD[] = {"smd"};
constexpr std::string_view S_BUCK[] = {"buck"};
constexpr std::string_view S_BOOST[] = {"boost"};
constexpr std::string_view S_STORAGE[] = {"flash", "eeprom"};
constexpr std::string_view S_SERIALWIREDEBUG[] = {"serialwiredebug"};
constexpr std::string_view S_SWITCHER[] = {"buck", "boost", "switching"};
constexpr std::string_view S_TEMPERATURE[] = {"temperature"};
constexpr std::string_view S_TEMP_WORDS[] = {"temp", "thermometer"};
constexpr std::string_view S_NTC[] = {"ntc"};
constexpr std::string_view S_THT[] = {"tht", "throughhole"};
constexpr std::string_view S_THT_WORDS[] = {"throughhole", "pth"};
constexpr std::string_view S_PHY_WORDS[] = {"phy", "xcvr"};
constexpr std::string_view S_TRANSISTOR_WORDS[] = {"bjt", "mosfet", "npn", "pnp"};
constexpr std::string_view S_SHIFTER_WORDS[] = {"shifter", "translation"};
constexpr std::string_view S_USBC_WORDS[] = {"usbc", "usbtypec"};
constexpr std::string_view S_UART_WORDS[] = {"usart", "serial"};
constexpr std::string_view S_UART[] = {"uart"};
constexpr std::string_view S_TYPEC_WORDS[] = {"typec", "usbtypec"};
constexpr std::string_view S_USBTYPEC_WORDS[] = {"usbc", "typec"};
constexpr std::string_view S_WLAN[] = {"wlan"};
constexpr std::string_view S_WIFI[] = {"wifi"};

constexpr std::pair<std::string_view, Syn> SYNONYMS[] = {
    {"1wire", S_ONEWIRE},
    {"adc", S_ADC},
    {"aluminium", S_ALUMINUM},
    {"aluminum", S_ALUMINIUM},
    {"amplifier", S_OPAMP},
    {"barometer", S_PRESSURE},
    {"barometric", S_PRESSURE},
    {"bead", S_FERRITE},
    {"beeper", S_BUZZER},
    {"bjt", S_TRANSISTOR},
    {"ble", S_BLUETOOTH},
    {"bluetooth", S_BLE},
    {"boost", S_STEPUP},
    {"bridge", S_CONVERTER},
    {"buck", S_STEPDOWN},
    {"button", S_BUTTON_WORDS},
    {"buzzer", S_BUZZER_WORDS},
    {"canfd", S_FDCAN},
    {"cap", S_CAPACITOR},
    {"capacitor", S_CAP},
    {"charger", S_CHARGING},
    {"charging", S_CHARGER},
    {"choke", S_INDUCTOR},
    {"coil", S_INDUCTOR},
    {"connector", S_CONNECTOR_WORDS},
    {"converter", S_CONVERTER_WORDS},
    {"crystal", S_CRYSTAL_WORDS},
    {"dac", S_DAC},
    {"dcdc", S_DCDC},
    {"eeprom", S_EEPROM},
    {"fdcan", S_CANFD},
    {"ferrite", S_BEAD},
    {"fet", S_MOSFET},
    {"fuse", S_FUSE},
    {"humidity", S_HYGROMETER},
    {"i2c", S_I2C_WORDS},
    {"iic", S_I2C},
    {"indicator", S_LED},
    {"inductor", S_COIL_CHOKE},
    {"jack", S_JACK},
    {"ldo", S_LOWDROPOUT},
    {"liion", S_LITHIUM},
    {"linear", S_LDO},
    {"lipo", S_LITHIUM},
    {"lipolymer", S_LITHIUM},
    {"lithium", S_LITHIUM},
    {"lowdropout", S_LDO},
    {"mcu", S_MICROCONTROLLER},
    {"memory", S_MEMORY},
    {"microcontroller", S_MCU},
    {"mlcc", S_MLCC},
    {"mosfet", S_FET},
    {"nchannel", S_NMOS},
    {"nfet", S_NCHANNEL_NMOS},
    {"nmos", S_NCHANNEL_NMOS},
    {"nmosfet", S_NCHANNEL_NMOS},
    {"ntc", S_THERMISTOR},
    {"onewire", S_1WIRE},
    {"opamp", S_OPAMP_WORDS},
    {"opto", S_OPTOCOUPLER},
    {"optocoupler", S_OPTO_WORDS},
    {"optoisolator", S_OPTOCOUPLER},
    {"pchannel", S_PMOS},
    {"pfet", S_PCHANNEL_PMOS},
    {"photocoupler", S_OPTOCOUPLER},
    {"phy", S_TRANSCEIVER},
    {"plug", S_CONNECTOR},
    {"pmos", S_PCHANNEL_PMOS},
    {"pmosfet", S_PCHANNEL_PMOS},
    {"polyfuse", S_POLYFUSE},
    {"pptc", S_POLYFUSE},
    {"pressure", S_BAROMETER},
    {"processor", S_PROCESSOR},
    {"ptc", S_POLYFUSE},
    {"pth", S_PTH},
    {"pushbutton", S_BUTTON},
    {"qspi", S_QUADSPI},
    {"quadspi", S_QSPI},
    {"quartz", S_CRYSTAL},
    {"realtimeclock", S_RTC},
    {"receptacle", S_JACK},
    {"rectifier", S_DIODE},
    {"regulator", S_REGULATOR},
    {"res", S_RESISTOR},
    {"resistor", S_RES},
    {"resonator", S_CRYSTAL_XTAL},
    {"rtc", S_REALTIMECLOCK},
    {"sense", S_SENSOR_MONITOR},
    {"sensing", S_SENSOR_MONITOR},
    {"shifter", S_TRANSLATOR_WORDS},
    {"smd", S_SMT},
    {"smt", S_SMD},
    {"sounder", S_BUZZER},
    {"stepdown", S_BUCK},
    {"stepup", S_BOOST},
    {"storage", S_STORAGE},
    {"swd", S_SERIALWIREDEBUG},
    {"switcher", S_SWITCHER},
    {"tact", S_BUTTON},
    {"tactile", S_BUTTON},
    {"temp", S_TEMPERATURE},
    {"temperature", S_TEMP_WORDS},
    {"thermistor", S_NTC},
    {"thermometer", S_TEMPERATURE},
    {"throughhole", S_THT},
    {"tht", S_THT_WORDS},
    {"transceiver", S_PHY_WORDS},
    {"transistor", S_TRANSISTOR_WORDS},
    {"translator", S_SHIFTER_WORDS},
    {"twi", S_I2C},
    {"typec", S_USBC_WORDS},
    {"uart", S_UART_WORDS},
    {"usart", S_UART},
    {"usbc", S_TYPEC_WORDS},
    {"usbtypec", S_USBTYPEC_WORDS},
    {"wifi", S_WLAN},
    {"wlan", S_WIFI},
    {"xcvr", S_TRANSCEIVER},
    {"xtal", S_CRYSTAL},
};
static_assert(std::size(SYNONYMS) == 119);

}  // namespace

std::string stem_word(std::string_view word) {
  if (word.size() < 4 ||
      std::any_of(word.begin(), word.end(), [](char c) { return c < 'a' || c > 'z'; })) {
    return std::string(word);
  }
  static constexpr std::string_view KEEP[] = {"nmos", "pmos",   "cmos",   "bios",  "mbps",
                                              "kbps", "gbps",   "msps",   "ksps",  "lens",
                                              "less", "series", "always", "canbus"};
  if (std::find(std::begin(KEEP), std::end(KEEP), word) != std::end(KEEP)) {
    return std::string(word);
  }
  if (word == "buses" || word == "busses") return "bus";
  if (word.ends_with("ies")) return std::string(word.substr(0, word.size() - 3)) + "y";
  if (word.ends_with("ches") || word.ends_with("shes") || word.ends_with("xes") ||
      word.ends_with("sses")) {
    return std::string(word.substr(0, word.size() - 2));
  }
  if (word.ends_with("ss") || word.ends_with("us") || word.ends_with("is") ||
      word.ends_with("as")) {
    return std::string(word);
  }
  if (word.ends_with('s')) return std::string(word.substr(0, word.size() - 1));
  return std::string(word);
}

std::string join_compound_words(std::span<const std::string_view> words) {
  std::string out;
  for (const std::string_view w : words) {
    for (const char c : w) {
      if (c != '+' && c != '.') out += c;
    }
  }
  return out;
}

bool is_compound_word(std::string_view key) {
  return std::find(std::begin(COMPOUNDS), std::end(COMPOUNDS), key) != std::end(COMPOUNDS);
}

std::vector<std::string> join_compound_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size();) {
    bool joined = false;
    for (const std::size_t n : {std::size_t{3}, std::size_t{2}}) {
      if (i + n > words.size()) continue;
      std::array<std::string_view, 3> window;
      for (std::size_t k = 0; k < n; ++k) window[k] = words[i + k];
      std::string join = join_compound_words(std::span<const std::string_view>(window.data(), n));
      if (is_compound_word(join)) {
        out.push_back(std::move(join));
        i += n;
        joined = true;
        break;
      }
    }
    if (!joined) out.push_back(words[i++]);
  }
  return out;
}

std::optional<std::string> head_noun(std::string_view text) {
  std::string normal = normalize_search_text(text);
  if (const std::size_t cut = normal.find_first_of("(,:;"); cut != std::string::npos) {
    normal.resize(cut);
  }
  const std::vector<std::string> words = join_compound_words(split_words(normal));
  if (words.size() < 2) return std::nullopt;
  for (std::size_t i = words.size(); i-- > 0;) {
    const std::string& w = words[i];
    if (kv_model::char_count(w) < 2 ||
        std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::span<const UnitScale> readings = unit_scales(w);
    if (readings.empty()) return stem_word(w);
    if (std::any_of(readings.begin(), readings.end(),
                    [](const UnitScale& r) { return !is_count_dimension(r.dimension); })) {
      continue;  // a physical unit word: "volts", "mm"
    }
    if (i == 0) return stem_word(w);
    const std::string& previous = words[i - 1];
    if (parse_number_term(previous) || count_word_value(previous)) continue;  // "8 pins"
    return stem_word(w);
  }
  return std::nullopt;
}

std::span<const std::string_view> synonyms_of(std::string_view stem) {
  const auto* found =
      std::find_if(std::begin(SYNONYMS), std::end(SYNONYMS),
                   [&](const std::pair<std::string_view, Syn>& row) { return row.first == stem; });
  if (found == std::end(SYNONYMS)) return {};
  return found->second;
}

}  // namespace kv_library
