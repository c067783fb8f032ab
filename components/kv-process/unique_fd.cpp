#include "kv-process/unique_fd.hpp"

#include <unistd.h>

namespace kv_process {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close_checked() {
  return ::close(std::exchange(fd_, -1));
}

}  // namespace kv_process
