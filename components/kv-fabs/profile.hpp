// The board-house profile: one JSON document (format 1) that tells the program
// what one board house makes, how it wants the files, what it charges.
//
// Records are plain data in the document's key order; a member named like its
// key in snake case. `std::optional` is a key that may be absent or null; a
// member with an initialiser is a key that takes that default when absent (null
// there is an error); every other member is required. Reading checks form
// only; content rules belong to validation.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_fabs {

// Records the members below take or give: defined further down, or beside the
// operations that use them (options.hpp, price.hpp, impedance.hpp).
struct Options;
struct ProcessProblem;
struct AssemblyOrder;
struct TraceGeometry;
struct PairImpedance;
struct Process;
struct Profile;

// Two numbers written [x, y]: a width and a height in millimetres.
using SizePair = std::array<double, 2>;
// Two counts written [min, max].
using CountPair = std::array<std::uint32_t, 2>;

// ---- enumerations (words in declaration order: the order messages list) ----

enum class FormSection : std::uint8_t { Board, Assembly, Stencil };
enum class FormFrom : std::uint8_t {
  Process,
  Layers,
  Size,
  Width,
  Height,
  Quantity,
  Boards,
  Delivery,
  PanelColumns,
  PanelRows,
  Thickness,
  OuterCopper,
  InnerCopper,
  Mask,
  Silk,
  Finish,
  Castellated,
  Stackup,
  Service,
  Sides,
  Stencil,
  UniqueParts,
  SmdParts,
  ThtParts,
  Remark,
};
enum class Severity : std::uint8_t { Error, Warning };
enum class LayerKind : std::uint8_t { Copper, Prepreg, Core };
enum class DrillUnits : std::uint8_t { Mm, Inch };
enum class SlotStyle : std::uint8_t { Route, G85 };
enum class BomField : std::uint8_t {
  Item,
  Value,
  Designators,
  Quantity,
  Footprint,
  Lcsc,
  Manufacturer,
  Mpn,
  Description,
  Mount,
  Notes,
};
enum class CplField : std::uint8_t {
  Designator,
  Value,
  Footprint,
  X,
  Y,
  Side,
  Rotation,
  RefX,
  RefY,
  PadX,
  PadY,
};
enum class CplUnits : std::uint8_t { Mm, Mil };
enum class ZeroOrientation : std::uint8_t { Tape, Unpublished, Ipc7351b };
enum class BottomAngles : std::uint8_t { FromTop, FromBelow };
enum class Side : std::uint8_t { Top, Bottom };
enum class Separation : std::uint8_t { MouseBites, VScore };
enum class PartClass : std::uint8_t { Basic, Preferred, Extended };
enum class FeeBasis : std::uint8_t {
  Order,
  Side,
  SmtJoint,
  ThtJoint,
  ThtOrder,
  UniquePart,
  LargeBoard,
  XrayPart,
  SmtMinimumPerBoard,
  BoardQuantity,
  MinimumOver,
};
// The fifteen output files a profile names; the keys of `Outputs::files`.
enum class FileKey : std::uint8_t {
  FCu,
  In1Cu,
  In2Cu,
  BCu,
  FMask,
  BMask,
  FSilkscreen,
  BSilkscreen,
  FPaste,
  BPaste,
  EdgeCuts,
  Pth,
  Npth,
  DrillMap,
  IpcD356,
};

// The word a value is written as ("hasl" style spellings, "F.Cu", "ipc-7351b").
std::string_view word(FormSection v);
std::string_view word(FormFrom v);
std::string_view word(Severity v);
std::string_view word(LayerKind v);
std::string_view word(DrillUnits v);
std::string_view word(SlotStyle v);
std::string_view word(BomField v);
std::string_view word(CplField v);
std::string_view word(CplUnits v);
std::string_view word(ZeroOrientation v);
std::string_view word(BottomAngles v);
std::string_view word(Side v);
std::string_view word(Separation v);
std::string_view word(PartClass v);
std::string_view word(FeeBasis v);
std::string_view word(FileKey v);

