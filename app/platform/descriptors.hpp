#pragma once

// Whether the process could still open `count` more descriptors right now. Some libraries
// end the whole program when they can't make a descriptor they need (GLib's wake-up pipe,
// for one), so work that would use the last ones waits or is refused instead.

#include <sys/eventfd.h>
#include <unistd.h>

namespace korvane {

inline bool descriptors_to_spare(int count) {
  constexpr int MOST = 16;
  int held[MOST];
  if (count > MOST) count = MOST;
  int made = 0;
  for (; made < count; ++made) {
    held[made] = ::eventfd(0, EFD_CLOEXEC);
    if (held[made] < 0) break;
  }
  for (int i = 0; i < made; ++i) ::close(held[i]);
  return made == count;
}

}  // namespace korvane
