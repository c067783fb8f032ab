// Included only by platform sources: suspends a coroutine on a primitive's waiter list
// and honours cancellation (so a race can abandon the wait).
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/task.hpp"
#include "platform/waiters.hpp"

namespace korvane::detail {

struct Resumer {
  std::mutex mutex;
  std::move_only_function<void(boost::system::error_code)> resume;  // empty once fired
  std::uint64_t id = 0;
  bool cancel_requested = false;

  void fire(boost::system::error_code ec) {
    std::move_only_function<void(boost::system::error_code)> f;
    {
      std::lock_guard lock(mutex);
      f = std::move(resume);
      resume = nullptr;
    }
    if (f) f(ec);
  }
};

// `enqueue(wake)` either answers 0 (the primitive is ready and wake is dropped) or keeps
// `wake` and answers its waiter id; `cancel(id)` removes a kept waiter and answers whether
// it was still waiting. A cancelled wait throws boost::system::system_error, so callers
// keep the returned awaitable in a named local: g++ 12 destroys temporaries of a co_await
// operand twice when the await throws.
template <class Enqueue, class Cancel>
Task<void> suspend(Enqueue enqueue, Cancel cancel) {
  namespace asio = boost::asio;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      [&](auto handler) {
        auto resumer = std::make_shared<Resumer>();
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        resumer->resume = [h = std::move(handler), executor](boost::system::error_code ec) mutable {
          asio::post(executor, [h = std::move(h), ec]() mutable { std::move(h)(ec); });
        };
        if (slot.is_connected()) {
          slot.assign([resumer, cancel](asio::cancellation_type) {
            std::uint64_t id;
            {
              std::lock_guard lock(resumer->mutex);
              if (!resumer->resume) return;
              if (resumer->id == 0) {
                resumer->cancel_requested = true;
                return;
              }
              id = resumer->id;
            }
            if (cancel(id)) resumer->fire(asio::error::operation_aborted);
          });
        }
        const std::uint64_t id = enqueue([resumer] { resumer->fire({}); });
        if (id == 0) {
          resumer->fire({});
          return;
        }
        bool cancel_now;
        {
          std::lock_guard lock(resumer->mutex);
          resumer->id = id;
          cancel_now = resumer->cancel_requested;
        }
        if (cancel_now && cancel(id)) resumer->fire(asio::error::operation_aborted);
      },
      asio::use_awaitable);
}

}  // namespace korvane::detail
