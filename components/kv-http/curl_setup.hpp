#pragma once

// libcurl's global set-up, done once per process before any other libcurl call.
// libcurl's own allocations go through functions that wipe a block before freeing it,
// so its send buffers and header copies leave no key behind.

namespace kv_http::detail {

void curl_ready();

}  // namespace kv_http::detail
