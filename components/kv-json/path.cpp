#include "kv-json/path.hpp"

#include <algorithm>

#include "kv-json/number.hpp"

namespace kv_json {

void format_error_segment(const ErrorPathSegment& segment, std::string& out) {
  switch (segment.kind) {
    case ErrorPathSegment::Kind::Index: {
      char buf[24];
      out.push_back('[');
      out.append(buf, format_u64(segment.index, buf));
      out.push_back(']');
      break;
    }
    case ErrorPathSegment::Kind::Key:
    case ErrorPathSegment::Kind::VariantName:
      out.append(segment.text);
      break;
    case ErrorPathSegment::Kind::Unknown:
      out.push_back('?');
      break;
  }
}

void format_error_path(const ErrorPath& path, std::string& out) {
  if (path.segments.empty()) {
    out.push_back('.');
    return;
  }
  bool first = true;
  for (const ErrorPathSegment& s : path.segments) {
    if (!first && s.kind != ErrorPathSegment::Kind::Index) out.push_back('.');
    format_error_segment(s, out);
    first = false;
  }
}

std::string error_path_text(const ErrorPath& path) {
  std::string out;
  format_error_path(path, out);
  return out;
}

void PathTracker::record(const Link& link) {
  if (path_) return;
  ErrorPath path;
  for (const Link* l = &link; l != nullptr && l->kind != Link::Kind::Root; l = l->parent) {
    switch (l->kind) {
      case Link::Kind::Element:
        path.segments.push_back({ErrorPathSegment::Kind::Index, l->index, {}});
        break;
      case Link::Kind::Entry:
        path.segments.push_back({ErrorPathSegment::Kind::Key, 0, std::string(l->text)});
        break;
      case Link::Kind::Variant:
        path.segments.push_back({ErrorPathSegment::Kind::VariantName, 0, std::string(l->text)});
        break;
      case Link::Kind::NonTextKey:
        path.segments.push_back({ErrorPathSegment::Kind::Unknown, 0, {}});
        break;
      case Link::Kind::Optional:
      case Link::Kind::Root:
        break;
    }
  }
  std::reverse(path.segments.begin(), path.segments.end());
  path_ = std::move(path);
}

ErrorPath PathTracker::take() {
  ErrorPath out = path_ ? std::move(*path_) : ErrorPath{};
  path_.reset();
  return out;
}

}  // namespace kv_json
