#!/usr/bin/env bash
# Sets up a wine prefix for the Windows build's tests, with the ports the
# tests use, and keeps one wineserver running for the whole test run.
#
#   source tools/wine-session.sh start   # exports WINEPREFIX, WINEDEBUG, TAVLEN_TEST_WINE_PORTS
#   wine_session_stop                    # in the same shell: stops that session
#   tools/wine-session.sh stop           # stops the last session started
#
# Ports (file names avoid DOS device names such as "lpt1.x", which Windows
# opens as the device): LPT1 is a FIFO whose bytes a background reader appends to
# $TAVLEN_TEST_WINE_PORTS/printer-port.bytes; LPT2 is /dev/full (every write fails);
# LPT3 is left unmapped, so it cannot be opened (wine opens a port mapped
# to a missing path and fails its writes instead).
wine_session_start() {
  local root
  root=$(mktemp -d /tmp/tavlen-wine.XXXXXX)
  export WINEPREFIX="$root/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export TAVLEN_TEST_WINE_PORTS="$root/ports"
  mkdir -p "$TAVLEN_TEST_WINE_PORTS"
  wineboot -i >/dev/null 2>&1
  mkfifo "$TAVLEN_TEST_WINE_PORTS/printer-port.fifo"
  : > "$TAVLEN_TEST_WINE_PORTS/printer-port.bytes"
  cat > "$root/ports.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"LPT1"="$TAVLEN_TEST_WINE_PORTS/printer-port.fifo"
"LPT2"="/dev/full"
"COM1"=""
"COM2"=""
"COM3"=""
REG
  wine regedit /S "$root/ports.reg" >/dev/null 2>&1
  wineserver -k
  # The reader keeps the FIFO open across writers, so no write is lost.
  ( exec 3<>"$TAVLEN_TEST_WINE_PORTS/printer-port.fifo"; exec cat <&3 >> "$TAVLEN_TEST_WINE_PORTS/printer-port.bytes" ) &
  echo $! > "$root/reader.pid"
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  export TAVLEN_WINE_SESSION="$root"
  echo "$root" > /tmp/tavlen-wine.current
}

wine_session_stop() {
  local root
  # The session of this shell, else the last one started on this machine.
  root=${TAVLEN_WINE_SESSION:-$(cat /tmp/tavlen-wine.current 2>/dev/null)}
  [ -n "$root" ] || return 0
  WINEPREFIX="$root/prefix" wineserver -k 2>/dev/null || true
  [ -f "$root/reader.pid" ] && kill "$(cat "$root/reader.pid")" 2>/dev/null || true
  [ "$(cat /tmp/tavlen-wine.current 2>/dev/null)" = "$root" ] && rm -f /tmp/tavlen-wine.current
  rm -rf "$root"
  unset TAVLEN_WINE_SESSION
}

case "${1:-}" in
  start) wine_session_start ;;
  stop) wine_session_stop ;;
esac
