#pragma once

#include <atomic>
#include <memory>

namespace kv_process {

// A flag polled by blocking work to stop early. Copies share one flag.
class StopFlag {
 public:
  StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void stop() const { flag_->store(true, std::memory_order_release); }
  bool is_stopped() const { return flag_->load(std::memory_order_acquire); }
  // The flag itself, for engines that poll an atomic; lives as long as any copy.
  const std::atomic<bool>* flag() const { return flag_.get(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace kv_process
