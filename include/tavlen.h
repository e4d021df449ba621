/*
 * TAVLEN: host-side driver for thermal label printers that speak a
 * line-oriented text command language.
 *
 * Open a connection with OpenPort (or LBL_Connect), call one function per
 * printer command, close it with ClosePort. Every call returns a 32-bit
 * result: 0 for success or a negative code; a failing call also stores its
 * code, which LBL_GetErrState returns. A successful call leaves the stored
 * code as it was.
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
 * char16_t elsewhere); 16-bit character parameters use the same type.
 * Text goes to the printer in the OEM code page: on Windows the system's,
 * on Linux the one Windows gives the locale named by LC_ALL, LC_CTYPE or
 * LANG (437 when none is named). The environment variable TAVLEN_OEMCP
 * (a code page number, e.g. 932) overrides both. Characters the code page
 * lacks, and ill-formed UTF-16, are sent as '?'.
 * The README lists every call with its command and its codes.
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

/* ---- Connection ---------------------------------------------------------
 * OpenPort(port):
 *   0       the capture file "PBuffi.txt" in the current directory (or the
 *           file TAVLEN_CAPTURE_FILE names), created empty; every command
 *           is appended to it
 *   1 to 3  the parallel ports LPT1 to LPT3
 *   4 to 6  the serial ports COM1 to COM3, set to 9600 baud, 8 data bits,
 *           no parity, one stop bit, no flow control (-1003 to -1006 when
 *           the port refuses its settings or time-outs)
 *   7 and above (but 255)  the USB printer with USB port number port - 6
 *   255     the first suitable USB printer
 * A USB printer is suitable when its device path names one of the supported
 * models' vendor and product identifiers (or one that LBL_AddUsbPrinterId or
 * TAVLEN_USB_IDS added) and the system recorded a USB port
 * number for it; the first suitable one that opens is taken. Paths of 260
 * UTF-16 units or more are not taken. On Linux the printers are the usblp
 * devices that sysfs lists under /sys/class/usbmisc (TAVLEN_USB_CLASS_DIR
 * names another directory) with their nodes in /dev/usb (TAVLEN_USB_DEV_DIR);
 * the port number of lpN is N + 1, from its "dev" file, and the device path
 * is "<node>#vid_<vendor>&pid_<product>#<serial>#{28d78fad-...}".
 * On Linux LPTn and COMn are /dev/lp(n-1) and /dev/ttyS(n-1) unless the
 * environment variable TAVLEN_LPTn or TAVLEN_COMn names another device.
 */
TAVLEN_API int32_t OpenPort(int32_t port);
TAVLEN_API void ClosePort(void);
TAVLEN_API int32_t LBL_GetErrState(void);
/* SetPCComPort(baudRate, handshake): new line settings for the open serial
 * port. baudRate is one of 110, 300, 600, 1200, 2400, 4800, 9600, 14400,
 * 19200, 38400, 56000, 128000, 256000 (else -1027); rates below 9600 run at
 * 9600, rates above 56000 at 56000. handshake 0: no flow control; any other
 * value: CTS/DSR output flow control with DTR/RTS handshake. -1026: nothing
 * open; -1028: the port refuses the settings (also any port that is not
 * serial). */
TAVLEN_API int32_t SetPCComPort(uint32_t baudRate, int32_t handshake);

/* ---- Network connection ---------------------------------------------------
 * LBL_Connect(address, port) opens a TCP connection to a network printer;
 * the command calls then send over it. address: an IPv4 address as four
 * decimal numbers 0 to 255 joined by dots ("10.0.0.20"); nothing else is
 * read as an address (no host names, no shortened or hexadecimal forms;
 * 0.0.0.0 and 255.255.255.255 are refused). The printer must answer within
 * 10 seconds. Codes: -2143 no sockets, -2126 no memory, -2144 bad address,
 * -2145 port above 65535, -2146 no connection, -2147 no memory. A failed
 * LBL_Connect leaves nothing open; calling it while connected replaces the
 * connection.
 * A command whose bytes the connection does not start taking within
 * 5 seconds is not sent and the connection stays; a failed send, or one
 * that stops for 30 seconds part-way through a command, closes the
 * connection, and later calls report their not-open code.
 * LBL_CloseConnect closes it; it may be called in any state.
 */
