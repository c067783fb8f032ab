// The finisher's route sessions are the interactive router's own: started with no step
// budget, a 0.05 mm snap and lengths in whole micrometres.
#include <cmath>

#include "kv-interactive/commit.hpp"
#include "kv-interactive/finish.hpp"
#include "kv-interactive/session.hpp"

namespace kv_interactive {

namespace {

double mm_of(Coord v) {
  return std::round(static_cast<double>(v) / 1000.0) / 1000.0;
}

Mode mode_of(SessionMode mode) {
  switch (mode) {
    case SessionMode::walkaround:
      return Mode::Walkaround;
    case SessionMode::shove:
      return Mode::Shove;
    case SessionMode::ignore:
      break;
  }
  return Mode::Ignore;
}

SessionReply reply_of(const RouteView& view) {
  return SessionReply{view.valid, view.reached, view.completes, view.reason};
}

class RouteSessionPort final : public FinishSession {
 public:
  explicit RouteSessionPort(RouteSession session) : session_(std::move(session)) {}

  void set_mode(SessionMode mode) override { session_.mode = mode_of(mode); }
  std::expected<SessionReply, std::string> move_to(double x_mm, double y_mm) override {
    auto view = move_route_to(session_, x_mm, y_mm);
    if (!view) return std::unexpected(view.error());
    return reply_of(*view);
  }
  SessionReply toggle_posture() override {
    return reply_of(kv_interactive::toggle_posture(session_));
  }
  void turn_posture() override {
    session_.posture = session_.posture == Posture::DiagonalFirst ? Posture::StraightFirst
                                                                  : Posture::DiagonalFirst;
  }
  std::optional<Point> reach_end(double x_mm, double y_mm) const override {
    if (session_.pair) return std::nullopt;
    const auto x = parse_mm_arg(x_mm, "The x coordinate");
    const auto y = parse_mm_arg(y_mm, "The y coordinate");
    if (!x || !y) return std::nullopt;
    return step_goal(session_, {*x, *y});
  }
  std::vector<std::size_t> blocking_tracks() const override {
    const BlockingItems items = blocking_items(session_);
    return {items.tracks.begin(), items.tracks.end()};
  }
  std::expected<void, std::string> place_via(CopperCode layer) override {
    auto view = kv_interactive::place_via(session_, ViaTarget{layer});
    if (!view) return std::unexpected(view.error());
    return {};
  }
  std::expected<void, std::string> fix_route() override {
    auto view = kv_interactive::fix_route(session_);
    if (!view) return std::unexpected(view.error());
    return {};
  }
  bool undo_fix() override { return kv_interactive::undo_fix(session_); }
  std::optional<Point> last_point() const override {
    if (!session_.step.path.empty()) return session_.step.path.back();
    for (auto it = session_.fixed.rbegin(); it != session_.fixed.rend(); ++it) {
      if (it->kind == FixedPiece::Kind::Via) return it->centre;
      if (!it->points.empty()) return it->points.back();
    }
    return std::nullopt;
  }
  std::size_t via_room(Point at, std::size_t limit) override {
    return kv_interactive::via_room(session_, at, limit).size();
  }
  std::expected<SessionCommit, std::string> end_route() override {
    auto commit = kv_interactive::end_route(std::move(session_));
    if (!commit) return std::unexpected(commit.error());
    return SessionCommit{std::move(commit->changes), commit->completes, commit->moved};
  }

 private:
  RouteSession session_;
};

}  // namespace

SessionStarter default_session_starter() {
  return
      [](std::shared_ptr<const BuiltBoard> board, const std::vector<kv_board::ZoneFill>* fills,
         const SessionStart& start) -> std::expected<std::unique_ptr<FinishSession>, std::string> {
        StartOptions options;
        options.at = {mm_of(start.at.x), mm_of(start.at.y)};
        options.layer = start.layer;
        options.mode = mode_of(start.mode);
        options.posture = Posture::DiagonalFirst;
        options.snap = 0.05;
        if (start.width) options.width = mm_of(*start.width);
        options.pair = start.pair;
        options.budget = 0.0;
        // The fills outlive every session of one connection's tries: shared without an owner.
        std::shared_ptr<const std::vector<kv_board::ZoneFill>> shared(
            std::shared_ptr<const std::vector<kv_board::ZoneFill>>{}, fills);
        auto session = start_route(std::move(board), std::move(shared), options);
        if (!session) return std::unexpected(session.error());
        return std::make_unique<RouteSessionPort>(std::move(*session));
      };
}

}  // namespace kv_interactive
