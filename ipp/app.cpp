// tavlen-ipp: an IPP Everywhere printer application on PAPPL that prints
// through the library. PAPPL brings the IPP server, the web pages, the job
// queue, DNS-SD and the sub-commands; this file brings the tavlen device
// scheme, the drivers (label sizes, media, darkness, speed, label modes) and
// the way pages become labels: every page is drawn with the library's calls
// (LBL_DrawPixels for raster lines, LBL_DrawImage for PNG and JPEG files,
// LBL_SendFile for raw command streams) on a connection context of the
// printer's own.
#include <pappl/pappl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection.h"
#include "device_state.h"
#include "dnssd.h"
#include "label.h"
#include "picture_size.h"
#include "target.h"
#include "tavlen.h"
#include "tavlen_version.h"

namespace tavlen_ipp {
namespace {

constexpr const char* kName = "tavlen-ipp";
// The raw command stream of this library, sent unchanged.
constexpr const char* kRawFormat = "application/vnd.tavlen-commands";
// Passed to Connection::Send for labels, which can be repeated because SetUp starts each attempt
// with LBL_ClearBuffer. PrintRaw passes 1 instead.
constexpr int kAttempts = 3;

pappl_system_t* g_system = nullptr;
// Path of the PNG that WriteTestPage makes at start, or empty when it could not be written.
// TestPage hands it to PAPPL.
std::string g_testPage;

// ---- Devices of the scheme "tavlen".

// What each device URI told last, kept by URI: why it does not open (until
// it opens again) and what the printer's status answer says. The printers
// on it show it in printer-state-reasons, and a job waiting for it in its
// job-state-message.
struct UriState {
    DeviceState open;         // FromOpenFailure while it does not open
    DeviceState status;       // the printer's last status answer
    // The initial 0 lies in the past, so a URI seen for the first time is asked at the next timer
    // tick.
    std::time_t nextAsk = 0;  // when to ask for the status next
};
// Guards g_states. It is not recursive, so it must be released before a call that ends in
// SetOpenState, SetStatusState or StateOf, or the thread would wait for itself; opening a device
// is such a call.
std::mutex g_statesMutex;
std::map<std::string, UriState> g_states;

// Replaces the open part alone and leaves status and nextAsk as they were, so a device that opens
// again still shows its last status answer. The entry is made if the URI is new.
void SetOpenState(const std::string& uri, const DeviceState& state) {
    const std::lock_guard<std::mutex> lock(g_statesMutex);
    g_states[uri].open = state;
}

void SetStatusState(const std::string& uri, const DeviceState& state) {
    const std::lock_guard<std::mutex> lock(g_statesMutex);
    g_states[uri].status = state;
}

// Returns a copy, so callers read it without holding the lock. An unknown URI gives a default
// state and adds no entry to the map.
UriState StateOf(const std::string& uri) {
    const std::lock_guard<std::mutex> lock(g_statesMutex);
    const auto it = g_states.find(uri);
    return it == g_states.end() ? UriState{} : it->second;
}

// Turns the URI into a Target and opens a Connection for it. A URI that does not parse is reported
// but leaves no state behind; a failed open is kept under the URI for ApplyState to show, and a
// successful one clears it.
bool DeviceOpen(pappl_device_t* device, const char* uri, const char*) {
    Target target;
    const std::string bad = ParseTarget(uri, target);
    if (!bad.empty()) {
        papplDeviceError(device, "%s: %s", uri, bad.c_str());
        return false;
    }
    auto connection = std::make_unique<Connection>(target);
    std::string why;
    if (connection->Open(why) != 0) {
        papplDeviceError(device, "%s does not open: %s", uri, why.c_str());
        SetOpenState(uri, FromOpenFailure(uri, why));
        return false;
    }
    SetOpenState(uri, DeviceState{});
    // From here the device owns the Connection: release() gives up the unique_ptr's hold, and
    // DeviceClose deletes the object. On the failure paths above, the unique_ptr frees it.
    papplDeviceSetData(device, connection.release());
    return true;
}

void DeviceClose(pappl_device_t* device) { delete static_cast<Connection*>(papplDeviceGetData(device)); }

// Every byte goes through the library's calls; PAPPL itself never writes
// to this device.
ssize_t DeviceWrite(pappl_device_t* device, const void*, std::size_t) {
    papplDeviceError(device, "tavlen devices print through the library's calls only");
    return -1;
}

ssize_t DeviceRead(pappl_device_t*, void*, std::size_t) { return 0; }

// Reports nothing on purpose of the device layer: the printer's reasons come from g_states and are
// set by ApplyState.
pappl_preason_t DeviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

// The USB printers the library takes, then the network printers that
// announce a raw print service by DNS-SD.
bool DeviceList(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
    // The first call, without a buffer, asks how many records there are; the second fills a vector
    // of that size. The list can change in between, so a failed second call counts as no printers
    // and a larger count is cut to the vector's size.
    std::int32_t count = 0;
    if (LBL_ListUsbPrinters(nullptr, 0, &count) == 0 && count > 0) {
        std::vector<LBL_UsbPrinterInfo> records(static_cast<std::size_t>(count));
        if (LBL_ListUsbPrinters(records.data(), count, &count) != 0) count = 0;
        if (count > static_cast<std::int32_t>(records.size())) count = static_cast<std::int32_t>(records.size());
        for (std::int32_t i = 0; i < count; ++i) {
            const LBL_UsbPrinterInfo& r = records[static_cast<std::size_t>(i)];
            // The device URI names a USB printer by its port number, so a record without a port of
            // 1 or more could not be opened again later.
            if (r.reason != LBL_USB_TAKEN || r.portNumber < 1) continue;
            std::string serial;
            // The serial is UTF-16 and ends at a zero unit. Units outside ASCII become '?' to keep
            // the device information plain text; a surrogate pair gives two of them.
            for (const tavlen_char16* c = r.serial; *c != 0; ++c) serial += *c < 0x80 ? static_cast<char>(*c) : '?';
            char info[256], uri[64], id[128];
            std::snprintf(info, sizeof info, "USB printer %04X:%04X %s (port %d)", static_cast<unsigned>(r.vendorId),
                          static_cast<unsigned>(r.productId), serial.c_str(), r.portNumber);
            std::snprintf(uri, sizeof uri, "tavlen:/usb/%d", r.portNumber);
            std::snprintf(id, sizeof id, "MFG:TAVLEN;MDL:USB %04X:%04X;", static_cast<unsigned>(r.vendorId),
                          static_cast<unsigned>(r.productId));
            // A true answer from the callback means that PAPPL has found what it wants, so the
            // network search below is skipped too.
            if (cb(info, uri, id, data)) return true;
        }
    }
    bool stopped = false;
    BrowsePdlServices(3000, [&](const PdlService& s) {
        Target t;
        t.kind = Target::Kind::kNetwork;
        t.host = s.address;
        t.port = s.port;
        const std::string info = s.name + " (network, " + s.host + ")";
        std::string id;
        // The ID has the same MFG and MDL form as for USB printers, because AutoAdd looks for the
        // maker in it. It stays empty when the service announced neither make nor model.
        if (!s.make.empty() || !s.model.empty()) id = "MFG:" + s.make + ";MDL:" + s.model + ";";
        stopped = cb(info.c_str(), TargetUri(t).c_str(), id.c_str(), data);
        return stopped;
    });
    return stopped;
}

bool NoDevices(pappl_device_cb_t, void*, pappl_deverror_cb_t, void*) { return false; }

// ---- Jobs.

struct JobPage {
    std::vector<std::uint8_t> grey;  // rows of width bytes, 0 black
    std::uint32_t width = 0, height = 0;
    bool black = false;  // the page's bytes are black levels (255 black)
    // Resolution from the page header. EndPage uses it to convert pixels to label dots, and takes
    // 0 to mean that no conversion is needed.
    std::uint32_t xdpi = 0, ydpi = 0;
};

// The largest raster page taken, as the library's picture limit.
constexpr std::uint64_t kMaxPagePixels = 100000000;

Scaling ScalingOf(pappl_scaling_t s) {
    switch (s) {
        case PAPPL_SCALING_AUTO_FIT: return Scaling::kAutoFit;
        case PAPPL_SCALING_FILL: return Scaling::kFill;
        case PAPPL_SCALING_FIT: return Scaling::kFit;
        case PAPPL_SCALING_NONE: return Scaling::kNone;
        default: return Scaling::kAuto;
    }
}

std::int32_t ModeOf(const pappl_pr_options_t* o) {
    // Photo is the one content hint that changes the conversion here; text, graphics and the rest
    // go to kAuto. PictureFilter makes its own choice for JPEG files.
    const Content c = o->print_content_optimize == PAPPL_CONTENT_PHOTO ? Content::kPhoto : Content::kAuto;
    const Quality q = o->print_quality == IPP_QUALITY_DRAFT  ? Quality::kDraft
                      : o->print_quality == IPP_QUALITY_HIGH ? Quality::kHigh
                                                             : Quality::kNormal;
    return ConversionMode(c, q);
}

struct LabelSize {
    std::int32_t width, height, dpi;
};

LabelSize LabelOf(const pappl_pr_options_t* o) {
    // The horizontal resolution serves both directions, with 203 dpi when the options give none.
    // Media sizes are in hundredths of a millimetre: 10160 is 4 inches, which is 812 dots at 203
    // dpi.
    const std::int32_t dpi = o->printer_resolution[0] > 0 ? o->printer_resolution[0] : 203;
    return {Dots(o->media.size_width, dpi), Dots(o->media.size_length, dpi), dpi};
}

// The label set-up of every label: size, media tracking, darkness, speed,
// top offset and the label mode.
std::int32_t SetUp(const pappl_pr_options_t* o, pappl_printer_t* printer) {
    const LabelSize l = LabelOf(o);
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    // Each step runs only while r is 0, so the first failing call ends the set-up and its code is
    // what SendLabel gets. Clearing first drops whatever an earlier label or a broken attempt left
    // in the buffer.
    std::int32_t r = LBL_ClearBuffer();
    if (r == 0) r = LBL_SetLabelWidth(l.width);
    if (r == 0) {
        const bool mark = o->media.tracking == PAPPL_MEDIA_TRACKING_MARK;
        const bool continuous = o->media.tracking == PAPPL_MEDIA_TRACKING_CONTINUOUS;
        // Continuous media has no gap to look for, so it gets 0. Otherwise the gap is fixed, about
        // 24 dots at 203 dpi, and the same figure serves as the height of a black mark.
        const std::int32_t gap = continuous ? 0 : Dots(300, l.dpi);  // 3 mm gap or mark
        r = LBL_SetLabelHeight(l.height, gap, 0, mark ? 1 : 0);
    }
    // A job's own darkness wins when it is above 0; otherwise the printer's configured value is
    // used, which Driver starts at 50.
    if (r == 0) r = LBL_SetDarkness(DarknessLevel(o->print_darkness > 0 ? o->print_darkness : o->darkness_configured));
    // A speed of 0 means that the job asked for none: no speed command is sent and the printer
    // keeps its own setting.
    if (r == 0 && o->print_speed > 0) r = LBL_SetPrintSpeed(SpeedInches(o->print_speed));
    if (r == 0 && o->media.top_offset != 0) r = LBL_SetCoordinateOrigin(0, Dots(o->media.top_offset, l.dpi));
    if (r == 0) {
        // Tear-off mode feeds by the configured offset, while cutter mode turns the back feed off.
        // Any other mode sends no command here.
        if (driver.mode_configured == PAPPL_LABEL_MODE_TEAR_OFF) {
            r = LBL_EnableBackFeed(Dots(driver.tear_offset_configured, l.dpi));
        } else if (driver.mode_configured == PAPPL_LABEL_MODE_CUTTER) {
            r = LBL_DisableBackFeed();
        }
    }
    return r;
}

std::int32_t Print(const pappl_pr_options_t* o, pappl_printer_t* printer) {
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    std::int32_t r = 0;
    // The cut command has to come before the print command, as it sets how the label about to be
    // printed is finished.
    if (driver.mode_configured == PAPPL_LABEL_MODE_CUTTER) r = LBL_CutPage(1);
    // Copies are asked for in the print command, so the page's data is sent once however many are
    // wanted. A count of 0 or less prints one.
    if (r == 0) r = LBL_PrintLabel(1, o->copies > 0 ? o->copies : 1);
    return r;
}

// Puts the same text in the log and in the job's message and sets the reason. It always returns
// false, so that a callback can fail the job with "return Fail(...)".
bool Fail(pappl_job_t* job, pappl_jreason_t reason, const char* what, const std::string& why) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s: %s", what, why.c_str());
    papplJobSetMessage(job, "%s: %s", what, why.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    return false;
}

// Sends one label on the job's device, with retries; a label that did not
// arrive whole fails the job (it is never reported completed).
bool SendLabel(pappl_job_t* job, pappl_device_t* device, const pappl_pr_options_t* o,
               const std::function<std::int32_t()>& draw, pappl_jreason_t drawReason) {
    auto* connection = static_cast<Connection*>(papplDeviceGetData(device));
    pappl_printer_t* printer = papplJobGetPrinter(job);
    bool drawFailed = false;
    std::string why;
    const std::int32_t r = connection->Send(
        [&]() -> std::int32_t {
            // The whole label is built inside this function: set-up, drawing, print command. A
            // repeated attempt therefore starts from a cleared buffer, and a step that fails keeps
            // Print from running on half a label.
            std::int32_t s = SetUp(o, printer);
            if (s != 0) return s;
            s = draw();
            if (s != 0) {
                // Codes from -4200 down to -4249 count as a page that cannot be drawn, and the job
                // then gets drawReason. For instance -4210 is in the range, while -4250 is not and
                // is reported as a transfer that failed.
                drawFailed = s <= -4200 && s >= -4249;
                return s;
            }
            return Print(o, printer);
        },
        kAttempts, why);
    if (r == 0) return true;
    if (drawFailed) return Fail(job, drawReason, "the page cannot be drawn", why);
    return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the printer did not receive the label whole", why);
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    // One JobPage serves the whole job: StartPage refills it for each page and EndJob deletes it.
    // The page callbacks use the pointer without checking it, so this must run first.
    papplJobSetData(job, new JobPage);
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* o, pappl_device_t*, unsigned) {
    auto* page = static_cast<JobPage*>(papplJobGetData(job));
    const cups_page_header2_t& h = o->header;
    // WriteLine handles one byte a pixel, hence the 8-bit demand. The product is taken in 64 bits
    // because it is tested before the sides are: in 32 bits, 65536 x 65536 would wrap to 0 and
    // pass the pixel limit.
    if (h.cupsBitsPerPixel != 8 || h.cupsWidth == 0 || h.cupsHeight == 0 ||
        std::uint64_t{h.cupsWidth} * h.cupsHeight > kMaxPagePixels || h.cupsWidth > 65535 || h.cupsHeight > 65535) {
        return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "the raster page is not taken",
                    std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) + " pixels of " +
                        std::to_string(h.cupsBitsPerPixel) + " bits (8-bit grey, at most 100,000,000 pixels)");
    }
    page->width = h.cupsWidth;
    page->height = h.cupsHeight;
    // Remembered for WriteLine, which turns black levels into grey, so that EndPage can pass
    // either kind of page as grey.
    page->black = h.cupsColorSpace == CUPS_CSPACE_K;
    page->xdpi = h.HWResolution[0];
    page->ydpi = h.HWResolution[1];
    // Starts the page white. Lines that do not arrive, as in a raster cut short, leave white paper
    // instead of the previous page's pixels.
    page->grey.assign(std::size_t{h.cupsWidth} * h.cupsHeight, 255);
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
    auto* page = static_cast<JobPage*>(papplJobGetData(job));
    // Lines past the announced height are dropped without failing the job; writing them would run
    // beyond the buffer.
    if (y >= page->height) return true;
    std::uint8_t* row = page->grey.data() + std::size_t{y} * page->width;
    if (page->black) {
        // In the K colour space 255 is full black, in the buffer 0 is: a byte of 255 becomes 0 and
        // a byte of 0 becomes 255.
        for (std::uint32_t x = 0; x < page->width; ++x) row[x] = static_cast<std::uint8_t>(255 - line[x]);
    } else {
        std::memcpy(row, line, page->width);
    }
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t* o, pappl_device_t* device, unsigned) {
    auto* page = static_cast<JobPage*>(papplJobGetData(job));
    const LabelSize l = LabelOf(o);
    // A page at another resolution is drawn at the label's.
    const auto atDpi = [](std::uint32_t pixels, std::uint32_t from, std::int32_t to) -> std::int32_t {
        // Without a known resolution, or when it already matches the label's, one pixel is one
        // dot.
        if (from == 0 || static_cast<std::int32_t>(from) == to) return static_cast<std::int32_t>(pixels);
        // Adding half the divisor rounds to the nearest dot. 1000 pixels at 300 dpi on a 203 dpi
        // label give (203000 + 150) / 300 = 677, where plain division would give 676.
        return static_cast<std::int32_t>((std::uint64_t{pixels} * static_cast<std::uint32_t>(to) + from / 2) / from);
    };
    const std::int32_t pw = atDpi(page->width, page->xdpi, l.dpi), ph = atDpi(page->height, page->ydpi, l.dpi);
    // Place works in label dots, so it gets the converted size and not the raster's pixel counts.
    Placement p = Place(pw, ph, l.width, l.height, ScalingOf(o->print_scaling));
    // A size of 0 by 0 leaves the page at its own pixel count, which is right only if the
    // resolutions agree. A 1200 x 1800 page at 300 dpi on a 203 dpi label must be given its size,
    // 812 x 1218, or it would come out too large.
    if (p.widthDots == 0 && p.heightDots == 0 &&
        (pw != static_cast<std::int32_t>(page->width) || ph != static_cast<std::int32_t>(page->height))) {
        p.widthDots = pw, p.heightDots = ph;
    }
    const std::int32_t mode = ModeOf(o);
    const bool ok = SendLabel(
        job, device, o,
        [&] {
            // Can run more than once, so it only reads the pixels; they must stay in place until
            // SendLabel returns. The second page width is the row stride, as rows are stored
            // without padding.
            return LBL_DrawPixels(p.x, p.y, page->grey.data(), static_cast<std::int32_t>(page->width),
                                  static_cast<std::int32_t>(page->height), static_cast<std::int32_t>(page->width),
                                  TAVLEN_PIXELS_GREY, p.widthDots, p.heightDots, 0, mode);
        },
        PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    // Swapping with an empty vector gives the memory back now, which clear() would not. The
    // JobPage itself lives on until EndJob, and the next StartPage allocates again.
    std::vector<std::uint8_t>().swap(page->grey);
    return ok;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    delete static_cast<JobPage*>(papplJobGetData(job));
    // Clears the job's pointer so that nothing can reach the deleted page.
    papplJobSetData(job, nullptr);
    return true;
}

// PNG and JPEG files: decoded by the library itself, which refuses a
// damaged file cleanly.
bool PictureFilter(pappl_job_t* job, pappl_device_t* device, void*) {
    // These options belong to this function and must be deleted before it returns. That is why the
    // branches below store their result in ok and do not return early.
    pappl_pr_options_t* o = papplJobCreatePrintOptions(job, 1, false);
    if (o == nullptr) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "no memory", "for the job's options");
    papplJobSetImpressions(job, 1);
    const std::string path = papplJobGetFilename(job);
    const LabelSize l = LabelOf(o);
    std::int32_t pw = 0, ph = 0;
    bool ok = false;
    if (!PictureSize(path, pw, ph)) {
        ok = Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the picture cannot be read", "not a PNG or JPEG file");
    } else {
        // Unlike EndPage, this takes a picture's pixels as label dots without looking at a
        // resolution; the scaling option decides the size from there.
        const Placement p = Place(pw, ph, l.width, l.height, ScalingOf(o->print_scaling));
        std::int32_t mode = ModeOf(o);
        // With content left on automatic, a JPEG is treated as a photo, while a PNG keeps the mode
        // from ModeOf. An explicit content choice by the client is respected for both.
        if (o->print_content_optimize == PAPPL_CONTENT_AUTO && !std::strcmp(papplJobGetFormat(job), "image/jpeg")) {
            mode = ConversionMode(Content::kPhoto,
                                  o->print_quality == IPP_QUALITY_DRAFT ? Quality::kDraft : Quality::kNormal);
        }
        // Held in a local variable that outlives SendLabel, because the drawing function refers to
        // it again at each attempt.
        const std::u16string file = Utf16(path);
        ok = SendLabel(
            job, device, o, [&] { return LBL_DrawImage(p.x, p.y, Text(file), p.widthDots, p.heightDots, 0, mode); },
            PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    }
    // The filter does its own page counting, and counts the page only once the label has arrived
    // whole.
    if (ok) papplJobSetImpressionsCompleted(job, 1);
    papplJobDeletePrintOptions(o);
    return ok;
}

// A raw command stream, sent once as LBL_SendFile sends a file: it may hold
// several labels, so a cut transfer is not sent again.
bool PrintRaw(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    auto* connection = static_cast<Connection*>(papplDeviceGetData(device));
    const std::u16string file = Utf16(papplJobGetFilename(job));
    std::string why;
    // No SetUp or Print surrounds the file: the stream has to bring its own label size, settings
    // and print commands, and the job's options do not affect it.
    if (connection->Send([&] { return LBL_SendFile(Text(file)); }, 1, why) != 0) {
        return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the command stream was not sent whole", why);
    }
    return true;
}

const char* TestPage(pappl_printer_t*, char* buffer, std::size_t size) {
    std::snprintf(buffer, size, "%s", g_testPage.c_str());
    return buffer;
}

// Only writes the message to the log; nothing is sent to the printer. The message may be null.
void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

// The printer's reasons from what its device told last.
void ApplyState(pappl_printer_t* printer) {
    const UriState u = StateOf(papplPrinterGetDeviceURI(printer));
    const auto bit = [](bool on, pappl_preason_t reason) { return on ? reason : pappl_preason_t{PAPPL_PREASON_NONE}; };
    // The reasons this code looks after. Those not on now are passed as the ones to remove, so a
    // reason disappears when its cause does, while reasons outside this set are left alone. With
    // just OFFLINE on, MEDIA_EMPTY and OTHER are cleared.
    const pappl_preason_t managed = PAPPL_PREASON_OFFLINE | PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_OTHER;
    const pappl_preason_t on = bit(u.open.offline || u.status.offline, PAPPL_PREASON_OFFLINE) |
                               bit(u.status.mediaEmpty, PAPPL_PREASON_MEDIA_EMPTY) |
                               bit(u.status.other, PAPPL_PREASON_OTHER);
    papplPrinterSetReasons(printer, on, static_cast<pappl_preason_t>(managed & ~on));
    // PAPPL shows a printer whose device does not open as "stopped" and
    // "paused"; the job that waits for it says why.
    if (!u.open.text.empty()) {
        papplPrinterIterateActiveJobs(
            printer,
            [](pappl_job_t* job, void* data) {
                // Starting at the first active job and taking at most one, this reaches the job
                // that holds the printer. One that is not processing yet keeps its message.
                if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) {
                    papplJobSetMessage(job, "Waiting for the printer, tried again every 5 seconds: %s",
                                       static_cast<const std::string*>(data)->c_str());
                }
            },
            const_cast<std::string*>(&u.open.text), 1, 1);
    }
}

