#pragma once

#include <utility>

namespace kv_process {

// The one owner of a file descriptor in the program: closes it on every path out.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // Closing reports the last deferred write error on some file systems, so a writer
  // checks it instead of dropping it in the destructor. Answers close's result.
  int close_checked();

 private:
  int fd_ = -1;
};

}  // namespace kv_process
