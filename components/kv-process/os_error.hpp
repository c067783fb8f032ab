#pragma once

#include <string>

namespace kv_process {

// The operating system's text for an error number, with the number itself:
// "No such file or directory (os error 2)". Callers pass it on unchanged.
std::string os_error_text(int error_number);

}  // namespace kv_process
