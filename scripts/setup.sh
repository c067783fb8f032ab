#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it asks apt
# only for what is missing, and runs `apt-get update` at most once per call.
# nlohmann-json3-dev is a test oracle; rapidjson-dev and libsimdjson-dev are reference
# parsers for bench/json_bench.cpp only. librsvg2-bin (rsvg-convert) and libpng-dev are
# test oracles for the SVG import. hershey-fonts-data is the stroke font, built into
# the board library at configure time. atlc is the independent field solver the
# impedance tests and benchmark compare against. kicad-footprints and kicad-symbols are
# the cross-check of the built-in library's land patterns and pin tables; with
# kicad-demos (data only) they are the real texts the KiCad s-expression reader is tested on.
# gerbv is the independent reader of the Gerber and Excellon writers' files, python3-pil
# compares its pictures with the expected ones.
# libcairo2-dev draws the package preview pictures; pngcheck checks the PNG files they
# become in the preview tests.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config curl
  g++-12 clang-19 libclang-rt-19-dev
  # lld links the sanitizer and fuzz builds' binaries (lld for g++, lld-19 for clang);
  # llvm-19's llvm-symbolizer gives their reports' stack traces their functions and lines.
  lld lld-19 llvm-19
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev
  libpolyclipping-dev libtbb-dev libmimalloc-dev libcurl4-openssl-dev libicu-dev
  zlib1g-dev libssl-dev libsecret-1-dev dbus gnome-keyring
  nlohmann-json3-dev python3 python3-jsonschema
  kicad-footprints kicad-symbols kicad-demos
  rapidjson-dev libsimdjson-dev
  libexpat1-dev librsvg2-bin libpng-dev
  # xmllint checks that every schematic SVG is well-formed.
  libxml2-utils
  hershey-fonts-data
  atlc
  gerbv python3-pil
  # FreeType reads the typeface beside our own TrueType reader in the font tests.
  libfreetype-dev
  # qpdf and poppler-utils read back every PDF the document tests write.
  qpdf
  poppler-utils
  # cairo computes the coverage of every picture's fills and strokes.
  libcairo2-dev
  # pngcheck lists the chunks of every PNG the picture tests write.
  pngcheck
  # The 3D tests read the STL files back with admesh to count facets and open edges.
  admesh
  # The 3D export's archive of one STL per part is written through libzip.
  libzip-dev
  # tinygltf reads every GLB the 3D tests write back to its nodes and vertices (tests only).
  libtinygltf-dev
  # OpenCASCADE's STEP reader checks every STEP file the 3D tests write (tests only).
  libocct-data-exchange-dev
  # lib3mf reads back every 3MF package the 3D tests write (tests only).
  lib3mf-dev
  # ezdxf reads back every DXF drawing the 3D tests write (tests only).
  python3-ezdxf
  # pikepdf (in Debian's own python3) reads back the PDF writer's objects, fonts and outline.
  python3-pikepdf
  # Debian's KiCad 6 (pcbnew's python module, no display needed) is the reference the
  # footprint conversion and board import are compared with (opt-in kicad-oracle tests).
  kicad
  # pcb-rnd's io_dsn plugin reads back the Specctra design files the export writes (tests only).
  pcb-rnd-core pcb-rnd-io-alien
  # libsqlite3 is the reference the catalogue's own SQLite reader is fuzzed and benchmarked against.
  libsqlite3-dev
  # ngspice runs the simulation netlists; its batch mode also checks every golden netlist.
  ngspice
  # The PDF reader child reads and draws datasheets through poppler's core API; URW's
  # base-35 fonts stand in for the fonts a PDF doesn't embed.
  libpoppler-private-dev fonts-urw-base35
  # openssl makes the throwaway certificate authority of the datasheet download tests.
  openssl
  # The firmware tests cross-compile the generated sources for Arm, AVR and RISC-V (tests only).
  gcc-arm-none-eabi libnewlib-arm-none-eabi gcc-avr avr-libc
  gcc-riscv64-unknown-elf picolibc-riscv64-unknown-elf
  # The Arduino AVR core, which the AVR sketches are built and linked against (tests only).
  arduino-core-avr
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# gltf-validator (npm) checks every GLB the 3D tests write. Node and npm come from
# Debian's packages when the machine has neither (a machine with its own Node keeps it).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi
if [ ! -d "$(dirname "$0")/../tools/gltf-validator/node_modules/gltf-validator" ]; then
  (cd "$(dirname "$0")/../tools/gltf-validator" && npm ci --no-audit --no-fund)
fi
