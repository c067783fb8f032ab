#include "kv-http/curl_setup.hpp"

#include <curl/curl.h>
#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kv_http::detail {

namespace {

void wiping_free(void* block) {
  if (block == nullptr) return;
  explicit_bzero(block, malloc_usable_size(block));
  std::free(block);
}

void* wiping_malloc(std::size_t size) {
  return std::malloc(size);
}

void* wiping_calloc(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}

// A moved block is wiped before it is freed; realloc would free it as it stands.
void* wiping_realloc(void* block, std::size_t size) {
  if (block == nullptr) return std::malloc(size);
  const std::size_t old_size = malloc_usable_size(block);
  if (size <= old_size && size > 0) return block;
  void* moved = std::malloc(size == 0 ? 1 : size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old_size < size ? old_size : size);
  wiping_free(block);
  return moved;
}

char* wiping_strdup(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

void curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, &wiping_malloc, &wiping_free, &wiping_realloc,
                         &wiping_strdup, &wiping_calloc);
  });
}

}  // namespace kv_http::detail
