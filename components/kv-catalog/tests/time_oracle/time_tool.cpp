// Answers time questions line by line for the datetime cross-check:
//   "f <ms>"   -> the time written
//   "p <text>" -> the time read, in ms, or "none"
//   "h <text>" -> the HTTP date read, in ms, or "none"
#include <iostream>
#include <string>

#include "kv-catalog/time.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.size() < 2) {
      std::cout << "?\n";
      continue;
    }
    const std::string arg = line.substr(2);
    if (line[0] == 'f') {
      std::cout << kv_catalog::format_utc_time(std::stoll(arg)) << '\n';
    } else {
      const auto t = line[0] == 'p' ? kv_catalog::parse_utc_time(arg)
                                    : kv_catalog::parse_header_date(arg);
      if (t) {
        std::cout << *t << '\n';
      } else {
        std::cout << "none\n";
      }
    }
  }
  return 0;
}
