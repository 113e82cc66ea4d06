#!/usr/bin/env bash
# Puts Noto Sans Regular, the letter-icon font, at OUT (a path ending in .ttf); the build embeds
# it into the program, so nothing reads a font file at run time and the file is never committed.
#
#   scripts/fetch-font.sh OUT
#
# The font is version 1.06 of Noto Sans Regular (2048 units per em, 2416 glyphs), which Debian
# ships inside the fs-uae-arcade package. The package is only downloaded and unpacked, never
# installed. Should that package be gone, Debian's fonts-noto-core (Noto Sans 2.x, 1000 units
# per em) stands in, and the build says so.
#
# Idempotent: an OUT that already holds the right font is left alone, and a verified copy is
# kept in ${XDG_CACHE_HOME:-$HOME/.cache}/pelorid so further build directories need no download.
set -euo pipefail

out="${1:?usage: fetch-font.sh OUT}"
want_sha256="a52fdd375fb885e6ac21471b34e26e5cb6e58f1fa944519bff08d4400605bfed"
primary_pkg="fs-uae-arcade"
primary_member="usr/share/fs-uae-arcade/workspace/ui/data/NotoSans-Regular.ttf"
fallback_pkg="fonts-noto-core"
fallback_member="usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"
cache_dir="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/pelorid"
cache="$cache_dir/NotoSans-Regular-1.06.ttf"

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }
is_primary() { [ -f "$1" ] && [ "$(sha256_of "$1")" = "$want_sha256" ]; }
# An sfnt with TrueType outlines starts with the version 1.0 tag 00 01 00 00.
is_truetype() { [ -s "$1" ] && [ "$(head -c4 "$1" | od -An -tx1 | tr -d ' \n')" = "00010000" ]; }

install_font() {  # SOURCE
  mkdir -p "$(dirname "$out")"
  cp "$1" "$out.tmp.$$"
  mv -f "$out.tmp.$$" "$out"
}

is_primary "$out" && exit 0
if is_primary "$cache"; then
  install_font "$cache"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Downloads package $1 into $work and unpacks it to $work/root; false when that fails.
download() {
  local pkg="$1" deb
  if ! (cd "$work" && apt-get download -q "$pkg") >"$work/apt.log" 2>&1; then
    # A machine that never ran "apt-get update" has no package lists yet.
    if [ "$(id -u)" -eq 0 ] && grep -q "Unable to locate package\|has no installation candidate" "$work/apt.log"; then
      apt-get update -qq >/dev/null 2>&1 || true
      (cd "$work" && apt-get download -q "$pkg") >"$work/apt.log" 2>&1 || return 1
    else
      return 1
    fi
  fi
  deb="$(ls "$work"/"$pkg"_*.deb 2>/dev/null | head -1)"
  [ -n "$deb" ] || return 1
  rm -rf "$work/root"
  dpkg-deb -x "$deb" "$work/root"
}

if download "$primary_pkg" && is_primary "$work/root/$primary_member"; then
  mkdir -p "$cache_dir" 2>/dev/null && cp "$work/root/$primary_member" "$cache.tmp.$$" 2>/dev/null &&
    mv -f "$cache.tmp.$$" "$cache" 2>/dev/null || true
  install_font "$work/root/$primary_member"
  exit 0
fi

echo "fetch-font: WARNING: Noto Sans Regular 1.06 could not be taken from the $primary_pkg package" >&2
[ -f "$work/apt.log" ] && sed 's/^/fetch-font:   /' "$work/apt.log" >&2
if [ -f "/$fallback_member" ] && is_truetype "/$fallback_member"; then
  src="/$fallback_member"
elif download "$fallback_pkg" && is_truetype "$work/root/$fallback_member"; then
  src="$work/root/$fallback_member"
else
  echo "fetch-font: ERROR: neither $primary_pkg nor $fallback_pkg gave NotoSans-Regular.ttf" >&2
  exit 1
fi
echo "fetch-font: WARNING: embedding the $fallback_pkg build of Noto Sans Regular instead" \
  "(a later version, 1000 units per em: letters differ slightly in shape and metrics)" >&2
install_font "$src"
