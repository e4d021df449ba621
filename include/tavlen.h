/*
 * TAVLEN: host-side driver for thermal label printers that speak a
 * line-oriented text command language.
 *
 * Open a connection with OpenPort (or LBL_Connect), call one function per
 * printer command, close it with ClosePort. Every call returns a 32-bit
 * result: 0 for success or a negative code; a failing call also stores its
 * code, which LBL_GetErrState returns. A successful call leaves the stored
 * code as it was (the few calls that set it to 0 say so).
 * LBL_GetErrorText and LBL_GetLastErrorDetail put codes into words.
 *
 * Threads: every call works on the calling thread's current context, which
 * holds one connection (port or network), its command buffer, stored code,
 * USB selection and read-back channel. A thread that never chose one works
 * on the process's default context, so a program with one connection needs
 * no context calls at all. Calls on one context are serialized by its lock
 * (one whole call after another, from any thread); calls on different
 * contexts run in parallel. See LBL_CreateContext below.
 *
 * Text parameters are NUL-terminated UTF-16 strings (wchar_t on Windows,
 * char16_t elsewhere); 16-bit character parameters use the same type. Text
 * goes to the printer in the OEM code page (see "Text and code pages").
 *
 * Each call's comment block below says what it sends, what its arguments
 * mean and which codes it returns. The call reference docs/calls.md is made
 * from these comments and the table of codes (src/base/codes.h) by
 * tools/calls_doc.py; a test fails when it is stale, when a call has no block,
 * or when a block's codes are not the table's.
 */
#ifndef TAVLEN_H
#define TAVLEN_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TAVLEN_BUILD)
#    define TAVLEN_API __declspec(dllexport)
#  elif defined(TAVLEN_STATIC)
#    define TAVLEN_API
#  else
#    define TAVLEN_API __declspec(dllimport)
#  endif
#else
#  if defined(TAVLEN_BUILD)
#    define TAVLEN_API __attribute__((visibility("default")))
#  else
#    define TAVLEN_API
#  endif
#endif

#if defined(_WIN32)
#  include <wchar.h>
typedef wchar_t tavlen_char16;
#elif defined(__cplusplus)
typedef char16_t tavlen_char16;
#else
#  include <uchar.h>
typedef char16_t tavlen_char16;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Commands and results ----------------------------------------------
 * Command texts: `H<darkness>` stands for the letter H and the decimal value
 * of the argument darkness; `"<text>"` for a text converted to the OEM code
 * page between double quotes, sent without escaping. Every command line
 * ends with CR LF, which the texts here leave out; the few commands without
 * one (binary graphic headers, file and bitmap payloads) say so.
 *
 * Text arguments never change the command they are put in: a CR or LF in
 * the converted text of any argument that goes into a quoted field or onto a
 * command line (texts, barcode types and data, names of graphics, forms and
 * fonts, prompts, RFID data and passwords) is refused with the code the call
 * gives that argument when it is null or too long, and nothing is sent.
 * LBL_DownloadInitVar and LBL_SendFile, which exist to send raw bytes, send
 * them as they are; the host-drawn QR call encodes its data, CR and LF
 * included.
 *
 * Stored names (forms, PCX and binary graphics, the graphic names of the
 * host-drawn QR symbol, the pictures and the TrueType text) hold no quote
 * either: a name field ends at its closing quote (in `GD"<name>"` the
 * bitmap follows it at once), so a quote inside would make the rest of the
 * name and what follows it commands of their own. Such a name is refused
 * with the code the call gives a bad name, and nothing is sent; every other
 * byte is sent as it is. Quoted texts that run to the end of their line
 * (printer-font text, barcode data, prompts) keep their quotes.
 *
 * A command that does not fit the 1,024,000-byte command buffer with its
 * terminator is never cut short: it is refused, with the call's argument
 * code where the call has one, otherwise with its send-failed code, and
 * nothing is sent.
 *
 * Sending: a command goes out in one write of exactly its bytes. A write
 * that transfers fewer bytes than asked fails the call with its send-failed
 * code (internally -1031, stored, then replaced by the call's send-failed
 * code); a write that transfers no byte at all of a non-empty command also
 * fails (internally -1011): a count of zero bytes written would otherwise
 * read as success. A port that reports more bytes than asked stores -1029
 * before the call's send-failed code replaces it; -1030 is stored when no completion event for
 * a timed write can be made, and -4351 when a port took no byte within the
 * limit of LBL_SetPortWriteTimeout. Over the network a command that the
 * socket takes no byte of in time stores -2149 (nothing sent, the connection
 * kept), a send that fails or stalls part-way -2150 (the connection closed),
 * and -2151 marks a command not sent over the network connection; the call
 * then reports its own send-failed code. These internal codes are what
 * LBL_GetErrState and LBL_GetLastErrorDetail can show of the step itself.
 *
 * A payload (PCX file, binary graphic, raw file) cut after its first byte
 * ends the connection, so that later calls report their not-open codes
 * instead of feeding the printer's reader bytes it takes as graphic data;
 * one that failed before its first byte keeps it.
 */

/* ---- Text and code pages -----------------------------------------------
 * Every UTF-16 text argument goes to the printer in the OEM code page. On
 * Windows that is the system's OEM code page (`WideCharToMultiByte` with
 * `CP_OEMCP`); on Linux it is the code page Windows would use for the
 * process's locale, taken from `LC_ALL`, `LC_CTYPE`, then `LANG` (437 for
 * en_US, 850 for de_DE or fr_FR, 866 for ru_RU, 932 for ja_JP; 437 when the
 * locale names no language with a code page of its own, or when this system
 * has no converter for it). `TAVLEN_OEMCP=<number>` (for example
 * `TAVLEN_OEMCP=932`) forces a code page on both builds. Characters that the
 * code page lacks, and ill-formed UTF-16 such as an unpaired surrogate,
 * become `?`, the code page's default character, on both builds (on Windows
 * the conversion asks for no look-alike substitutes, so `é` becomes `?` in
 * code page 866 rather than `e`). Under wine the OEM code page follows
 * `LC_ALL` (for example `LC_ALL=ru_RU.UTF-8` gives 866).
 *
 * Such a call still succeeds, and says so: its LBL_GetLastErrorDetail line
 * is a remark that names the argument, how many characters went out as `?`
 * and the first of them with its place, until the next call replaces it:
 *
 *     LBL_DrawText: 0 success: text: 1 character not in the OEM code page sent as '?': '€' at unit 6
 *
 * With the environment variable `TAVLEN_STRICT_TEXT=1` such a text is
 * refused instead, with the code the call gives that argument when it is
 * null or too long (a stored name's bad-name code), and nothing is sent:
 *
 *     LBL_DrawText: -2015 ...: text: '€' at unit 6 is not in the OEM code page (TAVLEN_STRICT_TEXT=1)
 *
 * A text line holds at most 95 converted bytes between quotes, or 97 bytes
 * bare; limits count bytes, so a double-byte code page fits fewer
 * characters. Longer text is refused with the call's argument code and
 * nothing is sent; it is never cut. A null text is refused the same way.
 */

/* ---- Connection ---------------------------------------------------------
 * A context's connection is a port (OpenPort) or a network connection
 * (LBL_Connect, LBL_ConnectEx). A port and a network connection may be open
 * together and then share one command buffer, released only when the last
 * of them closes.
 */

/* OpenPort(port): opens the capture file, a parallel or serial port, or a
 * USB printer as the context's connection.
 *
 * | port | Windows | Linux (default) | Linux override |
 * |---|---|---|---|
 * | 0 | `PBuffi.txt` in the current directory, created or truncated; every command is appended | the same | `TAVLEN_CAPTURE_FILE` (both systems) |
 * | 1 to 3 | LPT1 to LPT3 | `/dev/lp0` to `/dev/lp2` | `TAVLEN_LPT1` to `TAVLEN_LPT3` |
 * | 4 to 6 | COM1 to COM3 | `/dev/ttyS0` to `/dev/ttyS2` | `TAVLEN_COM1` to `TAVLEN_COM3` |
 * | 7 and above, except 255 | the USB printer with USB port number port - 6 | the same | see below |
 * | 255 | the first supported USB printer that opens | the same | see below |
 *
 * On Linux each environment variable, when set, names the device to open
 * instead, for example `TAVLEN_LPT1=/dev/usb/lp0` for a USB adapter;
 * `TAVLEN_COMn` may name any tty. A FIFO works as a port while it has a
 * reader; a reader that goes away makes the next command fail with its
 * send-failed code (the process gets no SIGPIPE). `TAVLEN_CAPTURE_FILE`,
 * when set and not empty, names the file that port 0 creates or truncates;
 * a file that cannot be made (missing folder, no permission, a path of 1024
 * characters or more) gives -1001.
 *
 * Serial ports (4 to 6) are set up with 4096-byte queues, their stale input
 * purged, 9600 baud, 8 data bits, no parity, one stop bit, no flow control,
 * and the time-outs read interval MAXDWORD, read total 1000 ms, write total
 * 19200 / baud ms per byte plus 2000 ms. Choice: the set-up purge is value
 * 10, input abort and input clear: stale answer bytes are thrown away, while
 * commands already written stay queued and reach the printer.
 *
 * USB printers are found through the USB printing class: on Windows the
 * interfaces of `GUID_DEVINTERFACE_USBPRINT` (SetupDi) and their "Port
 * Number" in the registry; on Linux the usblp printers that sysfs lists in
 * `/sys/class/usbmisc` (`lpN`, port number N + 1 from its "dev" file, as
 * USB001 is port 1 on Windows), opened as `/dev/usb/lpN`, with a device path
 * of the same form as on Windows
 * (`<node>#vid_<v>&pid_<p>#<serial>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}`).
 * `TAVLEN_USB_CLASS_DIR` and `TAVLEN_USB_DEV_DIR` point the Linux search at
 * other directories. A printer is taken when its lower-cased device path
 * contains one of the vendor and product pairs of the build-time table in
 * `src/base/usb_names.h` (the pairs there are placeholders until the
 * supported models' identifiers are filled in), or one that
 * LBL_AddUsbPrinterId or `TAVLEN_USB_IDS` added, and the system recorded a
 * USB port number for it; the first such printer that opens is taken.
 * Choices: port 255 means "the first supported printer" only for
 * `OpenPort(255)`; `OpenPort(261)` asks for port number 255 itself. A "Port
 * Number" counts only as a 4-byte `REG_DWORD` up to 65535; device paths of
 * 260 UTF-16 units or more are refused whole rather than cut (a cut path
 * could name another device). LBL_ListUsbPrinters shows what was found and
 * why each printer is taken or not.
 *
 * Codes: -1000 a connection is already open; -1008 negative port; -1001 the
 * capture file cannot be created; -1002 the LPT or COM device cannot be
 * opened; -1003 the serial line settings cannot be read (also any device
 * that is not a serial line); -1004 they cannot be applied; -1005 the serial
 * time-outs cannot be read; -1006 they cannot be applied; -1007 (port 255)
 * no supported USB printer opens; -1009 (other USB ports) no supported USB
 * printer with that port number opens; -1010 no memory for the command
 * buffer.
 */
TAVLEN_API int32_t OpenPort(int32_t port);

/* ClosePort(): closes the port and releases the command buffer (unless a
 * network connection still uses it); does nothing without one.
 */
TAVLEN_API void ClosePort(void);

/* LBL_OpenFile(path): opens the file at path as the context's connection,
 * as OpenPort(0) opens the capture file: created, or truncated when it
 * exists, and every command appended to it. ClosePort closes it.
 *
 * For a program that writes its labels to a file of its choosing (a print
 * spool, a test's output) without changing the current directory or
 * TAVLEN_CAPTURE_FILE, which every context of the process shares. path is
 * taken as the picture and file calls take theirs (UTF-16 on both systems);
 * a path of 1024 units or more is refused as one that cannot be made. The
 * detail of a failed open names the path and the system's reason.
 *
 * Codes: -1000 a connection is already open; -1032 path is null; -1001 the
 * file cannot be created or truncated (a missing folder, no permission, a
 * directory); -1010 no memory for the command buffer.
 */
TAVLEN_API int32_t LBL_OpenFile(const tavlen_char16* path);

/* LBL_GetErrState(): the code the last failing call stored on this context
 * (0 in a new context).
 */
TAVLEN_API int32_t LBL_GetErrState(void);

/* SetPCComPort(baudRate, handshake): new line settings for the open serial
 * port; 0 leaves the stored code unchanged.
 *
 * baudRate is one of 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200,
 * 38400, 56000, 128000, 256000; rates below 9600 run at 9600, rates above
 * 56000 at 56000. handshake 0: no flow control; any other value: CTS/DSR
 * output flow control with DTR/RTS handshake. The time-outs stay as they
 * are. On Linux rates outside the classic termios list (14400, 56000,
 * 128000, 256000) go through termios2 so they really reach the line.
 *
 * Codes: -1026 nothing open; -1027 a rate not in the list; -1028 the port
 * refuses the settings (any port that is not serial: capture file, LPT,
 * network).
 */
