#include "kv-json/walk.hpp"

namespace kv_json {

ReadStatus read_members(Source& src, const Link& link, MemberFn member, EndFn at_end) {
  if (auto ok = src.begin_object(); !ok) return fail(src, link, std::move(ok.error()));
  // Bounded by the input: every key consumes it.
  while (true) {
    auto key = src.next_key();
    if (!key) return fail(src, link.non_text_key(), std::move(key.error()));
    if (!*key) break;
    if (auto ok = member(**key); !ok) return fail(src, link, std::move(ok.error()));
  }
  if (at_end) {
    if (auto ok = at_end(); !ok) return fail(src, link, std::move(ok.error()));
  }
  if (auto ok = src.end_object(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

ReadStatus read_elements(Source& src, const Link& link, ElementFn element, EndFn at_end) {
  if (auto ok = src.begin_array(); !ok) return fail(src, link, std::move(ok.error()));
  // Bounded by the input: every element consumes it.
  for (std::uint64_t i = 0;; ++i) {
    auto more = src.next_element();
    if (!more) return fail(src, link, std::move(more.error()));
    if (!*more) break;
    if (auto ok = element(i); !ok) return fail(src, link, std::move(ok.error()));
  }
  if (at_end) {
    if (auto ok = at_end(); !ok) return fail(src, link, std::move(ok.error()));
  }
  if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

}  // namespace kv_json
