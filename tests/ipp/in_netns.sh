#!/bin/sh
# Runs a command in network and mount namespaces of its own: only a loopback
# interface (every port free), a private /run (so a dbus and avahi-daemon of
# the test's own keep their sockets there), and the network sysctls given,
# which are the namespace's own (tcp_wmem and tcp_rmem among them). Exits 77,
# which CTest reports as skipped, when namespaces cannot be made here.
#   in_netns.sh [SYSCTL=VALUE...] -- COMMAND [ARGS...]
if ! unshare -nm true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "no network and mount namespaces here (or no ip command): skipped"
  exit 77
fi
exec unshare --net --mount --propagation private sh -c '
  set -e
  ip link set lo up
  while [ "$1" != -- ]; do sysctl -qw "$1"; shift; done
  shift
  mount -t tmpfs tmpfs /run
  exec "$@"' sh "$@"
