#include "datasheets/child.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "datasheets/pdf.hpp"
#include "datasheets/protocol.hpp"
#include "store/files.hpp"

namespace korvane::datasheets {

namespace {

constexpr auto TEXT_DEADLINE = std::chrono::seconds(90);
constexpr int PARENT_GONE_EXIT = 3;

void silence_error_stream() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) ::close(null);
  }
}

// A watch thread that ends this process once the parent has ended. When the parent can't
// be opened there is no watch; when the thread can't start the child ends at once.
void watch_parent() {
  const char* value = std::getenv(PARENT_VAR);
  if (value == nullptr) return;
  const auto pid = parse_parent_pid(value);
  if (!pid) return;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(*pid), 0);
  if (fd < 0) {
    // The parent may already be gone by the time this child looks: that ends it too.
    if (errno == ESRCH) ::_exit(PARENT_GONE_EXIT);
    return;
  }
  try {
    std::thread([fd] {
      pollfd watch{static_cast<int>(fd), POLLIN, 0};
      while (true) {
        const int rc = ::poll(&watch, 1, -1);
        if (rc > 0) ::_exit(PARENT_GONE_EXIT);
        if (rc < 0 && errno != EINTR) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    ::_exit(OUT_OF_MEMORY_EXIT);
  }
}

// The job's bytes; more than the limit is refused as a whole. None when reading failed.
std::optional<std::string> read_job_bytes() {
  std::string bytes;
  char buffer[16384];
  while (bytes.size() <= JOB_LIMIT) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::expected<std::string, std::string> load_pdf(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > PDF_LIMIT)
    return std::unexpected(std::string(TOO_LARGE));
  auto bytes = read_file_capped(path, PDF_LIMIT);
  if (!bytes) return std::unexpected(std::string(NOT_OPENED));
  return std::move(*bytes);
}

Answer run_work(const Job& job) {
  if (const auto* read = std::get_if<ReadJob>(&job)) {
    auto bytes = load_pdf(read->path);
    if (!bytes) return FailedAnswer{bytes.error()};
    auto text = read_text(*bytes, std::chrono::steady_clock::now() + TEXT_DEADLINE);
    if (!text) return FailedAnswer{text.error()};
    return TextAnswer{std::move(*text)};
  }
  const auto& draw = std::get<DrawJob>(job);
  auto bytes = load_pdf(draw.path);
  if (!bytes) return FailedAnswer{bytes.error()};
  auto pictures = draw_pages(*bytes, draw.pages, draw.width);
  if (!pictures) return FailedAnswer{pictures.error()};
  PicturesAnswer answer;
  answer.pictures.reserve(pictures->size());
  for (const auto& png : *pictures) answer.pictures.push_back(base64(png));
  return answer;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<int> run_child(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != READ_PDF_ARG) return std::nullopt;
  silence_error_stream();
  ::signal(SIGPIPE, SIG_IGN);
  fence_memory();
  watch_parent();
  auto bytes = read_job_bytes();
  if (!bytes) return 2;
  Answer answer = FailedAnswer{std::string(UNKNOWN_JOB)};
  if (bytes->size() <= JOB_LIMIT) {
    if (auto job = parse_job(*bytes)) {
      try {
        answer = run_work(*job);
      } catch (...) {
        answer = FailedAnswer{std::string(READER_FAILED)};
      }
    }
  }
  return write_all(write_answer(answer)) ? 0 : 1;
}

}  // namespace korvane::datasheets
