// The texts every starter ships byte for byte (the CAN controllers' drivers,
// the WS2812 PIO program, the Pico SDK import script, the bring-up self-test
// engine), held whole in the program from the files under data/.
//
//   auto pio = kv_firmware::stored_text("ws2812.pio");   // LF line ends
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kv_firmware {

struct StoredText {
  std::string_view name;
  std::string_view text;
};

// Made by the build from data/; in name order.
std::span<const StoredText> stored_texts();

// The stored file of that name with CR LF made LF; empty for an unknown name.
std::string stored_text(std::string_view name);

// Every CR LF pair becomes LF; a CR without its LF stays.
std::string normalize_newlines(std::string_view text);

}  // namespace kv_firmware
