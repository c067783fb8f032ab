// What the store's tests share: the list archives Python writes at test time, a
// folder that is removed afterwards, a clock the test moves, and a transport
// that plays the list's publisher, the Parts API and jlcsearch by address.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kv-catalog/net.hpp"

namespace kv_catalog::testing {

inline constexpr TimeMs DAY = 86'400'000;
inline constexpr TimeMs HOUR = 3'600'000;

// The folder of the archives make_lists.py writes, once per run, removed when the run ends.
inline const std::filesystem::path& list_archives() {
  struct Folder {
    std::filesystem::path path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder = [] {
    const auto out =
        std::filesystem::temp_directory_path() / ("kv-catalog-lists-" + std::to_string(::getpid()));
    const std::string command =
        "python3 \"" KV_TEST_DATA_DIR "/make_lists.py\" \"" + out.string() + "\"";
    if (std::system(command.c_str()) != 0) std::abort();
    return Folder{out};
  }();
  return folder.path;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string archive(std::string_view name) {
  return file_bytes(list_archives() / name);
}

// A generated list of `rows` rows (the benchmark's shape) in `folder`: "big.zip",
// and its database unpacked beside it as "big.db".
inline void write_big_list(const std::filesystem::path& folder, int rows) {
  const std::string dir = folder.string();
  const std::string make = "python3 \"" KV_TEST_DATA_DIR "/make_lists.py\" \"" + dir +
                           "\" --big " + std::to_string(rows) +
                           " > /dev/null && python3 -c \"import zipfile,sys; "
                           "z=zipfile.ZipFile(sys.argv[1]+'/big.zip'); "
                           "open(sys.argv[1]+'/big.db','wb').write(z.read(z.namelist()[0]))\" \"" +
                           dir + "\"";
  if (std::system(make.c_str()) != 0) std::abort();
}

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    static std::atomic<int> n{0};
    path = std::filesystem::temp_directory_path() /
           ("kv-catalog-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A clock the test sets; sleeps move it on.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(TimeMs start) : now_(start) {}
  TimeMs now_ms() const override { return now_.load(); }
  bool sleep(std::int64_t ms, const Cancel& cancel) const override {
    if (cancel.cancelled()) return false;
    now_ += ms;
    return true;
  }
  void set(TimeMs t) { now_ = t; }
  void advance(TimeMs ms) { now_ += ms; }

 private:
  mutable std::atomic<TimeMs> now_;
};

// Answers every request through the handler and keeps what was sent.
class RoutedTransport final : public HttpTransport {
 public:
  using Handler =
      std::function<std::expected<HttpResponse, HttpFailure>(const HttpRequest&, const Cancel&)>;
  explicit RoutedTransport(Handler handler) : handler_(std::move(handler)) {}
  std::expected<HttpResponse, HttpFailure> send(HttpRequest request,
                                                const Cancel& cancel) const override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(request);
    }
    if (cancel.cancelled())
      return std::unexpected(HttpFailure{"cancelled", HttpFailureKind::Other});
    return handler_(request, cancel);
  }
  std::vector<HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }
  void forget() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  mutable std::vector<HttpRequest> sent_;
};

inline HttpResponse answer(std::uint16_t status, std::string body = {},
                           std::vector<HttpHeader> headers = {}) {
  return {status, std::move(headers), std::move(body)};
}

}  // namespace kv_catalog::testing
