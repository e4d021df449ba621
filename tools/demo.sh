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
# The capture file read back by the virtual printer: its commands, one a
# line, and the label drawn as a picture beside it.
echo "What the printer receives, read back by the virtual printer (tavlen inspect):"
(cd out && ../build/demo/bin/tavlen inspect PBuffi.txt --png-dir .)
echo "The label's picture: $(pwd)/out/label-000001.png"
