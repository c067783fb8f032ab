#include "kv-http/address.hpp"

#include <curl/curl.h>

#include <memory>

#include "kv-http/curl_setup.hpp"

namespace kv_http {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One part of a canonical dotted-decimal address: 0 to 255, digits only, no leading zero.
bool canonical_octet(std::string_view part, unsigned& value) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
  value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

bool is_canonical_ipv4_loopback(std::string_view host) {
  unsigned parts = 0;
  unsigned first = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    unsigned value = 0;
    if (!canonical_octet(host.substr(0, dot), value) || ++parts > 4) return false;
    if (parts == 1) first = value;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// The scheme and host libcurl will use for this address, as its own parser reads it
// (numeric hosts normalised, percent escapes decoded, one to three slashes taken),
// lower-cased; none when it cannot read it.
std::optional<Address> transport_address(std::string_view address) {
  detail::curl_ready();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Address out;
  for (auto [part, slot] :
       {std::pair{CURLUPART_SCHEME, &out.scheme}, {CURLUPART_HOST, &out.host}}) {
    char* value = nullptr;
    if (curl_url_get(url.get(), part, &value, 0) != CURLUE_OK || value == nullptr) {
      return std::nullopt;
    }
    *slot = ascii_lower(value);
    curl_free(value);
  }
  return out;
}

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Address a;
  a.scheme = ascii_lower(text.substr(0, colon));
  for (char c : a.scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  std::string_view rest = text.substr(colon + 3);
  // Browsers end an http(s) host at a backslash as at "/", curl does not; an "@" after a
  // backslash would make the two read different hosts, so the host ends there too and
  // such an address is never taken for this computer.
  const bool special = a.scheme == "http" || a.scheme == "https";
  std::string_view authority = rest.substr(0, rest.find_first_of(special ? "/?#\\" : "/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    host = host.substr(0, close + 1);
  } else if (const std::size_t p = host.rfind(':'); p != std::string_view::npos) {
    port = host.substr(p + 1);
    host = host.substr(0, p);
  }
  // Digits only, up to 65535; an empty port means the scheme's own.
  unsigned long number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > 65535) return std::nullopt;
  }
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == '\\' || c == '"') {
      return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  a.host = ascii_lower(host);
  return a;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || is_canonical_ipv4_loopback(host);
}

bool is_loopback_address(std::string_view address) {
  auto parsed = parse_address(address);
  if (!parsed || !is_loopback_host(parsed->host)) return false;
  const auto transport = transport_address(address);
  return transport && transport->host == parsed->host;
}

std::expected<void, std::string> check_clear_text(std::string_view address) {
  // Plain http as written, or as libcurl reads it ("http:/host" has one slash too few for
  // the first, not for libcurl).
  const auto transport = transport_address(address);
  const bool clear =
      ascii_lower(address.substr(0, 7)) == "http://" || (transport && transport->scheme == "http");
  if (clear && !is_loopback_address(address)) return std::unexpected(clear_text_refusal(address));
  return {};
}

std::string clear_text_refusal(std::string_view address) {
  return "`" + std::string(address) +
         "` must use https, or http on this computer (127.0.0.1, localhost or [::1]).";
}

std::expected<NormalAddress, std::string> normal_address(std::string_view text) {
  detail::curl_ready();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::unexpected(std::string("out of memory"));
  const std::string copy(text);
  if (copy.find('\0') != std::string::npos)
    return std::unexpected(std::string("Malformed input to a URL function"));
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0);
      rc != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(rc)));
  }
  NormalAddress out;
  for (auto [part, slot] : {std::pair{CURLUPART_URL, &out.text}, {CURLUPART_SCHEME, &out.scheme}}) {
    char* value = nullptr;
    if (const CURLUcode rc = curl_url_get(url.get(), part, &value, 0);
        rc != CURLUE_OK || value == nullptr) {
      return std::unexpected(std::string(curl_url_strerror(rc)));
    }
    *slot = value;
    curl_free(value);
  }
  out.scheme = ascii_lower(out.scheme);
  return out;
}

}  // namespace kv_http