TAVLEN_API int32_t SetPCComPort(uint32_t baudRate, int32_t handshake);

/* ---- Network connection ---------------------------------------------------
 * Every command call then goes over the TCP connection. A command waits up
 * to 5 s (LBL_SetTimeouts) for the socket to start taking its bytes; when it
 * does not, -2149 is stored, nothing is sent and the connection stays. A
 * send that fails, or stops for 30 s part-way, stores -2150 and closes the
 * connection, since the printer now holds a broken command; the call then
 * reports its own send-failed code and later calls their not-open codes. No
 * SIGPIPE on Linux. A success means every byte of the call was handed to
 * the system's socket; what the system still holds when the printer itself
 * resets or closes is lost with the connection, as with any TCP stream.
 */

/* LBL_Connect(address, port): opens a TCP connection to a network printer
 * at an IPv4 address.
 *
 * address: four decimal numbers 0 to 255 joined by dots ("10.0.0.20");
 * nothing else is read as an address (no host names, no octal, hexadecimal
 * or shortened forms: `010` is 10; 0.0.0.0 and 255.255.255.255 are
 * refused). LBL_ConnectEx takes host names and IPv6. The printer must answer
 * within the connect limit of LBL_SetTimeouts (10 s). A failure leaves
 * nothing open; calling it while connected replaces the connection.
 *
 * Codes: -2143 the socket library cannot start or no socket can be had;
 * -2126 no memory for the address text; -2144 the address is not four
 * decimal numbers 0 to 255 joined by dots, or is null, 0.0.0.0 or
 * 255.255.255.255; -2145 port above 65535; -2146 refused, unreachable or no
 * answer in time; -2147 no memory for the command buffer.
 */
TAVLEN_API int32_t LBL_Connect(const tavlen_char16* address, uint32_t port);

/* LBL_CloseConnect(): closes the network connection and the socket library,
 * and releases the command buffer unless a port still uses it; may be called
 * in any state.
 */
TAVLEN_API void LBL_CloseConnect(void);

/* ---- Host names, IPv6, time limits and USB models ------------------------ */

/* LBL_ConnectEx(host, port, timeoutMs): connects like LBL_Connect to a host
 * name, an IPv4 address or an IPv6 address, within one deadline.
 *
 * host (UTF-16) is one of:
 *
 * - a host name: `printer.example`, `localhost`,
 *   `lab-printer_2.site.example` (labels of 1 to 63 letters, digits, `-` or
 *   `_`, not starting or ending with `-`, at most 253 characters, one final
 *   dot allowed; no names outside ASCII);
 * - an IPv4 address as LBL_Connect reads it (four decimal numbers). Any
 *   other text of only digits and dots (`127.1`, `0.0.0.0`, `2130706433`)
 *   is refused rather than handed to a resolver that would read it its own
 *   way, and so is a text whose every label is a number in the other forms
 *   resolvers read as an address: octal or `0x` hexadecimal (`0x7f.0.0.1`,
 *   `0x7f000001`, `0x7f.1`, all 127.0.0.1 to a resolver);
 * - an IPv6 address, bare (`::1`, `fe80::1%eth0`) or in brackets (`[::1]`,
 *   `[fe80::1%25eth0]`; in brackets a zone may be written `%25` as in a URL,
 *   and `[::1%25]` is an empty zone, refused). A zone is an interface name
 *   (Linux `eth0`, Windows an interface alias) or an interface index
 *   (`%3`); either must name an interface the system has
 *   (`::1%4294967295` does not). No port in the text: `[::1]:9100` is
 *   refused.
 *
 * port 0 means 9100. timeoutMs is the deadline of the whole call, the lookup
 * and every attempt; 0 takes the connect limit of LBL_SetTimeouts (10 s
 * unless changed); above one hour -4110, as LBL_SetTimeouts refuses it.
 *
 * A name is looked up on a thread of its own, and the call stops waiting for
 * it at the deadline: a lookup that takes longer (a name server that does
 * not answer) ends the call with -4101, and the lookup finishes in the
 * background, its answer dropped. This is what bounds the lookup on both
 * systems: on Linux the thread calls `getaddrinfo` (the hosts file, then DNS
 * as `/etc/nsswitch.conf` says); on Windows `getaddrinfo` of Windows
 * Sockets; the resolver's own time-outs then only bound the background
 * thread. At most 16 addresses of a name are used. A lookup left behind
 * keeps its thread until the resolver gives up; unload the library only once
 * such lookups had time to end (the resolver's own time-outs). Those threads
 * stay few: a call for a name that is still being looked up waits for that
 * lookup rather than starting another, and at most 8 names are looked up at
 * once, in the whole process; a call for a further name waits, within its
 * deadline, for one of them to end, and otherwise ends with -4101 (the
 * detail says "8 other name lookups were still running").
 *
 * The addresses are tried one after the other in the order the resolver
 * gives them (on Linux `::1` before `127.0.0.1` for a name that has both),
 * each on a socket of its family. Each attempt may take an equal share of
 * the time left (the time left divided by the number of addresses not yet
 * tried), so an address that never answers cannot use up the time of those
 * after it; what a quick refusal leaves over goes to the next ones. The
 * first address that answers is kept; the sockets of the others are closed.
 *
 * Afterwards the connection is exactly the one LBL_Connect makes: the same
 * record, the command calls send over it, the read-back calls refuse to run
 * beside it, LBL_CloseConnect closes it. As with LBL_Connect, calling it
 * replaces a connection that is open, a failure leaves nothing open,
 * success leaves the stored code as it was, and an open port's command
 * buffer is shared.
 *
 * Codes: -4100 the name has no address (the resolver found none, or could
 * not be asked); -4101 nothing answered within the deadline (the lookup, or
 * at least one address, ran out of time); -4102 every address refused the
 * connection or could not be reached; -4103 host is null, empty, not
 * printable ASCII, longer than 320 characters, or not a name or address as
 * above, or its zone names no interface; -4104 the lookup thread could not
 * be started; -4110 timeoutMs above one hour; -2143 the socket library does
 * not start, or no socket of any address's family can be had; -2145 port
 * above 65535; -2147 no memory for the command buffer.
 */
TAVLEN_API int32_t LBL_ConnectEx(const tavlen_char16* host, uint32_t port, uint32_t timeoutMs);

/* LBL_SetTimeouts(connectMs, writeStallMs, sendMs, readMs): sets the
 * process's network limits, in milliseconds.
 *
 * | Argument | Limit | Default |
 * |---|---|---|
 * | connectMs | how long LBL_Connect (and LBL_ReadRFTagDataNet's connect) waits for the printer, and the deadline of LBL_ConnectEx when it is given 0 | 10 000 |
 * | writeStallMs | how long a network connection may stay full before a command starts going out; then nothing of it is sent, the call fails with its send-failed code and the connection stays | 5 000 |
 * | sendMs | how long a command that started going out may go without the socket taking a byte; then the call fails and the connection is closed | 30 000 |
 * | readMs | how long LBL_ReadRFTagDataNet waits for each further piece of the answer, and LBL_ReadRFTagDataUSB for the answer | 1 000.8 (network), 2 000 (USB) |
 *
 * A value of 0 keeps that limit as it is. Returns 0 otherwise (the stored
 * code is left alone). The limits are read each time they are used, so they
 * apply to the connection that is open and to every later one; they survive
 * LBL_CloseConnect and reconnects. writeStallMs and sendMs are limits of the
 * network connection only: serial ports keep the time-outs that OpenPort
 * and SetPCComPort set, and the serial read-back calls their own waits;
 * parallel and USB ports have LBL_SetPortWriteTimeout.
 *
 * Codes: -4110 a value above one hour (3 600 000); no limit is changed.
 */
TAVLEN_API int32_t LBL_SetTimeouts(uint32_t connectMs, uint32_t writeStallMs, uint32_t sendMs, uint32_t readMs);

/* LBL_SetPortWriteTimeout(ms): limits writes to parallel and USB ports: a
 * write the port takes no byte of for ms milliseconds fails the call.
 *
 * Applies to parallel ports (OpenPort(1) to (3)), USB printers (OpenPort(7)
 * and above, and the request of LBL_ReadRFTagDataUSB), and on Linux to
 * whatever `TAVLEN_LPTn` names (a FIFO, `/dev/usb/lp0`). A write that stops
 * fails the call with its send-failed code. Every byte the port takes starts
 * the limit again, so a printer that reads slowly but keeps reading is never
 * cut, however long the whole transfer takes. ms 0, the default, is no
 * limit: a printer that stops reading then blocks the call until it reads
 * again. Returns 0 (the stored code is left alone). The limit is the
 * process's, like those of LBL_SetTimeouts, read at each write, so it
 * applies to ports already open.
 *
 * What a stopped write leaves behind: a single command fails as any failed
 * write does: the port stays open, and the printer may hold the start of
 * that command; LBL_GetLastErrorDetail adds "the port took no byte for N
 * ms", and if no byte of it went out, the transmit routine stores -4351
 * before the call's send-failed code replaces it. A payload (PCX, binary
 * graphic, raw file) that stopped after its first byte ends the connection,
 * as any payload cut part-way does: later calls report not-open until the
 * port is opened again. One that stopped before its first byte keeps it.
 *
 * Why a call of its own: LBL_SetTimeouts reads 0 as "keep this limit", so
 * "no limit" could never be set back through it, and its four arguments stay
 * as callers and bindings know them. Not limited: the capture file and other
 * regular files (a write to storage always ends), and serial lines, whose
 * writes end by the write time-outs that OpenPort and SetPCComPort set
 * (19200 / baud ms per byte plus two seconds). On Linux the write is a
 * non-blocking write with poll(2) on the port; on Windows an overlapped
 * write of at most 4096 bytes waited for with the port's event, stopped with
 * `CancelIoEx` when the limit runs out (Windows sees a port's progress when
 * such a piece completes, so a printer must take 4096 bytes within the limit
 * there: keep the limit at a second or more).
 *
 * Codes: -4110 above one hour (3 600 000); the limit is not changed.
 */
TAVLEN_API int32_t LBL_SetPortWriteTimeout(uint32_t ms);

/* LBL_AddUsbPrinterId(vendorId, productId): adds a USB printer model to the
 * ones OpenPort, LBL_ErrorReportUSB and LBL_ReadRFTagDataUSB accept.
 *
 * A printer is then taken when its lower-case device path holds
 * `vid_<vvvv>` and `pid_<pppp>` (four hexadecimal digits each, not followed
 * by a further one), the same field layout on Windows and Linux. (0, 0) is
 * the wildcard: any interface of the USB printing class is taken. Added
 * models stay for the process. Returns 0 when added (or already there).
 *
 * `TAVLEN_USB_IDS` adds models the same way from the environment:
 * `vvvv:pppp` entries of one to four hexadecimal digits each, either case,
 * joined by commas (spaces around an entry allowed), at most 64 of them, or
 * `*` (or `0:0`) for the wildcard, for example
 * `TAVLEN_USB_IDS=0bad:0bad,1234:ABCD`. The variable is read at each search
 * for a printer. A list with any malformed entry (an empty entry, a missing
 * colon, a digit that is not hexadecimal, an identifier above FFFF, one of a
 * pair 0) is ignored whole, never half-taken. The detail
 * (LBL_GetLastErrorDetail) of an OpenPort that found no printer, and of
 * LBL_ListUsbPrinters, then names it ("TAVLEN_USB_IDS ignored: '0bad:0bad,'
 * expected vvvv:pppp entries in hexadecimal joined by commas, or *"), and the
 * byte trace (`TAVLEN_TRACE`) gets one note line for each new malformed
 * value:
 *
 *     2026-12-23T12:52:15.123456Z note - 90 TAVLEN_USB_IDS ignored: expected vvvv:pppp entries in hexadecimal joined by commas, or *
 *
 * Codes: -4120 an identifier above 0xFFFF, or only one of the two is 0;
 * nothing added; -4121 64 models were added already (the wildcard and
 * models already there need no room).
 */
TAVLEN_API int32_t LBL_AddUsbPrinterId(uint32_t vendorId, uint32_t productId);

/* ---- Label setup and printing ------------------------------------------ */

/* LBL_GetInfo(): sends `T60,60,0,2,1,1,N,"TAVLEN.DLL Ver: 3.0.0.4150728"`,
 * a line of text that names the library on the label.
 *
 * Codes: -3000 no connection; -2000 not sent.
 */
TAVLEN_API int32_t LBL_GetInfo(void);

