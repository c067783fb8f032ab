#pragma once

// The application's name for the descriptor owner of kv-process.

#include "kv-process/unique_fd.hpp"

namespace korvane {

using kv_process::UniqueFd;

}  // namespace korvane
