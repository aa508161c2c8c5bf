#!/usr/bin/env bash
# Refreshes docs/screenshot.png: the window with the sample clip and two
# layers, rendered offscreen from the repository root (where icons/ is).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target movarin-screenshot
QT_QPA_PLATFORM=offscreen ./build/src/app/movarin-screenshot samples/crossing docs/screenshot.png
echo "wrote docs/screenshot.png"
