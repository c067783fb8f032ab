#pragma once

// The datasheet viewer's commands: "open_datasheet" takes a file, an https link or a
// project's attachment, keeps a copy in a folder the program owns, reads its text once
// and registers it under its id; "datasheet_page" draws one page, the last 48 drawings
// kept in memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "platform/async_sync.hpp"
#include "platform/task.hpp"

namespace korvane::datasheets {

struct DatasheetService;

void register_datasheet_commands(Dispatcher& dispatcher);

inline constexpr std::size_t DRAWN_PAGES_KEPT = 48;
inline constexpr std::uint32_t PAGE_WIDTH_MIN = 64;
inline constexpr std::uint32_t PAGE_WIDTH_MAX = 2400;

inline constexpr std::string_view NOT_OPEN = "That datasheet isn't open any more. Open it again.";

// Whether the link may be fetched: it parses as an absolute address with the scheme
// https (in any case) and a host.
bool fetchable_link(std::string_view url);

// The fetch-cache copy of a link: reused while its record names the same link and is
// younger than the service's age limit (`now` in seconds since 1970), else downloaded
// again within the service's time limit, the older copy kept as the fallback of a failed
// download. A cancel during the download answers the cancel sentence, even with an older
// copy. The path of the copy, or the sentence for the user.
Task<std::expected<std::filesystem::path, std::string>> fetched_copy(
    DatasheetService& service, std::string url, std::uint64_t now,
    CancellationToken cancel = CancellationToken());

}  // namespace korvane::datasheets
