// The board section of a change: a first board, resets to defaults, the scalar
// settings, cut-outs and net classes merged by id, and the rules one by one, last,
// so one change may reset a rule and set another.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "kv-model/design_ops.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/patch_merge.hpp"
#include "kv-model/text.hpp"

namespace kv_model {
namespace {

constexpr std::array<std::string_view, 2> BOARD_ANCHORED{"cutouts", "netClasses"};

// The settings a reset entry may name alone, in the order the message lists them.
constexpr std::array<std::string_view, 11> RESETTABLE{
    "layers", "thickness",   "copper",  "process",    "mask", "silk",
    "finish", "castellated", "cutouts", "netClasses", "rules"};

bool rule_given(BoardChanges& changes, std::string_view key) {
  const std::optional<Expr>* slot = get_mut(changes.rules, key);
  return slot && slot->has_value();
}

// Whether the change itself sets what a reset entry's head names.
bool sets(const BoardChanges& c, std::string_view head) {
  if (head == "layers") return c.layers.has_value();
  if (head == "thickness") return c.thickness.has_value();
  if (head == "copper") return c.copper.has_value();
  if (head == "process") return c.process.has_value();
  if (head == "mask") return c.mask.has_value();
  if (head == "silk") return c.silk.has_value();
  if (head == "finish") return c.finish.has_value();
  if (head == "castellated") return c.castellated.has_value();
  if (head == "cutouts") return !c.cutouts.empty() || !c.remove_cutouts.empty();
  if (head == "netClasses") return !c.net_classes.empty() || !c.remove_net_classes.empty();
  if (head == "rules") return !c.rules.is_empty();
  return false;
}

// Gives one setting back its default; false for a head that isn't resettable.
bool reset_setting(Board& board, std::string_view head) {
  const Board defaults;
  if (head == "layers") {
    board.layers = defaults.layers;
  } else if (head == "thickness") {
    board.thickness = defaults.thickness;
  } else if (head == "copper") {
    board.copper = defaults.copper;
  } else if (head == "process") {
    board.process.reset();
  } else if (head == "mask") {
    board.mask = defaults.mask;
  } else if (head == "silk") {
    board.silk = defaults.silk;
  } else if (head == "finish") {
    board.finish = defaults.finish;
  } else if (head == "castellated") {
    board.castellated = defaults.castellated;
  } else if (head == "cutouts") {
    board.cutouts.clear();
  } else if (head == "netClasses") {
    board.net_classes.clear();
  } else if (head == "rules") {
    board.rules = Rules{};
  } else {
    return false;
  }
  return true;
}

void apply_resets(ModelErrors& errors, Board& board, BoardChanges& changes, std::string_view path) {
  const std::string reset_path = error_path_push(path, "reset");
  for (std::size_t i = 0; i < changes.reset.size(); ++i) {
    const std::string& entry = changes.reset[i];
    const std::size_t dot = entry.find('.');
    const std::string_view head = std::string_view(entry).substr(0, dot);
    const std::optional<std::string_view> tail =
        dot == std::string::npos ? std::nullopt
                                 : std::optional(std::string_view(entry).substr(dot + 1));
    if (sets(changes, head) && (!tail || rule_given(changes, *tail))) {
      add_error(errors, index_path(reset_path, i),
                "`" + entry + "` is set and reset in one change");
      continue;
    }
    if (!tail && reset_setting(board, head)) continue;
    if (tail && head == "rules") {
      if (std::optional<Expr>* rule = get_mut(board.rules, *tail)) {
        rule->reset();
      } else {
        add_error(
            errors, index_path(reset_path, i),
            "`" + std::string(*tail) + "` is not a rule: use " + quoted_list(rule_keys(), "or"));
      }
      continue;
    }
    add_error(errors, index_path(reset_path, i),
              "`" + entry + "` can't be reset: use " + quoted_list(RESETTABLE, "or") +
                  ", or one rule such as `rules.clearance`");
  }
}

}  // namespace

void patch_board(ModelErrors& errors, Design& design, BoardChanges&& changes,
                 std::string_view path) {
  const std::string anchors_path = error_path_push(path, "insertBefore");
  check_insert_before_keys(errors, anchors_path, changes.insert_before, BOARD_ANCHORED);
  if (!design.board) {
    if (!changes.outline) {
      add_error(errors, error_path_push(path, "outline"),
                "the design has no board yet: give it an outline");
      return;
    }
    design.board.emplace();
  }
  Board& board = *design.board;
  apply_resets(errors, board, changes, path);

  if (changes.outline) board.outline = std::move(*changes.outline);
  if (changes.layers) board.layers = *changes.layers;
  if (changes.thickness) board.thickness = std::move(*changes.thickness);
  if (changes.copper) board.copper = *changes.copper;
  if (changes.process) board.process = std::move(*changes.process);
  if (changes.mask) board.mask = *changes.mask;
  if (changes.silk) board.silk = *changes.silk;
  if (changes.finish) board.finish = *changes.finish;
  if (changes.castellated) board.castellated = *changes.castellated;

  patch_keyed_list(
      errors, board.cutouts, changes.cutouts, changes.remove_cutouts,
      anchor_of(changes.insert_before, "cutouts"),
      ListPaths{error_path_push(path, "cutouts"), error_path_push(path, "removeCutouts"),
                error_path_push(anchors_path, "cutouts")},
      "cutout", BY_ID);
  patch_keyed_list(
      errors, board.net_classes, changes.net_classes, changes.remove_net_classes,
      anchor_of(changes.insert_before, "netClasses"),
      ListPaths{error_path_push(path, "netClasses"), error_path_push(path, "removeNetClasses"),
                error_path_push(anchors_path, "netClasses")},
      "net class", BY_ID);

  for (const std::string_view key : rule_keys()) {
    std::optional<Expr>* given = get_mut(changes.rules, key);
    if (given && *given) *get_mut(board.rules, key) = std::move(*given);
  }
}

}  // namespace kv_model
