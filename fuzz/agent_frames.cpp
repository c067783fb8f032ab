// Any bytes, cut into reads of sizes the input itself picks, through the agent
// connection's frame reader and message decoder: nothing may crash, every body
// either decodes or ends the connection, and a refused stream takes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brannox-ai/agent/protocol.hpp"

using namespace brannox_ai::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes seed the read sizes; the rest is the stream.
  std::uint32_t seed = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  FrameReader reader;
  std::vector<std::string> bodies;
  std::size_t at = 0;
  std::size_t body_bytes = 0;
  bool ended = false;
  while (at < stream.size() && !ended) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t cut = 1 + (seed >> 16) % 97;
    const std::string_view read = stream.substr(at, cut);
    at += read.size();
    bodies.clear();
    auto fed = reader.feed(read, bodies);
    for (const std::string& body : bodies) {
      body_bytes += body.size();
      auto message = decode_message(body);
      if (!message) {
        ended = true;  // the connection ends as a protocol failure
        break;
      }
      // A decoded body framed again reads back as itself.
      FrameReader again;
      std::vector<std::string> back;
      if (!again.feed(frame(body), back) || back.size() != 1 || back[0] != body) std::abort();
    }
    if (!fed) {
      if (!reader.failed()) std::abort();
      std::vector<std::string> more;
      if (reader.feed("Content-Length: 2\r\n\r\n{}", more) || !more.empty()) std::abort();
      ended = true;
    }
  }
  if (body_bytes > stream.size()) std::abort();
  return 0;
}
