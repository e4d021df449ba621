// Every code the library returns or stores, with what it means for the call
// that reports it. The calls take their codes from this table, and the error
// texts and the call reference are made from it, so a number is written once.
//
// Pure and platform-free: the core and the backends may both include it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavlen::codes {

// A table row as a reader of error texts needs it: the code, the call and the phrase, without the
// role that ties a row to the code that reports it.
struct Meaning {
    // Not unique by itself: -2061 is a read error for LBL_SendFile and a lack of memory for
    // LBL_BinGraphicsDel. Pair it with the call to get one meaning.
    std::int32_t code;
    // Not an exported name in two cases, "transmit" and "network transmit", whose codes belong to
    // the write below the calls.
    const char* call;
    // Can name several causes at once, since one code may stand for them all; -2005 covers both a
    // failed send and a gap and offset that do not fit.
    const char* text;
};

// Every meaning of every code the library can return or store, one row per
// (call, code): a number that several calls share appears once per call.
// `call` is the exported call's name ("LBL_PrintLabel"); codes that only
// LBL_GetErrState can show name the internal step instead ("transmit").
// `text` is a short lower-case phrase without a final period.
std::span<const Meaning> AllMeanings();

// The meaning of `code` when `call` reports it; nullptr when the table has
// no such row. With a null `call`, the first row of that code.
const Meaning* Find(const char* call, std::int32_t code);