// ---- cited values and conditions ----

// A figure of the board house with the source that publishes it.
struct Cited {
  double value = 0;
  std::string source;
  std::optional<std::string> note;
  bool verified = true;
  bool operator==(const Cited&) const = default;
};

struct CitedRange {
  std::optional<double> min;
  std::optional<double> max;
  std::string source;
  std::optional<std::string> note;
  bool verified = true;
  bool operator==(const CitedRange&) const = default;
};

// Bounds, both inclusive, either one may be missing.
struct Range {
  std::optional<double> min;
  std::optional<double> max;
  bool operator==(const Range&) const = default;
};

// A condition on a board's ordered options; an absent member puts no condition.
struct When {
  std::optional<Range> thickness;
  std::optional<std::vector<double>> outer_copper;
  std::optional<std::vector<double>> inner_copper;
  std::optional<std::vector<std::string>> mask;
  std::optional<std::vector<std::string>> silk;
  std::optional<std::vector<std::string>> finish;
  std::optional<bool> castellated;
  bool operator==(const When&) const = default;

  // The keys of the conditions given, in key order ("thickness" ... "castellated");
  // a range without bounds still counts.
  std::vector<std::string_view> keys() const;
};

// ---- sources and upload page ----

struct Source {
  std::string id;
  std::string title;
  std::optional<std::string> url;
  std::string checked;
  std::optional<std::string> updated;
  bool operator==(const Source&) const = default;
};

struct UploadApi {
  std::string url;
  std::string field;
  std::string source;
  std::string note;
  bool operator==(const UploadApi&) const = default;
};

struct Upload {
  std::string page;
  std::string source;
  std::optional<std::string> note;
  std::optional<UploadApi> api;
  bool operator==(const Upload&) const = default;
};

// ---- marking and upload form ----

struct Placeholder {
  std::optional<std::string> text;
  std::vector<SizePair> sizes;
  bool operator==(const Placeholder&) const = default;
};

struct MarkingChoice {
  std::string id;
  std::string name;
  double fee = 0;
  std::optional<Placeholder> placeholder;
  std::optional<std::string> note;
  bool operator==(const MarkingChoice&) const = default;
};

struct Marking {
  bool added_by_default = false;
  std::vector<MarkingChoice> choices;
  std::string source;
  std::string note;
  bool operator==(const Marking&) const = default;
};

struct FormField {
  std::string id;
  FormSection section = FormSection::Board;
  std::string label;
  std::optional<FormFrom> from;
  std::optional<std::string> value;
  std::map<std::string, std::string> values;  // byte order of the keys
  std::optional<std::string> note;
  std::optional<When> when;
  std::optional<bool> panel;
  std::optional<std::uint32_t> min_layers;
  std::optional<std::string> source;
  bool operator==(const FormField&) const = default;
};

struct UploadForm {
  std::string checked;
  std::string source;
  std::optional<std::string> note;
  std::vector<FormField> fields;
  bool operator==(const UploadForm&) const = default;
};

// ---- design rules ----

inline constexpr std::size_t RULE_COUNT = 30;
inline constexpr std::size_t REQUIRED_RULE_COUNT = 23;
// The rule keys in key order: "clearance" first, "bgaPad" last.
extern const std::array<std::string_view, RULE_COUNT> RULE_KEYS;

class ProcessRules;

