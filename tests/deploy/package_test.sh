#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as an administrator would meet it:
# its metadata and files, the settings file, the unpacked binary answering on loopback, and
# the systemd unit as systemd reads it.
#
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR
#
# A missing tool skips the checks that need it (exit status 77 when nothing could be checked),
# except under CI (environment variable CI set), where it is a failure.
set -euo pipefail

cpack="$1" build="$2" source="$3"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# Whether a tool is there; its absence is fatal under CI.
have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [ -z "${CI:-}" ] || fail "$1 is missing (scripts/install-deps.sh installs it)"
  echo "SKIP: $1 is missing (scripts/install-deps.sh installs it)"
  return 1
}

for tool in dpkg-deb dpkg-shlibdeps; do have "$tool" || exit 77; done

# --- Build the package into a folder of its own.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/pelorid_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one pelorid_*.deb, got: ${debs[*]}"
deb="${debs[0]}"
version="$(sed -n 's/^project(pelorid VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
[ "$(basename "$deb")" = "pelorid_${version}-1_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected file name $(basename "$deb")"

# --- Metadata: the fields apt shows, dependencies found by dpkg-shlibdeps, maintainer scripts.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelorid ] || fail "Package: $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
[ "$(field Section)" = web ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends="$(field Depends)"
for dep in 'libc6 (>=' 'libcurl4 (>=' 'libstdc++6 (>=' ca-certificates init-system-helpers; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/default/pelorid ] ||
  fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done

# --- Contents: exactly where Debian and systemd look for them, owned by root.
dpkg-deb -c "$deb" > "$work/contents"
expect_file() {
  grep -Eq "^$1 root/root +[0-9]+ [0-9-]+ [0-9:]+ \./$2\$" "$work/contents" ||
    { cat "$work/contents" >&2; fail "no $2 with mode $1"; }
}
expect_file -rwxr-xr-x usr/bin/pelorid
expect_file -rwxr-xr-x usr/lib/pelorid/pelorid-render
expect_file -rw-r--r-- lib/systemd/system/pelorid.service
expect_file -rw-r--r-- etc/default/pelorid
expect_file -rw-r--r-- usr/share/doc/pelorid/copyright
expect_file -rw-r--r-- usr/share/doc/pelorid/changelog.Debian.gz
expect_file -rw-r--r-- usr/share/man/man8/pelorid.8.gz

dpkg-deb -x "$deb" "$work/root"
unit="$work/root/lib/systemd/system/pelorid.service"
defaults="$work/root/etc/default/pelorid"
binary="$work/root/usr/bin/pelorid"

# --- The settings file: every setting of the README's table but those for tests only, each a
# NAME=value line, commented out with its default, but for the one limit the package
# recommends, which is the only setting in force.
readme_settings="$(awk '/^## Configuration/ {on=1; next} /^## / {on=0}
  on && /^\| `[A-Z_]+` \|/ && !/For tests only/ {split($0, f, "`"); print f[2]}' "$source/README.md")"
[ -n "$readme_settings" ] || fail "no settings found in README.md"
for name in $readme_settings; do
  [ "$(grep -Ec "^#?$name=" "$defaults")" -eq 1 ] || fail "/etc/default/pelorid: no one $name= line"
done
in_force="$(grep -Ev '^(#.*)?$' "$defaults" || true)"
[ "$in_force" = SITE_DISCOVERIES_PER_MINUTE=30 ] ||
  fail "/etc/default/pelorid sets other than the recommended site limit: $in_force"

# --- Debian's policy as lintian reads it: no error and no warning (informational tags pass).
if have lintian; then
  lintian_report="$(lintian --fail-on error,warning "$deb" 2>&1)" ||
    fail "lintian found errors or warnings:"$'\n'"$lintian_report"
  if grep -E '^[EW]: ' <<< "$lintian_report"; then fail "lintian reported the lines above"; fi
fi

# --- The manual page renders without a complaint and names every setting of the README's
# table (both are made from one table).
man_page="$work/root/usr/share/man/man8/pelorid.8.gz"
if have man; then
  rendered="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man_page" 2> "$work/man.err")" ||
    { cat "$work/man.err" >&2; fail "man -l failed"; }
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man -l warned"; }
  for name in $readme_settings; do
    grep -Eq "^       $name( |$)" <<< "$rendered" || fail "the manual page lacks $name"
  done
  grep -q -- "--version" <<< "$rendered" || fail "the manual page lacks --version"
fi

# --- The unpacked binary, run with every documented default switched on and the recommended
# limit, answers /up. It binds a port of the system's choice (PORT=0) and names it in its log,
# so no other test can take the port between a pick and the listen.
sed -n 's/^#\{0,1\}\([A-Z_]*=\)/\1/p' "$defaults" > "$work/settings"
# The log exists before the service starts: the background child opens it only once it runs,
# and a read of a missing file would end this script (set -e) before the service is up.
: > "$work/pelorid.log"
(
  set -a
  . "$work/settings"
  PORT=0 ADDRESS=127.0.0.1
  exec "$binary"
) > "$work/pelorid.log" 2>&1 &
pid=$!
port=""
for _ in $(seq 200); do
  port="$(sed -n 's/^.*Listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/pelorid.log")"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/pelorid.log" >&2; fail "the packaged binary did not name its port"; }
answer="$(curl -s --max-time 2 "http://127.0.0.1:$port/up" || true)"
[ "$answer" = OK ] || { cat "$work/pelorid.log" >&2; fail "the packaged binary did not answer /up"; }
# A ready-made icon as WebP goes through the packaged render helper (the site is refused by the
# address guard, so the letter icon is what it converts).
ready="$(curl -s --max-time 5 -o "$work/ready.webp" -w '%{http_code} %{content_type}' \
  "http://127.0.0.1:$port/icon?url=127.0.0.1&size=32&output=webp" || true)"
[ "$ready" = "200 image/webp" ] && [ "$(head -c 4 "$work/ready.webp")" = RIFF ] ||
  { cat "$work/pelorid.log" >&2; fail "the packaged render helper gave no WebP ($ready)"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# --- The unit as systemd reads it. verify checks that ExecStart exists, so a copy points at
# the unpacked binary; it reports bad directives as warnings only, so any output fails.
if have systemd-analyze; then
  mkdir "$work/units"
  sed "s|^ExecStart=/usr/bin/pelorid\$|ExecStart=$binary|" "$unit" > "$work/units/pelorid.service"
  grep -q "^ExecStart=$binary\$" "$work/units/pelorid.service" || fail "no ExecStart=/usr/bin/pelorid"
  report="$(systemd-analyze verify "$work/units/pelorid.service" 2>&1)" ||
    fail "systemd-analyze verify: $report"
  [ -z "$report" ] || fail "systemd-analyze verify: $report"
  # The sandbox as systemd rates it: 0 is fully locked down, 10 not at all.
  security="$(systemd-analyze security --offline=yes --threshold=20 "$work/units/pelorid.service" 2>&1)" ||
    { echo "$security" >&2; fail "exposure level above 2.0"; }
  echo "$security" | grep 'Overall exposure level'
fi
echo "package $(basename "$deb") checked"