// What a code is for within its call; each call has at most one row of each
// role. The frame reads the first six; the others name a call's own steps.
enum class Role : std::uint8_t {
    // Most calls have a number of their own for this, such as -3008 for LBL_PrintLabel. Some share
    // one: -4200 serves LBL_DrawImage and LBL_DrawPixels, -4201 the two download calls beside
    // them.
    kNotOpen,       // no connection is open
    // May cover more than the write: LBL_SetCharSets reports -2132 for a null or too long name
    // too, and LBL_PrintPCX reports -2053 when a step fails or its path is null.
    kSendFailed,    // the command did not go out (a failed or short write)
    // Stands beside kSendFailed in the same call, so the two outcomes stay apart: LBL_DrawBar2D_QR
    // has -2031 for the failed send and -2032 for this one. LBL_DrawBar2D_Pdf417 has no such row.
    kSendPositive,  // the write reported a positive count (2D symbols)
    // Not always about arguments: for SetPCComPort, -1028 means that the port itself refused the
    // settings. In LBL_PrintLabel, -2011 is a label count or number of copies outside 1 to 65535.
    kRefused,       // the arguments are refused; nothing is sent
    // Often shared with bad input: -2135 from LBL_DrawBar2D_QR also means data that is null or too
    // long for the command buffer, so this role alone does not prove that memory ran out.
    kNoMemory,      // no memory for a text, a name or a buffer
    // The same code also reports a name that holds a quote, CR or LF. LBL_BinGraphicsDownload has
    // no row of this role; its null name, or one with such a character, comes under kNoMemory as
    // -2142.
    kBadName,       // a graphic or form name is not 1 to 16 bytes or is null
    // Exists because a call has at most one row of each role: LBL_DefineCounter needs -2090 for
    // the plain text and -2091 for the prompt, and a second kNoMemory row would never be found by
    // Of.
    kNoMemory2,     // a second text's memory (counters)
    // Does not say that the payload was held back: in LBL_DrawImage, -2069 means that the header
    // failed and the bitmap was still sent.
    kHeaderFailed,  // the header before a payload did not go out
    // For a payload read from a file this covers the reading too: -2049 also means that the PCX
    // file shrank or failed to read after its header had been handled.
    kDataFailed,    // a piece of the payload did not go out
    // Used for a COM port as well: -1015 is the answer line's port in LBL_ErrorReport and
    // LBL_ReadRFTagData. For LBL_SendFile, -2101 also covers a path that is not a regular file.
    kCannotOpen,    // a file cannot be opened
    // In LBL_SendFile, opening and reading have separate codes, -2101 and -2061.
    // LBL_BmpGraphicsDownload has one for both: -2140 means that the BMP cannot be opened or read.
    kReadError,     // a file cannot be read whole
    // Keeps the path apart from the graphic name in LBL_PcxGraphicsDownload: -2045 is the path,
    // -2044 the name. LBL_SendFile has no name to store, so its path comes under kNoMemory.
    kPathNoMemory,  // no memory for a path, or a null path
    // For pixels in memory this is the format number: -4214 from LBL_DrawPixels means that it was
    // not 1, 3 or 4. For a BMP, -2055 also covers sides outside 1 to 65536.
    kUnsupported,   // not an image the converter takes
    // Concerns files that the library makes itself, the converted BMP (-2056) and the scratch file
    // of the TrueType text (-2022). The first also covers opening and sizing the converted file
    // again.
    kWriteFailed,   // a file cannot be created or written
    // What counts as an answer differs by call: LBL_ReadRFTagData waits for a terminating 0 byte
    // before it is content, and LBL_ReadRFTagDataUSB also reports a read pipe that fails, both
    // under this role.
    kNoAnswer,      // the printer did not answer in time
    // Speaks of the port itself, -2141 or -2154. When it is the answer line that does not open,
    // the same calls report the step that failed, -1012 to -1025.
    kPortFailed,    // the port of a read-back call did not open
    // Belongs to the read-back calls that find their own printer: -2120 and -2157 over USB, and
    // -2152 when LBL_ReadRFTagDataNet gets no connection.
    kNoPrinter,     // no printer opened
    // For OpenPort and LBL_OpenFile an open connection is enough. LBL_ErrorReportUSB reports -1000
    // when, besides that, no USB printer was selected before.
    kAlreadyOpen,
    // The bound depends on the call: OpenPort refuses numbers below 0, while LBL_ErrorReportUSB
    // gives -1008 for a number below 1, so 0 is refused there when no USB printer was selected
    // before.
    kNegativePort,
    // Shared by OpenPort and LBL_OpenFile under the same number, -1001, because both write the
    // commands to a file in this case.
    kCaptureFailed,
    // The device did not open at all, -1002. A device that opens but is no serial line shows up
    // one step later, as kSerialGetSettings.
    kDeviceFailed,
    // The search without a port number: -1007 when no supported printer opens. With a port number
    // the result is the next role instead.
    kNoUsbPrinter,
    // Separate from kNoUsbPrinter so that a caller can tell a wrong number from no printer: -1009
    // can come back although a supported printer with another port number is there.
    kNoUsbPrinterAtPort,
    // Reported for the answer line as -1016. OpenPort has no row for a purge; its serial steps
    // start with reading the settings.
    kSerialPurge,  // serial set-up steps, in their order
    // In OpenPort, -1003 doubles as the sign that the device is not a serial line. For the answer
    // line the same step is -1017.
    kSerialGetSettings,
    // Follows the reading of the settings, so this code means that the line had settings to read
    // but did not take the new ones: -1004 in OpenPort, -1018 on the answer line.
    kSerialSetSettings,
    // Reached after the line settings were applied; -1005 in OpenPort, -1019 on the answer line.
    // Settings and time-outs have separate codes, so a report names the exact step.
    kSerialGetTimeouts,
    // The last of the serial settings steps, -1006 in OpenPort and -1020 on the answer line. What
    // comes after it on the answer line has roles of its own, from kNoReadEvent on.
    kSerialSetTimeouts,
    // Refused by the table of rates, before the port has a say: SetPCComPort gives -1027 here and
    // -1028 when the port refuses settings whose rate is in the table.
    kBadRate,
    // The answer line takes COM ports 1 to 3, so 0 and 4 both give -1013. A number in range whose
    // port does not open gives -1015 instead.
    kBadComPort,
    // The purge of the port that is already open, -1012, as against kSerialPurge, -1016, which is
    // the purge of an answer line opened for the call.
    kSharedPurge,
    // The first of the answer line's own resources, -1021. These roles are apart from kNoAnswer,
    // since with them the line never got as far as waiting.
    kNoReadEvent,
    // The receive mask selects the events that the line reports; when it cannot be set the call
    // ends with -1022.
    kNoMask,
    // Apart from kNoMemory because LBL_ReadRFTagData could not otherwise tell the ring, -1023,
    // from the memory of another step.
    kNoRingMemory,
    // The second event of the answer line, -1024. The read event has its own code, -1021, so the
    // two are not confused in a report.
    kNoDataEvent,
    // The reader thread is what fills the answer side, so without it the line does not open and
    // the call reports -1025 rather than a time-out.
    kNoThread,
    // LBL_Connect takes four decimal numbers joined by dots, so a host name such as "printer"
    // gives -2144. LBL_ConnectEx takes names and IPv6 too and reports kBadHost instead.
    kBadAddress,
    // A TCP port is 16 bits wide, so 65535 passes and 65536 gives -2145. LBL_Connect and
    // LBL_ConnectEx share the number.
    kBadPort,
    // One code, -2146, for refused, unreachable and no answer in time. LBL_ConnectEx splits these
    // into kRefusedEverywhere and kNoAnswerInTime.
    kConnectFailed,
    // The number tells the kind of connection: -1010 from OpenPort and LBL_OpenFile, -2147 from
    // LBL_Connect and LBL_ConnectEx.
    kNoBufferMemory,
    // Covers both the start of the socket library and the making of a socket, as -2143. In
    // LBL_ConnectEx the socket must be of a family that the host's addresses have.
    kNoSockets,
    // Also reported, as -2018, when there is no font library, so the TrueType text uses one code
    // for whatever it needs before it can draw.
    kNoDeviceContext,
    // The bitmap that the TrueType text is drawn into, -2019; the buffer for an encoded line has
    // its own role, kNoLineMemory.
    kNoBitmapMemory,
    // Takes in bad arguments as well as empty ones: -2020 is a missing face name or text, a bad
    // orientation, or a bitmap out of bounds.
    kNothingToDraw,
    // Comes up while the drawn text is being encoded, as -2023, and so after the bitmap's memory,
    // -2019, was had.
    kNoLineMemory,
    // The limit is on the encoded row, not on its dots: a row of exactly 1024 bytes passes and one
    // of 1025 gives -2024.
    kRowTooLong,
    // Tells bad input from lack of memory for the host-drawn QR symbol: -2033 is data or a level,
    // version or mask that cannot be encoded, -2136 is memory.
    kNotEncoded,
    // A step keeps the number it has as a call: -3028 is kNotOpen for LBL_BinGraphicsDel and this
    // role for LBL_DrawBar2D_QREx. A separate role is needed because the outer call has a kNotOpen
    // row too, -3017.
    kStepNotOpen,  // codes of a step that one call runs through another
    // The delete step is the first to take the graphic name in LBL_DrawBar2D_QREx, so a bad name
    // shows as -2062, the number of LBL_BinGraphicsDel.
    kStepBadName,
    // Memory for the name in the delete step, -2061. The outer call's own lack of memory is
    // another number, -2136 in LBL_DrawBar2D_QREx and -4212 in LBL_ImageDownload.
    kStepNoMemory,
    // The step is not always a delete: LBL_ErrorReport has -2118 here, for its status request,
    // with the number that LBL_FeedBack gives for its own failed send.
    kStepSendFailed,
    // The second step is the storing of the graphic. A connection found open at the start may have
    // closed since, which gives -3029 for a QR symbol and -3023 for a TrueType text.
    kStep2NotOpen,
    // The store step of the TrueType text reports a bad name as -2047, the number of
    // LBL_PcxGraphicsDownload, because its text goes out as a PCX graphic.
    kStep2BadName,
    // The numbers follow the store call: -2044 for a PCX graphic and -2142 for a binary one, the
    // latter in LBL_DrawBar2D_QREx, LBL_ImageDownload and LBL_PixelsDownload.
    kStep2NoMemory,
    kStep2SendFailed,
    // By now the old graphic's delete has been dealt with, so after -2064 or -2048 the printer may
    // hold neither the old graphic nor the new one.
    kStep2HeaderFailed,
    // The header is already out when this is reported, -2065 for a binary graphic and -2049 for
    // the TrueType text, so the printer may have part of the graphic.
    kStep2DataFailed,
    // The third step places the stored graphic on the label. -3030 for a QR symbol and -3024 for a
    // TrueType text mean that storing was got through but the connection then closed.
    kStep3NotOpen,
    // The place step checks the name again for itself, with -2068 or -2051, the numbers of
    // LBL_RecallBinGraphics and LBL_DrawPcxGraphics.
    kStep3BadName,
    // The name is converted anew for the place step, so memory can run out here although the store
    // step had it: -2066 for a QR symbol, -2050 for a TrueType text.
    kStep3NoMemory,
    // The graphic is stored but not on the label. The numbers are those of the place calls, -2067
    // from LBL_RecallBinGraphics and -2052 from LBL_DrawPcxGraphics.
    kStep3SendFailed,
    // Nothing of the command left, -1011, so the printer has no partial command to deal with,
    // unlike after kWriteShort.
    kWriteNothing,  // the transmit's own codes
    // Part of the command is already at the printer, -1031, so sending the whole command again
    // would follow a broken one.
    kWriteShort,
    // A count above the length asked for cannot be right, so it is reported as -1029 rather than
    // taken as a full write.
    kWriteOverReported,
    // The write is waited for through an event; when none can be made the code is -1030, which
    // says nothing about the port itself.
    kWriteNoEvent,
    // No byte had gone, so the stream is still at a command boundary and the connection can be
    // kept. That is the difference from kSendBroken.
    kNotWritable,
    // Bytes may have gone out before the failure, -2150. A later command would then be read as the
    // rest of this one, which is why the connection does not stay open.
    kSendBroken,
    // The general result for a command over the network, -2151. The two roles before it say why,
    // and whether the connection is still there.
    kNetSendFailed,
    // The name was well formed and the lookup ran, but gave no address, -4100. A malformed name is
    // kBadHost and a lookup that did not start is kNoLookup.
    kHostNotFound,  // host names, IPv6 and time limits
    // One time limit covers the host's addresses: -4101 means that it ran out with none of them
    // connected.
    kNoAnswerInTime,
    // Needs a failure from each of the host's addresses, -4102; if one address refuses and another
    // connects, the call does not report it.
    kRefusedEverywhere,
    // A fault in the text itself, -4103: null, empty, malformed, or an IPv6 address with an
    // unknown zone. Trying again cannot help, unlike with kHostNotFound.
    kBadHost,
    // The lack is on this side, a thread or memory for the lookup, so -4104 says nothing about
    // whether the host exists.
    kNoLookup,
    // The three calls that set limits share -4110. Exactly one hour passes; in LBL_SetTimeouts one
    // limit that is too long leaves the others unchanged as well.
    kLimitTooLong,
    // Identifiers are 16 bits, so 0x10000 gives -4120. A single 0 is refused, for instance 0x1234
    // with 0; the row does not count two zeros as an error.
    kBadUsbId,  // added USB models
    // The list has a fixed room, and -4121 means that the identifiers were acceptable but could
    // not be added.
    kUsbIdListFull,
    // The file could be read but its kind is not known to this build, -4205, so the same file may
    // be accepted by a build with more decoders.
    kNotPicture,       // the picture calls: not a picture this build reads
    // The kind was recognised, unlike with kNotPicture. LBL_GetImageSize looks at the header
    // alone, so it can succeed on a file for which LBL_DrawImage gives -4206.
    kDamaged,          // the picture file is truncated or corrupt
    // Two limits under one code, -4207: 20,000 x 10,000 has 200,000,000 pixels and breaks the
    // first, while 70,000 x 1 breaks the second with few pixels. LBL_GetImageSize has no such row.
    kPictureTooLarge,  // the decoded picture would be above the limit
    // Measured in dots after scaling, so a small picture can give -4208 when a large size is asked
    // for. It is the input's own size that kPictureTooLarge is about.
    kResultTooLarge,   // the result would be above the limit
    // Negative sizes alone give -4209. A size of 0 is not an error under this code, nor is one
    // that is too large, which is kResultTooLarge.
    kBadSize,
    // Rotation counts from 0 to 3, so 90 is refused with -4210: the argument is not in degrees.
    kBadRotation,
    // The mode runs from -3 to 255, so both -4 and 256 give -4211 while the small negative values
    // down to -3 are modes in their own right.
    kBadMode,
    // An RGB picture 100 pixels wide needs a stride of at least 300 bytes; 299 gives -4213.
    // Without the check, reading a row would run on into the next, and the last one past the
    // buffer.
    kBadLayout,        // a picture in memory: a side below 1, or rows shorter than their pixels
    // A capacity of 0 is not refused here: asking for no room lets the records pointer be null.
    // Below 0 the code is -4301.
    kBadCapacity,      // a caller's record count is negative
    // Different from an empty list: -4302 means that the system could not be asked, so it tells
    // nothing about whether printers are connected.
    kListUnavailable,  // the system cannot list what was asked for
    // The caller's own choice and not a failure of the port, -4303. Pieces sent before the stop
    // have already reached the port.
    kStopped,          // the caller's callback asked to stop
    // The number tells which call was made: -4400 from LBL_UseContext, -4401 from LBL_FreeContext,
    // where it is also the answer to freeing a context twice.
    kUnknownContext,   // not a context that is alive
    // Freeing would pull the context from under its user, so LBL_FreeContext refuses with -4403
    // when it is another thread's current one or a call of this thread runs on it.
    kContextInUse,     // a context that a call or another thread still uses
    // The read-back calls share -4350. They refuse before anything is sent, so the network
    // connection and what was sent over it are not disturbed.
    kNetworkOpen,      // refused while a network connection is open
    // Shown under "transmit" as -4351 and tied to the limit that LBL_SetPortWriteTimeout sets. The
    // network counterpart is kNotWritable.
    kPortStalled,      // the port took no byte within the port write limit
    kOther,            // a row that no code reads by role
};

