// A record read as its own table says and written through another table over the same
// members, for replies whose form differs from the record's (every key written, another
// key order):
//   constexpr kv_json::RecordInfo GUIDE_REPLY{.expecting = "struct FabGuide", .fields = ...};
//   opt<&Package::guide, kv_fab::WrittenAs<GUIDE_REPLY, FormGuide>>("guide")
#pragma once

#include "kv-json/codec.hpp"
#include "kv-json/record.hpp"

namespace kv_fab {

template <const kv_json::RecordInfo& Info, class T>
struct WrittenAs {
  using type = T;
  static kv_json::ReadStatus read(T& out, kv_json::Source& src, const kv_json::Link& link) {
    return kv_json::Codec<T>::read(out, src, link);
  }
  static void write(const T& in, kv_json::Sink& sink) { kv_json::write_record(Info, &in, sink); }
};

}  // namespace kv_fab
