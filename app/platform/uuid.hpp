#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace korvane {

// Fills `out` from the kernel's random source. The kernel only refuses this for a bad
// buffer, so a failure is treated as a broken system and ends the process.
void random_bytes(std::span<unsigned char> out);

// A random version-4 UUID in canonical text: 36 characters, lower-case hexadecimal in
// groups 8-4-4-4-12 joined by "-".
std::string new_uuid_v4();

// `count` random ASCII letters and digits, as used in temporary file and folder names.
std::string random_alnum(std::size_t count);

}  // namespace korvane