// The thirty rules of a process, each a cited figure in millimetres. The keys
// are the rules' names everywhere; the first 23 are required in a process's
// base rules, the last seven optional.
struct RuleSet {
  std::optional<Cited> clearance;
  std::optional<Cited> track_width;
  std::optional<Cited> via_drill;
  std::optional<Cited> via_diameter;
  std::optional<Cited> via_annular_ring;
  std::optional<Cited> annular_ring;
  std::optional<Cited> drill;
  std::optional<Cited> max_drill;
  std::optional<Cited> npth_drill;
  std::optional<Cited> slot_width;
  std::optional<Cited> npth_slot_width;
  std::optional<Cited> hole_to_hole;
  std::optional<Cited> via_to_via;
  std::optional<Cited> hole_clearance;
  std::optional<Cited> pth_hole_clearance;
  std::optional<Cited> pad_to_pad;
  std::optional<Cited> edge_clearance;
  std::optional<Cited> silk_width;
  std::optional<Cited> silk_text_height;
  std::optional<Cited> silk_clearance;
  std::optional<Cited> mask_web;
  std::optional<Cited> mask_expansion;
  std::optional<Cited> mask_to_trace;
  std::optional<Cited> inner_hole_clearance;
  std::optional<Cited> inner_pth_clearance;
  std::optional<Cited> vscore_clearance;
  std::optional<Cited> castellated_drill;
  std::optional<Cited> castellated_spacing;
  std::optional<Cited> smd_pad;
  std::optional<Cited> bga_pad;
  bool operator==(const RuleSet&) const = default;

  struct Entry {
    std::string_view key;
    const Cited* value;  // nullptr: the set does not give the rule
  };
  // The thirty rules in key order.
  std::array<Entry, RULE_COUNT> entries() const;

  // The rule values, or the key of the first required rule the set lacks.
  std::expected<ProcessRules, std::string_view> resolve() const;
};

// A process's rule values in millimetres for one board: the 23 required rules
// always hold a value, the seven optional ones may not.
class ProcessRules {
 public:
  // The value of one rule; none for a key that names no rule or an absent rule.
  std::optional<double> get(std::string_view key) const;
  // Stores one value (an optional rule becomes present); false, and nothing
  // changed, when the key names no rule.
  bool set(std::string_view key, double value);
  // Raises every value below the minimum's to it, where both hold one, except
  // "maxDrill" (an upper limit) and "maskExpansion" (which may be zero or less).
  void raise_to(const ProcessRules& minimum);
  bool operator==(const ProcessRules&) const = default;

 private:
  friend struct RuleSet;
  std::array<std::optional<double>, RULE_COUNT> values_{};
};

// ---- processes ----

struct Adjust {
  When when;
  RuleSet rules;
  std::string note;
  bool operator==(const Adjust&) const = default;
};

struct Constraint {
  std::string id;
  When when;
  std::optional<When> require;
  std::optional<When> forbid;
  std::string message;
  Severity severity = Severity::Error;
  std::string source;
  bool operator==(const Constraint&) const = default;
};

// The values a process offers for one option; T is double for thicknesses and
// copper weights, std::string for colours and finishes.
template <class T>
struct Choice {
  std::vector<T> values;
  T default_value{};  // the key "default"
  std::string source;
  bool fixed = false;
  std::optional<std::string> note;
  bool verified = true;
  bool operator==(const Choice&) const = default;
};
using NumberChoice = Choice<double>;
using TextChoice = Choice<std::string>;

struct Availability {
  bool available = false;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const Availability&) const = default;
};

struct OptionSpecs {
  NumberChoice thickness;
  NumberChoice outer_copper;
  std::optional<NumberChoice> inner_copper;
  TextChoice mask;
  TextChoice silk;
  TextChoice finish;
  Availability castellated;
  bool operator==(const OptionSpecs&) const = default;
};

struct SizeLimit {
  When when;
  std::optional<SizePair> min;
  std::optional<SizePair> max;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const SizeLimit&) const = default;
};

struct Process {
  std::string id;
  std::string name;
  std::uint32_t layers = 0;
  std::string summary;
  bool impedance_control = false;
  std::optional<Cited> dielectric;
  std::vector<std::string> stackups;
  RuleSet rules;
  RuleSet recommended;
  std::vector<Adjust> adjust;
  std::vector<SizeLimit> board;
  OptionSpecs options;
  std::vector<Constraint> constraints;
  bool operator==(const Process&) const = default;
};

// ---- stack-ups ----

