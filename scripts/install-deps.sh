#!/usr/bin/env bash
# Installs everything the build, the service and the tests need on Debian 12.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libcurl4-openssl-dev libssl-dev libpsl-dev zlib1g-dev
  libgumbo-dev libpng-dev libgif-dev libjpeg62-turbo-dev libfreetype-dev
  libwebp-dev libavif-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  curl prometheus wrk nginx-light chromium chromium-driver
  # Encoders that make the WebP and AVIF test files.
  webp libavif-bin
  # The shared result cache: hiredis to build with, Debian's Redis for the tests and benchmarks.
  libhiredis-dev redis-server
  # The package tests: dpkg-shlibdeps for cpack, systemd-analyze for the unit.
  dpkg-dev systemd
  # The system's certificate store, which every HTTPS fetch is verified against.
  ca-certificates
  # HTTPS fixtures: Debian's nginx package carries the HTTP/2 module; openssl makes the test
  # certificate authority.
  nginx openssl
  # The fuzz targets: libFuzzer and the sanitizer runtimes of clang 16, the oldest clang that
  # compiles libstdc++'s std::expected.
  clang-16 libclang-rt-16-dev
)
# Node.js with npm fetches the style sheet; machines that already carry a Node.js build keep it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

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
