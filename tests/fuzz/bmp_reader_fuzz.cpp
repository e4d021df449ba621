// Fuzz target for the BMP reader and the PCX writer behind it. The first
// byte chooses the turn and how short the reads come back; the rest is the
// BMP file. A BMP that is read must come out as a PCX file that decodes to
// exactly its image, and the same file when the writer does the turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/bmp.h"
#include "platform/platform.h"

// The converter takes its memory through the platform; here, the C heap.
namespace tavlen::platform {
void* AllocateZeroed(std::size_t size) { return std::calloc(1, size); }
void Release(void* p) { std::free(p); }
}  // namespace tavlen::platform

namespace {

namespace bmp = tavlen::bmp;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class MemorySource final : public bmp::Source {
public:
    MemorySource(const std::uint8_t* data, std::size_t size, std::uint32_t longestRead)
        : data_(data), size_(size), longestRead_(longestRead) {}
    std::int64_t Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t capacity) override {
        if (offset >= size_) return 0;
        std::uint64_t n = size_ - offset;
        if (n > capacity) n = capacity;
        if (longestRead_ != 0 && n > longestRead_) n = longestRead_;
        std::memcpy(out, data_ + offset, n);
        return static_cast<std::int64_t>(n);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t longestRead_;
};

class MemorySink final : public bmp::Sink {
public:
    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }
    std::vector<std::uint8_t> bytes_;
};

std::uint32_t Get32(const std::uint8_t* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// Decodes the PCX file and compares it with the image it was written from.
void CheckPcx(const std::vector<std::uint8_t>& f, const bmp::Converted& c) {
    const bmp::Image& image = c.image;
    Check(f.size() >= 128);
    Check(f[0] == 0x0A && f[1] == 2 && f[2] == 1 && f[3] == 1 && f[65] == 1);
    Check((f[8] | f[9] << 8) == static_cast<int>((image.width() - 1) & 0xFFFF));
    Check((f[10] | f[11] << 8) == static_cast<int>((image.height() - 1) & 0xFFFF));
    const std::uint32_t rowBytes = f[66] | f[67] << 8;
    Check(rowBytes == image.rowBytes() && rowBytes == (image.width() + 31) / 32 * 4);
    std::size_t at = 128;
    std::vector<std::uint8_t> line;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        line.clear();
        while (line.size() < rowBytes) {
            Check(at < f.size());
            const std::uint8_t b = f[at++];
            if (b >= 0xC0) {
                Check(at < f.size() && b > 0xC0);
                // A lone byte below 0xC0 is never escaped.
                Check(b != 0xC1 || f[at] >= 0xC0);
                line.insert(line.end(), b - 0xC0, f[at++]);
            } else {
                line.push_back(b);
            }
        }
        Check(line.size() == rowBytes);
        const std::uint8_t* row = image.Row(y);
        for (std::uint32_t i = 0; i < rowBytes; ++i) {
            Check(line[i] == static_cast<std::uint8_t>(c.invert ? ~row[i] : row[i]));
        }
    }
    Check(at == f.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint32_t rotation = data[0] & 7;
    const std::uint32_t longestRead = (data[0] & 0x08) != 0 ? 1 + (data[0] >> 4) * 3 : 0;
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;
    // Large declared images are valid but only cost time here: at most 2^18
    // dots are converted.
    if (fileSize >= 26) {
        const auto w = static_cast<std::int32_t>(Get32(file + 18));
        const auto h = static_cast<std::int32_t>(Get32(file + 22));
        const std::int64_t aw = w < 0 ? -static_cast<std::int64_t>(w) : w;
        const std::int64_t ah = h < 0 ? -static_cast<std::int64_t>(h) : h;
        if (aw * ah > (std::int64_t{1} << 18)) return 0;
    }

    MemorySource source(file, fileSize, longestRead);
    bmp::Converted converted;
    const std::int32_t r = bmp::ReadBmp(source, rotation, converted);
    Check(r == 0 || r == bmp::kUnsupported || r == bmp::kNoMemory);
    if (r != 0) return 0;
    const bmp::Image& image = converted.image;
    Check(image.width() >= 1 && image.width() <= 65536 && image.height() >= 1 && image.height() <= 65536);

    MemorySink sink;
    Check(bmp::WritePcx(converted, sink) == 0);
    Check(sink.bytes_.size() <= 128 + 2 * static_cast<std::size_t>(image.rowBytes()) * image.height());
    CheckPcx(sink.bytes_, converted);

    // The writer that turns as it goes makes the same file from the
    // unturned image.
    MemorySource again(file, fileSize, longestRead);
    bmp::Converted plain;
    Check(bmp::ReadBmp(again, 0, plain) == 0);
    MemorySink turned;
    Check(bmp::WriteTurnedPcx(plain, rotation, turned) == 0);
    Check(turned.bytes_ == sink.bytes_);
    return 0;
}
