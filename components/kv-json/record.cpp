#include "kv-json/record.hpp"

#include <vector>

namespace kv_json {

namespace {

// A field as the reader sees it: flattened records contribute their fields in
// place of the field that holds them.
struct FieldRef {
  const FieldInfo* field;
  void* target;  // the record holding the field
};

// Flattening nests only as deep as record declarations do; this bound only
// guards against a table that names itself.
constexpr int FLATTEN_DEPTH = 8;

void collect(const RecordInfo& info, void* target, std::vector<FieldRef>& out, int depth) {
  for (const FieldInfo& f : info.fields) {
    if (f.presence != Presence::Flatten) {
      out.push_back({&f, target});
    } else if (depth < FLATTEN_DEPTH) {
      collect(f.inner_info(), f.member(target), out, depth + 1);
    }
  }
}

bool has_flatten(const RecordInfo& info) {
  for (const FieldInfo& f : info.fields) {
    if (f.presence == Presence::Flatten) return true;
  }
  return false;
}

// The fields of a record, flattened only when it has to be (most records do
// not flatten, and then the table is used as it stands).
class Fields {
 public:
  Fields(const RecordInfo& info, void* target) {
    if (has_flatten(info)) {
      collect(info, target, flat_, 0);
    } else {
      plain_ = &info;
      target_ = target;
    }
  }
  std::size_t size() const { return plain_ ? plain_->fields.size() : flat_.size(); }
  FieldRef operator[](std::size_t i) const {
    if (plain_) return {&plain_->fields[i], target_};
    return flat_[i];
  }
  std::size_t find(std::string_view key) const {
    for (std::size_t i = 0; i < size(); ++i) {
      if ((*this)[i].field->key == key) return i;
    }
    return size();
  }
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i].field->key);
    return out;
  }

 private:
  const RecordInfo* plain_ = nullptr;
  void* target_ = nullptr;
  std::vector<FieldRef> flat_;
};

// Which fields an object has given so far.
class Seen {
 public:
  explicit Seen(std::size_t n) {
    if (n > INLINE) more_.assign(n, false);
  }
  bool test(std::size_t i) const { return more_.empty() ? inline_[i] : more_[i]; }
  void set(std::size_t i) {
    if (more_.empty()) {
      inline_[i] = true;
    } else {
      more_[i] = true;
    }
  }

 private:
  static constexpr std::size_t INLINE = 64;
  bool inline_[INLINE] = {};
  std::vector<bool> more_;
};

ReadStatus read_object_form(const RecordInfo& info, const Fields& fields, Source& src,
                            const Link& link) {
  if (auto ok = src.begin_object(); !ok) return fail(src, link, std::move(ok.error()));
  Seen seen(fields.size());
  // Bounded by the input: every key consumes it.
  while (true) {
    auto key = src.next_key();
    if (!key) return fail(src, link.non_text_key(), std::move(key.error()));
    if (!*key) break;
    std::string_view k = **key;
    std::size_t i = fields.find(k);
    if (i == fields.size()) {
      if (info.unknown == UnknownKeys::Deny) {
        // Refused before its value is looked at.
        auto names = fields.names();
        return fail(src, link.entry(k), src.error(unknown_field(k, names)));
      }
      std::string owned(k);
      Link value_link = link.entry(owned);
      if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
      if (auto ok = src.skip(); !ok) return fail(src, value_link, std::move(ok.error()));
      continue;
    }
    FieldRef f = fields[i];
    if (seen.test(i)) return fail(src, link, src.error(duplicate_field(f.field->key)));
    seen.set(i);
    if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
    if (auto ok = f.field->ops->read(f.field->member(f.target), src, link.entry(f.field->key));
        !ok) {
      return fail(src, link, std::move(ok.error()));
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldInfo& f = *fields[i].field;
    if (!seen.test(i) && f.presence == Presence::Required) {
      return fail(src, link, src.error(missing_field(f.key)));
    }
  }
  if (auto ok = src.end_object(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

ReadStatus read_array_form(const RecordInfo& info, const Fields& fields, Source& src,
                           const Link& link) {
  if (auto ok = src.begin_array(); !ok) return fail(src, link, std::move(ok.error()));
  bool ended = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FieldRef f = fields[i];
    if (!ended) {
      auto more = src.next_element();
      if (!more) return fail(src, link, std::move(more.error()));
      ended = !*more;
    }
    if (ended) {
      // The position of the first required field without an element, which
      // can lie past the elements given when defaulted fields came between.
      if (f.field->presence == Presence::Required) {
        return fail(
            src, link,
            src.error(invalid_length(i, struct_with_elements(info.expecting, fields.size()))));
      }
      continue;
    }
    if (auto ok = f.field->ops->read(f.field->member(f.target), src, link.element(i)); !ok) {
      return fail(src, link, std::move(ok.error()));
    }
  }
  if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
  return {};
}

}  // namespace

ReadStatus read_record(const RecordInfo& info, void* out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  Fields fields(info, out);
  if (*next == Next::Object) return read_object_form(info, fields, src, link);
  if (*next == Next::Array && info.array_form) return read_array_form(info, fields, src, link);
  return fail(src, link, invalid_type_here(src, info.expecting));
}

namespace {
void write_field(const FieldInfo& f, void* record, Sink& sink) {
  const void* member = f.member(record);
  if (f.presence == Presence::Flatten) {
    write_record_members(f.inner_info(), member, sink);
    return;
  }
  if (f.ops->skip != nullptr && f.ops->skip(member)) return;
  sink.key(f.key);
  f.ops->write(member, sink);
}
}  // namespace

void write_record_members(const RecordInfo& info, const void* in, Sink& sink) {
  // The accessors are shared with reading; writing only reads through them.
  void* record = const_cast<void*>(in);
  if (!info.key_order.empty() && sink.prefers_sorted_keys()) {
    for (std::uint8_t i : info.key_order) write_field(info.fields[i], record, sink);
    return;
  }
  for (const FieldInfo& f : info.fields) write_field(f, record, sink);
}

void write_record(const RecordInfo& info, const void* in, Sink& sink) {
  sink.begin_object();
  write_record_members(info, in, sink);
  sink.end_object();
}

}  // namespace kv_json
