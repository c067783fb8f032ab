// Content keys of the zone fill: SipHash-1-3 with both keys zero over little-endian field
// bytes. Whole fills, strips and thermal spokes are reused by these keys, so two inputs
// whose keys match are taken to be equal, and the feeding order below is fixed.
//
//   KeyHasher h;  h.u8(1);  stroke.hash_into(h);  h.i64(stroke.width);  auto key = h.finish();
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kv-geom/polygon.hpp"
#include "kv-model/siphash.hpp"

namespace kv_board {

class KeyHasher {
 public:
  KeyHasher() = default;
  // A hasher that appends the bytes it is fed to `out` instead of hashing them: one long
  // run of fields recorded once can then be fed to many keys with `bytes`.
  static KeyHasher recorder(std::string& out) {
    KeyHasher h;
    h.record_ = &out;
    return h;
  }
  void bytes(std::string_view b) { put(b); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void u32(std::uint32_t v);
  void u8(std::uint8_t v);
  void f64(double v);             // the bit pattern
  void text(std::string_view s);  // the bytes, then 0xFF
  void point(kv_geom::Point p);
  void ring(std::span<const kv_geom::Point> points);  // length-led
  void polygon(const kv_geom::Polygon& polygon);      // outer ring, then the list of holes
  void polygons(const kv_geom::PolygonSet& set);      // length-led
  // 0 when absent; 1 and the value when present.
  void opt_i64(const std::optional<std::int64_t>& v);
  void opt_f64(const std::optional<double>& v);
  std::uint64_t finish() const;

 private:
  // Short fields gather here and reach the hash in blocks; the digest is the same as
  // feeding them one by one.
  void put(std::string_view b) {
    if (record_ != nullptr) {
      record_->append(b);
    } else if (b.size() <= BUFFER - used_) {
      std::memcpy(buffer_ + used_, b.data(), b.size());
      used_ += b.size();
    } else {
      spill(b);
    }
  }
  void spill(std::string_view b);

  static constexpr std::size_t BUFFER = 128;
  kv_model::SipHasher13 state_;
  std::string* record_ = nullptr;
  std::size_t used_ = 0;
  char buffer_[BUFFER] = {};
};

}  // namespace kv_board
