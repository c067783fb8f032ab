// Any bytes as brief texts (items split at NUL bytes): reading the CAN speeds
// never fails, every rate lies in 1..8,000,000 with its data flag consistent,
// and the notes made from the brief can't break out of a C comment or string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/model.hpp"
#include "kv-model/design.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool printable(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<kv_model::BriefItem> brief;
  std::size_t start = 0;
  while (start <= input.size() && brief.size() < 16) {
    const auto end = std::min(input.find('\0', start), input.size());
    brief.push_back({"b", std::string(input.substr(start, end - start))});
    start = end + 1;
  }
  for (const auto& item : brief) {
    for (const auto& m : kv_firmware::parse_bit_rates(item.text)) {
      require(m.rate >= 1 && m.rate <= kv_firmware::MAX_BRIEF_RATE);
      require(m.rate <= 1'000'000 || m.data);
    }
  }
  const auto can = kv_firmware::can_brief_rates(brief);
  require(can.rate >= 1 && can.rate <= kv_firmware::MAX_BRIEF_RATE);
  require(!can.note.empty());
  if (can.data_phrase) {
    require(can.data_rate >= 1 && can.data_rate <= kv_firmware::MAX_BRIEF_RATE);
    require(kv_firmware::mentions_can(*can.data_phrase));
  }
  const std::string comment = kv_firmware::c_comment_text(can.note);
  require(printable(comment));
  require(comment.find("*/") == std::string::npos && comment.find("??") == std::string::npos);
  const std::string literal = kv_firmware::c_string(input);
  require(printable(literal) && literal.find("??") == std::string::npos);
  return 0;
}
