// The picture pipeline: decoded rows in bands, luminance, area-average
// scaling, threshold or dithering, turned into the label's bitmap.
#include <cstring>
#include <utility>

#include "graphics/picture_pipeline.h"
#include "transport/scoped.h"

namespace tavlen::picture {

using tavlen::HeapArray;

namespace {

// Decoded rows are read in bands of about this many bytes.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// The 8 x 8 ordered matrix: each of 0..63 once, neighbours far apart.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Scales luminance rows by area averaging. Horizontally input pixel i
// covers [i * W, (i + 1) * W) and output dot X covers [X * w, (X + 1) * w)
// in units of 1 / (w * W) of the picture's width (the same vertically), so
// every overlap is a whole number and each dot's grey is the exact mean of
// the luminance under it, rounded to the nearest (halves up).
class Scaler {
public:
    Scaler(const Geometry& g)
        : w_(g.pictureWidth),
          h_(g.pictureHeight),
          W_(g.scaledWidth),
          H_(g.scaledHeight),
          lum_(w_),
          across_(std::size_t{W_} + 1),
          sum_(W_),
          grey_(W_),
          shrinks_(W_ <= w_),
          column_(shrinks_ ? w_ : 0),
          first_(shrinks_ ? w_ : 0),
          second_(shrinks_ ? w_ : 0) {
        if (!ok() || !shrinks_) return;
        // Shrinking across, each pixel falls in one dot or two neighbours:
        // its overlap with each, found once.
        std::uint64_t X = 0;
        for (std::uint32_t i = 0; i < w_; ++i) {
            const std::uint64_t start = std::uint64_t{i} * W_, end = start + W_;
            const std::uint64_t xEnd = (X + 1) * w_;
            column_[i] = static_cast<std::uint32_t>(X);
            if (end <= xEnd) {
                first_[i] = static_cast<std::uint32_t>(end - start);
                second_[i] = 0;
                if (end == xEnd) ++X;
            } else {
                first_[i] = static_cast<std::uint32_t>(xEnd - start);
                second_[i] = static_cast<std::uint32_t>(end - xEnd);
                ++X;
            }
        }
    }
    bool ok() const {
        return lum_.get() && across_.get() && sum_.get() && grey_.get() &&
               (!shrinks_ || (column_.get() && first_.get() && second_.get()));
    }

    // The luminance of one row of R, G, B, A pixels, in a buffer of the
    // scaler's, for Feed.
    const std::uint8_t* Luminances(const std::uint8_t* rgba) {
        for (std::uint32_t i = 0; i < w_; ++i)
            lum_[i] = static_cast<std::uint8_t>(Luminance(rgba + 4 * std::size_t{i}));
        return lum_.get();
    }