TAVLEN_API int32_t LBL_Connect(const tavlen_char16* address, uint32_t port);
TAVLEN_API void LBL_CloseConnect(void);

/* ---- Host names, IPv6 and time limits (docs/calls.md) -----------------------
 * LBL_ConnectEx(host, port, timeoutMs) connects like LBL_Connect to a host
 * name ("printer.example", "localhost"), an IPv4 address or an IPv6
 * address, bare or in brackets ("::1", "[fe80::1%eth0]"). port 0 is 9100;
 * timeoutMs 0 is the connect limit of LBL_SetTimeouts (10 s unless changed).
 * Every address of the name is tried in the resolver's order, the lookup
 * and all attempts within timeoutMs. Afterwards the connection is the one
 * LBL_Connect makes. Codes: -4100 the name has no address, -4101 nothing
 * answered in time, -4102 every address refused or was unreachable, -4103
 * not a host name or address, -4104 no lookup thread, -2143 no sockets,
 * -2145 port above 65535, -2147 no memory.
 *
 * LBL_SetTimeouts(connectMs, writeStallMs, sendMs, readMs) sets the network
 * limits in milliseconds: the connect, the wait for a full socket before a
 * command starts (5 s), the time a command part-way out may go without the
 * socket taking a byte (30 s), and the wait for each piece of an answer of
 * the network and USB read-back calls. 0 keeps a limit; above one hour
 * -4110 and nothing changes. Applies at once, to later connections too.
 *
 * LBL_SetPortWriteTimeout(ms) limits writes to parallel and USB ports (and
 * the FIFOs or devices the Linux TAVLEN_LPTn variables name): a write that
 * the port takes no byte of for ms milliseconds fails the call with its
 * send-failed code; a port that keeps taking bytes, however slowly, is not
 * cut. 0 (the default) is no limit. Above one hour -4110 and nothing
 * changes. For the process, at once; the capture file and serial lines
 * (their own write time-outs) are not limited.
 *
 * LBL_AddUsbPrinterId(vendorId, productId) adds a USB printer model to the
 * ones OpenPort takes; (0, 0) takes any USB printer. -4120 an identifier
 * above 0xFFFF or only one of them 0, -4121 64 models already added.
 * TAVLEN_USB_IDS="vvvv:pppp,vvvv:pppp" or "*" adds models the same way. */
TAVLEN_API int32_t LBL_ConnectEx(const tavlen_char16* host, uint32_t port, uint32_t timeoutMs);
TAVLEN_API int32_t LBL_SetTimeouts(uint32_t connectMs, uint32_t writeStallMs, uint32_t sendMs, uint32_t readMs);
TAVLEN_API int32_t LBL_SetPortWriteTimeout(uint32_t ms);
TAVLEN_API int32_t LBL_AddUsbPrinterId(uint32_t vendorId, uint32_t productId);

/* ---- Label setup and printing ------------------------------------------ */
TAVLEN_API int32_t LBL_GetInfo(void);
TAVLEN_API int32_t LBL_ClearBuffer(void);
TAVLEN_API int32_t LBL_SetDarkness(int32_t darkness);
TAVLEN_API int32_t LBL_SetPrintSpeed(int32_t speed);
TAVLEN_API int32_t LBL_SetLabelHeight(int32_t height, int32_t gap, int32_t offset, int32_t markFlag);
TAVLEN_API int32_t LBL_SetLabelWidth(int32_t width);
TAVLEN_API int32_t LBL_SetDirection(tavlen_char16 direction);
TAVLEN_API int32_t LBL_SetCoordinateOrigin(int32_t x, int32_t y);
TAVLEN_API int32_t LBL_PrintLabel(int32_t count, int32_t copies);
TAVLEN_API int32_t LBL_PrintLabelAuto(int32_t count, int32_t copies);

