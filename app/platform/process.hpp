#pragma once

// The application's names for the child-process layer of kv-process.

#include "kv-process/process.hpp"
#include "platform/os_error.hpp"
#include "platform/sync.hpp"
#include "platform/unique_fd.hpp"

namespace korvane {

using kv_process::Child;
using kv_process::ExitStatus;
using kv_process::find_in_path;
using kv_process::Finished;
using kv_process::INVALID_ENV_NAME;
using kv_process::INVALID_ENV_VALUE;
using kv_process::ProcessLauncher;
using kv_process::ProcessSpec;
using kv_process::run_process;
using kv_process::RunEnd;
using kv_process::RunOptions;
using kv_process::RunOutput;
using kv_process::Stdio;

}  // namespace korvane
