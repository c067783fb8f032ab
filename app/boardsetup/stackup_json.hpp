#pragma once

// The board house's stack-ups and board marks as the front end reads them: every key
// written, in its fixed order, null for what the profile doesn't give. (The profile's own
// reader leaves absent values out; these replies never do.)

#include "kv-fabs/profile.hpp"
#include "kv-json/path.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/source.hpp"

namespace korvane::boardsetup {

void write_stackup(const kv_fabs::Stackup& stackup, kv_json::Sink& sink);
void write_marking(const kv_fabs::Marking& marking, kv_json::Sink& sink);

// The codec of a reply member holding a stack-up: read as the profile reads it, written
// with every key.
struct StackupJson {
  using type = kv_fabs::Stackup;
  static kv_json::ReadStatus read(kv_fabs::Stackup& out, kv_json::Source& src,
                                  const kv_json::Link& link);
  static void write(const kv_fabs::Stackup& in, kv_json::Sink& sink) { write_stackup(in, sink); }
};

}  // namespace korvane::boardsetup
