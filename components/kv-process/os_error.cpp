#include "kv-process/os_error.hpp"

#include <cstring>

namespace kv_process {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r: the returned pointer is either our buffer or a static text.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  std::string out = text != nullptr ? text : "Unknown error";
  out += " (os error ";
  out += std::to_string(error_number);
  out += ')';
  return out;
}

}  // namespace kv_process
