#include "kv-firmware/summaries.hpp"

#include <algorithm>
#include <set>

namespace kv_firmware {

namespace {

constexpr std::string_view KNOWN_OUTPUTS[] = {"pinmap",    "pico-sdk", "arduino",
                                              "stm32cube", "ch32fun",  "selftest"};

}  // namespace

std::optional<std::string_view> family_display_name(McuFamily family) {
  switch (family) {
    case McuFamily::Rp2040:
      return "RP2040";
    case McuFamily::Rp2350:
      return "RP2350";
    case McuFamily::Esp32S3:
      return "ESP32-S3";
    case McuFamily::Esp32C3:
      return "ESP32-C3";
    case McuFamily::Atmega328p:
      return "ATmega328P";
    case McuFamily::Atmega32u4:
      return "ATmega32U4";
    case McuFamily::Attiny85:
      return "ATtiny85";
    case McuFamily::Stm32g4:
      return "STM32G4";
    case McuFamily::Stm32g0:
      return "STM32G0";
    case McuFamily::Stm32f1:
      return "STM32F1";
    case McuFamily::Ch32v003:
      return "CH32V003";
    case McuFamily::Nrf52832:
      return "nRF52832";
    case McuFamily::Unknown:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> firmware_top_folders(std::span<const GeneratedFile> files,
                                              std::string_view prefix) {
  std::vector<std::string> out;
  for (const GeneratedFile& file : files) {
    std::string_view path = file.path;
    if (!path.starts_with(prefix)) continue;
    path.remove_prefix(prefix.size());
    const std::size_t slash = path.find('/');
    if (slash != std::string_view::npos) out.emplace_back(path.substr(0, slash));
  }
  return out;
}

std::vector<TargetSummary> target_summaries(std::span<const FirmwareTarget> targets,
                                            std::span<const GeneratedFile> files) {
  std::vector<TargetSummary> out;
  out.reserve(targets.size());
  for (const FirmwareTarget& target : targets) {
    const std::string prefix = targets.size() > 1 ? target.designator + "/" : std::string();
    const std::vector<std::string> found = firmware_top_folders(files, prefix);
    std::set<std::string> folders(found.begin(), found.end());  // byte order
    TargetSummary summary;
    summary.designator = target.designator;
    summary.title = target.title;
    if (auto name = family_display_name(target.family)) summary.family = std::string(*name);
    summary.gpios = target.gpios;
    for (std::string_view known : KNOWN_OUTPUTS)
      if (auto it = folders.find(std::string(known)); it != folders.end()) {
        summary.outputs.push_back(*it);
        folders.erase(it);
      }
    summary.outputs.insert(summary.outputs.end(), folders.begin(), folders.end());
    out.push_back(std::move(summary));
  }
  return out;
}

kv_json::Value target_summary_value(const TargetSummary& s) {
  kv_json::Object o;
  o.insert_new("designator", kv_json::Value(s.designator));
  o.insert_new("title", kv_json::Value(s.title));
  o.insert_new("family", s.family ? kv_json::Value(*s.family) : kv_json::Value());
  o.insert_new("gpios", kv_json::Value(s.gpios));
  kv_json::Array outputs;
  for (const std::string& name : s.outputs) outputs.push_back(kv_json::Value(name));
  o.insert_new("outputs", kv_json::Value(std::move(outputs)));
  return kv_json::Value(std::move(o));
}

}  // namespace kv_firmware
