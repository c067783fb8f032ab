// The per-file steps of the package verification.
//
//   attribute_free_texts({{"Demo-F_Cu.gbr", PackageFileKind::TopCopper, text}})
//       // {{"Demo-F_Cu.gbr", text without its TF.FileFunction line, "\n" line ends}}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/files.hpp"

namespace kv_fab {

// A text file of the package as the verification holds it.
struct PackageText {
  std::string_view name;
  PackageFileKind kind = PackageFileKind::TopCopper;
  std::string_view text;
};

// A file's name and its text without the file-function attribute.
struct NamedText {
  std::string name;
  std::string text;
  bool operator==(const NamedText&) const = default;
};

// Each file but the test netlist, in order, with every line holding
// "TF.FileFunction" dropped, so that a fab matching names before attributes
// can be imitated. Lines split at "\n" (a "\r" before it belongs to the
// break) and joined with "\n", no break after the last.
std::vector<NamedText> attribute_free_texts(const std::vector<PackageText>& files);

}  // namespace kv_fab
