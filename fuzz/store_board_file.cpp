// Any bytes as a stored board file under a small limit: no crash, and never a scene
// longer than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/build_view.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t LIMIT = 4096;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto scene = korvane::read_stored_scene(bytes, LIMIT);
  if (scene && (scene->size() > LIMIT || !scene->starts_with(korvane::SCENE_MAGIC))) std::abort();
  return 0;
}