// Rows in kRows are written as plain lists in the order of these members, so a change of their
// order has to be made in the rows too.
struct Row {
    // Negative in all rows. It may repeat across calls, as -1000 does for OpenPort and
    // LBL_OpenFile, and a step's row repeats the number of the call it runs.
    std::int32_t code;
    // Matched by its characters and with exact case. It must not be null, because the searches
    // below compare it as a string.
    const char* call;
    // What Of searches by, together with the call. Two rows of one call with the same role would
    // compile, and the later one would not be found.
    Role role;
    // A string literal, so it lives as long as the program and can be handed out without a copy.
    const char* text;
};

// The table. Rows are grouped by call, in the order of the call reference.
// clang-format off
inline constexpr Row kRows[] = {
    // ---- Connection
    {-1000, "OpenPort", Role::kAlreadyOpen, "a connection is already open"},
    {-1008, "OpenPort", Role::kNegativePort, "the port number is negative"},
    {-1001, "OpenPort", Role::kCaptureFailed, "the capture file cannot be created"},
    {-1002, "OpenPort", Role::kDeviceFailed, "the parallel or serial device cannot be opened"},
    {-1003, "OpenPort", Role::kSerialGetSettings, "the serial line settings cannot be read (not a serial line)"},
    {-1004, "OpenPort", Role::kSerialSetSettings, "the serial line settings cannot be applied"},
    {-1005, "OpenPort", Role::kSerialGetTimeouts, "the serial time-outs cannot be read"},
    {-1006, "OpenPort", Role::kSerialSetTimeouts, "the serial time-outs cannot be applied"},
    {-1007, "OpenPort", Role::kNoUsbPrinter, "no supported USB printer opens"},
    {-1009, "OpenPort", Role::kNoUsbPrinterAtPort, "no supported USB printer with that port number opens"},
    {-1010, "OpenPort", Role::kNoBufferMemory, "no memory for the command buffer"},
    {-1000, "LBL_OpenFile", Role::kAlreadyOpen, "a connection is already open"},
    {-1032, "LBL_OpenFile", Role::kRefused, "the path is null"},
    {-1001, "LBL_OpenFile", Role::kCaptureFailed, "the file cannot be created or truncated"},
    {-1010, "LBL_OpenFile", Role::kNoBufferMemory, "no memory for the command buffer"},

    {-1026, "SetPCComPort", Role::kNotOpen, "no connection is open"},
    {-1027, "SetPCComPort", Role::kBadRate, "the rate is not one of the table's rates"},
    {-1028, "SetPCComPort", Role::kRefused, "the port refuses the settings (not a serial port)"},

    {-2143, "LBL_Connect", Role::kNoSockets, "the socket library cannot start or no socket can be had"},
    {-2126, "LBL_Connect", Role::kNoMemory, "no memory for the address text"},
    {-2144, "LBL_Connect", Role::kBadAddress, "the address is not four decimal numbers joined by dots"},
    {-2145, "LBL_Connect", Role::kBadPort, "the port is above 65535"},
    {-2146, "LBL_Connect", Role::kConnectFailed, "the printer refused, is unreachable or did not answer in time"},
    {-2147, "LBL_Connect", Role::kNoBufferMemory, "no memory for the command buffer"},

    {-2103, "LBL_GetUSBID", Role::kRefused, "no USB printer was selected, its path has no serial number, or the buffer is null"},

    // The transmit routine's own codes: replaced by the call's send-failed
    // code, so only LBL_GetErrState can show them in between.
    {-1011, "transmit", Role::kWriteNothing, "the write transferred no byte of the command"},
    {-1031, "transmit", Role::kWriteShort, "the write transferred only part of the command"},
    {-1029, "transmit", Role::kWriteOverReported, "the port reported more bytes written than asked"},
    {-1030, "transmit", Role::kWriteNoEvent, "no completion event for the write could be made"},
    {-4351, "transmit", Role::kPortStalled, "the port took no byte within the port write limit"},
    {-2149, "network transmit", Role::kNotWritable, "the socket took no byte in time; the connection is kept"},
    {-2150, "network transmit", Role::kSendBroken, "the send failed or stalled part-way; the connection is closed"},
    {-2151, "network transmit", Role::kNetSendFailed, "the command was not sent over the network connection"},

    // ---- Label setup and printing
    {-3000, "LBL_GetInfo", Role::kNotOpen, "no connection is open"},
    {-2000, "LBL_GetInfo", Role::kSendFailed, "the command was not sent"},
    {-3001, "LBL_ClearBuffer", Role::kNotOpen, "no connection is open"},
    {-2001, "LBL_ClearBuffer", Role::kSendFailed, "the command was not sent"},
    {-3002, "LBL_SetDarkness", Role::kNotOpen, "no connection is open"},
    {-2002, "LBL_SetDarkness", Role::kSendFailed, "the command was not sent"},
    {-3003, "LBL_SetPrintSpeed", Role::kNotOpen, "no connection is open"},
    {-2003, "LBL_SetPrintSpeed", Role::kSendFailed, "the command was not sent"},
    {-3004, "LBL_SetLabelHeight", Role::kNotOpen, "no connection is open"},
    {-2005, "LBL_SetLabelHeight", Role::kSendFailed, "the command was not sent, or the gap and offset do not fit the mark field"},
    {-3005, "LBL_SetLabelWidth", Role::kNotOpen, "no connection is open"},
    {-2006, "LBL_SetLabelWidth", Role::kSendFailed, "the command was not sent"},
    {-3006, "LBL_SetDirection", Role::kNotOpen, "no connection is open"},
    {-2007, "LBL_SetDirection", Role::kSendFailed, "the command was not sent"},
    {-3007, "LBL_SetCoordinateOrigin", Role::kNotOpen, "no connection is open"},
    {-2009, "LBL_SetCoordinateOrigin", Role::kSendFailed, "the command was not sent"},
    {-3008, "LBL_PrintLabel", Role::kNotOpen, "no connection is open"},
    {-2010, "LBL_PrintLabel", Role::kSendFailed, "the command was not sent"},
    {-2011, "LBL_PrintLabel", Role::kRefused, "the label count or the copies are outside 1 to 65535"},
    {-3009, "LBL_PrintLabelAuto", Role::kNotOpen, "no connection is open"},
    {-2012, "LBL_PrintLabelAuto", Role::kSendFailed, "the command was not sent"},
    {-2013, "LBL_PrintLabelAuto", Role::kRefused, "the label count is outside 1 to 65535"},

    // ---- Text in printer fonts
    {-3010, "LBL_DrawText", Role::kNotOpen, "no connection is open"},
    {-2014, "LBL_DrawText", Role::kSendFailed, "the command was not sent"},
    {-2015, "LBL_DrawText", Role::kRefused, "an argument is out of range, or the text is null, longer than 95 bytes, holds a CR or LF or cannot be converted"},
    {-3011, "LBL_DrawTextEx", Role::kNotOpen, "no connection is open"},
    {-2016, "LBL_DrawTextEx", Role::kSendFailed, "the command was not sent"},
    {-2017, "LBL_DrawTextEx", Role::kRefused, "an argument is out of range, or the text is null, too long, holds a CR or LF or cannot be converted"},
    {-3037, "LBL_SoftFontList", Role::kNotOpen, "no connection is open"},
    {-2076, "LBL_SoftFontList", Role::kSendFailed, "the command was not sent"},
    {-3038, "LBL_SoftFontDel", Role::kNotOpen, "no connection is open"},
    {-2078, "LBL_SoftFontDel", Role::kSendFailed, "the command was not sent"},
    {-2077, "LBL_SoftFontDel", Role::kRefused, "the font name is not a letter A to Z or *"},
    {-3067, "LBL_SetFontGap", Role::kNotOpen, "no connection is open"},
    {-2130, "LBL_SetFontGap", Role::kSendFailed, "the command was not sent"},
    {-3069, "LBL_SetCharSets", Role::kNotOpen, "no connection is open"},
    {-2132, "LBL_SetCharSets", Role::kSendFailed, "the command was not sent, or the name is null or too long"},
    {-3070, "LBL_RenameDownloadFont", Role::kNotOpen, "no connection is open"},
    {-2133, "LBL_RenameDownloadFont", Role::kSendFailed, "the command was not sent, or the name is null or too long"},

    // ---- Barcodes and 2D symbols
    {-3013, "LBL_DrawBarcode", Role::kNotOpen, "no connection is open"},
    {-2025, "LBL_DrawBarcode", Role::kSendFailed, "the command was not sent"},
    {-2026, "LBL_DrawBarcode", Role::kRefused, "an argument is out of range, or the type or data is null, too long, holds a CR or LF or cannot be converted"},
    {-3014, "LBL_DrawBarcodeEx", Role::kNotOpen, "no connection is open"},
    {-2027, "LBL_DrawBarcodeEx", Role::kSendFailed, "the command was not sent"},
    {-2028, "LBL_DrawBarcodeEx", Role::kRefused, "an argument is out of range, or the type or data is null, too long, holds a CR or LF or cannot be converted"},
    {-3015, "LBL_DrawBar2D_DATAMATRIX", Role::kNotOpen, "no connection is open"},
    {-2029, "LBL_DrawBar2D_DATAMATRIX", Role::kSendFailed, "the command was not sent"},
    {-2030, "LBL_DrawBar2D_DATAMATRIX", Role::kSendPositive, "the write reported a positive result"},
    {-2134, "LBL_DrawBar2D_DATAMATRIX", Role::kNoMemory, "no memory, or the data is null or too long for the command buffer"},
    {-3016, "LBL_DrawBar2D_QR", Role::kNotOpen, "no connection is open"},
    {-2031, "LBL_DrawBar2D_QR", Role::kSendFailed, "the command was not sent"},
    {-2032, "LBL_DrawBar2D_QR", Role::kSendPositive, "the write reported a positive result"},
    {-2135, "LBL_DrawBar2D_QR", Role::kNoMemory, "no memory, or the data is null or too long for the command buffer"},
    {-3018, "LBL_DrawBar2D_MaxiCode", Role::kNotOpen, "no connection is open"},
    {-2034, "LBL_DrawBar2D_MaxiCode", Role::kSendFailed, "the command was not sent"},
    {-2035, "LBL_DrawBar2D_MaxiCode", Role::kSendPositive, "the write reported a positive result"},
    {-2137, "LBL_DrawBar2D_MaxiCode", Role::kNoMemory, "no memory, or the data is null or too long for the command buffer"},
    {-3019, "LBL_DrawBar2D_Pdf417", Role::kNotOpen, "no connection is open"},
    {-2036, "LBL_DrawBar2D_Pdf417", Role::kSendFailed, "the command was not sent"},
    {-2037, "LBL_DrawBar2D_Pdf417", Role::kRefused, "a field is out of range, or the data is null or longer than 2710 code units"},
    {-2138, "LBL_DrawBar2D_Pdf417", Role::kNoMemory, "no memory for the converted data"},
    {-3020, "LBL_DrawBar2D_HANXIN", Role::kNotOpen, "no connection is open"},
    {-2038, "LBL_DrawBar2D_HANXIN", Role::kSendFailed, "the command was not sent"},
    {-2039, "LBL_DrawBar2D_HANXIN", Role::kSendPositive, "the write reported a positive result"},
    {-2139, "LBL_DrawBar2D_HANXIN", Role::kNoMemory, "no memory, or the data is null or too long for the command buffer"},

    // ---- Lines and boxes
    {-3032, "LBL_DrawRectangle", Role::kNotOpen, "no connection is open"},
    {-2071, "LBL_DrawRectangle", Role::kSendFailed, "the command was not sent"},
    {-3033, "LBL_DrawLineXor", Role::kNotOpen, "no connection is open"},
    {-2072, "LBL_DrawLineXor", Role::kSendFailed, "the command was not sent"},
    {-3034, "LBL_DrawLineOr", Role::kNotOpen, "no connection is open"},
    {-2073, "LBL_DrawLineOr", Role::kSendFailed, "the command was not sent"},
    {-3035, "LBL_DrawDiagonal", Role::kNotOpen, "no connection is open"},
    {-2074, "LBL_DrawDiagonal", Role::kSendFailed, "the command was not sent"},
    {-3036, "LBL_DrawWhiteLine", Role::kNotOpen, "no connection is open"},
    {-2075, "LBL_DrawWhiteLine", Role::kSendFailed, "the command was not sent"},

    // ---- Forms, counters, variables and raw files
    {-3039, "LBL_FormList", Role::kNotOpen, "no connection is open"},
    {-2079, "LBL_FormList", Role::kSendFailed, "the command was not sent"},
    {-3040, "LBL_FormDel", Role::kNotOpen, "no connection is open"},
    {-2082, "LBL_FormDel", Role::kSendFailed, "the command was not sent"},
    {-2081, "LBL_FormDel", Role::kBadName, "the form name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2080, "LBL_FormDel", Role::kNoMemory, "no memory for the form name"},
    {-3041, "LBL_FormDownload", Role::kNotOpen, "no connection is open"},
    {-2085, "LBL_FormDownload", Role::kSendFailed, "the command was not sent"},
    {-2084, "LBL_FormDownload", Role::kBadName, "the form name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2083, "LBL_FormDownload", Role::kNoMemory, "no memory for the form name"},
    {-3042, "LBL_FormEnd", Role::kNotOpen, "no connection is open"},
    {-2086, "LBL_FormEnd", Role::kSendFailed, "the command was not sent"},
    {-3043, "LBL_ExecForm", Role::kNotOpen, "no connection is open"},
    {-2089, "LBL_ExecForm", Role::kSendFailed, "the command was not sent"},
    {-2088, "LBL_ExecForm", Role::kBadName, "the form name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2087, "LBL_ExecForm", Role::kNoMemory, "no memory for the form name"},
    {-3044, "LBL_DefineCounter", Role::kNotOpen, "no connection is open"},
    {-2092, "LBL_DefineCounter", Role::kSendFailed, "the command was not sent"},
    {-2093, "LBL_DefineCounter", Role::kRefused, "an argument is out of range, or a text is null or too long"},
    {-2090, "LBL_DefineCounter", Role::kNoMemory, "no memory for the plain text"},
    {-2091, "LBL_DefineCounter", Role::kNoMemory2, "no memory for the prompt"},
    {-3045, "LBL_DefineVariable", Role::kNotOpen, "no connection is open"},
    {-2094, "LBL_DefineVariable", Role::kSendFailed, "the command was not sent"},
    {-2096, "LBL_DefineVariable", Role::kRefused, "an argument is out of range, or the prompt is null or longer than 95 bytes"},
    {-2095, "LBL_DefineVariable", Role::kNoMemory, "no memory for the prompt"},
    {-3046, "LBL_Download", Role::kNotOpen, "no connection is open"},
    {-2097, "LBL_Download", Role::kSendFailed, "the command was not sent"},
    {-3047, "LBL_DownloadInitVar", Role::kNotOpen, "no connection is open"},
    {-2099, "LBL_DownloadInitVar", Role::kSendFailed, "the command was not sent"},
    {-2098, "LBL_DownloadInitVar", Role::kNoMemory, "no memory, or the text is null or too long"},
    {-3048, "LBL_SendFile", Role::kNotOpen, "no connection is open"},
    {-2102, "LBL_SendFile", Role::kSendFailed, "a piece of the file was not sent"},
    {-2101, "LBL_SendFile", Role::kCannotOpen, "the file cannot be opened or is not a regular file"},
    {-2061, "LBL_SendFile", Role::kReadError, "the file cannot be sized or read whole"},
    {-2010, "LBL_SendFile", Role::kNoMemory, "the path is null or there is no memory for it"},

    // ---- Printer control
    {-3049, "LBL_DisableBackFeed", Role::kNotOpen, "no connection is open"},
    {-2104, "LBL_DisableBackFeed", Role::kSendFailed, "the command was not sent"},
    {-3050, "LBL_EnableBackFeed", Role::kNotOpen, "no connection is open"},
    {-2105, "LBL_EnableBackFeed", Role::kSendFailed, "the command was not sent"},
    {-3051, "LBL_PrintConfiguration", Role::kNotOpen, "no connection is open"},
    {-2106, "LBL_PrintConfiguration", Role::kSendFailed, "the command was not sent"},
    {-3052, "LBL_SetPrinterState", Role::kNotOpen, "no connection is open"},
    {-2107, "LBL_SetPrinterState", Role::kSendFailed, "the command was not sent"},
    {-2108, "LBL_SetPrinterState", Role::kRefused, "the state is not P, L, D, C or N"},
    {-3055, "LBL_EnableFLASH", Role::kNotOpen, "no connection is open"},
    {-2111, "LBL_EnableFLASH", Role::kSendFailed, "the command was not sent"},
    {-3056, "LBL_DisableFLASH", Role::kNotOpen, "no connection is open"},
    {-2112, "LBL_DisableFLASH", Role::kSendFailed, "the command was not sent"},
    {-3057, "LBL_FeedMedia", Role::kNotOpen, "no connection is open"},
    {-2113, "LBL_FeedMedia", Role::kSendFailed, "the command was not sent"},
    {-3058, "LBL_MediaDetect", Role::kNotOpen, "no connection is open"},
    {-2114, "LBL_MediaDetect", Role::kSendFailed, "the command was not sent"},
    {-3059, "LBL_CutPage", Role::kNotOpen, "no connection is open"},
    {-2115, "LBL_CutPage", Role::kSendFailed, "the command was not sent"},
    {-3060, "LBL_CutPageEx", Role::kNotOpen, "no connection is open"},
    {-2116, "LBL_CutPageEx", Role::kSendFailed, "the command was not sent"},
    {-3061, "LBL_Reset", Role::kNotOpen, "no connection is open"},
    {-2117, "LBL_Reset", Role::kSendFailed, "the command was not sent"},
    {-3062, "LBL_FeedBack", Role::kNotOpen, "no connection is open"},
    {-2118, "LBL_FeedBack", Role::kSendFailed, "the command was not sent"},

    // ---- Status and tag read-back
    {-2141, "LBL_ErrorReport", Role::kPortFailed, "the port does not open"},
    {-4350, "LBL_ErrorReport", Role::kNetworkOpen, "refused: a network connection is open; nothing is sent and it stays open"},
    {-2119, "LBL_ErrorReport", Role::kNoAnswer, "no answer in time"},
    {-3062, "LBL_ErrorReport", Role::kStepNotOpen, "the status request is not sent: no connection is open"},
    {-2118, "LBL_ErrorReport", Role::kStepSendFailed, "the status request is not sent"},
    {-1012, "LBL_ErrorReport", Role::kSharedPurge, "the answer line does not open: the open port cannot be purged"},
    {-1013, "LBL_ErrorReport", Role::kBadComPort, "the answer line does not open: the COM port is not 1 to 3"},
    {-1014, "LBL_ErrorReport", Role::kBadRate, "the answer line does not open: the rate is not one of the table's rates"},
    {-1015, "LBL_ErrorReport", Role::kCannotOpen, "the answer line does not open: the COM port cannot be opened"},
    {-1016, "LBL_ErrorReport", Role::kSerialPurge, "the answer line does not open: it cannot be purged"},
    {-1017, "LBL_ErrorReport", Role::kSerialGetSettings, "the answer line does not open: its settings cannot be read"},
    {-1018, "LBL_ErrorReport", Role::kSerialSetSettings, "the answer line does not open: its settings cannot be applied"},
    {-1019, "LBL_ErrorReport", Role::kSerialGetTimeouts, "the answer line does not open: its time-outs cannot be read"},
    {-1020, "LBL_ErrorReport", Role::kSerialSetTimeouts, "the answer line does not open: its time-outs cannot be applied"},
    {-1021, "LBL_ErrorReport", Role::kNoReadEvent, "the answer line does not open: no read event"},
    {-1022, "LBL_ErrorReport", Role::kNoMask, "the answer line does not open: its receive mask cannot be set"},
    {-1023, "LBL_ErrorReport", Role::kNoRingMemory, "the answer line does not open: no memory for the answer ring"},
    {-1024, "LBL_ErrorReport", Role::kNoDataEvent, "the answer line does not open: no data event"},
    {-1025, "LBL_ErrorReport", Role::kNoThread, "the answer line does not open: no reader thread"},
    {-1000, "LBL_ErrorReportUSB", Role::kAlreadyOpen, "a connection is already open and no USB printer was selected before"},
    {-1008, "LBL_ErrorReportUSB", Role::kNegativePort, "the USB port number is below 1 and no USB printer was selected before"},
    {-2120, "LBL_ErrorReportUSB", Role::kNoPrinter, "no USB printer opened"},
    {-4350, "LBL_ErrorReportUSB", Role::kNetworkOpen, "refused: a network connection is open; nothing is sent and it stays open"},
    {-2121, "LBL_ErrorReportUSB", Role::kSendFailed, "the status request fails"},
    {-2154, "LBL_ReadRFTagData", Role::kPortFailed, "the port does not open"},
    {-4350, "LBL_ReadRFTagData", Role::kNetworkOpen, "refused: a network connection is open; nothing is sent and it stays open"},
    {-2155, "LBL_ReadRFTagData", Role::kSendFailed, "the request is not sent, or the tag buffer is null"},
    {-2156, "LBL_ReadRFTagData", Role::kNoAnswer, "no terminating 0 byte in time"},
    {-1012, "LBL_ReadRFTagData", Role::kSharedPurge, "the answer line does not open: the open port cannot be purged"},
    {-1013, "LBL_ReadRFTagData", Role::kBadComPort, "the answer line does not open: the COM port is not 1 to 3"},
    {-1014, "LBL_ReadRFTagData", Role::kBadRate, "the answer line does not open: the rate is not one of the table's rates"},
    {-1015, "LBL_ReadRFTagData", Role::kCannotOpen, "the answer line does not open: the COM port cannot be opened"},
    {-1016, "LBL_ReadRFTagData", Role::kSerialPurge, "the answer line does not open: it cannot be purged"},
    {-1017, "LBL_ReadRFTagData", Role::kSerialGetSettings, "the answer line does not open: its settings cannot be read"},
    {-1018, "LBL_ReadRFTagData", Role::kSerialSetSettings, "the answer line does not open: its settings cannot be applied"},
    {-1019, "LBL_ReadRFTagData", Role::kSerialGetTimeouts, "the answer line does not open: its time-outs cannot be read"},
    {-1020, "LBL_ReadRFTagData", Role::kSerialSetTimeouts, "the answer line does not open: its time-outs cannot be applied"},
    {-1021, "LBL_ReadRFTagData", Role::kNoReadEvent, "the answer line does not open: no read event"},
    {-1022, "LBL_ReadRFTagData", Role::kNoMask, "the answer line does not open: its receive mask cannot be set"},
    {-1023, "LBL_ReadRFTagData", Role::kNoRingMemory, "the answer line does not open: no memory for the answer ring"},
    {-1024, "LBL_ReadRFTagData", Role::kNoDataEvent, "the answer line does not open: no data event"},
    {-1025, "LBL_ReadRFTagData", Role::kNoThread, "the answer line does not open: no reader thread"},
    {-2157, "LBL_ReadRFTagDataUSB", Role::kNoPrinter, "no USB printer opened"},
    {-4350, "LBL_ReadRFTagDataUSB", Role::kNetworkOpen, "refused: a network connection is open; nothing is sent and it stays open"},
    {-2158, "LBL_ReadRFTagDataUSB", Role::kSendFailed, "the request is not sent, or the tag buffer is null"},
    {-2159, "LBL_ReadRFTagDataUSB", Role::kNoMemory, "no memory for the answer"},
    {-2160, "LBL_ReadRFTagDataUSB", Role::kNoAnswer, "no answer in 2 s, or the read pipe does not open or fails"},
    {-2152, "LBL_ReadRFTagDataNet", Role::kNoPrinter, "no connection to the printer"},
    {-4350, "LBL_ReadRFTagDataNet", Role::kNetworkOpen, "refused: a network connection is open; nothing is sent and it stays open"},
    {-2153, "LBL_ReadRFTagDataNet", Role::kSendFailed, "the request is not sent, or the tag buffer is null"},

    // ---- RFID writing
    {-3063, "LBL_RWRFIDLabel", Role::kNotOpen, "no connection is open"},
    {-2125, "LBL_RWRFIDLabel", Role::kSendFailed, "the command was not sent"},
    {-2124, "LBL_RWRFIDLabel", Role::kNoMemory, "no memory, or the data is null or too long"},
    {-3064, "LBL_SetRFLabelPWAndLockRFLabel", Role::kNotOpen, "no connection is open"},
    {-2127, "LBL_SetRFLabelPWAndLockRFLabel", Role::kSendFailed, "the command was not sent"},
    {-2126, "LBL_SetRFLabelPWAndLockRFLabel", Role::kNoMemory, "no memory, or the password is null or too long"},
    {-3065, "LBL_SetRFIDLabelRetryCount", Role::kNotOpen, "no connection is open"},
    {-2128, "LBL_SetRFIDLabelRetryCount", Role::kSendFailed, "the command was not sent"},
    {-3066, "LBL_SetRFID", Role::kNotOpen, "no connection is open"},
    {-2129, "LBL_SetRFID", Role::kSendFailed, "the command was not sent"},

    // ---- PCX graphics and BMP conversion
    {-3021, "LBL_PcxGraphicsList", Role::kNotOpen, "no connection is open"},
    {-2040, "LBL_PcxGraphicsList", Role::kSendFailed, "the command was not sent"},
    {-3022, "LBL_PcxGraphicsDel", Role::kNotOpen, "no connection is open"},
    {-2043, "LBL_PcxGraphicsDel", Role::kSendFailed, "the command was not sent"},
    {-2042, "LBL_PcxGraphicsDel", Role::kBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2041, "LBL_PcxGraphicsDel", Role::kNoMemory, "no memory for the graphic name"},
    {-3023, "LBL_PcxGraphicsDownload", Role::kNotOpen, "no connection is open"},
    {-2048, "LBL_PcxGraphicsDownload", Role::kHeaderFailed, "the header was not sent"},
    {-2049, "LBL_PcxGraphicsDownload", Role::kDataFailed, "a piece of the file was not sent, or the file shrank or failed to read"},
    {-2046, "LBL_PcxGraphicsDownload", Role::kCannotOpen, "the file cannot be opened or sized, or is 2 GiB or more"},
    {-2047, "LBL_PcxGraphicsDownload", Role::kBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2044, "LBL_PcxGraphicsDownload", Role::kNoMemory, "no memory for the graphic name"},
    {-2045, "LBL_PcxGraphicsDownload", Role::kPathNoMemory, "no memory for the path, or the path is null"},
    {-3024, "LBL_DrawPcxGraphics", Role::kNotOpen, "no connection is open"},
    {-2052, "LBL_DrawPcxGraphics", Role::kSendFailed, "the command was not sent"},
    {-2051, "LBL_DrawPcxGraphics", Role::kBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2050, "LBL_DrawPcxGraphics", Role::kNoMemory, "no memory for the graphic name"},
    {-3025, "LBL_PrintPCX", Role::kNotOpen, "no connection is open"},
    {-2053, "LBL_PrintPCX", Role::kSendFailed, "a step failed, or the path is null"},
    {-3026, "LBL_BmpGraphicsDownload", Role::kNotOpen, "no connection is open"},
    {-2058, "LBL_BmpGraphicsDownload", Role::kHeaderFailed, "the header was not sent"},
    {-2059, "LBL_BmpGraphicsDownload", Role::kDataFailed, "a piece of the converted file was not sent or read"},
    {-2055, "LBL_BmpGraphicsDownload", Role::kUnsupported, "not an uncompressed 1- or 24-bit BMP with sides 1 to 65536, or its pixel data lacks more than its last row"},
    {-2056, "LBL_BmpGraphicsDownload", Role::kWriteFailed, "the converted file cannot be created, written, opened or sized"},
    {-2057, "LBL_BmpGraphicsDownload", Role::kBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2054, "LBL_BmpGraphicsDownload", Role::kNoMemory, "no memory, or the path is null"},
    {-2140, "LBL_BmpGraphicsDownload", Role::kReadError, "the BMP cannot be opened or read"},

    // ---- TrueType text
    {-3012, "LBL_DrawTextTrueTypeW", Role::kNotOpen, "no connection is open"},
    {-2018, "LBL_DrawTextTrueTypeW", Role::kNoDeviceContext, "no display or memory device context, or no font library"},
    {-2019, "LBL_DrawTextTrueTypeW", Role::kNoBitmapMemory, "no memory for the bitmap"},
    {-2020, "LBL_DrawTextTrueTypeW", Role::kNothingToDraw, "nothing to draw: no face name or text, a bad orientation, or a bitmap out of bounds"},
    {-2022, "LBL_DrawTextTrueTypeW", Role::kWriteFailed, "the scratch file cannot be created or written"},
    {-2023, "LBL_DrawTextTrueTypeW", Role::kNoLineMemory, "no memory for a line"},
    {-2024, "LBL_DrawTextTrueTypeW", Role::kRowTooLong, "a row encodes to more than 1024 bytes"},
    {-2043, "LBL_DrawTextTrueTypeW", Role::kStepSendFailed, "the old graphic is not deleted: the command was not sent"},
    {-3023, "LBL_DrawTextTrueTypeW", Role::kStep2NotOpen, "the graphic is not stored: the connection closed"},
    {-2044, "LBL_DrawTextTrueTypeW", Role::kStep2NoMemory, "the graphic is not stored: no memory for its name"},
    {-2046, "LBL_DrawTextTrueTypeW", Role::kCannotOpen, "the graphic is not stored: the scratch file cannot be sized"},
    {-2047, "LBL_DrawTextTrueTypeW", Role::kStep2BadName, "the graphic is not stored: its name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2048, "LBL_DrawTextTrueTypeW", Role::kStep2HeaderFailed, "the graphic is not stored: its header was not sent"},
    {-2049, "LBL_DrawTextTrueTypeW", Role::kStep2DataFailed, "the graphic is not stored: a piece was not sent or read"},
    {-3024, "LBL_DrawTextTrueTypeW", Role::kStep3NotOpen, "the graphic is not placed: the connection closed"},
    {-2050, "LBL_DrawTextTrueTypeW", Role::kStep3NoMemory, "the graphic is not placed: no memory for its name"},
    {-2051, "LBL_DrawTextTrueTypeW", Role::kStep3BadName, "the graphic is not placed: its name is not 1 to 16 bytes or holds a quote, CR or LF"},
    {-2052, "LBL_DrawTextTrueTypeW", Role::kStep3SendFailed, "the graphic is not placed: the command was not sent"},

    // ---- Binary graphics
    {-3027, "LBL_BinGraphicsList", Role::kNotOpen, "no connection is open"},
    {-2060, "LBL_BinGraphicsList", Role::kSendFailed, "the command was not sent"},
    {-3028, "LBL_BinGraphicsDel", Role::kNotOpen, "no connection is open"},
    {-2063, "LBL_BinGraphicsDel", Role::kSendFailed, "the command was not sent"},
    {-2062, "LBL_BinGraphicsDel", Role::kBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2061, "LBL_BinGraphicsDel", Role::kNoMemory, "no memory for the graphic name"},
    {-3029, "LBL_BinGraphicsDownload", Role::kNotOpen, "no connection is open"},
    {-2064, "LBL_BinGraphicsDownload", Role::kHeaderFailed, "the header was not sent (nor the bitmap), or it is too long for the buffer"},
    {-2065, "LBL_BinGraphicsDownload", Role::kDataFailed, "the bitmap was not sent, or its size cannot be sent"},
    {-2142, "LBL_BinGraphicsDownload", Role::kNoMemory, "no memory for the graphic name, or the name is null or holds a quote, CR or LF"},
    {-3030, "LBL_RecallBinGraphics", Role::kNotOpen, "no connection is open"},
    {-2067, "LBL_RecallBinGraphics", Role::kSendFailed, "the command was not sent"},
    {-2068, "LBL_RecallBinGraphics", Role::kBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2066, "LBL_RecallBinGraphics", Role::kNoMemory, "no memory for the graphic name"},
    {-3031, "LBL_DrawBinGraphics", Role::kNotOpen, "no connection is open"},
    {-2069, "LBL_DrawBinGraphics", Role::kHeaderFailed, "the header was not sent (nor the bitmap), or it is too long for the buffer"},
    {-2070, "LBL_DrawBinGraphics", Role::kDataFailed, "the bitmap was not sent, or its size cannot be sent"},

    // ---- Host-drawn QR symbols
    {-3017, "LBL_DrawBar2D_QREx", Role::kNotOpen, "no connection is open"},
    {-2033, "LBL_DrawBar2D_QREx", Role::kNotEncoded, "the data is empty, null or too long, or the level, version or mask is out of range"},
    {-2136, "LBL_DrawBar2D_QREx", Role::kNoMemory, "no memory; nothing is sent"},
    {-3028, "LBL_DrawBar2D_QREx", Role::kStepNotOpen, "the old graphic is not deleted: the connection closed"},
    {-2063, "LBL_DrawBar2D_QREx", Role::kStepSendFailed, "the old graphic is not deleted: the command was not sent"},
    {-2062, "LBL_DrawBar2D_QREx", Role::kStepBadName, "the graphic name is not 1 to 16 bytes, is null or holds a quote, CR or LF"},
    {-2061, "LBL_DrawBar2D_QREx", Role::kStepNoMemory, "no memory for the graphic name"},
    {-3029, "LBL_DrawBar2D_QREx", Role::kStep2NotOpen, "the symbol is not stored: the connection closed"},
    {-2064, "LBL_DrawBar2D_QREx", Role::kStep2HeaderFailed, "the symbol's header was not sent"},
    {-2065, "LBL_DrawBar2D_QREx", Role::kStep2DataFailed, "the symbol's bitmap was not sent"},
    {-2142, "LBL_DrawBar2D_QREx", Role::kStep2NoMemory, "the symbol is not stored: no memory for its name"},
    {-3030, "LBL_DrawBar2D_QREx", Role::kStep3NotOpen, "the symbol is not placed: the connection closed"},
    {-2067, "LBL_DrawBar2D_QREx", Role::kStep3SendFailed, "the symbol is not placed: the command was not sent"},
    {-2068, "LBL_DrawBar2D_QREx", Role::kStep3BadName, "the symbol is not placed: its name is not 1 to 16 bytes or holds a quote, CR or LF"},
    {-2066, "LBL_DrawBar2D_QREx", Role::kStep3NoMemory, "the symbol is not placed: no memory for its name"},

    // ---- -4000 to -4499: the codes of calls added beside the ones above,
    // one block of rows per call, in the order of their ranges.

    // -4100 to -4149: host names, IPv6, time limits and USB models.
    {-4100, "LBL_ConnectEx", Role::kHostNotFound, "the host name has no address"},
    {-4101, "LBL_ConnectEx", Role::kNoAnswerInTime, "no address of the host answered within the time limit"},
    {-4102, "LBL_ConnectEx", Role::kRefusedEverywhere, "every address of the host refused the connection or was unreachable"},
    {-4103, "LBL_ConnectEx", Role::kBadHost, "the host is not a host name, an IPv4 or an IPv6 address (null, empty, malformed or an unknown zone)"},
    {-4104, "LBL_ConnectEx", Role::kNoLookup, "the name lookup could not be started (no thread or no memory)"},
    {-2143, "LBL_ConnectEx", Role::kNoSockets, "the socket library cannot start or no socket of the addresses' families can be had"},
    {-2145, "LBL_ConnectEx", Role::kBadPort, "the port is above 65535"},
    {-2147, "LBL_ConnectEx", Role::kNoBufferMemory, "no memory for the command buffer"},
    {-4110, "LBL_ConnectEx", Role::kLimitTooLong, "the time limit is longer than one hour"},
    {-4110, "LBL_SetTimeouts", Role::kLimitTooLong, "a time limit is longer than one hour; no limit was changed"},
    {-4110, "LBL_SetPortWriteTimeout", Role::kLimitTooLong, "the limit is longer than one hour; it was not changed"},
    {-4120, "LBL_AddUsbPrinterId", Role::kBadUsbId, "an identifier is above FFFF, or only one of the two is 0"},
    {-4121, "LBL_AddUsbPrinterId", Role::kUsbIdListFull, "the list of added USB models is full"},
    // -4200 to -4249: pictures as binary graphics, from files and from memory.
    {-4200, "LBL_DrawImage", Role::kNotOpen, "no connection is open"},
    {-4202, "LBL_DrawImage", Role::kRefused, "the path is null"},
    {-4204, "LBL_DrawImage", Role::kCannotOpen, "the picture file is missing, not a regular file, or cannot be read"},
    {-4205, "LBL_DrawImage", Role::kNotPicture, "the file is not a picture this build can read"},
    {-4206, "LBL_DrawImage", Role::kDamaged, "the picture file is truncated or corrupt"},
    {-4207, "LBL_DrawImage", Role::kPictureTooLarge, "the picture has more than 100,000,000 pixels or a side above 65535 pixels"},
    {-4208, "LBL_DrawImage", Role::kResultTooLarge, "the result would have a side above 65535 dots"},
    {-4209, "LBL_DrawImage", Role::kBadSize, "the width or height in dots is negative"},
    {-4210, "LBL_DrawImage", Role::kBadRotation, "the rotation is not 0 to 3"},
    {-4211, "LBL_DrawImage", Role::kBadMode, "the mode is not -3 to 255"},
    {-4212, "LBL_DrawImage", Role::kNoMemory, "no memory for the picture or the result; nothing is sent"},
    {-2069, "LBL_DrawImage", Role::kHeaderFailed, "the header was not sent (the bitmap still was)"},
    {-2070, "LBL_DrawImage", Role::kDataFailed, "the bitmap was not sent"},
    {-4201, "LBL_ImageDownload", Role::kNotOpen, "no connection is open"},
    {-4202, "LBL_ImageDownload", Role::kRefused, "the graphic name or the path is null"},
    {-4203, "LBL_ImageDownload", Role::kBadName, "the graphic name is not 1 to 16 bytes in the OEM code page or holds a quote, CR or LF"},
    {-4204, "LBL_ImageDownload", Role::kCannotOpen, "the picture file is missing, not a regular file, or cannot be read"},
    {-4205, "LBL_ImageDownload", Role::kNotPicture, "the file is not a picture this build can read"},
    {-4206, "LBL_ImageDownload", Role::kDamaged, "the picture file is truncated or corrupt"},
    {-4207, "LBL_ImageDownload", Role::kPictureTooLarge, "the picture has more than 100,000,000 pixels or a side above 65535 pixels"},
    {-4208, "LBL_ImageDownload", Role::kResultTooLarge, "the result would have a side above 65535 dots"},
    {-4209, "LBL_ImageDownload", Role::kBadSize, "the width or height in dots is negative"},
    {-4210, "LBL_ImageDownload", Role::kBadRotation, "the rotation is not 0 to 3"},
    {-4211, "LBL_ImageDownload", Role::kBadMode, "the mode is not -3 to 255"},
    {-4212, "LBL_ImageDownload", Role::kNoMemory, "no memory for the name, the picture or the result; nothing is sent"},
    {-2063, "LBL_ImageDownload", Role::kStepSendFailed, "the old graphic is not deleted: the command was not sent"},
    {-2061, "LBL_ImageDownload", Role::kStepNoMemory, "the old graphic is not deleted: no memory for its name"},
    {-2064, "LBL_ImageDownload", Role::kStep2HeaderFailed, "the picture's header was not sent"},
    {-2065, "LBL_ImageDownload", Role::kStep2DataFailed, "the picture's bitmap was not sent"},
    {-2142, "LBL_ImageDownload", Role::kStep2NoMemory, "the picture is not stored: no memory for its name"},
    {-4202, "LBL_GetImageSize", Role::kRefused, "the path, width or height pointer is null"},
    {-4204, "LBL_GetImageSize", Role::kCannotOpen, "the picture file is missing, not a regular file, or cannot be read"},
    {-4205, "LBL_GetImageSize", Role::kNotPicture, "the file is not a picture this build can read"},
    {-4206, "LBL_GetImageSize", Role::kDamaged, "the picture's header is truncated or corrupt"},
    {-4212, "LBL_GetImageSize", Role::kNoMemory, "no memory for reading the header"},
    {-4200, "LBL_DrawPixels", Role::kNotOpen, "no connection is open"},
    {-4202, "LBL_DrawPixels", Role::kRefused, "the pixel pointer is null"},
    {-4213, "LBL_DrawPixels", Role::kBadLayout, "the width or height is below 1, or the stride is below the width times the bytes of a pixel"},
    {-4214, "LBL_DrawPixels", Role::kUnsupported, "the pixel format is not 1 (grey), 3 (RGB) or 4 (RGBA)"},
    {-4207, "LBL_DrawPixels", Role::kPictureTooLarge, "the picture has more than 100,000,000 pixels or a side above 65535 pixels"},
    {-4208, "LBL_DrawPixels", Role::kResultTooLarge, "the result would have a side above 65535 dots"},
    {-4209, "LBL_DrawPixels", Role::kBadSize, "the width or height in dots is negative"},
    {-4210, "LBL_DrawPixels", Role::kBadRotation, "the rotation is not 0 to 3"},
    {-4211, "LBL_DrawPixels", Role::kBadMode, "the mode is not -3 to 255"},
    {-4212, "LBL_DrawPixels", Role::kNoMemory, "no memory for the result; nothing is sent"},
    {-2069, "LBL_DrawPixels", Role::kHeaderFailed, "the header was not sent (the bitmap still was)"},
    {-2070, "LBL_DrawPixels", Role::kDataFailed, "the bitmap was not sent"},
    {-4201, "LBL_PixelsDownload", Role::kNotOpen, "no connection is open"},
    {-4202, "LBL_PixelsDownload", Role::kRefused, "the graphic name or the pixel pointer is null"},
    {-4203, "LBL_PixelsDownload", Role::kBadName, "the graphic name is not 1 to 16 bytes in the OEM code page or holds a quote, CR or LF"},
    {-4213, "LBL_PixelsDownload", Role::kBadLayout, "the width or height is below 1, or the stride is below the width times the bytes of a pixel"},
    {-4214, "LBL_PixelsDownload", Role::kUnsupported, "the pixel format is not 1 (grey), 3 (RGB) or 4 (RGBA)"},
    {-4207, "LBL_PixelsDownload", Role::kPictureTooLarge, "the picture has more than 100,000,000 pixels or a side above 65535 pixels"},
    {-4208, "LBL_PixelsDownload", Role::kResultTooLarge, "the result would have a side above 65535 dots"},
    {-4209, "LBL_PixelsDownload", Role::kBadSize, "the width or height in dots is negative"},
    {-4210, "LBL_PixelsDownload", Role::kBadRotation, "the rotation is not 0 to 3"},
    {-4211, "LBL_PixelsDownload", Role::kBadMode, "the mode is not -3 to 255"},
    {-4212, "LBL_PixelsDownload", Role::kNoMemory, "no memory for the name or the result; nothing is sent"},
    {-2063, "LBL_PixelsDownload", Role::kStepSendFailed, "the old graphic is not deleted: the command was not sent"},
    {-2061, "LBL_PixelsDownload", Role::kStepNoMemory, "the old graphic is not deleted: no memory for its name"},
    {-2064, "LBL_PixelsDownload", Role::kStep2HeaderFailed, "the picture's header was not sent"},
    {-2065, "LBL_PixelsDownload", Role::kStep2DataFailed, "the picture's bitmap was not sent"},
    {-2142, "LBL_PixelsDownload", Role::kStep2NoMemory, "the picture is not stored: no memory for its name"},
    // -4300 to -4349: the USB printer list and the raw file with progress.
    {-4300, "LBL_ListUsbPrinters", Role::kRefused, "the count pointer is null, or the records pointer is null with room asked for"},
    {-4301, "LBL_ListUsbPrinters", Role::kBadCapacity, "the capacity is negative"},
    {-4302, "LBL_ListUsbPrinters", Role::kListUnavailable, "the system cannot list the USB printer interfaces"},
    {-3048, "LBL_SendFileProgress", Role::kNotOpen, "no connection is open"},
    {-2102, "LBL_SendFileProgress", Role::kSendFailed, "a piece of the file was not sent"},
    {-2101, "LBL_SendFileProgress", Role::kCannotOpen, "the file cannot be opened or is not a regular file"},
    {-2061, "LBL_SendFileProgress", Role::kReadError, "the file cannot be sized or read whole"},
    {-2010, "LBL_SendFileProgress", Role::kNoMemory, "the path is null or there is no memory for it"},
    {-4303, "LBL_SendFileProgress", Role::kStopped, "the progress callback stopped the transfer"},

    // -4400 to -4449: connection contexts.
    {-4400, "LBL_UseContext", Role::kUnknownContext, "not a context of this library that is alive (never created, or freed)"},
    {-4401, "LBL_FreeContext", Role::kUnknownContext, "not a context of this library that is alive (never created, or already freed)"},
    {-4402, "LBL_FreeContext", Role::kRefused, "the pointer is null: the default context is never freed"},
    {-4403, "LBL_FreeContext", Role::kContextInUse, "another thread has the context as its current one, or a call of the calling thread runs on it"},

    // -4450 to -4459: the library's version.
    {-4450, "LBL_GetVersion", Role::kRefused, "the buffer is null, or its size is not above the length of the version text"},
};
// clang-format on

// The code of `role` for `call`, found when the program is compiled: a call
// or role that the table lacks does not compile.
consteval std::int32_t Of(std::string_view call, Role role) {
    // Runs in the compiler, so the length of the table costs nothing at run time.
    // Of("LBL_PrintLabel", Role::kRefused) passes the rows of other calls and roles and yields
    // -2011.
    for (const Row& row : kRows) {
        // Both must match, as a role alone fits many calls. The call is a string_view, so this
        // compares characters and not the addresses of two literals.
        if (row.role == role && call == row.call) return row.code;
    }
    // Reaching a throw ends constant evaluation with an error, and that is what stops the build.
    // Returning 0 here would let a misspelled call name compile and report a number that is no
    // error.
    throw "the table of codes has no such row";
}

// The table's own copy of the name `call`; a call the table lacks does not
// compile.
consteval const char* NameOf(std::string_view call) {
    // Takes the first row of the call, so each use of a name yields the same pointer however many
    // rows the call has.
    for (const Row& row : kRows) {
        // Returns the row's pointer and not the argument's data, since a view need not end in a 0
        // byte and the table's literal does.
        if (call == row.call) return row.call;
    }
    // Stops the build in the same way as in Of, so a name that passes here is spelled as the table
    // spells it.
    throw "the table of codes has no such call";
}

// Whether `call` has a row of `role`.
consteval bool Has(std::string_view call, Role role) {
    // Has("LBL_ErrorReport", Role::kNotOpen) is false although that call can find no connection:
    // its row has the role kStepNotOpen. Roles are compared as they stand, with no match between
    // related ones.
    for (const Row& row : kRows) {
        // The same test as in Of, so a true result here means that Of compiles for the same call
        // and role.
        if (row.role == role && call == row.call) return true;
    }
    // A plain false where Of would stop the build, for code that must handle calls with and
    // without the role. A misspelled call gives false too and is not reported.
    return false;
}

}  // namespace tavlen::codes
