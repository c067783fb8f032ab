#include "kv-fabs/read.hpp"

#include <utility>

#include "kv-fabs/profile_json.hpp"
#include "kv-fabs/validate.hpp"
#include "kv-json/number.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fabs {

ProfileError ProfileError::make(std::string_view path, std::string_view message) {
  return ProfileError{std::string(path), std::string(message)};
}

std::string to_string(const ProfileError& error) {
  if (error.path.empty()) return error.message;
  std::string out;
  out.reserve(error.path.size() + error.message.size() + 4);
  out += '`';
  out += error.path;
  out += "`: ";
  out += error.message;
  return out;
}

std::string join_path(std::string_view parent, std::string_view key) {
  std::string out;
  out.reserve(parent.size() + key.size() + 1);
  out += parent;
  if (!parent.empty()) out += '.';
  out += key;
  return out;
}

std::string profile_path_text(const kv_json::ErrorPath& path, const kv_json::Value& document) {
  using Segment = kv_json::ErrorPathSegment;
  std::string out;
  // The value the path has reached so far; nullptr once it has left the document.
  const kv_json::Value* at = &document;
  for (const Segment& s : path.segments) {
    switch (s.kind) {
      case Segment::Kind::Key:
        out = join_path(out, s.text);
        at = at != nullptr && at->is_object() ? at->object().find(s.text) : nullptr;
        break;
      case Segment::Kind::VariantName:
        // A spelling names no member: the walk stays where it is.
        out = join_path(out, s.text);
        break;
      case Segment::Kind::Index: {
        const kv_json::Value* element = nullptr;
        if (at != nullptr && at->is_array() && s.index < at->array().size()) {
          element = &at->array()[static_cast<std::size_t>(s.index)];
        }
        const kv_json::Value* id =
            element != nullptr && element->is_object() ? element->object().find("id") : nullptr;
        out += '[';
        if (id != nullptr && id->is_string()) {
          out += id->string();
        } else {
          char digits[24];
          out.append(digits, kv_json::format_u64(s.index, digits));
        }
        out += ']';
        at = element;
        break;
      }
      case Segment::Kind::Unknown:
        // A key that is not text: nothing a person could look up.
        at = nullptr;
        break;
    }
  }
  return out;
}

std::expected<kv_json::Value, ProfileError> parse_profile_json(std::string_view text) {
  auto document = kv_json::parse_json_value(text);
  if (!document) {
    return std::unexpected(
        ProfileError::make({}, "This isn't valid JSON: " + document.error().text() + "."));
  }
  return std::move(*document);
}

std::expected<Profile, ProfileError> read_profile(const kv_json::Value& document) {
  auto profile = kv_json::from_value_with_path<Profile>(document);
  if (!profile) {
    return std::unexpected(ProfileError::make(profile_path_text(profile.error().path, document),
                                              profile.error().error.text()));
  }
  return std::move(*profile);
}

std::expected<Profile, ProfileError> parse_profile(std::string_view text) {
  auto document = parse_profile_json(text);
  if (!document) return std::unexpected(std::move(document.error()));
  auto profile = read_profile(*document);
  if (!profile) return profile;
  if (auto valid = validate_profile(*profile, *document); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return profile;
}

}  // namespace kv_fabs