struct StackLayer {
  LayerKind kind = LayerKind::Copper;
  std::optional<std::string> layer;
  std::optional<std::string> material;
  double thickness = 0;
  std::optional<double> er;
  std::optional<double> outer_trace;
  std::optional<double> inner_trace;
  std::optional<std::string> trace_source;
  bool operator==(const StackLayer&) const = default;
};

struct MaskCoat {
  double over_copper = 0;
  std::optional<double> over_laminate;
  std::optional<double> er;
  std::optional<std::string> source;
  std::optional<std::string> note;
  bool operator==(const MaskCoat&) const = default;
};

struct TraceShape {
  double etch = 0;
  std::optional<double> outer_thickness;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const TraceShape&) const = default;
};

struct Stackup {
  std::string id;
  std::string name;
  double thickness = 0;
  double outer_copper = 0;
  std::optional<double> inner_copper;
  std::vector<StackLayer> layers;
  std::optional<MaskCoat> mask;
  std::optional<TraceShape> trace;
  std::string source;
  std::optional<std::string> note;
  bool verified = true;
  bool operator==(const Stackup&) const = default;

  // The board-layer names of the copper layers that give one, top down.
  std::vector<std::string_view> copper_layers() const;

  // The dielectric geometry under or beside a trace on the named copper
  // layer, or the sentence why it has none.
  TraceGeometry trace_geometry(std::string_view layer) const;
  // The impedance of an edge-coupled pair of traces (mm) on the named outer
  // layer, or the sentence why it can't be computed.
  std::expected<PairImpedance, std::string> pair_inputs(std::string_view layer, double width,
                                                        double gap) const;
  // The differential impedance (ohms) of that pair, or the sentence why there is none.
  std::expected<double, std::string> pair_impedance(std::string_view layer, double width,
                                                    double gap) const;
};

// ---- output files ----

struct DrillFormat {
  DrillUnits units = DrillUnits::Mm;
  SlotStyle slots = SlotStyle::Route;
  std::string source;
  std::string note;
  bool operator==(const DrillFormat&) const = default;
};

struct Detection {
  std::vector<std::string> drill_extensions;
  bool only_outputs = false;
  std::string source;
  std::string note;
  bool operator==(const Detection&) const = default;

  // Whether the house's upload page reads the file name as a drill file: the
  // text after its last "." equals one of the extensions, ASCII letters
  // compared without case. A name without "." or ending in "." is none.
  bool is_drill_file(std::string_view file_name) const;
};

struct Package {
  std::string archive;
  std::string readme;
  bool readme_in_archive = true;
  std::optional<Detection> detection;
  std::string source;
  std::string note;
  bool operator==(const Package&) const = default;
};

struct Outputs {
  std::string source;
  std::string note;
  bool x2 = false;
  std::map<FileKey, std::string> files;  // in FileKey order
  DrillFormat drill;
  Package package;
  bool operator==(const Outputs&) const = default;
};

// ---- assembly ----

// One column of a parts list (F = BomField) or a placement file (F = CplField).
template <class F>
struct Column {
  std::string header;
  F field{};
  bool operator==(const Column&) const = default;
};
using BomColumn = Column<BomField>;
using CplColumn = Column<CplField>;

struct BomFormat {
  std::string file;
  std::vector<BomColumn> columns;
  std::string designator_separator;
  std::optional<std::uint32_t> max_designators_per_line;
  std::optional<std::string> dnp;
  std::string source;
  std::string note;
  bool operator==(const BomFormat&) const = default;
};

struct CplFormat {
  std::string file;
  std::vector<CplColumn> columns;
  CplUnits units = CplUnits::Mm;
  bool unit_suffix = false;
  std::string top;
  std::string bottom;
  std::string source;
  std::string note;
  bool verified = true;
  bool operator==(const CplFormat&) const = default;
};

struct BottomRule {
  BottomAngles rule = BottomAngles::FromTop;
  std::string note;
  std::string source;
  bool verified = true;
  bool operator==(const BottomRule&) const = default;
};

