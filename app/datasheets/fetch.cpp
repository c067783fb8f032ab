#include "datasheets/fetch.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <vector>

#include "kv-http/curl_setup.hpp"
#include "platform/runtime.hpp"

namespace korvane::datasheets {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(begin, end - begin + 1);
}

// An absolute address in its parts; `authority` holds "//" and the host when present.
struct Parts {
  std::string scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string text() const {
    std::string out = scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
  }
};

std::optional<std::size_t> scheme_end(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// The part after the scheme: "//authority", the path, "?query", "#fragment".
void split_rest(std::string_view rest, Parts& parts) {
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    parts.authority = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  parts.path = std::string(rest);
}

std::optional<Parts> parse_absolute(std::string_view text) {
  const auto end = scheme_end(text);
  if (!end) return std::nullopt;
  Parts parts;
  parts.scheme = ascii_lower(text.substr(0, *end));
  split_rest(text.substr(*end + 1), parts);
  return parts;
}

std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t begin = path.starts_with('/') ? 1 : 0;
  bool trailing = false;
  while (begin <= path.size()) {
    const auto slash = path.find('/', begin);
    const auto segment = path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
    trailing = false;
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (segment == ".") {
      trailing = true;
    } else {
      out.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  std::string result;
  for (const auto segment : out) result += "/" + std::string(segment);
  if (trailing || result.empty()) result += "/";
  return result;
}

std::string authority_host(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    return ascii_lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return ascii_lower(authority.substr(0, authority.find(':')));
}

}  // namespace

std::string host_of(std::string_view url) {
  const auto parts = parse_absolute(url);
  if (!parts || !parts->authority) return {};
  return authority_host(*parts->authority);
}

std::optional<std::string> resolve_reference(std::string_view base_text, std::string_view reference) {
  auto base = parse_absolute(base_text);
  if (!base) return std::nullopt;
  std::string ref;
  for (const char c : trim(reference)) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    ref.push_back(c == '\\' ? '/' : c);
  }
  Parts out;
  const auto end = scheme_end(ref);
  if (end && !(ascii_lower(std::string_view(ref).substr(0, *end)) == base->scheme &&
               !std::string_view(ref).substr(*end + 1).starts_with("//"))) {
    auto absolute = parse_absolute(ref);
    if (!absolute) return std::nullopt;
    out = std::move(*absolute);
    out.path = out.authority ? remove_dot_segments(out.path.empty() ? "/" : out.path) : out.path;
  } else {
    if (end) ref = ref.substr(*end + 1);  // "https:path" against an https base is relative
    Parts r;
    split_rest(ref, r);
    out.scheme = base->scheme;
    if (r.authority) {
      out.authority = r.authority;
      out.path = remove_dot_segments(r.path.empty() ? "/" : r.path);
      out.query = r.query;
    } else {
      out.authority = base->authority;
      if (r.path.empty()) {
        out.path = base->path;
        out.query = r.query ? r.query : base->query;
      } else {
        std::string merged;
        if (r.path.starts_with('/')) {
          merged = r.path;
        } else {
          const auto slash = base->path.rfind('/');
          merged = (slash == std::string::npos ? std::string("/") : base->path.substr(0, slash + 1)) + r.path;
        }
        out.path = remove_dot_segments(merged);
        out.query = r.query;
      }
    }
    out.fragment = r.fragment;
  }
  if ((out.scheme == "https" || out.scheme == "http") && (!out.authority || authority_host(*out.authority).empty()))
    return std::nullopt;
  return out.text();
}

std::string datasheet_transport_text(TransportFailure kind, std::string_view error, std::string_view url) {
  switch (kind) {
    case TransportFailure::timed_out: return "the site didn't answer in time";
    case TransportFailure::no_connection: return "the site couldn't be reached";
    case TransportFailure::other: break;
  }
  std::string text(error);
  if (!url.empty()) {
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.erase(at, url.size());
  }
  return "the download failed (" + std::string(trim(text)) + ")";
}