/* LBL_ClearBuffer(): sends `N`, which clears the printer's image buffer.
 *
 * Codes: -3001 no connection; -2001 not sent.
 */
TAVLEN_API int32_t LBL_ClearBuffer(void);

/* LBL_SetDarkness(darkness): sends `H<darkness>`, any value.
 *
 * Codes: -3002 no connection; -2002 not sent.
 */
TAVLEN_API int32_t LBL_SetDarkness(int32_t darkness);

/* LBL_SetPrintSpeed(speed): sends `S<speed>`, any value.
 *
 * Codes: -3003 no connection; -2003 not sent.
 */
TAVLEN_API int32_t LBL_SetPrintSpeed(int32_t speed);

/* LBL_SetLabelHeight(height, gap, offset, markFlag): sends `Q<height>,<gap>`,
 * or with markFlag set `Q<height>,B<gap>+<offset>`.
 *
 * A negative offset is written with its own sign: `B<gap>-<n>`. height
 * outside 1 to 65535, or gap above 240 (compared as unsigned, so negative
 * gaps too), formats nothing: an empty write goes out and its result is the
 * call's.
 *
 * Codes: -3004 no connection; -2005 not sent, or gap and offset do not fit
 * the 9-character mark field.
 */
TAVLEN_API int32_t LBL_SetLabelHeight(int32_t height, int32_t gap, int32_t offset, int32_t markFlag);

/* LBL_SetLabelWidth(width): sends `q<width>`.
 *
 * Codes: -3005 no connection; -2006 not sent.
 */
TAVLEN_API int32_t LBL_SetLabelWidth(int32_t width);

/* LBL_SetDirection(direction): sends `Z<direction>`, the low 8 bits of the
 * character.
 *
 * Choice: a character whose low 8 bits are 0 sends the three bytes `Z`, NUL,
 * CR LF: the recorded length is the formatted length, so the command is
 * never cut at the NUL.
 *
 * Codes: -3006 no connection; -2007 not sent.
 */
TAVLEN_API int32_t LBL_SetDirection(tavlen_char16 direction);

/* LBL_SetCoordinateOrigin(x, y): sends `R<x>,<y>`.
 *
 * Codes: -3007 no connection; -2009 not sent.
 */
TAVLEN_API int32_t LBL_SetCoordinateOrigin(int32_t x, int32_t y);

/* LBL_PrintLabel(count, copies): sends `W<count>,<copies>`, which prints
 * the label.
 *
 * Codes: -3008 no connection; -2010 not sent; -2011 count or copies outside
 * 1 to 65535.
 */
TAVLEN_API int32_t LBL_PrintLabel(int32_t count, int32_t copies);

/* LBL_PrintLabelAuto(count, copies): sends `WA<count>,<copies>`; copies
 * outside 1 to 65535 are sent as 1.
 *
 * Codes: -3009 no connection; -2012 not sent; -2013 count outside 1 to
 * 65535.
 */
TAVLEN_API int32_t LBL_PrintLabelAuto(int32_t count, int32_t copies);

/* ---- Text in printer fonts ----------------------------------------------
 * font: 1 to 5 (written as a number), 'A' to 'Z' or 'a' (written as the
 * letter). reverse: 'N' or 'R'. text is converted to the OEM code page and
 * must take at most 95 bytes there (97 for a plain line of LBL_DrawTextEx);
 * longer or null text is refused with the call's argument code.
 */

/* LBL_DrawText(x, y, rotation, font, xMultiplier, yMultiplier, reverse,
 * text): sends `T<x>,<y>,<rotation>,<font>,<xMultiplier>,<yMultiplier>,<reverse>,"<text>"`.
 *
 * The text goes to the printer as bytes of the OEM code page, and the
 * printer draws it in its own fonts; nothing is laid out on the host. For
 * scripts whose letters join, reorder or stack, or that read right to left
 * (Arabic, Hebrew, the Indic scripts, Thai, ...), use LBL_DrawTextTrueTypeW,
 * which lays the line out on the host.
 *
 * Codes: -3010 no connection; -2014 not sent; -2015 rotation outside 0 to
 * 3, font not 1 to 5, A to Z or a, a multiplier outside 1 to 24, reverse
 * not N or R, text null, above 95 bytes, holding a CR or LF, or no memory.
 */
TAVLEN_API int32_t LBL_DrawText(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font, int32_t xMultiplier,
                                int32_t yMultiplier, tavlen_char16 reverse, const tavlen_char16* text);

/* LBL_DrawTextEx(x, y, rotation, font, xMultiplier, yMultiplier, reverse,
 * text, plain): sends what LBL_DrawText sends; with plain not 0 the text
 * goes bare, without quotes.
 *
 * Codes: -3011 no connection; -2016 not sent; -2017 as for
 * LBL_DrawText, with 97 bytes for a bare text.
 */
TAVLEN_API int32_t LBL_DrawTextEx(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font, int32_t xMultiplier,
                                  int32_t yMultiplier, tavlen_char16 reverse, const tavlen_char16* text, int32_t plain);

/* LBL_SoftFontList(): sends `EI`.
 *
 * Codes: -3037 no connection; -2076 not sent.
 */
TAVLEN_API int32_t LBL_SoftFontList(void);

/* LBL_SoftFontDel(fontName): sends `EK"<fontName>"`, fontName a letter A
 * to Z or `*`.
 *
 * Codes: -3038 no connection; -2078 not sent; -2077 fontName is not A to Z
 * or `*`.
 */
TAVLEN_API int32_t LBL_SoftFontDel(tavlen_char16 fontName);

/* LBL_SetFontGap(gap): sends `g<gap>`, gap clamped to -99 to 99.
 *
 * Codes: -3067 no connection; -2130 not sent.
 */
TAVLEN_API int32_t LBL_SetFontGap(int32_t gap);

/* LBL_SetBarCodeFontName(fontName): does nothing and returns 0, without a
 * connection test; fontName is not read.
 */
TAVLEN_API int32_t LBL_SetBarCodeFontName(const tavlen_char16* fontName);

/* LBL_SetCharSets(number, letter, name): sends `I<number>,<letter>,<name>`,
 * name an 8-bit string sent as it is.
 *
 * Codes: -3069 no connection; -2132 not sent, or name null or too long for
 * the buffer.
 */
TAVLEN_API int32_t LBL_SetCharSets(int32_t number, char letter, const char* name);

/* LBL_RenameDownloadFont(number, letter, name): sends
 * `CF<number>,<letter>,<name>`, name an 8-bit string sent as it is.
 *
 * Codes: -3070 no connection; -2133 not sent, or name null or too long.
 */
TAVLEN_API int32_t LBL_RenameDownloadFont(int32_t number, char letter, const char* name);

/* ---- Barcodes and printer-drawn 2D symbols ------------------------------
 * The printer draws these symbols; the library sends their fields as given
 * (the clamps below aside). The data of the linear barcodes must take at
 * most 95 bytes in the OEM code page (97 for a plain line); the 2D data is
 * limited only by the command buffer (PDF417: 2710 UTF-16 code units).
 *
 * Choices: the 2D calls other than PDF417 have no argument code, so a null
 * data or data too long for the command buffer gets their memory code;
 * where a call has two send-failed codes, the first reports a failed write,
 * the second a write that reported a positive count. Empty data for Data
 * Matrix, QR and Han Xin sends the opening quote and the two closing quotes
 * (`""""` is not sent).
 */

/* LBL_DrawBarcode(x, y, rotation, codeType, field5, field6, field7,
 * textFlag, data): sends `B<x>,<y>,<rotation>,<codeType>,<field5>,<field6>,<field7>,<textFlag>,"<data>"`.
 *
 * Codes: -3013 no connection; -2025 not sent; -2026 rotation out of range,
 * textFlag not N or B, type or data null, unconvertible, holding a CR or LF
 * or above 95 bytes, or no memory.
 */
TAVLEN_API int32_t LBL_DrawBarcode(int32_t x, int32_t y, int32_t rotation, const tavlen_char16* codeType,
                                   int32_t field5, int32_t field6, int32_t field7, tavlen_char16 textFlag,
                                   const tavlen_char16* data);

/* LBL_DrawBarcodeEx(x, y, rotation, codeType, field5, field6, field7,
 * textFlag, data, plain): sends what LBL_DrawBarcode sends; with plain not 0
 * the data goes bare, without quotes (97 bytes).
 *
 * Codes: -3014 no connection; -2027 not sent; -2028 as for
 * LBL_DrawBarcode.
 */
TAVLEN_API int32_t LBL_DrawBarcodeEx(int32_t x, int32_t y, int32_t rotation, const tavlen_char16* codeType,
                                     int32_t field5, int32_t field6, int32_t field7, tavlen_char16 textFlag,
                                     const tavlen_char16* data, int32_t plain);

/* LBL_DrawBar2D_DATAMATRIX(x, y, field3, field4, oField, mField, data):
 * sends `b<x>,<y>,DX,<field3>,<field4>,o<oField>,m<mField>,"<data>""`.
 *
 * oField above 3 is sent as 0, mField outside 1 to 9 as 1.
 *
 * Codes: -3015 no connection; -2029 not sent; -2030 the write reported a
 * positive count; -2134 no memory, data null or too long for the buffer.
 */
TAVLEN_API int32_t LBL_DrawBar2D_DATAMATRIX(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                            int32_t mField, const tavlen_char16* data);

/* LBL_DrawBar2D_QR(x, y, field3, field4, oField, rField, mField, gField,
 * sField, data): sends `b<x>,<y>,QR,<field3>,<field4>,o<oField>,r<rField>,m<mField>,g<gField>,s<sField>,"<data>""`.
 *
 * oField above 3 is sent as 0, rField outside 1 to 99 as 1, mField above 4
 * as 0, gField above 3 as 0, sField above 8 as 0.
 *
 * Codes: -3016 no connection; -2031 not sent; -2032 the write reported a
 * positive count; -2135 no memory, data null or too long for the buffer.
 */
TAVLEN_API int32_t LBL_DrawBar2D_QR(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                    int32_t rField, int32_t mField, int32_t gField, int32_t sField,
                                    const tavlen_char16* data);

/* LBL_DrawBar2D_MaxiCode(x, y, field3, field4, data): sends
 * `b<x>,<y>,M,<field3>,<field4>,<data>"`.
 *
 * field3 outside 2 to 4 is sent as 2, field4 above 1 as 0.
 *
 * Codes: -3018 no connection; -2034 not sent; -2035 the write reported a
 * positive count; -2137 no memory, data null or too long for the buffer.
 */
TAVLEN_API int32_t LBL_DrawBar2D_MaxiCode(int32_t x, int32_t y, int32_t field3, int32_t field4,
                                          const tavlen_char16* data);

/* LBL_DrawBar2D_Pdf417(x, y, field3, field4, sField, cField, xField, yField,
 * rField, lField, tField, oField, data): sends `b<x>,<y>,P,<field3>,<field4>,s<sField>,c<cField>,x<xField>,y<yField>,r<rField>,l<lField>,t<tField>,o<oField>,"<data>"`.
 *
 * Codes: -3019 no connection; -2036 not sent; -2037 cField outside 0 to 1,
 * oField outside 0 to 3, xField outside 0 to 8, yField outside 4 to 99,
 * sField outside 0 to 8, tField outside 0 to 1, data null or above 2710
 * code units; -2138 no memory.
 */
TAVLEN_API int32_t LBL_DrawBar2D_Pdf417(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t sField,
                                        int32_t cField, int32_t xField, int32_t yField, int32_t rField, int32_t lField,
                                        int32_t tField, int32_t oField, const tavlen_char16* data);

/* LBL_DrawBar2D_HANXIN(x, y, field3, field4, oField, rField, mField, gField,
 * sField, data): sends `b<x>,<y>,HX,<field3>,<field4>,m<mField>,o<oField>,r<rField>,g<gField>,s<sField>,"<data>""`.
 *
 * oField above 3 is sent as 0, rField above 30 as 30, mField above 6 as 6,
 * gField above 3 as 3, sField above 3 as 3.
 *
 * Codes: -3020 no connection; -2038 not sent; -2039 the write reported a
 * positive count; -2139 no memory, data null or too long for the buffer.
 */
TAVLEN_API int32_t LBL_DrawBar2D_HANXIN(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                        int32_t rField, int32_t mField, int32_t gField, int32_t sField,
                                        const tavlen_char16* data);

/* ---- Lines and boxes ----------------------------------------------------
 * Every number is sent as it is.
 */

/* LBL_DrawRectangle(x, y, field3, field4, field5): sends
 * `X<x>,<y>,<field3>,<field4>,<field5>`.
 *
 * Codes: -3032 no connection; -2071 not sent.
 */
TAVLEN_API int32_t LBL_DrawRectangle(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t field5);

