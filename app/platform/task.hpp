#pragma once

// The coroutine type of the application's asynchronous code. Only the light awaitable
// header is pulled in here; executors, timers and operators stay in platform sources.
#include <boost/asio/awaitable.hpp>

namespace korvane {

template <class T>
using Task = boost::asio::awaitable<T>;

}  // namespace korvane
