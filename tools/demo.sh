#!/usr/bin/env bash
# The main job: builds the library and the tavlen tool, and writes a
# complete demo label to the capture file "PBuffi.txt" without any printer.
#   TAVLEN_JOBS   parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/packages.sh demo
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVLEN_TESTS=OFF >/dev/null
cmake --build build/demo -j"${TAVLEN_JOBS:-$(nproc)}" >/dev/null
mkdir -p out
(cd out && ../build/demo/bin/tavlen demo)
echo "Its start (set-up, box, text, line, barcode, then the printer-drawn QR symbol):"
head -c 240 out/PBuffi.txt | od -c
echo "Its end (the logo placed, the version text, print one label):"
tail -c 80 out/PBuffi.txt | od -c