/* LBL_DrawLineXor(x, y, field3, field4): sends `LE<x>,<y>,<field3>,<field4>`.
 *
 * Codes: -3033 no connection; -2072 not sent.
 */
TAVLEN_API int32_t LBL_DrawLineXor(int32_t x, int32_t y, int32_t field3, int32_t field4);

/* LBL_DrawLineOr(x, y, field3, field4): sends `LO<x>,<y>,<field3>,<field4>`.
 *
 * Codes: -3034 no connection; -2073 not sent.
 */
TAVLEN_API int32_t LBL_DrawLineOr(int32_t x, int32_t y, int32_t field3, int32_t field4);

/* LBL_DrawDiagonal(x, y, field3, field4, field5): sends
 * `LS<x>,<y>,<field3>,<field4>,<field5>`.
 *
 * Codes: -3035 no connection; -2074 not sent.
 */
TAVLEN_API int32_t LBL_DrawDiagonal(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t field5);

/* LBL_DrawWhiteLine(x, y, field3, field4): sends
 * `LW<x>,<y>,<field3>,<field4>`.
 *
 * Codes: -3036 no connection; -2075 not sent.
 */
TAVLEN_API int32_t LBL_DrawWhiteLine(int32_t x, int32_t y, int32_t field3, int32_t field4);

/* ---- Forms, counters, variables and raw files ----------------------------
 * Form names are 1 to 16 bytes once converted to the OEM code page (a
 * double-byte code page fits 8 characters), with no quote, CR or LF. Counters: number 0 to 9, width
 * 1 to 40; variables: number 0 to 99, width 1 to 99, prompt at most 95
 * bytes; justify 'L', 'C', 'R' or 'N'.
 */

/* LBL_FormList(): sends `FI`, which lists the forms stored in the printer.
 *
 * Codes: -3039 no connection; -2079 not sent.
 */
TAVLEN_API int32_t LBL_FormList(void);

/* LBL_FormDel(formName): sends `FK"<formName>"`, which deletes a stored
 * form.
 *
 * Codes: -3040 no connection; -2082 not sent; -2081 name not 1 to 16 bytes,
 * null or holding a quote, CR or LF; -2080 no memory.
 */
TAVLEN_API int32_t LBL_FormDel(const tavlen_char16* formName);

/* LBL_FormDownload(formName): sends `FS"<formName>"`, which starts storing
 * a form; the commands up to LBL_FormEnd make it.
 *
 * Codes: -3041 no connection; -2085 not sent; -2084 name not 1 to 16 bytes,
 * null or holding a quote, CR or LF; -2083 no memory.
 */
TAVLEN_API int32_t LBL_FormDownload(const tavlen_char16* formName);

/* LBL_FormEnd(): sends `FE`, the end of a stored form.
 *
 * Codes: -3042 no connection; -2086 not sent.
 */
TAVLEN_API int32_t LBL_FormEnd(void);

/* LBL_ExecForm(formName): sends `FR"<formName>"`, which recalls a stored
 * form.
 *
 * Codes: -3043 no connection; -2089 not sent; -2088 name not 1 to 16 bytes,
 * null or holding a quote, CR or LF; -2087 no memory.
 */
TAVLEN_API int32_t LBL_ExecForm(const tavlen_char16* formName);

/* LBL_DefineCounter(number, width, justify, plainText, quotedText): sends
 * `C<number>,<width>,<justify>,<plainText>,"<quotedText>"`.
 *
 * Codes: -3044 no connection; -2092 not sent; -2093 number outside 0 to 9,
 * width outside 1 to 40, justify not L, C, R or N, a text null or too long;
 * -2090 no memory for the plain text; -2091 no memory for the prompt.
 */
TAVLEN_API int32_t LBL_DefineCounter(int32_t number, int32_t width, tavlen_char16 justify,
                                     const tavlen_char16* plainText, const tavlen_char16* quotedText);

/* LBL_DefineVariable(number, width, justify, quotedText): sends
 * `V<number>,<width>,<justify>,"<quotedText>"`.
 *
 * Codes: -3045 no connection; -2094 not sent; -2096 number outside 0 to 99,
 * width outside 1 to 99, a bad justify, the prompt null or above 95 bytes;
 * -2095 no memory.
 */
TAVLEN_API int32_t LBL_DefineVariable(int32_t number, int32_t width, tavlen_char16 justify,
                                      const tavlen_char16* quotedText);

/* LBL_Download(): sends `?`.
 *
 * Codes: -3046 no connection; -2097 not sent.
 */
TAVLEN_API int32_t LBL_Download(void);

/* LBL_DownloadInitVar(text): sends text as a line of its own, converted but
 * otherwise as it is (CR and LF included).
 *
 * Codes: -3047 no connection; -2099 not sent; -2098 no memory, text null or
 * too long.
 */
TAVLEN_API int32_t LBL_DownloadInitVar(const tavlen_char16* text);

/* LBL_SendFile(path): sends the bytes of the regular file at path
 * unchanged, with no line end added.
 *
 * path is UTF-16, used as the file name as it is (`CreateFileW`; UTF-8 on
 * Linux), so names outside the OEM code page work. The file goes out in
 * pieces of at most 1,024,000 bytes, in file order, each byte once: over a
 * network connection on Linux the system sends each piece straight from the
 * file (`sendfile`), elsewhere each piece is read into the command buffer
 * and sent as it is read. No copy of the whole file is made, and files of
 * 2 GiB and more go out whole (64-bit offsets).
 *
 * Choices: the file's size is taken once at the start and exactly that many
 * bytes are sent, so a file that keeps growing (the capture file sent to
 * itself) still ends, and a file of exactly 1,024,000 bytes goes out as one
 * piece; a file that shrinks or fails while being read ends the call with
 * -2061 before the piece that could not be read whole (where the system
 * sends from the file, after the part of that piece it could read); a read
 * or send failure after the first byte went out also closes the connection (the
 * printer holds a cut command), so later calls report their not-open code;
 * a directory, FIFO or device is refused with -2101 without blocking.
 *
 * Codes: -3048 no connection; -2102 a piece was not sent; -2101 the file
 * cannot be opened or is not a regular file; -2061 read error, the file
 * shrank, or its size cannot be read; -2010 null path or no memory.
 */
TAVLEN_API int32_t LBL_SendFile(const tavlen_char16* path);

/* ---- Printer control ------------------------------------------------------
 * None of these calls reads an answer.
 */

/* LBL_GetUSBID(usbId): sends nothing: copies the serial number of the USB
 * printer selected last into usbId.
 *
 * Needs no open connection. The serial number is the third `#`-separated
 * field of the device path (runs of `#` count as one); it is copied with a
 * terminator into usbId (room for 260 units), and the call returns 0, also
 * storing 0 as the last error. The stored path is not changed, so the call
 * can be repeated.
 *
 * Codes: -2103 no USB printer was selected yet, the path has fewer than
 * three fields, or usbId is null.
 */
TAVLEN_API int32_t LBL_GetUSBID(tavlen_char16* usbId);

/* LBL_DisableBackFeed(): sends `JB`.
 *
 * Codes: -3049 no connection; -2104 not sent.
 */
TAVLEN_API int32_t LBL_DisableBackFeed(void);

/* LBL_EnableBackFeed(backFeed): sends `JF<backFeed>`.
 *
 * Codes: -3050 no connection; -2105 not sent.
 */
TAVLEN_API int32_t LBL_EnableBackFeed(int32_t backFeed);

/* LBL_PrintConfiguration(): sends `U`.
 *
 * Codes: -3051 no connection; -2106 not sent.
 */
TAVLEN_API int32_t LBL_PrintConfiguration(void);

/* LBL_SetPrinterState(state): sends `O<state>`, state 'P', 'L', 'D', 'C' or
 * 'N'.
 *
 * Codes: -3052 no connection; -2107 not sent; -2108 state is not P, L, D, C
 * or N (all 16 bits compared).
 */
TAVLEN_API int32_t LBL_SetPrinterState(tavlen_char16 state);

/* LBL_EnableFLASH(): sends `ZS`.
 *
 * Codes: -3055 no connection; -2111 not sent.
 */
TAVLEN_API int32_t LBL_EnableFLASH(void);

/* LBL_DisableFLASH(): sends `ZN`.
 *
 * Codes: -3056 no connection; -2112 not sent.
 */
TAVLEN_API int32_t LBL_DisableFLASH(void);

/* LBL_FeedMedia(): sends `FM`.
 *
 * Codes: -3057 no connection; -2113 not sent.
 */
TAVLEN_API int32_t LBL_FeedMedia(void);

/* LBL_MediaDetect(): sends `MD`.
 *
 * Codes: -3058 no connection; -2114 not sent.
 */
TAVLEN_API int32_t LBL_MediaDetect(void);

/* LBL_CutPage(count): sends `#UM>CP<count>`, count as three digits; 0 and
 * counts above 999 are sent as 1.
 *
 * Codes: -3059 no connection; -2115 not sent.
 */
TAVLEN_API int32_t LBL_CutPage(uint32_t count);

/* LBL_CutPageEx(count): sends `CT<count>`; 0 and counts above 999 are sent
 * as 1.
 *
 * Codes: -3060 no connection; -2116 not sent.
 */
TAVLEN_API int32_t LBL_CutPageEx(uint32_t count);

/* LBL_Reset(): sends `^@`, a caret and an at sign as two characters.
 *
 * Codes: -3061 no connection; -2117 not sent.
 */
TAVLEN_API int32_t LBL_Reset(void);

/* LBL_FeedBack(): sends `^ee`, the status request, without reading an
 * answer (LBL_ErrorReport reads one).
 *
 * Codes: -3062 no connection; -2118 not sent.
 */
TAVLEN_API int32_t LBL_FeedBack(void);

/* ---- Status and tag read-back ----------------------------------------------
 * Each call opens its own connection, sends its request, reads the answer
 * and closes everything again. While LBL_Connect's connection is open every
 * read-back call is refused with -4350 before it opens anything, and the
 * connection stays as it was (a port opened for the answer would share its
 * buffer and send the request over the socket). The USB calls never use or
 * close a connection the caller has open (they refuse with -2120 or -2157);
 * USB port numbers below 1 are refused as OpenPort refuses them, so they
 * cannot open the capture file or another port.
 *
 * tagData needs room for 1024 units. Every tag read writes at most 1023
 * units of answer and a terminating 0 after them; longer answers are read
 * and the rest dropped. Serial and USB answer bytes 0x80 to 0xFF become
 * U+0080 to U+00FF; network answers are converted from the ANSI code page
 * (Windows `CP_ACP`; Linux the code page `TAVLEN_ACP` names, else 1252).
 *
 * The serial read-back channel collects answer bytes in a 4096-byte ring
 * filled by a reader thread and handed out with a bounded wait; its counters
 * are published with release/acquire ordering so the caller never sees a
 * half-updated ring (tested under ThreadSanitizer). On Linux the USB status
 * is the usblp driver's `LPGETSTATUS` request and the read pipe is the
 * printer's usblp node opened for reading; the USB answer is read from the
 * printer the request went to, and on Windows a timed-out USB read is
 * cancelled and waited for before its buffer is released.
 */

/* LBL_ErrorReport(port, comPort, baudRate, handshake, waitCount): sends
 * `^ee` and returns the printer's status number.
 *
 * Opens OpenPort(port), sets the line with SetPCComPort(baudRate,
 * handshake), sends the request and reads a four-byte answer on a serial
 * line: on the port itself when port is 4 to 6, else on COM`<comPort>` (1 to
 * 3) at baudRate. waitCount: 100 ms waits allowed for the answer (negative:
 * none). Returns 0 or more: the decimal number of the answer's first two
 * characters (digits only, so a printer answer can never look like an error
 * code; "07" is 7, "1A" is 1, no leading digit 0), also stored as the last
 * error.
 *
 * Codes: -2141 the port does not open; -4350 refused while a network
 * connection is open; -2119 no answer in time; -3062 the request is not
 * sent: no connection; -2118 the request is not sent; -1012 to -1025 the answer
 * line does not open (its purge, COM port, rate, open, settings, time-outs,
 * events, ring or reader thread).
 */
TAVLEN_API int32_t LBL_ErrorReport(int32_t port, int32_t comPort, uint32_t baudRate, int32_t handshake,
                                   int32_t waitCount);

/* LBL_ErrorReportUSB(usbPort): asks a USB printer for its port status byte
 * with the USB printing class's status request.
 *
 * usbPort 1 and up, or 255 for the first USB printer. Returns the status
 * byte as a signed 8-bit number (0x18 is 24, 0x98 is -104); the stored code
 * is not changed.
 *
 * Codes: -2120 no USB printer opened; -4350 refused while a network
 * connection is open; -2121 the printer does not answer the request; -1000
 * a connection is open and no USB printer was selected before in this
 * process; -1008 usbPort is below 1 and no USB printer was selected before.
 */