    // Feeds the next picture row as its luminance; `emit(y, grey)` gets each
    // finished row.
    template <class Emit>
    void Feed(const std::uint8_t* lum, Emit&& emit) {
        if (W_ == w_ && H_ == h_) {
            // At its own size each dot is the mean of one pixel: the row
            // itself.
            emit(Y_, lum);
            ++row_, ++Y_;
            return;
        }
        std::memset(across_.get(), 0, sizeof(std::uint64_t) * (std::size_t{W_} + 1));
        if (shrinks_) {
            for (std::uint32_t i = 0; i < w_; ++i) {
                const std::uint64_t l = lum[i];
                across_[column_[i]] += l * first_[i];
                across_[column_[i] + 1] += l * second_[i];
            }
        } else {
            std::uint64_t X = 0;
            for (std::uint32_t i = 0; i < w_; ++i) {
                std::uint64_t start = std::uint64_t{i} * W_;
                const std::uint64_t end = start + W_;
                while (start < end) {
                    const std::uint64_t xEnd = (X + 1) * w_;
                    const std::uint64_t seg = (end < xEnd ? end : xEnd) - start;
                    across_[X] += lum[i] * seg;
                    start += seg;
                    if (start == xEnd) ++X;
                }
            }
        }
        std::uint64_t start = std::uint64_t{row_} * H_;
        const std::uint64_t end = start + H_;
        ++row_;
        while (start < end) {
            const std::uint64_t yEnd = (std::uint64_t{Y_} + 1) * h_;
            const std::uint64_t seg = (end < yEnd ? end : yEnd) - start;
            for (std::uint32_t x = 0; x < W_; ++x) sum_[x] += across_[x] * seg;
            start += seg;
            if (start == yEnd) {
                const std::uint64_t area = std::uint64_t{w_} * h_;
                for (std::uint32_t x = 0; x < W_; ++x) {
                    grey_[x] = static_cast<std::uint8_t>((sum_[x] + area / 2) / area);
                    sum_[x] = 0;
                }
                emit(Y_, grey_.get());
                ++Y_;
            }
        }
    }
    void Restart() {
        row_ = Y_ = 0;
        std::memset(sum_.get(), 0, sizeof(std::uint64_t) * W_);
    }

private:
    std::uint32_t w_, h_, W_, H_;
    HeapArray<std::uint8_t> lum_;
    HeapArray<std::uint64_t> across_;  // the current picture row scaled across (one spare place)
    HeapArray<std::uint64_t> sum_;     // the output row being gathered
    HeapArray<std::uint8_t> grey_;
    bool shrinks_;
    HeapArray<std::uint32_t> column_, first_, second_;
    std::uint32_t row_ = 0, Y_ = 0;
};

// Puts dot (x, y) of the scaled picture into the label's bitmap, turned
// clockwise by `rotation` quarter turns.
class Placer {
public:
    Placer(const Geometry& g, std::int32_t rotation, Bitmap& out)
        : w_(g.scaledWidth), h_(g.scaledHeight), rotation_(static_cast<std::uint32_t>(rotation)), out_(out) {}
    void Set(std::uint32_t x, std::uint32_t y) {
        const DotPlace p = TurnedInPicture(rotation_, w_, h_, x, y);
        out_.Set(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
    }

private:
    std::uint32_t w_, h_;
    std::uint32_t rotation_;
    Bitmap& out_;
};

// Reads the whole picture once, band by band, through the scaler.
template <class Emit>
std::int32_t ReadAll(RowSource& source, Scaler& scaler, Emit&& emit) {
    const std::uint32_t w = source.width();
    const std::uint32_t h = source.height();
    if (source.GreyRow(0) != nullptr) {
        for (std::uint32_t y = 0; y < h; ++y) scaler.Feed(source.GreyRow(y), emit);
        return 0;
    }
    std::size_t bandRows = kBandBytes / (std::size_t{4} * w);
    if (bandRows < 1) bandRows = 1;
    if (bandRows > h) bandRows = h;
    HeapArray<std::uint8_t> band(bandRows * 4 * w);
    if (band.get() == nullptr) return kNoMemory;
    for (std::uint32_t y = 0; y < h;) {
        const auto rows = static_cast<std::uint32_t>(h - y < bandRows ? h - y : bandRows);
        if (const std::int32_t r = source.Read(band.get(), rows); r != 0) return r;
        for (std::uint32_t i = 0; i < rows; ++i)
            scaler.Feed(scaler.Luminances(band.get() + std::size_t{4} * w * i), emit);
        y += rows;
    }
    return 0;
}

// The automatic threshold: the grey t that best splits the histogram into
// a dark part (grey <= t) and a light part, by the largest between-class
// variance; the lowest such t on a tie. A picture of one tone gets 127.
std::uint32_t OtsuThreshold(const std::uint64_t (&hist)[256]) {
    std::uint64_t total = 0, totalSum = 0;
    for (std::uint32_t g = 0; g < 256; ++g) total += hist[g], totalSum += g * hist[g];
    std::uint64_t w0 = 0, sum0 = 0;
    double best = -1.0;
    std::uint32_t bestT = 127;
    for (std::uint32_t t = 0; t < 255; ++t) {
        w0 += hist[t];
        sum0 += t * hist[t];
        const std::uint64_t w1 = total - w0;
        if (w0 == 0 || w1 == 0) continue;
        const std::uint64_t sum1 = totalSum - sum0;
        const double d =
            static_cast<double>(sum0) * static_cast<double>(w1) - static_cast<double>(sum1) * static_cast<double>(w0);
        const double v = d * d / (static_cast<double>(w0) * static_cast<double>(w1));
        if (v > best) best = v, bestT = t;
    }
    return bestT;
}

}  // namespace

std::int32_t CheckRequest(const Request& r) {
    if (r.widthDots < 0 || r.heightDots < 0) return kBadSize;
    if (r.rotation < 0 || r.rotation > 3) return kBadRotation;
    if (r.mode < kModeOrdered || r.mode > 255) return kBadMode;
    return 0;
}

std::int32_t CheckPixels(const Pixels& p) {
    if (p.format != 1 && p.format != 3 && p.format != 4) return kBadFormat;
    if (p.width < 1 || p.height < 1 || p.stride < 0 ||
        static_cast<std::uint64_t>(p.stride) <
            std::uint64_t{static_cast<std::uint32_t>(p.width)} * static_cast<std::uint32_t>(p.format)) {
        return kBadLayout;
    }
    return 0;
}

std::int32_t MemoryRows::Read(std::uint8_t* rgba, std::uint32_t rows) {
    const std::uint32_t w = width();
    for (std::uint32_t k = 0; k < rows; ++k, ++next_) {
        const std::uint8_t* in = Row(next_);
        std::uint8_t* out = rgba + std::size_t{4} * w * k;
        if (p_.format == 4) {
            std::memcpy(out, in, std::size_t{4} * w);
            continue;
        }
        for (std::uint32_t x = 0; x < w; ++x, in += p_.format, out += 4) {
            out[0] = in[0];
            out[1] = p_.format == 3 ? in[1] : in[0];
            out[2] = p_.format == 3 ? in[2] : in[0];
            out[3] = 255;
        }
    }
    return 0;
}

std::int32_t Plan(std::uint32_t width, std::uint32_t height, const Request& request, Geometry& out) {
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        std::uint64_t{width} * height > kMaxPicturePixels) {
        return kPictureTooLarge;
    }
    const bool across = request.rotation % 2 == 1;
    // The asked size before the turn.
    std::uint64_t sw = static_cast<std::uint32_t>(across ? request.heightDots : request.widthDots);
    std::uint64_t sh = static_cast<std::uint32_t>(across ? request.widthDots : request.heightDots);
    if (sw == 0 && sh == 0) {
        sw = width, sh = height;
    } else if (sw == 0) {
        sw = (2 * sh * width + height) / (2 * std::uint64_t{height});
        if (sw == 0) sw = 1;
    } else if (sh == 0) {
        sh = (2 * sw * height + width) / (2 * std::uint64_t{width});
        if (sh == 0) sh = 1;
    }
    if (sw > kMaxDots || sh > kMaxDots) return kResultTooLarge;
    out.pictureWidth = width, out.pictureHeight = height;
    out.scaledWidth = static_cast<std::uint32_t>(sw), out.scaledHeight = static_cast<std::uint32_t>(sh);
    out.labelWidth = across ? out.scaledHeight : out.scaledWidth;
    out.labelHeight = across ? out.scaledWidth : out.scaledHeight;
    out.rotation = request.rotation;
    return 0;
}

std::int32_t Convert(RowSource& source, const Geometry& g, std::int32_t mode, Bitmap& out) {
    if (!out.Allocate(kProcessHeap, g.labelWidth, g.labelHeight)) return kNoMemory;
    Scaler scaler(g);
    if (!scaler.ok()) return kNoMemory;
    Placer place(g, g.rotation, out);
    const std::uint32_t W = g.scaledWidth;

    if (mode >= 1 || mode == kModeOtsu) {
        std::uint32_t below = static_cast<std::uint32_t>(mode);
        if (mode == kModeOtsu) {
            std::uint64_t hist[256] = {};
            if (const std::int32_t r = ReadAll(source, scaler,
                                               [&](std::uint32_t, const std::uint8_t* grey) {
                                                   for (std::uint32_t x = 0; x < W; ++x) ++hist[grey[x]];
                                               });
                r != 0) {
                return r;
            }
            below = OtsuThreshold(hist) + 1;
            if (const std::int32_t r = source.Rewind(); r != 0) return r;
            scaler.Restart();
        }
        return ReadAll(source, scaler, [&](std::uint32_t y, const std::uint8_t* grey) {
            for (std::uint32_t x = 0; x < W; ++x) {
                if (grey[x] < below) place.Set(x, y);
            }
        });
    }
    if (mode == kModeOrdered) {
        return ReadAll(source, scaler, [&](std::uint32_t y, const std::uint8_t* grey) {
            for (std::uint32_t x = 0; x < W; ++x) {
                if (grey[x] < 4u * kBayer[y % 8][x % 8] + 2u) place.Set(x, y);
            }
        });
    }
    // Error diffusion, left to right on every row. The errors carried to the
    // next rows live in rows of W + 4 with two spare places on each side.
    const std::size_t span = std::size_t{W} + 4;
    HeapArray<std::int32_t> errors(3 * span);
    if (errors.get() == nullptr) return kNoMemory;
    std::int32_t* rows[3] = {errors.get(), errors.get() + span, errors.get() + 2 * span};
    const bool atkinson = mode == kModeAtkinson;
    return ReadAll(source, scaler, [&](std::uint32_t y, const std::uint8_t* grey) {
        std::int32_t* cur = rows[0] + 2;
        std::int32_t* next = rows[1] + 2;
        std::int32_t* after = rows[2] + 2;
        for (std::ptrdiff_t x = 0; x < static_cast<std::ptrdiff_t>(W); ++x) {
            const std::int32_t v = grey[x] + cur[x];
            const bool dot = v < 128;
            if (dot) place.Set(static_cast<std::uint32_t>(x), y);
            const std::int32_t e = v - (dot ? 0 : 255);
            if (atkinson) {
                const std::int32_t part = e / 8;
                cur[x + 1] += part, cur[x + 2] += part;
                next[x - 1] += part, next[x] += part, next[x + 1] += part;
                after[x] += part;
            } else {
                const std::int32_t right = e * 7 / 16, below = e * 5 / 16, left = e * 3 / 16;
                cur[x + 1] += right;
                next[x - 1] += left;
                next[x] += below;
                next[x + 1] += e - right - below - left;
            }
        }
        // The rows move up; the freed one starts empty.
        std::int32_t* freed = rows[0];
        rows[0] = rows[1], rows[1] = rows[2], rows[2] = freed;
        std::memset(freed, 0, span * sizeof(std::int32_t));
    });
}

}  // namespace tavlen::picture