/* ---- Text in printer fonts ----------------------------------------------
 * font: 1 to 5 (written as a number), 'A' to 'Z' or 'a' (written as the
 * letter). reverse: 'N' or 'R'. text is converted to the OEM code page and
 * must take at most 95 bytes there (97 for a plain line of LBL_DrawTextEx);
 * longer or null text is refused with the call's argument code. */
TAVLEN_API int32_t LBL_DrawText(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font, int32_t xMultiplier,
                                int32_t yMultiplier, tavlen_char16 reverse, const tavlen_char16* text);
TAVLEN_API int32_t LBL_DrawTextEx(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font,
                                  int32_t xMultiplier, int32_t yMultiplier, tavlen_char16 reverse,
                                  const tavlen_char16* text, int32_t plain);
TAVLEN_API int32_t LBL_SoftFontList(void);
TAVLEN_API int32_t LBL_SoftFontDel(tavlen_char16 fontName);
TAVLEN_API int32_t LBL_SetFontGap(int32_t gap);
/* Does nothing and returns 0; fontName is not read. */
TAVLEN_API int32_t LBL_SetBarCodeFontName(const tavlen_char16* fontName);
/* name is an 8-bit string sent as it is. */
TAVLEN_API int32_t LBL_SetCharSets(int32_t number, char letter, const char* name);
TAVLEN_API int32_t LBL_RenameDownloadFont(int32_t number, char letter, const char* name);

/* ---- Barcodes and printer-drawn 2D symbols ------------------------------
 * The data of the linear barcodes must take at most 95 bytes in the OEM code
 * page (97 for a plain line); the 2D data is limited only by the command
 * buffer (PDF417: 2710 UTF-16 code units). */
TAVLEN_API int32_t LBL_DrawBarcode(int32_t x, int32_t y, int32_t rotation, const tavlen_char16* codeType,
                                   int32_t field5, int32_t field6, int32_t field7, tavlen_char16 textFlag,
                                   const tavlen_char16* data);
TAVLEN_API int32_t LBL_DrawBarcodeEx(int32_t x, int32_t y, int32_t rotation, const tavlen_char16* codeType,
                                     int32_t field5, int32_t field6, int32_t field7, tavlen_char16 textFlag,
                                     const tavlen_char16* data, int32_t plain);
TAVLEN_API int32_t LBL_DrawBar2D_DATAMATRIX(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                            int32_t mField, const tavlen_char16* data);
TAVLEN_API int32_t LBL_DrawBar2D_QR(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                    int32_t rField, int32_t mField, int32_t gField, int32_t sField,
                                    const tavlen_char16* data);
TAVLEN_API int32_t LBL_DrawBar2D_MaxiCode(int32_t x, int32_t y, int32_t field3, int32_t field4,
                                          const tavlen_char16* data);
TAVLEN_API int32_t LBL_DrawBar2D_Pdf417(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t sField,
                                        int32_t cField, int32_t xField, int32_t yField, int32_t rField,
                                        int32_t lField, int32_t tField, int32_t oField, const tavlen_char16* data);
TAVLEN_API int32_t LBL_DrawBar2D_HANXIN(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                        int32_t rField, int32_t mField, int32_t gField, int32_t sField,
                                        const tavlen_char16* data);

/* ---- Lines and boxes: every number is sent as it is. -------------------- */
TAVLEN_API int32_t LBL_DrawRectangle(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t field5);
TAVLEN_API int32_t LBL_DrawLineXor(int32_t x, int32_t y, int32_t field3, int32_t field4);
TAVLEN_API int32_t LBL_DrawLineOr(int32_t x, int32_t y, int32_t field3, int32_t field4);
TAVLEN_API int32_t LBL_DrawDiagonal(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t field5);
TAVLEN_API int32_t LBL_DrawWhiteLine(int32_t x, int32_t y, int32_t field3, int32_t field4);
/* ---- Forms, counters, variables and raw files ----------------------------
 * Form names are 1 to 16 bytes once converted to the OEM code page.
 * Counters: number 0 to 9, width 1 to 40; variables: number 0 to 99, width
 * 1 to 99, prompt at most 95 bytes; justify 'L', 'C', 'R' or 'N'.
 * LBL_SendFile sends the bytes of the regular file at `path` (UTF-16, used
 * as the file name as it is) unchanged, in pieces of at most 1,024,000
 * bytes; exactly the size the file has when the call starts goes out. */
