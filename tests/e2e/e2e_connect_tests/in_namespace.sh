#!/bin/sh
# Runs a test program in network and mount namespaces of its own: only a
# loopback interface (127.0.0.1 and ::1, every port free), the hosts file and
# resolver configuration given, and READONLY_DIR bound read-only onto itself
# (so that even root cannot write there). Exits 77, which CTest reports as
# skipped, when namespaces cannot be made on this machine. With
# TAVLEN_TEST_SILENT_DNS=1 a name server that takes every question and
# never answers listens on 127.0.0.1 port 53 of the namespace.
#   in_namespace.sh HOSTS RESOLV_CONF READONLY_DIR PROGRAM [ARGS...]
hosts=$1 resolv=$2 readonly=$3
shift 3
if [ "$(id -u)" = 0 ]; then flags=-mn; else flags=-rmn; fi
if ! unshare $flags true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "no network and mount namespaces here (or no ip command): skipped"
  exit 77
fi
mkdir -p "$readonly" || exit 1
exec unshare $flags sh -c '
  set -e
  ip link set lo up
  mount --bind "$1" /etc/hosts
  mount --bind "$2" /etc/resolv.conf
  mount --bind "$3" "$3"
  mount -o remount,bind,ro "$3"
  if [ "${TAVLEN_TEST_SILENT_DNS:-}" = 1 ]; then
    socat -u UDP4-RECV:53,bind=127.0.0.1 OPEN:/dev/null </dev/null >/dev/null 2>&1 &
    server=$!
    i=0
    until ss -Huln "sport = :53" | grep -q .; do
      i=$((i + 1)); [ $i -lt 500 ] || { echo "the silent name server did not start"; exit 1; }
      sleep 0.02
    done
  fi
  export TAVLEN_TEST_NAMESPACE=1 TAVLEN_TEST_READONLY_DIR="$3"
  shift 3
  rc=0
  "$@" || rc=$?
  [ -z "${server:-}" ] || kill "$server"
  exit $rc' sh "$hosts" "$resolv" "$readonly" "$@"