TAVLEN_API int32_t LBL_ErrorReportUSB(int32_t usbPort);

/* LBL_ReadRFTagData(port, comPort, baudRate, handshake, waitCount, field1,
 * field2, field3, tagData): sends `RR<field1>,0,<field2>,<field3>` and reads
 * the tag's answer on a serial line.
 *
 * The port and the answer line are those of LBL_ErrorReport. The answer's
 * bytes up to a 0 byte go to tagData one unit per byte. Returns 0.
 *
 * Codes: -2154 the port does not open; -4350 refused while a network
 * connection is open; -2155 the request is not sent, or tagData is null;
 * -2156 no terminating 0 byte in time (what came is stored); -1012 to -1025
 * the answer line does not open, as for LBL_ErrorReport.
 */
TAVLEN_API int32_t LBL_ReadRFTagData(int32_t port, int32_t comPort, uint32_t baudRate, int32_t handshake,
                                     int32_t waitCount, int32_t field1, int32_t field2, int32_t field3,
                                     tavlen_char16* tagData);

/* LBL_ReadRFTagDataUSB(usbPort, field1, field2, field3, tagData): sends
 * `RR<field1>,1,<field2>,<field3>` to a USB printer and reads the answer from
 * its read pipe.
 *
 * usbPort as for LBL_ErrorReportUSB. The answer is read for 2 seconds at
 * most (readMs of LBL_SetTimeouts). The read path prints one diagnostic line
 * to standard output (one of four: the pipe opened, or why not). Returns 0.
 *
 * Codes: -2157 no USB printer opened; -4350 refused while a network
 * connection is open; -2158 the request is not sent, or tagData is null;
 * -2159 no memory; -2160 no answer in time, the read pipe does not open, or
 * its read fails (tagData is not touched).
 */
TAVLEN_API int32_t LBL_ReadRFTagDataUSB(int32_t usbPort, int32_t field1, int32_t field2, int32_t field3,
                                        tavlen_char16* tagData);

/* LBL_ReadRFTagDataNet(address, tcpPort, field1, field2, field3, tagData):
 * connects as LBL_Connect does, sends `RR<field1>,2,<field2>,<field3>` and
 * reads the answer.
 *
 * Takes what the printer sends until it pauses for a second (readMs of
 * LBL_SetTimeouts). No answer: an empty text and 0. Returns 0.
 *
 * Codes: -2152 no connection; -4350 refused while a network connection is
 * open (it would be replaced); -2153 the request is not sent (the answer is
 * read all the same), or tagData is null.
 */
TAVLEN_API int32_t LBL_ReadRFTagDataNet(const tavlen_char16* address, uint32_t tcpPort, int32_t field1, int32_t field2,
                                        int32_t field3, tavlen_char16* tagData);

/* ---- RFID writing ---------------------------------------------------------- */

/* LBL_RWRFIDLabel(field1, field2, field3, field4, field5, data): sends
 * `RF<field1>,<field2>,<field3>,<field4>,<field5>,"<data>"`.
 *
 * Codes: -3063 no connection; -2125 not sent; -2124 no memory, data null or
 * too long.
 */
TAVLEN_API int32_t LBL_RWRFIDLabel(int32_t field1, int32_t field2, int32_t field3, int32_t field4, int32_t field5,
                                   const tavlen_char16* data);

/* LBL_SetRFLabelPWAndLockRFLabel(field1, field2, password): sends
 * `RZ<field1>,<field2>,"<password>"`.
 *
 * Codes: -3064 no connection; -2127 not sent; -2126 no memory, password
 * null or too long.
 */
TAVLEN_API int32_t LBL_SetRFLabelPWAndLockRFLabel(int32_t field1, int32_t field2, const tavlen_char16* password);

/* LBL_SetRFIDLabelRetryCount(retryCount): sends `RR<retryCount>`.
 *
 * Codes: -3065 no connection; -2128 not sent.
 */
TAVLEN_API int32_t LBL_SetRFIDLabelRetryCount(int32_t retryCount);

/* LBL_SetRFID(field1, field2, field3, field4, field5): sends
 * `RS<field1>,<field2>,<field3>,<field4>,<field5>`.
 *
 * Codes: -3066 no connection; -2129 not sent.
 */
TAVLEN_API int32_t LBL_SetRFID(int32_t field1, int32_t field2, int32_t field3, int32_t field4, int32_t field5);

/* ---- PCX graphics and BMP conversion ---------------------------------------
 * Names are 1 to 16 bytes in the OEM code page, with no quote, CR or LF.
 * Paths are UTF-16 file names
 * used as they are. PCX files go to the printer unchanged, in pieces of at
 * most 1,024,000 bytes after their `GM` header. The library writes 1-bit PCX
 * files (version 2, run-length encoded, lines of ((w + 31) / 32) x 4 bytes)
 * from BMP files.
 */

/* LBL_PcxGraphicsList(): sends `GI`, which lists the stored PCX graphics.
 *
 * Codes: -3021 no connection; -2040 not sent.
 */
TAVLEN_API int32_t LBL_PcxGraphicsList(void);

/* LBL_PcxGraphicsDel(graphicName): sends `GK"<graphicName>"`, which deletes
 * a stored PCX graphic.
 *
 * Codes: -3022 no connection; -2043 not sent; -2042 name not 1 to 16 bytes,
 * null or holding a quote, CR or LF; -2041 no memory.
 */
TAVLEN_API int32_t LBL_PcxGraphicsDel(const tavlen_char16* graphicName);

/* LBL_PcxGraphicsDownload(graphicName, path): sends `GM"<graphicName>"<size>`
 * and then the bytes of the PCX file at path, unchanged.
 *
 * Files of 2 GiB or more are refused. Once a byte of the transfer went out,
 * a failed header or piece also closes the connection.
 *
 * Codes: -3023 no connection; -2048 the header was not sent; -2049 a piece
 * was not sent, or the file shrank or failed to read; -2046 the file cannot
 * be opened or sized, or is 2 GiB or more (tested before the name); -2047
 * name not 1 to 16 bytes, null or holding a quote, CR or LF; -2044 no memory for the
 * name; -2045 no memory for the path, or a null path.
 */
TAVLEN_API int32_t LBL_PcxGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path);

/* LBL_DrawPcxGraphics(x, y, graphicName): sends `GG<x>,<y>,"<graphicName>"`,
 * which places a stored PCX graphic.
 *
 * Codes: -3024 no connection; -2052 not sent; -2051 a bad or null name;
 * -2050 no memory.
 */
TAVLEN_API int32_t LBL_DrawPcxGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName);

/* LBL_PrintPCX(x, y, path): deletes, stores and places the PCX file at path
 * (`GK`, `GM` with the file, `GG`).
 *
 * The graphic's name is made of the path itself: its last 15 units when it
 * has 16 or more.
 *
 * Codes: -3025 no connection; -2053 a step failed, or the path is null.
 */
TAVLEN_API int32_t LBL_PrintPCX(int32_t x, int32_t y, const tavlen_char16* path);

/* LBL_BmpGraphicsDownload(graphicName, path, rotation): converts a BMP file
 * to the one-bit PCX file `<path>.pcx` and stores it under graphicName.
 *
 * The BMP is uncompressed, 1 or 24 bits per pixel, bottom-up or top-down,
 * sides 1 to 65536 dots; info headers longer than 40 bytes are read.
 * rotation: 1 a quarter turn clockwise, 2 half a turn, 3 a quarter turn
 * counter-clockwise, anything else none. A 24-bit pixel prints when its
 * luminance (30 R + 59 G + 11 B) / 100 is below 128. The converted file is
 * written under a fresh random name beside the BMP and renamed over
 * `<path>.pcx` (a file or link there is replaced, never written through, and
 * a failed conversion leaves it as it was); it stays there, whatever
 * `TAVLEN_TMPDIR` says, since callers rely on finding it (a service that
 * converts BMPs needs a writable folder for them). What it wrote is then sent
 * through the same handle: `GM"<graphicName>"<size>` and its bytes. A
 * successful call sets the stored code to 0.
 *
 * Choices: BMP files are outside input and every header field and size
 * product is checked (64-bit) before anything is read or written; a BMP
 * whose pixel data lacks more than its last row is refused before any work
 * (a missing part of the last row prints light, never with stale memory);
 * the converted file name is built at any length (no fixed 112-byte
 * buffer); a failed write of the converted file gives -2056 and nothing is
 * sent. A libFuzzer target drives the BMP reader and decodes every PCX it
 * writes; the peer tests have Pillow write the BMPs and Pillow and
 * ImageMagick read our PCX files back.
 *
 * Codes: -3026 no connection; -2058 the header was not sent; -2059 the data
 * was not sent; -2055 not an uncompressed 1- or 24-bit BMP with sides 1 to
 * 65536, or damaged: its pixel data lacks more than its last row (nothing
 * written or sent); -2056 the converted file cannot be created, written or
 * opened; -2057 a bad or null name (the file is still written); -2054 no
 * memory, or a null path; -2140 the BMP cannot be opened or read.
 */
TAVLEN_API int32_t LBL_BmpGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path,
                                           uint32_t rotation);

/* ---- Text in an installed font -------------------------------------------- */

/* LBL_DrawTextTrueTypeW(x, y, fontHeight, fontWidth, faceName, orientation,
 * weight, italic, underline, strikeOut, graphicName, text): renders text on
 * the host in an installed font and sends it as a PCX graphic.
 *
 * Windows draws with GDI; Linux finds the face with fontconfig and draws it
 * with FreeType, sized as Windows sizes fonts; an unknown or empty name falls
 * back to a face the system chooses. Text in any script, laid out as GDI
 * lays out a line (below). fontHeight below 0 is the character
 * height, above 0 the cell height, in dots; fontWidth 0 keeps the face's
 * proportions; weight 0 means 400. orientation: 1 none, 2 a quarter turn
 * clockwise, 3 half a turn, 4 a quarter turn counter-clockwise, with the
 * text's top-left corner at (x, y); 5 to 8 the same turns with the centre of
 * the text at (x, y). The text is drawn one bit per dot into a PCX graphic
 * (version 5, sides rounded up to multiples of 16 dots), stored under
 * graphicName and placed: `GK"<graphicName>"`, `GM"<graphicName>"<size>` with
 * the file, `GG<gx>,<gy>,"<graphicName>"`. A long text is measured in
 * growing prefixes and refused as soon as one passes 65536 dots (the largest
 * graphic side). A successful call sets the stored code to 0.
 *
 * The line, on both systems:
 *
 * - **Direction.** The line reads left to right as a whole, as GDI's
 *   `TextOutW` draws text without right-to-left reading order: the Unicode
 *   bidirectional algorithm with a left-to-right paragraph orders its runs.
 *   A right-to-left word or phrase reads right to left in its place, and
 *   digits, spaces and punctuation between right-to-left letters go with
 *   them; neutral characters at the ends of the line go with the paragraph,
 *   so a Hebrew or Arabic line that ends in `!` shows it at the right end.
 *   To keep such punctuation with the right-to-left text, end the text with
 *   U+200F (right-to-left mark) or put it between U+202B and U+202C (a
 *   right-to-left embedding and its end); these marks draw nothing. Digits
 *   are drawn as the text has them (on Windows, GDI may substitute native
 *   digits where the user's locale asks for it).
 * - **Shaping.** Letters join, combine, reorder and stack as the script
 *   wants (Arabic joining and ligatures, Indic conjuncts and vowel signs
 *   before their consonant, Thai, Khmer and Myanmar marks): on Linux each
 *   run is shaped with HarfBuzz and the face's OpenType tables. Runs of
 *   Latin, Greek and Cyrillic text, and of digits, spaces and punctuation,
 *   get one glyph per character with the face's own advances, without
 *   kerning or ligatures, as GDI draws them.
 * - **Fallback.** A character the face lacks is drawn from a face that has
 *   it, as GDI's font linking does: on Linux a face already taken for the
 *   line, else the one fontconfig offers for the character in the same
 *   weight and slant (outline faces before colour ones), sized by the same
 *   rule; marks and joiners stay in the face of the character they follow.
 *   A character that no face has is drawn as the face's missing-glyph box
 *   (on Linux a drawn box when that glyph is empty), never left out. The
 *   graphic's height is that of the face asked for; other faces' glyphs sit
 *   on its baseline and are cut where they reach beyond the graphic.
 *
 * The DLL under wine draws what wine's GDI draws: wine 8 measures such lines
 * without shaping them (so the graphic may be wider than its ink), does not
 * shape Khmer or Myanmar and has no font fallback for most faces.
 *
 * Choices: the PCX file is a scratch file of the process's own,
 * `varnel-<16 random hex digits>.pcx` in the current directory (or in the
 * folder `TAVLEN_TMPDIR` names, when set and not empty): random bytes from
 * the system, so no name can be planted in advance; a name that exists is
 * skipped and a new one drawn, up to 100 times; created new only
 * (`O_EXCL|O_NOFOLLOW`, mode 0600; `CREATE_NEW` without sharing on Windows),
 * read back through the handle that wrote it, and never left behind (removed
 * at once on Linux, deleted on close on Windows); an existing file of that
 * name is never overwritten. The printer receives the same bytes as with a
 * fixed name. Short writes and a failed place command are reported instead
 * of success.
 *
 * Codes: -3012 no connection; -2018 no display or memory device context (no
 * font library); -2019 no memory for the bitmap; -2020 nothing to draw (null
 * or empty face name or text, orientation outside 1 to 8, no fonts, text
 * wholly before the label's origin, a side over 65536 dots), nothing sent;
 * -2022 the scratch file cannot be created or written (also a folder of
 * `TAVLEN_TMPDIR` that does not exist or takes no file); -2023 no memory for
 * a line; -2024 a row encodes to more than 1,024 bytes; -2043 the delete of
 * the old graphic did not go out (nothing more sent); -3023 the storing step
 * found the connection closed; -2044 no memory for the name to store; -2046
 * the scratch file cannot be sized; -2047 a bad or null name (no place
 * command sent); -2048 the storing header was not sent; -2049 a piece of the
 * graphic was not sent or read; -3024 the place step found the connection
 * closed; -2050 no memory for the name to place; -2051 the name to place is
 * not 1 to 16 bytes; -2052 the place command was not sent.
 */
