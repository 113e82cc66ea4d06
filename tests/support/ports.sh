# Ports for shell scripts that start servers which cannot report a port of their own, the same
# way as test_support::ReservedPort: a loopback port outside the kernel's ephemeral range, held
# through an exclusive lock on /tmp/pelorid-test-ports/PORT.lock for as long as this shell (and
# the children that inherit the lock) lives. Source it from bash.
#
#   reserve_port nginx_port   # sets $nginx_port; the port stays ours until the script ends

reserve_port() {
  # The locals carry a prefix of their own: printf -v assigns in the innermost scope that has
  # the name, so a local named like the caller's variable ("reserve_port port") would take the
  # port and the caller's variable would stay empty.
  local _rp_dir=/tmp/pelorid-test-ports _rp_low _rp_high _rp_port _rp_lock _rp_fd
  case "${1:-}" in
    '' | _rp_* | [!A-Za-z_]* | *[!A-Za-z0-9_]*)
      echo "reserve_port: needs the name of a variable, got '${1:-}'" >&2
      return 1
      ;;
  esac
  mkdir -p "$_rp_dir" && chmod 1777 "$_rp_dir" 2>/dev/null || true
  read -r _rp_low _rp_high < /proc/sys/net/ipv4/ip_local_port_range || { _rp_low=32768; _rp_high=60999; }
  for _rp_port in $(shuf -i 20000-65535); do
    if [ "$_rp_port" -ge "$_rp_low" ] && [ "$_rp_port" -le "$_rp_high" ]; then continue; fi
    _rp_lock="$_rp_dir/$_rp_port.lock"
    [ -e "$_rp_lock" ] || : 2>/dev/null > "$_rp_lock" || continue
    exec {_rp_fd}< "$_rp_lock" || continue
    if flock -n "$_rp_fd" && ! (echo > "/dev/tcp/127.0.0.1/$_rp_port") 2>/dev/null; then
      printf -v "$1" '%s' "$_rp_port"
      return 0
    fi
    exec {_rp_fd}<&-
  done
  echo "reserve_port: every port outside the ephemeral range is taken" >&2
  return 1
}
