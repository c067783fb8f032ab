#include "copilot/tools/arguments.hpp"

#include "kv-json/codec.hpp"

namespace korvane {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

const FieldInfo PANEL_FIELDS[] = {
    req<&PanelArgs::columns>("columns"),
    req<&PanelArgs::rows>("rows"),
};
const RecordInfo PANEL{"struct PanelArgs", PANEL_FIELDS};

const FieldInfo ORDER_FIELDS[] = {
    opt<&OrderArgs::fab>("fab"),           opt<&OrderArgs::process>("process"),
    opt<&OrderArgs::quantity>("quantity"), opt<&OrderArgs::assembly>("assembly"),
    opt<&OrderArgs::panel>("panel"),
};
const RecordInfo ORDER{"struct OrderArgs", ORDER_FIELDS};

const FieldInfo PART_FIELDS[] = {
    req<&PartArgs::id>("id"),
    opt<&PartArgs::package>("package"),
};
const RecordInfo PART{"struct PartArgs", PART_FIELDS};

const FieldInfo READ_FIELDS[] = {
    opt<&ReadArgs::part>("part"),
    opt<&ReadArgs::asset>("asset"),
    opt<&ReadArgs::query>("query"),
    opt<&ReadArgs::pages>("pages"),
};
const RecordInfo READ{"struct ReadArgs", READ_FIELDS};

const FieldInfo BUILD_FIELDS[] = {
    opt<&BuildArgs::design>("design"),
    opt<&BuildArgs::changes>("changes"),
    opt<&BuildArgs::note>("note"),
    opt<&BuildArgs::reroute>("reroute"),
};
const RecordInfo BUILD{"struct BuildArgs", BUILD_FIELDS};

}  // namespace

const RecordInfo& json_record(kv_json::Tag<PanelArgs>) {
  return PANEL;
}
const RecordInfo& json_record(kv_json::Tag<OrderArgs>) {
  return ORDER;
}
const RecordInfo& json_record(kv_json::Tag<PartArgs>) {
  return PART;
}
const RecordInfo& json_record(kv_json::Tag<ReadArgs>) {
  return READ;
}
const RecordInfo& json_record(kv_json::Tag<BuildArgs>) {
  return BUILD;
}

std::string invalid_arguments(ToolKind kind, std::string_view message) {
  std::string text = "Invalid ";
  text += tool_name(kind);
  text += " arguments: ";
  text += message;
  return text;
}

kv_json::Value tool_arguments_value(const kv_json::Value& arguments) {
  return arguments;
}

}  // namespace korvane
