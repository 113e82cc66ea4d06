#!/usr/bin/env bash
# Unpacks a corpus of real PNG, GIF, JPEG, BMP, ICO, CUR and WebP files, made by nobody on this
# team, from Debian packages into OUT (default build/image-corpus, which git ignores). The image
# tests read it to check our header readers against libpng, giflib, libjpeg-turbo and libwebp,
# and skip that check when the corpus is absent.
#
#   scripts/fetch-image-corpus.sh [OUT]
#
# The packages are only downloaded (apt-get download) and unpacked (dpkg-deb -x), never
# installed; only their image files are kept, under OUT/<package>/. Needs apt-get and dpkg-deb,
# which every Debian machine has, and the package lists ("apt-get update", done here when run
# as root and the lists are missing).
#
# Idempotent: a package whose folder is complete is skipped, so a second run downloads nothing.
set -euo pipefail

cd "$(dirname "$0")/.."
out="${1:-build/image-corpus}"

packages=(
  wx3.2-examples          # wxWidgets samples: BMP (several depths), GIF, JPEG, PNG, ICO, CUR
  nsis-common             # installer graphics: dozens of multi-entry ICO files and BMPs
  apache2-data            # the server's directory-listing icons: GIF and PNG
  imagemagick-6-doc       # documentation images: JPEG, PNG, GIF, ICO
  python-matplotlib-data  # sample data and toolbar images: JPEG and PNG
  golang-golang-x-image-dev  # an image library's test data: lossy, lossless and alpha WebP
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# apt drops root rights to its sandbox user while downloading; let that user write here.
chmod 755 "$work"

download() {  # PACKAGE: leaves PACKAGE_*.deb in $work
  local pkg="$1"
  if (cd "$work" && apt-get download -q "$pkg") >"$work/apt.log" 2>&1; then return 0; fi
  # A machine that never ran "apt-get update" has no package lists yet.
  if [ "$(id -u)" -eq 0 ] && grep -q "Unable to locate package\|has no installation candidate" "$work/apt.log"; then
    apt-get update -qq >/dev/null 2>&1 || true
    (cd "$work" && apt-get download -q "$pkg") >"$work/apt.log" 2>&1 && return 0
  fi
  return 1
}

failed=0
for pkg in "${packages[@]}"; do
  dest="$out/$pkg"
  [ -f "$dest/.complete" ] && continue
  if ! download "$pkg"; then
    echo "fetch-image-corpus: could not download $pkg:" >&2
    sed 's/^/fetch-image-corpus:   /' "$work/apt.log" >&2
    failed=1
    continue
  fi
  rm -rf "$work/root" "$dest"
  dpkg-deb -x "$work/${pkg}"_*.deb "$work/root"
  mkdir -p "$dest"
  # Flatten each image's path into its file name, so names stay unique and readable.
  while IFS= read -r -d '' f; do
    rel="${f#"$work/root/"}"
    cp "$f" "$dest/${rel//\//__}"
  done < <(find "$work/root" -type f -regextype posix-extended \
             -iregex '.*\.(png|gif|jpe?g|bmp|ico|cur|webp|avif)' -print0)
  rm -f "$work/${pkg}"_*.deb
  touch "$dest/.complete"
  echo "fetch-image-corpus: $pkg: $(find "$dest" -type f ! -name .complete | wc -l) images"
done

exit "$failed"