TAVLEN_API int32_t LBL_DrawTextTrueTypeW(int32_t x, int32_t y, int32_t fontHeight, int32_t fontWidth,
                                         const tavlen_char16* faceName, int32_t orientation, int32_t weight,
                                         uint32_t italic, uint32_t underline, uint32_t strikeOut,
                                         const tavlen_char16* graphicName, const tavlen_char16* text);

/* ---- Binary graphics ----------------------------------------------------
 * A binary graphic is a one-bit bitmap of rows x rowBytes bytes: rows from
 * the top, the leftmost dot in the most significant bit, 1 a printed dot.
 * Names are 1 to 16 bytes in the OEM code page, with no quote, CR or LF.
 * Bitmap data goes from the
 * caller's buffer through the command buffer in pieces of at most 1,024,000
 * bytes, with no other copy.
 *
 * Choice: a bitmap whose size cannot be sent, or whose header cannot be
 * formatted, is refused before anything goes out, so the printer never reads
 * bitmap bytes as commands.
 */

/* LBL_BinGraphicsList(): sends `BI`, which lists the stored binary graphics.
 *
 * Codes: -3027 no connection; -2060 not sent.
 */
TAVLEN_API int32_t LBL_BinGraphicsList(void);

/* LBL_BinGraphicsDel(graphicName): sends `BK"<graphicName>"`, which deletes
 * a stored binary graphic.
 *
 * Codes: -3028 no connection; -2063 not sent; -2062 name not 1 to 16
 * converted bytes, null or holding a quote, CR or LF; -2061 no memory.
 */
TAVLEN_API int32_t LBL_BinGraphicsDel(const tavlen_char16* graphicName);

/* LBL_BinGraphicsDownload(graphicName, rowBytes, rows, bitmap): sends
 * `GD"<graphicName>"<rowBytes>,<rows>,` and the bitmap, with no line end.
 *
 * The name's length is not tested here. Once a byte of the header went out,
 * a failed header or bitmap also closes the connection.
 *
 * Codes: -3029 no connection; -2064 the header was not sent (nor the
 * bitmap), or it is too long for the buffer (nothing sent); -2065 the bitmap
 * was not sent, or rowBytes or rows is negative, the size is above
 * 2^31 - 1, or the bitmap is null with a size above 0; -2142 a null name, a
 * name holding a quote, CR or LF, or no memory.
 */
TAVLEN_API int32_t LBL_BinGraphicsDownload(const tavlen_char16* graphicName, int32_t rowBytes, int32_t rows,
                                           const uint8_t* bitmap);

/* LBL_RecallBinGraphics(x, y, graphicName): sends
 * `GC<x>,<y>,"<graphicName>"`, which places a stored binary graphic.
 *
 * Codes: -3030 no connection; -2067 not sent; -2068 name not 1 to 16 bytes,
 * null or holding a quote, CR or LF; -2066 no memory.
 */
TAVLEN_API int32_t LBL_RecallBinGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName);

/* LBL_DrawBinGraphics(x, y, rowBytes, rows, bitmap): sends
 * `GW<x>,<y>,<rowBytes>,<rows>` and the bitmap, with no line end.
 *
 * Once a byte of the header went out, a failed header or bitmap also closes
 * the connection.
 *
 * Codes: -3031 no connection; -2069 the header was not sent (nor the
 * bitmap), or it is too long for the buffer; -2070 the bitmap was not sent,
 * or its size is refused as for LBL_BinGraphicsDownload.
 */
TAVLEN_API int32_t LBL_DrawBinGraphics(int32_t x, int32_t y, int32_t rowBytes, int32_t rows, const uint8_t* bitmap);

/* ---- Pictures as binary graphics -------------------------------------------
 * LBL_DrawImage and LBL_ImageDownload read a picture file and send it as a
 * binary graphic. The bitmap is rows from the top, (width + 7) / 8 bytes
 * each, the leftmost dot in the most significant bit, 1 a printed dot,
 * spare bits 0. It goes out from where it was drawn, in pieces of at most
 * 1,024,000 bytes, with no other copy. Nothing is sent unless the whole
 * picture was read and converted.
 *
 * | Argument | Meaning |
 * |---|---|
 * | path | the file, as the UTF-16 text it is: PNG, JPEG, GIF (the first frame), TIFF (the first page) and BMP of 1, 4, 8, 16, 24 and 32 bits per pixel, palette or not, bottom-up or top-down |
 * | widthDots, heightDots | the size on the label, after the turn; 0 for one of them keeps the picture's proportions (rounded to the nearest dot, at least 1); both 0 keep the picture's own pixel size |
 * | rotation | 0 to 3 quarter turns clockwise, the same turns as LBL_BmpGraphicsDownload |
 * | mode | 1 to 255: a dot prints where the grey is below this threshold; `TAVLEN_IMAGE_OTSU` (0) the automatic threshold; `TAVLEN_IMAGE_FLOYD_STEINBERG` (-1), `TAVLEN_IMAGE_ATKINSON` (-2) error diffusion; `TAVLEN_IMAGE_ORDERED` (-3) an 8 x 8 ordered matrix |
 *
 * Decoding: on Windows the Windows Imaging Component (COM is started for the
 * call in the multithreaded apartment, or the thread's own apartment is used
 * as it is); on Linux libpng, libjpeg, giflib, libtiff, and the library's
 * own reader for BMP files. Everything after decoding is the same code on
 * both builds, in whole numbers, so the same decoded pixels give the same
 * dots:
 *
 * - grey: (30 R + 59 G + 11 B) / 100 (rounded down), then laid over white by
 *   alpha, (grey x A + 255 x (255 - A) + 127) / 255, so transparent pixels
 *   are white;
 * - scaling: each dot gets the mean grey of the exact area of the picture
 *   under it (area averaging), rounded to the nearest, halves up;
 * - the automatic threshold splits the scaled greys in two where the
 *   between-class variance is largest (the lowest such grey on a tie), so a
 *   two-tone picture separates exactly; a picture of one grey prints below
 *   128;
 * - Floyd-Steinberg passes 7/16, 3/16, 5/16 and 1/16 of each dot's error on
 *   (the last part takes what the others' rounding left, so no error is
 *   lost); Atkinson passes 1/8 to six neighbours and drops the rest, by
 *   design; both run left to right on every row; the ordered matrix prints
 *   where grey is below 4 x m + 2 for the matrix entry m (0 to 63);
 * - the turn is applied to the finished dots.
 *
 * Memory: the picture is decoded in bands of about 1 MiB of rows where the
 * codec decodes by rows (JPEG, non-interlaced PNG, TIFF, BMP, and WIC's
 * decoders); interlaced PNG and GIF frames are held decoded once. Besides
 * that and the output bitmap, the call holds a few rows of the scaled
 * picture. The automatic threshold reads the picture twice rather than
 * keeping it. On Linux a TIFF stored in strips from the top left (the
 * common layout, whatever its compression and strip height, one strip for
 * the whole picture included) is decoded row after row, each row once, so
 * the time is linear in the picture; tiled TIFFs, separate colour planes,
 * YCbCr and other orientations go through libtiff's RGBA reader band by
 * band.
 *
 * LBL_GetLastErrorDetail after a failure names the call, the argument it
 * refused and why ("rotation: 4 is not 0 to 3"), or the file and, where it
 * did not open, the system's reason ("path: 'logo.png': No such file or
 * directory").
 *
 * Limits: a decoded picture of at most 100,000,000 pixels and 65535 pixels a
 * side, and a result of at most 65535 dots a side. Both are tested from the
 * picture's header, before any pixel memory is taken, so a header that
 * claims 100000 x 100000 is refused at once.
 *
 * Choices: a GIF is its first frame's own rectangle (as the Windows codec
 * reports it), its transparent index white; uncompressed 32-bit BMPs carry
 * no alpha (their fourth byte is unused), 32-bit BMPs with an alpha mask do;
 * channels narrower than 8 bits widen by repeating their bits (5-bit 31 is
 * 255); a BMP palette index past the palette is black; truncated pixel data
 * is refused (-4206), not filled in; a JPEG that ends early, or whose data
 * runs into its end marker before the picture its header claims is whole (a
 * header of 65500 x 1500 over the data of 64 x 64 pixels), is refused
 * (-4206) where the decoder would fill it with grey (Linux; on Windows the
 * system's codec decides); a TIFF's colours are taken back from
 * libtiff's premultiplied form. Some system codecs read the whole picture
 * when they open it and refuse a picture above the limits as unreadable
 * (-4205 or -4206) before the library sees its size.
 */

/* LBL_DrawImage(x, y, path, widthDots, heightDots, rotation, mode): sends
 * the picture at path as a binary graphic placed at x, y:
 * `GW<x>,<y>,<rowBytes>,<rows>` and the bitmap.
 *
 * Codes: -4200 no connection; -4202 a null path; -4204 the file is missing,
 * a directory or device, or cannot be read; -4205 not a picture this build
 * can read (also a text file named `.png`, a run-length encoded BMP); -4206
 * the file is truncated or corrupt; -4207 the picture is above the limits;
 * -4208 the result would be above 65535 dots a side; -4209 widthDots or
 * heightDots is negative; -4210 rotation is not 0 to 3; -4211 mode is not
 * -3 to 255; -4212 no memory; -2069 the header was not sent; -2070 the
 * bitmap was not sent (as LBL_DrawBinGraphics).
 */
#define TAVLEN_IMAGE_OTSU 0               /* automatic threshold between two tones */
#define TAVLEN_IMAGE_FLOYD_STEINBERG (-1) /* error diffusion, four neighbours */
#define TAVLEN_IMAGE_ATKINSON (-2)        /* error diffusion, six neighbours, 3/4 of the error */
#define TAVLEN_IMAGE_ORDERED (-3)         /* 8 x 8 ordered (Bayer) matrix */
TAVLEN_API int32_t LBL_DrawImage(int32_t x, int32_t y, const tavlen_char16* path, int32_t widthDots, int32_t heightDots,
                                 int32_t rotation, int32_t mode);

/* LBL_ImageDownload(graphicName, path, widthDots, heightDots, rotation,
 * mode): stores the picture at path in the printer as the binary graphic
 * graphicName, for LBL_RecallBinGraphics.
 *
 * Sends `BK"<graphicName>"`, then `GD"<graphicName>"<rowBytes>,<rows>,` and
 * the bitmap.
 *
 * Codes: -4201 no connection; -4202 a null name or path; -4203 the name is
 * not 1 to 16 bytes in the OEM code page or holds a quote, CR or LF (tested
 * before the picture is read); -4204 the file is missing, a directory or device, or cannot be
 * read; -4205 not a picture this build can read; -4206 the file is truncated
 * or corrupt; -4207 the picture is above the limits; -4208 the result would
 * be above 65535 dots a side; -4209 widthDots or heightDots is negative;
 * -4210 rotation is not 0 to 3; -4211 mode is not -3 to 255; -4212 no
 * memory; -2063 the delete was not sent; -2061 no memory for the delete's
 * name; -2064 the header was not sent; -2065 the bitmap was not sent; -2142
 * no memory for the name.
 */
TAVLEN_API int32_t LBL_ImageDownload(const tavlen_char16* graphicName, const tavlen_char16* path, int32_t widthDots,
                                     int32_t heightDots, int32_t rotation, int32_t mode);