Task<std::expected<std::string, std::string>> download_pdf(Fetcher& fetcher, std::string url) {
  using Clock = std::chrono::steady_clock;
  const std::string too_large = "it is larger than " + std::to_string(fetcher.max_bytes / 1'000'000) + " MB";
  std::string current = std::move(url);
  for (std::uint64_t attempt = 0;; ++attempt) {
    // Requests to one host start at least one interval apart, across all downloads.
    Clock::time_point start;
    {
      std::lock_guard lock(fetcher.next_request_mutex);
      const auto now = Clock::now();
      auto& next = fetcher.next_request[host_of(current)];
      start = next > now ? next : now;
      next = start + fetcher.host_interval;
    }
    if (const auto wait = start - Clock::now(); wait > Clock::duration::zero()) {
      auto pause = sleep_for(wait);
      co_await std::move(pause);
    }
    auto getting = fetcher.client->get(current);
    auto response = co_await std::move(getting);
    if (!response) co_return std::unexpected(std::move(response.error()));
    const std::uint16_t status = (*response)->status();
    if (status >= 300 && status <= 399) {
      const auto location = (*response)->header("location");
      if (!location) co_return std::unexpected(std::string("the site redirected nowhere"));
      auto next = resolve_reference(current, *location);
      if (!next) co_return std::unexpected(std::string("the site redirected to an address that doesn't work"));
      current = std::move(*next);
      if (!current.starts_with("https:"))
        co_return std::unexpected(std::string("the link redirected to an address that isn't https"));
      response->reset();
      if (attempt >= fetcher.max_redirects)
        co_return std::unexpected("the link redirected more than " + std::to_string(fetcher.max_redirects) + " times");
      continue;
    }
    if (status != 200) co_return std::unexpected("the site answered with status " + std::to_string(status));
    if (const auto type = (*response)->header("content-type")) {
      const std::string kind = ascii_lower(trim(std::string_view(*type).substr(0, type->find(';'))));
      static constexpr std::string_view ACCEPTED[] = {
          "", "application/pdf", "application/x-pdf", "application/octet-stream",
          "binary/octet-stream", "application/download", "application/force-download"};
      if (kind == "text/html" || kind == "application/xhtml+xml")
        co_return std::unexpected(std::string("the link leads to a web page, not a PDF"));
      if (std::find(std::begin(ACCEPTED), std::end(ACCEPTED), kind) == std::end(ACCEPTED))
        co_return std::unexpected("the link leads to " + kind + ", not a PDF");
    }
    if (const auto length = (*response)->header("content-length")) {
      std::string_view digits = *length;
      if (digits.starts_with('+')) digits.remove_prefix(1);
      std::uint64_t value = 0;
      bool number = !digits.empty();
      for (const char c : digits) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
          number = false;
          break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (number && value > fetcher.max_bytes) co_return std::unexpected(too_large);
    }
    std::string body;
    while (true) {
      auto reading = (*response)->chunk();
      auto piece = co_await std::move(reading);
      if (!piece) co_return std::unexpected(std::move(piece.error()));
      if (!*piece) break;
      if (body.size() + (*piece)->size() > fetcher.max_bytes) co_return std::unexpected(too_large);
      body += **piece;
    }
    const std::string_view head = std::string_view(body).substr(0, 1024);
    if (head.find("%PDF-") == std::string_view::npos)
      co_return std::unexpected(std::string("what the link leads to isn't a PDF"));
    co_return body;
  }
}

// ---- libcurl ----

