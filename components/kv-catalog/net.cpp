#include "kv-catalog/net.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "kv-http/address.hpp"

namespace kv_catalog {

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The host itself or any host under it.
bool in_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The outside services' hosts named by the lookup rule.
constexpr std::string_view JLCPCB_DOMAIN = "jlcpcb.com";
constexpr std::string_view PARTS_API_HOST = "open.jlcpcb.com";
constexpr std::string_view EASYEDA_DOMAIN = "easyeda.com";

constexpr std::string_view JLCPCB_REASON =
    "JLCPCB's website API is off limits to programs (its robots.txt disallows /api); use the "
    "JLCPCB Parts API with your own keys";
constexpr std::string_view EASYEDA_REASON = "EasyEDA's terms forbid automated access";
constexpr std::string_view NOT_AN_ADDRESS = "it isn't a web address";
constexpr std::string_view NOT_HTTPS = "it doesn't use https";

NetError refused(std::string_view target, std::string_view reason) {
  return NetError{.kind = NetError::Kind::Refused, .service = std::string(target),
                  .detail = std::string(reason)};
}

NetError cancelled() { return NetError{.kind = NetError::Kind::Cancelled}; }

bool slow_down_status(std::uint16_t status) { return status == 429 || status == 430 || status == 437; }

}  // namespace

