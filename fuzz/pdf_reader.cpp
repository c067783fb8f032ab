// Any bytes as a PDF through the datasheet text reader and the page drawing, in process and under
// the reader child's memory fence. Our code must never crash; a crash inside the parser
// itself is the parser's, and in the application only the child would end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datasheets/child.hpp"
#include "datasheets/pdf.hpp"

using namespace korvane::datasheets;

// The address sanitizer's shadow memory is itself a data mapping of terabytes, so the
// fence can't stand beside it; there libFuzzer's own -malloc_limit_mb plays its part.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_NO_FENCE 1
#endif
#endif

// fontconfig keeps the font list it builds on first use for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifndef KV_NO_FENCE
  fence_memory();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto text = read_text(bytes, std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
    if (text->pages.empty() || text->pages.size() > text->count) __builtin_trap();
  }
  const std::uint64_t first[] = {1};
  if (auto pictures = draw_pages(bytes, first, 64); pictures && pictures->size() != 1) __builtin_trap();
  return 0;
}
