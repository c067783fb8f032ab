// Family expansion works on the document's text so placeholders in keys and
// values alike are replaced; a quoted "{n}" becomes a bare number.
#include "kv-library/family.hpp"

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace kv_library {
namespace {

constexpr std::uint64_t kMaxSpan = 64;  // at most 65 members

std::optional<std::uint64_t> whole_number(const kv_json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_u64()) return v->as_u64();
  if (v->is_i64() && v->as_i64() >= 0) return static_cast<std::uint64_t>(v->as_i64());
  return std::nullopt;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos;
       at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

std::string padded(std::uint64_t n) {
  std::string digits = std::to_string(n);
  return digits.size() < 2 ? "0" + digits : digits;
}

}  // namespace

std::optional<std::string> select_member_sourcing(kv_json::Value& document, std::uint64_t n,
                                                  FamilyRange range) {
  kv_json::Value* sourcing = document.find("sourcing");
  kv_json::Value* lcsc = sourcing == nullptr ? nullptr : sourcing->find("lcsc");
  if (lcsc == nullptr || !lcsc->is_array()) return std::nullopt;
  kv_json::Array entries = std::move(lcsc->array());
  kv_json::Array kept;
  for (kv_json::Value& entry : entries) {
    if (!entry.is_object()) {
      kept.push_back(std::move(entry));
      continue;
    }
    auto member = entry.object().shift_remove("member");
    auto members = entry.object().shift_remove("members");
    const kv_json::Value* number = entry.find("number");
    const std::string label =
        number != nullptr && number->is_string() ? number->string() : "an LCSC entry";
    if (member && members) return label + ": give `member` or `members`, not both.";
    std::vector<std::uint64_t> listed;
    if (member) {
      auto m = whole_number(&*member);
      if (!m) return label + ": `member` is a family member's number, like 2.";
      listed.push_back(*m);
    } else if (members) {
      if (!members->is_array() || members->array().empty()) {
        return label + ": `members` lists family members' numbers, like [2, 3].";
      }
      for (const kv_json::Value& e : members->array()) {
        auto m = whole_number(&e);
        if (!m) return label + ": `members` lists numbers, like [2, 3].";
        listed.push_back(*m);
      }
    } else {
      kept.push_back(std::move(entry));
      continue;
    }
    bool mine = false;
    for (std::uint64_t m : listed) {
      if (m < range.from || m > range.to) {
        return label + ": member " + std::to_string(m) + " is outside the family (" +
               std::to_string(range.from) + " to " + std::to_string(range.to) + ").";
      }
      mine = mine || m == n;
    }
    if (mine) kept.push_back(std::move(entry));
  }
  lcsc->array() = std::move(kept);
  return std::nullopt;
}

std::expected<FamilyMember, std::string> family_member(std::string_view text, std::uint64_t n,
                                                       FamilyRange range,
                                                       std::string_view pattern) {
  const std::string digits = std::to_string(n);
  std::string member = replace_all(text, "\"{n}\"", digits);
  member = replace_all(member, "{n:02}", padded(n));
  member = replace_all(member, "{n}", digits);
  auto parsed = kv_json::parse_json_value(member);
  if (!parsed) return std::unexpected("family member " + digits + ": " + parsed.error().text());
  if (auto bad = select_member_sourcing(*parsed, n, range)) return std::unexpected(*bad);
  return FamilyMember{std::move(*parsed), std::string(pattern)};
}

std::expected<std::vector<FamilyMember>, std::string> expand_family(kv_json::Value value) {
  if (!value.is_object()) return std::unexpected("A part file holds one JSON object.");
  auto family = value.object().shift_remove("family");
  if (!family) {
    std::vector<FamilyMember> one;
    one.push_back(FamilyMember{std::move(value), std::nullopt});
    return one;
  }
  const auto from = whole_number(family->find("from"));
  const auto to = whole_number(family->find("to"));
  if (!family->is_object() || !from || !to) {
    return std::unexpected("`family` needs `from` and `to`, like {\"from\": 2, \"to\": 16}.");
  }
  if (family->object().size() != 2 || *to < *from || *to - *from > kMaxSpan) {
    return std::unexpected("`family` has only `from` and `to`, at most 65 members apart.");
  }
  const kv_json::Value* id = value.find("id");
  const std::string pattern = id != nullptr && id->is_string() ? id->string() : std::string();
  if (pattern.find("{n}") == std::string::npos && pattern.find("{n:02}") == std::string::npos) {
    return std::unexpected("A family's `id` must contain `{n}`.");
  }
  const std::string text = kv_json::to_compact(value);
  const FamilyRange range{*from, *to};
  std::vector<FamilyMember> members;
  // Counted from `from` so a range ending at the largest number still ends.
  for (std::uint64_t i = 0; i <= *to - *from; ++i) {
    const std::uint64_t n = *from + i;
    auto member = family_member(text, n, range, pattern);
    if (!member) return std::unexpected(member.error());
    members.push_back(std::move(*member));
  }
  return members;
}

}  // namespace kv_library
