// mimalloc's settings for every program, made as the program starts.
#include <mimalloc.h>

#include <cstdlib>

namespace kv_alloc {
namespace {

// A circuit or board build frees megabytes that the next build, a moment
// later, takes again. mimalloc gives idle pages back to the system 25 ms
// after they fall idle, so a build after a pause touched them anew, a page
// fault per page: about 1,000 for a build of the circuit-heavy benchmark
// design after 100 ms, against about 120 with the pages kept. Idle pages are
// kept ten seconds instead, about as long as a user takes between two edits.
// A MIMALLOC_DECOMMIT_DELAY in the environment still decides.
constexpr long idle_pages_kept_ms = 10'000;

[[maybe_unused]] const bool options_made = [] {
  if (std::getenv("MIMALLOC_DECOMMIT_DELAY") == nullptr) {
    mi_option_set(mi_option_decommit_delay, idle_pages_kept_ms);
  }
  return true;
}();

}  // namespace
}  // namespace kv_alloc