struct RotationOffset {
  std::string prefix;
  double degrees = 0;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const RotationOffset&) const = default;
};

struct Rotation {
  ZeroOrientation zero = ZeroOrientation::Tape;
  std::string summary;
  std::optional<BottomRule> bottom;
  bool fab_corrects = false;
  std::optional<std::string> fab_corrects_note;
  std::string source;
  std::vector<RotationOffset> offsets;
  std::optional<std::string> offsets_note;
  bool offsets_verified = true;
  bool operator==(const Rotation&) const = default;
};

struct Tier {
  double up_to = 0;
  double rate = 0;
  bool operator==(const Tier&) const = default;
};

struct Fee {
  std::string item;
  FeeBasis basis = FeeBasis::Order;
  std::optional<double> amount;
  std::vector<Tier> tiers;
  std::vector<PartClass> classes;
  std::optional<double> over_cm2;
  std::optional<double> per_cm2;
  std::optional<std::string> over;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const Fee&) const = default;
};

struct AssemblyPromo {
  std::string item;
  double price = 0;
  std::uint32_t max_boards = 0;
  std::uint32_t max_parts_per_board = 0;
  std::uint32_t max_parts = 0;
  std::uint32_t max_unique_parts = 0;
  std::uint32_t max_tht_joints = 0;
  std::string source;
  std::string note;
  bool operator==(const AssemblyPromo&) const = default;
};

struct Quantity {
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
  bool operator==(const Quantity&) const = default;
};

struct Combo {
  std::vector<std::uint32_t> layers;
  double thickness = 0;
  std::vector<std::string> mask;
  std::vector<std::string> finish;
  CountPair quantity{};
  bool operator==(const Combo&) const = default;
};

struct UnpricedFee {
  std::string item;
  std::string source;
  std::string note;
  bool operator==(const UnpricedFee&) const = default;
};

struct Service {
  std::string id;
  std::string name;
  std::string summary;
  std::vector<Side> sides;
  std::vector<std::uint32_t> layers;
  std::optional<Range> thickness;
  SizePair board_min{};
  SizePair board_max{};
  std::optional<SizePair> panel_max;
  std::vector<Separation> separations;
  std::optional<std::string> separations_source;
  Quantity quantity;
  std::string smallest_package;
  double min_pitch = 0;
  std::optional<double> min_bga_pitch;
  bool rails_required = false;
  bool fiducials_required = false;
  bool castellated = false;
  bool through_hole = false;
  std::optional<double> edge_clearance;
  std::string source;
  std::optional<std::string> note;
  std::vector<Combo> combos;
  std::optional<std::string> combos_source;
  std::optional<std::string> combos_note;
  bool combos_verified = true;
  std::optional<AssemblyPromo> promo;
  bool quote_only = false;
  std::vector<Fee> fees;
  std::vector<UnpricedFee> unpriced;
  bool operator==(const Service&) const = default;

  // What the service the order names doesn't take, in check order; an
  // unknown service is the one problem.
  static std::vector<ProcessProblem> check_order(const Profile& profile, const Process& process,
                                                 const Options& options,
                                                 const AssemblyOrder& order);
  // Whether the service places the order's smallest package and finest pitches.
  bool takes_parts(const AssemblyOrder& order) const;
};

struct PartsCatalog {
  std::string catalog;
  std::vector<PartClass> classes;
  std::string source;
  std::string note;
  bool operator==(const PartsCatalog&) const = default;
};

// The upper triangle of a symmetric table of spacings between package families.
struct Spacing {
  std::vector<std::string> families;
  std::vector<std::vector<double>> rows;
  std::string source;
  std::string note;
  bool operator==(const Spacing&) const = default;
};