std::optional<std::string_view> header_value(const std::vector<HttpHeader>& headers,
                                             std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (same_ascii_nocase(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

void CancelFlag::raise() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  raised_.notify_all();
}

bool CancelFlag::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancelFlag::wait(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  return raised_.wait_for(lock, duration, [this] { return cancelled_; });
}

namespace {
class Never final : public Cancel {
 public:
  bool cancelled() const override { return false; }
  bool wait(std::chrono::milliseconds duration) const override {
    std::this_thread::sleep_for(duration);
    return false;
  }
};
}  // namespace

const Cancel& never_cancelled() {
  static const Never never;
  return never;
}

TimeMs SystemClock::now_ms() const {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::milliseconds>(since).count();
}

bool SystemClock::sleep(std::int64_t ms, const Cancel& cancel) const {
  if (ms <= 0) return !cancel.cancelled();
  return !cancel.wait(std::chrono::milliseconds(ms));
}

std::expected<HttpResponse, HttpFailure> FailingTransport::send(HttpRequest,
                                                                const Cancel&) const {
  return std::unexpected(HttpFailure{sentence_, HttpFailureKind::ConnectFailed});
}

std::string NetError::text() const {
  switch (kind) {
    case Kind::Unreachable:
      return "couldn't reach " + service + " (" + detail + ")";
    case Kind::SlowDown:
      return service + " asked Korvane to slow down; it will be asked again after " +
             format_utc_time(until);
    case Kind::ServerProblem:
      return service + " had a problem (HTTP " + std::to_string(status) + "); try again later";
    case Kind::TooLarge:
      return service + " sent more than 64 MB, which isn't what was asked for";
    case Kind::Refused:
      return "Korvane doesn't request " + service + ": " + detail;
    case Kind::Cancelled:
      break;
  }
  return "the lookup was cancelled";
}

std::optional<WebAddress> parse_web_address(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) {
    return std::nullopt;
  }
  for (char c : scheme) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  WebAddress out;
  out.scheme = ascii_lower(scheme);
  std::string_view rest = text.substr(colon + 1);
  const bool special = out.scheme == "http" || out.scheme == "https";
  // The transport takes any run of slashes after a web scheme as the start of the host,
  // so the host is read the same way here.
  std::size_t slashes = 0;
  while (slashes < rest.size() && (rest[slashes] == '/' || (special && rest[slashes] == '\\'))) {
    ++slashes;
  }
  if (special ? slashes > 0 : slashes >= 2) {
    rest.remove_prefix(slashes);
    const std::size_t end = rest.find_first_of(special ? "/?#\\" : "/?#");
    const std::string authority(rest.substr(0, end));
    auto parsed = kv_http::parse_address(out.scheme + "://" + authority);
    if (!parsed) return std::nullopt;
    out.host = std::move(parsed->host);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (special) {
    return std::nullopt;
  }
  out.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  // A web address's backslashes are read as slashes by browsers; the rule sees them so.
  if (special) std::replace(out.path.begin(), out.path.end(), '\\', '/');
  return out;
}

std::optional<std::string> host_key(std::string_view address) {
  auto parsed = parse_web_address(address);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return std::move(parsed->host);
}

std::optional<std::string_view> lookup_refusal(const WebAddress& address) {
  const std::string host = ascii_lower(address.host);
  const std::string path = ascii_lower(address.path);
  if (in_domain(host, JLCPCB_DOMAIN) && host != PARTS_API_HOST &&
      (path.starts_with("/api") || path.starts_with("/shoppingcart"))) {
    return JLCPCB_REASON;
  }
  if (in_domain(host, EASYEDA_DOMAIN)) return EASYEDA_REASON;
  return std::nullopt;
}

std::optional<std::int64_t> retry_after(const std::vector<HttpHeader>& headers, TimeMs now) {
  const auto found = header_value(headers, "retry-after");
  if (!found) return std::nullopt;
  std::string_view value = *found;
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  if (value.empty() || value == "+" || value == "-") return std::nullopt;
  std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t seconds = 0;
    bool fits = true;
    for (char c : digits) {
      if (__builtin_mul_overflow(seconds, 10u, &seconds) ||
          __builtin_add_overflow(seconds, static_cast<unsigned>(c - '0'), &seconds)) {
        fits = false;
        break;
      }
    }
    if (fits) {
      if (seconds > static_cast<std::uint64_t>(I64_MAX / 1000)) return I64_MAX;
      return static_cast<std::int64_t>(seconds) * 1000;
    }
  }
  const auto date = parse_header_date(value);
  if (!date) return std::nullopt;
  return std::max<std::int64_t>(0, sub_saturating(*date, now));
}

std::expected<std::int64_t, TimeMs> HostPacer::reserve(std::string_view host, TimeMs now,
                                                       std::int64_t max_wait_ms) {
  std::lock_guard lock(mutex_);
  Entry& entry = hosts_[std::string(host)];
  TimeMs start = now;
  if (entry.next_slot) start = std::max(start, *entry.next_slot);
  if (entry.paused_until) start = std::max(start, *entry.paused_until);
  const std::int64_t wait = std::max<std::int64_t>(0, sub_saturating(start, now));
  if (wait > max_wait_ms) return std::unexpected(start);
  entry.next_slot = add_saturating(start, spacing_ms_);
  return wait;
}

TimeMs HostPacer::slow_down(std::string_view host, TimeMs now,
                            std::optional<std::int64_t> retry_ms) {
  constexpr std::int64_t CAP = 600'000;
  constexpr std::int64_t DAY = 86'400'000;
  std::lock_guard lock(mutex_);
  Entry& entry = hosts_[std::string(host)];
  entry.backoff_ms = entry.backoff_ms == 0 ? 2'000 : std::min(CAP, entry.backoff_ms * 2);
  std::int64_t pause = entry.backoff_ms;
  if (retry_ms) pause = *retry_ms < 1'000 ? 1'000 : std::min(DAY, *retry_ms);
  TimeMs until = add_saturating(now, pause);
  if (entry.paused_until && *entry.paused_until > until) until = *entry.paused_until;
  entry.paused_until = until;
  return until;
}

void HostPacer::reset(std::string_view host) {
  std::lock_guard lock(mutex_);
  if (auto it = hosts_.find(std::string(host)); it != hosts_.end()) it->second.backoff_ms = 0;
}

std::optional<TimeMs> HostPacer::is_paused(std::string_view host, TimeMs now) const {
  std::lock_guard lock(mutex_);
  const auto it = hosts_.find(std::string(host));
  if (it == hosts_.end() || !it->second.paused_until || now >= *it->second.paused_until) {
    return std::nullopt;
  }
  return it->second.paused_until;
}

std::expected<HttpResponse, NetError> WebClient::fetch(const HttpRequest& request) const {
  constexpr int ATTEMPTS = 3;
  const auto address = parse_web_address(request.url);
  if (!address) return std::unexpected(refused(request.url, NOT_AN_ADDRESS));
  if (const auto reason = lookup_refusal(*address)) {
    return std::unexpected(refused(request.url, *reason));
  }
  // Requests may carry keys: plain http only to this computer.
  if (!kv_http::check_clear_text(request.url)) {
    return std::unexpected(refused(request.url, NOT_HTTPS));
  }
  const std::string& host = address->host;
  std::vector<HttpHeader> headers = request.headers;
  headers.push_back({"User-Agent", user_agent});

  for (int attempt = 1;; ++attempt) {
    if (cancel.cancelled()) return std::unexpected(cancelled());
    const TimeMs now = clock.now_ms();
    const auto wait = pacer.reserve(host, now, max_wait_ms);
    if (!wait) {
      return std::unexpected(
          NetError{.kind = NetError::Kind::SlowDown, .service = host, .until = wait.error()});
    }
    if (*wait > 0 && (!clock.sleep(*wait, cancel) || cancel.cancelled())) {
      return std::unexpected(cancelled());
    }
    HttpRequest copy{request.url, headers, request.post ? request.body : std::string(),
                     request.post};
    auto sent = transport.send(std::move(copy), cancel);
    if (cancel.cancelled()) return std::unexpected(cancelled());
    if (!sent) {
      if (sent.error().kind == HttpFailureKind::TooLarge) {
        return std::unexpected(NetError{.kind = NetError::Kind::TooLarge, .service = host});
      }
      return std::unexpected(NetError{.kind = NetError::Kind::Unreachable, .service = host,
                                      .detail = std::move(sent.error().message)});
    }
    const std::uint16_t status = sent->status;
    const bool slow = slow_down_status(status);
    if (slow || status >= 500) {
      const TimeMs now2 = clock.now_ms();
      const TimeMs until = pacer.slow_down(host, now2, retry_after(sent->headers, now2));
      const std::int64_t pause = std::max<std::int64_t>(0, sub_saturating(until, now2));
      if (attempt < ATTEMPTS && pause <= max_wait_ms) continue;
      if (slow) {
        return std::unexpected(
            NetError{.kind = NetError::Kind::SlowDown, .service = host, .until = until});
      }
      return std::unexpected(
          NetError{.kind = NetError::Kind::ServerProblem, .service = host, .status = status});
    }
    pacer.reset(host);
    return std::move(*sent);
  }
}

TimeMs WebClient::slow_down_url(std::string_view address) const {
  return pacer.slow_down(host_key(address).value_or(std::string()), clock.now_ms(), std::nullopt);
}

}  // namespace kv_catalog
