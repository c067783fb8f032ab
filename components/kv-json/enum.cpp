#include "kv-json/enum.hpp"

namespace kv_json {

std::uint32_t EnumInfo::find(std::string_view word) const noexcept {
  if (names.empty()) {
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i] == word) return static_cast<std::uint32_t>(i);
    }
    return static_cast<std::uint32_t>(written.size());
  }
  for (const EnumName& n : names) {
    if (n.name == word) return n.variant;
  }
  return static_cast<std::uint32_t>(written.size());
}

std::vector<std::string_view> EnumInfo::name_list() const {
  std::vector<std::string_view> out;
  if (names.empty()) return std::vector<std::string_view>(written.begin(), written.end());
  out.reserve(names.size());
  for (const EnumName& n : names) out.push_back(n.name);
  return out;
}

ReadResult<std::uint32_t> read_enum(const EnumInfo& info, Source& src, const Link& link) {
  auto head = src.enum_begin();
  if (!head) return fail(src, link, std::move(head.error()));
  std::uint32_t v = info.find(head->name);
  if (v >= info.variant_count()) {
    return fail(src, link, src.error(unknown_variant(head->name, info.name_list())));
  }
  if (head->has_payload) {
    std::string name(head->name);
    if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
    if (auto ok = src.enum_unit(); !ok) {
      src.record(link.variant(name));
      return fail(src, link, std::move(ok.error()));
    }
    if (auto ok = src.enum_end(); !ok) return fail(src, link, std::move(ok.error()));
  }
  return v;
}

ReadResult<std::uint32_t> read_variant_identifier(const EnumInfo& info, Source& src,
                                                  const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next == Next::String || (*next == Next::Number && src.route() == Route::Buffered)) {
    auto s = src.scalar();
    if (!s) return fail(src, link, std::move(s.error()));
    if (s->kind == Kind::String) {
      std::uint32_t v = info.find(s->text);
      if (v >= info.variant_count()) {
        return fail(src, link, src.error(unknown_variant(s->text, info.name_list())));
      }
      return v;
    }
    if (s->kind == Kind::U64) {
      if (s->u64 >= info.variant_count()) {
        return fail(src, link,
                    src.error(invalid_value(describe_integer(s->u64),
                                            variant_index_range(info.variant_count()))));
      }
      return static_cast<std::uint32_t>(s->u64);
    }
    return fail(src, link, src.error(invalid_type(describe(*s), EXPECT_VARIANT_ID)));
  }
  return fail(src, link, invalid_type_here(src, EXPECT_VARIANT_ID));
}

void write_enum(const EnumInfo& info, std::uint32_t variant, Sink& sink) {
  if (variant < info.written.size()) {
    sink.string(info.written[variant]);
  } else {
    sink.null();  // not a variant of this enumeration: nothing valid to name
  }
}

}  // namespace kv_json