// USB and serial printers are asked for their status while idle: every 5
// seconds, or every 60 when the last request had no answer (a serial
// request waits up to half a second for one, on the server's main loop).
constexpr int kStatusSeconds = 5, kNoAnswerSeconds = 60;

void AskStatus(pappl_printer_t* printer) {
    Target target;
    const std::string uri = papplPrinterGetDeviceURI(printer);
    // Network printers are not asked; what is shown for them comes from whether the connection
    // opens.
    if (!ParseTarget(uri, target).empty() || (target.kind != Target::Kind::kUsb && target.kind != Target::Kind::kCom)) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    {
        // The lock covers just this block. Opening the device below calls DeviceOpen, which takes
        // the same mutex through SetOpenState.
        const std::lock_guard<std::mutex> lock(g_statesMutex);
        UriState& u = g_states[uri];
        if (now < u.nextAsk) return;
        // Booked before the printer is asked, so printers sharing a URI do not both ask, and a
        // busy or unopened device is tried again after 5 seconds and not at each tick.
        u.nextAsk = now + kStatusSeconds;
    }
    // A status request must not compete with a job for the device, so a printer that is working or
    // has jobs waiting is left alone.
    if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE || papplPrinterGetNumberOfActiveJobs(printer) > 0) return;
    pappl_device_t* device = papplPrinterOpenDevice(printer);
    if (device == nullptr) return;  // DeviceOpen kept why
    int status = 0;
    std::string why;
    if (static_cast<Connection*>(papplDeviceGetData(device))->ReadStatus(status, why)) {
        const DeviceState s = target.kind == Target::Kind::kUsb ? FromUsbStatus(status) : FromSerialStatus(status);
        // Logs a condition when it changes, not at each request: an empty roll gives one warning
        // and not one every 5 seconds. The comparison has to come before SetStatusState replaces
        // the old value.
        if (!(s == StateOf(uri).status) && !s.text.empty()) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "%s", s.text.c_str());
        }
        SetStatusState(uri, s);
    } else {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "No status from the printer: %s", why.c_str());
        const std::lock_guard<std::mutex> lock(g_statesMutex);
        // Overrides the 5 seconds booked above. With now at 1000, the next request moves from 1005
        // to 1060. The last known status is kept.
        g_states[uri].nextAsk = now + kNoAnswerSeconds;
    }
    papplPrinterCloseDevice(printer);
}

