#!/usr/bin/env bash
# Installs the Debian 12 packages that pelorid needs:
#
#   scripts/install-deps.sh --run   what building and running the service need (scripts/run.sh)
#   scripts/install-deps.sh         that and everything the tests, benchmarks and fuzz targets
#                                   need (scripts/test.sh)
#
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

case "${1:-}" in
  "") want=all ;;
  --run) want=run ;;
  *) echo "usage: install-deps.sh [--run]" >&2; exit 2 ;;
esac

# Building and running: the toolchain, the libraries the service links, and the system's
# certificate store that every HTTPS fetch is verified against. The build also downloads the
# letter-icon font from Debian's archive (apt-get download, always present) and the style sheet
# from npm.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libcurl4-openssl-dev libssl-dev libpsl-dev zlib1g-dev
  # libpng for the letter icons' encoder; the image readers' libraries come from the table below.
  libgumbo-dev libpng-dev libfreetype-dev
  # The shared result cache's client.
  libhiredis-dev
  # Rendering icons: libvips (with librsvg, libheif and the other loaders it names),
  # gdk-pixbuf (whose formats limit an SVG's embedded images), libseccomp for the render
  # helper's filter, libdeflate for the PNG encoder.
  libvips-dev libgdk-pixbuf-2.0-dev libseccomp-dev libdeflate-dev
  ca-certificates
)
# The libraries of the image readers: the "debian" field of the table of image formats.
formats_table="$(dirname "$0")/../docs/image_formats.tsv"
while IFS=$'\t' read -r format _ _ _ _ debian _; do
  [[ -z "$format" || "$format" == \#* || "$debian" == - ]] && continue
  IFS=, read -r -a format_packages <<< "$debian"
  run_packages+=("${format_packages[@]}")
done < "$formats_table"
# Node.js with npm fetches the style sheet; machines that already carry a Node.js build keep it.
command -v npm >/dev/null 2>&1 || run_packages+=(nodejs npm)

# Testing: the test and benchmark libraries, the real servers and tools the tests start, the
# checks of the tree.
test_packages=(
  git clang-format python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  curl prometheus wrk nginx-light chromium chromium-driver
  # Encoders that make the WebP and AVIF test files.
  webp libavif-bin
  # The shared result cache's tests and benchmarks run Debian's Redis.
  redis-server
  # The package tests: dpkg-shlibdeps for cpack, systemd-analyze for the unit, lintian for
  # Debian's policy, man to render the manual page.
  dpkg-dev systemd lintian man-db groff-base
  # HTTPS fixtures: Debian's nginx package carries the HTTP/2 module; openssl makes the test
  # certificate authority.
  nginx openssl
  # The fuzz targets: libFuzzer and the sanitizer runtimes of clang 16, the oldest clang that
  # compiles libstdc++'s std::expected.
  clang-16 libclang-rt-16-dev
)

packages=("${run_packages[@]}")
[ "$want" = run ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