struct PanelRules {
  std::optional<double> rail_width;
  std::optional<double> tooling_hole;
  std::optional<double> fiducial;
  std::optional<double> fiducial_inset;
  std::optional<double> board_spacing;
  std::optional<SizePair> vscore_min_panel;
  std::optional<SizePair> vscore_max_panel;
  std::optional<double> vscore_min_pitch;
  std::optional<CitedRange> vscore_thickness;
  std::optional<Cited> vscore_max_lines;
  std::optional<Cited> tab_min_width;
  std::optional<CitedRange> mouse_bite_hole;
  std::optional<CitedRange> mouse_bite_spacing;
  std::optional<double> rails_when_copper_within;
  std::optional<SizePair> panelize_below;
  std::string source;
  std::string note;
  bool operator==(const PanelRules&) const = default;
};

struct Assembly {
  std::vector<Service> services;
  std::optional<PartsCatalog> parts;
  BomFormat bom;
  CplFormat cpl;
  Rotation rotation;
  std::optional<Spacing> spacing;
  std::optional<PanelRules> panel;
  bool operator==(const Assembly&) const = default;
};

// ---- pricing ----

struct Charge {
  std::string item;
  std::optional<double> fixed;
  std::optional<double> per_m2;
  std::optional<double> per_board;
  std::optional<double> per_board_m2;
  std::optional<double> over_board_m2;
  std::optional<double> small_side;
  bool operator==(const Charge&) const = default;
};

struct Adder {
  When when;
  std::vector<std::string> tiers;
  Charge charge;
  std::string source;
  std::optional<std::string> note;
  bool verified = true;
  bool operator==(const Adder&) const = default;
};

struct Promo {
  std::string item;
  double price = 0;
  std::optional<SizePair> max_size;
  std::vector<std::uint32_t> quantities;
  std::optional<std::uint32_t> max_quantity;
  std::optional<double> max_order_m2;
  When when;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const Promo&) const = default;
};

struct Unpriced {
  When when;
  std::string note;
  bool operator==(const Unpriced&) const = default;
};

struct PriceTier {
  std::string id;
  std::string name;
  std::optional<std::uint32_t> min_quantity;
  std::optional<std::uint32_t> max_quantity;
  std::optional<std::uint32_t> multiple_of;
  std::optional<double> min_order_m2;
  std::vector<Charge> charges;
  std::string source;
  std::optional<std::string> note;
  bool operator==(const PriceTier&) const = default;
};

struct BoardPricing {
  std::vector<std::string> processes;
  std::vector<std::uint32_t> quantities;
  std::optional<std::uint32_t> min_quantity;
  std::vector<Promo> promos;
  std::vector<PriceTier> tiers;
  std::vector<Adder> adders;
  std::vector<Unpriced> unpriced;
  bool operator==(const BoardPricing&) const = default;
};

struct Pricing {
  std::string currency;
  std::string checked;
  std::string source;
  std::vector<std::string> notes;
  std::vector<BoardPricing> boards;
  bool operator==(const Pricing&) const = default;
};

// ---- the document ----

struct Profile {
  std::uint32_t format = 0;
  std::string id;
  std::string name;
  std::string website;
  std::string last_checked;
  std::string about;
  Upload upload;
  std::vector<Source> sources;
  std::vector<Process> processes;
  std::vector<Stackup> stackups;
  Outputs outputs;
  std::optional<Assembly> assembly;
  std::optional<Pricing> pricing;
  std::optional<Marking> marking;
  std::optional<UploadForm> upload_form;
  bool operator==(const Profile&) const = default;

  // The first stack-up / source whose id equals `id` byte for byte, or nullptr.
  const Stackup* stackup(std::string_view id) const;
  const Source* source(std::string_view id) const;
};

// Words joined as a phrase: "a", "a or b", "a, b or c"; nothing gives "".
std::string join_or(const std::vector<std::string_view>& words);
std::string join_or(const std::vector<std::string>& words);

// A whole text read as a decimal floating-point number in the usual forms: an
// optional sign, then digits with an optional point and exponent, or inf,
// infinity or nan in any case. Beyond the float range it reads as an
// infinity, below it as zero; any other text reads as nothing.
std::optional<double> read_decimal(std::string_view text);

}  // namespace kv_fabs
