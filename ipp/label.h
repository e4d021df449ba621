// What one label of a job needs from the job's options, worked out without
// PAPPL or the library, so that the choices are tested on their own: the
// label's size in dots, where and how large the page's picture goes, and
// which of the library's conversions draws it.
#pragma once

#include <cstdint>

namespace tavlen_ipp {

// print-scaling, as PAPPL's bits.
enum class Scaling { kAuto, kAutoFit, kFill, kFit, kNone };

// print-content-optimize and print-quality, reduced to what they choose.
enum class Content { kAuto, kText, kGraphic, kTextAndGraphic, kPhoto };
enum class Quality { kDraft, kNormal, kHigh };

// Dots for hundredths of millimetres at dpi dots per inch, to the nearest.
std::int32_t Dots(std::int32_t hundredthsMm, std::int32_t dpi);

// The library's conversion mode for a page: photos are error-diffused
// (Floyd-Steinberg; draft quality the ordered matrix, which is quicker to
// print cleanly), everything else thresholded at the middle grey, so that
// text, lines and the bars of barcodes stay sharp.
std::int32_t ConversionMode(Content content, Quality quality);

// Where a picture of pictureWidth x pictureHeight dots (at the printer's
// resolution) goes on a label of labelWidth x labelHeight dots:
//   none: as it is, centred (what is outside the label is cut off by it);
//   fit: as large as fits, proportions kept, centred;
//   fill: as small as covers the label, proportions kept, centred;
//   auto, auto-fit: fit when it is larger than the label, else none.
// widthDots/heightDots are the size to draw it at (0 for the side that
// follows from the other), x/y its top left corner.
struct Placement {
    std::int32_t x, y, widthDots, heightDots;
};
Placement Place(std::int32_t pictureWidth, std::int32_t pictureHeight, std::int32_t labelWidth,
                std::int32_t labelHeight, Scaling scaling);

// The printer's darkness level 0 to 15 for an IPP print-darkness of 0 to
// 100, and the speed in whole inches per second (at least 1) for an IPP
// print-speed in hundredths of millimetres per second.
std::int32_t DarknessLevel(std::int32_t printDarkness);
std::int32_t SpeedInches(std::int32_t printSpeed);

}  // namespace tavlen_ipp