/* LBL_GetImageSize(path, width, height): the size in pixels of the picture
 * at path as LBL_DrawImage and LBL_ImageDownload read it (a GIF's first
 * frame, a TIFF's first page), into *width and *height; for a program that
 * places a picture (fits it to a label, turns it to the label's
 * orientation) before it draws it.
 *
 * Only the picture's header is read: no pixel memory is taken, whatever size
 * the header claims, and the size is given as the header says even when it
 * is above the drawing calls' limits (they refuse it with -4207). Needs no
 * connection; a success leaves the stored code as it was, and nothing is
 * written to *width and *height unless it succeeds. The detail of a failure
 * names the file and, where it did not open, the system's reason.
 *
 * Codes: -4202 path, width or height is null; -4204 the file is missing, a
 * directory or device, or cannot be read; -4205 not a picture this build can
 * read; -4206 its header is truncated or corrupt (or claims a side above
 * 2147483647 pixels); -4212 no memory.
 */
TAVLEN_API int32_t LBL_GetImageSize(const tavlen_char16* path, int32_t* width, int32_t* height);

/* ---- Pictures in memory --------------------------------------------------
 * LBL_DrawPixels and LBL_PixelsDownload take a picture that the program
 * already holds, such as the raster lines of a page or a picture a toolkit
 * decoded, and send it exactly as LBL_DrawImage and LBL_ImageDownload send a
 * file of the same pixels: the same sizes on the label, turns, modes, grey,
 * scaling, limits and commands. The pixels are only read, and only during
 * the call.
 *
 * | Argument | Meaning |
 * |---|---|
 * | pixels | the first byte of the top row |
 * | width, height | the picture's size in pixels, 1 to 65535 each, at most 100,000,000 pixels |
 * | stride | the bytes from the start of one row to the start of the next, at least width x the bytes of a pixel; bytes past a row's pixels are not read |
 * | format | `TAVLEN_PIXELS_GREY` (1): one byte a pixel, 0 black to 255 white, taken as its grey as it is; `TAVLEN_PIXELS_RGB` (3): R, G, B; `TAVLEN_PIXELS_RGBA` (4): R, G, B and straight (not premultiplied) alpha |
 * | widthDots, heightDots, rotation, mode | as for LBL_DrawImage |
 *
 * A grey picture is scaled straight from the caller's rows; RGB and RGBA
 * rows are widened to R, G, B, A in bands of about 1 MiB. Besides that and
 * the output bitmap the call holds a few rows of the scaled picture, and
 * copies nothing of the picture whole. A grey byte g and the colour (g, g,
 * g) give the same dots. The tests come in this order: the connection, the
 * name, a null pixels, the size, turn and mode, then the format, the layout
 * and the limits. Nothing is sent unless the whole picture was converted.
 */

/* LBL_DrawPixels(x, y, pixels, width, height, stride, format, widthDots,
 * heightDots, rotation, mode): sends the picture in memory as a binary
 * graphic placed at x, y, as LBL_DrawImage sends a file.
 *
 * Codes: -4200 no connection; -4202 a null pixels; -4214 format is not 1, 3
 * or 4; -4213 width or height below 1, or stride below width x the bytes of
 * a pixel; -4207 the picture is above the limits; -4208 the result would be
 * above 65535 dots a side; -4209 widthDots or heightDots is negative; -4210
 * rotation is not 0 to 3; -4211 mode is not -3 to 255; -4212 no memory;
 * -2069 the header was not sent; -2070 the bitmap was not sent (as
 * LBL_DrawBinGraphics).
 */
#define TAVLEN_PIXELS_GREY 1 /* 8-bit grey */
#define TAVLEN_PIXELS_RGB 3  /* 8-bit R, G, B */
#define TAVLEN_PIXELS_RGBA 4 /* 8-bit R, G, B, A */
TAVLEN_API int32_t LBL_DrawPixels(int32_t x, int32_t y, const uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t stride, int32_t format, int32_t widthDots, int32_t heightDots,
                                  int32_t rotation, int32_t mode);

/* LBL_PixelsDownload(graphicName, pixels, width, height, stride, format,
 * widthDots, heightDots, rotation, mode): stores the picture in memory in
 * the printer as the binary graphic graphicName, as LBL_ImageDownload
 * stores a file.
 *
 * Codes: -4201 no connection; -4202 a null name or pixels; -4203 the name is
 * not 1 to 16 bytes in the OEM code page or holds a quote, CR or LF (tested
 * before the pixels are read); -4214 format is not 1, 3 or 4; -4213 width or height below 1, or
 * stride below width x the bytes of a pixel; -4207 the picture is above the
 * limits; -4208 the result would be above 65535 dots a side; -4209
 * widthDots or heightDots is negative; -4210 rotation is not 0 to 3; -4211
 * mode is not -3 to 255; -4212 no memory; -2063 the delete was not sent;
 * -2061 no memory for the delete's name; -2064 the header was not sent;
 * -2065 the bitmap was not sent; -2142 no memory for the name.
 */
TAVLEN_API int32_t LBL_PixelsDownload(const tavlen_char16* graphicName, const uint8_t* pixels, int32_t width,
                                      int32_t height, int32_t stride, int32_t format, int32_t widthDots,
                                      int32_t heightDots, int32_t rotation, int32_t mode);

/* ---- QR symbols encoded on the host ---------------------------------------- */

/* LBL_DrawBar2D_QREx(x, y, rotation, moduleSize, ecLevel, version, mask,
 * graphicName, data): encodes data as a QR Code symbol on the host and sends
 * it as the binary graphic graphicName placed at x, y.
 *
 * data is converted to the OEM code page and encoded as a QR Code Model 2
 * symbol with the library's own encoder: version 1 to 40 (0 picks the
 * smallest that holds the data), ecLevel 0 to 3 (L, M, Q, H), numeric,
 * alphanumeric, byte and Kanji segments merged at the lowest bit cost, mask
 * 0 to 7 or 8 for the one with the lowest penalty. The symbol is turned
 * clockwise by rotation x 90 degrees (above 3: 0), each module becomes
 * moduleSize x moduleSize dots (0 or above 99: 1), and no quiet zone is
 * added. It goes to the printer as `BK"<graphicName>"`,
 * `GD"<graphicName>"...` with the bitmap, then `GC<x>,<y>,"<graphicName>"`.
 *
 * The encoder uses no memory beyond its working record and constant tables;
 * input longer than 7089 bytes fails at once. Version 40 at 99 dots per
 * module (17523 rows of 2191 bytes, about 38 MB) works. Its tests compare
 * the symbols module for module with qrcodegen and decode them, and the
 * bitmaps that the call sends, with zxing-cpp; a libFuzzer target feeds it
 * arbitrary input.
 *
 * A step that fails gives the code of the graphics call that failed: the
 * delete's (LBL_BinGraphicsDel), the download's (LBL_BinGraphicsDownload) or
 * the placing's (LBL_RecallBinGraphics).
 *
 * Codes: -3017 no connection; -2033 empty, null or too long data, ecLevel
 * outside 0 to 3, version outside 0 to 40, mask outside 0 to 8; -2136 no
 * memory (everything taken is released, nothing is sent); -3028 the delete
 * found the connection closed; -2063 the delete was not sent; -2062 the name
 * is not 1 to 16 bytes, is null or holds a quote, CR or LF (nothing is
 * downloaded); -2061 no memory
 * for the name; -3029 the download found the connection closed; -2064 the
 * symbol's header was not sent; -2065 its bitmap was not sent; -2142 no
 * memory for the download's name; -3030 the placing found the connection
 * closed; -2067 the place command was not sent; -2068 its name is not 1 to
 * 16 bytes; -2066 no memory for its name.
 */
TAVLEN_API int32_t LBL_DrawBar2D_QREx(int32_t x, int32_t y, uint32_t rotation, uint32_t moduleSize, int32_t ecLevel,
                                      int32_t version, int32_t mask, const tavlen_char16* graphicName,
                                      const tavlen_char16* data);

/* ---- Codes in words ---------------------------------------------------------
 * Both calls come from the one table of codes, need no connection and leave
 * the stored code (LBL_GetErrState) as it is.
 */

/* LBL_GetErrorText(code): what a code means, as a NUL-terminated UTF-8 text
 * that stays valid for the life of the process; never null.
 *
 * The text is `"<code>: <call>: <meaning>"`; a code that several calls
 * return names each call's meaning, separated by `; ` ("-2010:
 * LBL_PrintLabel: the command was not sent; LBL_SendFile: ..."), and calls
 * that give it the same meaning share one entry
 * (`"<call>, <call>: <meaning>"`). 0 gives "success"; a number that no call
 * returns says so with its number (positive numbers are printer status
 * numbers as LBL_ErrorReport returns them).
 *
 * Choices: the texts of codes outside the table are made once per number and
 * kept (up to 4096 such numbers; later ones get a text without the number),
 * so every pointer returned stays valid; the table's texts are made once, on
 * first use, safely from any thread.
 */
TAVLEN_API const char* LBL_GetErrorText(int32_t code);

/* LBL_GetLastErrorDetail(buffer, size): the stored code as one line of
 * UTF-8, with the call that stored it and, where a system call failed, the
 * system's reason.
 *
 * The line is `<call>: <code> <meaning for that call>`, followed where it
 * applies by `: <what failed>` and `: <the system's reason>` (`strerror_r`
 * on Linux, `FormatMessageW` converted to UTF-8 on Windows). What failed is
 * a device, or an address and port, or, for a refused argument, the
 * argument by its name in this header and the rule it broke; a file is named
 * as the path argument in quotes. One code often covers several rules (a
 * text call's argument code covers its font, its multipliers and its text):
 * the note says which. The codes themselves are as documented. For example:
 *
 *     OpenPort(1): -1002 the parallel or serial device cannot be opened: /dev/lp0: Permission denied
 *     OpenPort(4): -1003 the serial line settings cannot be read (not a serial line): /dev/ttyUSB0: Inappropriate ioctl for device
 *     LBL_Connect: -2146 the printer refused, is unreachable or did not answer in time: 10.0.0.20:9100: Connection refused
 *     LBL_SendFile: -2101 the file cannot be opened or is not a regular file: path: 'labels/missing.prn': No such file or directory
 *     LBL_DrawText: -2015 an argument is out of range, or ...: font: 99 ('c') is not a font (1 to 5, A to Z, a)
 *     LBL_DrawText: -2015 an argument is out of range, or ...: text: holds a line feed at unit 7
 *     LBL_DrawImage: -4204 the picture file is missing, ...: path: 'logo.png': No such file or directory
 *     LBL_PrintLabel: -2011 ...: copies: 70000 is not 1 to 65535
 *
 * OpenPort names the port it was asked for. The system's reason is kept with
 * the failure that caused it: the next stored code without one (any other
 * failure) shows none. A code stored by an internal step (the transmit
 * routine's -1011, -1029, -1030, -1031 and -4351, the network transmit's -2149 to
 * -2151) names that step in place of a call. A new process, where nothing
 * was stored, gives `0 success`.
 *
 * A call that succeeds may leave a remark, something to know that is no
 * failure (characters the code page lacks, sent as `?`; a malformed
 * TAVLEN_USB_IDS that LBL_ListUsbPrinters ignored); then the line is
 * `<call>: 0 success: <remark>` until the next call that sends or lists, or a
 * failure, replaces it. The stored code stays as it was, as after every
 * success.
 *
 * Writes at most size - 1 bytes and a terminating NUL when size > 0, cut
 * before a character, never inside one. Returns the length in bytes of the
 * whole line without its NUL (which may exceed size - 1: call again with a
 * larger buffer), or -1 when buffer is null and size above 0. A null buffer
 * with size 0 asks for the length only.
 */
TAVLEN_API int32_t LBL_GetLastErrorDetail(char* buffer, int32_t size);

/* ---- The library's version -------------------------------------------------
 * The version of the library that is loaded, beside the one a program was
 * compiled with: the installed header tavlen_version.h defines
 * TAVLEN_VERSION ("major.minor.patch") and TAVLEN_VERSION_MAJOR,
 * TAVLEN_VERSION_MINOR and TAVLEN_VERSION_PATCH.
 */

/* LBL_GetVersion(buffer, size): writes the loaded library's version,
 * "major.minor.patch", as a NUL-terminated ASCII text into buffer.
 *
 * The text is the one TAVLEN_VERSION gives, for example "1.0.0". Sends nothing and needs no connection; a success leaves the stored code as
 * it is. 16 bytes always suffice.
 *
 * Codes: -4450 buffer is null, or size is not above the length of the text:
 * nothing is written.
 */
TAVLEN_API int32_t LBL_GetVersion(char* buffer, int32_t size);

/* ---- USB printer list ------------------------------------------------------ */