bool Status(pappl_printer_t* printer) {
    // Shows what is already known and does no device traffic; asking the printer is left to
    // StatusTimer.
    ApplyState(printer);
    return true;
}

// The printers' reasons follow their devices once a second, also while a
// job waits for its device.
bool StatusTimer(pappl_system_t* system, void*) {
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* p, void*) {
            // Asking comes first, so that a fresh answer shows in the printer's reasons within the
            // same tick.
            AskStatus(p);
            ApplyState(p);
        },
        nullptr);
    // True keeps the timer running; false would end it.
    return true;
}

// Nothing to free: the names that Driver stores in the driver data point to static text.
void DeletePrinter(pappl_printer_t*, pappl_pr_driver_data_t*) {}

// ---- Drivers.

struct Model {
    const char* name;
    const char* description;
    int dpi;
    int widthDots;  // the widest label the head prints
};

// Driver looks names up here, while PAPPL offers those in g_drivers, so both tables need the same
// names. A further model also needs another row in Driver's customMax.
const Model kModels[] = {
    {"tavlen_203dpi", "TAVLEN label printer 203 dpi", 203, 832},
    {"tavlen_300dpi", "TAVLEN label printer 300 dpi", 300, 1248},
    {"tavlen_600dpi", "TAVLEN label printer 600 dpi", 600, 2496},
};