TAVLEN_API int32_t LBL_FormList(void);
TAVLEN_API int32_t LBL_FormDel(const tavlen_char16* formName);
TAVLEN_API int32_t LBL_FormDownload(const tavlen_char16* formName);
TAVLEN_API int32_t LBL_FormEnd(void);
TAVLEN_API int32_t LBL_ExecForm(const tavlen_char16* formName);
TAVLEN_API int32_t LBL_DefineCounter(int32_t number, int32_t width, tavlen_char16 justify,
                                     const tavlen_char16* plainText, const tavlen_char16* quotedText);
TAVLEN_API int32_t LBL_DefineVariable(int32_t number, int32_t width, tavlen_char16 justify,
                                      const tavlen_char16* quotedText);
TAVLEN_API int32_t LBL_Download(void);
TAVLEN_API int32_t LBL_DownloadInitVar(const tavlen_char16* text);
TAVLEN_API int32_t LBL_SendFile(const tavlen_char16* path);

/* ---- Printer control ------------------------------------------------------
 * LBL_GetUSBID(usbId) sends nothing and needs no open connection: it copies
 * the third '#'-separated field of the device path of the USB printer
 * selected last (its serial number), with a terminator, into usbId (room for
 * 260 units) and returns 0, also storing 0 as the last error; -2103 when no
 * such field exists (no USB printer selected yet) or usbId is null. The
 * stored path is not changed, so the call can be repeated.
 * LBL_SetPrinterState takes 'P', 'L', 'D', 'C' or 'N'. The cut counts run
 * from 1 to 999; 0 and larger values cut once. LBL_Reset sends a caret and
 * an at sign as two characters. None of these calls reads an answer. */
TAVLEN_API int32_t LBL_GetUSBID(tavlen_char16* usbId);
TAVLEN_API int32_t LBL_DisableBackFeed(void);
TAVLEN_API int32_t LBL_EnableBackFeed(int32_t backFeed);
TAVLEN_API int32_t LBL_PrintConfiguration(void);
TAVLEN_API int32_t LBL_SetPrinterState(tavlen_char16 state);
TAVLEN_API int32_t LBL_EnableFLASH(void);
TAVLEN_API int32_t LBL_DisableFLASH(void);
TAVLEN_API int32_t LBL_FeedMedia(void);
TAVLEN_API int32_t LBL_MediaDetect(void);
TAVLEN_API int32_t LBL_CutPage(uint32_t count);
TAVLEN_API int32_t LBL_CutPageEx(uint32_t count);
TAVLEN_API int32_t LBL_Reset(void);
TAVLEN_API int32_t LBL_FeedBack(void);

