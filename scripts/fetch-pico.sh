#!/usr/bin/env bash
# Puts the Pico CSS framework, version 2.1.1, minified (MIT licence), at OUT. The build embeds
# it into the program and disk mode serves it from the assets folder; it is never committed.
#
#   scripts/fetch-pico.sh OUT
#
# npm downloads the package into third_party/npm (git-ignored; no lock file is written), and a
# verified copy stays there, so further builds need no network.
set -euo pipefail

out="${1:?usage: fetch-pico.sh OUT}"
version="2.1.1"
want_sha256="fbc9a63fc9fc9f72d12fd7fc9806e11fa9f77ae4f9cad146b27003a1119ba3db"
root="$(cd "$(dirname "$0")/.." && pwd)"
store="$root/third_party/npm"
cached="$store/pico-$version.min.css"

is_pico() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$want_sha256" ]; }
install_to() {  # SOURCE DEST
  mkdir -p "$(dirname "$2")"
  cp "$1" "$2.tmp.$$"
  mv -f "$2.tmp.$$" "$2"
}

is_pico "$out" && exit 0
if ! is_pico "$cached"; then
  command -v npm >/dev/null || { echo "fetch-pico: npm is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  mkdir -p "$store"
  work="$(mktemp -d "$store/fetch.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  # "npm pack" only downloads the package's tarball: no node_modules, no package.json, no lock.
  (cd "$work" && npm pack --silent "@picocss/pico@$version" >/dev/null)
  tar -xzf "$work/picocss-pico-$version.tgz" -C "$work" package/css/pico.min.css
  if ! is_pico "$work/package/css/pico.min.css"; then
    echo "fetch-pico: the downloaded pico.min.css is not the expected $version build" >&2
    exit 1
  fi
  install_to "$work/package/css/pico.min.css" "$cached"
fi
install_to "$cached" "$out"