pappl_pr_driver_t g_drivers[] = {
    {"tavlen_203dpi", "TAVLEN label printer 203 dpi", "MFG:TAVLEN;MDL:203 dpi;CMD:TAVLEN;", nullptr},
    {"tavlen_300dpi", "TAVLEN label printer 300 dpi", "MFG:TAVLEN;MDL:300 dpi;CMD:TAVLEN;", nullptr},
    {"tavlen_600dpi", "TAVLEN label printer 600 dpi", "MFG:TAVLEN;MDL:600 dpi;CMD:TAVLEN;", nullptr},
};

constexpr int kMargin = 1;  // hundredths of mm

// Standard size names in PWG form. Driver offers those whose width fits the model's head: 4 inches
// at 203 dpi is 812 of 832 dots.
const char* const kMedia[] = {
    "oe_4x6-label_4x6in",           "oe_4x4-label_4x4in",
    "oe_4x3-label_4x3in",           "oe_4x2-label_4x2in",
    "oe_3x2-label_3x2in",           "oe_3x1-label_3x1in",
    "oe_2x1-label_2x1in",           "oe_2.25x1.25-label_2.25x1.25in",
    "oe_2.25x0.5-label_2.25x0.5in", "oe_1.25x0.25-label_1.25x0.25in",
    "om_100x150mm_100x150mm",       "om_100x50mm_100x50mm",
    "om_57x32mm_57x32mm",           "om_60x40mm_60x40mm",
    "om_50x25mm_50x25mm",
};

