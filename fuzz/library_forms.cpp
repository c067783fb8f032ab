// Drives every library value form and every library enumeration over any JSON
// text on the three reading routes, plus the quantity and ball-name readers
// and the name order over the raw bytes. No input may crash them; a text the
// streamed route reads must read the same from a parsed value and from a
// buffer; what reads is written, and the written text reads back the same
// (quantities: the same value within the written precision).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/buffered.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/footprint/generators/bga.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/names.hpp"
#include "kv-library/quantity.hpp"

namespace {

using kv_library::Unit;

// Reads one value and writes back what it read.
using Form = std::function<kv_json::ReadResult<std::string>(kv_json::Source&)>;

template <class T, class C = kv_json::Codec<T>>
Form form() {
  return [](kv_json::Source& src) -> kv_json::ReadResult<std::string> {
    T out{};
    if (auto ok = C::read(out, src, kv_json::Link{}); !ok) return std::unexpected(ok.error());
    return kv_json::to_json_text<T, C>(out);
  };
}

Form enum_form(const kv_json::EnumInfo* info, bool tag) {
  return [info, tag](kv_json::Source& src) -> kv_json::ReadResult<std::string> {
    auto v = tag ? kv_json::read_variant_identifier(*info, src, kv_json::Link{})
                 : kv_json::read_enum(*info, src, kv_json::Link{});
    if (!v) return std::unexpected(v.error());
    std::string out;
    kv_json::CompactWriter w(out);
    kv_json::write_enum(*info, *v, w);
    return out;
  };
}

struct Entry {
  Form read;
  std::optional<Unit> unit;  // a quantity: compared by value on reading back
};

std::vector<Entry> all_forms() {
  std::vector<Entry> out = {
      {form<std::string, kv_library::PinNumberCodec>(), {}},
      {form<kv_library::Number>(), {}},
      {form<kv_library::Level>(), {}},
      {form<kv_library::LimitBound>(), {}},
      {form<kv_library::WhenValue>(), {}},
      {form<std::vector<kv_library::PinFunction>>(), {}},
      {form<std::uint8_t, kv_library::I2cAddressCodec>(), {}},
      {form<std::uint8_t, kv_library::HexByteCodec>(), {}},
      {form<std::vector<std::uint8_t>, kv_library::HexBytesCodec>(), {}},
      {form<double, kv_library::UnitValueCodec<Unit::ohm>>(), Unit::ohm},
      {form<double, kv_library::UnitValueCodec<Unit::farad>>(), Unit::farad},
      {form<double, kv_library::UnitValueCodec<Unit::henry>>(), Unit::henry},
      {form<double, kv_library::UnitValueCodec<Unit::hertz>>(), Unit::hertz},
      {form<double, kv_library::UnitValueCodec<Unit::volt>>(), Unit::volt},
      {form<double, kv_library::UnitValueCodec<Unit::ampere>>(), Unit::ampere},
      {form<double, kv_library::UnitValueCodec<Unit::watt>>(), Unit::watt},
  };
  for (const kv_library::LibraryEnum& e : kv_library::library_enums()) {
    out.push_back({enum_form(e.info, false), {}});
    out.push_back({enum_form(e.info, true), {}});
  }
  return out;
}

kv_json::ReadResult<std::string> via_text(const Form& read, std::string_view json) {
  kv_json::PathTracker track;
  kv_json::Reader reader(json);
  kv_json::TextSource src(reader, &track);
  auto r = read(src);
  if (!r) return r;
  if (auto f = reader.finish(); !f) return std::unexpected(f.error());
  return r;
}

kv_json::ReadResult<std::string> via_value(const Form& read, const kv_json::Value& v) {
  kv_json::PathTracker track;
  kv_json::ValueSource src(v, &track);
  return read(src);
}

kv_json::ReadResult<std::string> via_buffer(const Form& read, const kv_json::Buffered& held) {
  kv_json::BufferedSource src(held);
  return read(src);
}

void check(bool ok) {
  if (!ok) std::abort();
}

// Half a unit of the last of six written decimals, with room for rounding.
bool close_enough(double a, double b) {
  const double m = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= m * 1.000001e-6 + 1e-21;
}

void check_quantity(std::string_view written_json, std::string_view reread_json, Unit unit) {
  auto a = kv_json::from_text<std::string>(written_json);
  auto b = kv_json::from_text<std::string>(reread_json);
  check(a.has_value() && b.has_value());
  auto va = kv_library::UnitValue::parse(*a, unit);
  auto vb = kv_library::UnitValue::parse(*b, unit);
  check(va.has_value() && vb.has_value() && close_enough(va->value, vb->value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Entry> FORMS = all_forms();
  const std::string_view json(reinterpret_cast<const char*>(data), size);

  // The text is parsed and buffered once; every form reads the same tree.
  const auto parsed = kv_json::parse_json_value(json);
  kv_json::Reader reader(json);
  kv_json::TextSource source(reader);
  auto held = kv_json::buffer_value(source, kv_json::Link{});
  if (held && !reader.finish()) held = std::unexpected(kv_json::ReadError{"trailing", 0, 0});
  for (const Entry& f : FORMS) {
    const auto text = via_text(f.read, json);
    const auto value = parsed ? via_value(f.read, *parsed)
                              : kv_json::ReadResult<std::string>(std::unexpected(parsed.error()));
    const auto buffered = held ? via_buffer(f.read, *held)
                               : kv_json::ReadResult<std::string>(std::unexpected(held.error()));
    if (text) {
      check(value.has_value() && buffered.has_value());
      check(*value == *text && *buffered == *text);
    }
    for (const auto* got : {&text, &value, &buffered}) {
      if (!*got) continue;
      const auto again = via_text(f.read, **got);
      check(again.has_value());
      if (f.unit) {
        check_quantity(**got, *again, *f.unit);
      } else {
        check(*again == **got);
      }
    }
  }

  for (int u = 0; u <= static_cast<int>(Unit::watt); ++u) {
    const auto unit = static_cast<Unit>(u);
    const auto v = kv_library::UnitValue::parse(json, unit);
    if (!v) continue;
    check(std::isfinite(v->value) && !(v->value < 0.0));
    const auto back = kv_library::UnitValue::parse(v->format(6), unit);
    check(back.has_value() && close_enough(back->value, v->value));
    (void)kv_library::UnitValue::from_text(json, unit);
  }

  if (const auto ball = kv_library::parse_ball_name(json)) {
    if (const auto row = kv_library::ball_row_name(ball->first)) {
      check(kv_library::parse_ball_name(*row + std::to_string(ball->second)) == ball);
    }
  }

  // Names: the bytes as lines, a bounded number of them.
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start <= json.size() && names.size() < 64;) {
    const std::size_t end = std::min(json.find('\n', start), json.size());
    names.push_back(json.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const auto ab = kv_library::compare_names(names[i], names[i + 1]);
    const auto ba = kv_library::compare_names(names[i + 1], names[i]);
    check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  }
  if (!names.empty() && names.front().size() < 256) {
    (void)kv_library::names_hint(names.front(), std::span(names).subspan(1));
  }
  return 0;
}
