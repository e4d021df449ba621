#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
#   tools/packages.sh demo   # what the demo needs
#   tools/packages.sh test   # everything the test run needs
set -euo pipefail

demo_packages=(g++ cmake ninja-build pkg-config libfreetype-dev libfontconfig-dev libcli11-dev fonts-dejavu-core
  libpng-dev libjpeg-dev libgif-dev libtiff-dev libharfbuzz-dev libfribidi-dev nlohmann-json3-dev libcsv-dev
  libpoppler-cpp-dev ccache)
test_packages=("${demo_packages[@]}" googletest libbenchmark-dev clang
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine fonts-dejavu-core socat
  libzxing-dev zxing-cpp-tools libqrcodegencpp-dev libqrencode-dev qrencode python3-pil imagemagick
  llvm lld dpkg-dev file
  python3-pytest python3-jsonschema python3-mypy python3-venv python3-pip python3-setuptools python3-wheel mono-mcs mono-runtime fpc libpng-dev
  iproute2 util-linux mount
  libpappl-dev libavahi-client-dev libcups2-dev cups cups-client cups-ipp-utils cups-filters avahi-daemon avahi-utils dbus
  chromium lintian ghostscript poppler-utils libcairo2-dev python3-cairo fonts-noto-core fonts-noto-color-emoji
  libharfbuzz-bin libfribidi-bin debootstrap clang-format help2man zsh fish)

case "${1:-test}" in
  demo) wanted=("${demo_packages[@]}") ;;
  *) wanted=("${test_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