/* ---- Status and tag read-back ----------------------------------------------
 * Each call opens its own connection, sends its request, reads the answer
 * and closes everything again: no connection may be open when it is called.
 *
 * LBL_ErrorReport(port, comPort, baudRate, handshake, waitCount): opens
 * OpenPort(port), sets the line with SetPCComPort(baudRate, handshake),
 * sends "^ee" and reads a four-byte answer on a serial line: on the port
 * itself when port is 4 to 6, else on COM<comPort> (1 to 3) at baudRate.
 * waitCount: 100 ms waits allowed for the answer (negative: none). Result:
 * the decimal number of the answer's first two characters (digits only; "07"
 * is 7, "1A" is 1, no leading digit 0), also stored as the last error; or
 * -2141 the port does not open, -2119 no answer in time, -1012 to -1025 the
 * answer line does not open, -3062/-2118 the request cannot be sent.
 *
 * LBL_ReadRFTagData(port, comPort, baudRate, handshake, waitCount, field1,
 * field2, field3, tagData): the same line, request "RR<f1>,0,<f2>,<f3>";
 * the answer's bytes up to a 0 byte go to tagData one unit per byte (bytes
 * 0x80 to 0xFF as U+0080 to U+00FF). -2154 the port does not open, -2155
 * the request cannot be sent (also a null tagData), -2156 no 0 byte in time
 * (what came is stored).
 *
 * LBL_ErrorReportUSB(usbPort): usbPort 1 and up, or 255 for the first USB
 * printer. Result: the printer's port status byte as a signed 8-bit number
 * (0x18 is 24, 0x98 is -104; the stored code is not changed), or -2120 no
 * USB printer opened (the OpenPort code when no USB printer was ever
 * selected in this process), -2121 the printer does not answer the request.
 *
 * LBL_ReadRFTagDataUSB(usbPort, field1, field2, field3, tagData): request
 * "RR<f1>,1,<f2>,<f3>"; the answer is read from the printer's read pipe
 * (2 seconds at most). -2157 no USB printer opened, -2158 the request cannot
 * be sent (also a null tagData), -2159 no memory, -2160 no answer (time-out,
 * the pipe does not open or the read fails; tagData is not touched). The
 * read path prints one diagnostic line to standard output.
 *
 * LBL_ReadRFTagDataNet(address, tcpPort, field1, field2, field3, tagData):
 * connects as LBL_Connect does, request "RR<f1>,2,<f2>,<f3>", and takes what
 * the printer sends until it pauses for a second; the text is converted from
 * the ANSI code page (Windows CP_ACP; Linux the code page TAVLEN_ACP names,
 * else 1252). -2152 no connection, -2153 the request cannot be sent (the
 * answer is read all the same; also a null tagData). No answer: an empty
 * text and 0.
 *
 * tagData needs room for 1024 units. Every tag read writes at most 1023
 * units of answer and a terminating 0 after them; longer answers are cut.
 * On Linux the USB status is the usblp driver's LPGETSTATUS and the read
 * pipe is the printer's usblp node opened for reading.
 */
TAVLEN_API int32_t LBL_ErrorReport(int32_t port, int32_t comPort, uint32_t baudRate, int32_t handshake,
                                   int32_t waitCount);
TAVLEN_API int32_t LBL_ErrorReportUSB(int32_t usbPort);
TAVLEN_API int32_t LBL_ReadRFTagData(int32_t port, int32_t comPort, uint32_t baudRate, int32_t handshake,
                                     int32_t waitCount, int32_t field1, int32_t field2, int32_t field3,
                                     tavlen_char16* tagData);
TAVLEN_API int32_t LBL_ReadRFTagDataUSB(int32_t usbPort, int32_t field1, int32_t field2, int32_t field3,
                                        tavlen_char16* tagData);
TAVLEN_API int32_t LBL_ReadRFTagDataNet(const tavlen_char16* address, uint32_t tcpPort, int32_t field1,
                                        int32_t field2, int32_t field3, tavlen_char16* tagData);

/* ---- RFID writing ---------------------------------------------------------- */
TAVLEN_API int32_t LBL_RWRFIDLabel(int32_t field1, int32_t field2, int32_t field3, int32_t field4,
                                   int32_t field5, const tavlen_char16* data);
TAVLEN_API int32_t LBL_SetRFLabelPWAndLockRFLabel(int32_t field1, int32_t field2, const tavlen_char16* password);
TAVLEN_API int32_t LBL_SetRFIDLabelRetryCount(int32_t retryCount);
TAVLEN_API int32_t LBL_SetRFID(int32_t field1, int32_t field2, int32_t field3, int32_t field4, int32_t field5);

