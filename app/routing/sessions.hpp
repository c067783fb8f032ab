// The interactive routing sessions between two commands: each route or drag the user is
// drawing lives under a number, is driven by one step at a time under its own lock, and
// goes when it is finished, cancelled or replaced by a newer start in its project.
//
//   std::uint64_t id = registry.insert(project, epoch, std::move(route));
//   auto entry = registry.get(id);
//   if (entry && (*entry)->announce(generation)) answer(SUPERSEDED);
//   auto proposal = (*entry)->route_move(generation, [&](Route& r) { return move(r, at); });
//
// Moves carry a generation: a move whose generation is not above every earlier one of its
// session, or that a newer one overtakes while it waits or runs, answers SUPERSEDED.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korvane::routing {

inline constexpr std::string_view SESSION_ENDED = "That route has ended. Start it again.";
inline constexpr std::string_view NOT_A_DRAG = "That session is a route, not a drag.";
inline constexpr std::string_view NOT_A_ROUTE = "That session is a drag, not a route.";
inline constexpr std::string_view SUPERSEDED = "Superseded by a newer move.";

template <class RouteT, class DragT>
class SessionEntry {
 public:
  // What a start hands in and a finish takes out.
  using Held = std::variant<std::unique_ptr<RouteT>, std::unique_ptr<DragT>>;

  SessionEntry(std::string project, std::uint64_t epoch, Held state)
      : project_(std::move(project)), epoch_(epoch) {
    std::visit([this](auto& held) { state_ = std::move(held); }, state);
  }

  const std::string& project() const { return project_; }
  std::uint64_t epoch() const { return epoch_; }
  std::uint64_t latest_generation() const { return latest_.load(std::memory_order_acquire); }

  // Raises the latest generation to `generation`; true when an earlier move already had
  // this generation or a later one (the move is superseded at once). Called before the
  // entry's lock is waited for, so a newer move overtakes the ones queued behind a step.
  bool announce(std::uint64_t generation) {
    std::uint64_t seen = latest_.load(std::memory_order_acquire);
    while (seen < generation && !latest_.compare_exchange_weak(seen, generation, std::memory_order_acq_rel)) {
    }
    return seen >= generation;
  }
  // Raises the generation without a move of its own (a move of the other kind).
  void raise(std::uint64_t generation) { announce(generation); }

  // A step on a route, under the entry's lock for its whole length; `op` answers a
  // std::expected with a sentence as its error.
  template <class Op>
  auto route_step(Op op) -> std::invoke_result_t<Op, RouteT&> {
    std::lock_guard lock(mutex_);
    if (auto broken = broken_sentence()) return std::unexpected(std::move(*broken));
    RouteT* route = held_route();
    if (!route) return std::unexpected(kind_refusal(true));
    return op(*route);
  }
  template <class Op>
  auto drag_step(Op op) -> std::invoke_result_t<Op, DragT&> {
    std::lock_guard lock(mutex_);
    if (auto broken = broken_sentence()) return std::unexpected(std::move(*broken));
    DragT* drag = held_drag();
    if (!drag) return std::unexpected(kind_refusal(false));
    return op(*drag);
  }

  // A move of an announced generation: refused when overtaken before the lock was held,
  // and its proposal thrown away when overtaken while it ran.
  template <class Op>
  auto route_move(std::uint64_t generation, Op op) -> std::invoke_result_t<Op, RouteT&> {
    std::lock_guard lock(mutex_);
    if (auto broken = broken_sentence()) return std::unexpected(std::move(*broken));
    RouteT* route = held_route();
    if (!route) return std::unexpected(kind_refusal(true));
    return moved(generation, op, *route);
  }
  template <class Op>
  auto drag_move(std::uint64_t generation, Op op) -> std::invoke_result_t<Op, DragT&> {
    std::lock_guard lock(mutex_);
    if (auto broken = broken_sentence()) return std::unexpected(std::move(*broken));
    DragT* drag = held_drag();
    if (!drag) return std::unexpected(kind_refusal(false));
    return moved(generation, op, *drag);
  }

