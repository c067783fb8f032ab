// kv-kicad-index: writes "kicad-index.bin" from KiCad's symbol and footprint
// folders.
//
//   kv-kicad-index SYMBOLS FOOTPRINTS COPYRIGHT VERSION SOURCE... -o OUT
//
// The entries left out, with their reasons, go to OUT with ".txt" appended.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "kv-kicad/index/build.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else {
      plain.push_back(args[i]);
    }
  }
  if (plain.size() < 4 || out.empty()) {
    std::cerr << "usage: kv-kicad-index SYMBOLS FOOTPRINTS COPYRIGHT VERSION SOURCE... -o OUT\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  kv_kicad::KicadIndexSources src;
  src.symbols = plain[0];
  src.footprints = plain[1];
  std::ifstream copyright(plain[2], std::ios::binary);
  src.license_text.assign(std::istreambuf_iterator<char>(copyright),
                          std::istreambuf_iterator<char>());
  src.kicad_version = plain[3];
  src.sources.assign(plain.begin() + 4, plain.end());
  src.threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  auto built = kv_kicad::build_kicad_index(src);
  if (!built) {
    std::cerr << "kv-kicad-index: " << built.error().to_text() << "\n";
    return 1;
  }
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(built->bytes.data(), static_cast<std::streamsize>(built->bytes.size()));
    if (!f) {
      std::cerr << "kv-kicad-index: couldn't write " << tmp << "\n";
      return 1;
    }
  }
  std::ofstream report(out + ".txt", std::ios::trunc);
  for (const std::string& l : built->left_out) report << l << "\n";
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::cerr << "kv-kicad-index: couldn't write " << out << "\n";
    return 1;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "kicad-index.bin: %llu symbols, %llu footprints, %llu chunks, %zu bytes, %zu left out, %.1f "
      "s\n",
      static_cast<unsigned long long>(built->symbols),
      static_cast<unsigned long long>(built->footprints),
      static_cast<unsigned long long>(built->chunks), built->bytes.size(), built->left_out.size(),
      secs);
  return 0;
}