/* ---- PCX graphics ----------------------------------------------------------
 * Names are 1 to 16 bytes in the OEM code page. Paths are UTF-16 file names
 * used as they are. LBL_PcxGraphicsDownload sends the file's bytes unchanged
 * after the line GM"name"size (files of 2 GiB or more are refused).
 * LBL_PrintPCX deletes, stores and places the file under a name made of the
 * path itself (its last 15 units when it has 16 or more).
 * LBL_BmpGraphicsDownload converts an uncompressed BMP of 1 or 24 bits per
 * pixel (bottom-up or top-down, sides up to 65536 dots) to the one-bit PCX
 * file "<path>.pcx", which stays beside it, and stores that file under
 * graphicName. rotation: 1 a quarter turn clockwise, 2 half a turn, 3 a
 * quarter turn counter-clockwise, anything else none. 24-bit pixels whose
 * luminance (30 R + 59 G + 11 B) / 100 is below 128 print.
 */
TAVLEN_API int32_t LBL_PcxGraphicsList(void);
TAVLEN_API int32_t LBL_PcxGraphicsDel(const tavlen_char16* graphicName);
TAVLEN_API int32_t LBL_PcxGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path);
TAVLEN_API int32_t LBL_DrawPcxGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName);
TAVLEN_API int32_t LBL_PrintPCX(int32_t x, int32_t y, const tavlen_char16* path);
TAVLEN_API int32_t LBL_BmpGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path,
                                           uint32_t rotation);

/* ---- Text in an installed font --------------------------------------------
 * LBL_DrawTextTrueTypeW renders text on the host in the font faceName
 * (Windows: GDI; Linux: the face fontconfig matches, drawn with FreeType;
 * an unknown or empty name falls back to a face the system chooses),
 * stores the one-bit PCX graphic under graphicName (GK, GM, file) and
 * places it (GG).
 * fontHeight < 0 is the character height, > 0 the cell height, in dots;
 * fontWidth 0 keeps the face's proportions; weight 0 means 400.
 * orientation: 1 none, 2 a quarter turn clockwise, 3 half a turn, 4 a
 * quarter turn counter-clockwise, with the text's top-left corner at (x, y);
 * 5 to 8 the same turns with the centre of the text at (x, y). The bitmap's
 * sides are multiples of 16 dots. The PCX file is a scratch file of the
 * process's own in the current directory (or in the folder TAVLEN_TMPDIR
 * names), gone when the call returns.
 * Codes: -3012 no connection; -2018 no device context; -2019 no memory for
 * the bitmap; -2020 nothing to draw (no or empty text, orientation outside
 * 1 to 8, text wholly before the label's origin, a side above 65536 dots);
 * -2022 the scratch file cannot be created or written; -2023 no memory for
 * a line; -2024 a line encodes to more than 1024 bytes; -2044 to -2049 the
 * storing step's codes (as LBL_PcxGraphicsDownload); -2050 to -2052 the
 * place step's codes. A successful call sets the stored code to 0.
 */
TAVLEN_API int32_t LBL_DrawTextTrueTypeW(int32_t x, int32_t y, int32_t fontHeight, int32_t fontWidth,
                                         const tavlen_char16* faceName, int32_t orientation, int32_t weight,
                                         uint32_t italic, uint32_t underline, uint32_t strikeOut,
                                         const tavlen_char16* graphicName, const tavlen_char16* text);

/* ---- Binary graphics ----------------------------------------------------
 * A bitmap is rows x rowBytes bytes, rows from the top, the leftmost dot in
 * the most significant bit, 1 = printed dot. Names are 1 to 16 bytes in the
 * OEM code page (the download does not test the length).
 */
TAVLEN_API int32_t LBL_BinGraphicsList(void);
TAVLEN_API int32_t LBL_BinGraphicsDel(const tavlen_char16* graphicName);
TAVLEN_API int32_t LBL_BinGraphicsDownload(const tavlen_char16* graphicName, int32_t rowBytes, int32_t rows,
                                           const uint8_t* bitmap);