// Fills in what a printer of the named model can do and which callbacks serve it; an unknown name
// returns false. The defaults set here are what SetUp, Print and LabelOf later meet in the job
// options and driver data.
bool Driver(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* d, ipp_t** attrs,
            void*) {
    const Model* model = nullptr;
    for (const Model& m : kModels) {
        if (!std::strcmp(m.name, driverName)) model = &m;
    }
    if (model == nullptr) return false;
    std::snprintf(d->make_and_model, sizeof d->make_and_model, "%s", model->description);
    d->delete_cb = DeletePrinter;
    d->identify_cb = Identify;
    // Files in the raw format go to PrintRaw. Raster jobs go through the callbacks below:
    // StartJob, then StartPage, WriteLine for the lines and EndPage for each page, and EndJob
    // last.
    d->printfile_cb = PrintRaw;
    d->rstartjob_cb = StartJob;
    d->rstartpage_cb = StartPage;
    d->rwriteline_cb = WriteLine;
    d->rendpage_cb = EndPage;
    d->rendjob_cb = EndJob;
    d->status_cb = Status;
    d->testpage_cb = TestPage;
    d->format = kRawFormat;
    d->ppm = 60;
    d->kind = PAPPL_KIND_LABEL | PAPPL_KIND_ROLL;
    d->orient_default = IPP_ORIENT_PORTRAIT;
    d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    d->content_default = PAPPL_CONTENT_AUTO;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    // 8-bit grey only: PAPPL hands the driver the client's lines as they
    // are, and only an 8-bit page header tells their layout.
    d->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    d->duplex = PAPPL_DUPLEX_NONE;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    // A single resolution, the head's own, so sizes in dots are worked out for the real head.
    d->num_resolution = 1;
    d->x_resolution[0] = d->y_resolution[0] = model->dpi;
    d->x_default = d->y_default = model->dpi;
    // Margins of 0.01 mm, not 0: a CUPS 2.4 driverless queue names every
    // size of a printer without margins "NAME.Borderless" but its default
    // "NAME", which then matches no size, and prints on Letter.
    d->left_right = d->bottom_top = kMargin;
    d->borderless = false;
    d->num_media = 0;
    for (const char* m : kMedia) {
        pwg_media_t* pwg = pwgMediaForPWG(m);
        // Skips names that the PWG parser does not know and sizes wider than the head.
        if (pwg == nullptr || Dots(pwg->width, model->dpi) > model->widthDots) continue;
        d->media[d->num_media++] = m;
    }
    // The media list stores pointers, so this text must outlive the call. Each model has its own
    // row, so printers of different models do not overwrite each other's limit.
    static char customMax[3][64];
    const int index = static_cast<int>(model - kModels);
    // Taking off 0.005 keeps the two-decimal rounding from going past the head. 832 / 203 is
    // 4.0985, which would print as 4.10 and need over 832 dots; 4.0935 prints as 4.09.
    std::snprintf(customMax[index], sizeof customMax[index], "custom_max_%.2fx39in",
                  static_cast<double>(model->widthDots) / model->dpi - 0.005);
    d->media[d->num_media++] = "custom_min_0.25x0.25in";
    d->media[d->num_media++] = customMax[index];
    d->num_source = 1;
    d->source[0] = "main-roll";
    // 4 x 6 inches in hundredths of a millimetre. It has to agree with the size name set below.
    d->media_default.size_width = 10160;
    d->media_default.size_length = 15240;
    std::snprintf(d->media_default.size_name, sizeof d->media_default.size_name, "%s", "oe_4x6-label_4x6in");
    std::snprintf(d->media_default.source, sizeof d->media_default.source, "%s", "main-roll");
    std::snprintf(d->media_default.type, sizeof d->media_default.type, "%s", "labels");
    d->media_default.tracking = PAPPL_MEDIA_TRACKING_GAP;
    d->media_default.left_margin = d->media_default.right_margin = kMargin;
    d->media_default.top_margin = d->media_default.bottom_margin = kMargin;
    // Copies the finished default, so the default's fields must all be set before this line.
    d->media_ready[0] = d->media_default;
    d->tracking_supported = PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_MARK | PAPPL_MEDIA_TRACKING_CONTINUOUS;
    d->num_type = 3;
    d->type[0] = "labels";
    d->type[1] = "labels-continuous";
    d->type[2] = "continuous";
    // Offsets are in hundredths of a millimetre: 15 mm either way, as for the tear offset below.
    d->top_offset_supported[0] = -1500;
    d->top_offset_supported[1] = 1500;
    d->mode_supported = PAPPL_LABEL_MODE_TEAR_OFF | PAPPL_LABEL_MODE_CUTTER;
    d->mode_configured = PAPPL_LABEL_MODE_TEAR_OFF;
    d->tear_offset_supported[0] = -1500;
    d->tear_offset_supported[1] = 1500;
    // Speeds are in hundredths of a millimetre a second, so this is 1 to 12 inches a second. The
    // default of 0 makes SetUp send no speed.
    d->speed_supported[0] = 2540;
    d->speed_supported[1] = 12 * 2540;
    d->speed_default = 0;
    d->darkness_supported = 16;
    d->darkness_configured = 50;
    // 0 means no darkness of the job's own, which makes SetUp fall back to darkness_configured.
    d->darkness_default = 0;
    d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->has_supplies = true;

    // What IPP Everywhere asks for beyond PAPPL's own attributes.
    ipp_t* a = ippNew();
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    // The count passed with each list, 3 here and 2 for the overrides, must follow the array's
    // length.
    static const char* const intents[] = {"auto", "perceptual", "relative"};
    ippAddStrings(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", 3, nullptr, intents);
    ippAddBoolean(a, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    static const char* const overrides[] = {"document-number", "pages"};
    ippAddStrings(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr, overrides);
    *attrs = a;
    return true;
}

// Picks the driver when a printer is added automatically. The maker's name is all that is matched,
// so a TAVLEN device gets the 203 dpi driver whatever its model; a null result means no driver
// fits.
const char* AutoAdd(const char*, const char*, const char* deviceId, void*) {
    if (deviceId == nullptr) return nullptr;
    return std::strstr(deviceId, "MFG:TAVLEN;") != nullptr ? "tavlen_203dpi" : nullptr;
}

void Created(pappl_printer_t* printer, void*) {
    // Driver declares supplies, so the printer needs at least one. A level of -1 says that the
    // amount left is unknown.
    pappl_supply_t supply{};
    supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
    std::snprintf(supply.description, sizeof supply.description, "%s", "Labels");
    supply.is_consumed = true;
    supply.level = -1;
    supply.type = PAPPL_SUPPLY_TYPE_OTHER;
    papplPrinterSetSupplies(printer, 1, &supply);
    // PAPPL 1.3 announces a printer by DNS-SD when the system starts, but
    // not one added while it runs: setting its DNS-SD name announces it.
    char name[256];
    if (papplPrinterGetDNSSDName(printer, name, sizeof name) != nullptr) papplPrinterSetDNSSDName(printer, name);
}

// ---- The system.

std::string g_stateFile;

bool Save(pappl_system_t* system, void*) { return papplSystemSaveState(system, g_stateFile.c_str()); }

// A PNG test label: a frame, a checkerboard and bars, one bit a dot.
std::string WriteTestPage(const std::string& dir) {
    const std::string path = dir + "/testpage.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The cleanup then closes the file and
    // returns an empty path, as when the file cannot be created.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return "";
    }
    // In dots this fits the default 4 x 6 inch label at 203 dpi, which is 812 x 1218.
    const int w = 800, h = 1200;
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((w + 7) / 8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
            // Squares of 50 dots, 12 across and 8 down. The top left one is black: at x = 100, y =
            // 100 the sum is 2 + 2, which is even.
            const bool board = y >= 100 && y < 500 && x >= 100 && x < 700 && ((x / 50 + y / 50) % 2 == 0);
            // The bars widen from left to right: the divisor is 2 for x from 100 to 199 and
            // reaches 7 from 600 to 699.
            const bool bars = y >= 600 && y < 1000 && x >= 100 && x < 700 && ((x / (2 + (x - 100) / 100)) % 2 == 0);
            const bool black = frame || board || bars;
            if (black) {
                // In one-bit grey a 0 bit is black, and the leftmost pixel is the highest bit: x =
                // 10 is mask 0x20 in byte 1. The row buffer is reused for each line, so white
                // pixels have to set their bit again.
                row[x / 8] = static_cast<png_byte>(row[x / 8] & ~(0x80 >> (x % 8)));
            } else {
                row[x / 8] = static_cast<png_byte>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

// A missing or unknown value gives the warning level and is not treated as an error.
pappl_loglevel_t LogLevel(const char* value) {
    if (value == nullptr) return PAPPL_LOGLEVEL_WARN;
    if (!std::strcmp(value, "debug")) return PAPPL_LOGLEVEL_DEBUG;
    if (!std::strcmp(value, "info")) return PAPPL_LOGLEVEL_INFO;
    if (!std::strcmp(value, "error")) return PAPPL_LOGLEVEL_ERROR;
    if (!std::strcmp(value, "fatal")) return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_WARN;
}

// PAPPL's main loop calls this to build the server. Returning null stops the start.
pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void*) {
    const char* value = nullptr;
    // 0 leaves the choice of port to PAPPL.
    int port = 0;
    if ((value = cupsGetOption("server-port", numOptions, options)) != nullptr) {
        port = std::atoi(value);
        if (port < 0 || port > 65535) {
            std::fprintf(stderr, "%s: bad server-port '%s'\n", kName, value);
            return nullptr;
        }
    }
    std::string spool;
    if ((value = cupsGetOption("spool-directory", numOptions, options)) != nullptr) {
        spool = value;
    } else if (getuid() == 0) {
        spool = "/var/spool/tavlen-ipp";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // The user ID in the name keeps the servers of different users in separate directories.
        spool = std::string(tmp ? tmp : "/tmp") + "/tavlen-ipp-" + std::to_string(getuid());
    }
    mkdir(spool.c_str(), 0700);
    const char* logFile = cupsGetOption("log-file", numOptions, options);
    // PAPPL takes "-" as standard error.
    if (logFile == nullptr) logFile = "-";
    const pappl_loglevel_t level = LogLevel(cupsGetOption("log-level", numOptions, options));
    const char* hostname = cupsGetOption("server-hostname", numOptions, options);

    const pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                      PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system =
        papplSystemCreate(soptions, kName, port, "_print,_universal", spool.c_str(), logFile, level, nullptr, false);
    if (system == nullptr) return nullptr;
    g_system = system;
    // Loopback unless told otherwise.
    papplSystemAddListeners(system, hostname ? hostname : "localhost");
    papplSystemSetHostName(system, hostname ? hostname : "localhost");
    // Must come before the state is loaded: saved printers are created again through these
    // drivers.
    papplSystemSetPrinterDrivers(system, static_cast<int>(sizeof g_drivers / sizeof g_drivers[0]), g_drivers, AutoAdd,
                                 Created, Driver, nullptr);
    papplSystemSetFooterHTML(system, "tavlen-ipp " TAVLEN_VERSION ": labels through the TAVLEN library.");
    pappl_version_t version{};
    std::snprintf(version.name, sizeof version.name, "%s", kName);
    std::snprintf(version.sversion, sizeof version.sversion, "%s", TAVLEN_VERSION);
    version.version[0] = TAVLEN_VERSION_MAJOR;
    version.version[1] = TAVLEN_VERSION_MINOR;
    version.version[2] = TAVLEN_VERSION_PATCH;
    papplSystemSetVersions(system, 1, &version);
    // PAPPL looks for a filter to the printer's own format before its own
    // filters to raster: these take PNG and JPEG files from PAPPL's.
    papplSystemAddMIMEFilter(system, "image/png", kRawFormat, PictureFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", kRawFormat, PictureFilter, nullptr);
    // First run at once, then every second. AskStatus itself spaces out the requests to a printer.
    papplSystemAddTimerCallback(system, 0, 1, StatusTimer, nullptr);
    g_testPage = WriteTestPage(spool);
    // Printers and their settings live in the spool directory.
    g_stateFile = spool + "/tavlen-ipp.state";
    // On a first start there is no state file yet, so the result is not checked. The save callback
    // is set afterwards, when the saved printers are back, so a half-loaded state is not written
    // over the file.
    papplSystemLoadState(system, g_stateFile.c_str());
    papplSystemSetSaveCallback(system, Save, nullptr);
    return system;
}

}  // namespace
}  // namespace tavlen_ipp

int main(int argc, char* argv[]) {
    using namespace tavlen_ipp;
    // Both schemes must be registered before papplMainloop, whose sub-commands list and open
    // devices by them. They share the same callbacks, so ParseTarget sees URIs of either scheme.
    papplDeviceAddScheme("tavlen", PAPPL_DEVTYPE_CUSTOM_LOCAL, DeviceList, DeviceOpen, DeviceClose, DeviceRead,
                         DeviceWrite, DeviceStatus, nullptr);
    // The web page's "Network Printer" makes socket://HOST:PORT/: the same
    // network connection through the library (DeviceList lists the
    // network printers already).
    papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, NoDevices, DeviceOpen, DeviceClose, DeviceRead, DeviceWrite,
                         DeviceStatus, nullptr);
    // The driver table, AutoAdd and Driver are given here as well as in MakeSystem, so the two
    // calls have to be changed together.
    return papplMainloop(argc, argv, TAVLEN_VERSION, nullptr, static_cast<int>(sizeof g_drivers / sizeof g_drivers[0]),
                         g_drivers, AutoAdd, Driver, nullptr, nullptr, MakeSystem, nullptr, nullptr);
}
