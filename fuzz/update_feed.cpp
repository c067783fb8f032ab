// The update feed's answer, "updates.json" and KORVANE_UPDATE_ENDPOINT come from outside:
// any bytes as each. A release that reads must give an UpdateInfo that writes and reads
// back equal; a signature file is read and checked against the test key's form.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "updates/signature.hpp"
#include "updates/updates.hpp"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string name = "/tmp/fuzz-update-feed-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) __builtin_trap();
    return std::filesystem::path(name);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::updates;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto release = read_release(text, "1.1.0")) {
    const UpdateInfo info = update_info(*release);
    const std::string json = update_info_json(info);
    auto again = read_update_info(json);
    if (!again || !(*again == info)) __builtin_trap();
    // Notes that are only white space never reach the front end.
    if (info.notes && info.notes->find_first_not_of(" \t\r\n") == std::string::npos)
      __builtin_trap();
  }

  // "updates.json": a read that succeeds writes back the same number.
  {
    std::FILE* f = std::fopen((scratch() / "updates.json").c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    if (auto checked = read_last_check(scratch())) {
      note_update_check(scratch(), *checked);
      if (read_last_check(scratch()) != checked) __builtin_trap();
    }
  }

  // The endpoint variable: either the compiled-in address stays or the new one is https,
  // or http on this computer.
  {
    korvane::AppConfig config;
    config.updater = korvane::UpdaterConfig{{"https://feed.example/latest.json"}, "", false, 60};
    const std::string value(text.substr(0, text.find('\0')));
    (void)apply_update_endpoint_override(config, value.c_str());
    const std::string& endpoint = config.updater->endpoints.at(0);
    if (!endpoint.starts_with("https://") && !endpoint.starts_with("http://")) __builtin_trap();
    if (endpoint.starts_with("http://") && !config.updater->allow_http) __builtin_trap();
  }

  // The signature file: its reader never fails open, and a signature over these bytes
  // that reads is still refused for a key it doesn't name.
  if (auto signature = read_signature(text)) (void)signed_version(*signature);
  if (verify_package(text, text, text, "1.1.0")) __builtin_trap();
  return 0;
}