  // A step that failed part way may have left the session half changed: every later
  // operation answers `sentence` instead, until the session is taken out or replaced.
  // Never waits for a running step.
  void poison(std::string sentence) {
    std::lock_guard lock(broken_mutex_);
    if (!broken_) broken_ = std::move(sentence);
  }

  // The session out of the entry, which is ended from now on; a second take answers
  // SESSION_ENDED, a take of a poisoned session its sentence.
  std::expected<Held, std::string> take() {
    std::lock_guard lock(mutex_);
    State was = std::exchange(state_, std::monostate{});
    if (std::holds_alternative<std::monostate>(was)) return std::unexpected(std::string(SESSION_ENDED));
    if (auto broken = broken_sentence()) return std::unexpected(std::move(*broken));
    if (auto* route = std::get_if<std::unique_ptr<RouteT>>(&was)) return Held(std::move(*route));
    if (auto* drag = std::get_if<std::unique_ptr<DragT>>(&was)) return Held(std::move(*drag));
    return std::unexpected(std::string(SESSION_ENDED));
  }

 private:
  using State = std::variant<std::monostate, std::unique_ptr<RouteT>, std::unique_ptr<DragT>>;

  std::optional<std::string> broken_sentence() const {
    std::lock_guard lock(broken_mutex_);
    return broken_;
  }
  RouteT* held_route() {
    auto* route = std::get_if<std::unique_ptr<RouteT>>(&state_);
    return route ? route->get() : nullptr;
  }
  DragT* held_drag() {
    auto* drag = std::get_if<std::unique_ptr<DragT>>(&state_);
    return drag ? drag->get() : nullptr;
  }
  // Held under the lock: ended, or the other kind.
  std::string kind_refusal(bool wanted_route) const {
    if (std::holds_alternative<std::monostate>(state_)) return std::string(SESSION_ENDED);
    return std::string(wanted_route ? NOT_A_ROUTE : NOT_A_DRAG);
  }

  template <class Op, class Session>
  auto moved(std::uint64_t generation, Op& op, Session& session) -> std::invoke_result_t<Op, Session&> {
    if (generation < latest_generation()) return std::unexpected(std::string(SUPERSEDED));
    auto result = op(session);
    if (result && latest_generation() > generation) return std::unexpected(std::string(SUPERSEDED));
    return result;
  }

  std::string project_;
  std::uint64_t epoch_ = 0;
  std::atomic<std::uint64_t> latest_{0};
  std::mutex mutex_;
  State state_;
  mutable std::mutex broken_mutex_;
  std::optional<std::string> broken_;
};

template <class RouteT, class DragT>
class SessionRegistry {
 public:
  using Entry = SessionEntry<RouteT, DragT>;
  using Handle = std::shared_ptr<Entry>;

  // The new session's id (1, 2, 3, … across every project, never reused); the project's
  // older sessions leave the map first. A step running on one of them finishes, but no
  // later command finds it.
  std::uint64_t insert(std::string project, std::uint64_t epoch, typename Entry::Held state) {
    const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_acq_rel) + 1;
    auto entry = std::make_shared<Entry>(std::move(project), epoch, std::move(state));
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto& held) { return held.second->project() == entry->project(); });
    sessions_.emplace(id, std::move(entry));
    return id;
  }

  std::expected<Handle, std::string> get(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return std::unexpected(std::string(SESSION_ENDED));
    return found->second;
  }

  // Under the short map lock only: never waits for a step that holds the entry.
  std::expected<Handle, std::string> remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return std::unexpected(std::string(SESSION_ENDED));
    Handle entry = std::move(found->second);
    sessions_.erase(found);
    return entry;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Handle> sessions_;
  std::atomic<std::uint64_t> next_id_{0};
};

}  // namespace korvane::routing
