# Ports for shell scripts that start servers which cannot report a port of their own, the same
# way as test_support::ReservedPort: a loopback port outside the kernel's ephemeral range, held
# through an exclusive lock on /tmp/pelorid-test-ports/PORT.lock for as long as this shell (and
# the children that inherit the lock) lives. Source it from bash.
#
#   reserve_port nginx_port   # sets $nginx_port; the port stays ours until the script ends

reserve_port() {
  local dir=/tmp/pelorid-test-ports low high port lock fd
  mkdir -p "$dir" && chmod 1777 "$dir" 2>/dev/null || true
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range || { low=32768; high=60999; }
  for port in $(shuf -i 20000-65535); do
    if [ "$port" -ge "$low" ] && [ "$port" -le "$high" ]; then continue; fi
    lock="$dir/$port.lock"
    [ -e "$lock" ] || : 2>/dev/null > "$lock" || continue
    exec {fd}< "$lock" || continue
    if flock -n "$fd" && ! (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      printf -v "$1" '%s' "$port"
      return 0
    fi
    exec {fd}<&-
  done
  echo "reserve_port: every port outside the ephemeral range is taken" >&2
  return 1
}
