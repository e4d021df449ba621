#!/usr/bin/env bash
# Sets up a wine prefix for the Windows build's tests, with the ports the
# tests use, and keeps one wineserver running for the whole test run.
#
#   source tools/wine-session.sh start   # exports WINEPREFIX, WINEDEBUG, TAVLEN_TEST_WINE_PORTS,
#                                        # TAVLEN_TEST_WINE_USB, TAVLEN_TEST_COM_PAIR, TAVLEN_TEST_FAKEMODEM
#   wine_session_stop                    # in the same shell: stops that session
#   tools/wine-session.sh stop           # stops the last session started
#
# Ports (file names avoid DOS device names such as "lpt1.x", which Windows
# opens as the device): LPT1 is a FIFO whose bytes a background reader appends to
# $TAVLEN_TEST_WINE_PORTS/printer-port.bytes; LPT2 is /dev/full (every write fails);
# LPT3 is left unmapped, so it cannot be opened (wine opens a port mapped
# to a missing path and fails its writes instead).
#
# USB printers (exported TAVLEN_TEST_WINE_USB names their directory): fake
# interfaces of the USB printing class, in the order wine enumerates them:
#   name      vendor&product      serial    port number  opens
#   foreign   VID_0BAD&PID_0BAD   FOREIGN   3            yes (an unsupported model)
#   noport    VID_1234&PID_5678   00NOPORT  none         yes
#   gone      VID_1234&PID_5678   0GONE     4            no (no device behind it)
#   first     VID_1234&PID_5678   A1B2C3    1            yes
#   second    VID_1234&PID_567A   B2        2            yes
# Each one that opens is a FIFO whose bytes a background reader appends to
# $TAVLEN_TEST_WINE_USB/<name>.bytes.
usb_printers="foreign:VID_0BAD&PID_0BAD:FOREIGN:3:1 noport:VID_1234&PID_5678:00NOPORT::1
gone:VID_1234&PID_5678:0GONE:4:0 first:VID_1234&PID_5678:A1B2C3:1:1 second:VID_1234&PID_567A:B2:2:1"
usb_class="{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"

# Registry entries that make each printer a present interface of the class.
usb_printers_reg() {
  local entry name ids serial port opens key
  for entry in $usb_printers; do
    IFS=: read -r name ids serial port opens <<<"$entry"
    key="HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\$usb_class\\##?#USB#$ids#$serial#$usb_class"
    cat <<REG

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\$ids\\$serial]
"ClassGUID"="$usb_class"

[$key]
"DeviceInstance"="USB\\\\$ids\\\\$serial"