TAVLEN_API int32_t LBL_RecallBinGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName);
TAVLEN_API int32_t LBL_DrawBinGraphics(int32_t x, int32_t y, int32_t rowBytes, int32_t rows, const uint8_t* bitmap);

/* ---- Pictures as binary graphics -------------------------------------------
 * LBL_DrawImage reads a picture file (PNG, JPEG, GIF: the first frame, TIFF:
 * the first page, BMP of any depth) and sends it as a binary graphic placed
 * at x, y (GW); LBL_ImageDownload stores it in the printer under graphicName
 * (BK, then GD) for LBL_RecallBinGraphics. Windows decodes with the Windows
 * Imaging Component, Linux with libpng, libjpeg, giflib, libtiff and the
 * library's own BMP reader; everything after decoding is the same on both.
 * widthDots, heightDots: the size on the label, after the turn; 0 for one of
 * them keeps the picture's proportions, both 0 keep its pixel size. The
 * picture is scaled by area averaging of its luminance
 * (30 R + 59 G + 11 B) / 100; transparent pixels count as white.
 * rotation: 0 to 3 quarter turns clockwise. mode: 1 to 255 a fixed
 * threshold (a dot prints where the luminance is below it), or one of the
 * TAVLEN_IMAGE_* values below. Limits: a picture of at most 100,000,000
 * pixels and 65535 pixels a side, a result of at most 65535 dots a side.
 * Codes: -4200 / -4201 no connection; -4202 null path or name; -4203 name
 * not 1 to 16 bytes; -4204 file missing or unreadable; -4205 not a picture
 * this build reads; -4206 truncated or corrupt; -4207 picture too large;
 * -4208 result too large; -4209 negative size; -4210 bad rotation; -4211 bad
 * mode; -4212 no memory; the binary graphics calls' own codes when sending
 * fails. Nothing is sent unless the whole picture was converted.
 */
#define TAVLEN_IMAGE_OTSU 0             /* automatic threshold between two tones */
#define TAVLEN_IMAGE_FLOYD_STEINBERG (-1) /* error diffusion, four neighbours */
#define TAVLEN_IMAGE_ATKINSON (-2)      /* error diffusion, six neighbours, 3/4 of the error */
#define TAVLEN_IMAGE_ORDERED (-3)       /* 8 x 8 ordered (Bayer) matrix */
TAVLEN_API int32_t LBL_DrawImage(int32_t x, int32_t y, const tavlen_char16* path, int32_t widthDots,
                                 int32_t heightDots, int32_t rotation, int32_t mode);
TAVLEN_API int32_t LBL_ImageDownload(const tavlen_char16* graphicName, const tavlen_char16* path,
                                     int32_t widthDots, int32_t heightDots, int32_t rotation, int32_t mode);

/* ---- QR symbol encoded on the host ---------------------------------------
 * Encodes data (converted to the OEM code page) as a QR Code symbol, turns it
 * clockwise by rotation x 90 degrees (above 3: 0), draws each module as a
 * moduleSize x moduleSize block of dots (0 or above 99: 1), stores it as the
 * binary graphic graphicName and places it at x, y. ecLevel 0 to 3 (L, M, Q,
 * H); version 0 (smallest that holds the data) or 1 to 40; mask 0 to 7, or 8
 * for the lowest penalty. No quiet zone is added.
 */
TAVLEN_API int32_t LBL_DrawBar2D_QREx(int32_t x, int32_t y, uint32_t rotation, uint32_t moduleSize, int32_t ecLevel,
                                      int32_t version, int32_t mask, const tavlen_char16* graphicName,
                                      const tavlen_char16* data);

