// Package file names and Gerber file functions.
#include "kv-fabs/file_names.hpp"

namespace kv_fabs {

namespace {

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string file_slug(std::string_view text) {
  std::string out;
  // Bytes of a multi-byte character are all "other", so a character becomes
  // one "-" at most, like any run of them.
  for (char c : text) {
    if (kept(c)) {
      out += c;
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  const std::size_t first = out.find_first_not_of("-.");
  if (first == std::string::npos) return "board";
  const std::size_t last = out.find_last_not_of("-.");
  return out.substr(first, last - first + 1);
}

std::string fill_board(std::string_view file, std::string_view stem) {
  constexpr std::string_view marker = "{board}";
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = file.find(marker, at)) != std::string_view::npos;) {
    out += file.substr(at, found - at);
    out += stem;
    at = found + marker.size();
  }
  out += file.substr(at);
  return out;
}

std::string archive_name(const Outputs& outputs, std::string_view board) {
  return fill_board(outputs.package.archive, file_slug(board));
}

std::optional<std::string> file_name(const Outputs& outputs, FileKey key, std::string_view board) {
  const auto found = outputs.files.find(key);
  if (found == outputs.files.end()) return std::nullopt;
  return fill_board(found->second, file_slug(board));
}

std::vector<std::pair<FileKey, std::string>> files_for(const Outputs& outputs,
                                                       std::string_view board,
                                                       std::uint32_t layers) {
  std::vector<std::pair<FileKey, std::string>> out;
  for (const auto& [key, file] : outputs.files) {
    switch (key) {
      case FileKey::BCu:
      case FileKey::BMask:
      case FileKey::BSilkscreen:
      case FileKey::BPaste:
      case FileKey::Pth:
        if (layers <= 1) continue;
        break;
      case FileKey::In1Cu:
      case FileKey::In2Cu:
        if (layers <= 3) continue;
        break;
      default:
        break;
    }
    out.emplace_back(key, fill_board(file, file_slug(board)));
  }
  return out;
}

std::optional<std::string> file_function(FileKey key, std::uint32_t layers) {
  const std::string count = std::to_string(layers);
  const bool bottom = layers > 1;
  switch (key) {
    case FileKey::FCu:
      return "Copper,L1,Top";
    case FileKey::In1Cu:
      return layers > 3 ? std::optional<std::string>("Copper,L2,Inr") : std::nullopt;
    case FileKey::In2Cu:
      return layers > 3 ? std::optional<std::string>("Copper,L3,Inr") : std::nullopt;
    case FileKey::BCu:
      return bottom ? std::optional<std::string>("Copper,L" + count + ",Bot") : std::nullopt;
    case FileKey::FMask:
      return "Soldermask,Top";
    case FileKey::BMask:
      return bottom ? std::optional<std::string>("Soldermask,Bot") : std::nullopt;
    case FileKey::FSilkscreen:
      return "Legend,Top";
    case FileKey::BSilkscreen:
      return bottom ? std::optional<std::string>("Legend,Bot") : std::nullopt;
    case FileKey::FPaste:
      return "Paste,Top";
    case FileKey::BPaste:
      return bottom ? std::optional<std::string>("Paste,Bot") : std::nullopt;
    case FileKey::EdgeCuts:
      return "Profile,NP";
    case FileKey::Pth:
      return bottom ? std::optional<std::string>("Plated,1," + count + ",PTH") : std::nullopt;
    case FileKey::Npth:
      return "NonPlated,1," + count + ",NPTH";
    case FileKey::DrillMap:
      return "Drillmap";
    case FileKey::IpcD356:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kv_fabs
