// Walkers over an object's members and an array's elements: the one loop every reader
// of a container shares, whatever its element type.
//
//   return read_members(src, link, [&](std::string_view key) -> ReadStatus {
//     std::string k(key);  // the key lives until the next call on src
//     if (auto ok = src.enter_value(); !ok) return ok;
//     return Codec<T>::read(item, src, link.entry(k));
//   });
//
// Each walker opens the container (the caller has peeked that it is one), calls the
// function for every member (with its key, before the value is entered, so a refusal of
// the key itself is placed at the key) or element (with its index), then `at_end`, when
// given, while the container is still open (checks of what was missing are placed
// there), and closes it. A failure is recorded at `link` unless a deeper step recorded
// one first; a key that does not read is recorded at the non-text key step.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kv-json/source.hpp"

namespace kv_json {

// A non-owning reference to something callable, valid while that is.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, Args...>) FunctionRef(F&& f)
  noexcept  // NOLINT: converts like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  explicit operator bool() const noexcept { return call_ != nullptr; }
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

using MemberFn = FunctionRef<ReadStatus(std::string_view key)>;
using ElementFn = FunctionRef<ReadStatus(std::uint64_t index)>;
using EndFn = FunctionRef<ReadStatus()>;

ReadStatus read_members(Source& src, const Link& link, MemberFn member, EndFn at_end = {});
ReadStatus read_elements(Source& src, const Link& link, ElementFn element, EndFn at_end = {});

}  // namespace kv_json