/* ---- Codes in words ---------------------------------------------------------
 * LBL_GetErrorText(code): what a code means, as a NUL-terminated UTF-8 text
 * that stays valid for the life of the process; never null. A code that
 * several calls return names each call's meaning ("-2010: LBL_PrintLabel:
 * the command was not sent; LBL_SendFile: ..."); 0 gives "success"; a number
 * that no call returns says so with its number. Needs no connection and
 * leaves the stored code as it is.
 *
 * LBL_GetLastErrorDetail(buffer, size): the stored code (LBL_GetErrState) as
 * one line of UTF-8: the call that stored it, the code, its meaning for that
 * call and, where a system call failed, what it failed on and the system's
 * own reason, e.g.
 *   OpenPort(1): -1002 the parallel or serial device cannot be opened: /dev/lp0: Permission denied
 * Writes at most size - 1 bytes and a terminating NUL when size > 0, cut
 * before a character, never inside one. Returns the length in bytes of the
 * whole line without its NUL (which may exceed size - 1: call again with a
 * larger buffer), or -1 when buffer is null and size above 0. A null buffer
 * with size 0 asks for the length only. Leaves the stored code as it is.
 */
TAVLEN_API const char* LBL_GetErrorText(int32_t code);
TAVLEN_API int32_t LBL_GetLastErrorDetail(char* buffer, int32_t size);

/* ---- USB printer list ------------------------------------------------------
 * LBL_ListUsbPrinters(records, capacity, count) lists every present
 * interface of the USB printing class in the system's order, whether the
 * library would take it or not, and opens nothing. It fills at most
 * `capacity` records and stores in *count how many interfaces there are
 * (which may exceed capacity: call again with more room). Needs no
 * connection and leaves the stored code as it is unless it fails.
 * Codes: 0; -4300 count is null, or records is null with a capacity above
 * 0; -4301 capacity is negative; -4302 the system cannot list the
 * interfaces (Linux: a class directory that exists but cannot be read; a
 * system without one lists none).
 * reason: why OpenPort would not take the printer. Paths of 260 units or
 * more are kept cut to 259 units with pathCut set; they are never taken.
 */
#define LBL_USB_TAKEN 0         /* OpenPort(255) or OpenPort(openPort) takes it */
#define LBL_USB_NOT_SUPPORTED 1 /* its identifiers are no supported model's */
#define LBL_USB_NO_PORT_NUMBER 2 /* the system recorded no port number for it */
#define LBL_USB_PATH_TOO_LONG 3 /* its device path does not fit 260 units */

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

/* ---- Raw file with progress -----------------------------------------------
 * LBL_SendFileProgress(path, progress, context) sends the file exactly as
 * LBL_SendFile does (same bytes, pieces, codes and stored codes) and calls
 * progress(sent, total, context) once before the first piece (sent 0) and
 * after every piece that went out (the last call has sent == total). When
 * progress returns non-zero the transfer stops before the next piece and
 * the call returns -4303 (stored); pieces already sent stay sent. A null
 * progress makes it LBL_SendFile. The callback runs on the caller's thread
 * and must not call the library.
 */
typedef int32_t (*LBL_SendProgress)(uint64_t sent, uint64_t total, void* context);
TAVLEN_API int32_t LBL_SendFileProgress(const tavlen_char16* path, LBL_SendProgress progress, void* context);

/* ---- Connection contexts --------------------------------------------------
 * LBL_CreateContext() makes a new context, with nothing open; null when
 * there is no memory. LBL_UseContext(context) makes it the calling thread's
 * current context (null: back to the default context); -4400 for a pointer
 * that is not a live context (never created, or freed), the current context
 * then unchanged. LBL_FreeContext(context) closes what the context has open
 * and releases it: 0; -4401 not a live context; -4402 null (the default
 * context is never freed); -4403 another thread still has it as its current
 * context (that thread switches away with LBL_UseContext, or ends, first).
 * Freeing the calling thread's own current context puts the thread back on
 * the default context. A thread that ends stops using its current context.
 * Failures are stored in the calling thread's current context.
 */
typedef struct LBL_Context LBL_Context;
TAVLEN_API LBL_Context* LBL_CreateContext(void);
TAVLEN_API int32_t LBL_UseContext(LBL_Context* context);
TAVLEN_API int32_t LBL_FreeContext(LBL_Context* context);

#ifdef __cplusplus
}
#endif

#endif /* TAVLEN_H */