namespace {

constexpr std::size_t QUEUE_BYTES = 1 << 20;

// One transfer, run by libcurl on a blocking thread and read from the async side.
struct Transfer {
  std::mutex mutex;
  std::condition_variable changed;
  // `in_head` holds between a status line and the blank line that ends its head.
  bool in_head = false, head_done = false, finished = false, abandoned = false;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::deque<std::string> chunks;
  std::size_t queued = 0;
  std::optional<std::string> failure;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  std::lock_guard lock(t.mutex);
  if (t.head_done) return size * count;  // trailers after the body change nothing
  if (line.starts_with("HTTP/")) {
    // Every status line starts a fresh head, so an interim answer's fields never mix
    // into the final one's.
    t.headers.clear();
    t.in_head = true;
    const auto space = line.find(' ');
    t.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (trim(line).empty()) {
    if (t.in_head && t.status >= 200) {
      t.head_done = true;
      t.changed.notify_all();
    }
    t.in_head = false;
  } else if (!t.in_head) {
    // A field outside a head belongs to no answer.
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t.headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::unique_lock lock(t.mutex);
  t.changed.wait(lock, [&] { return t.abandoned || t.queued < QUEUE_BYTES; });
  if (t.abandoned) return 0;
  t.chunks.emplace_back(data, size * count);
  t.queued += size * count;
  t.changed.notify_all();
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  std::lock_guard lock(t.mutex);
  return t.abandoned ? 1 : 0;
}

class CurlResponse final : public DatasheetResponse {
 public:
  CurlResponse(Runtime& runtime, std::shared_ptr<Transfer> transfer, std::string url)
      : runtime_(runtime), transfer_(std::move(transfer)), url_(std::move(url)) {}
  ~CurlResponse() override {
    std::lock_guard lock(transfer_->mutex);
    transfer_->abandoned = true;
    transfer_->changed.notify_all();
  }
  std::uint16_t status() const override {
    std::lock_guard lock(transfer_->mutex);
    return static_cast<std::uint16_t>(transfer_->status);
  }
  std::optional<std::string> header(std::string_view name) const override {
    std::lock_guard lock(transfer_->mutex);
    for (const auto& [key, value] : transfer_->headers)
      if (key == name) return value;
    return std::nullopt;
  }
  Task<std::expected<std::optional<std::string>, std::string>> chunk() override {
    auto waiting = runtime_.spawn_blocking([t = transfer_]() -> std::expected<std::optional<std::string>, std::string> {
      std::unique_lock lock(t->mutex);
      t->changed.wait(lock, [&] { return !t->chunks.empty() || t->finished; });
      if (!t->chunks.empty()) {
        std::string piece = std::move(t->chunks.front());
        t->chunks.pop_front();
        t->queued -= piece.size();
        t->changed.notify_all();
        return piece;
      }
      if (t->failure) return std::unexpected(*t->failure);
      return std::optional<std::string>();
    });
    auto joining = waiting.join();
    auto joined = co_await std::move(joining);
    if (!joined) co_return std::unexpected(std::string("the download failed (it stopped unexpectedly)"));
    co_return std::move(*joined);
  }

 private:
  Runtime& runtime_;
  std::shared_ptr<Transfer> transfer_;
  std::string url_;
};

class CurlClient final : public DatasheetClient {
 public:
  CurlClient(Runtime& runtime, std::string ca_file, std::chrono::seconds stall_time)
      : runtime_(runtime), ca_file_(std::move(ca_file)), stall_time_(stall_time) {}

  Task<std::expected<std::unique_ptr<DatasheetResponse>, std::string>> get(std::string url) override {
    auto transfer = std::make_shared<Transfer>();
    // The transfer runs on its own blocking thread; its handle is dropped, it ends by
    // itself once done or abandoned.
    (void)runtime_.spawn_blocking(
        [transfer, url, ca = ca_file_, stall = stall_time_] { perform(*transfer, url, ca, stall); });
    auto waiting = runtime_.spawn_blocking([transfer] {
      std::unique_lock lock(transfer->mutex);
      transfer->changed.wait(lock, [&] { return transfer->head_done || transfer->finished; });
      return transfer->head_done ? std::optional<std::string>() : transfer->failure;
    });
    auto joining = waiting.join();
    auto joined = co_await std::move(joining);
    if (!joined) co_return std::unexpected(std::string("the download failed (it stopped unexpectedly)"));
    if (*joined) co_return std::unexpected(std::move(**joined));
    if (!transfer->head_done) co_return std::unexpected(std::string("the download failed (no answer)"));
    co_return std::make_unique<CurlResponse>(runtime_, transfer, url);
  }

 private:
  static void perform(Transfer& t, const std::string& url, const std::string& ca_file,
                      std::chrono::seconds stall_time) {
    kv_http::detail::curl_ready();
    CURL* handle = curl_easy_init();
    std::string failure;
    if (handle == nullptr) {
      failure = "Korvane couldn't set up its connection (libcurl could not start).";
    } else {
      char error[CURL_ERROR_SIZE] = {};
      curl_slist* headers = curl_slist_append(nullptr, "Accept: application/pdf");
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(DATASHEET_USER_AGENT).c_str());
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
      // No limit on the whole transfer, but one that stalls (under a byte a second for the
      // whole stall time) ends as timed out instead of holding its threads for good.
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_time.count()));
      // Behind an https proxy the tunnel's own "200 Connection established" head must not
      // reach the header callback as if it were the site's answer.
      curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
      const CURLcode code = curl_easy_perform(handle);
      if (code != CURLE_OK) {
        TransportFailure kind = TransportFailure::other;
        if (code == CURLE_OPERATION_TIMEDOUT) kind = TransportFailure::timed_out;
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
            code == CURLE_COULDNT_RESOLVE_PROXY)
          kind = TransportFailure::no_connection;
        failure = datasheet_transport_text(kind, error[0] != '\0' ? error : curl_easy_strerror(code), url);
      }
      curl_slist_free_all(headers);
      curl_easy_cleanup(handle);
    }
    std::lock_guard lock(t.mutex);
    if (!failure.empty() && !t.abandoned) t.failure = std::move(failure);
    t.finished = true;
    t.changed.notify_all();
  }

  Runtime& runtime_;
  std::string ca_file_;
  std::chrono::seconds stall_time_;
};

}  // namespace

std::shared_ptr<DatasheetClient> curl_datasheet_client(Runtime& runtime, std::string ca_file,
                                                       std::chrono::seconds stall_time) {
  return std::make_shared<CurlClient>(runtime, std::move(ca_file), stall_time);
}

}  // namespace korvane::datasheets