[$key\\#]
"SymbolicLink"="\\\\\\\\?\\\\USB#$ids#$serial#$usb_class"

[$key\\#\\Control]
"Linked"=dword:00000001
REG
    if [ -n "$port" ]; then
      printf '\n[%s\\#\\Device Parameters]\n"Port Number"=dword:%08x\n' "$key" "$port"
    fi
  done
}

# A FIFO with a reader for each printer that opens, named as wine looks the
# device path up in dosdevices.
usb_printers_start() {
  local entry name ids serial port opens link
  mkdir -p "$TAVLEN_TEST_WINE_USB"
  for entry in $usb_printers; do
    IFS=: read -r name ids serial port opens <<<"$entry"
    [ "$opens" = 1 ] || continue
    mkfifo "$TAVLEN_TEST_WINE_USB/$name.fifo"
    : > "$TAVLEN_TEST_WINE_USB/$name.bytes"
    link="usb#$ids#$serial#$usb_class"
    ln -s "$TAVLEN_TEST_WINE_USB/$name.fifo" "$WINEPREFIX/dosdevices/${link,,}"
    ( exec 3<>"$TAVLEN_TEST_WINE_USB/$name.fifo"; exec cat <&3 >> "$TAVLEN_TEST_WINE_USB/$name.bytes" ) &
    echo $! >> "$TAVLEN_WINE_ROOT/usb-readers.pid"
  done
}

# COM1 and COM2 are the two ends of a socat pty pair (the library on COM1, a
# printer simulator in the test on COM2; TAVLEN_TEST_COM_PAIR=1 says so); COM3
# is mapped to "" so that wine does not give the number to a /dev/ttyS* (the
# console). On a pty the modem-line ioctls fail and WaitCommEvent ends at
# once; the shim fakemodem.so (TAVLEN_TEST_FAKEMODEM, preloaded into the
# serial tests only) emulates the lines so that the receive event works.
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
"COM1"="$TAVLEN_TEST_WINE_PORTS/line-a"
"COM2"="$TAVLEN_TEST_WINE_PORTS/line-b"
"COM3"=""
REG
  usb_printers_reg >> "$root/ports.reg"
  wine regedit /S "$root/ports.reg" >/dev/null 2>&1
  wineserver -k
  # The reader keeps the FIFO open across writers, so no write is lost.
  ( exec 3<>"$TAVLEN_TEST_WINE_PORTS/printer-port.fifo"; exec cat <&3 >> "$TAVLEN_TEST_WINE_PORTS/printer-port.bytes" ) &
  echo $! > "$root/reader.pid"
  export TAVLEN_TEST_WINE_USB="$root/usb"
  TAVLEN_WINE_ROOT="$root" usb_printers_start
  # The serial pair; the wineserver is started after it and stopped before it.
  socat pty,raw,echo=0,link="$TAVLEN_TEST_WINE_PORTS/line-a" pty,raw,echo=0,link="$TAVLEN_TEST_WINE_PORTS/line-b" \
    </dev/null >/dev/null 2>&1 &
  echo $! > "$root/socat.pid"
  local i
  for i in $(seq 100); do
    [ -e "$TAVLEN_TEST_WINE_PORTS/line-a" ] && [ -e "$TAVLEN_TEST_WINE_PORTS/line-b" ] && break
    sleep 0.05
  done
  if [ -e "$TAVLEN_TEST_WINE_PORTS/line-a" ] && [ -e "$TAVLEN_TEST_WINE_PORTS/line-b" ]; then
    export TAVLEN_TEST_COM_PAIR=1
  else
    unset TAVLEN_TEST_COM_PAIR
  fi
  write_fakemodem "$root/fakemodem.c"
  if gcc -O2 -shared -fPIC -o "$root/fakemodem.so" "$root/fakemodem.c" -ldl 2>/dev/null; then
    export TAVLEN_TEST_FAKEMODEM="$root/fakemodem.so"
  else
    unset TAVLEN_TEST_FAKEMODEM
  fi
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
  if [ -f "$root/usb-readers.pid" ]; then
    local pid
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$root/usb-readers.pid"
  fi
  [ -f "$root/socat.pid" ] && kill "$(cat "$root/socat.pid")" 2>/dev/null || true
  [ "$(cat /tmp/tavlen-wine.current 2>/dev/null)" = "$root" ] && rm -f /tmp/tavlen-wine.current
  rm -rf "$root"
  unset TAVLEN_WINE_SESSION TAVLEN_TEST_WINE_USB TAVLEN_TEST_COM_PAIR TAVLEN_TEST_FAKEMODEM
}

# Emulates DTR/RTS/CTS/DSR/CD on pty slaves, whose driver rejects TIOCM*:
# with it wine's WaitCommEvent(EV_RXCHAR) waits for bytes instead of ending
# at once. Lines read back come from FAKEMODEM_FILE (a decimal TIOCM_* set,
# re-read each time) or default to CTS|DSR|CD.
write_fakemodem() {
  cat > "$1" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
static int lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_DTR | TIOCM_RTS;
static int is_pty(int fd) { struct stat st; return !fstat(fd, &st) && S_ISCHR(st.st_mode) &&
                            major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143; }
static int inputs(void) {
  const char *f = getenv("FAKEMODEM_FILE"); FILE *fp; int v;
  if (!f || !(fp = fopen(f, "r"))) return lines;
  if (fscanf(fp, "%d", &v) != 1) v = lines;
  fclose(fp);
  return (lines & (TIOCM_DTR | TIOCM_RTS)) | (v & ~(TIOCM_DTR | TIOCM_RTS));
}
int ioctl(int fd, unsigned long req, ...) {
  static int (*real)(int, unsigned long, ...);
  va_list ap; va_start(ap, req); void *arg = va_arg(ap, void *); va_end(ap);
  if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  if ((req == TIOCMGET || req == TIOCMSET || req == TIOCMBIS || req == TIOCMBIC) && is_pty(fd)) {
    int *p = arg, out = TIOCM_DTR | TIOCM_RTS;
    if (req == TIOCMGET) *p = inputs();
    else if (req == TIOCMSET) lines = (lines & ~out) | (*p & out);
    else if (req == TIOCMBIS) lines |= *p & out;
    else lines &= ~(*p & out);
    return 0;
  }
  return real(fd, req, arg);
}
C
}

case "${1:-}" in
  start) wine_session_start ;;
  stop) wine_session_stop ;;
esac
