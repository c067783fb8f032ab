// Putting the framed groups on sheets of one paper: the paper chosen when the
// design leaves it open, the frames the design positions where it says, the
// others on as few sheets as they fit, near the frames they share wires with
// and clear of each other, of the border and of the title block. Positions
// that cannot be honoured become notes.
//
//   SheetPacking p = pack_sheets(model, framed, paper_index(design.schematic.sheet));
//   FrameSlot s = p.slots[g];  // the frame origin, stacked sheet coordinates
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kv-model/enums.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// Paper indexes: A4, A3, A2, Letter, Tabloid, then the automatic choice.
inline constexpr std::uint8_t AUTO_PAPER = 5;
std::uint8_t paper_index(std::optional<kv_model::Sheet> sheet) noexcept;

// One paper in grid units: the area frames may use, the drawn border, the
// border less one unit, the title block, and the distance between the tops
// of two stacked sheets.
struct PaperGeometry {
  GridBox usable;
  GridBox border;
  GridBox inner;
  GridBox title_block;
  std::int32_t pitch = 0;
  friend bool operator==(const PaperGeometry&, const PaperGeometry&) = default;
};
// Index 5 (or above) is measured as A4.
PaperGeometry paper_geometry(std::uint8_t paper) noexcept;

// The sheet a stacked y lies on (never below the first).
std::size_t sheet_of(double stacked_y, std::int32_t pitch) noexcept;

// A frame origin in stacked sheet coordinates and its 0-based sheet.
struct FrameSlot {
  GridXY at;
  std::size_t sheet = 0;
  friend bool operator==(const FrameSlot&, const FrameSlot&) = default;
};

struct SheetPacking {
  std::vector<FrameSlot> slots;  // per group
  std::vector<GridBox> boxes;    // per group: what it occupies, stacked
  std::vector<GridXY> sheets;    // each sheet's origin; at least one
  std::vector<SchematicNote> notes;
  std::uint32_t conflicts = 0;   // groups placed with no room around their pinned parts
  std::uint32_t badness = 0;
  std::uint8_t paper = 0;
  friend bool operator==(const SheetPacking&, const SheetPacking&) = default;
};

// ---- the steps of one pass ----

// The box a pinned part set claims on its sheet: placed when the pass honours
// pinned parts and the frame has a box of pinned parts but no position of its
// own. The box is sheet-local.
struct SheetSlot {
  bool placed = false;
  std::size_t sheet = 0;
  GridBox rect;
  friend bool operator==(const SheetSlot&, const SheetSlot&) = default;
};
SheetSlot pinned_slot_of(const FramedGroup& frame, std::int32_t pitch, bool honour_pins);
std::vector<SheetSlot> pinned_slots(const std::vector<FramedGroup>& frames, std::int32_t pitch,
                                    bool honour_pins);

// The frames without a position yet, from `from` on, ascending.
std::vector<std::size_t> free_frames(const std::vector<std::optional<FrameSlot>>& positions,
                                     std::size_t from);
// The packing order of two frames: (with `pinned_first`) those whose pinned
// slot is placed first, then the frame rank, then the first part.
bool packing_order(const SchematicModel& model, const std::vector<SheetSlot>& pinned,
                   bool pinned_first, std::size_t a, std::size_t b);

// The pinned slots on the sheet of the other frames not yet placed, grown by
// the frame margins (2, and 5 above).
std::vector<GridBox> occupied_rects(const std::vector<SheetSlot>& pinned,
                                    const std::vector<std::optional<FrameSlot>>& positions,
                                    std::size_t frame, std::size_t sheet);

// An exit of the frame being placed paired with an exit of the same net, on
// another side, of a frame already on the sheet.
struct FacingPair {
  GridXY own;          // relative to the frame's origin
  GridXY placed;       // sheet-local
  PinSide placed_side = PinSide::right;
  PinSide own_side = PinSide::right;
  GridBox placed_rect;  // the placed frame's box, sheet-local
  friend bool operator==(const FacingPair&, const FacingPair&) = default;
};
std::vector<FacingPair> facing_terminals(std::size_t frame, std::size_t sheet,
                                         const std::vector<FramedGroup>& frames,
                                         const std::vector<std::optional<FrameSlot>>& positions,
                                         const std::vector<SheetSlot>& placed,
                                         std::int32_t pitch);

// Corner points to anchors from the origin, the preferred anchor last.
std::vector<GridXY> anchor_points(const std::vector<GridPoint>& points, GridPoint origin,
                                  std::optional<GridXY> preferred);
// Every column with every row, column-major.
std::vector<GridXY> anchor_product(const std::vector<std::int32_t>& columns,
                                   const std::vector<std::int32_t>& rows);

// The links that do not face each other at this offset: both ends must lie
// ahead of the other and beyond the other's box.
std::uint32_t links_facing_away(const std::vector<FacingPair>& links, GridXY offset,
                                const GridBox& own_box);

struct CandidateScore {
  std::uint32_t away = 0;
  double area = 0;
  std::int64_t hint_distance = 0;
  std::int64_t link_distance = 0;
  std::int32_t y = 0;
  std::int32_t x = 0;
  friend bool operator==(const CandidateScore&, const CandidateScore&) = default;
};
// Smaller first, key by key; a non-finite area is a fault ("finite").
bool compare_candidates(const CandidateScore& a, const CandidateScore& b);

// ---- passes ----

// One pass; `hints` (empty or one per group) anchor the groups whose parts
// the design pins. Nothing when `single_sheet` cannot hold it.
std::optional<SheetPacking> pack_frames(const SchematicModel& model,
                                        const std::vector<FramedGroup>& frames,
                                        std::uint8_t paper, bool single_sheet,
                                        const std::vector<std::optional<FrameSlot>>& hints,
                                        bool anchored_first);
// Without anchors, then anchored, then anchored first when that left conflicts.
std::optional<SheetPacking> pack_with_retries(const SchematicModel& model,
                                              const std::vector<FramedGroup>& frames,
                                              std::uint8_t paper, bool single_sheet);
// Never fails: a named paper may add sheets, and the automatic choice falls
// back from one A4 sheet to A3 or A2 sheets.
SheetPacking pack_sheets(const SchematicModel& model, const std::vector<FramedGroup>& frames,
                         std::uint8_t paper);

}  // namespace kv_schematic
