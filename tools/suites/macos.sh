#!/usr/bin/env bash
# Cross-builds the universal macOS bundle (arm64 and x86_64) with clang and
# ld64.lld, packs its zip for ~/Library/Application Support/obs-studio/plugins
# and checks both with LLVM's Mach-O tools (tests/macos/check-bundle.sh).
# No Mac runs it here: what is checked is what can be read from the files.
set -euo pipefail
cd "$(dirname "$0")/../.."
trap 'echo "macos suite: FAILED"' ERR

build=build-macos
cmake --preset macos -DTESSALINE_WERROR=ON
cmake --build --preset macos
rm -f "$build"/obs-tessaline-plugin-*-macos-universal.zip
ctest --preset macos
zip=$(ls "$build"/obs-tessaline-plugin-*-macos-universal.zip)
echo "macos suite: passed ($(basename "$zip"), $(stat -c %s "$zip") bytes, static checks)"