/* LBL_ListUsbPrinters(records, capacity, count): lists every present
 * interface of the USB printing class, taken or not, and opens none of them.
 *
 * The interfaces are those OpenPort(255) looks at, in the system's order.
 * The call fills at most capacity records and stores in `*count` how many
 * interfaces there are, which may exceed capacity (call again with more
 * room; records may be null with capacity 0 to ask for the count). Needs no
 * connection and leaves the stored code as it is unless it fails. Whether
 * the printer opens is not tried. On Linux a system without the usblp class
 * directory has no USB printers (0 and a count of 0); long device paths are
 * reported whole, so they show up as too long instead of missing.
 *
 * Each record: devicePath as the system reports it; serial, the path's third
 * `#` field as LBL_GetUSBID reads it (empty when it has none or it does not
 * fit); vendorId and productId from `vid_XXXX` and `pid_XXXX` in the path
 * (-1 when absent); portNumber (-1 when none); openPort, the OpenPort number
 * that selects it, port number + 6 (0 when none, and for port number 249,
 * whose OpenPort(255) means "the first printer"); reason and pathCut.
 * reason follows the order of OpenPort's own tests, with the same rules:
 * `LBL_USB_PATH_TOO_LONG` (the path has 260 units or more; it is kept cut to
 * 259 units with pathCut 1), `LBL_USB_NOT_SUPPORTED` (no model of the
 * built-in table, of LBL_AddUsbPrinterId's or of `TAVLEN_USB_IDS`'s),
 * `LBL_USB_NO_PORT_NUMBER`, else `LBL_USB_TAKEN`. A malformed
 * `TAVLEN_USB_IDS`, ignored whole here as by OpenPort, is named in the
 * call's remark (LBL_GetLastErrorDetail).
 *
 * Choices: the list is a caller's array of fixed-size records, as
 * LBL_GetUSBID and the tag calls fill fixed-size buffers, so a binding needs
 * no memory of the library's; a printer that appears between a call for the
 * count and a call with room is counted, not lost (call again when `*count`
 * exceeds capacity).
 *
 * Codes: -4300 count is null, or records is null with a capacity above 0;
 * -4301 capacity is negative; -4302 the system cannot list the interfaces
 * (Linux: a class directory that exists but cannot be read).
 */
#define LBL_USB_TAKEN 0          /* OpenPort(255) or OpenPort(openPort) takes it */
#define LBL_USB_NOT_SUPPORTED 1  /* its identifiers are no supported model's */
#define LBL_USB_NO_PORT_NUMBER 2 /* the system recorded no port number for it */
#define LBL_USB_PATH_TOO_LONG 3  /* its device path does not fit 260 units */

typedef struct LBL_UsbPrinterInfo {
    tavlen_char16 devicePath[260]; /* as the system reports it, NUL-terminated */
    tavlen_char16 serial[128];     /* the third '#' field of the path (as LBL_GetUSBID), or empty */
    int32_t vendorId;              /* from "vid_XXXX" in the path, -1 when it names none */
    int32_t productId;             /* from "pid_XXXX", -1 when none */
    int32_t portNumber;            /* the USB port number the system recorded, -1 when none */
    int32_t openPort;              /* the OpenPort number that selects it (portNumber + 6), 0 when none */
    int32_t reason;                /* LBL_USB_TAKEN or why not */
    int32_t pathCut;               /* 1 when devicePath holds only the start of a longer path */
} LBL_UsbPrinterInfo;

TAVLEN_API int32_t LBL_ListUsbPrinters(LBL_UsbPrinterInfo* records, int32_t capacity, int32_t* count);

/* ---- Raw file with progress ----------------------------------------------- */

/* LBL_SendFileProgress(path, progress, context): sends the file exactly as
 * LBL_SendFile does and reports each piece to a callback.
 *
 * The same bytes, pieces, 64-bit sizes and stored codes as LBL_SendFile.
 * progress(sent, total, context) is called once before the first piece
 * (sent 0) and after every piece that went out (the last call has sent ==
 * total): it sees the transfer's own pieces of 1,024,000 bytes, and the file
 * is never copied for it. When progress returns non-zero the transfer stops
 * before the next piece; pieces already sent stay sent. A null progress
 * makes it LBL_SendFile. The callback runs on the caller's thread and must
 * not call the library: the context of the transfer stays locked while it
 * runs.
 *
 * Codes: -3048 no connection; -2102 a piece was not sent; -2101 the file
 * cannot be opened or is not a regular file; -2061 read error, the file
 * shrank, or its size cannot be read; -2010 null path or no memory; -4303
 * progress asked to stop (stored).
 */
typedef int32_t (*LBL_SendProgress)(uint64_t sent, uint64_t total, void* context);
TAVLEN_API int32_t LBL_SendFileProgress(const tavlen_char16* path, LBL_SendProgress progress, void* context);

/* ---- The byte trace ---------------------------------------------------------
 * When the environment variable `TAVLEN_TRACE` names a file, the library
 * appends to it one line for every write to the printer and every answer
 * read back, in every program that uses the library:
 *
 *     2026-12-23T12:52:15.123456Z out file 5 H10\r\n
 *     2026-12-23T12:52:16.204511Z out tcp:10.0.0.20:9100 11 RR1,2,2,3\r\n
 *     2026-12-23T12:52:16.210007Z in tcp:10.0.0.20:9100 9 E2003412\x00
 *
 * Fields: the time in UTC with microseconds; `out` (a write) or `in` (an
 * answer); the port (`file`, `lpt1` to `lpt3`, `com1` to `com3`, `usb:N` or
 * `usb` for the first USB printer, `tcp:ADDRESS:PORT`; an answer line of its
 * own is `comN`; with several connection contexts each line names the port
 * of its own context); the byte count; the bytes, printable ASCII as it is,
 * `\\`, `\r`, `\n`, `\t`, and `\xHH` for every other byte. Payloads above
 * 256 bytes show their first 256 bytes and ` ... (+N bytes)`; the count is
 * always the whole size. A write that took fewer bytes ends with
 * ` (written K)`, a failed network send with ` (failed)`. Answers: the
 * serial reader's reads, the USB status byte and read pipe, the network
 * answer. The variable is read once, at the first traced event of the
 * process; the file is created readable and writable by its owner only (it
 * can hold RFID passwords and label data) and opened for appending, so
 * several processes of the same user can share one file with whole lines.
 *
 * The trace is written only into a file of the process's own user that
 * nobody else may read or write:
 * - a link at the name is not followed: the trace is off (name the file
 *   itself, not /dev/stderr, which is a link);
 * - a file of another user is not written, whatever its mode (its owner
 *   could read it);
 * - an existing file or FIFO of the user that the group or others may read
 *   or write is tightened to 0600 (through the open handle, so the file
 *   changed is the file opened) rather than refused, so a trace file made
 *   with a loose umask, or kept from an earlier version, keeps working; if
 *   it cannot be tightened, the trace is off;
 * - a device of the user's own (a terminal, /dev/pts/N) is taken as it is.
 * On Windows a reparse point (a link) at the name is refused too; the file's
 * access is its folder's ACL.
 *
 * Choices: tracing never changes what is sent or returned; a trace file that
 * cannot be opened or written, or is refused as above, is given up silently,
 * and the calls go on as without it. Lines are written under a lock, so the serial reader thread and
 * the caller never mix their lines.
 */

/* ---- Where the library writes files -----------------------------------------
 * - `TAVLEN_CAPTURE_FILE`: when set and not empty, OpenPort(0) creates or
 *   truncates the file it names instead of `PBuffi.txt` in the current
 *   directory; commands are appended as to `PBuffi.txt`. A file that cannot
 *   be made (missing folder, no permission, a path of 1024 characters or
 *   more) gives -1001.
 * - `TAVLEN_TMPDIR`: when set and not empty, LBL_DrawTextTrueTypeW makes its
 *   scratch PCX file in that folder instead of the current directory, under
 *   the same rules: a name of the process's own that nobody has yet (never
 *   an existing file or link), readable only by the owner, and gone when the
 *   call returns, whatever happened. A folder that does not exist or takes
 *   no file gives -2022.
 * - LBL_BmpGraphicsDownload writes its converted file next to the BMP, as
 *   `<path>.pcx`, whatever these variables say: callers rely on finding it
 *   there. A service that converts BMPs needs a writable folder for the BMP
 *   files.
 * - `TAVLEN_TRACE`: the byte trace above.
 */

/* ---- Connection contexts --------------------------------------------------
 * A context holds one connection: its port or network connection, its
 * command buffer, its stored code and the reason kept with it
 * (LBL_GetErrState, LBL_GetLastErrorDetail), its last USB selection
 * (LBL_GetUSBID) and its read-back channel. Every call works on the calling
 * thread's current context. A thread that never calls LBL_UseContext works
 * on the process's default context, the one connection programs without
 * contexts have always used: they see no difference.
 *
 * - Calls on one context are serialized by the context's lock, held for the
 *   whole call: two threads that print through the same context never
 *   interleave bytes inside a command, and each sees the other's calls as
 *   whole. Calls on different contexts run in parallel and share nothing
 *   that changes.
 * - A context is tracked, never trusted: the pointer the caller holds is a
 *   number the library gave out, never an address, and numbers are never
 *   given out twice, so a freed context stays unknown (-4400, -4401) even
 *   after new contexts were made.
 * - Freeing another thread's current context is refused (-4403) rather than
 *   waited for: that thread may make further calls at any time, and they must
 *   not go to a context that is gone. The thread gives it up with
 *   `LBL_UseContext(NULL)` (or by ending), then the context can be freed.
 *   Freeing the calling thread's own current context puts the thread back on
 *   the default context.
 * - ClosePort or LBL_CloseConnect on a context while another thread sends
 *   through it waits for the running call, then closes; the sender's later
 *   calls report their not-open codes.
 * - Shared by every context and safe from any thread: the socket library's
 *   start-up count (each connected context holds one start), the OEM code
 *   page choice, the byte trace file (one line per write, whole), the table
 *   of supported USB models, the error texts, and the caches of converters
 *   and TrueType faces.
 * - A progress callback (LBL_SendFileProgress) must not call the library;
 *   the context of the transfer stays locked while it runs.
 *
 * A service with three printers, one thread and one context each:
 *
 *     #include <pthread.h>
 *     #include "tavlen.h"
 *
 *     static const tavlen_char16* const kPrinters[3] = {u"10.0.0.21", u"10.0.0.22", u"10.0.0.23"};
 *
 *     static void* Shelf(void* arg) {
 *         const tavlen_char16* address = arg;
 *         LBL_Context* ctx = LBL_CreateContext();
 *         if (ctx == NULL || LBL_UseContext(ctx) != 0) return NULL;
 *         if (LBL_Connect(address, 9100) == 0) {
 *             for (int label = 1; label <= 100; ++label) {
 *                 LBL_ClearBuffer();
 *                 LBL_DrawText(40, 40, 0, 3, 1, 1, u'N', u"Shelf label");
 *                 LBL_PrintLabel(1, 1);
 *             }
 *             LBL_CloseConnect();
 *         }
 *         LBL_UseContext(NULL);
 *         LBL_FreeContext(ctx);
 *         return NULL;
 *     }
 *
 *     int main(void) {
 *         pthread_t threads[3];
 *         for (int i = 0; i < 3; ++i) pthread_create(&threads[i], NULL, Shelf, (void*)kPrinters[i]);
 *         for (int i = 0; i < 3; ++i) pthread_join(threads[i], NULL);
 *         return 0;
 *     }
 */

/* LBL_CreateContext(): makes a new context with nothing open and a stored
 * code of 0; null when there is no memory.
 *
 * Needs no connection and stores nothing.
 */
typedef struct LBL_Context LBL_Context;
TAVLEN_API LBL_Context* LBL_CreateContext(void);

/* LBL_UseContext(context): makes context the calling thread's current
 * context; null: back to the default context.
 *
 * Codes: -4400 context is not a live context of this library (never
 * created, already freed, or any other pointer); the current context stays
 * as it was and the code is stored in it.
 */
TAVLEN_API int32_t LBL_UseContext(LBL_Context* context);

/* LBL_FreeContext(context): closes what context has open (port, network
 * connection, command buffer) and releases it.
 *
 * Freeing the calling thread's own current context puts the thread back on
 * the default context. A thread that ends stops using its current context.
 * Failures are stored in the calling thread's current context.
 *
 * Codes: -4401 not a live context (never created, already freed); -4402
 * null (the default context is never freed); -4403 another thread still has
 * it as its current context (that thread switches away with LBL_UseContext,
 * or ends, first), or a call of the calling thread runs on it.
 */
TAVLEN_API int32_t LBL_FreeContext(LBL_Context* context);

#ifdef __cplusplus
}
#endif

#endif /* TAVLEN_H */
