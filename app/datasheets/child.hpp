#pragma once

// The PDF reader child: a copy of this program started with "--read-pdf" as its first
// argument, which reads one job from its standard input, answers it on its standard
// output and ends. `main` calls run_child before anything else of the program exists.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <optional>

namespace korvane::datasheets {

inline constexpr std::uint64_t CHILD_MEMORY_LIMIT = std::uint64_t{2} << 30;

// Exit code of a child whose allocation the fence refused; it writes no answer.
inline constexpr int OUT_OF_MEMORY_EXIT = 4;

// The child's memory fence: its data segment (heap and anonymous mappings) may not pass
// 2 GiB. Address space is not limited, since the allocators reserve far more than they
// use. A refused call leaves the process unfenced. An allocation the fence refuses ends
// the process without an answer, so the parent reports a file too large to read rather
// than a reader fault.
// Under AddressSanitizer there is no fence: the sanitizer's shadow memory counts against the
// data limit, so a fenced reader couldn't even start.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool MEMORY_FENCED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool MEMORY_FENCED = false;
#else
inline constexpr bool MEMORY_FENCED = true;
#endif
#else
inline constexpr bool MEMORY_FENCED = true;
#endif

inline void fence_memory() {
  if constexpr (MEMORY_FENCED) {
    const rlimit limit{CHILD_MEMORY_LIMIT, CHILD_MEMORY_LIMIT};
    (void)::setrlimit(RLIMIT_DATA, &limit);
  }
  std::set_new_handler([] { ::_exit(OUT_OF_MEMORY_EXIT); });
}

// None when this process is not a PDF reader child; else the exit code to end with.
std::optional<int> run_child(int argc, char** argv);

}  // namespace korvane::datasheets
